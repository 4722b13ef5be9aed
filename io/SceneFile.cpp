#include "io/SceneFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Faults are values here, as everywhere in the readers: no exceptions.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "io/InputFile.h"
#include "io/SceneKeys.h"
#include "sim/SceneVariant.h"

namespace {

constexpr SceneTable kTables[] = {SceneTable::World, SceneTable::Camera, SceneTable::Body, SceneTable::Obstacle,
                                  SceneTable::Ball};

std::optional<SceneTable> tableNamed(const std::string& name) {
    for (const SceneTable t : kTables)
        if (name == sceneTableName(t)) return t;
    return std::nullopt;
}

/// "world, camera, body, obstacle or ball".
std::string tableNames() {
    std::string out;
    for (const SceneTable t : kTables)
        out += std::string(out.empty() ? "" : t == SceneTable::Ball ? " or " : ", ") + sceneTableName(t);
    return out;
}

/// Where a node of the file starts, for messages.
int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

/// The reader of one file: each check says what is wrong with a line.
class Reader {
public:
    Reader(const std::string& fileName, ScenePlan& plan) : fileName_(fileName), plan_(plan) {
        const std::size_t slash = fileName.rfind('/');
        folder_ = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    }

    bool read(const toml::table& root) {
        for (const auto& [key, node] : root) {
            const std::string name(key.str());
            const std::optional<SceneTable> table = tableNamed(name);
            if (!table) return fail(node, "unknown table '" + name + "' (" + tableNames() + ")");
            if (!sceneTableRepeats(*table)) {
                if (!node.is_table()) return fail(node, "[" + name + "] must be a table");
                if (*table == SceneTable::Camera) plan_.camera.given = true;
                if (!entry(*node.as_table(), *table)) return false;
                continue;
            }
            if (!node.is_array_of_tables()) return fail(node, "'" + name + "' must be tables [[" + name + "]]");
            for (const toml::node& one : *node.as_array()) {
                const toml::table& t = *one.as_table();
                if (!(*table == SceneTable::Body ? body(t) : *table == SceneTable::Obstacle ? obstacle(t) : ball(t)))
                    return false;
            }
        }
        if (plan_.bodies.empty()) return failAt(1, "a scene needs at least one [[body]]");
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool failAt(int line, const std::string& what) {
        error_ = fileName_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }
    bool fail(const toml::node& node, const std::string& what) { return failAt(lineOf(node), what); }

    /// A finite number (an integer or a float), finite in single precision
    /// too: the world keeps positions and speeds as floats.
    bool number(const toml::node& node, const std::string& key, double& value) {
        if (const auto* f = node.as_floating_point())
            value = f->get();
        else if (const auto* i = node.as_integer())
            value = static_cast<double>(i->get());
        else
            return fail(node, "'" + key + "' must be a number");
        if (!std::isfinite(static_cast<float>(value)))
            return fail(node, "'" + key + "' must be a finite number, at most 3.4e38");
        return true;
    }
    bool text(const toml::node& node, const std::string& key, std::string& value) {
        if (!node.is_string()) return fail(node, "'" + key + "' must be a string in quotes");
        value = node.as_string()->get();
        return true;
    }
    bool flag(const toml::node& node, const std::string& key, bool& value) {
        if (!node.is_boolean()) return fail(node, "'" + key + "' must be true or false");
        value = node.as_boolean()->get();
        return true;
    }

    /// A value of `key`'s type and within its range, into `value`.
    bool value(const toml::node& node, const SceneKey& key, SceneValue& value) {
        const std::string name = key.name;
        switch (key.type) {
            case SceneValueType::Number:
                if (!number(node, name, value.number)) return false;
                return inRange(node, key, value.number);
            case SceneValueType::Triple: {
                const toml::array* a = node.as_array();
                if (!a || a->size() != 3)
                    return fail(node, "'" + name + "' must be an array of three numbers [x, y, z]");
                for (std::size_t i = 0; i < 3; ++i)
                    if (!number(*a->get(i), name, value.triple[i]) || !inRange(node, key, value.triple[i]))
                        return false;
                return true;
            }
            case SceneValueType::Flag:
                return flag(node, name, value.flag);
            case SceneValueType::Text:
                if (!text(node, name, value.text)) return false;
                return !key.words || oneOfWords(node, key, value.text);
        }
        return false;
    }
    bool inRange(const toml::node& node, const SceneKey& key, double number) {
        std::string why;
        return sceneNumberAccepted(key, number, why) || fail(node, why);
    }
    bool oneOfWords(const toml::node& node, const SceneKey& key, const std::string& text) {
        const std::string_view words = key.words;
        for (std::size_t from = 0, bar = 0; from <= words.size(); from = bar + 1) {
            bar = std::min(words.find('|', from), words.size());
            if (words.substr(from, bar - from) == text) return true;
        }
        return fail(node, "'" + std::string(key.name) + "' must be " + sceneKeyWords(key) + ", got \"" + text + "\"");
    }

    /// The keys of one table into the plan: [world] and [camera] into the
    /// plan itself, an entry of the others into its newest entry.
    bool entry(const toml::table& t, SceneTable table) {
        std::vector<const SceneKey*> given;
        for (const auto& [k, node] : t) {
            const std::string name(k.str());
            const SceneKey* key = findSceneKey(table, name);
            if (!key && table == SceneTable::World) {
                if (!setting(node, name)) return false;
                continue;
            }
            if (!key)
                return fail(node, "unknown key '" + name + "' in " + sceneTableTitle(table) + " (" +
                                      sceneKeyNames(table) + ")");
            if (std::find(given.begin(), given.end(), key) != given.end())
                return fail(node, "'" + std::string(key->name) + "' is given twice in " + sceneTableTitle(table) +
                                      (key->oldName ? " (once called '" + std::string(key->oldName) + "')" : ""));
            SceneValue v;
            if (!value(node, *key, v)) return false;
            key->read(plan_, v);
            // An empty name names nothing: the key counts as not given.
            if (key->type != SceneValueType::Text || key->words || !v.text.empty()) given.push_back(key);
        }
        for (const SceneKey& key : sceneKeyTable()) {
            if (key.table != table || !key.needed) continue;
            if (std::find(given.begin(), given.end(), &key) == given.end())
                return failAt(lineOf(t), std::string(sceneTableTitle(table)) + " needs a " + key.name + " = " +
                                             (key.words ? sceneKeyWords(key) : "\"" + std::string(key.unit) + "\""));
        }
        return true;
    }

    /// A [world] key that is no key of the table: a setting's name, which
    /// the playground checks; here only that it is a word (letters, digits
    /// and dashes) and its value a number.
    bool setting(const toml::node& node, const std::string& key) {
        if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") !=
                               std::string::npos)
            return fail(
                node, "unknown key '" + key + "' in [world] (" + sceneKeyNames(SceneTable::World) + ", or a setting)");
        double value = 0.0;
        if (!number(node, key, value)) return false;
        plan_.settings.push_back({key, value, lineOf(node)});
        return true;
    }

