#pragma once

/// Four floats in one aligned 16-byte block: an xyz vector with a spare lane
/// (kept 0), as the step's element loops load and store them in one go.
struct alignas(16) Float4 {
    float x, y, z, w;
};
