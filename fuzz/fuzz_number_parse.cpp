// Strict number and percent reading and exact decimals on arbitrary bytes: nothing
// crashes; a result is valid exactly when it has a value, and a value is a plain decimal
// that reads as an exact decimal; exact decimals write back to a text that reads to the
// same value; formatting a readable decimal never fails for a plain locale.

#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/numbers.hpp"
#include "i18n/format/number_parse.hpp"
#include "i18n/format/percent.hpp"
#include "i18n/format/profiles.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace velto::i18n;
using namespace velto::i18n::format;

namespace {

void check(const NumberParseResult& r) {
  if ((r.state == ParseState::Valid) != r.value.has_value()) std::abort();
  if (r.value.has_value() == r.error.has_value()) std::abort();
  if (r.value && !parse_exact_decimal(*r.value)) std::abort();
  if (!write_number_parse_result(r)) std::abort();
}

std::shared_ptr<const PercentParserData> data(std::string_view locale) {
  auto tag = parse_format_locale(locale);
  if (!tag) std::abort();
  auto d = build_percent_parser_data(*tag, "fuzz");
  if (!d) std::abort();
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const auto english = data("en");
  static const auto arabic = data("ar-u-nu-arab");
  static const auto hindi = data("hi");
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  for (const auto* d : {english.get(), arabic.get(), hindi.get()}) {
    check(parse_number_text(d->symbols, text));
    check(parse_number_input(d->symbols, NumberNotation::DecimalOrScientific, text));
    check(parse_percent_input(*d, PercentAffix::Required, text));
    check(parse_percent_input(*d, PercentAffix::Omit, text));
  }
  auto decimal = parse_exact_decimal(text);
  if (decimal) {
    std::string plain = decimal_to_plain_text(*decimal);
    auto again = parse_exact_decimal(plain);
    if (!again || decimal_to_plain_text(*again) != plain) std::abort();
    if (size <= 64) {
      static const ProfileMap<NumberProfile> profiles = {{"n", {}}};
      if (!format_number_value(profiles, "en", "n", text)) std::abort();
    }
  }
  return 0;
}
