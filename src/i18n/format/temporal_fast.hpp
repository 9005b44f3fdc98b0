#pragma once
// A date formatter's pattern compiled once into literal runs and fields whose text is
// taken from ICU up front, so that a common date or time is written as UTF-8 without
// calling ICU (ICU's SimpleDateFormat::format costs several times everything else of a
// catalog's format_date call).
//
// Contract
// - Compiled only for the Gregorian (and ISO 8601) calendar, no capitalization context, a
//   decimal number format of ten consecutive digits with no affixes and no per-field
//   override, and patterns made only of literals (quoted or not) and the fields
//   G-GGGGG, y, yy, yyy, yyyy, M-MMMMM, L-LLLLL, d, dd, E-EEEEEE, ccc-cccccc,
//   a-aaa, H, HH, h, hh, K, KK, k, kk, m, mm, s, ss. Anything else gives no pattern, and
//   the caller formats with ICU.
// - With the check (the default), the compiled pattern is kept only when it gives ICU's
//   text byte for byte on a fixed set of samples (every month and weekday, month ends,
//   years with 1 to 4 digits, hours around noon and midnight, minutes and seconds 0, 5, 59).
// - `accepts` says which values the pattern writes: years 1..9999 and seconds up to 59
//   (outside: era and leap-second rules that stay with ICU).
// - Immutable after compilation: `append` needs no lock.

#include "i18n/format/dates.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velto::i18n::format {

struct FastTemporalPattern {
  enum class Op : uint8_t {
    Literal, Name, Year, Year2, Month, Day, Hour23, Hour12, Hour11, Hour24, Minute, Second,
  };
  enum class NameOf : uint8_t { Era, Month, Weekday, DayPeriod };
  struct Span {
    uint32_t at = 0;
    uint32_t size = 0;
  };
  struct Item {
    Op op = Op::Literal;
    NameOf name_of = NameOf::Era;
    uint8_t min_digits = 1;
    // Literal: its text in `text`; Name: the index in `names` of the name of value 0.
    Span span;
  };

  static bool accepts(const TemporalValue& value) {
    return value.date.year >= 1 && value.date.year <= 9999 && value.second < 60;
  }
  // Appends the text of an accepted value.
  void append(const TemporalValue& value, std::string& out) const;

  std::vector<Item> items;
  // Literal texts and names, UTF-8, one after another.
  std::string text;
  // The name tables one after another, each name a span of `text`.
  std::vector<Span> names;
  // The ten digits, UTF-8; empty when they are ASCII.
  std::vector<std::string> digits;
};

enum class FastPatternCheck : uint8_t { Samples, None };

// Null when the formatter is outside the compiled set or (with the check) when the
// compiled pattern and ICU disagree on a sample. `None` is for tests that measure the check.
std::unique_ptr<const FastTemporalPattern> compile_fast_pattern(const TemporalFormatter& formatter,
                                                                 FastPatternCheck check = FastPatternCheck::Samples);

}  // namespace velto::i18n::format
