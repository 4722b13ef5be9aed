// The mesh text parser: five keyword-led sections of whitespace-separated
// tokens. The whole text is checked before a body is built from it: a text
// that breaks the format, or that the simulation cannot run soundly, gives
// one message naming the text, the line and the fault.

#include "io/MeshParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "io/Printable.h"
#include "sim/Node.h"
#include "sim/Spring.h"

namespace {

/// Sets one value; the problem in words when it is out of range.
std::string setMaterialField(Material& m, const MaterialValue& f, double value) {
    // Judged as it will be kept: a tiny positive number that a float holds
    // as 0 (1e-46) is 0, and a rest length of 0 divides by zero in the step.
    const double kept = f.single ? static_cast<double>(static_cast<float>(value)) : value;
    const bool low = f.leastIncluded ? kept < f.least : !(kept > f.least);
    if (low || value > f.most || (f.whole && value != std::floor(value))) {
        char keptText[48] = "";
        const bool writtenLow = f.leastIncluded ? value < f.least : !(value > f.least);
        if (low && !writtenLow) std::snprintf(keptText, sizeof keptText, ", kept as %.9g", kept);
        char text[200];
        std::snprintf(text, sizeof text, "the material's %s is %.9g%s; it must be %s from %g %s to %g", f.name, value,
                      keptText, f.whole ? "a whole number" : "a number", f.least,
                      f.leastIncluded ? "(included)" : "(excluded)", f.most);
        return text;
    }
    if (f.single) m.*f.single = static_cast<float>(value);
    if (f.wide) m.*f.wide = value;
    if (f.whole) m.*f.whole = static_cast<int>(value);
    return "";
}

/// A keyword longer than this is a fault: the programs' keyword buffer holds 255 characters.
constexpr std::size_t kMaxKeywordLength = 255;
/// Characters of a faulty token shown in a message.
constexpr std::size_t kQuotedLength = 40;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/// What a token is, for a message: "the node count", "node 12 x". A file
/// has millions of tokens and nearly never a fault, so it is put into words
/// only when a message needs it.
struct Field {
    Field(const char* text) : kind(text) {}
    Field(const std::string& text) : kind(text.c_str()) {}
    Field(const char* kind_, int record_, const char* part_) : kind(kind_), record(record_), part(part_) {}
    std::string text() const {
        return part ? std::string(kind) + " " + std::to_string(record) + " " + part : std::string(kind);
    }
    const char* kind;
    int record = 0;
    const char* part = nullptr;
};

/// Printable excerpt of a token for an error message.
std::string quote(std::string_view token) {
    std::string out = "'";
    for (std::size_t i = 0; i < token.size() && i < kQuotedLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (token.size() > kQuotedLength) out += "...";
    return out + "'";
}

/// Token reader over the text that knows the line of every token.
class TokenReader {
public:
    TokenReader(std::string_view text, const std::string& name) : text_(text), name_(name) {}

    int line() const { return tokenLine_; }
    const std::string& error() const { return error_; }
    std::size_t bytesLeft() const { return text_.size() - pos_; }

    /// Whether another token follows (whitespace skipped, lines counted).
    bool more() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        return pos_ < text_.size();
    }

    bool fail(int line, const std::string& what) {
        error_ = name_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    bool next(std::string_view& token, const Field& what) {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size()) return fail(line_, "file ends early: expected " + what.text());
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
        tokenLine_ = line_;
        token = text_.substr(start, pos_ - start);
        return true;
    }

    bool keyword(std::string_view& token, const std::string& section) {
        if (!next(token, "the keyword of the " + section + " section")) return false;
        if (token.size() > kMaxKeywordLength)
            return fail(tokenLine_, "keyword of the " + section + " section is longer than 255 characters");
        return true;
    }

    bool integer(int& value, const Field& what) {
        std::string_view token;
        if (!next(token, what)) return false;
        std::string_view digits = token;
        if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
        long long v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        const bool whole = end == digits.data() + digits.size();
        if (ec == std::errc::result_out_of_range ||
            (ec == std::errc() && whole &&
             (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())))
            return fail(tokenLine_, what.text() + " is out of the integer range: " + quote(token));
        if (ec != std::errc() || !whole) return fail(tokenLine_, what.text() + " is not an integer: " + quote(token));
        value = static_cast<int>(v);
        return true;
    }

    bool count(int& value, const Field& what) {
        if (!integer(value, what)) return false;
        if (value < 0) return fail(tokenLine_, what.text() + " is negative: " + std::to_string(value));
        return true;
    }

    bool index(int& value, int limit, const Field& what) {
        if (!integer(value, what)) return false;
        if (value < 0 || value >= limit) {
            const std::string range = limit > 0 ? "0 to " + std::to_string(limit - 1) : "none: the section is empty";
            return fail(tokenLine_, what.text() + " is " + std::to_string(value) + ", out of range (" + range + ")");
        }
        return true;
    }

    template <class Real>
    bool real(Real& value, const Field& what) {
        std::string_view token;
        if (!next(token, what)) return false;
        std::string_view number = token;
        if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.remove_prefix(1);
        const auto [end, ec] =
            std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range)
            return fail(tokenLine_, what.text() + " is out of range: " + quote(token));
        if (ec != std::errc() || end != number.data() + number.size())
            return fail(tokenLine_, what.text() + " is not a number: " + quote(token));
        if (!std::isfinite(value)) return fail(tokenLine_, what.text() + " is not finite: " + quote(token));
        return true;
    }

private:
    std::string_view text_;
    const std::string& name_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int tokenLine_ = 1;
    std::string error_;
};

