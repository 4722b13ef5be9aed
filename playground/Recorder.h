#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/Events.h"
#include "io/SceneFile.h"

namespace playground {

/// Writes what changes the world to an events file as it happens (see
/// io/Events.h), so `wobble run --events FILE` replays the session. Every
/// line reaches the file when it is written: a session that is killed
/// keeps its record up to its last whole line. A body the session takes
/// is written beside the record, and the record names it.
class Recorder {
public:
    /// Opens `fileName` for writing; on failure returns null with the reason in `error`.
    static std::unique_ptr<Recorder> open(const std::string& fileName, std::string& error);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    /// A comment line.
    void comment(const std::string& text);
    void write(const SceneEvent& event);
    /// Writes `meshText` beside the record (RECORD.body-N.mesh) and the line
    /// `STEP body FILE` naming it; false with the problem in `error`.
    bool writeBody(long long step, const std::string& meshText, std::string& error);
    /// Writes `plan` beside the record (RECORD.scene-N.toml) with each of
    /// its bodies as `meshTexts` give them (RECORD.scene-N.body-K.mesh), and
    /// the line `STEP scene FILE` naming it; false with the problem in `error`.
    bool writeScene(long long step, ScenePlan plan, const std::vector<std::string>& meshTexts, std::string& error);
    /// The end line with `steps`, then closes the file; later writes do nothing.
    void finish(long long steps);
    bool finished() const { return file_ == nullptr; }
    const std::string& fileName() const { return fileName_; }

private:
    Recorder(std::FILE* file, std::string fileName) : file_(file), fileName_(std::move(fileName)) {}
    void line(const std::string& text);
    /// Where a file named `suffix` beside the record goes, and its plain name.
    void besideRecord(const std::string& suffix, std::string& path, std::string& name) const;
    std::FILE* file_;
    std::string fileName_;
    int bodies_ = 0;
    int scenes_ = 0;
};

}  // namespace playground
