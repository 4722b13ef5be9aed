/*
 * Keeps a session's record: each line goes to the file and is flushed at once, and bodies and
 * scenes are written as separate files beside the record, then named by a line in it. The counters
 * bodies_ and scenes_ number those files, so each one written in a session gets its own name.
 * finish writes the end line and closes the file, and from then on every write is a no-op that
 * reports success.
 */
#include "playground/Recorder.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "model/OutputFiles.h"

namespace playground {

std::unique_ptr<Recorder> Recorder::open(const std::string& fileName, std::string& error) {
    // Mode "w" empties an existing file of the same name.
    std::FILE* file = std::fopen(fileName.c_str(), "w");
    if (!file) {
        error = "cannot write the record " + fileName + ": " + std::strerror(errno);
        return nullptr;
    }
    // The constructor is private, so this uses `new` rather than std::make_unique.
    std::unique_ptr<Recorder> recorder(new Recorder(file, fileName));
    recorder->line("# wobble view: what changed the world, against the steps done (docs/wobble.md)");
    return recorder;
}

Recorder::~Recorder() {
    // finish leaves file_ null, so a finished recorder is not closed twice.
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

void Recorder::besideRecord(const std::string& suffix, std::string& path, std::string& name) const {
    // For example, "runs/my run.txt" gives base "my run.txt", name "my_run.txt.body-1.mesh" and
    // path "runs/my_run.txt.body-1.mesh".
    const std::size_t slash = fileName_.rfind('/');
    const std::string base = slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1);
    // The record names the file; a replay reads only plain names of the
    // record's own folder (io/Events.h), so the name keeps to those.
    std::string safe = base;
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    // A name that would be empty or would start with a dot gets "record" in front; for example,
    // ".rec" becomes "record.rec".
    if (safe.empty() || safe[0] == '.') safe.insert(0, "record");
    name = safe + suffix;
    path = slash == std::string::npos ? name : fileName_.substr(0, slash + 1) + name;
}

bool Recorder::writeBody(long long step, const std::string& meshText, std::string& error) {
    // A finished recorder writes nothing and reports success.
    if (!file_) return true;
    std::string path, name;
    // The counter goes up before the write, so numbering starts at 1 and a failed write still uses
    // up its number.
    besideRecord(".body-" + std::to_string(++bodies_) + ".mesh", path, name);
    // The event line is written only once the mesh file is in place, so the record never names a
    // file that failed to be written.
    if (!writeFileAtomically(path, meshText, error)) return false;
    SceneEvent e;
    e.step = step;
    e.kind = EventKind::Body;
    e.name = name;
    write(e);
    return true;
}

// `plan` is a copy, so the mesh names and gas cleared below never reach the caller's plan.
bool Recorder::writeScene(long long step, ScenePlan plan, const std::vector<std::string>& meshTexts,
                          std::string& error) {
    if (!file_) return true;
    const std::string scene = ".scene-" + std::to_string(++scenes_);
    // The bodies as the world took them, beside the scene file that names them.
    for (std::size_t i = 0; i < plan.bodies.size() && i < meshTexts.size(); ++i) {
        std::string path, name;
        besideRecord(scene + ".body-" + std::to_string(i + 1) + ".mesh", path, name);
        if (!writeFileAtomically(path, meshTexts[i], error)) return false;
        plan.bodies[i].mesh = name;
        plan.bodies[i].gas.reset();  // the mesh file has the gas the body took
    }
    std::string path, name;
    besideRecord(scene + ".toml", path, name);
    // The scene file comes after its bodies' files, so every file it names already exists.
    if (!writeFileAtomically(path, sceneText(plan), error)) return false;
    SceneEvent e;
    e.step = step;
    e.kind = EventKind::Scene;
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
