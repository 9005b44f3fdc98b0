#pragma once
// The format registry: the named profiles through which a compiled catalog formats and
// strictly parses values. It arrives as the member "formats" of a compile request, is
// checked and revisioned by the compiler, written into the compiled artifact with its
// revision ("formats_revision"), and read, checked and compared again by the loader.
//
// Contract
// - Nine maps from profile name to profile record, in this declared order: number, percent,
//   currency, date, time, datetime, relative_time, list, unit. Maps iterate in byte order
//   of the UTF-8 names (std::map<std::string> does). Default: all nine empty.
// - Reading (read_format_profiles) follows the JSON record rules of support/json.hpp: each
//   record in object or array form, unknown and repeated keys refused, enumerations as a
//   word or {"word":null}. A repeated name inside one name map replaces the earlier record
//   without an error. Names are not checked while reading. `input` of a date, time or
//   date-time profile and `two_digit_year_start` may be null (absent); no other record or
//   value may be null. Defaults: number notation "decimal" (also when `input` or the whole
//   record body is left out). Errors are JSON errors; callers wrap them in their own code.
// - Checking (validate_format_registry): every name non-empty and made of A-Z a-z 0-9 - _
//   only; every two_digit_year_start of a date or date-time input profile within 1..9900.
//   The first failure is the only one reported: names first (maps in declared order,
//   names in map order), then year starts (date map, then datetime map).
// - Writing (write_format_profile) is canonical and the only writer of registry JSON:
//   compact, all nine members and every field in declared order, absent values as null
//   (113 bytes for the empty registry). The revision is sha256_hex of exactly those bytes,
//   so it does not depend on the order or form the registry was read in.
// - A registry is a plain value that owns everything in it; copies are deep.
// - Note: enumeration words are fixed here, so revisions are stable across builds; what
//   the profiles mean when applied (CLDR data, locale canonical forms) comes from the ICU
//   the module is built against.

#include "i18n/format/diagnostic.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velto::i18n::format {

enum class NumberNotation : uint8_t { Decimal, DecimalOrScientific };
enum class PercentAffix : uint8_t { Required, Omit };
enum class TemporalLength : uint8_t { Short, Medium, Long };
enum class TimeZoneNameStyle : uint8_t { None, Short, Long };
enum class InputMode : uint8_t { StrictText, Segments };
enum class RelativeTimeUnit : uint8_t { Day };
enum class ListKind : uint8_t { And, Or };
enum class ListLength : uint8_t { Wide, Short, Narrow };
enum class UnitWidth : uint8_t { Long, Short, Narrow };

// The JSON word of each value ("decimal", "decimal_or_scientific", "strict_text", ...).
std::string_view word(NumberNotation v);
std::string_view word(PercentAffix v);
std::string_view word(TemporalLength v);
std::string_view word(TimeZoneNameStyle v);
std::string_view word(InputMode v);
std::string_view word(RelativeTimeUnit v);
std::string_view word(ListKind v);
std::string_view word(ListLength v);
std::string_view word(UnitWidth v);

struct NumberInputProfile {
  NumberNotation notation = NumberNotation::Decimal;
  bool operator==(const NumberInputProfile&) const = default;
};
struct NumberProfile {
  NumberInputProfile input;
  bool operator==(const NumberProfile&) const = default;
};
struct PercentInputProfile {
  PercentAffix affix = PercentAffix::Required;
  bool operator==(const PercentInputProfile&) const = default;
};
struct PercentProfile {
  PercentInputProfile input;
  bool operator==(const PercentProfile&) const = default;
};
// A currency profile is only a name that may be used.
struct EmptyProfile {
  bool operator==(const EmptyProfile&) const = default;
};
struct DateInputProfile {
  InputMode mode = InputMode::StrictText;
  std::optional<int32_t> two_digit_year_start;
  bool operator==(const DateInputProfile&) const = default;
};
struct DateProfile {
  TemporalLength length = TemporalLength::Short;
  std::optional<DateInputProfile> input;  // absent: formatting only
  bool operator==(const DateProfile&) const = default;
};
struct TimeInputProfile {
  InputMode mode = InputMode::StrictText;
  bool operator==(const TimeInputProfile&) const = default;
};
struct TimeProfile {
  TemporalLength length = TemporalLength::Short;
  std::optional<TimeInputProfile> input;
  bool operator==(const TimeProfile&) const = default;
};
struct DateTimeInputProfile {
  InputMode mode = InputMode::StrictText;
  std::optional<int32_t> two_digit_year_start;
  bool operator==(const DateTimeInputProfile&) const = default;
};
struct DateTimeProfile {
  TemporalLength length = TemporalLength::Short;
  TimeZoneNameStyle time_zone_name = TimeZoneNameStyle::None;
  std::optional<DateTimeInputProfile> input;
  bool operator==(const DateTimeProfile&) const = default;
};
struct RelativeTimeProfile {
  RelativeTimeUnit unit = RelativeTimeUnit::Day;
  bool operator==(const RelativeTimeProfile&) const = default;
};
struct ListProfile {
  ListKind kind = ListKind::And;
  ListLength length = ListLength::Wide;
  bool operator==(const ListProfile&) const = default;
};
struct UnitProfile {
  UnitWidth width = UnitWidth::Long;
  bool operator==(const UnitProfile&) const = default;
};

