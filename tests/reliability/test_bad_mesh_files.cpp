// Mesh files that once made a program misbehave, kept as cases so the fault
// cannot come back unnoticed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/TestSupport.h"

namespace {

long peakResidentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A file above the size limit used to be read in whole (over two gigabytes
// of memory and many seconds for a 1.5 GiB file) before it was refused.
TEST(BadMeshFile, OversizedFileIsRefusedWithoutBeingRead) {
    TempFile file("GAS 1 NODES 0 SPRINGS 0 TRIANGLES 0 LISTS 0\n", "big.mesh");
    ASSERT_EQ(truncate(file.path().c_str(), (1LL << 30) + 1), 0);  // sparse: costs no disk
    const long before = peakResidentKiB();
    MeshParse mesh;
    const Console c = captureConsole([&] { mesh = loadMeshFileReporting(file.path(), std::cout, std::cerr); });
    EXPECT_EQ(c.out, "Loading mesh file: " + file.path() + " opened...\n");
    EXPECT_EQ(c.err, file.path() + ": file is larger than 1 GiB\n");
    EXPECT_FALSE(mesh.body);
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024);  // reading it would hold over a gigabyte
}

}  // namespace
