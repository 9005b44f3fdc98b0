/*
 * Compiles an ICU SimpleDateFormat into a FastTemporalPattern and writes values with it without
 * calling ICU. compile checks the calendar type, the capitalization context and the digits, then
 * walks the pattern and hands each literal run and each field run to Builder. Builder appends
 * items and copies every name and literal into one UTF-8 text; any unsupported field or setting
 * makes the whole compilation give null. compile_fast_pattern then formats a fixed sample set
 * through both ICU and append, unless told not to, and keeps the pattern only when every sample
 * matches byte for byte. append walks the items in order through a Writer, which batches output in
 * a stack buffer.
 */
#include "i18n/format/temporal_fast.hpp"

#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/numfmt.h>

#include <cstring>

namespace velto::i18n::format {

namespace {

using Op = FastTemporalPattern::Op;
using NameOf = FastTemporalPattern::NameOf;

// 1 (Sunday) to 7, as ICU numbers weekdays.
unsigned iso_weekday(const IsoDate& date) {
  const int64_t days = days_from_civil(date.year, date.month, date.day);
  // Shifts the day count so day 0 lands on Thursday's ICU number: for 1970-01-01 days is 0 and ((0
  // + 11) % 7) + 1 is 5. For 1969-12-31 days is -1, the C++ remainder is -1, and (10 % 7) + 1 is
  // 4, Wednesday. Adding 11 before the second % keeps the negative remainders of earlier dates
  // from going below zero.
  return static_cast<unsigned>(((days % 7) + 11) % 7) + 1;  // 1970-01-01 was a Thursday
}

// Gathers the text in a stack buffer and hands it to the string in few appends (one for a
// common date): appending piece by piece costs more than the formatting itself.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // Output reaches the string only here or on an overflowing write, so the string lacks the
  // buffered tail until the Writer goes out of scope.
  ~Writer() { flush(); }

  void write(const char* text, size_t size) {
    // When the text does not fit in what is left, the buffered bytes are appended first. A text
    // longer than the whole buffer then goes straight to the string, which keeps the output in
    // order.
    if (size > sizeof buffer_ - used_) {
      flush();
      if (size > sizeof buffer_) {
        out_.append(text, size);
        return;
      }
    }
    // Names and literals are a few bytes: a loop costs less than a call of memcpy.
    for (size_t i = 0; i < size; ++i) buffer_[used_ + i] = text[i];
    used_ += size;
  }

  void number(unsigned value, unsigned min_digits, const std::vector<std::string>& digits) {
    // A 32-bit unsigned has at most ten digits and the padding stops at the same size. Digits are
    // collected least significant first, so 7 with min_digits 2 becomes '7','0' and is read back
    // as 07.
    char reversed[12];
    unsigned n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < sizeof reversed);
    while (n < min_digits && n < sizeof reversed) reversed[n++] = '0';
    if (digits.empty()) {
      // At most 12 bytes are written here, fewer than the 96-byte buffer, so one flush always
      // makes enough room.
      if (n > sizeof buffer_ - used_) flush();
      while (n != 0) buffer_[used_++] = reversed[--n];
    } else {
      while (n != 0) {
        // With non-ASCII digits, each ASCII digit picks its UTF-8 text from the ten-entry table,
        // most significant first, and goes through write because it may be several bytes long.
        const std::string& digit = digits[static_cast<unsigned>(reversed[--n] - '0')];
        write(digit.data(), digit.size());
      }
    }
  }

 private:
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

  std::string& out_;
  // The first used_ bytes are pending output; used_ never exceeds the buffer's size.
  char buffer_[96];
  size_t used_ = 0;
};

// Accumulates a FastTemporalPattern from the pattern's pieces. Every method returns false to
// reject the whole pattern, and take moves the result out, so it belongs at the very end.
class Builder {
 public:
  // Dereferences the symbols pointer; compile has already checked that getDateFormatSymbols is not
  // null.
  explicit Builder(const icu::SimpleDateFormat& format)
      : format_(format), symbols_(*format.getDateFormatSymbols()) {}

