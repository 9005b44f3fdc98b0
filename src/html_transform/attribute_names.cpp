/*
 * Checks caller inputs: attribute names that HTML can hold, and input short enough for 32-bit
 * offsets. It also builds the text of empty attributes that is spliced into tags.
 * check_attribute_name looks up ASCII bytes in a compile-time table and decodes other bytes as
 * UTF-8 code points, stopping at the first refused one.
 */
#include "html_transform/attribute_names.hpp"

#include <array>

#include "support/quoted.hpp"
#include "support/utf8.hpp"

namespace velto::html_transform {

namespace {

// These are C0 controls (tab and newline included), DEL and C1 controls, U+FDD0 to U+FDEF, and the
// last two code points of every plane, e.g. U+FFFE and U+1FFFF.
constexpr bool is_control_or_noncharacter(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
         (cp & 0xFFFE) == 0xFFFE;
}

constexpr bool is_forbidden_in_name(char32_t cp) {
  return is_control_or_noncharacter(cp) || cp == ' ' || cp == '"' || cp == '\'' || cp == '>' ||
         cp == '/' || cp == '=';
}

// The ASCII bytes no attribute name may hold, by byte: names are nearly always ASCII, and
// then no byte needs decoding.
constexpr std::array<bool, 128> kForbiddenAscii = [] {
  std::array<bool, 128> t{};
  // The table is built from the same predicate, so the byte path and the decoded path refuse the
  // same ASCII.
  for (char32_t c = 0; c < 128; ++c) t[c] = is_forbidden_in_name(c);
  return t;
}();

}  // namespace

std::optional<std::string> check_attribute_name(std::string_view name, std::string_view argument) {
  // An empty name is refused without entering the loop.
  bool bad = name.empty();
  size_t pos = 0;
  while (!bad && pos < name.size()) {
    const auto byte = static_cast<unsigned char>(name[pos]);
    if (byte < 0x80) {
      bad = kForbiddenAscii[byte];
      ++pos;
    } else {
      // The loop relies on decode_utf8 moving pos past the sequence it reads.
      bad = is_forbidden_in_name(support::decode_utf8(name, pos));
    }
  }
  if (!bad) return std::nullopt;
  std::string message = "invalid attribute name in ";
  message.append(argument);
  message += ": ";
  // quoted, so the message shows the control or noncharacter that was refused
  support::append_quoted(message, name);
  message += " (an attribute name must be non-empty and hold no white space, control, quote, "
             "'>', '/' or '=')";
  return message;
}

std::optional<std::string> check_attribute_names(std::span<const std::string_view> names,
                                                 std::string_view argument) {
  for (std::string_view name : names) {
    // Only the first bad name is reported, in list order.
    if (auto error = check_attribute_name(name, argument)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> check_input_size(std::string_view html) {
  if (support::fits_offsets(html)) return std::nullopt;
  return "html is too long: " + std::to_string(html.size()) + " bytes (at most " +
         std::to_string(support::kMaxInputBytes) + " are accepted)";
}

std::string empty_attributes_text(std::span<const std::string_view> names) {
  size_t size = 0;
  // Each name adds 4 bytes: a space, '=' and two quotes. For "a" and "bc" that is 5 + 6 = 11
  // bytes, reserved exactly.
  for (std::string_view name : names) size += name.size() + 4;
  std::string text;
  text.reserve(size);
  for (std::string_view name : names) {
    text += ' ';
    text.append(name);
    text += "=\"\"";
  }
  return text;
}

}  // namespace velto::html_transform
