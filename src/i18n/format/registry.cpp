// Format registry records and their JSON reading.

#include "i18n/format/registry.hpp"

namespace velto::i18n::format {

namespace json = support::json;
using json::Reader;
using json::RecordShape;

namespace {

// Each table lists its words in the order of its enumeration's values. read_word turns a word's
// index into a value, and word() indexes back by the value, so reordering a table or its enum
// changes what is read and written.
constexpr std::string_view kNotationWords[] = {"decimal", "decimal_or_scientific"};
constexpr std::string_view kAffixWords[] = {"required", "omit"};
constexpr std::string_view kLengthWords[] = {"short", "medium", "long"};
constexpr std::string_view kZoneWords[] = {"none", "short", "long"};
constexpr std::string_view kModeWords[] = {"strict_text", "segments"};
constexpr std::string_view kUnitWords[] = {"day"};
constexpr std::string_view kListKindWords[] = {"and", "or"};
constexpr std::string_view kListLengthWords[] = {"wide", "short", "narrow"};
constexpr std::string_view kWidthWords[] = {"long", "short", "narrow"};

// For example, "medium" has index 1 in kLengthWords and becomes TemporalLength::Medium. When
// read_enum fails, out keeps its previous value.
template <class E, size_t N>
bool read_word(Reader& r, const std::string_view (&words)[N], E& out) {
  size_t index = 0;
  if (!r.read_enum(words, index)) return false;
  out = static_cast<E>(index);
  return true;
}

// The position of each name here is the field index switched on in read_format_profiles: case 0 is
// number, and the default case covers unit, the ninth.
constexpr std::string_view kRegistryFields[] = {"number", "percent",       "currency",
                                                "date",   "time",          "datetime",
                                                "relative_time", "list",   "unit"};
constexpr std::string_view kInputField[] = {"input"};
constexpr std::string_view kNotationField[] = {"notation"};
constexpr std::string_view kAffixField[] = {"affix"};
constexpr std::string_view kDatedFields[] = {"length", "input"};
constexpr std::string_view kYearInputFields[] = {"mode", "two_digit_year_start"};
constexpr std::string_view kModeField[] = {"mode"};
constexpr std::string_view kDateTimeFields[] = {"length", "time_zone_name", "input"};
constexpr std::string_view kUnitField[] = {"unit"};
constexpr std::string_view kListFields[] = {"kind", "length"};
constexpr std::string_view kWidthField[] = {"width"};

// Each shape's field array fixes the indices its callback receives. Records with the same keys
// share a field list, and the shape's type name is the one error messages show.
constexpr RecordShape kRegistry{"FormatRegistrySpec", kRegistryFields, 0};
constexpr RecordShape kNumber{"NumberProfile", kInputField, 0};
constexpr RecordShape kNumberInput{"NumberInputProfile", kNotationField, 0};
constexpr RecordShape kPercent{"PercentProfile", kInputField, 1};
constexpr RecordShape kPercentInput{"PercentInputProfile", kAffixField, 1};
// No fields, so this callback is only a placeholder that fails if it is ever reached.
constexpr RecordShape kEmpty{"EmptyProfile", {}, 0};
constexpr RecordShape kDate{"DateProfile", kDatedFields, 1};
constexpr RecordShape kDateInput{"DateInputProfile", kYearInputFields, 1};
constexpr RecordShape kTime{"TimeProfile", kDatedFields, 1};
constexpr RecordShape kTimeInput{"TimeInputProfile", kModeField, 1};
constexpr RecordShape kDateTime{"DateTimeProfile", kDateTimeFields, 0b011};
constexpr RecordShape kDateTimeInput{"DateTimeInputProfile", kYearInputFields, 1};
constexpr RecordShape kRelativeTime{"RelativeTimeProfile", kUnitField, 1};
constexpr RecordShape kList{"ListProfile", kListFields, 0b11};
constexpr RecordShape kUnit{"UnitProfile", kWidthField, 1};

// A member that null leaves absent.
template <class T, class F>
bool read_nullable(Reader& r, std::optional<T>& out, F read) {
  // Null is consumed and out stays absent. Otherwise a default value is read and stored only when
  // the read succeeds, so a failed read leaves out unchanged.
  if (r.peek() == json::Token::Null) return r.read_null();
  T value{};
  if (!read(r, value)) return false;
  out = std::move(value);
  return true;
}

// A named function so read_nullable can take it in the same way as the lambdas elsewhere.
bool read_i32_value(Reader& r, int32_t& out) { return r.read_i32(out); }

// Date and date-time inputs share their keys, mode at index 0 and two_digit_year_start at the
// other index, but keep their own shapes so errors name the right record.
template <class Input>
bool read_year_input(Reader& r, const RecordShape& shape, Input& out) {
  return r.read_record(shape, [&](Reader& r, size_t field) {
    if (field == 0) return read_word(r, kModeWords, out.mode);
    return read_nullable(r, out.two_digit_year_start, read_i32_value);
  });
}

// Both records have a single field, so the index is ignored; a missing input keeps the Decimal
// notation set by NumberInputProfile's initialiser.
bool read_number(Reader& r, NumberProfile& out) {
  return r.read_record(kNumber, [&](Reader& r, size_t) {
    return r.read_record(kNumberInput, [&](Reader& r, size_t) {
      return read_word(r, kNotationWords, out.input.notation);
    });
  });
}

// Same nesting as the number profile; a missing input keeps the Required affix default.
bool read_percent(Reader& r, PercentProfile& out) {
  return r.read_record(kPercent, [&](Reader& r, size_t) {
    return r.read_record(kPercentInput, [&](Reader& r, size_t) {
      return read_word(r, kAffixWords, out.input.affix);
    });
  });
}

bool read_empty(Reader& r, EmptyProfile&) {
  return r.read_record(kEmpty, [](Reader&, size_t) { return false; });
}

// Index 0 is length; any other index is the nullable input.
bool read_date(Reader& r, DateProfile& out) {
  return r.read_record(kDate, [&](Reader& r, size_t field) {
    if (field == 0) return read_word(r, kLengthWords, out.length);
    return read_nullable(r, out.input, [](Reader& r, DateInputProfile& in) {
      return read_year_input(r, kDateInput, in);
    });
  });
}

bool read_time(Reader& r, TimeProfile& out) {
  return r.read_record(kTime, [&](Reader& r, size_t field) {
    if (field == 0) return read_word(r, kLengthWords, out.length);
    return read_nullable(r, out.input, [](Reader& r, TimeInputProfile& in) {
      return r.read_record(kTimeInput,
                           [&](Reader& r, size_t) { return read_word(r, kModeWords, in.mode); });
    });
  });
}

// Indices 0 and 1 are the two words; the remaining index is the nullable input.
bool read_datetime(Reader& r, DateTimeProfile& out) {
  return r.read_record(kDateTime, [&](Reader& r, size_t field) {
    if (field == 0) return read_word(r, kLengthWords, out.length);
    if (field == 1) return read_word(r, kZoneWords, out.time_zone_name);
    return read_nullable(r, out.input, [](Reader& r, DateTimeInputProfile& in) {
      return read_year_input(r, kDateTimeInput, in);
    });
  });
}

bool read_relative_time(Reader& r, RelativeTimeProfile& out) {
  return r.read_record(kRelativeTime,
                       [&](Reader& r, size_t) { return read_word(r, kUnitWords, out.unit); });
}

// Index 0 is kind, and the other index is length.
bool read_list(Reader& r, ListProfile& out) {
  return r.read_record(kList, [&](Reader& r, size_t field) {
    return field == 0 ? read_word(r, kListKindWords, out.kind)
                      : read_word(r, kListLengthWords, out.length);
  });
}

bool read_unit(Reader& r, UnitProfile& out) {
  return r.read_record(kUnit, [&](Reader& r, size_t) { return read_word(r, kWidthWords, out.width); });
}

// A name map: any names; a repeated name replaces the earlier record.
template <class P>
bool read_profile_map(Reader& r, ProfileMap<P>& map, bool (*read_profile)(Reader&, P&)) {
  // Each entry is read into a fresh default profile, so fields a record leaves out take their
  // defaults rather than values from an earlier entry. insert_or_assign lets a later repeat of a
  // name win.
  return r.read_map("a map", [&](Reader& r, std::string_view key) {
    std::string name(key);
    P profile{};
    if (!read_profile(r, profile)) return false;
    map.insert_or_assign(std::move(name), std::move(profile));
    return true;
  });
}

}  // namespace

// The inverse of read_word: the enum value is the table index, so ListLength::Narrow gives
// "narrow".
std::string_view word(NumberNotation v) { return kNotationWords[static_cast<size_t>(v)]; }
std::string_view word(PercentAffix v) { return kAffixWords[static_cast<size_t>(v)]; }
std::string_view word(TemporalLength v) { return kLengthWords[static_cast<size_t>(v)]; }
std::string_view word(TimeZoneNameStyle v) { return kZoneWords[static_cast<size_t>(v)]; }
std::string_view word(InputMode v) { return kModeWords[static_cast<size_t>(v)]; }
std::string_view word(RelativeTimeUnit v) { return kUnitWords[static_cast<size_t>(v)]; }
std::string_view word(ListKind v) { return kListKindWords[static_cast<size_t>(v)]; }
std::string_view word(ListLength v) { return kListLengthWords[static_cast<size_t>(v)]; }
std::string_view word(UnitWidth v) { return kWidthWords[static_cast<size_t>(v)]; }

// The switch follows the order of kRegistryFields; each member is a name map read with its own
// record reader.
bool read_format_profiles(Reader& r, FormatRegistrySpec& out) {
  return r.read_record(kRegistry, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return read_profile_map(r, out.number, read_number);
      case 1: return read_profile_map(r, out.percent, read_percent);
      case 2: return read_profile_map(r, out.currency, read_empty);
      case 3: return read_profile_map(r, out.date, read_date);
      case 4: return read_profile_map(r, out.time, read_time);
      case 5: return read_profile_map(r, out.datetime, read_datetime);
      case 6: return read_profile_map(r, out.relative_time, read_relative_time);
      case 7: return read_profile_map(r, out.list, read_list);
      default: return read_profile_map(r, out.unit, read_unit);
    }
  });
}

json::Result<FormatRegistrySpec> read_format_registry_json(std::string_view text) {
  Reader r(text);
  FormatRegistrySpec registry;
  // finish refuses text after the registry; on either failure the reader's stored error is
  // returned and the partly read registry is dropped.
  if (!read_format_profiles(r, registry) || !r.finish()) return support::make_err(r.take_error());
  return registry;
}

// Every member is a map of plain values, so the ordinary copy shares nothing with the original.
FormatRegistrySpec clone_format_registry(const FormatRegistrySpec& registry) { return registry; }

}  // namespace velto::i18n::format
