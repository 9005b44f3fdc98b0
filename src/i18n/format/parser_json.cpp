/*
 * Writes the number and percent parser maps as JSON objects through a caller-supplied writer.
 * write_number_parsers and write_percent_parsers walk each std::map in key order, and both reuse
 * write_number_parser for each symbol set. No writer returns early: each writes all its entries
 * and then reports the writer's ok state.
 */
#include "i18n/format/parser_json.hpp"

namespace velto::i18n::format {

namespace {

using support::json::Writer;

void string_entry(Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

}  // namespace

bool write_number_parser(const NumberSymbols& s, NumberNotation notation, Writer& w) {
  w.begin_object();
  string_entry(w, "decimal", s.decimal);
  w.key("digits");
  w.begin_array();
  // The digits are written in the stored order, giving one string per digit value.
  for (const std::string& digit : s.digits) w.string(digit);
  w.end_array();
  string_entry(w, "grouping", s.grouping);
  string_entry(w, "minus_prefix", s.minus_prefix);
  string_entry(w, "minus_suffix", s.minus_suffix);
  // The notation entry is written between minus_suffix and plus_prefix to keep the keys
  // alphabetical.
  write_notation_entry(w, notation);
  string_entry(w, "plus_prefix", s.plus_prefix);
  string_entry(w, "plus_suffix", s.plus_suffix);
  w.key("primary_group");
  w.u64(s.primary_group);
  w.key("secondary_group");
  w.u64(s.secondary_group);
  w.end_object();
  return w.ok();
}

bool write_number_parsers(const std::map<std::string, NumberParser>& parsers, Writer& w) {
  w.begin_object();
  for (const auto& [name, parser] : parsers) {
    w.key(name);
    // The per-parser result is ignored, because a failure stays in the writer and shows in the
    // final ok().
    write_number_parser(*parser.symbols, parser.notation, w);
  }
  w.end_object();
  return w.ok();
}

bool write_percent_parsers(const std::map<std::string, PercentParser>& parsers, Writer& w) {
  w.begin_object();
  for (const auto& [name, parser] : parsers) {
    w.key(name);
    w.begin_object();
    write_percent_affix_entry(w, parser.affix);
    w.key("numbers");
    // The percent symbols are always written with decimal notation.
    write_number_parser(parser.data->symbols, NumberNotation::Decimal, w);
    w.key("patterns");
    w.begin_array();
    // The patterns are written in their stored order: negative, explicit plus, plain.
    for (const PercentPattern& p : parser.data->patterns) {
      w.begin_object();
      w.key("negative");
      w.boolean(p.negative);
      string_entry(w, "prefix", p.prefix);
      string_entry(w, "suffix", p.suffix);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
  return w.ok();
}

}  // namespace velto::i18n::format
