#pragma once
// The parser's view of the template grammar: rule matches, runs and positioned errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_range.hpp"
#include "support/result.hpp"
#include "template_parser/grammar/grammar_error.hpp"
#include "template_parser/grammar/grammar_rule.hpp"
#include "template_parser/grammar/grammar_tree.hpp"
#include "template_parser/grammar/run_grammar.hpp"

namespace velto::template_parser::parser {

using grammar::GrammarError;
using grammar::GrammarMatch;
using grammar::GrammarRule;
using grammar::GrammarTree;

inline GrammarRule rule_of(const GrammarMatch& m) { return m.rule(); }
inline uint32_t start_of(const GrammarMatch& m) { return m.start(); }
inline uint32_t end_of(const GrammarMatch& m) { return m.end(); }
inline bool has_children(const GrammarMatch& m) { return m.has_children(); }
inline GrammarMatch first_child(const GrammarMatch& m) { return m.first_child(); }
// The direct children of a match, in order, in one allocation (none for a leaf). Where a
// walk in order is enough, `m.children()` gives them without any.
inline std::vector<GrammarMatch> children_of(const GrammarMatch& m) {
  std::vector<GrammarMatch> out;
  const GrammarMatch::Children children = m.children();
  if (children.empty()) return out;
  out.reserve(children.size());
  for (GrammarMatch c : children) out.push_back(c);
  return out;
}
inline std::string rule_name(GrammarRule r) { return std::string(grammar::fmt_rule_name(r)); }

// Runs `start` over `text`, which must outlive the tree.
inline support::Result<GrammarTree, GrammarError> run_grammar(GrammarRule start,
                                                              std::string_view text) {
  return grammar::run_template_grammar(start, text);
}

// Where a grammar error stands: a position has start == end and equal pairs.
struct ErrorLocation : support::ByteRange {
  std::pair<uint32_t, uint32_t> start_line_col;
  std::pair<uint32_t, uint32_t> end_line_col;
};
inline ErrorLocation error_location(const GrammarError& error) {
  return ErrorLocation{error.location.start, error.location.end,
                       {error.line_col.start.line, error.line_col.start.column},
                       {error.line_col.end.line, error.line_col.end.column}};
}

// The failure's location moved by `offset` bytes, re-issued over `source` with `message`; a
// position stays a position and a span a span. Absent when the moved location does not fall
// on character boundaries inside `source`.
std::optional<GrammarError> reissue_error(const GrammarError& error, uint32_t offset,
                                          std::string_view source, std::string message);

inline std::string grammar_error_text(const GrammarError& error) {
  return grammar::grammar_error_message(error);
}
inline std::string render_error(const GrammarError& error) {
  return grammar::render_grammar_error(error);
}
inline GrammarError error_at_span(std::string_view source, uint32_t start, uint32_t end,
                                  std::string message) {
  return grammar::grammar_error_at_span(source, start, end, std::move(message));
}
inline GrammarError error_at_position(std::string_view source, uint32_t position,
                                      std::string message) {
  return grammar::grammar_error_at_position(source, position, std::move(message));
}

}  // namespace velto::template_parser::parser
