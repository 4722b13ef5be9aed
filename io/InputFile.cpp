#include "io/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "io/Printable.h"

namespace {

constexpr std::size_t kReadChunk = 1 << 16;

/// The files read while an InputWatch lives.
struct Watched {
    std::mutex mutex;
    int watches = 0;
    std::vector<std::pair<std::pair<dev_t, ino_t>, std::string>> files;
};

Watched& watched() {
    static Watched all;
    return all;
}

void noteInput(const struct stat& info, const std::string& name) {
    Watched& w = watched();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.watches == 0) return;
    for (const auto& f : w.files)
        if (f.first == std::make_pair(info.st_dev, info.st_ino)) return;
    w.files.push_back({{info.st_dev, info.st_ino}, name});
}

/// What a file that is not a regular file is, for the refusal.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

std::string sizeInWords(long long bytes) {
    if (bytes >= (1LL << 30) && bytes % (1LL << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1LL << 20) && bytes % (1LL << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::FILE* openInputFile(const std::string& fileName, long long limit, InputStatus& status, std::string& error) {
    status = InputStatus::CannotOpen;
    const std::string name = printable(fileName);  // for the messages; the file is opened by its own name
    // O_NONBLOCK: opening a FIFO (or a device that waits for a carrier)
    // returns at once instead of waiting for the other side.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all: say what it is rather than ENXIO.
        struct stat info {};
        const int openErrno = errno;
        const bool isSocket = ::stat(fileName.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
        error = name + ": cannot be opened: " +
                (isSocket ? std::string("it is a socket, not a file") : std::string(std::strerror(openErrno)));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = name + ": cannot be opened: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = name + ": cannot be opened: it is " + kindOf(info.st_mode) + ", not a file";
        ::close(fd);
        return nullptr;
    }
    if (info.st_size > limit) {
        status = InputStatus::TooLarge;
        error = name + ": file is larger than " + sizeInWords(limit);
        ::close(fd);
        return nullptr;
    }
    noteInput(info, fileName);
    // A regular file never blocks; reads go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        error = name + ": cannot be opened: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    status = InputStatus::Ok;
    return file;
}

InputStatus readInputFile(const std::string& name, long long limit, std::string& text, std::string& error) {
    text.clear();
    InputStatus status;
    std::FILE* file = openInputFile(name, limit, status, error);
    if (!file) return status;
    struct stat info {};
    if (::fstat(fileno(file), &info) == 0) text.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[kReadChunk];
    std::size_t got;
    // The size was checked when opening; a file that grows while it is read
    // is still held to the limit.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
        if (static_cast<long long>(text.size()) > limit) {
            std::fclose(file);
            text.clear();
            error = printable(name) + ": file is larger than " + sizeInWords(limit);
            return InputStatus::TooLarge;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        text.clear();
        error = printable(name) + ": cannot read: " + std::strerror(readErrno);
        return InputStatus::CannotRead;
    }
    return InputStatus::Ok;
}

InputWatch::InputWatch() {
    std::lock_guard<std::mutex> lock(watched().mutex);
    ++watched().watches;
}

InputWatch::~InputWatch() {
    std::lock_guard<std::mutex> lock(watched().mutex);
    if (--watched().watches == 0) watched().files.clear();
}

std::string watchedInputAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "";
    std::lock_guard<std::mutex> lock(watched().mutex);
    for (const auto& f : watched().files)
        if (f.first == std::make_pair(info.st_dev, info.st_ino)) return f.second;
    return "";
}
