#pragma once

// Files that wobble writes appear only when complete: each is written under
// its part name beside the target and renamed into place, so a reader never
// sees half a file and a failed write leaves none (and an earlier file of
// that name stays as it was). Missing parent folders are made. A symbolic
// link's target is written that way and the link kept; a character device or
// a FIFO (/dev/null, /dev/stdout, a pipe) is written through as a stream,
// never replaced; a folder, a block device or a socket is refused.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/InputFile.h"

/// The name a file is written under before it is renamed to `path`.
std::string partName(const std::string& path);

/// Checks, before any work is done, that `path` can be written: makes its
/// missing parent folders and a trial part file, then removes the trial.
/// "-" (standard output) passes. On failure says why in `error`
/// ("cannot write NAME: why").
bool prepareOutput(const std::string& path, std::string& error);

/// Writes `bytes` to `path` through its part file.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

/// Has `write` make the part file by its name (for writers that take a
/// file name: libpng, ffmpeg), then renames it into place; the part file is
/// removed when `write` fails.
bool writeThroughPart(const std::string& path,
                      const std::function<bool(const std::string& part, std::string& error)>& write,
                      std::string& error);

/// Where a writer that takes a file name and works on its own time (ffmpeg)
/// writes `path`: the part file beside it (a link's target), renamed into
/// place by finish(), or a device or FIFO itself. A part file not finished
/// is removed when this goes.
class OutputPlace {
public:
    OutputPlace() = default;
    ~OutputPlace();
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    /// Chooses the name to write (makes missing parent folders).
    bool open(const std::string& path, std::string& error);
    /// The name the writer is to write.
    const std::string& writeTo() const { return writeTo_; }
    /// Puts the written file into place.
    bool finish(std::string& error);

private:
    std::string path_, target_, writeTo_;
    bool through_ = false;
};

/// A file written as a stream: opened under its part name, renamed into
/// place by commit(); a file not committed is removed when this goes.
/// "-" stands for standard output, which is flushed on commit.
class PartFile {
public:
    explicit PartFile(std::string path);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    /// Opens the part file (makes missing parent folders).
    bool open(std::string& error);
    /// The stream to write to; null before open().
    std::FILE* stream() const { return file_; }
    /// Closes the part file and renames it into place.
    bool commit(std::string& error);

private:
    std::string path_;
    OutputPlace place_;  ///< where the stream goes, and its part file until committed
    std::FILE* file_ = nullptr;
};

/// Whether two names lead to the same file, existing or not.
bool sameFile(const std::string& a, const std::string& b);

/// An input or output of a command, by the option that names it.
struct NamedFile {
    std::string option;  ///< "--mesh", "-o", "TRACE"
    std::string path;    ///< empty or "-" when not given or a standard stream
};
/// When an output would overwrite an input or another output, the message
/// that says so ("-o run.csv is the input TRACE"); otherwise empty.
std::string overlappingFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

/// When an output would overwrite a file the command has read while an
/// InputWatch lives (io/InputFile.h), the message that says so ("--state
/// body.mesh would overwrite the input body.mesh"); otherwise empty.
std::string outputOverInput(const std::vector<NamedFile>& outputs);

/// When `path` is not a readable regular file of at most `limit` bytes (its
/// reader's, io/InputFile.h), why ("--events .: cannot be opened: it is a
/// folder, not a file"); otherwise empty.
std::string unreadableInput(const std::string& option, const std::string& path, long long limit);

/// Has Ctrl+C, SIGTERM and SIGHUP remove the part files and temporary
/// folders that exist at that moment, then end the process as the signal
/// would. Called first thing in main, before any thread is started: those
/// signals then go to one watcher thread, whatever the others are doing.
void removeLeftoversWhenInterrupted();

/// Has the watcher of removeLeftoversWhenInterrupted call `handler` with the
/// signal instead, for a program that ends in its own way when signalled
/// (the playground's window); null gives the signals back to the watcher.
void handleEndingSignals(void (*handler)(int));

/// A private folder for a command's own files, removed with everything in
/// it when this goes.
class TempFolder {
public:
    TempFolder() = default;
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// Makes the folder PREFIX-XXXXXX in $TMPDIR (or /tmp); on failure says why.
    bool create(const std::string& prefix, std::string& error);
    /// The name of file `name` in the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
