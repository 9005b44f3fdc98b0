/*
 * Turns grammar rules into display names for error messages, using a name table indexed by each
 * rule's numeric value and a joiner that lists several rules in English.
 */
#include "template_parser/grammar/grammar_rule.hpp"

#include <array>

namespace velto::template_parser::grammar {

std::string_view fmt_rule_name(GrammarRule rule) {
  // The entries must follow the GrammarRule numbering, because a rule's value is its index. The
  // array length is kGrammarRuleCount, so any entries past the listed names would be empty views.
  static constexpr std::array<std::string_view, kGrammarRuleCount> kNames = {
      "EOI",
      "template",
      "template_element",
      "html_comment",
      "html_comment_content",
      "html_directive",
      "directive_content",
      "html_processing_instruction",
      "processing_instruction_content",
      "html_raw",
      "html_raw_start_tag",
      "html_raw_end_tag",
      "html_raw_content",
      "html_raw_tag_name",
      "html_text_container",
      "html_script",
      "html_script_start_tag",
      "html_script_end_tag",
      "html_script_content",
      "html_script_text",
      "html_script_tag_name",
      "html_style",
      "html_style_start_tag",
      "html_style_end_tag",
      "html_style_content",
      "html_style_text",
      "html_style_tag_name",
      "html_textarea",
      "html_textarea_start_tag",
      "html_textarea_end_tag",
      "html_textarea_content",
      "html_textarea_text",
      "html_textarea_tag_name",
      "html_title",
      "html_title_start_tag",
      "html_title_end_tag",
      "html_title_content",
      "html_title_text",
      "html_title_tag_name",
      "html_tag",
      "html_start_tag",
      "html_end_tag",
      "html_self_closing_tag",
      "html_tag_name",
      "html_attribute",
      "html_meta_attribute_name",
      "html_attribute_name",
      "html_attribute_value",
      "double_quoted_value",
      "single_quoted_value",
      "unquoted_value",
      "template_expression",
      "template_comment",
      "template_comment_content",
      "text",
      "python_expr",
      "python_comment",
      "python_str_triple_double",
      "python_str_triple_single",
      "python_str_double",
      "python_str_single",
      "python_esc",
      "python_nested_curly",
      "python_other_char",
      "fill_data_pattern",
      "fill_data_destructure",
      "fill_data_item",
      "fill_data_rest",
      "fill_data_field",
      "fill_data_identifier",
      "fill_data_ws",
      "fill_data_ws_required",
      "spacing",
      "spacing_with_whitespace",
      "WHITESPACE",
  };
  auto index = static_cast<size_t>(rule);
  // A value outside the table, such as one cast from an out-of-range integer, gives "unknown_rule"
  // instead of reading past the array.
  return index < kNames.size() ? kNames[index] : std::string_view("unknown_rule");
}

std::string join_rule_names(std::span<const GrammarRule> rules) {
  std::string out;
  const size_t n = rules.size();
  for (size_t i = 0; i < n; ++i) {
    // Two names join as "a or b" and three or more as "a, b, or c"; a single name stands alone,
    // and an empty list gives an empty string.
    if (i > 0) {
      if (n == 2) {
        out += " or ";
      } else {
        out += i + 1 == n ? ", or " : ", ";
      }
    }
    out += fmt_rule_name(rules[i]);
  }
  return out;
}

}  // namespace velto::template_parser::grammar
