#include "model/OutputFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

/// The part files and temporary folders that exist right now, for the
/// watcher that removes them when the process is interrupted.
struct Leftovers {
    std::mutex mutex;
    std::vector<std::string> parts, folders;
};

Leftovers& leftovers() {
    static Leftovers* all = new Leftovers;  // never destroyed: the watcher may use it to the end
    return *all;
}

void keep(std::vector<std::string> Leftovers::*list, const std::string& name) {
    std::lock_guard<std::mutex> lock(leftovers().mutex);
    (leftovers().*list).push_back(name);
}

void forget(std::vector<std::string> Leftovers::*list, const std::string& name) {
    std::lock_guard<std::mutex> lock(leftovers().mutex);
    std::vector<std::string>& names = leftovers().*list;
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) names.erase(found);
}

std::string cannotWrite(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

/// Makes the missing folders above `path`.
bool makeParentFolders(const std::string& path, std::string& error) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code code;
    if (parent.empty() || fs::is_directory(parent, code)) return true;
    fs::create_directories(parent, code);
    if (!code) return true;
    error = cannotWrite(path, "cannot make the folder " + parent.string() + ": " + code.message());
    return false;
}

/// Renames the finished part file into place, or removes it. Done under
/// the leftovers' lock, so an interruption sees either the part or the file.
bool moveIntoPlace(const std::string& part, const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> lock(leftovers().mutex);
    std::vector<std::string>& parts = leftovers().parts;
    const auto found = std::find(parts.begin(), parts.end(), part);
    if (found != parts.end()) parts.erase(found);
    if (std::rename(part.c_str(), path.c_str()) == 0) return true;
    error = cannotWrite(path, std::strerror(errno));
    std::remove(part.c_str());
    return false;
}

/// The name that is written for `path`: a symbolic link's final target
/// (which need not exist yet), so the link stays a link.
std::string writtenName(const std::string& path) {
    std::string name = path;
    // As many links as the system follows; a loop is left for open() to refuse.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
        std::error_code code;
        const fs::path target = fs::read_symlink(name, code);
        if (code) return name;
        name = target.is_absolute() ? target.string() : (fs::path(name).parent_path() / target).string();
    }
    return name;
}

/// How a name is written.
enum class Target {
    Whole,    ///< a regular file or a new name: through a part file, renamed into place
    Through,  ///< a character device or a FIFO (/dev/null, /dev/stdout): written as a stream
    Refused,  ///< a folder, a block device or a socket
};

Target targetOf(const std::string& name, std::string& why) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return Target::Whole;
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return Target::Through;
    why = S_ISDIR(info.st_mode)   ? "it is a folder, not a file name"
          : S_ISBLK(info.st_mode) ? "it is a block device, not a file"
                                  : "it is a socket, not a file";
    return Target::Refused;
}

}  // namespace

std::string partName(const std::string& path) { return path + ".part"; }

bool prepareOutput(const std::string& path, std::string& error) {
    if (path == "-") return true;
    if (path.empty() || path.back() == '/') {
        error = cannotWrite(path, "it is a folder, not a file name");
        return false;
    }
    const std::string target = writtenName(path);
    std::string why;
    switch (targetOf(target, why)) {
        case Target::Refused:
            error = cannotWrite(path, why);
            return false;
        case Target::Through:
            // Opening a FIFO would wait for its reader: only ask whether it may be written.
            if (::access(target.c_str(), W_OK) == 0) return true;
            error = cannotWrite(path, std::strerror(errno));
            return false;
        case Target::Whole:
            break;
    }
    if (!makeParentFolders(target, error)) return false;
    const std::string trial = partName(target);
    const int fd = ::open(trial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = cannotWrite(path, std::strerror(errno));
        return false;
    }
    ::close(fd);
    std::remove(trial.c_str());
    return true;
}

bool writeThroughPart(const std::string& path,
                      const std::function<bool(const std::string& part, std::string& error)>& write,
                      std::string& error) {
    const std::string target = writtenName(path);
    std::string why;
    switch (targetOf(target, why)) {
        case Target::Refused:
            error = cannotWrite(path, why);
            return false;
        case Target::Through:
            return write(target, error);
        case Target::Whole:
            break;
    }
    if (!makeParentFolders(target, error)) return false;
    const std::string part = partName(target);
    keep(&Leftovers::parts, part);
    if (!write(part, error)) {
        std::remove(part.c_str());
        forget(&Leftovers::parts, part);
        return false;
    }
    return moveIntoPlace(part, target, error);
}

OutputPlace::~OutputPlace() {
    if (through_ || writeTo_.empty()) return;
    std::remove(writeTo_.c_str());
    forget(&Leftovers::parts, writeTo_);
}

bool OutputPlace::open(const std::string& path, std::string& error) {
    path_ = path;
    target_ = writtenName(path);
    std::string why;
    switch (targetOf(target_, why)) {
        case Target::Refused:
            error = cannotWrite(path, why);
            return false;
        case Target::Through:
            through_ = true;
            writeTo_ = target_;
            return true;
        case Target::Whole:
            break;
    }
    if (!makeParentFolders(target_, error)) return false;
    writeTo_ = partName(target_);
    keep(&Leftovers::parts, writeTo_);
    return true;
}

