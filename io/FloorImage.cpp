// The floor image is a binary PPM of a narrow form: "P6", the rest of that
// line, any lines that do not start with a digit, then width, height and
// maximum value, each ended by exactly one non-digit byte, then the pixels.

#include "io/FloorImage.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "io/InputFile.h"

namespace {

// Digits of one header number, as in a 200-byte buffer with its terminator.
constexpr int kMaxHeaderDigits = 199;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

class ByteReader {
public:
    explicit ByteReader(std::FILE* file) : file_(file) {}
    /// Next byte, or EOF. `last` keeps the last byte actually read.
    int get() {
        const int c = std::getc(file_);
        if (c != EOF) last = static_cast<unsigned char>(c);
        return c;
    }
    unsigned char last = 0;

private:
    std::FILE* file_;
};

/// Reads a run of digits that may already have begun with `first` (or -1);
/// consumes the byte that ends the run. Saturates far above any real size.
FloorImageStatus readNumber(ByteReader& in, int first, long& value) {
    int digits = 0;
    value = 0;
    auto take = [&](int c) {
        ++digits;
        if (value < 1000000) value = value * 10 + (c - '0');
    };
    if (first >= 0) take(first);
    for (;;) {
        const int c = in.get();
        if (c == EOF) return FloorImageStatus::HeaderEnds;
        if (!isDigit(c)) break;
        take(c);
        if (digits > kMaxHeaderDigits) return FloorImageStatus::HeaderTooLong;
    }
    return FloorImageStatus::Ok;
}

FloorImageStatus readHeaderAndPixels(std::FILE* file, unsigned char* image) {
    ByteReader in(file);
    if (in.get() != 'P' || in.get() != '6') return FloorImageStatus::BadMagic;

    // Skip the rest of the magic line, then every line that does not start
    // with a digit (comments, empty lines, lines starting with a blank).
    int first;
    int c = in.get();
    for (;;) {
        while (c != '\n') {
            if (c == EOF) return FloorImageStatus::HeaderEnds;
            c = in.get();
        }
        first = in.get();
        if (first == EOF) return FloorImageStatus::HeaderEnds;
        if (isDigit(first)) break;
        c = first;  // an empty line ends right here
    }

    long width, height, maxValue;
    FloorImageStatus status = readNumber(in, first, width);
    if (status == FloorImageStatus::Ok) status = readNumber(in, -1, height);
    if (status == FloorImageStatus::Ok) status = readNumber(in, -1, maxValue);  // read, not used
    if (status != FloorImageStatus::Ok) return status;
    if (width != kFloorImageSize || height != kFloorImageSize) return FloorImageStatus::BadDims;

    // The file's top row becomes the last row in memory, which GL places at
    // t = 1. A short pixel section goes on with the last byte read.
    const int rowBytes = kFloorImageSize * 3;
    for (int r = 0; r < kFloorImageSize; ++r) {
        unsigned char* row = image + (kFloorImageSize - 1 - r) * rowBytes;
        for (int i = 0; i < rowBytes; ++i) {
            if (in.get() == EOF) {
                // The rest of this row and every later file row (lower in memory).
                std::memset(row + i, in.last, static_cast<std::size_t>(rowBytes - i));
                std::memset(image, in.last, static_cast<std::size_t>(kFloorImageSize - 1 - r) * rowBytes);
                return FloorImageStatus::Ok;
            }
            row[i] = in.last;
        }
    }
    return FloorImageStatus::Ok;
}

}  // namespace

FloorImageStatus readFloorImage(const char* fileName, unsigned char* image, std::ostream& out) {
    InputStatus opened;
    std::string why;
    std::FILE* file = openInputFile(fileName, kFloorImageLimit, opened, why);
    if (!file) {
        out << "ERROR: gfxu_read_texmap: bad fileopen\n";
        return FloorImageStatus::BadOpen;
    }
    const FloorImageStatus status = readFloorImage(file, image, out);
    std::fclose(file);
    return status;
}

FloorImageStatus readFloorImage(std::FILE* file, unsigned char* image, std::ostream& out) {
    const FloorImageStatus status = readHeaderAndPixels(file, image);
    switch (status) {
        case FloorImageStatus::Ok:
        case FloorImageStatus::BadOpen:
            break;
        case FloorImageStatus::BadMagic:
            out << "ERROR: gfxu_read_texmap: bad file magicnum\n";
            break;
        case FloorImageStatus::BadDims:
            out << "ERROR: gfxu_read_texmap: bad file dims\n";
            break;
        case FloorImageStatus::HeaderTooLong:
            out << "ERROR: gfxu_read_texmap: bad file header: number longer than 199 digits\n";
            break;
        case FloorImageStatus::HeaderEnds:
            out << "ERROR: gfxu_read_texmap: bad file header: file ends early\n";
            break;
    }
    return status;
}