template <class Profile>
using ProfileMap = std::map<std::string, Profile>;

struct FormatRegistrySpec {
  ProfileMap<NumberProfile> number;
  ProfileMap<PercentProfile> percent;
  ProfileMap<EmptyProfile> currency;
  ProfileMap<DateProfile> date;
  ProfileMap<TimeProfile> time;
  ProfileMap<DateTimeProfile> datetime;
  ProfileMap<RelativeTimeProfile> relative_time;
  ProfileMap<ListProfile> list;
  ProfileMap<UnitProfile> unit;
  bool operator==(const FormatRegistrySpec&) const = default;
};

// --- Reading ---------------------------------------------------------------------------

// One registry value at the reader's position (object or array form). On failure the
// reader holds the error and `out` is to be discarded. Documents that embed a registry in
// their array form read it as one field of their record: when the array ends before it,
// the field is never visited and the default (empty) registry stays.
// Note: null is refused here ("invalid type: null, expected struct FormatRegistrySpec").

bool read_format_profiles(support::json::Reader& reader, FormatRegistrySpec& out);
// A whole text holding one registry and nothing else.
support::json::Result<FormatRegistrySpec> read_format_registry_json(std::string_view text);

// --- Checks, canonical JSON, revision ----------------------------------------------------

struct CheckedFormatRegistry {
  std::string revision;  // 64 lower-case hexadecimal digits
  FormatRegistrySpec registry;
};

// Consumes the registry; on success hands it back unchanged beside its revision.
// Failures: "I18N_FORMAT_PROFILE_NAME" "{map} format profile name {quoted} must use only
// ASCII letters, digits, '-' and '_'"; "I18N_FORMAT_PROFILE" "{date|datetime} format profile
// {quoted} has two_digit_year_start outside 1 through 9900"; "I18N_FORMAT_PROFILE_JSON".
I18nResult<CheckedFormatRegistry> validate_format_registry(FormatRegistrySpec registry);

// The canonical JSON as one object at the writer's position. Returns writer.ok().
bool write_format_profile(const FormatRegistrySpec& registry, support::json::Writer& writer);
// Alias used by the artifact writers.
inline bool write_format_registry(const FormatRegistrySpec& registry,
                                  support::json::Writer& writer) {
  return write_format_profile(registry, writer);
}
// The canonical JSON as a new text.
support::json::Result<std::string> format_registry_json(const FormatRegistrySpec& registry);
// "I18N_FORMAT_PROFILE_JSON" with the writer's description (and position, if any).
I18nDiagnostic format_registry_json_error(support::json::Error error);

// `"notation":W` and `"affix":W` inside an object being written (also used by the browser
// parser data).
void write_notation_entry(support::json::Writer& writer, NumberNotation notation);
void write_percent_affix_entry(support::json::Writer& writer, PercentAffix affix);

// The name check of validate_format_registry for one map.
I18nResult<Unit> check_list_profile_names(const ProfileMap<ListProfile>& map);
I18nResult<Unit> check_unit_profile_names(const ProfileMap<UnitProfile>& map);

// A deep copy; nothing is shared with the original.
FormatRegistrySpec clone_format_registry(const FormatRegistrySpec& registry);

}  // namespace velto::i18n::format
