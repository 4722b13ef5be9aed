#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "io/Events.h"

class Scene;

/// Parses a non-negative whole number (no minus sign, no trailing characters).
bool parseCount(const char* text, long long& value);

/// Reads an events file (see io/Events.h), sorted by step with several
/// events at one step kept in file order. On failure writes one line, led
/// by `command` when the file cannot be opened, to standard error.
bool readEvents(const std::string& fileName, std::vector<SceneEvent>& events, const char* command);

/// A progress bar on standard error, drawn only when it is a terminal.
class ProgressBar {
public:
    /// `unit` names what is counted ("steps", "frames").
    ProgressBar(long long total, const char* unit);
    /// Shows `done` of the total; redraws only when the bar changes.
    void update(long long done);
    /// Ends the bar's line (if shown).
    void finish();

private:
    long long total_;
    const char* unit_;
    bool shown_;
    int lastPermille_ = -1;
    bool open_ = false;
};

/// Runs PROGRAM with arguments `argv` (argv[0] is looked up in PATH) and
/// waits for it; no shell is involved. Its standard output and error go to
/// `logFile` when given. Returns true for exit status 0; otherwise says what
/// happened in `error`.
bool runProgram(const std::vector<std::string>& argv, const std::string& logFile, std::string& error);

/// Writes the state of `scene` as `wobble run --state` does: the line
/// "scene <pressure> <volume> <balls>", then "node i" and "ball i" lines of
/// position, velocity and force, every number with "%.9g".
void writeState(std::FILE* out, const Scene& scene);