bool OutputPlace::finish(std::string& error) {
    if (through_) return true;
    const std::string part = writeTo_;
    writeTo_.clear();
    return moveIntoPlace(part, target_, error);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
    PartFile file(path);
    if (!file.open(error)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
        error = cannotWrite(path, std::strerror(errno));
        return false;
    }
    return file.commit(error);
}

PartFile::PartFile(std::string path) : path_(std::move(path)) {}

PartFile::~PartFile() {
    // The place removes a part file not committed.
    if (file_ && file_ != stdout) std::fclose(file_);
}

bool PartFile::open(std::string& error) {
    if (path_ == "-") {
        file_ = stdout;
        return true;
    }
    if (!place_.open(path_, error)) return false;
    file_ = std::fopen(place_.writeTo().c_str(), "wb");
    if (file_) return true;
    error = cannotWrite(path_, std::strerror(errno));
    return false;
}

bool PartFile::commit(std::string& error) {
    std::FILE* file = file_;
    file_ = nullptr;
    if (file == stdout) {
        if (std::fflush(stdout) == 0) return true;
        error = cannotWrite("standard output", std::strerror(errno));
        return false;
    }
    const bool written = file && std::ferror(file) == 0;
    const int writeErrno = errno;
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed) {
        error = cannotWrite(path_, std::strerror(written ? errno : writeErrno));
        return false;  // the place removes the part file
    }
    return place_.finish(error);
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    if (fs::exists(a, code) && fs::exists(b, code)) return fs::equivalent(a, b, code);
    return fs::weakly_canonical(fs::absolute(a, code), code) == fs::weakly_canonical(fs::absolute(b, code), code);
}

std::string overlappingFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    auto given = [](const NamedFile& f) { return !f.path.empty() && f.path != "-"; };
    // A device or a FIFO takes a stream: several outputs may go to /dev/null.
    auto whole = [](const NamedFile& f) {
        std::string why;
        return targetOf(writtenName(f.path), why) != Target::Through;
    };
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (!given(outputs[o]) || !whole(outputs[o])) continue;
        const std::string out = outputs[o].option + " " + outputs[o].path;
        for (const NamedFile& in : inputs)
            if (given(in) && sameFile(outputs[o].path, in.path))
                return out + " would overwrite the input " + in.option + " " + in.path;
        for (std::size_t p = 0; p < o; ++p)
            if (given(outputs[p]) && sameFile(outputs[o].path, outputs[p].path))
                return out + " is also the output " + outputs[p].option;
    }
    return "";
}

std::string outputOverInput(const std::vector<NamedFile>& outputs) {
    for (const NamedFile& out : outputs) {
        if (out.path.empty() || out.path == "-") continue;
        const std::string input = watchedInputAt(out.path);
        if (!input.empty()) return out.option + " " + out.path + " would overwrite the input " + input;
    }
    return "";
}

std::string unreadableInput(const std::string& option, const std::string& path, long long limit) {
    // Opened as its reader will open it, so what passes here reads there.
    InputStatus status;
    std::string error;
    std::FILE* file = openInputFile(path, limit, status, error);
    if (!file) return option + " " + error;
    std::fclose(file);
    return "";
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code code;
    fs::remove_all(path_, code);
    forget(&Leftovers::folders, path_);
}

bool TempFolder::create(const std::string& prefix, std::string& error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a temporary folder " + pattern + ": " + std::strerror(errno);
        return false;
    }
    path_ = pattern;
    keep(&Leftovers::folders, path_);
    return true;
}

namespace {
/// A program that ends on its own when signalled (the playground keeps its
/// state and record), or null.
std::atomic<void (*)(int)> endingHandler{nullptr};
}  // namespace

void handleEndingSignals(void (*handler)(int)) { endingHandler.store(handler); }

namespace {
/// The thread that waits for the ending signals. A program that ends on its
/// own stops and joins it on the way out, so nothing of it outlives main.
struct Watcher {
    std::thread thread;
    std::atomic<bool> stopping{false};
    ~Watcher() {
        if (!thread.joinable()) return;
        stopping.store(true);
        // The signal is blocked in every thread: the watcher's sigwait takes it.
        pthread_kill(thread.native_handle(), SIGTERM);
        thread.join();
    }
};
Watcher& watcher() {
    static Watcher w;
    return w;
}
}  // namespace

void removeLeftoversWhenInterrupted() {
    if (watcher().thread.joinable()) return;
    sigset_t endings;
    sigemptyset(&endings);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&endings, sig);
    // Every thread started after this leaves these signals to the watcher,
    // which can take the lock and free memory as no signal handler could.
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    watcher().thread = std::thread([endings] {
        int sig = 0;
        for (;;) {
            if (sigwait(&endings, &sig) != 0) continue;
            if (watcher().stopping.load()) return;  // the program is ending on its own
            void (*handler)(int) = endingHandler.load();
            if (!handler) break;
            handler(sig);
        }
        {
            // Held to the end: no part file is renamed into place after this.
            leftovers().mutex.lock();
            for (const std::string& part : leftovers().parts) ::unlink(part.c_str());
            for (const std::string& folder : leftovers().folders) {
                std::error_code code;
                fs::remove_all(folder, code);
            }
        }
        // End as the signal says, so the caller sees what ended the run.
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(sig);
        std::_Exit(128 + sig);
    });
}
