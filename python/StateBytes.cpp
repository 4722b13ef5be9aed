#include "python/StateBytes.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "python/Errors.h"

namespace wobbleton {
namespace {

/// Marks the bytes as ours, of this layout.
constexpr std::uint32_t kMagic = 0x57425331;  // "WBS1"

class Writer {
public:
    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const char* p = reinterpret_cast<const char*>(&value);
        out.append(p, sizeof(T));
    }
    template <class T>
    void putAll(const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        put(static_cast<std::uint64_t>(values.size()));
        out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    void putText(const std::string& text) {
        put(static_cast<std::uint64_t>(text.size()));
        out += text;
    }
    std::string out;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <class T>
    void get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        need(sizeof(T));
        std::memcpy(&value, in_.data() + at_, sizeof(T));
        at_ += sizeof(T);
    }
    /// Into `values`, each first made as `blank` (for a type without a default).
    template <class T>
    void getAll(std::vector<T>& values, const T& blank = T()) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::uint64_t n = 0;
        get(n);
        if (n > (in_.size() - at_) / sizeof(T)) fail();
        values.assign(n, blank);
        std::memcpy(static_cast<void*>(values.data()), in_.data() + at_, n * sizeof(T));
        at_ += n * sizeof(T);
    }
    void getText(std::string& text) {
        std::uint64_t n = 0;
        get(n);
        need(n);
        text.assign(in_.substr(at_, n));
        at_ += n;
    }
    bool done() const { return at_ == in_.size(); }
    [[noreturn]] static void fail() { throw InputError("snapshot: the bytes are not a scene's state"); }

private:
    void need(std::size_t n) {
        if (n > in_.size() - at_) fail();
    }
    std::string_view in_;
    std::size_t at_ = 0;
};

}  // namespace

std::string snapshotBytes(const Snapshot& s) {
    Writer w;
    w.put(kMagic);
    const WorldState& st = s.state;
    w.putText(st.variant ? st.variant->name : "");
    w.put(st.tuning);
    w.putAll(st.position);
    w.putAll(st.velocity);
    w.putAll(st.contact);
    w.putAll(st.contactBits);
    w.putAll(st.balls);
    w.put(st.heavyBall);
    w.put(st.heavyBallRadius);
    w.put(st.ballsGone);
    w.put(st.random);
    w.put(st.gasConstant);
    w.put(st.volume);
    w.put(st.pressure);
    w.put(st.inflating);
    w.putAll(st.otherGas);
    w.putAll(st.otherVolume);
    w.putAll(st.tornAt);
    w.put(st.steps);
    w.put(st.time);
    w.put(st.ledger);
    w.put(s.display);
    w.put(s.hold);
    w.put(s.steps);
    w.put(s.peakEnergy);
    w.putText(s.fault);
    w.put(s.faultStep);
    return std::move(w.out);
}

void readSnapshotBytes(std::string_view bytes, Snapshot& s) {
    Reader r(bytes);
    std::uint32_t magic = 0;
    r.get(magic);
    if (magic != kMagic) Reader::fail();
    WorldState& st = s.state;
    std::string variant;
    r.getText(variant);
    st.variant = findVariant(variant.c_str());  // every world steps with one
    if (!st.variant) Reader::fail();
    r.get(st.tuning);
    r.getAll(st.position);
    r.getAll(st.velocity);
    r.getAll(st.contact);
    r.getAll(st.contactBits);
    RandomSource draws;
    r.getAll(st.balls, Ball(draws));
    r.get(st.heavyBall);
    r.get(st.heavyBallRadius);
    r.get(st.ballsGone);
    r.get(st.random);
    r.get(st.gasConstant);
    r.get(st.volume);
    r.get(st.pressure);
    r.get(st.inflating);
    r.getAll(st.otherGas);
    r.getAll(st.otherVolume);
    r.getAll(st.tornAt);
    r.get(st.steps);
    r.get(st.time);
    r.get(st.ledger);
    r.get(s.display);
    r.get(s.hold);
    r.get(s.steps);
    r.get(s.peakEnergy);
    r.getText(s.fault);
    r.get(s.faultStep);
    if (!r.done()) Reader::fail();
}

}  // namespace wobbleton