/// Room to reserve for `count` records that need at least `minBytes` each:
/// never more than the rest of the text can hold, so a huge count in a small
/// file allocates only what its records back.
std::size_t reserveFor(int count, std::size_t bytesLeft, std::size_t minBytes) {
    const std::size_t backed = bytesLeft / minBytes + 1;
    return static_cast<std::size_t>(count) < backed ? static_cast<std::size_t>(count) : backed;
}

/// Reads the sections into `plan`, keeping the keywords; false with the
/// reader's error on a fault.
class SectionReader {
public:
    SectionReader(TokenReader& in, BodyPlan& plan, std::vector<std::string>& keywords)
        : in_(in), plan_(plan), keywords_(keywords) {}

    bool read() {
        return gas() && nodes() && springs() && triangles() && lists() && material() && masses() && volume();
    }
    /// The body, once read() succeeded.
    Body takeBody() { return std::move(body_); }

private:
    bool keyword(const char* section) {
        std::string_view word;
        if (!in_.keyword(word, section)) return false;
        keywords_.emplace_back(word);
        return true;
    }

    bool gas() { return keyword("gas") && in_.real(plan_.gas, "the gas value"); }

    // Nodes are made as they are read, so the pin rule and a spring's length
    // can be checked on the spot.
    bool nodes() {
        int count = 0;
        if (!keyword("node") || !in_.count(count, "the node count")) return false;
        const std::size_t room = reserveFor(count, in_.bytesLeft(), 6);
        plan_.nodes.reserve(room);
        nodes_.reserve(room);
        for (int i = 0; i < count; ++i) {
            float x, y, z;
            if (!in_.real(x, {"node", i, "x"}) || !in_.real(y, {"node", i, "y"}) || !in_.real(z, {"node", i, "z"}))
                return false;
            plan_.nodes.emplace_back(x, y, z);
            nodes_.emplace_back(x, y, z);
            nodeLines_.push_back(in_.line());
        }
        return true;
    }