    bool body(const toml::table& t) {
        plan_.bodies.emplace_back().line = lineOf(t);
        if (!entry(t, SceneTable::Body)) return false;
        ScenePlan::BodyEntry& b = plan_.bodies.back();
        b.path = b.mesh.front() == '/' ? b.mesh : folder_ + b.mesh;
        return true;
    }

    bool obstacle(const toml::table& t) {
        plan_.obstacles.emplace_back().line = lineOf(t);
        if (!entry(t, SceneTable::Obstacle)) return false;
        const Obstacle& o = plan_.obstacles.back().obstacle;
        const Vec3& s = o.size;
        const bool flat = o.shape == Obstacle::Shape::Box     ? !(s.x > 0.0f && s.y > 0.0f && s.z > 0.0f)
                          : o.shape == Obstacle::Shape::Plane ? false
                                                              : !(s.x > 0.0f);
        if (flat) return failAt(plan_.obstacles.back().line, "the obstacle's size must be above 0");
        return true;
    }

    bool ball(const toml::table& t) {
        plan_.balls.emplace_back().line = lineOf(t);
        return entry(t, SceneTable::Ball);
    }

    std::string fileName_, folder_, error_;
    ScenePlan& plan_;
};

}  // namespace

namespace {

/// The line of the first character beyond ASCII where the TOML library
/// would take it for possible whitespace, or 0 when there is none. The
/// library (toml++ 3.3) asks that of such characters in keys, between
/// values and after a line-ending backslash in a multi-line string, and
/// there its classification reaches a point it marks unreachable: undefined
/// behaviour. In comments and inside strings they are read as they are.
int lineOfUnsafeCharacter(std::string_view text) {
    enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Code;
    bool escaped = false, trimming = false;  // in a basic string: after a backslash; after a line-ending one
    // A quote opens a string only where TOML has one (a key, a value, an
    // item); elsewhere it is part of a broken token, which the library
    // reads on character by character.
    char last = '\n';  // the last character of code other than a space or a tab
    int line = 1;
    for (std::size_t i = text.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0; i < text.size();
         ++i) {  // the library skips a mark of UTF-8
        const char c = text[i];
        const bool beyondAscii = static_cast<unsigned char>(c) >= 0x80;
        if (c == '\n') ++line;
        const auto opens = [&](const char* three) { return text.substr(i, 3) == three; };
        switch (in) {
            case In::Code: {
                if (beyondAscii) return line;
                const bool stringMayStart = std::string_view("\n=[,{.").find(last) != std::string_view::npos;
                if (c != ' ' && c != '\t') last = c;
                if (c == '#')
                    in = In::Comment;
                else if (!stringMayStart)
                    break;
                else if (opens("\"\"\""))
                    in = In::MultiBasic, i += 2;
                else if (opens("'''"))
                    in = In::MultiLiteral, i += 2;
                else if (c == '"')
                    in = In::Basic;
                else if (c == '\'')
                    in = In::Literal;
                break;
            }
            case In::Comment:
                if (c == '\n') in = In::Code, last = '\n';
                break;
            case In::Literal:
                if (c == '\'' || c == '\n') in = In::Code, last = c;
                break;
            case In::MultiLiteral:
                if (opens("'''")) in = In::Code, i += 2, last = c;
                break;
            case In::Basic:
            case In::MultiBasic:
                if (trimming) {
                    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
                    if (beyondAscii) return line;
                    trimming = false;
                }
                if (escaped) {
                    if (beyondAscii) return line;  // the library asks whether it ends the line
                    escaped = false;
                    trimming = in == In::MultiBasic && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
                } else if (c == '\\') {
                    escaped = true;
                } else if (in == In::Basic ? (c == '"' || c == '\n') : opens("\"\"\"")) {
                    if (in == In::MultiBasic) i += 2;
                    in = In::Code;
                    last = c;
                }
                break;
        }
    }
    return 0;
}

/// `message` on one line: its control characters (a key or a value quoted
/// from the file may hold any) written as \uXXXX.
std::string oneLine(const std::string& message) {
    std::string out;
    for (const char c : message) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

bool parse(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error,
           UnwrittenContacts unwritten);

}  // namespace

bool parseScene(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error,
                UnwrittenContacts unwritten) {
    if (parse(text, fileName, plan, error, unwritten)) return true;
    error = oneLine(error);
    return false;
}

namespace {

/// parseScene, its message as it comes.
bool parse(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error,
           UnwrittenContacts unwritten) {
    plan = ScenePlan();
    if (unwritten == UnwrittenContacts::Programs) plan.contacts = ContactModel::Programs;
    if (const int line = lineOfUnsafeCharacter(text)) {
        error = fileName + ":" + std::to_string(line) +
                ": a character beyond ASCII outside a comment or a string (keys and values are ASCII)";
        return false;
    }
    // What the scan above takes for comments and strings the library must
    // too: a broken file may leave it reading a character of one as code.
    // With every byte beyond ASCII made an 'x', a file it reads whole has
    // them where the scan says; one it refuses is refused for what it shows.
    std::string ascii(text);
    const bool marked = ascii.compare(0, 3, "\xef\xbb\xbf") == 0;  // the library skips a mark of UTF-8
    for (std::size_t i = marked ? 3 : 0; i < ascii.size(); ++i)
        if (static_cast<unsigned char>(ascii[i]) >= 0x80) ascii[i] = 'x';
    if (const toml::parse_result plain = toml::parse(ascii, fileName); !plain) {
        const toml::parse_error& e = plain.error();
        error = fileName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    toml::parse_result parsed = toml::parse(text, fileName);
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        error = fileName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    Reader reader(fileName, plan);
    if (reader.read(parsed.table())) return true;
    error = reader.error();
    return false;
}

}  // namespace

bool readSceneFile(const std::string& fileName, ScenePlan& plan, std::string& error, UnwrittenContacts unwritten) {
    std::string text;
    return readInputFile(fileName, kSceneFileLimit, text, error) == InputStatus::Ok &&
           parseScene(text, fileName, plan, error, unwritten);
}

namespace {

/// The shortest text that reads back to exactly `v` (TOML tells integers
/// from floats by the point; either reads as a number here, but an integer
/// has no negative zero).
std::string number(double v) {
    if (v == 0.0 && std::signbit(v)) return "-0.0";
    char text[40];
    for (int digits = 9; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

/// The same for a float: the shortest text that reads back to its bits.
std::string number(float v) {
    if (v == 0.0f && std::signbit(v)) return "-0.0";
    char text[40];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(v));
        if (std::strtof(text, nullptr) == v) break;
    }
    return text;
}

std::string triple(const Vec3& v) { return "[" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + "]"; }

/// A TOML basic string of `text`: quotes and backslashes escaped, control
/// characters (a name read from a file may hold any) as \uXXXX.
std::string quoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return "\"" + oneLine(out) + "\"";
}

}  // namespace

namespace {

/// `key`'s value as TOML text.
std::string valueText(const SceneKey& key, const SceneValue& v) {
    switch (key.type) {
        case SceneValueType::Number:
            return key.single ? number(static_cast<float>(v.number)) : number(v.number);
        case SceneValueType::Triple:
            return triple(Vec3(static_cast<float>(v.triple[0]), static_cast<float>(v.triple[1]),
                               static_cast<float>(v.triple[2])));
        case SceneValueType::Flag:
            return v.flag ? "true" : "false";
        case SceneValueType::Text:
            return quoted(v.text);
    }
    return "";
}

/// Entry `index` of `table`: each key the table writes, in the table's order.
std::string entryText(const ScenePlan& plan, SceneTable table, std::size_t index) {
    std::string out;
    for (const SceneKey& key : sceneKeyTable())
        if (key.table == table)
            if (const std::optional<SceneValue> v = key.write(plan, index))
                out += std::string(key.name) + " = " + valueText(key, *v) + "\n";
    return out;
}

}  // namespace

std::string sceneText(const ScenePlan& plan) {
    std::string out = "[world]\n" + entryText(plan, SceneTable::World, 0);
    for (const ScenePlan::Setting& s : plan.settings) out += s.name + " = " + number(s.value) + "\n";
    if (plan.camera.given) out += "\n[camera]\n" + entryText(plan, SceneTable::Camera, 0);
    const std::pair<SceneTable, std::size_t> entries[] = {{SceneTable::Body, plan.bodies.size()},
                                                          {SceneTable::Obstacle, plan.obstacles.size()},
                                                          {SceneTable::Ball, plan.balls.size()}};
    for (const auto& [table, count] : entries)
        for (std::size_t i = 0; i < count; ++i)
            out += std::string("\n") + sceneTableTitle(table) + "\n" + entryText(plan, table, i);
    return out;
}

bool isSceneFileName(const std::string& name) {
    return name.size() >= 5 && name.compare(name.size() - 5, 5, ".toml") == 0;
}
