/*
 * Reads and writes the line format of events files. parseEvents splits each line that is not blank
 * or a comment into whitespace-separated fields. It hands them to parseFields to fill one
 * SceneEvent and keeps the stretch since the last rewind sorted by step. readEventsFile does the
 * same for a file read whole under kEventsFileLimit. eventLine turns an event back into such a
 * line, using the keywords and number forms the parser accepts, and endStep and hasRewind scan a
 * list already read.
 */
#include "io/Events.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "io/InputFile.h"
#include "io/Printable.h"
#include "sim/Material.h"
#include "sim/SceneVariant.h"

namespace {

// A step or count is unsigned decimal: a sign is refused outright, as are trailing characters and
// values beyond long long, for which strtoll sets ERANGE. "007" gives 7, while "+3", "3x" and
// "99999999999999999999" are refused.
bool parseStep(const std::string& text, long long& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0) return false;
    value = v;
    return true;
}

// Any strtod form that fills the whole field and is finite is accepted; "nan", "inf" and an
// overflowing "1e999" are refused.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

/// Reads three finite numbers from `fields` into x y z.
bool parsePoint(const std::vector<std::string>& fields, std::size_t first, SceneEvent& e) {
    // Callers check the field count first, so fields[first] to fields[first + 2] exist; nothing is
    // written to `e` unless all three parse.
    double v[3];
    for (int i = 0; i < 3; ++i)
        if (!parseNumber(fields[first + i], v[i])) return false;
    e.x = static_cast<float>(v[0]);
    e.y = static_cast<float>(v[1]);
    e.z = static_cast<float>(v[2]);
    return true;
}

