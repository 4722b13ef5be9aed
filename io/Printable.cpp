#include "io/Printable.h"

#include <cstdio>

namespace {

/// Length of the UTF-8 sequence of printable text that starts `text`, or 0.
std::size_t printableSequence(std::string_view text) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c >= 0x20 && c < 0x7f) return 1;
    int length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (length == 0 || text.size() < static_cast<std::size_t>(length)) return 0;
    unsigned codePoint = c & (0x3f >> (length - 1));
    for (int i = 1; i < length; ++i) {
        const unsigned char d = static_cast<unsigned char>(text[i]);
        if ((d & 0xc0) != 0x80) return 0;
        codePoint = codePoint << 6 | (d & 0x3f);
    }
    const unsigned smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, surrogates and the C1 controls (U+0080..U+009F, which a
    // terminal may take as escape sequences) are not printable text.
    if (codePoint < smallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff) ||
        codePoint <= 0x9f)
        return 0;
    return static_cast<std::size_t>(length);
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = printableSequence(text);
        if (length > 0) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[0]));
            out += hex;
            text.remove_prefix(1);
        }
    }
    return out;
}

std::string printableCut(std::string_view text, std::size_t most) {
    if (text.size() <= most) return printable(text);
    // Cut at a character's start, not inside a UTF-8 sequence.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    return printable(text.substr(0, cut)) + "...";
}

std::string faultLine(std::string_view prefix, std::string_view message) {
    return printable(prefix) + ": " + printable(message);
}
