// The floor image reader: the header forms it takes, the ones it refuses,
// and where the pixels land.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "io/FloorImage.h"
#include "tests/TestSupport.h"

namespace {

/// Pixels whose bytes count up, so every position is recognisable.
std::string pixels(std::size_t bytes = kFloorImageBytes) {
    std::string p(bytes, '\0');
    // The factor 7 and the modulus 251 have no common divisor, so the pattern only repeats every
    // 251 bytes and neighbouring bytes always differ: p[0] is 0 and p[5] is 35.
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<char>(i * 7 % 251);
    return p;
}

// One reader call's outcome: its status, everything it wrote to the console stream, and the image
// buffer it filled.
struct Read {
    FloorImageStatus status;
    std::string console;
    std::vector<unsigned char> image;
};

Read read(const std::string& bytes) {
    TempFile file(bytes, "rw.ppm");
    Read r;
    // The buffer starts as 0xAA throughout, so a byte the reader leaves untouched shows up as 0xAA
    // rather than as zero.
    r.image.assign(kFloorImageBytes, 0xAA);
    std::ostringstream out;
    r.status = readFloorImage(file.path().c_str(), r.image.data(), out);
    r.console = out.str();
    return r;
}

TEST(FloorImage, AcceptedHeaderForms) {
    struct Case {
        const char* name;
        std::string header;
    } cases[] = {
        {"plain", "P6\n512 512\n255\n"},
        {"comments and empty lines", "P6\n# made by us\n\n# another\n 512 starts with a blank\n512 512\n255\n"},
        {"text after the magic", "P6 whatever\n512 512\n255\n"},
        {"leading zeros", "P6\n0512 00512\n0255\n"},
        {"other separators", "P6\n512x512y255z"},
        {"maximum value ignored", "P6\n512 512\n65535\n"},
    };
    // Each header is followed by a full image of pixel bytes, and must load with nothing printed.
    for (const Case& c : cases) {
        const Read r = read(c.header + pixels());
        EXPECT_EQ(r.status, FloorImageStatus::Ok) << c.name;
        EXPECT_EQ(r.console, "") << c.name;
    }
}

TEST(FloorImage, RowsAreStoredUpsideDown) {
    const std::string p = pixels();
    const Read r = read("P6\n512 512\n255\n" + p);
    ASSERT_EQ(r.status, FloorImageStatus::Ok);
    // Three bytes a pixel make one image row, so 511 * row is the start of the image's last row.
    const int row = kFloorImageSize * 3;
    // The file's first row lands at the last row of the image, the last pixel at bytes 1533..1535.
    EXPECT_EQ(r.image[511 * row], static_cast<unsigned char>(p[0]));
    EXPECT_EQ(r.image[511 * row + 5], static_cast<unsigned char>(p[5]));
    EXPECT_EQ(r.image[1533], static_cast<unsigned char>(p[p.size() - 3]));
    EXPECT_EQ(r.image[1535], static_cast<unsigned char>(p[p.size() - 1]));
    // The image's first row comes from the file's last row, which starts 511 rows into the pixel
    // data.
    EXPECT_EQ(r.image[0], static_cast<unsigned char>(p[511 * row]));
}

// Each refused file must give its own status and exactly one error line, naming the reason, on the
// console.
TEST(FloorImage, RefusedFilesTable) {
    struct Case {
        const char* name;
        std::string bytes;
        FloorImageStatus status;
        const char* line;
    } cases[] = {
        {"wrong magic", "P3\n512 512\n255\n" + pixels(), FloorImageStatus::BadMagic,
         "ERROR: gfxu_read_texmap: bad file magicnum\n"},
        {"one byte", "P", FloorImageStatus::BadMagic, "ERROR: gfxu_read_texmap: bad file magicnum\n"},
        {"256 square", "P6\n256 256\n255\n" + pixels(), FloorImageStatus::BadDims,
         "ERROR: gfxu_read_texmap: bad file dims\n"},
        {"512 x 256", "P6\n512 256\n255\n" + pixels(), FloorImageStatus::BadDims,
         "ERROR: gfxu_read_texmap: bad file dims\n"},
        {"two blanks read the height as 0", "P6\n512  512\n255\n" + pixels(), FloorImageStatus::BadDims,
         "ERROR: gfxu_read_texmap: bad file dims\n"},
        {"whole header on the first line", "P6 512 512 255\n# later\n7 3\n255\n" + pixels(), FloorImageStatus::BadDims,
         "ERROR: gfxu_read_texmap: bad file dims\n"},
        {"ends before the size line", "P6\n# only a comment\n", FloorImageStatus::HeaderEnds,
         "ERROR: gfxu_read_texmap: bad file header: file ends early\n"},
        {"ends in the magic line", "P6 no line end", FloorImageStatus::HeaderEnds,
         "ERROR: gfxu_read_texmap: bad file header: file ends early\n"},
        {"ends inside a number", "P6\n512 51", FloorImageStatus::HeaderEnds,
         "ERROR: gfxu_read_texmap: bad file header: file ends early\n"},
        {"number longer than its buffer", "P6\n" + std::string(100000, '5') + " 512\n255\n",
         FloorImageStatus::HeaderTooLong, "ERROR: gfxu_read_texmap: bad file header: number longer than 199 digits\n"},
    };
    for (const Case& c : cases) {
        const Read r = read(c.bytes);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.console, c.line) << c.name;
    }
    // A path that cannot be opened is checked outside the table, passing a one-byte image buffer.
    std::ostringstream out;
    unsigned char image[1];
    EXPECT_EQ(readFloorImage("/nonexistent/rw.ppm", image, out), FloorImageStatus::BadOpen);
    EXPECT_EQ(out.str(), "ERROR: gfxu_read_texmap: bad fileopen\n");
}

