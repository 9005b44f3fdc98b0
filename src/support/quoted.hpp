#pragma once
// The quoted form of a caller's value in messages: between double quotes, with `"` and `\`
// escaped by a backslash, tab, CR, LF and NUL as \t \r \n \0, and other control characters,
// characters that are not printable (Cc Cf Cs Co Cn Zl Zp, Zs except the space) and
// grapheme-extending marks as \u{hex} (lower case, no leading zeros). Everything else, the
// single quote included, is written as itself. Malformed UTF-8 bytes are shown as U+FFFD.

#include <string>
#include <string_view>

namespace velto::support {

void append_quoted(std::string& out, std::string_view text);
// One character in that form, where `quote` is the delimiter to escape (`"` for texts, `'`
// for characters).
void append_escaped_char(std::string& out, char32_t c, char quote);
std::string quoted(std::string_view text);

}  // namespace velto::support