    bool springs() {
        int count = 0;
        if (!keyword("spring") || !in_.count(count, "the spring count")) return false;
        const int nodeTotal = static_cast<int>(nodes_.size());
        plan_.springs.reserve(reserveFor(count, in_.bytesLeft(), 4));
        for (int i = 0; i < count; ++i) {
            int a, b;
            if (!in_.index(a, nodeTotal, {"spring", i, "first node"}) ||
                !in_.index(b, nodeTotal, {"spring", i, "second node"}))
                return false;
            if (!(Spring(&nodes_[a], &nodes_[b]).restLength > 0.0f))
                return in_.fail(in_.line(), "spring " + std::to_string(i) + " joins nodes " + std::to_string(a) +
                                                " and " + std::to_string(b) +
                                                ", which lie at the same place (rest length 0)");
            plan_.springs.emplace_back(a, b);
        }
        return true;
    }

    // Triangles: three edge numbers (read and not used), then three corners.
    bool triangles() {
        int count = 0;
        if (!keyword("triangle") || !in_.count(count, "the triangle count")) return false;
        triangleLine_ = in_.line();
        const int nodeTotal = static_cast<int>(nodes_.size());
        plan_.faces.reserve(reserveFor(count, in_.bytesLeft(), 12));
        for (int i = 0; i < count; ++i) {
            int edge, a, b, c;
            const Field edgeNumber{"triangle", i, "edge number"};
            if (!in_.integer(edge, edgeNumber) || !in_.integer(edge, edgeNumber) || !in_.integer(edge, edgeNumber) ||
                !in_.index(a, nodeTotal, {"triangle", i, "corner A"}) ||
                !in_.index(b, nodeTotal, {"triangle", i, "corner B"}) ||
                !in_.index(c, nodeTotal, {"triangle", i, "corner C"}))
                return false;
            plan_.faces.push_back({a, b, c});
        }
        return true;
    }

    // Node-to-triangle lists, one per node.
    bool lists() {
        int count = 0;
        if (!keyword("node-to-triangle") || !in_.count(count, "the list count")) return false;
        const int nodeTotal = static_cast<int>(nodes_.size());
        if (count != nodeTotal)
            return in_.fail(in_.line(), "the list count " + std::to_string(count) + " differs from the node count " +
                                            std::to_string(nodeTotal));
        const int triangleTotal = static_cast<int>(plan_.faces.size());
        plan_.listStart.assign(1, 0);
        plan_.listStart.reserve(static_cast<std::size_t>(nodeTotal) + 1);
        for (int i = 0; i < nodeTotal; ++i) {
            int length;
            if (!in_.count(length, {"list", i, "length"})) return false;
            for (int j = 0; j < length; ++j) {
                int t;
                if (!in_.index(t, triangleTotal, {"list", i, "triangle"})) return false;
                plan_.lists.push_back(t);
            }
            plan_.listStart.push_back(static_cast<int>(plan_.lists.size()));
        }
        return true;
    }

    // The optional material after the lists: its keyword, then name-value
    // pairs up to the end of the text. Anything else after the lists is not
    // read, as before there was a material; the keyword is not kept, so the
    // programs echo the same five keywords with or without it.
    bool material() {
        std::string_view word;
        if (!in_.more()) return true;
        if (!in_.next(word, "the material keyword") || word != kMaterialKeyword) return true;
        while (in_.more()) {
            std::string_view name;
            in_.next(name, "a material value's name");
            const int line = in_.line();
            const MaterialValue* field = findMaterialValue(name);
            if (!field) return in_.fail(line, "unknown material value " + quote(name));
            double value;
            if (!in_.real(value, std::string("the material's ") + field->name)) return false;
            const std::string problem = setMaterialField(material_, *field, value);
            if (!problem.empty()) return in_.fail(line, problem);
        }
        return true;
    }

    // A free node without mass would divide by zero in its first step.
    bool masses() {
        body_ = buildBody(plan_, material_);
        for (int i = 0; i < body_.nodeCount(); ++i)
            if (!body_.pinned[i] && !(body_.masses[i] > 0.0f))
                return in_.fail(nodeLines_[i], "node " + std::to_string(i) +
                                                   " is free but has no mass: no triangle of non-zero area uses it");
        return true;
    }