/// A setting's name: letters, digits and dashes, a letter first.
bool isName(const std::string& text) {
    // "gravity" and "k-2" pass; "2k", "-k" and "k_2" do not.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

/// A file of the events file's own folder: no folder part, not hidden, and
/// only letters, digits, dots, dashes and underscores, so a record cannot
/// make a replay read a file elsewhere.
bool isFileName(const std::string& text) {
    // Without '/' a name cannot leave the folder, so "../x" and "a/b" are refused; the leading-dot
    // test also refuses "." and "..". At most 255 characters.
    if (text.empty() || text[0] == '.' || text.size() > 255) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

/// One line's fields into `e`; the expected form when they do not fit, else
/// "". `folder` is the events file's.
std::string parseFields(const std::vector<std::string>& f, const std::string& folder, SceneEvent& e) {
    // Given when the step or the keyword is wrong; a known keyword with the wrong fields gets its
    // own shorter form instead.
    const char* const usage =
        "expected 'STEP KEY', 'STEP grab NODE X Y Z', 'STEP hold X Y Z', 'STEP release', 'STEP set NAME VALUE', "
        "'STEP material NAME VALUE', 'STEP body FILE', 'STEP scene FILE', 'STEP variant NAME', "
        "'STEP drop X Y Z', 'STEP camera D H A', 'STEP reset', 'STEP rewind N' or 'STEP end'";
    if (f.size() < 2 || !parseStep(f[0], e.step)) return usage;
    const std::string& what = f[1];
    const std::size_t n = f.size();
    // A one-character second field is a key only when nothing follows it; "5 a b" falls through to
    // the usage.
    if (what.size() == 1 && n == 2) {
        e.kind = EventKind::Key;
        e.key = static_cast<unsigned char>(what[0]);
    } else if (what == "grab") {
        e.kind = EventKind::Grab;
        long long node = 0;
        // The node is read as a step, so it is non-negative decimal, and bounded by the largest
        // int so the cast below keeps it.
        if (n != 6 || !parseStep(f[2], node) || node > 0x7fffffff || !parsePoint(f, 3, e))
            return "expected 'STEP grab NODE X Y Z'";
        e.node = static_cast<int>(node);
    } else if (what == "hold" || what == "drop") {
        e.kind = what == "hold" ? EventKind::Hold : EventKind::Drop;
        if (n != 5 || !parsePoint(f, 2, e)) return "expected 'STEP " + what + " X Y Z'";
    } else if (what == "camera") {
        e.kind = EventKind::Camera;
        if (n != 5 || !parsePoint(f, 2, e)) return "expected 'STEP camera DISTANCE HEIGHT ANGLE'";
    } else if (what == "pan") {
        e.kind = EventKind::Pan;
        if (n != 5 || !parsePoint(f, 2, e)) return "expected 'STEP pan X Y Z'";
    } else if (what == "set") {
        e.kind = EventKind::Set;
        if (n != 4 || !isName(f[2]) || !parseNumber(f[3], e.value)) return "expected 'STEP set NAME VALUE'";
        e.name = f[2];
    } else if (what == "material") {
        e.kind = EventKind::Material;
        // The name must be one of materialTable's; the refusal lists them all, comma separated.
        if (n != 4 || !findMaterialValue(f[2]) || !parseNumber(f[3], e.value)) {
            std::string names;
            for (const MaterialValue& v : materialTable()) names += std::string(names.empty() ? "" : ", ") + v.name;
            return "expected 'STEP material NAME VALUE' with NAME one of " + names;
        }
        e.name = f[2];
    } else if (what == "body" || what == "scene") {
        e.kind = what == "body" ? EventKind::Body : EventKind::Scene;
        if (n != 3 || !isFileName(f[2]))
            return "expected 'STEP " + what + " FILE' with FILE the name of a " + (what == "body" ? "mesh" : "scene") +
                   " file in the events file's folder";
        e.name = f[2];
        // "runs/a.events" with "b.mesh" gives "runs/b.mesh"; with no folder the name is used as
        // given. `name` keeps the written form for eventLine.
        e.path = folder.empty() ? f[2] : folder + "/" + f[2];
    } else if (what == "variant") {
        e.kind = EventKind::Variant;
        if (n != 3 || !findVariant(f[2].c_str())) return "expected 'STEP variant jellona' or 'STEP variant mesh'";
        e.name = f[2];
    } else if (what == "rewind") {
        e.kind = EventKind::Rewind;
        // back runs from 1 to the step itself: "10 rewind 4" goes back to step 6, while "3 rewind
        // 5" would land before step 0 and is refused.
        if (n != 3 || !parseStep(f[2], e.back) || e.back == 0) return "expected 'STEP rewind N' with N at least 1";
        if (e.back > e.step)
            return "rewind " + f[2] + " goes back past the start of the run (step " + f[0] + " has " + f[0] +
                   " steps before it)";
    } else if ((what == "release" || what == "reset" || what == "end") && n == 2) {
        e.kind = what == "release" ? EventKind::Release : what == "reset" ? EventKind::Reset : EventKind::End;
    } else {
        return usage;
    }
    return "";
}

}  // namespace

bool parseEvents(std::istream& in, const std::string& fileName, std::vector<SceneEvent>& events, std::string& error) {
    const std::size_t slash = fileName.rfind('/');
    // "runs/a.events" gives "runs", and "/a.events" gives "/" rather than "", so a file at the
    // root keeps its folder; a name with no slash gives "".
    const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash == 0 ? 1 : slash);
    std::string line;
    int lineNumber = 0;
    std::vector<SceneEvent> read;
    // Each stretch up to a rewind line is sorted on its own, the rewind last
    // in it; after a rewind no line goes back before the step it went to.
    std::size_t stretch = 0;
    // The lowest step a later line may have, set by the last rewind; floorLine names that rewind
    // in the message.
    long long floor = 0;
    int floorLine = 0;
    // stable_sort keeps lines of one step in file order, and it starts at `stretch`, so events
    // before the last rewind never move.
    auto sortStretch = [&] {
        std::stable_sort(read.begin() + static_cast<std::ptrdiff_t>(stretch), read.end(),
                         [](const SceneEvent& a, const SceneEvent& b) { return a.step < b.step; });
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        // A CRLF file reads like an LF one.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        // lineNumber already counts blank and comment lines, so messages give the file's own line
        // numbers.
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream split(line);
        std::vector<std::string> fields;
        for (std::string field; split >> field;) fields.push_back(field);
        SceneEvent e;
        e.line = lineNumber;
        // On refusal nothing reaches `events`: lines stay in `read` until the whole file passes.
        const std::string expected = parseFields(fields, folder, e);
        if (!expected.empty()) {
            error =
                fileName + ":" + std::to_string(lineNumber) + ": " + expected + ", found '" + printableCut(line) + "'";
            return false;
        }
        // Checked before the rewind branch, so a rewind line is also held to the previous rewind's
        // floor.
        if (e.step < floor) {
            error = fileName + ":" + std::to_string(lineNumber) + ": step " + std::to_string(e.step) +
                    " comes before step " + std::to_string(floor) + ", where the rewind of line " +
                    std::to_string(floorLine) + " went back to, found '" + line + "'";
            return false;
        }
        if (e.kind == EventKind::Rewind) {
            // In the stretch it closes, after every line of its step.
            const long long at = e.step;
            // Appended last and sorted stably, the rewind follows every line of its own step, and
            // any line of a later step sorts after it.
            read.push_back(std::move(e));
            sortStretch();
            // "5 a", "8 b", "6 rewind 2" sort to 5, 6, 8; the step-8 line lies after the rewind
            // and is refused, naming its own line.
            for (std::size_t i = stretch; i < read.size(); ++i)
                if (read[i].step > at) {
                    error = fileName + ":" + std::to_string(read[i].line) + ": step " + std::to_string(read[i].step) +
                            " comes after the rewind at step " + std::to_string(at) + " on line " +
                            std::to_string(lineNumber) + ", which ends its history";
                    return false;
                }
            // No later step survived the check, so read.back() is the rewind just pushed (e is
            // moved from). "10 rewind 4" sets floor 6.
            floor = at - read.back().back;
            floorLine = lineNumber;
            // The next stretch starts after the rewind, so later sorts never move events across
            // it.
            stretch = read.size();
            continue;
        }
        read.push_back(std::move(e));
    }
    // Sorts the last stretch, or the whole file when there is no rewind; `events` is appended to,
    // not replaced.
    sortStretch();
    events.insert(events.end(), read.begin(), read.end());
    return true;
}

