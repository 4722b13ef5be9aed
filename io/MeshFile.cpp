#include "io/MeshFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

// Far beyond any body the programs can draw; keeps a runaway read (a device
// or a wrong file) from eating the machine's memory.
constexpr long long kMaxFileBytes = 1LL << 30;
constexpr std::size_t kReadChunk = 1 << 16;

}  // namespace

MeshFileText readMeshFile(const std::string& fileName) {
    MeshFileText result;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    int openErrno = errno;
    struct stat info {};
    if (file && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        openErrno = S_ISDIR(info.st_mode) ? EISDIR : errno;
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        result.status = MeshFileText::Status::CannotOpen;
        result.error = fileName + ": cannot be opened: " + std::strerror(openErrno);
        return result;
    }
    // A regular file's size is known before reading: an oversized one is
    // refused at once instead of after a gigabyte has been read in.
    bool tooLarge = S_ISREG(info.st_mode) && info.st_size > kMaxFileBytes;
    if (!tooLarge && S_ISREG(info.st_mode)) result.text.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[kReadChunk];
    std::size_t got;
    while (!tooLarge && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        result.text.append(chunk, got);
        tooLarge = static_cast<long long>(result.text.size()) > kMaxFileBytes;
    }
    const bool readError = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (tooLarge || readError) {
        result.status = MeshFileText::Status::CannotRead;
        result.error = fileName + ": " +
                       (tooLarge ? std::string("file is larger than 1 GiB")
                                 : std::string("cannot read: ") + std::strerror(readErrno));
        result.text.clear();
    }
    return result;
}

MeshParse loadMeshFile(const std::string& fileName) {
    const MeshFileText file = readMeshFile(fileName);
    if (file.status != MeshFileText::Status::Ok) {
        MeshParse failed;
        failed.error = file.error;
        return failed;
    }
    return parseMesh(file.text, fileName);
}

MeshParse loadMeshFileReporting(const std::string& fileName, std::ostream& out, std::ostream& err) {
    out << "Loading mesh file: " << fileName;
    const MeshFileText file = readMeshFile(fileName);
    if (file.status == MeshFileText::Status::CannotOpen) {
        out.flush();
        err << " opening failed!" << std::endl;
        MeshParse failed;
        failed.error = file.error;
        return failed;
    }
    out << " opened..." << std::endl;
    MeshParse result;
    if (file.status == MeshFileText::Status::Ok) {
        result = parseMesh(file.text, fileName);
        for (const std::string& keyword : result.keywords) out << printableKeyword(keyword) << std::endl;
    } else {
        result.error = file.error;
    }
    if (!result.body) {
        out.flush();
        err << result.error << std::endl;
    }
    return result;
}
