#pragma once

#include <string>
#include <vector>

/// An RGB picture, 8 bits per colour, rows from the top down.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  ///< width * height * 3 bytes
};

/// Writes `image` as a PNG file; the file appears only when complete.
/// On failure returns false and says why in `error`.
bool writePng(const std::string& fileName, const RgbImage& image, std::string& error);
