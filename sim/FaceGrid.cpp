#include "sim/FaceGrid.h"

#include <algorithm>
#include <cmath>

namespace {

/// A cell coordinate, kept within the range a slot's key holds; points
/// beyond it share the outermost cells, which is only slower, never wrong.
std::int64_t coordinate(float value, float cell) {
    const double c = std::floor(static_cast<double>(value) / cell);
    const double limit = 1 << 20;
    if (!(c > -limit)) return -(1 << 20);
    if (!(c < limit)) return (1 << 20) - 1;
    return static_cast<std::int64_t>(c);
}

}  // namespace

void FaceGrid::begin(float cell) {
    cell_ = cell > 0.0f ? cell : 1.0f;
    entries_.clear();
    large_.clear();
}

void FaceGrid::range(const SweptBox& box, std::int64_t (&low)[3], std::int64_t (&high)[3]) const {
    for (int k = 0; k < 3; ++k) {
        low[k] = coordinate(box.low[k], cell_);
        high[k] = coordinate(box.high[k], cell_);
    }
}

std::uint64_t FaceGrid::key(std::int64_t x, std::int64_t y, std::int64_t z) {
    const auto c = [](std::int64_t value) { return static_cast<std::uint64_t>(value + (1 << 20)) & 0x1fffff; };
    return c(x) | c(y) << 21 | c(z) << 42;
}

std::size_t FaceGrid::hashed(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> 17) & mask_;
}

std::size_t FaceGrid::slot(std::int64_t x, std::int64_t y, std::int64_t z) const { return hashed(key(x, y, z)); }

void FaceGrid::add(int face, const SweptBox& box) {
    std::int64_t low[3], high[3];
    range(box, low, high);
    if (!(cellCount(low, high) <= kMostCells)) {
        large_.push_back(face);
        return;
    }
    // The slot is worked out in finish(), once the table's size is known:
    // the entry keeps the cell's key until then.
    for (std::int64_t x = low[0]; x <= high[0]; ++x)
        for (std::int64_t y = low[1]; y <= high[1]; ++y)
            for (std::int64_t z = low[2]; z <= high[2]; ++z) entries_.push_back({key(x, y, z), face});
}

void FaceGrid::finish() {
    std::size_t size = 1;
    while (size < 2 * entries_.size() + 1) size *= 2;
    mask_ = size - 1;
    slots_.assign(1, 1);
    start_.assign(size + 1, 0);
    for (Entry& e : entries_) {
        e.slot = hashed(e.slot);
        ++start_[e.slot + 1];
    }
    for (std::size_t s = 0; s < size; ++s) start_[s + 1] += start_[s];
    faces_.resize(entries_.size());
    for (const Entry& e : entries_) faces_[start_[e.slot]++] = e.face;
    for (std::size_t s = size; s > 0; --s) start_[s] = start_[s - 1];
    start_[0] = 0;
}
