#include "model/OutputFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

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

/// Renames the finished part file into place, or removes it.
bool moveIntoPlace(const std::string& part, const std::string& path, std::string& error) {
    if (std::rename(part.c_str(), path.c_str()) == 0) return true;
    error = cannotWrite(path, std::strerror(errno));
    std::remove(part.c_str());
    return false;
}

}  // namespace

std::string partName(const std::string& path) { return path + ".part"; }

bool prepareOutput(const std::string& path, std::string& error) {
    if (path == "-") return true;
    std::error_code code;
    if (path.empty() || path.back() == '/' || fs::is_directory(path, code)) {
        error = cannotWrite(path, "it is a folder, not a file name");
        return false;
    }
    if (!makeParentFolders(path, error)) return false;
    const std::string trial = partName(path);
    const int fd = ::open(trial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    if (!makeParentFolders(path, error)) return false;
    const std::string part = partName(path);
    if (!write(part, error)) {
        std::remove(part.c_str());
        return false;
    }
    return moveIntoPlace(part, path, error);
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
    if (!file_ || file_ == stdout) return;
    std::fclose(file_);
    std::remove(partName(path_).c_str());
}

bool PartFile::open(std::string& error) {
    if (path_ == "-") {
        file_ = stdout;
        return true;
    }
    if (!makeParentFolders(path_, error)) return false;
    file_ = std::fopen(partName(path_).c_str(), "wb");
    if (!file_) error = cannotWrite(path_, std::strerror(errno));
    return file_ != nullptr;
}

bool PartFile::commit(std::string& error) {
    std::FILE* file = file_;
    file_ = nullptr;
    if (file == stdout) {
        if (std::fflush(stdout) == 0) return true;
        error = cannotWrite("standard output", std::strerror(errno));
        return false;
    }
    const std::string part = partName(path_);
    if (!file || std::ferror(file) != 0 || std::fclose(file) != 0) {
        error = cannotWrite(path_, std::strerror(errno));
        std::remove(part.c_str());
        return false;
    }
    return moveIntoPlace(part, path_, error);
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    if (fs::exists(a, code) && fs::exists(b, code)) return fs::equivalent(a, b, code);
    return fs::weakly_canonical(fs::absolute(a, code), code) == fs::weakly_canonical(fs::absolute(b, code), code);
}

std::string overlappingFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    auto given = [](const NamedFile& f) { return !f.path.empty() && f.path != "-"; };
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        if (!given(outputs[o])) continue;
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
}

bool TempFolder::create(const std::string& prefix, std::string& error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a temporary folder " + pattern + ": " + std::strerror(errno);
        return false;
    }
    path_ = pattern;
    return true;
}
