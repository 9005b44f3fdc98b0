// Formatting calls per second of the locale layer: numbers, percents, currencies and
// relative times through named profiles, each call the whole path a compiled catalog
// method takes (profile lookup, strict locale parse, exact decimal read, cached ICU
// formatter, UTF-8 result). The values and locales are those of bench/locale_format_bench.py,
// which times Babel and PyICU on them and prints the ratios.
//
//   cmake --build build --target locale_format_bench && build/bench/locale_format_bench [seconds]
//   Output: one line per kind, "<kind> <calls per second>".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "i18n/format/numbers.hpp"
#include "i18n/format/relative_time.hpp"

namespace {

using namespace velto::i18n;
using namespace velto::i18n::format;

const char* const kLocales[] = {"en", "de", "fr"};
const char* const kValues[] = {"0", "1", "3", "-42", "0.125", "1234.5", "1234567.891", "-0.5", "99.99", "100000"};

double calls_per_second(double seconds, const std::function<bool(const char*, const char*)>& call) {
  using clock = std::chrono::steady_clock;
  size_t calls = 0;
  auto start = clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (const char* locale : kLocales) {
      for (const char* value : kValues) {
        if (!call(locale, value)) {
          std::fprintf(stderr, "formatting failed for %s %s\n", locale, value);
          std::exit(1);
        }
        ++calls;
      }
    }
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  }
  return double(calls) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  ProfileMap<NumberProfile> numbers{{"default", {}}};
  ProfileMap<PercentProfile> percents{{"default", {}}};
  ProfileMap<EmptyProfile> currencies{{"default", {}}};
  ProfileMap<RelativeTimeProfile> relative{{"default", {}}};
  std::printf("number %.0f\n", calls_per_second(seconds, [&](const char* l, const char* v) {
                return bool(format_number_value(numbers, l, "default", v));
              }));
  std::printf("percent %.0f\n", calls_per_second(seconds, [&](const char* l, const char* v) {
                return bool(format_percent_value(percents, l, "default", v));
              }));
  std::printf("currency %.0f\n", calls_per_second(seconds, [&](const char* l, const char* v) {
                return bool(format_currency_value(currencies, l, "default", v, "EUR"));
              }));
  std::printf("relative_time %.0f\n", calls_per_second(seconds, [&](const char* l, const char* v) {
                return bool(format_relative_time(relative, l, "default", v, "day"));
              }));
  return 0;
}
