/*
 * Writes an RGB image as a PNG with libpng's simplified API, inside writeThroughPart, so the image
 * goes to the part file and is renamed into place only when libpng reports success.
 */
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
            // Row stride 0 has libpng take rows packed at width * 3 bytes, as RgbImage keeps them.
            if (png_image_write_to_file(&png, part.c_str(), 0, image.pixels.data(), 0, nullptr)) return true;
            why = "cannot write " + fileName + ": " + png.message;
            return false;
        },
        error);
}
