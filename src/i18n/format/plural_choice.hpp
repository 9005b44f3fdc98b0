#pragma once
// The plural category of an exact decimal, for the formatters whose pattern it chooses (unit
// names, relative time). ICU reads the operands of a number as doubles: its category is the
// one of the digits written only while they are few (fluent::doubles_keep_operands); longer
// decimals take the category of the locale's rule conditions on the digits as written
// (fluent/plural_conditions.hpp), as the catalog's plural selectors do.
//
// Contract
// - icu_is_exact(value): whether ICU's category of its formatted value is the exact one.
//   Needs no ICU call.
// - plural_choice(tag): the cardinal rules of a locale tag, built once per tag (format
//   cache); every member is safe to call from several threads.
// - category(value, formatted): `formatted` is ICU's formatting of `value` with its fraction
//   digits shown (any style); ICU's category of it when icu_is_exact, the exact one
//   otherwise. The sign takes no part.
// - sample(keyword): a non-negative count that ICU, writing at most three fraction digits,
//   files under that keyword; positive when the rules have a positive one. Nothing when they
//   have none.
// - Errors are ICU error names.

#include "i18n/format/error.hpp"
#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/locale.hpp"

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <memory>

namespace velto::i18n::format {

class PluralChoice {
 public:
  struct Impl;
  explicit PluralChoice(std::unique_ptr<Impl> impl);
  ~PluralChoice();

  static bool icu_is_exact(const ExactDecimal& value);
  FormatResult<icu::UnicodeString> icu_category(const icu::number::FormattedNumber& formatted) const;
  FormatResult<icu::UnicodeString> exact_category(const ExactDecimal& value) const;
  FormatResult<icu::UnicodeString> category(const ExactDecimal& value,
                                            const icu::number::FormattedNumber& formatted) const {
    return icu_is_exact(value) ? icu_category(formatted) : exact_category(value);
  }
  const double* sample(const icu::UnicodeString& keyword) const;

 private:
  std::unique_ptr<Impl> impl_;
};

FormatResult<std::shared_ptr<const PluralChoice>> plural_choice(const LanguageTag& tag);

}  // namespace velto::i18n::format