bool readEventsFile(const std::string& fileName, std::vector<SceneEvent>& events, std::string& error) {
    std::string text;
    // Open, size and read failures keep readInputFile's one-line message and leave `events` as it
    // was.
    if (readInputFile(fileName, kEventsFileLimit, text, error) != InputStatus::Ok) return false;
    std::istringstream in(std::move(text));
    return parseEvents(in, fileName, events, error);
}

namespace {

std::string number(double v) {
    char text[32];
    // At most 16 characters, as in -1.23456789e-308, so 32 bytes hold any finite value.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string wideNumber(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string point(const SceneEvent& e) { return number(e.x) + " " + number(e.y) + " " + number(e.z); }

}  // namespace

std::string eventLine(const SceneEvent& e) {
    // Each line starts with the step and one space; the keyword and fields follow in the order
    // parseFields reads them.
    const std::string step = std::to_string(e.step) + " ";
    switch (e.kind) {
        case EventKind::Key:
            // The key as its own character, which parseFields reads back as a Key because nothing
            // follows it.
            return step + static_cast<char>(e.key);
        case EventKind::Grab:
            return step + "grab " + std::to_string(e.node) + " " + point(e);
        case EventKind::Hold:
            return step + "hold " + point(e);
        case EventKind::Release:
            return step + "release";
        case EventKind::Set:
            // Every setting is a float or a whole number: nine digits keep its bits.
            return step + "set " + e.name + " " + number(e.value);
        case EventKind::Material:
            // A material value may be a double: seventeen digits keep its bits.
            return step + "material " + e.name + " " + wideNumber(e.value);
        case EventKind::Body:
            // The name as written, not `path`, so the line is read beside whichever events file
            // holds it.
            return step + "body " + e.name;
        case EventKind::Scene:
            return step + "scene " + e.name;
        case EventKind::Variant:
            return step + "variant " + e.name;
        case EventKind::Drop:
            return step + "drop " + point(e);
        case EventKind::Reset:
            return step + "reset";
        case EventKind::Rewind:
            return step + "rewind " + std::to_string(e.back);
        case EventKind::End:
            return step + "end";
        case EventKind::Camera:
            return step + "camera " + point(e);
        case EventKind::Pan:
            return step + "pan " + point(e);
    }
    // Reached only for a value outside the enumerators, giving just the step.
    return step;
}

long long endStep(const std::vector<SceneEvent>& events) {
    // The first End in list order; parseEvents sorts only within stretches, so with rewinds this
    // is the earliest stretch's End.
    for (const SceneEvent& e : events)
        if (e.kind == EventKind::End) return e.step;
    return -1;
}

bool hasRewind(const std::vector<SceneEvent>& events) {
    for (const SceneEvent& e : events)
        if (e.kind == EventKind::Rewind) return true;
    return false;
}
