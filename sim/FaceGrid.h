#pragma once

// Faces filed under the cells of a grid by the box each sweeps in a
// substep, so that a point finds the faces it may meet by looking in the
// cells its own box covers: a counting sort into hashed slots, rebuilt
// every substep, allocating nothing once it has had room for the largest.

#include <cstddef>
#include <cstdint>
#include <vector>

/// An axis-aligned box: least and greatest x, y, z.
struct SweptBox {
    float low[3], high[3];
};

class FaceGrid {
public:
    /// Starts a filing with cells `cell` wide.
    void begin(float cell);
    /// Files face `face` under every cell its box touches.
    void add(int face, const SweptBox& box);
    /// Ends the filing: the faces are sorted by slot.
    void finish();
    /// Calls visit(face) for every face filed under a cell that `box`
    /// touches (a face may come more than once, and a few from elsewhere:
    /// cells share slots).
    template <class Visit>
    void query(const SweptBox& box, Visit&& visit) const {
        if (slots_.empty()) return;
        std::int64_t low[3], high[3];
        range(box, low, high);
        if (!(cellCount(low, high) <= kMostCells)) {
            // A box over that many cells (a point flung far, or not a
            // number): every face filed; a caller passes over one it saw.
            for (int face : faces_) visit(face);
            for (int face : large_) visit(face);
            return;
        }
        for (std::int64_t x = low[0]; x <= high[0]; ++x)
            for (std::int64_t y = low[1]; y <= high[1]; ++y)
                for (std::int64_t z = low[2]; z <= high[2]; ++z) {
                    const std::size_t s = slot(x, y, z);
                    for (std::size_t e = start_[s]; e < start_[s + 1]; ++e) visit(faces_[e]);
                }
        for (int face : large_) visit(face);
    }
    bool empty() const { return entries_.empty() && large_.empty(); }

private:
    /// A box spanning more cells than this goes on a list every query visits.
    static constexpr std::int64_t kMostCells = 512;
    void range(const SweptBox& box, std::int64_t (&low)[3], std::int64_t (&high)[3]) const;
    /// The cells from `low` to `high`, in double: a box across the whole
    /// range spans 2^21 cells a side, whose product overflows any integer.
    static double cellCount(const std::int64_t (&low)[3], const std::int64_t (&high)[3]) {
        return double(high[0] - low[0] + 1) * double(high[1] - low[1] + 1) * double(high[2] - low[2] + 1);
    }
    static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z);
    std::size_t hashed(std::uint64_t key) const;
    std::size_t slot(std::int64_t x, std::int64_t y, std::int64_t z) const;

    float cell_ = 1.0f;
    struct Entry {
        std::uint64_t slot;  ///< the cell's key until finish() hashes it
        int face;
    };
    std::vector<Entry> entries_;
    std::vector<int> large_;
    std::vector<std::size_t> start_;
    std::vector<int> faces_;
    std::vector<char> slots_;  ///< non-empty once a filing has a table
    std::size_t mask_ = 0;
};