TEST(FloorImage, A199DigitNumberStillFits) {
    // The 196 zeros before "512" make a 199-digit number, the longest the refusal message above
    // allows, and its value is still 512.
    const Read r = read("P6\n" + std::string(196, '0') + "512 512\n255\n" + pixels());
    EXPECT_EQ(r.status, FloorImageStatus::Ok);
}

TEST(FloorImage, CrLfAfterTheHeightShiftsThePixels) {
    // The LF ends the (empty) maximum value, so the pixels start at its digits.
    const std::string p = pixels();
    const Read r = read("P6\r\n512 512\r\n255\n" + p);
    ASSERT_EQ(r.status, FloorImageStatus::Ok);
    const int row = kFloorImageSize * 3;
    // "255\n" fills the first pixel and one byte of the next, so p[0] only starts at offset 4.
    EXPECT_EQ(r.image[511 * row], '2');
    EXPECT_EQ(r.image[511 * row + 3], '\n');
    EXPECT_EQ(r.image[511 * row + 4], static_cast<unsigned char>(p[0]));
}

TEST(FloorImage, ShortPixelDataRepeatsTheLastByte) {
    // Only 1000 pixel bytes follow, far fewer than the image needs.
    const std::string p = pixels(1000);
    const Read r = read("P6\n512 512\n255\n" + p);
    ASSERT_EQ(r.status, FloorImageStatus::Ok);
    EXPECT_EQ(r.console, "");
    // Byte 0 lies in the file's last row, long past the data, so it holds the last byte given.
    EXPECT_EQ(r.image[0], static_cast<unsigned char>(p.back()));
    // Offset 999 of the image's last row takes p[999], which is p.back() itself.
    EXPECT_EQ(r.image[511 * kFloorImageSize * 3 + 999], static_cast<unsigned char>(p.back()));
    // With no pixel bytes at all, the last byte read is the header's own separator.
    const Read none = read("P6\n512 512\n255\n");
    EXPECT_EQ(none.image[0], '\n');  // the separator after the maximum value
}

}  // namespace
