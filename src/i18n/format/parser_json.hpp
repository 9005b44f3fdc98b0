#pragma once
// The number and percent maps of the browser parser artifact: what a browser needs to read
// numbers and percentages by exactly the server's rules (number_parse.hpp, percent.hpp).
//
// Contract
// - Compact JSON, keys in the order given (alphabetical), standard JSON escaping; bidi
//   marks in sign affixes are written as raw UTF-8, never escaped. Maps are written in
//   profile-name byte order; an empty map is {}.
// - NumberParser object: decimal, digits (ten one-character strings, 0 to 9), grouping,
//   minus_prefix, minus_suffix, notation, plus_prefix, plus_suffix, primary_group,
//   secondary_group. The numbering system name is not part of it.
// - PercentParser object: affix, numbers (a NumberParser whose notation is always
//   "decimal"), patterns (negative, explicit plus, plain; each {negative, prefix,
//   suffix}).
// - Writers append to the caller's writer and return writer.ok(); a failure (a text that
//   is not UTF-8) stays in the writer for the caller to report as
//   "I18N_BROWSER_PARSER_JSON".
// - The browser runtime that reads these maps must run the reader's steps in the same
//   order, and refuse a signed body inside a signed percent pattern, as the server does.

#include "i18n/format/number_parse.hpp"
#include "i18n/format/percent.hpp"
#include "i18n/format/registry.hpp"
#include "support/json.hpp"

#include <map>
#include <memory>
#include <string>

namespace velto::i18n::format {

struct NumberParser {
  std::shared_ptr<const NumberSymbols> symbols;
  NumberNotation notation = NumberNotation::Decimal;
};

struct PercentParser {
  PercentAffix affix = PercentAffix::Required;
  std::shared_ptr<const PercentParserData> data;
};

bool write_number_parser(const NumberSymbols& symbols, NumberNotation notation, support::json::Writer& writer);
bool write_number_parsers(const std::map<std::string, NumberParser>& parsers, support::json::Writer& writer);
bool write_percent_parsers(const std::map<std::string, PercentParser>& parsers, support::json::Writer& writer);

}  // namespace velto::i18n::format
