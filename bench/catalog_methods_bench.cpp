// Calls per second of the catalog's formatting and parsing methods at the C++ level:
// format_number, format_currency, format_date, parse_number_json and parse_date_json, each
// the whole method (profile, strict locale, value, cached formatter or parser data, text or
// JSON result). bench/catalog_methods_bench.py times the same calls from Python and
// through Babel and PyICU, and prints the ratios.
//
//   cmake --build build --target catalog_methods_bench && build/bench/catalog_methods_bench [seconds]
//   Output: one line per method, "<method> <calls per second>".

#include "i18n/catalog/format_methods.hpp"
#include "i18n/catalog/parse_methods.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velto::i18n;
using namespace velto::i18n::format;
namespace cat = velto::i18n::catalog;

// The same lists as bench/catalog_methods_bench.py.
const char* const kLocales[] = {"en", "de", "fr"};
const char* const kValues[] = {"0", "1", "3", "-42", "0.125", "1234.5", "1234567.891", "-0.5", "99.99", "100000"};
struct Date {
  int32_t year;
  uint8_t month, day;
};
const Date kDates[] = {{1987, 11, 23}, {2024, 2, 29}, {2000, 1, 1}, {1999, 12, 31}, {2026, 7, 4}};

double calls_per_second(double seconds, size_t per_round, const std::function<bool(size_t)>& call) {
  using clock = std::chrono::steady_clock;
  size_t calls = 0;
  auto start = clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (size_t i = 0; i < per_round; ++i) {
      if (!call(i)) {
        std::fprintf(stderr, "call %zu failed\n", i);
        std::exit(1);
      }
    }
    calls += per_round;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  }
  return double(calls) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  FormatRegistrySpec f;
  f.number["default"] = {};
  f.currency["default"] = {};
  f.date["medium"] = {TemporalLength::Medium, DateInputProfile{InputMode::StrictText, std::nullopt}};
  constexpr size_t kLocaleCount = std::size(kLocales), kValueCount = std::size(kValues),
                   kDateCount = std::size(kDates);

  // Parse inputs are what the formatters write.
  std::vector<std::string> numbers, dates;
  for (const char* l : kLocales) {
    for (const char* v : kValues) numbers.push_back(*cat::format_number(f, l, "default", v));
    for (const Date& d : kDates) dates.push_back(*cat::format_date(f, l, "medium", d.year, d.month, d.day));
  }
  auto value_locale = [&](size_t i) { return kLocales[i / kValueCount]; };
  auto date_locale = [&](size_t i) { return kLocales[i / kDateCount]; };

  std::printf("format_number %.0f\n", calls_per_second(seconds, kLocaleCount * kValueCount, [&](size_t i) {
                return bool(cat::format_number(f, value_locale(i), "default", kValues[i % kValueCount]));
              }));
  std::printf("format_currency %.0f\n", calls_per_second(seconds, kLocaleCount * kValueCount, [&](size_t i) {
                return bool(cat::format_currency(f, value_locale(i), "default", kValues[i % kValueCount], "EUR"));
              }));
  std::printf("format_date %.0f\n", calls_per_second(seconds, kLocaleCount * kDateCount, [&](size_t i) {
                const Date& d = kDates[i % kDateCount];
                return bool(cat::format_date(f, date_locale(i), "medium", d.year, d.month, d.day));
              }));
  std::printf("parse_number %.0f\n", calls_per_second(seconds, numbers.size(), [&](size_t i) {
                return bool(cat::parse_number_json(f, value_locale(i), "default", numbers[i]));
              }));
  std::printf("parse_date %.0f\n", calls_per_second(seconds, dates.size(), [&](size_t i) {
                return bool(cat::parse_date_json(f, date_locale(i), "medium", dates[i]));
              }));
  return 0;
}
