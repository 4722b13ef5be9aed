// Reads the body's mesh text file: five keyword-led sections (gas value,
// nodes, springs, triangles, node-to-triangle lists) of whitespace-separated
// tokens. The whole file is checked before the scene takes anything from it:
// a file that breaks the format, or that the simulation cannot run soundly,
// is refused with one line naming the file, the line and the fault.

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

#include "sim/Scene.h"

namespace {

constexpr std::size_t kMaxKeywordLength = 255;
// Far beyond any body the programs can draw; keeps a runaway read (a device
// or a wrong file) from eating the machine's memory.
constexpr long long kMaxFileBytes = 1LL << 30;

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
    for (std::size_t i = 0; i < token.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (token.size() > 40) out += "...";
    return out + "'";
}

/// Token reader over the file text that knows the line of every token.
class TokenReader {
public:
    TokenReader(const std::string& text, const std::string& name) : text_(text), name_(name) {}

    int line() const { return tokenLine_; }
    const std::string& error() const { return error_; }
    std::size_t bytesLeft() const { return text_.size() - pos_; }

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
        token = std::string_view(text_).substr(start, pos_ - start);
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

    bool real(float& value, const Field& what) {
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
    const std::string& text_;
    const std::string& name_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int tokenLine_ = 1;
    std::string error_;
};

void echo(std::string_view keyword) { std::cout << keyword << std::endl; }

/// Room to reserve for `count` records that need at least `minBytes` each:
/// never more than the rest of the file can hold.
std::size_t reserveFor(int count, std::size_t bytesLeft, std::size_t minBytes) {
    const std::size_t backed = bytesLeft / minBytes + 1;
    return static_cast<std::size_t>(count) < backed ? static_cast<std::size_t>(count) : backed;
}

}  // namespace

bool Scene::loadMesh(const char* fileName) {
    std::cout << "Loading mesh file: " << fileName;
    std::FILE* file = std::fopen(fileName, "rb");
    struct stat info {};
    if (file && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        std::cout.flush();
        std::cerr << " opening failed!" << std::endl;
        return false;
    }
    std::cout << " opened..." << std::endl;

    std::string text;
    char chunk[1 << 16];
    std::size_t got;
    // A regular file's size is known before reading: an oversized one is
    // refused at once instead of after a gigabyte has been read in.
    bool tooLarge = S_ISREG(info.st_mode) && info.st_size > kMaxFileBytes;
    if (!tooLarge && S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
    while (!tooLarge && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
        if (static_cast<long long>(text.size()) > kMaxFileBytes) {
            tooLarge = true;
            break;
        }
    }
    const bool readError = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (tooLarge || readError) {
        std::cerr << fileName << ": "
                  << (tooLarge ? "file is larger than 1 GiB" : std::string("cannot read: ") + std::strerror(readErrno))
                  << std::endl;
        return false;
    }
    return loadMeshText(text, fileName);
}

bool Scene::loadMeshText(const std::string& text, const std::string& name) {
    TokenReader in(text, name);
    Body body;
    std::string_view keyword;
    float gas = 0.0f;
    int count = 0;

    auto refuse = [&]() {
        std::cout.flush();
        std::cerr << in.error() << std::endl;
        return false;
    };

    // Gas value.
    if (!in.keyword(keyword, "gas")) return refuse();
    echo(keyword);
    if (!in.real(gas, "the gas value")) return refuse();

    // Nodes: created in file order; the constructor pins those at floor level.
    if (!in.keyword(keyword, "node")) return refuse();
    echo(keyword);
    if (!in.count(count, "the node count")) return refuse();
    body.nodeStore.reserve(reserveFor(count, in.bytesLeft(), 6));
    std::vector<int> nodeLines;  // for messages about a node found faulty later
    for (int i = 0; i < count; ++i) {
        float x, y, z;
        if (!in.real(x, {"node", i, "x"}) || !in.real(y, {"node", i, "y"}) || !in.real(z, {"node", i, "z"}))
            return refuse();
        body.nodeStore.emplace_back(x, y, z);
        nodeLines.push_back(in.line());
    }
    const int nodeTotal = count;
    Node* const nodeBase = body.nodeStore.data();

    // Springs.
    if (!in.keyword(keyword, "spring")) return refuse();
    echo(keyword);
    if (!in.count(count, "the spring count")) return refuse();
    body.springStore.reserve(reserveFor(count, in.bytesLeft(), 4));
    for (int i = 0; i < count; ++i) {
        int a, b;
        if (!in.index(a, nodeTotal, {"spring", i, "first node"}) ||
            !in.index(b, nodeTotal, {"spring", i, "second node"}))
            return refuse();
        const int line = in.line();
        body.springStore.emplace_back(nodeBase + a, nodeBase + b);
        if (!(body.springStore.back().restLength > 0.0f)) {
            in.fail(line, "spring " + std::to_string(i) + " joins nodes " + std::to_string(a) + " and " +
                              std::to_string(b) + ", which lie at the same place (rest length 0)");
            return refuse();
        }
    }

    // Triangles: three edge numbers (read and not used), then three corners.
    if (!in.keyword(keyword, "triangle")) return refuse();
    echo(keyword);
    if (!in.count(count, "the triangle count")) return refuse();
    const int triangleTotal = count;
    body.triangleStore.reserve(reserveFor(count, in.bytesLeft(), 12));
    for (int i = 0; i < count; ++i) {
        int edge, a, b, c;
        const Field edgeNumber{"triangle", i, "edge number"};
        if (!in.integer(edge, edgeNumber) || !in.integer(edge, edgeNumber) || !in.integer(edge, edgeNumber) ||
            !in.index(a, nodeTotal, {"triangle", i, "corner A"}) ||
            !in.index(b, nodeTotal, {"triangle", i, "corner B"}) ||
            !in.index(c, nodeTotal, {"triangle", i, "corner C"}))
            return refuse();
        body.triangleStore.emplace_back(this, nodeBase + a, nodeBase + b, nodeBase + c);
    }
    Triangle* const triangleBase = body.triangleStore.data();

    // Node-to-triangle lists, one per node.
    if (!in.keyword(keyword, "node-to-triangle")) return refuse();
    echo(keyword);
    if (!in.count(count, "the list count")) return refuse();
    const int listLine = in.line();
    if (count != nodeTotal) {
        in.fail(listLine, "the list count " + std::to_string(count) + " differs from the node count " +
                              std::to_string(nodeTotal));
        return refuse();
    }
    std::vector<int> listStart(static_cast<std::size_t>(nodeTotal) + 1, 0);
    for (int i = 0; i < nodeTotal; ++i) {
        int length;
        if (!in.count(length, {"list", i, "length"})) return refuse();
        for (int j = 0; j < length; ++j) {
            int t;
            if (!in.index(t, triangleTotal, {"list", i, "triangle"})) return refuse();
            body.adjacencyStore.push_back(triangleBase + t);
        }
        listStart[i + 1] = static_cast<int>(body.adjacencyStore.size());
    }

    // A free node without mass would divide by zero in its first step.
    for (int i = 0; i < nodeTotal; ++i) {
        const Node& node = body.nodeStore[i];
        if (!node.fixed && !(node.mass > 0.0f)) {
            in.fail(nodeLines[i],
                    "node " + std::to_string(i) + " is free but has no mass: no triangle of non-zero area uses it");
            return refuse();
        }
    }

    for (int i = 0; i < nodeTotal; ++i) {
        Node& node = body.nodeStore[i];
        node.adjacentCount = listStart[i + 1] - listStart[i];
        node.adjacentTriangles = node.adjacentCount ? body.adjacencyStore.data() + listStart[i] : nullptr;
        node.computeNormal();  // so a frame drawn before the first step is shaded
    }
    adoptBody(body, gas, nodeTotal);
    return true;
}

void Scene::adoptBody(Body& body, float gas, int listCount) {
    body.nodePtrs.clear();
    for (Node& n : body.nodeStore) body.nodePtrs.push_back(&n);
    body.springPtrs.clear();
    for (Spring& s : body.springStore) body.springPtrs.push_back(&s);
    body.trianglePtrs.clear();
    for (Triangle& t : body.triangleStore) body.trianglePtrs.push_back(&t);
    // Moving the vectors keeps their heap blocks, so every element pointer stays valid.
    body_ = std::move(body);
    gasConstant = gas;
    nodeCount = static_cast<int>(body_.nodePtrs.size());
    nodes = body_.nodePtrs.data();
    springCount = static_cast<int>(body_.springPtrs.size());
    springs = body_.springPtrs.data();
    triangleCount = static_cast<int>(body_.trianglePtrs.size());
    triangles = body_.trianglePtrs.data();
    adjacencyCount = listCount;
    buildStepArrays();
}