  bool literal(const icu::UnicodeString& text) {
    // An empty run, as between two adjacent fields, adds no item.
    if (text.isEmpty()) return true;
    FastTemporalPattern::Item item;
    item.span = add_text(text);
    out_.items.push_back(item);
    return true;
  }

  // One run of a field letter; false when it is outside the compiled set.
  bool field(char16_t letter, int32_t count) {
    using Ctx = icu::DateFormatSymbols::DtContextType;
    using Width = icu::DateFormatSymbols::DtWidthType;
    const Ctx fmt = icu::DateFormatSymbols::FORMAT, alone = icu::DateFormatSymbols::STANDALONE;
    switch (letter) {
      case u'G': {
        int32_t n = 0;
        // Widths follow the letter count: 5 gives narrow names, 4 full names and 1 to 3
        // abbreviated ones. Counts above 5 are refused after the lookup.
        const icu::UnicodeString* eras = count == 5   ? symbols_.getNarrowEras(n)
                                         : count == 4 ? symbols_.getEraNames(n)
                                                      : symbols_.getEras(n);
        return count <= 5 && name(NameOf::Era, eras, n, 2);
      }
      case u'y':
        // yy keeps the year mod 100, padded to two digits. y, yyy and yyyy pad the full year to
        // count digits, so yyy writes the year 5 as 005 and 2024 as 2024.
        if (count > 4 || !plain_numbers(letter)) return false;
        return number(count == 2 ? Op::Year2 : Op::Year, count);
      case u'M':
      case u'L': {
        // One or two letters give the month number. Three to five give names from the format table
        // (M) or the standalone table (L), which must hold all 12 months.
        if (count <= 2) return plain_numbers(letter) && number(Op::Month, count);
        if (count > 5) return false;
        const Width width = count == 5 ? icu::DateFormatSymbols::NARROW
                            : count == 4 ? icu::DateFormatSymbols::WIDE
                                         : icu::DateFormatSymbols::ABBREVIATED;
        int32_t n = 0;
        const icu::UnicodeString* months = symbols_.getMonths(n, letter == u'M' ? fmt : alone, width);
        return name(NameOf::Month, months, n, 12);
      }
      case u'd': return count <= 2 && plain_numbers(letter) && number(Op::Day, count);
      case u'E':
      case u'c': {
        // E takes 1 to 6 letters; c takes only 3 to 6, so c and cc are refused.
        if (count > 6 || (letter == u'c' && count < 3)) return false;
        const Width width = count == 6   ? icu::DateFormatSymbols::SHORT
                            : count == 5 ? icu::DateFormatSymbols::NARROW
                            : count == 4 ? icu::DateFormatSymbols::WIDE
                                         : icu::DateFormatSymbols::ABBREVIATED;
        int32_t n = 0;
        const icu::UnicodeString* days = symbols_.getWeekdays(n, letter == u'E' ? fmt : alone, width);
        // ICU's weekday tables leave index 0 unused and put Sunday at 1, so 8 entries are needed
        // and append indexes them directly by iso_weekday.
        return name(NameOf::Weekday, days, n, 8);
      }
      case u'a': {
        if (count > 3) return false;
        int32_t n = 0;
        const icu::UnicodeString* periods = symbols_.getAmPmStrings(n);
        // Any of 1 to 3 letters uses the same am/pm pair; append takes index 0 before noon and
        // index 1 from noon on.
        return name(NameOf::DayPeriod, periods, n, 2);
      }
      // Each hour letter has its own numbering, computed in append: H runs 0-23, h 1-12, K 0-11
      // and k 1-24.
      case u'H': return count <= 2 && plain_numbers(letter) && number(Op::Hour23, count);
      case u'h': return count <= 2 && plain_numbers(letter) && number(Op::Hour12, count);
      case u'K': return count <= 2 && plain_numbers(letter) && number(Op::Hour11, count);
      case u'k': return count <= 2 && plain_numbers(letter) && number(Op::Hour24, count);
      case u'm': return count <= 2 && plain_numbers(letter) && number(Op::Minute, count);
      case u's': return count <= 2 && plain_numbers(letter) && number(Op::Second, count);
      default: return false;
    }
  }

