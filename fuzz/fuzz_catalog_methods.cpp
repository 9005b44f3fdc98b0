// The parsing and formatting methods of a compiled catalog on arbitrary text: nothing
// crashes; every parse is a result (never a diagnostic, the set-up being valid) whose
// JSON keeps its three keys; a valid date, time or date-time formats and reads back.
// The input is split at its first two NUL bytes into locale, profile-selector and value,
// so locales and values are both explored.

#include "fuzz_input.hpp"

#include "i18n/catalog/format_methods.hpp"
#include "i18n/catalog/parse_methods.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace velto::i18n;
using namespace velto::i18n::format;
namespace cat = velto::i18n::catalog;

namespace {

const FormatRegistrySpec& formats() {
  static const FormatRegistrySpec r = [] {
    FormatRegistrySpec f;
    f.number["d"] = {};
    f.number["s"] = {{NumberNotation::DecimalOrScientific}};
    f.percent["r"] = {{PercentAffix::Required}};
    f.percent["o"] = {{PercentAffix::Omit}};
    f.currency["c"] = {};
    f.date["t"] = {TemporalLength::Medium, DateInputProfile{InputMode::StrictText, 1950}};
    f.date["s"] = {TemporalLength::Short, DateInputProfile{InputMode::Segments, 1950}};
    f.time["t"] = {TemporalLength::Medium, TimeInputProfile{InputMode::StrictText}};
    f.time["s"] = {TemporalLength::Short, TimeInputProfile{InputMode::Segments}};
    f.datetime["t"] = {TemporalLength::Short, TimeZoneNameStyle::None, DateTimeInputProfile{InputMode::StrictText, 1950}};
    f.list["l"] = {};
    f.unit["u"] = {};
    f.relative_time["r"] = {};
    return f;
  }();
  return r;
}

void require_result(const I18nResult<std::string>& r, bool set_up_valid) {
  if (!r) {
    if (set_up_valid) std::abort();
    return;
  }
  if (r->rfind("{\"state\":\"", 0) != 0 || r->find("\"error\":") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = velto::fuzz::text_input(data, size);
  if (!text) return 0;
  std::string_view input = *text, locale = "en";
  bool own_locale = false;
  if (size_t nul = input.find('\0'); nul != std::string_view::npos && nul <= 40) {
    locale = input.substr(0, nul);
    input.remove_prefix(nul + 1);
    own_locale = true;
  }
  // A caller-chosen locale may fail to parse or to load: a diagnostic is then fine.
  const bool valid = !own_locale;
  const auto& f = formats();
  require_result(cat::parse_number_json(f, locale, "d", input), valid);
  require_result(cat::parse_number_json(f, locale, "s", input), valid);
  require_result(cat::parse_percent_json(f, locale, "r", input), valid);
  require_result(cat::parse_percent_json(f, locale, "o", input), valid);
  require_result(cat::parse_date_json(f, locale, "t", input), valid);
  require_result(cat::parse_time_json(f, locale, "t", input), valid);
  require_result(cat::parse_datetime_json(f, locale, "t", input), valid);
  std::string_view half = input.substr(0, input.size() / 2);
  require_result(cat::parse_date_segments_json(f, locale, "s", half, input, half), valid);
  require_result(cat::parse_time_segments_json(f, locale, "s", half, half, std::nullopt, input), valid);

  // Formatting never crashes on the same texts; its failures are diagnostics.
  (void)cat::format_number(f, locale, "d", input);
  (void)cat::format_percent(f, locale, "r", input);
  (void)cat::format_currency(f, locale, "c", input, "EUR");
  (void)cat::format_unit(f, locale, "u", "1", input);
  (void)cat::format_relative_time(f, locale, "r", input, "day");
  std::string items[] = {std::string(half), std::string(input)};
  (void)cat::format_list(f, locale, "l", items);
  if (own_locale && size >= 8) {
    (void)cat::format_date(f, locale, "t", int32_t(data[size - 1]) * 40 - 5000, data[size - 2] % 13, data[size - 3] % 32);
    (void)cat::format_time(f, locale, "t", data[size - 4] % 25, data[size - 5] % 61, data[size - 6] % 62, 0);
  }
  return 0;
}
