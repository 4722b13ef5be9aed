#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Body.h"

/// What parsing a mesh text gives: the body, or one message
/// "name:line: what is wrong"; and the section keywords read until then, in
/// file order and as written (the programs echo them).
struct MeshParse {
    std::optional<Body> body;
    std::string error;
    std::vector<std::string> keywords;
};

/// Parses mesh text: five keyword-led sections (gas value, nodes, springs,
/// triangles, node-to-triangle lists) of whitespace-separated tokens; what
/// follows the last list is not read. A text that breaks the format, or
/// whose body cannot be simulated soundly (a free node without mass, a
/// spring of length 0, faces that enclose a negative volume), gives a
/// message and no body. `name` is used in messages only.
MeshParse parseMesh(std::string_view text, const std::string& name);
/// The same for the whole rest of a stream.
MeshParse parseMesh(std::istream& in, const std::string& name);

/// A keyword as it may be shown on a terminal: printable text as it is, any
/// other byte (a control character, an escape sequence, a broken UTF-8
/// sequence) as \xNN, so a file cannot steer the user's terminal.
std::string printableKeyword(std::string_view keyword);
