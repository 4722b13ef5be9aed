#pragma once

#include <iosfwd>

/// How the console shows bytes above 127.
enum class ConsoleCharset { Utf8, CodePage850 };

/// The key list has this many lines; jellona_mesh prints the first seven.
constexpr int kKeyListLines = 10;

/// The charset of a console whose locale reports `codeset` (as nl_langinfo
/// does): code page 850 for "CP850" and "IBM850", UTF-8 for everything else.
ConsoleCharset charsetForCodeset(const char* codeset);

/// The charset of the user's console, from the locale's LC_CTYPE settings.
/// Leaves the program's own locale as it was.
ConsoleCharset consoleCharset();

/// Writes the first `lineCount` lines of the German key list, each ended by
/// a newline and a flush, with ä and ö in `charset`.
void writeKeyList(std::ostream& out, int lineCount, ConsoleCharset charset);
