// Feeds arbitrary bytes to the floor image reader, as if they were the
// floor texture file: header and pixel parsing. The reader must either fill
// the image or refuse the file with exactly one console line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "io/FloorImage.h"

namespace {

unsigned char image[kFloorImageBytes];

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_floor_image: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char empty[1];  // the empty input may come without a buffer
    std::FILE* file =
        fmemopen(size > 0 ? const_cast<std::uint8_t*>(data) : reinterpret_cast<std::uint8_t*>(empty), size, "rb");
    check(file != nullptr, "fmemopen failed");
    std::ostringstream out;
    const FloorImageStatus status = readFloorImage(file, image, out);
    std::fclose(file);
    const std::string line = out.str();
    check(status != FloorImageStatus::BadOpen, "an open stream reported a failed open");
    if (status == FloorImageStatus::Ok) {
        check(line.empty(), "an accepted image printed a line");
    } else {
        check(line.rfind("ERROR: gfxu_read_texmap: ", 0) == 0, "refusal without the reader's prefix");
        check(line.find('\n') == line.size() - 1, "refusal is not exactly one line");
    }
    return 0;
}
