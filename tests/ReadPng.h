#pragma once

// The tests' reader of the PNG files the tools write: what a picture holds
// is checked by its pixels.

#include <png.h>

#include <cstring>
#include <string>

#include "model/PngFile.h"

/// Reads a PNG file of any colour type into RGB (alpha is dropped against black).
inline bool readPng(const std::string& fileName, RgbImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, fileName.c_str())) {
        error = fileName + ": " + png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    const png_color black = {0, 0, 0};
    if (!png_image_finish_read(&png, &black, image.pixels.data(), 0, nullptr)) {
        error = fileName + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
