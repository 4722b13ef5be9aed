#pragma once

// Text from outside (a file's line, a name a file gives, a path) as a
// message may show it: one line that cannot move the cursor, clear the
// screen or forge a line of its own on a terminal.

#include <cstddef>
#include <string>
#include <string_view>

/// Characters of outside text a message quotes before it cuts it short.
constexpr std::size_t kQuotedLength = 80;

/// `text` with printable ASCII and valid UTF-8 as they are, and every other
/// byte (control characters such as ESC, CR and NUL, DEL, the C1 controls,
/// broken UTF-8) written as \xNN.
std::string printable(std::string_view text);

/// printable(text) cut after `most` characters of `text`, "..." marking the cut.
std::string printableCut(std::string_view text, std::size_t most = kQuotedLength);

/// The one line a program says of a fault: `prefix` (the tool and its
/// command), ": " and `message` with every byte a terminal acts on escaped
/// as printable() escapes it. Every fault a tool says goes through here,
/// so whatever a message quotes (a line of a file, a name a scene gives, an
/// argument the command line repeats) it stays one line; text a reader
/// already escaped stays as it is.
std::string faultLine(std::string_view prefix, std::string_view message);
