#include "programs/KeyList.h"

#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <clocale>
#include <iterator>
#include <ostream>
#include <string>

namespace {

// Held in code page 850, the charset of the console the list was written
// for: ä is byte 0x84, ö is byte 0x94. The key field is five characters wide.
const char* const kKeyList[kKeyListLines] = {
    "i,k  Distanz",
    "j,l  Winkel",
    "h,u  H\x94he",
    "m    Mesh zeichnen",
    "t    Dreiecke zeichnen",
    "n    Nodes zeichnen",
    "s    gegl\x84ttete Oberfl\x84"
    "che",  // split: c would extend the escape
    "a    aufblasen",
    "g    neue Kugel",
    "e,r  stoeren",
};

/// A German letter of code page 850 that the list may hold, and its UTF-8.
struct Letter {
    unsigned char cp850;
    const char* utf8;
};
constexpr Letter kLetters[] = {{0x84, "\xc3\xa4"}, {0x94, "\xc3\xb6"}, {0x81, "\xc3\xbc"}, {0x8e, "\xc3\x84"},
                               {0x99, "\xc3\x96"}, {0x9a, "\xc3\x9c"}, {0xe1, "\xc3\x9f"}};  // äöüÄÖÜß

std::string toUtf8(const char* cp850) {
    std::string text;
    for (const char* c = cp850; *c; ++c) {
        const Letter* letter = std::find_if(std::begin(kLetters), std::end(kLetters),
                                            [c](const Letter& l) { return l.cp850 == static_cast<unsigned char>(*c); });
        if (letter != std::end(kLetters))
            text += letter->utf8;
        else
            text += *c;
    }
    return text;
}

}  // namespace

ConsoleCharset charsetForCodeset(const char* codeset) {
    if (codeset && (strcasecmp(codeset, "CP850") == 0 || strcasecmp(codeset, "IBM850") == 0))
        return ConsoleCharset::CodePage850;
    return ConsoleCharset::Utf8;
}

ConsoleCharset consoleCharset() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    // The user's settings are read, not adopted: the rest of the program
    // keeps the "C" character classes.
    if (!std::setlocale(LC_CTYPE, "")) return ConsoleCharset::Utf8;
    const ConsoleCharset charset = charsetForCodeset(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, previous.c_str());
    return charset;
}

void writeKeyList(std::ostream& out, int lineCount, ConsoleCharset charset) {
    for (int i = 0; i < lineCount && i < kKeyListLines; ++i) {
        if (charset == ConsoleCharset::CodePage850)
            out << kKeyList[i] << std::endl;
        else
            out << toUtf8(kKeyList[i]) << std::endl;
    }
}
