/*
 * Reads a mesh file whole under kMeshFileLimit and hands its text to parseMesh. readMeshFile folds
 * the input reader's outcomes into the mesh file's own status. loadMeshFile returns a parse
 * carrying only the message on failure, and loadMeshFileReporting does the same while printing
 * progress to `out` and failures to `err`.
 */
#include "io/MeshFile.h"

#include <ostream>

#include "io/InputFile.h"

MeshFileText readMeshFile(const std::string& fileName) {
    MeshFileText result;
    // Too large and unreadable both become CannotRead; Ok leaves the status as constructed.
    switch (readInputFile(fileName, kMeshFileLimit, result.text, result.error)) {
        case InputStatus::Ok:
            break;
        case InputStatus::CannotOpen:
            result.status = MeshFileText::Status::CannotOpen;
            break;
        case InputStatus::TooLarge:
        case InputStatus::CannotRead:
            result.status = MeshFileText::Status::CannotRead;
            break;
    }
    return result;
}

MeshParse loadMeshFile(const std::string& fileName) {
    const MeshFileText file = readMeshFile(fileName);
    if (file.status != MeshFileText::Status::Ok) {
        MeshParse failed;
        failed.error = file.error;
        return failed;
    }
    return parseMesh(file.text, fileName);
}

MeshParse loadMeshFileReporting(const std::string& fileName, std::ostream& out, std::ostream& err) {
    out << "Loading mesh file: " << fileName;
    const MeshFileText file = readMeshFile(fileName);
    // The progress line is still open; flushing `out` first puts " opening failed!" after it when
    // both streams share a terminal.
    if (file.status == MeshFileText::Status::CannotOpen) {
        out.flush();
        err << " opening failed!" << std::endl;
        MeshParse failed;
        failed.error = file.error;
        return failed;
    }
    // A file too large or unreadable still reports opened, with its error after, since only
    // CannotOpen stops here.
    out << " opened..." << std::endl;
    MeshParse result;
    if (file.status == MeshFileText::Status::Ok) {
        result = parseMesh(file.text, fileName);
        for (const std::string& keyword : result.keywords) out << printableKeyword(keyword) << std::endl;
    } else {
        result.error = file.error;
    }
    // A failed read or parse leaves no body, so its one message goes to `err`.
    if (!result.body) {
        out.flush();
        err << result.error << std::endl;
    }
    return result;
}
