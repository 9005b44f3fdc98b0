/*
 * Classifies code points as identifier start or continuation characters. ASCII is decided by
 * direct character tests. Anything from 0x80 up is looked up by binary search in the range tables
 * that the xid_data functions return.
 */
#include "template_parser/grammar/unicode_xid.hpp"

#include "support/ascii.hpp"

namespace velto::template_parser::grammar {
namespace {

// Binary search over [lo, hi). It needs ranges sorted ascending and disjoint, or a member can be
// missed; a zero count gives false. Example: ranges {0x41–0x5A}, {0x61–0x7A} with c = 0x62: mid =
// 1, neither bound excludes c, so the result is true.
bool in_ranges(const CodePointRange* ranges, size_t count, char32_t c) {
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (ranges[mid].last < c) {
      lo = mid + 1;
    } else if (ranges[mid].first > c) {
      hi = mid;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_xid_start(char32_t c) {
  // Underscore is not a start character here, unlike in is_xid_continue.
  if (c < 0x80) return support::is_ascii_letter(c);
  size_t count = 0;
  const CodePointRange* ranges = xid_data::xid_start_ranges(count);
  return in_ranges(ranges, count, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) {
    return support::is_ascii_letter(c) || support::is_ascii_digit(c) || c == '_';
  }
  size_t count = 0;
  const CodePointRange* ranges = xid_data::xid_continue_ranges(count);
  return in_ranges(ranges, count, c);
}

}  // namespace velto::template_parser::grammar
