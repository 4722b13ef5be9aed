#pragma once

#include <cstdio>
#include <iosfwd>

/// The floor texture is exactly this many pixels on each side.
constexpr int kFloorImageSize = 512;
constexpr int kFloorImageBytes = kFloorImageSize * kFloorImageSize * 3;

/// Outcome of reading the floor image.
enum class FloorImageStatus { Ok, BadOpen, BadMagic, BadDims, HeaderTooLong, HeaderEnds };

/// Reads the binary PPM floor image into `image` (kFloorImageBytes bytes),
/// rows stored bottom-up so the picture stands upright in texture space.
/// Writes the reader's error line to `out` on failure; nothing on success.
FloorImageStatus readFloorImage(const char* fileName, unsigned char* image, std::ostream& out);
/// The same from a stream already open for binary reading (left open), so
/// the reader can be driven from memory.
FloorImageStatus readFloorImage(std::FILE* file, unsigned char* image, std::ostream& out);
