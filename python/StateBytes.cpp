/*
 * Turns a Snapshot into a flat byte string and back. Writer appends each field's raw bytes, and
 * puts a 64-bit count before every vector and text. Reader takes the fields back in the same order
 * and fails with InputError on any short read. snapshotBytes and readSnapshotBytes must list the
 * fields identically, since nothing in the bytes names them. After reading, wellFormed checks that
 * numbers are finite, bool bytes are 0 or 1 and counts are in range, and takeNode clears node
 * pointers. The setup is neither written nor read.
 */
#include "python/StateBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "python/Errors.h"

namespace wobbleton {
namespace {

/// Marks the bytes as ours, of this layout.
constexpr std::uint32_t kMagic = 0x57425331;  // "WBS1"

// Copies objects as their in-memory bytes, in the machine's byte order and the types' own layout,
// so the bytes read back only where these types are laid out the same.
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
        // The count goes first so getAll knows how many elements follow; three 4-byte floats write
        // 8 bytes of count, then 12 bytes.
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
        // Dividing the bytes left instead of multiplying n keeps a huge count from overflowing:
        // with 20 bytes left and 16-byte elements, any n above 1 fails before anything is
        // allocated.
        if (n > (in_.size() - at_) / sizeof(T)) fail();
        // The copies of `blank` only give the vector n built elements; memcpy then overwrites each
        // one whole.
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
    // Static, so readSnapshotBytes can also refuse a wrong magic number or an unknown variant with
    // the same message.
    [[noreturn]] static void fail() { throw InputError("snapshot: the bytes are not a scene's state"); }

private:
    void need(std::size_t n) {
        // Written as n > size - at rather than at + n > size so a huge n cannot wrap around; at_
        // never passes the size, so the subtraction cannot go below zero.
        if (n > in_.size() - at_) fail();
    }
    std::string_view in_;
    std::size_t at_ = 0;
};

/// Whether the byte of `field` is one a bool holds (0 or 1): bytes from
/// outside may hold any, and a bool of another byte is no value at all.
bool isBool(const bool& field) {
    // The storage is copied out as a byte so it is never read as a bool.
    unsigned char byte = 0;
    std::memcpy(&byte, &field, 1);
    return byte <= 1;
}

bool finite(float v) { return std::isfinite(v); }
bool finite(const Vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const Float4& v) { return finite(v.x) && finite(v.y) && finite(v.z) && finite(v.w); }
bool allFinite(const std::vector<Float4>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const Float4& v) { return finite(v); });
}

/// A node read from bytes: its numbers finite, its flag a bool, and no
/// pointer of the bytes' (a ball's node has no faces).
bool takeNode(Node& node) {
    // A pointer read from the bytes means nothing in this process, so it is cleared before
    // anything could follow it.
    node.adjacentCount = 0;
    node.adjacentTriangles = nullptr;
    return isBool(node.fixed) && finite(node.position) && finite(node.velocity) && finite(node.mass) &&
           finite(node.normal) && finite(node.force);
}

/// Whether what was read is a state a world can take: every number finite,
/// every flag a bool, every count and place within what the world keeps.
/// The bytes of a state never hold more, so anything else was changed.
bool wellFormed(Snapshot& s) {
    WorldState& st = s.state;
    const WorldTuning& t = st.tuning;
    for (float v : {t.timeStep, t.drag, t.nodeGravity, t.ballGravity, t.stiffnessScale, t.ballRadius, t.ballMass})
        if (!finite(v)) return false;
    // kTermSwitches lists the term members as pointers, so each one is checked without naming it
    // here.
    for (float physics::Terms::*term : physics::kTermSwitches)
        if (!finite(t.terms.*term)) return false;
    if (!isBool(t.skinContact) || !isBool(st.inflating) || !isBool(st.ledger.started)) return false;
    if (!allFinite(st.position) || !allFinite(st.velocity) || !allFinite(st.contact)) return false;
    if (st.balls.size() > static_cast<std::size_t>(World::kBallLimit)) return false;
    for (Ball& b : st.balls)
        if (!takeNode(b) || !(b.radius > 0.0f) || !finite(b.radius) || b.id < 0) return false;
    if (!takeNode(st.heavyBall) || !finite(st.heavyBallRadius) || st.heavyBallRadius < 0.0f) return false;
    if (st.ballsGone < 0 || !st.random.wellFormed()) return false;
    if (!finite(st.gasConstant) || !finite(st.volume) || !finite(st.pressure)) return false;
    // The two vectors are read separately, so their lengths must match for index i to pair them.
    if (st.otherVolume.size() != st.otherGas.size()) return false;
    for (std::size_t i = 0; i < st.otherGas.size(); ++i)
        if (!finite(st.otherGas[i]) || !finite(st.otherVolume[i])) return false;
    if (st.steps < 0 || !std::isfinite(st.time) || st.time < 0.0) return false;
    const playground::Display& d = s.display;
    int colouring = 0;
    static_assert(sizeof(colouring) == sizeof(d.colouring));
    // The enum's storage is copied into an int of the same size, so an out-of-range value from the
    // bytes is compared as a number.
    std::memcpy(&colouring, &d.colouring, sizeof colouring);
    if (!isBool(d.surface) || !isBool(d.springs) || !isBool(d.nodes) || !isBool(d.smooth) || !isBool(d.balls) ||
        colouring < static_cast<int>(playground::Colouring::None) ||
        colouring > static_cast<int>(playground::Colouring::Pressure))
        return false;
    if (s.hold.node < -1 || !finite(s.hold.target)) return false;
    // -1 is the faultStep a Snapshot has when there is no fault.
    return s.steps >= 0 && finite(s.peakEnergy) && s.faultStep >= -1;
}

}  // namespace

std::string snapshotBytes(const Snapshot& s) {
    Writer w;
    w.put(kMagic);
    const WorldState& st = s.state;
    // Only the variant's name is kept; reading finds the variant again by that name. A null
    // variant is written as empty text.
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
    // Display and Hold go out as raw bytes, so wellFormed checks their enum and bool fields after
    // reading.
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
    // An unknown name gives null, and the state is refused.
    st.variant = findVariant(variant.c_str());  // every world steps with one
    if (!st.variant) Reader::fail();
    r.get(st.tuning);
    r.getAll(st.position);
    r.getAll(st.velocity);
    r.getAll(st.contact);
    r.getAll(st.contactBits);
    RandomSource draws;
    // A Ball is made from a RandomSource; `draws` only serves the blank copy that getAll
    // overwrites.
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
    // Trailing bytes are refused as well; when this throws, `s` has already been partly
    // overwritten.
    if (!r.done() || !wellFormed(s)) Reader::fail();
}

}  // namespace wobbleton
