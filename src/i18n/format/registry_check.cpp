// Format registry checks, canonical JSON and revision.

#include "i18n/format/registry.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/quoted.hpp"

namespace velto::i18n::format {

namespace json = support::json;
using json::Writer;

namespace {

// The check works on bytes, not characters: any byte outside A-Z, a-z, 0-9, '-' and '_' fails. So
// "day_1" passes, "café" and "a b" fail, and the empty name fails too.
bool valid_profile_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Maps iterate in name order, so the name reported is the first invalid one in byte order, not the
// first one read.
template <class P>
I18nResult<Unit> check_names(std::string_view kind, const ProfileMap<P>& map) {
  for (const auto& [name, profile] : map) {
    if (valid_profile_name(name)) continue;
    return support::make_err(plain_diagnostic(
        "I18N_FORMAT_PROFILE_NAME", std::string(kind) + " format profile name " + support::quoted(name) +
                                        " must use only ASCII letters, digits, '-' and '_'"));
  }
  return Unit{};
}

// Profiles without an input or without a year start are skipped. The range is inclusive, so 1 and
// 9900 pass while 0 and 9901 fail.
template <class P>
I18nResult<Unit> check_year_starts(std::string_view kind, const ProfileMap<P>& map) {
  for (const auto& [name, profile] : map) {
    if (!profile.input || !profile.input->two_digit_year_start) continue;
    int32_t start = *profile.input->two_digit_year_start;
    if (start >= 1 && start <= 9900) continue;
    return support::make_err(plain_diagnostic(
        "I18N_FORMAT_PROFILE", std::string(kind) + " format profile " + support::quoted(name) +
                                   " has two_digit_year_start outside 1 through 9900"));
  }
  return Unit{};
}

void word_entry(Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

// Both keys are always written, with null for absent values, so registries that compare equal give
// the same bytes.
template <class Input>
void write_year_input(Writer& w, const std::optional<Input>& input) {
  w.key("input");
  if (!input) return w.null();
  w.begin_object();
  word_entry(w, "mode", word(input->mode));
  w.key("two_digit_year_start");
  if (input->two_digit_year_start)
    w.i64(*input->two_digit_year_start);
  else
    w.null();
  w.end_object();
}

// The input object is always written, even though reading allows leaving it out, so each profile
// has a single written form.
void write_profile(Writer& w, const NumberProfile& p) {
  w.begin_object();
  w.key("input");
  w.begin_object();
  write_notation_entry(w, p.input.notation);
  w.end_object();
  w.end_object();
}

void write_profile(Writer& w, const PercentProfile& p) {
  w.begin_object();
  w.key("input");
  w.begin_object();
  write_percent_affix_entry(w, p.input.affix);
  w.end_object();
  w.end_object();
}

// A currency profile carries nothing and is written as {}.
void write_profile(Writer& w, const EmptyProfile&) {
  w.begin_object();
  w.end_object();
}

void write_profile(Writer& w, const DateProfile& p) {
  w.begin_object();
  word_entry(w, "length", word(p.length));
  write_year_input(w, p.input);
  w.end_object();
}

void write_profile(Writer& w, const TimeProfile& p) {
  w.begin_object();
  word_entry(w, "length", word(p.length));
  w.key("input");
  if (p.input) {
    w.begin_object();
    word_entry(w, "mode", word(p.input->mode));
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
}

void write_profile(Writer& w, const DateTimeProfile& p) {
  w.begin_object();
  word_entry(w, "length", word(p.length));
  word_entry(w, "time_zone_name", word(p.time_zone_name));
  write_year_input(w, p.input);
  w.end_object();
}

void write_profile(Writer& w, const RelativeTimeProfile& p) {
  w.begin_object();
  word_entry(w, "unit", word(p.unit));
  w.end_object();
}

void write_profile(Writer& w, const ListProfile& p) {
  w.begin_object();
  word_entry(w, "kind", word(p.kind));
  word_entry(w, "length", word(p.length));
  w.end_object();
}

void write_profile(Writer& w, const UnitProfile& p) {
  w.begin_object();
  word_entry(w, "width", word(p.width));
  w.end_object();
}

// Names come out in map order, so the text and its revision do not depend on the order in which
// names were read.
template <class P>
void write_map(Writer& w, std::string_view member, const ProfileMap<P>& map) {
  w.key(member);
  w.begin_object();
  for (const auto& [name, profile] : map) {
    w.key(name);
    write_profile(w, profile);
  }
  w.end_object();
}

}  // namespace

void write_notation_entry(Writer& w, NumberNotation notation) {
  word_entry(w, "notation", word(notation));
}

void write_percent_affix_entry(Writer& w, PercentAffix affix) {
  word_entry(w, "affix", word(affix));
}

// Members are written in the fixed declared order; writer failures are checked only once, through
// ok() at the end.
bool write_format_profile(const FormatRegistrySpec& r, Writer& w) {
  w.begin_object();
  write_map(w, "number", r.number);
  write_map(w, "percent", r.percent);
  write_map(w, "currency", r.currency);
  write_map(w, "date", r.date);
  write_map(w, "time", r.time);
  write_map(w, "datetime", r.datetime);
  write_map(w, "relative_time", r.relative_time);
  write_map(w, "list", r.list);
  write_map(w, "unit", r.unit);
  w.end_object();
  return w.ok();
}

json::Result<std::string> format_registry_json(const FormatRegistrySpec& registry) {
  std::string out;
  // The empty registry alone is 113 bytes, so this reservation avoids regrowing the text for small
  // registries.
  out.reserve(128);
  Writer w(out);
  if (!write_format_profile(registry, w)) return support::make_err(w.take_error());
  return out;
}

I18nDiagnostic format_registry_json_error(json::Error error) {
  return json_error_diagnostic("I18N_FORMAT_PROFILE_JSON", "", std::move(error));
}

I18nResult<Unit> check_list_profile_names(const ProfileMap<ListProfile>& map) {
  return check_names("list", map);
}

I18nResult<Unit> check_unit_profile_names(const ProfileMap<UnitProfile>& map) {
  return check_names("unit", map);
}

I18nResult<CheckedFormatRegistry> validate_format_registry(FormatRegistrySpec registry) {
  // Each braced list is fully evaluated before its loop starts, but failures are returned in list
  // order. That gives the reporting priority: names in the first seven maps, then list and unit
  // names, then year starts of date and then datetime.
  for (auto check : {
           check_names("number", registry.number),
           check_names("percent", registry.percent),
           check_names("currency", registry.currency),
           check_names("date", registry.date),
           check_names("time", registry.time),
           check_names("datetime", registry.datetime),
           check_names("relative_time", registry.relative_time),
       }) {
    if (!check) return support::make_err(std::move(check).error());
  }
  for (auto check : {check_list_profile_names(registry.list), check_unit_profile_names(registry.unit),
                     check_year_starts("date", registry.date),
                     check_year_starts("datetime", registry.datetime)}) {
    if (!check) return support::make_err(std::move(check).error());
  }
  // The revision hashes the canonical text, which is produced before the registry is moved into
  // the result.
  auto text = format_registry_json(registry);
  if (!text) return support::make_err(format_registry_json_error(std::move(text).error()));
  return CheckedFormatRegistry{sha256_hex(*text), std::move(registry)};
}

}  // namespace velto::i18n::format
