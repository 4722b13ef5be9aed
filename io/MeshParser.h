#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

/// The keyword that opens the optional material section after the lists.
constexpr std::string_view kMaterialKeyword = "MATERIAL";

/// Parses mesh text: five keyword-led sections (gas value, nodes, springs,
/// triangles, node-to-triangle lists) of whitespace-separated tokens. After
/// the last list may come the material section: the keyword MATERIAL, then
/// pairs of a value's name and the value up to the end of the text (see
/// materialSection); the body is built with it, else with the default
/// material. Anything else after the last list is not read. The material's
/// keyword is not among `keywords`, so the programs' console lines are those
/// of the five sections alone. A text that breaks the format, or
/// whose body cannot be simulated soundly (a free node without mass, a
/// spring of length 0, faces that enclose a negative volume), gives a
/// message and no body. `name` is used in messages only.
MeshParse parseMesh(std::string_view text, const std::string& name);
/// The same for the whole rest of a stream.
MeshParse parseMesh(std::istream& in, const std::string& name);

/// The material section for `material`, every value written so that it
/// reads back exactly; to be put after the lists.
std::string materialSection(const Material& material);

/// Sets the material value named `name` (as in the material section) to
/// `value`; the problem in words when the name is unknown or the value out of
/// its range, else "".
std::string setMaterialValue(Material& material, std::string_view name, double value);

/// Every value of the material by its name in the material section, in the
/// section's order.
std::vector<std::pair<std::string, double>> materialValues(const Material& material);

/// Mesh text of a body as it was built, in its own node order: the five
/// sections (the edge springs only; the bending springs follow from the
/// material), then the material section if the material is not the default.
/// Parsed again it gives the same body.
std::string bodyMeshText(const Body& body);

/// A keyword as it may be shown on a terminal: printable text as it is, any
/// other byte (a control character, an escape sequence, a broken UTF-8
/// sequence) as \xNN, so a file cannot steer the user's terminal.
std::string printableKeyword(std::string_view keyword);
