#pragma once
// The attribute that selects the rendered tag of `<y-element>` and `<y-component>`, and the
// filter of the attributes that count against a tag rule's attribute lists.

#include <string_view>

#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::rules {

// `is` on a dynamic tag: any ASCII case on y-element, exactly "is" on y-component.
bool is_dynamic_tag_is_attribute(std::string_view tag_name, std::string_view key);
// `y-is` on a dynamic tag: "y-" then "is" in any ASCII case on y-element, exactly "y-is" on
// y-component.
bool is_dynamic_tag_y_is_attribute(std::string_view tag_name, std::string_view key);

// Whether an attribute counts against a tag rule: meta attributes, "y-bind", "$y-props" and
// "y-$y-props" never do, and on a component tag neither do event handlers ("@..." or
// "x-on:...", with or without one leading "y-").
bool is_rule_counted_attribute(const ast::HtmlAttr& attr, bool is_component);

// Calls f(attr) for each rule-counted attribute of `attrs`, in order.
template <class F>
void for_each_rule_counted_attribute(std::span<const ast::HtmlAttr> attrs, bool is_component,
                                     F&& f) {
  for (const ast::HtmlAttr& attr : attrs)
    if (is_rule_counted_attribute(attr, is_component)) f(attr);
}

}  // namespace velto::template_parser::rules
