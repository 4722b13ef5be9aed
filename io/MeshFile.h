#pragma once

#include <iosfwd>
#include <string>

#include "io/MeshParser.h"

/// A mesh file's text, or why it could not be had.
struct MeshFileText {
    enum class Status { Ok, CannotOpen, CannotRead };
    Status status = Status::Ok;
    std::string text;
    std::string error;  ///< "name: why", when not Ok
};

/// Reads a whole mesh file. Anything but a regular file (a folder, a FIFO,
/// a device) cannot be opened; a file larger than 1 GiB is refused by its
/// size before it is read.
MeshFileText readMeshFile(const std::string& fileName);

/// Reads and parses a mesh file without a word on the console; a file that
/// cannot be read gives the message "name: why".
MeshParse loadMeshFile(const std::string& fileName);

/// Loads a mesh file as the programs do and writes their console lines:
/// "Loading mesh file: NAME" and " opened..." to `out`, or " opening
/// failed!" to `err`; then each section keyword (made printable) to `out`,
/// and the parser's message, if any, to `err`. `out` is flushed before
/// anything goes to `err`, so both appear in order on one console.
MeshParse loadMeshFileReporting(const std::string& fileName, std::ostream& out, std::ostream& err);
