/*
 * Classifies attribute keys for the dynamic-tag and tag-rule checks: y-element matching folds
 * ASCII case, y-component matching is exact, and other tags match neither.
 */
#include "template_parser/rules/attribute_tests.hpp"

#include "template_parser/rules/text.hpp"

namespace velto::template_parser::rules {

bool is_dynamic_tag_is_attribute(std::string_view tag_name, std::string_view key) {
  if (is_prefixed_name(tag_name, "element")) return support::ascii_iequals(key, "is");
  if (is_prefixed_name(tag_name, "component")) return key == "is";
  return false;
}

bool is_dynamic_tag_y_is_attribute(std::string_view tag_name, std::string_view key) {
  if (is_prefixed_name(tag_name, "element")) return is_prefixed_name(key, "is");
  if (is_prefixed_name(tag_name, "component")) return key == "y-is";
  return false;
}

bool is_rule_counted_attribute(const ast::HtmlAttr& attr, bool is_component) {
  if (attr.kind == ast::HtmlAttrKind::Meta) return false;
  std::string_view key = attr.key.content;
  if (key == "y-bind" || key == "$y-props" || key == "y-$y-props") return false;
  if (is_component) {
    // Strips only one leading "y-" on a component, so "y-@click" and "y-x-on:click" are skipped
    // too, while "y-y-@click" still counts.
    if (key.starts_with("y-")) key.remove_prefix(2);
    if (key.starts_with("@") || key.starts_with("x-on:")) return false;
  }
  return true;
}

}  // namespace velto::template_parser::rules