    // Faces that point into the body enclose a negative volume: the gas
    // would pull the skin inwards until every value is lost.
    bool volume() {
        const float v = body_.builtVolume();
        if (!(v < 0.0f)) return true;
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.3g", static_cast<double>(v));
        return in_.fail(triangleLine_, std::string("the triangles face inwards (the volume is ") + figure +
                                           "): the gas would pull the body in; list each triangle's corners the "
                                           "other way round");
    }

    TokenReader& in_;
    BodyPlan& plan_;
    std::vector<std::string>& keywords_;
    std::vector<Node> nodes_;
    std::vector<int> nodeLines_;  // for messages about a node found faulty later
    int triangleLine_ = 1;
    Material material_;
    Body body_;
};

}  // namespace

MeshParse parseMesh(std::string_view text, const std::string& name) {
    MeshParse result;
    TokenReader in(text, name);
    BodyPlan plan;
    SectionReader sections(in, plan, result.keywords);
    if (sections.read())
        result.body = sections.takeBody();
    else
        result.error = in.error();
    return result;
}

MeshParse parseMesh(std::istream& in, const std::string& name) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseMesh(std::string_view(text), name);
}

std::string setMaterialValue(Material& material, std::string_view name, double value) {
    const MaterialValue* field = findMaterialValue(name);
    if (!field) return "unknown material value " + quote(name);
    return setMaterialField(material, *field, value);
}

std::vector<std::pair<std::string, double>> materialValues(const Material& m) {
    std::vector<std::pair<std::string, double>> values;
    for (const MaterialValue& f : materialTable()) values.emplace_back(f.name, f.get(m));
    return values;
}

std::string bodyMeshText(const Body& body) {
    std::string out;
    char line[160];
    auto put = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        out += line;
    };
    put("GAS %.9g\n", static_cast<double>(body.gas));
    put("NODES %d\n", body.nodeCount());
    for (const Vec3& p : body.positions)
        put("%.9g %.9g %.9g\n", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
    const int edges = body.springCount() - body.bendingSprings;
    put("SPRINGS %d\n", edges);
    std::map<std::pair<int, int>, int> springOf;
    for (int i = 0; i < edges; ++i) {
        const Body::Link& s = body.springs[i];
        put("%d %d\n", s.a, s.b);
        springOf.emplace(std::minmax(s.a, s.b), i);
    }
    // The edge numbers are read and not used: the edge's spring, or 0.
    auto edge = [&](int a, int b) {
        const auto it = springOf.find(std::minmax(a, b));
        return it == springOf.end() ? 0 : it->second;
    };
    put("TRIANGLES %d\n", body.faceCount());
    for (const Body::Face& f : body.faces)
        put("%d %d %d %d %d %d\n", edge(f.a, f.b), edge(f.b, f.c), edge(f.c, f.a), f.a, f.b, f.c);
    put("LISTS %d\n", body.listCount());
    for (int i = 0; i < body.listCount(); ++i) {
        out += std::to_string(body.listStart[i + 1] - body.listStart[i]);
        for (int j = body.listStart[i]; j < body.listStart[i + 1]; ++j) out += " " + std::to_string(body.lists[j]);
        out += "\n";
    }
    if (body.material != Material()) out += materialSection(body.material);
    return out;
}

std::string materialSection(const Material& m) {
    std::string out = std::string(kMaterialKeyword) + "\n";
    char line[96];
    for (const MaterialValue& f : materialTable()) {
        // Nine significant digits give a float back exactly, seventeen a double.
        if (f.single) std::snprintf(line, sizeof line, "%s %.9g\n", f.name, static_cast<double>(m.*f.single));
        if (f.wide) std::snprintf(line, sizeof line, "%s %.17g\n", f.name, m.*f.wide);
        if (f.whole) std::snprintf(line, sizeof line, "%s %d\n", f.name, m.*f.whole);
        out += line;
    }
    return out;
}

std::string printableKeyword(std::string_view keyword) { return printable(keyword); }