  // The formatter's digits: ten consecutive code points of a plain decimal format.
  bool digits() {
    // Only a DecimalFormat qualifies; any other number format makes compile give null.
    const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format_.getNumberFormat());
    if (!decimal) return false;
    icu::UnicodeString affix;
    // Each getter overwrites affix and returns it, so one string serves both tests. A positive
    // prefix or suffix rejects the format.
    if (!decimal->getPositivePrefix(affix).isEmpty() || !decimal->getPositiveSuffix(affix).isEmpty()) return false;
    const icu::DecimalFormatSymbols* symbols = decimal->getDecimalFormatSymbols();
    if (!symbols) return false;
    static const icu::DecimalFormatSymbols::ENumberFormatSymbol kDigits[] = {
        icu::DecimalFormatSymbols::kZeroDigitSymbol,  icu::DecimalFormatSymbols::kOneDigitSymbol,
        icu::DecimalFormatSymbols::kTwoDigitSymbol,   icu::DecimalFormatSymbols::kThreeDigitSymbol,
        icu::DecimalFormatSymbols::kFourDigitSymbol,  icu::DecimalFormatSymbols::kFiveDigitSymbol,
        icu::DecimalFormatSymbols::kSixDigitSymbol,   icu::DecimalFormatSymbols::kSevenDigitSymbol,
        icu::DecimalFormatSymbols::kEightDigitSymbol, icu::DecimalFormatSymbols::kNineDigitSymbol};
    const icu::UnicodeString zero = symbols->getSymbol(kDigits[0]);
    // The zero symbol must be one code point, and each later digit must be zero plus its value, as
    // U+0660 to U+0669 are. Digits that are not consecutive are refused.
    if (zero.countChar32() != 1) return false;
    const UChar32 first = zero.char32At(0);
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) {
      const icu::UnicodeString digit = symbols->getSymbol(kDigits[i]);
      if (digit.countChar32() != 1 || digit.char32At(0) != first + i) return false;
      std::string utf8;
      digit.toUTF8String(utf8);
      texts.push_back(std::move(utf8));
    }
    // ASCII digits leave digits empty, which Writer::number takes as its direct path.
    if (first != u'0') out_.digits = std::move(texts);
    return true;
  }

  FastTemporalPattern take() { return std::move(out_); }

 private:
  FastTemporalPattern::Span add_text(const icu::UnicodeString& text) {
    FastTemporalPattern::Span span;
    // Records where the UTF-8 conversion starts and measures what toUTF8String appended, because
    // the UTF-16 length and the UTF-8 size differ.
    span.at = static_cast<uint32_t>(out_.text.size());
    text.toUTF8String(out_.text);
    span.size = static_cast<uint32_t>(out_.text.size()) - span.at;
    return span;
  }

  // A numeric field is written in the formatter's own digits unless a field override
  // (a pattern's "d=hanidec") gives it another number format.
  bool plain_numbers(char16_t letter) const {
    // Compares pointers: a field with its own number format object counts as an override and is
    // refused.
    return format_.getNumberFormatForField(letter) == format_.getNumberFormat();
  }

  bool number(Op op, int32_t count) {
    FastTemporalPattern::Item item;
    item.op = op;
    // Every caller passes a count of at most 4, so the narrowing cast keeps it.
    item.min_digits = static_cast<uint8_t>(count);
    out_.items.push_back(item);
    return true;
  }

  // A name field, from ICU's table of at least `needed` names (indexed as ICU does).
  bool name(NameOf of, const icu::UnicodeString* table, int32_t count, int32_t needed) {
    // A null table, or one shorter than needed, rejects the pattern, since append would otherwise
    // index past it.
    if (!table || count < needed) return false;
    FastTemporalPattern::Item item;
    item.op = Op::Name;
    item.name_of = of;
    // A Name item's span is a range of names, not of text: names[at + i] is the text span of name
    // i. All count names are copied, even when there are more than needed.
    item.span.at = static_cast<uint32_t>(out_.names.size());
    item.span.size = static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i) out_.names.push_back(add_text(table[i]));
    out_.items.push_back(item);
    return true;
  }

  const icu::SimpleDateFormat& format_;
  const icu::DateFormatSymbols& symbols_;
  FastTemporalPattern out_;
};

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The pattern read as ICU's SimpleDateFormat reads it: runs of one letter are fields,
// a quote toggles quoting, two quotes are one quote; everything else is literal.
std::unique_ptr<FastTemporalPattern> compile(const TemporalFormatter& formatter) {
  // The caller guarantees that format is not null; compile_fast_pattern checks it first.
  const icu::SimpleDateFormat& format = *formatter.format;
  const char* type = formatter.calendar_type();
  // append uses Gregorian arithmetic for years, months and weekdays, so only these two calendar
  // types are compiled.
  if (std::strcmp(type, "gregorian") != 0 && std::strcmp(type, "iso8601") != 0) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // A capitalization context can change a name's case by its position, which copied names cannot
  // follow. A failed query also rejects the pattern.
  if (format.getContext(UDISPCTX_TYPE_CAPITALIZATION, status) != UDISPCTX_CAPITALIZATION_NONE || U_FAILURE(status))
    return nullptr;
  // Builder dereferences the symbols, so a formatter without them ends here.
  if (!format.getDateFormatSymbols()) return nullptr;
  Builder builder(format);
  // Besides checking the number format, digits fills out.digits when the digits are not ASCII.
  if (!builder.digits()) return nullptr;
  icu::UnicodeString pattern;
  format.toPattern(pattern);
  icu::UnicodeString literal;
  bool quoted = false;
  const int32_t n = pattern.length();
  for (int32_t i = 0; i < n;) {
    const char16_t c = pattern.charAt(i);
    if (c == u'\'') {
      // Two quotes give one literal quote, inside or outside quoting: o''clock gives o'clock.
      if (i + 1 < n && pattern.charAt(i + 1) == u'\'') {
        literal += u'\'';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else if (!quoted && is_letter(c)) {
      // j ends the run of one letter, so HHmm gives H with count 2 and then m with count 2.
      int32_t j = i + 1;
      while (j < n && pattern.charAt(j) == c) ++j;
      // The literal gathered so far goes in before the field, so the items keep the pattern's
      // order.
      if (!builder.literal(literal) || !builder.field(c, j - i)) return nullptr;
      literal.remove();
      i = j;
    } else {
      literal += c;
      ++i;
    }
  }
  // The text after the last field, if any, becomes the final item.
  if (!builder.literal(literal)) return nullptr;
  return std::make_unique<FastTemporalPattern>(builder.take());
}

// The samples both paths must agree on.
std::vector<TemporalValue> check_samples() {
  // Builds 161 samples: 78 days of 2024, 7 days of May 2023, January 1 and December 31 of 11
  // years, and 54 times of day on one date.
  std::vector<TemporalValue> samples;
  const uint8_t hours[] = {0, 1, 11, 12, 13, 23};
  const uint8_t minutes[] = {0, 5, 59};
  size_t n = 0;
  auto add = [&](int32_t year, uint8_t month, uint8_t day) {
    TemporalValue v;
    v.date = IsoDate{year, month, day};
    // The running count n rotates the hours and minutes and advances the second every three
    // samples. For example, the fifth sample (n is 4) gets 13:05:05.
    v.hour = hours[n % std::size(hours)];
    v.minute = minutes[n % std::size(minutes)];
    v.second = minutes[(n / std::size(minutes)) % std::size(minutes)];
    ++n;
    samples.push_back(v);
  };
  for (uint8_t month = 1; month <= 12; ++month) {
    // Months take the listed days they have. 2024 is a leap year, so February gives 1, 9, 10, 28
    // and 29.
    for (uint8_t day : {1, 9, 10, 28, 29, 30, 31})
      if (day <= iso_month_length(2024, month)) add(2024, month, day);
  }
  for (uint8_t day = 1; day <= 7; ++day) add(2023, 5, day);  // every weekday
  // Years on both sides of each digit-count boundary exercise the padding of y and yyy and the mod
  // 100 of yy.
  for (int32_t year : {1, 9, 10, 99, 100, 999, 1000, 1582, 1970, 2024, 9999}) {
    add(year, 1, 1);
    add(year, 12, 31);
  }
  // every hour, minute and second combination of the lists at one date
  for (uint8_t hour : hours)
    for (uint8_t minute : minutes)
      for (uint8_t second : minutes) {
        TemporalValue v;
        v.date = IsoDate{2001, 2, 3};
        v.hour = hour;
        v.minute = minute;
        v.second = second;
        samples.push_back(v);
      }
  return samples;
}

bool agrees_with_icu(const FastTemporalPattern& fast, const TemporalFormatter& formatter) {
  // Built once, on first use; C++ makes the initialization of a local static thread-safe.
  static const std::vector<TemporalValue> samples = check_samples();
  // One clone of the formatter's calendar is passed as scratch to format_temporal for every
  // sample.
  std::unique_ptr<icu::Calendar> scratch(formatter.calendar().clone());
  if (!scratch) return false;
  std::string mine, theirs;
  for (const auto& sample : samples) {
    // Any sample that ICU cannot format, or any difference in bytes, discards the compiled
    // pattern.
    auto icu = format_temporal(formatter, sample, nullptr, nullptr, scratch.get());
    if (!icu) return false;
    theirs.clear();
    icu->toUTF8String(theirs);
    mine.clear();
    fast.append(sample, mine);
    if (mine != theirs) return false;
  }
  return true;
}

}  // namespace

// The Writer flushes into out when it goes out of scope at the end of this call.
void FastTemporalPattern::append(const TemporalValue& value, std::string& out) const {
  Writer writer(out);
  for (const Item& item : items) {
    unsigned number = 0;
    switch (item.op) {
      case Op::Literal:
        writer.write(text.data() + item.span.at, item.span.size);
        continue;
      case Op::Name: {
        unsigned index = 0;
        switch (item.name_of) {
          // Index 1 of ICU's Gregorian era table is AD; accepts limits years to 1 through 9999, so
          // no other era reaches here.
          case NameOf::Era: index = 1; break;  // accepted years are all AD
          case NameOf::Month: index = value.date.month - 1u; break;
          case NameOf::Weekday: index = iso_weekday(value.date); break;
          case NameOf::DayPeriod: index = value.hour >= 12 ? 1 : 0; break;
        }
        // span.at marks the table's first name, the one for value 0, so index counts from there.
        const Span& name = names[item.span.at + index];
        writer.write(text.data() + name.at, name.size);
        continue;
      }
      case Op::Year: number = static_cast<unsigned>(value.date.year); break;
      // 2024 gives 24 and 2005 gives 5, which min_digits 2 pads to 05.
      case Op::Year2: number = static_cast<unsigned>(value.date.year) % 100; break;
      case Op::Month: number = value.date.month; break;
      case Op::Day: number = value.date.day; break;
      case Op::Hour23: number = value.hour; break;
      // Both 0 and 12 are written as 12; 13 becomes 1.
      case Op::Hour12: number = value.hour % 12 == 0 ? 12 : value.hour % 12; break;
      // 12 becomes 0 and 23 becomes 11.
      case Op::Hour11: number = value.hour % 12; break;
      // Midnight is written as 24.
      case Op::Hour24: number = value.hour == 0 ? 24 : value.hour; break;
      case Op::Minute: number = value.minute; break;
      case Op::Second: number = value.second; break;
    }
    // Literal and Name continue above, so only the numeric ops reach this line.
    writer.number(number, item.min_digits, digits);
  }
}

std::unique_ptr<const FastTemporalPattern> compile_fast_pattern(const TemporalFormatter& formatter,
                                                                 FastPatternCheck check) {
  // Without an ICU format there is nothing to compile.
  if (!formatter.format) return nullptr;
  std::unique_ptr<FastTemporalPattern> fast = compile(formatter);
  if (!fast) return nullptr;
  // None skips the comparison and returns the compiled pattern as it is.
  if (check == FastPatternCheck::Samples && !agrees_with_icu(*fast, formatter)) return nullptr;
  return fast;
}

}  // namespace velto::i18n::format
