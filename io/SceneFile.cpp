#include "io/SceneFile.h"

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
#include "sim/SceneVariant.h"

namespace {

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
            if (name == "world") {
                if (!node.is_table()) return fail(node, "[world] must be a table");
                if (!world(*node.as_table())) return false;
            } else if (name == "camera") {
                if (!node.is_table()) return fail(node, "[camera] must be a table");
                if (!camera(*node.as_table())) return false;
            } else if (name == "body" || name == "obstacle" || name == "ball") {
                if (!node.is_array_of_tables()) return fail(node, "'" + name + "' must be tables [[" + name + "]]");
                for (const toml::node& entry : *node.as_array()) {
                    const toml::table& t = *entry.as_table();
                    if (!(name == "body" ? body(t) : name == "obstacle" ? obstacle(t) : ball(t))) return false;
                }
            } else {
                return fail(node, "unknown table '" + name + "' (world, camera, body, obstacle or ball)");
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
    /// Three numbers [x, y, z].
    bool triple(const toml::node& node, const std::string& key, Vec3& v) {
        const toml::array* a = node.as_array();
        if (!a || a->size() != 3) return fail(node, "'" + key + "' must be an array of three numbers [x, y, z]");
        double xyz[3];
        for (int i = 0; i < 3; ++i)
            if (!number(*a->get(static_cast<std::size_t>(i)), key, xyz[i])) return false;
        v = {static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])};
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

    bool world(const toml::table& t) {
        for (const auto& [k, node] : t) {
            const std::string key(k.str());
            if (key == "variant") {
                if (!text(node, key, plan_.variant)) return false;
                if (!findVariant(plan_.variant.c_str()))
                    return fail(node, "unknown variant '" + plan_.variant + "' (jellona or mesh)");
            } else if (key == "friction") {
                double f = 0.0;
                if (!number(node, key, f)) return false;
                if (f < 0.0) return fail(node, "'friction' must be 0 or more");
                plan_.friction = static_cast<float>(f);
            } else if (key == "contacts") {
                std::string name;
                if (!text(node, key, name)) return false;
                if (!findContactModel(name, plan_.contacts))
                    return fail(node, "'contacts' must be \"programs\" or \"continuous\"");
            } else if (key == "settle") {
                double steps = 0.0;
                if (!number(node, key, steps)) return false;
                if (!(steps >= 0.0 && steps <= kMostSettleSteps) || steps != std::floor(steps))
                    return fail(
                        node, "'settle' must be a whole number of steps from 0 to " + std::to_string(kMostSettleSteps));
                plan_.settle = static_cast<int>(steps);
            } else {
                // A setting's name: what it means is the playground's; here
                // only that it is a word (letters, digits and dashes).
                if (key.empty() ||
                    key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") !=
                        std::string::npos)
                    return fail(node, "unknown key '" + key + "' in [world]");
                double value = 0.0;
                if (!number(node, key, value)) return false;
                plan_.settings.push_back({key, value, lineOf(node)});
            }
        }
        return true;
    }

    bool camera(const toml::table& t) {
        ScenePlan::CameraEntry& c = plan_.camera;
        c.given = true;
        for (const auto& [k, node] : t) {
            const std::string key(k.str());
            double* value = key == "distance" ? &c.distance
                            : key == "height" ? &c.height
                            : key == "angle"  ? &c.angle
                                              : nullptr;
            if (!value) return fail(node, "unknown key '" + key + "' in [camera] (distance, height, angle)");
            if (!number(node, key, *value)) return false;
        }
        return true;
    }

    bool body(const toml::table& t) {
        ScenePlan::BodyEntry b;
        b.line = lineOf(t);
        for (const auto& [k, node] : t) {
            const std::string key(k.str());
            bool ok = true;
            if (key == "mesh") {
                ok = text(node, key, b.mesh);
            } else if (key == "at") {
                ok = triple(node, key, b.at);
            } else if (key == "velocity") {
                ok = triple(node, key, b.velocity);
            } else if (key == "pin") {
                std::string pin;
                ok = text(node, key, pin);
                if (ok && pin != "floor" && pin != "none") return fail(node, "'pin' must be \"floor\" or \"none\"");
                b.pinned = pin == "floor";
            } else if (key == "self-contact") {
                ok = flag(node, key, b.selfContact);
            } else if (key == "gas") {
                double gas = 0.0;
                ok = number(node, key, gas);
                if (ok && !(gas > 0.0)) return fail(node, "'gas' must be above 0");
                b.gas = gas;
            } else if (key == "drag") {
                double drag = 0.0;
                ok = number(node, key, drag);
                if (ok && !(drag >= 0.0 && drag <= kMostBodyDrag))
                    return fail(node, "'drag' must be from 0 to " + std::to_string(kMostBodyDrag).substr(0, 3));
                b.drag = drag;
            } else {
                return fail(node,
                            "unknown key '" + key + "' in [[body]] (mesh, at, velocity, pin, self-contact, gas, drag)");
            }
            if (!ok) return false;
        }
        if (b.mesh.empty()) return failAt(b.line, "[[body]] needs a mesh = \"FILE\"");
        b.path = b.mesh.front() == '/' ? b.mesh : folder_ + b.mesh;
        plan_.bodies.push_back(b);
        return true;
    }

