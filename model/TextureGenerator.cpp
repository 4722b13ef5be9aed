/*
 * Builds the floor picture as a binary PPM string: the header, then 512 x 512 RGB byte triples,
 * row by row from the top. Each pixel's tile in an 8 x 8 grid and its place inside that tile
 * decide whether it is grout or tile. A tile pixel takes a per-tile shade from hash01, a two-scale
 * grain from valueNoise and a darker bevel near the grout. A per-pixel speck then varies every
 * pixel, and clampByte turns each channel into a byte. No random generator or clock is used, so
 * every run gives the same bytes.
 */
#include "model/TextureGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kSize = 512;
constexpr int kTilesPerSide = 8;
// 512 / 8 = 64 pixels a tile; the header text at the top of makeFloorTexture spells 512 itself, so
// changing kSize means changing that text too.
constexpr int kTile = kSize / kTilesPerSide;
constexpr int kGrout = 3;

/// Integer hash to [0, 1): the same picture on every machine.
double hash01(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    // Keeps the low 24 bits and divides by 2^24, so the largest result is 1 - 2^-24.
    return (x & 0xffffff) / double(0x1000000);
}

/// Smooth value noise on a lattice of `cell` pixels, wrapping with the image.
double valueNoise(int x, int y, int cell, std::uint32_t seed) {
    // Taking i % n wraps the lattice: with cell 8, n is 64, and at x = 511 the point x0 + 1 = 64
    // reads lattice point 0, so the noise joins up across the image's edge.
    const int n = kSize / cell;
    const int x0 = x / cell, y0 = y / cell;
    const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    auto at = [&](int i, int j) { return hash01(seed + std::uint32_t((i % n) * 7919 + (j % n) * 104729)); };
    // Smoothstep weights 3f^2 - 2f^3 flatten the blend at lattice points; f = 0.5 gives 0.5.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = at(x0, y0) * (1 - sx) + at(x0 + 1, y0) * sx;
    const double bottom = at(x0, y0 + 1) * (1 - sx) + at(x0 + 1, y0 + 1) * sx;
    return top * (1 - sy) + bottom * sy;
}

// Out-of-range channels saturate: a bright tile at 214 * 1.25 clamps to 255.
unsigned char clampByte(double v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

}  // namespace

std::string makeFloorTexture() {
    std::string out = "P6\n512 512\n255\n";
    out.reserve(out.size() + kSize * kSize * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int tx = x / kTile, ty = y / kTile;
            const int ix = x % kTile, iy = y % kTile;
            // Each tile has its own warm shade; a soft bevel darkens its edges.
            const double shade = 0.85 + 0.25 * hash01(std::uint32_t(tx * 31 + ty * 977 + 5));
            // Grain lies in [0.9, 1.06).
            const double grain = 0.9 + 0.1 * valueNoise(x, y, 8, 17) + 0.06 * valueNoise(x, y, 64, 91);
            // Pixels from the nearest tile border; e.g. ix = 1 gives 1 < kGrout, so grout bands
            // are 3 pixels on each side of a border, 6 pixels wide.
            const int edge = std::min(std::min(ix, kTile - 1 - ix), std::min(iy, kTile - 1 - iy));
            double r, g, b;
            if (edge < kGrout) {  // grout
                r = 96;
                g = 88;
                b = 80;
            } else {
                // Edge 3, 4 and 5 give 0.82, 0.88 and 0.94; from 6 on, 1.0.
                const double bevel = edge < kGrout + 3 ? 0.82 + 0.06 * (edge - kGrout) : 1.0;
                const double k = shade * grain * bevel;
                r = 214 * k;
                g = 178 * k;
                b = 132 * k;
            }
            // Multiplies grout too, so no area is perfectly flat.
            const double speck = 0.95 + 0.05 * hash01(std::uint32_t(y * kSize + x) * 2654435761U);
            out += static_cast<char>(clampByte(r * speck));
            out += static_cast<char>(clampByte(g * speck));
            out += static_cast<char>(clampByte(b * speck));
        }
    }
    return out;
}
