// Strict date and time reading on arbitrary bytes, against layouts learned from a few
// locales: the readers and checks never crash, every result keeps its invariant (a value
// exactly when valid) and writes as JSON; date-time formatting of byte-chosen fields never
// crashes either.

#include "i18n/format/temporal_input.hpp"
#include "i18n/format/temporal_parse.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

using namespace velto::i18n;
using namespace velto::i18n::format;

namespace {

// One combination the first input byte can pick: a locale's cached formatter for one kind and
// length, the layout learned from it with that locale's digits, and the same digits, which every
// reader of the layout is given again.
struct Setup {
  TemporalParser parser;
  std::shared_ptr<const TemporalLayout> layout;
  LocaleDigits digits;
};

// Tries 5 locales × 3 kinds × 3 lengths, so at most 45 setups. A missing formatter or missing
// number data aborts, since those inputs are fixed, but a combination whose layout cannot be
// learned is only left out.
std::vector<Setup> setups() {
  std::vector<Setup> out;
  const char* locales[] = {"en-US", "fa-IR", "ar-SA", "th-TH", "de-DE"};
  for (const char* tag : locales) {
    for (auto kind : {TemporalKind::Date, TemporalKind::Time, TemporalKind::DateTime}) {
      for (auto length : {TemporalLength::Short, TemporalLength::Medium, TemporalLength::Long}) {
        auto parser = cached_temporal_formatter(*format_icu_locale(tag), kind, length);
        auto symbols = build_number_parser_data(*parse_format_locale(tag), "fuzz");
        if (!parser || !symbols) std::abort();
        auto layout = (*parser)->layout((*symbols)->digits, "fuzz");
        if (layout) out.push_back({*parser, *layout, (*symbols)->digits});
      }
    }
  }
  return out;
}

// Checks one result's invariant: the state is Valid exactly when there is a value, and there is a
// value exactly when there is no error. The result must also have written as JSON; that JSON is
// made by the caller before this runs.
template <class R>
void check(const R& result, velto::support::json::Result<std::string> json) {
  if ((result.state == ParseState::Valid) != result.value.has_value()) std::abort();
  if (result.value.has_value() == result.error.has_value()) std::abort();
  if (!json) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process; if no layout could be learned at all, every input returns at once.
  static const std::vector<Setup> all = setups();
  if (size < 1 || all.empty()) return 0;
  const Setup& s = all[data[0] % all.size()];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const icu::Calendar* calendar = &s.parser->calendar();
  if (auto fields = parse_temporal_text(*s.layout, text, s.digits)) {
    // The whole text is read against the layout first. The date and time checks then run
    // separately, and their combination is checked as a third result.
    auto date = check_parsed_date(*fields, 1950, *calendar);
    auto time = check_parsed_time(*fields);
    check(date, write_date_parse_result(date));
    check(time, write_time_parse_result(time));
    auto both = combine_datetime_checks(date, time);
    check(both, write_datetime_parse_result(both));
  }
  // segments: the text cut at 0x1F
  std::vector<std::string_view> parts;
  // Each pass keeps the piece before the next 0x1F and drops it with its separator. For example,
  // "1\x1f2\x1f3" gives "1", "2", "3". The resize then pads with three empty views, or cuts
  // anything past the sixth piece. Pieces 0–2 feed the date reader, pieces 3–5 the time reader,
  // and piece 0 is also the time reader's last argument.
  for (size_t at; (at = text.find('\x1f')) != std::string_view::npos; text.remove_prefix(at + 1))
    parts.push_back(text.substr(0, at));
  parts.push_back(text);
  parts.resize(6);
  if (auto fields = parse_date_segments_input(*s.layout, s.digits, parts[0], parts[1], parts[2])) {
    auto date = check_parsed_date(*fields, std::nullopt, *calendar);
    check(date, write_date_parse_result(date));
  }
  (void)parse_time_segments_input(*s.layout, s.digits, parts[3], parts[4], parts[5], parts[0]);

  // Bytes 1 to 12 are read below, so 13 bytes are needed. The modulo-3 casts keep the length and
  // zone-name style within three enumerators. Bytes 3–6 hold a raw year, which % 10001 keeps
  // within −10000..10000, and bytes 7–11 are passed unchecked as the remaining fields.
  if (size >= 13) {
    ProfileMap<DateTimeProfile> profiles;
    profiles["p"] = {static_cast<TemporalLength>(data[1] % 3), static_cast<TimeZoneNameStyle>(data[2] % 3), std::nullopt};
    int32_t year;
    std::memcpy(&year, data + 3, 4);
    // The signed byte scales by 600: 0x05 gives 3000 and 0xFF gives −600.
    int32_t offset = static_cast<int8_t>(data[12]) * 600;
    (void)format_datetime_value(profiles, "en-US", "p", year % 10001, data[7], data[8], data[9], data[10], data[11],
                                0, "Europe/Paris", offset, static_cast<int64_t>(year) * 4096);
  }
  return 0;
}
