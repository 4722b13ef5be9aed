#include "playground/Recorder.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "model/OutputFiles.h"

namespace playground {

std::unique_ptr<Recorder> Recorder::open(const std::string& fileName, std::string& error) {
    std::FILE* file = std::fopen(fileName.c_str(), "w");
    if (!file) {
        error = "cannot write the record " + fileName + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Recorder> recorder(new Recorder(file, fileName));
    recorder->line("# wobble view: what changed the world, against the steps done (docs/wobble.md)");
    return recorder;
}

Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

void Recorder::line(const std::string& text) {
    if (!file_) return;
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);  // a killed session keeps every whole line
}

void Recorder::comment(const std::string& text) { line("# " + text); }

void Recorder::write(const SceneEvent& event) { line(eventLine(event)); }

bool Recorder::writeBody(long long step, const std::string& meshText, std::string& error) {
    if (!file_) return true;
    const std::size_t slash = fileName_.rfind('/');
    const std::string base = slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1);
    // The record names the file; a replay reads only plain names of the
    // record's own folder (io/Events.h), so the name keeps to those.
    std::string safe = base;
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    if (safe.empty() || safe[0] == '.') safe.insert(0, "record");
    const std::string name = safe + ".body-" + std::to_string(++bodies_) + ".mesh";
    const std::string path = slash == std::string::npos ? name : fileName_.substr(0, slash + 1) + name;
    if (!writeFileAtomically(path, meshText, error)) return false;
    SceneEvent e;
    e.step = step;
    e.kind = EventKind::Body;
    e.name = name;
    write(e);
    return true;
}

void Recorder::finish(long long steps) {
    if (!file_) return;
    SceneEvent end;
    end.step = steps;
    end.kind = EventKind::End;
    write(end);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace playground
