// Date formatting and strict date parsing, calls per second, against Babel and PyICU on
// the same values (bench/temporal_peers.py, run with PYTHON or /usr/bin/python3).
//
//   build/bench/temporal_bench [seconds per operation]
//
// Our calls are whole operations: profile lookup, locale parse, value checks and the
// shared formatter (formatting); input profile, locale, digits, parser, calendar, the
// learned layout, reading, checks and result JSON (parsing). The PyICU peer reuses one
// formatter it built beforehand; Babel keeps its own locale data cache.

#include "i18n/format/dates.hpp"
#include "i18n/format/temporal_input.hpp"
#include "i18n/format/temporal_parse.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace velto::i18n;
using namespace velto::i18n::format;

namespace {

template <class F>
double calls_per_second(double seconds, F&& call) {
  auto t0 = std::chrono::steady_clock::now();
  long n = 0;
  for (;;) {
    for (int i = 0; i < 50; ++i) call();
    n += 50;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (elapsed >= seconds) return n / elapsed;
  }
}

std::map<std::string, double> peers(double seconds) {
  std::map<std::string, double> out;
  const char* python = std::getenv("PYTHON");
  std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " " VELTO_SOURCE_DIR
                        "/bench/temporal_peers.py " + std::to_string(seconds) + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char name[128];
  char value[64];
  while (std::fscanf(p, "%127s %63s", name, value) == 2) out[name] = std::strtod(value, nullptr);
  pclose(p);
  return out;
}

// The whole strict-text reading of one date, as a compiled catalog runs it.
std::string parse_date_text(const ProfileMap<DateProfile>& dates, std::string_view locale_text,
                            std::string_view profile, std::string_view input) {
  auto found = require_date_input_profile(dates, profile, InputMode::StrictText);
  auto tag = parse_format_locale(locale_text);
  auto locale = format_icu_locale(locale_text);
  auto symbols = build_number_parser_data(*tag, profile);
  auto parser = build_date_parser(*locale, found->first->length, profile);
  if (!found || !tag || !locale || !symbols || !parser || !require_input_calendar(**parser, profile)) std::abort();
  auto layout = (*parser)->layout((*symbols)->digits, profile);
  if (!layout) std::abort();
  auto fields = parse_temporal_text(**layout, input, (*symbols)->digits);
  DateParseResult result = fields ? check_parsed_date(*fields, found->second->two_digit_year_start, (*parser)->calendar())
                                  : DateParseResult::failed(fields.error());
  return *date_parse_result_json(result);
}

void row(const char* what, double ours, const std::map<std::string, double>& peer, const std::string& babel_key,
         const std::string& icu_key) {
  std::printf("  %-34s %10.0f/s", what, ours);
  for (const auto& [label, key] : {std::pair{"babel", babel_key}, std::pair{"pyicu", icu_key}}) {
    auto it = peer.find(key);
    if (it == peer.end() || !std::isfinite(it->second) || it->second <= 0) std::printf("   %s n/a", label);
    else std::printf("   %s %8.2fx", label, ours / it->second);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.3;
  ProfileMap<DateTimeProfile> datetimes;
  datetimes["medium"] = {TemporalLength::Medium, TimeZoneNameStyle::None, DateTimeInputProfile{InputMode::Segments, 1950}};
  ProfileMap<DateProfile> dates;
  dates["short"] = {TemporalLength::Short, DateInputProfile{InputMode::StrictText, 1950}};

  auto peer = peers(seconds);
  std::printf("dates and times, calls per second (ratios: ours / peer's)\n");
  for (const char* locale : {"en-US", "de-DE", "fa-IR"}) {
    double ours = calls_per_second(seconds, [&] {
      auto text = format_datetime_value(datetimes, locale, "medium", 1987, 11, 23, 13, 47, 59, 0, "", 0, 0);
      if (!text) std::abort();
    });
    const std::string what = std::string("format_datetime medium ") + locale;
    row(what.c_str(), ours, peer, std::string("babel.format_datetime.") + locale,
        std::string("icu.format_datetime.") + locale);
  }
  double parse = calls_per_second(seconds, [&] {
    if (parse_date_text(dates, "en-US", "short", "11/23/87").find("valid") == std::string::npos) std::abort();
  });
  row("parse date short en-US", parse, peer, "babel.parse_date.en-US", "icu.parse_date.en-US");
  double segments = calls_per_second(seconds, [&] {
    auto r = parse_datetime_segments(datetimes, "en-US", "medium", "1987", "Nov", "23", "1", "47", "59", "PM");
    if (!r) std::abort();
  });
  row("parse_datetime_segments en-US", segments, peer, "-", "-");
  return 0;
}
