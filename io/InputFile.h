#pragma once

// Every file the programs read is opened here: without blocking (a FIFO
// with no writer must not hang the reader), and only when it is a regular
// file no larger than its reader's limit, so that a folder, a device such as
// /dev/zero, a FIFO or a socket is refused in one line before a byte is read.

#include <cstdio>
#include <string>

/// Why a file could not be read.
enum class InputStatus {
    Ok,
    CannotOpen,  ///< missing, not permitted, or not a regular file
    TooLarge,    ///< a regular file over the reader's limit
    CannotRead,  ///< opened, but reading failed
};

/// Size limits of the readers, in bytes: far beyond any file the programs
/// write or ship, and small enough that a wrong file cannot exhaust memory.
constexpr long long kMeshFileLimit = 1LL << 30;
constexpr long long kSceneFileLimit = 16LL << 20;
constexpr long long kEventsFileLimit = 1LL << 30;
constexpr long long kFloorImageLimit = 16LL << 20;
constexpr long long kTraceFileLimit = 4LL << 30;

/// The limit as words for a message ("1 GiB", "16 MiB").
std::string sizeInWords(long long bytes);

/// Opens `name` as a regular file of at most `limit` bytes. On failure
/// returns null and says why in `error`, one line naming the file:
/// "NAME: cannot be opened: it is a folder, not a file",
/// "NAME: file is larger than 1 GiB".
std::FILE* openInputFile(const std::string& name, long long limit, InputStatus& status, std::string& error);

/// Reads the whole of regular file `name` of at most `limit` bytes into
/// `text`; the same refusals as openInputFile, and "NAME: cannot read: why".
InputStatus readInputFile(const std::string& name, long long limit, std::string& text, std::string& error);

/// While one lives, every file that openInputFile opens is noted by its
/// device and inode, so that a command can refuse an output that would
/// overwrite any file it read (a scene's meshes, a record's bodies).
class InputWatch {
public:
    InputWatch();
    ~InputWatch();
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;
};

/// The name under which the input that `path` is (followed through links)
/// was read while an InputWatch lives; empty when it was not read.
std::string watchedInputAt(const std::string& path);
