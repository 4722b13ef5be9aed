#include "model/PngFile.h"

#include <png.h>

#include <cstring>

#include "model/OutputFiles.h"

bool writePng(const std::string& fileName, const RgbImage& image, std::string& error) {
    return writeThroughPart(
        fileName,
        [&](const std::string& part, std::string& why) {
            png_image png;
            std::memset(&png, 0, sizeof png);
            png.version = PNG_IMAGE_VERSION;
            png.width = static_cast<png_uint_32>(image.width);
            png.height = static_cast<png_uint_32>(image.height);
            png.format = PNG_FORMAT_RGB;
            if (png_image_write_to_file(&png, part.c_str(), 0, image.pixels.data(), 0, nullptr)) return true;
            why = "cannot write " + fileName + ": " + png.message;
            return false;
        },
        error);
}

bool readPng(const std::string& fileName, RgbImage& image, std::string& error) {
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