    bool obstacle(const toml::table& t) {
        ScenePlan::ObstacleEntry o;
        o.line = lineOf(t);
        bool shaped = false;
        for (const auto& [k, node] : t) {
            const std::string key(k.str());
            bool ok = true;
            if (key == "shape") {
                std::string shape;
                ok = text(node, key, shape);
                using S = Obstacle::Shape;
                if (shape == "box")
                    o.obstacle.shape = S::Box;
                else if (shape == "sphere")
                    o.obstacle.shape = S::Sphere;
                else if (shape == "capsule")
                    o.obstacle.shape = S::Capsule;
                else if (shape == "plane")
                    o.obstacle.shape = S::Plane;
                else if (ok)
                    return fail(node, "unknown shape '" + shape + "' (box, sphere, capsule or plane)");
                shaped = true;
            } else if (key == "center") {
                ok = triple(node, key, o.obstacle.center);
            } else if (key == "size") {
                ok = triple(node, key, o.obstacle.size);
                const Vec3& s = o.obstacle.size;
                if (ok && (s.x < 0.0f || s.y < 0.0f || s.z < 0.0f)) return fail(node, "'size' must not be negative");
            } else if (key == "tilt") {
                ok = triple(node, key, o.obstacle.tilt);
            } else if (key == "velocity") {
                ok = triple(node, key, o.obstacle.velocity);
            } else if (key == "stop") {
                ok = number(node, key, o.obstacle.stop);
                if (ok && o.obstacle.stop < 0.0) return fail(node, "'stop' must not be negative");
            } else {
                return fail(node,
                            "unknown key '" + key + "' in [[obstacle]] (shape, center, size, tilt, velocity, stop)");
            }
            if (!ok) return false;
        }
        if (!shaped)
            return failAt(o.line, "[[obstacle]] needs a shape = \"box\", \"sphere\", \"capsule\" or \"plane\"");
        const Vec3& s = o.obstacle.size;
        const bool flat = o.obstacle.shape == Obstacle::Shape::Box     ? !(s.x > 0.0f && s.y > 0.0f && s.z > 0.0f)
                          : o.obstacle.shape == Obstacle::Shape::Plane ? false
                                                                       : !(s.x > 0.0f);
        if (flat) return failAt(o.line, "the obstacle's size must be above 0");
        plan_.obstacles.push_back(o);
        return true;
    }

    bool ball(const toml::table& t) {
        ScenePlan::BallEntry b;
        b.line = lineOf(t);
        for (const auto& [k, node] : t) {
            const std::string key(k.str());
            bool ok = true;
            if (key == "at") {
                ok = triple(node, key, b.at);
            } else if (key == "velocity") {
                ok = triple(node, key, b.velocity);
            } else if (key == "radius") {
                double r = 0.0;
                ok = number(node, key, r);
                if (ok && !(r > 0.0)) return fail(node, "'radius' must be above 0");
                b.radius = static_cast<float>(r);
            } else {
                return fail(node, "unknown key '" + key + "' in [[ball]] (at, radius, velocity)");
            }
            if (!ok) return false;
        }
        plan_.balls.push_back(b);
        return true;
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

bool parse(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error);

}  // namespace

bool parseScene(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error) {
    if (parse(text, fileName, plan, error)) return true;
    error = oneLine(error);
    return false;
}

namespace {

/// parseScene, its message as it comes.
bool parse(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error) {
    plan = ScenePlan();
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

bool readSceneFile(const std::string& fileName, ScenePlan& plan, std::string& error) {
    std::string text;
    return readInputFile(fileName, kSceneFileLimit, text, error) == InputStatus::Ok &&
           parseScene(text, fileName, plan, error);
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

std::string sceneText(const ScenePlan& plan) {
    std::string out = "[world]\nvariant = " + quoted(plan.variant) + "\nfriction = " + number(plan.friction) + "\n";
    // Written only when it is not the default, so a scene written before
    // the key existed reads and writes back as it was.
    if (plan.contacts != ContactModel::Programs) out += "contacts = " + quoted(contactModelName(plan.contacts)) + "\n";
    if (plan.settle > 0) out += "settle = " + std::to_string(plan.settle) + "\n";
    for (const ScenePlan::Setting& s : plan.settings) out += s.name + " = " + number(s.value) + "\n";
    if (plan.camera.given)
        out += "\n[camera]\ndistance = " + number(plan.camera.distance) + "\nheight = " + number(plan.camera.height) +
               "\nangle = " + number(plan.camera.angle) + "\n";
    for (const ScenePlan::BodyEntry& b : plan.bodies) {
        out += "\n[[body]]\nmesh = " + quoted(b.mesh) + "\nat = " + triple(b.at) +
               "\nvelocity = " + triple(b.velocity) + "\npin = " + (b.pinned ? "\"floor\"" : "\"none\"") +
               "\nself-contact = " + (b.selfContact ? "true" : "false") + "\n";
        if (b.gas) out += "gas = " + number(*b.gas) + "\n";
        if (b.drag) out += "drag = " + number(*b.drag) + "\n";
    }
    const char* const shapes[] = {"box", "sphere", "capsule", "plane"};
    for (const ScenePlan::ObstacleEntry& o : plan.obstacles)
        out += std::string("\n[[obstacle]]\nshape = \"") + shapes[static_cast<int>(o.obstacle.shape)] +
               "\"\ncenter = " + triple(o.obstacle.center) + "\nsize = " + triple(o.obstacle.size) +
               "\ntilt = " + triple(o.obstacle.tilt) + "\nvelocity = " + triple(o.obstacle.velocity) + "\n" +
               (std::isfinite(o.obstacle.stop) ? "stop = " + number(o.obstacle.stop) + "\n" : "");
    for (const ScenePlan::BallEntry& b : plan.balls) {
        out += "\n[[ball]]\nat = " + triple(b.at) + "\nvelocity = " + triple(b.velocity) + "\n";
        if (b.radius > 0.0f) out += "radius = " + number(b.radius) + "\n";
    }
    return out;
}

bool isSceneFileName(const std::string& name) {
    return name.size() >= 5 && name.compare(name.size() - 5, 5, ".toml") == 0;
}
