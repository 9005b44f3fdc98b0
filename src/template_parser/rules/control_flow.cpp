#include "template_parser/rules/control_flow.hpp"

#include <array>

namespace velto::template_parser::rules {

std::span<const std::string_view> control_flow_tags() {
  static constexpr auto kAll = [] {
    std::array<std::string_view, std::size(kConditionalNames) + std::size(kLoopNames)> all{};
    size_t i = 0;
    for (std::string_view n : kConditionalNames) all[i++] = n;
    for (std::string_view n : kLoopNames) all[i++] = n;
    return all;
  }();
  return kAll;
}

bool is_control_flow_tag(std::string_view name) {
  if (!name.starts_with("y-")) return false;
  for (std::string_view n : control_flow_tags())
    if (n == name) return true;
  return false;
}

std::string_view effective_control_flow_name(const ast::HtmlStartTag& start_tag) {
  const std::string_view name = start_tag.name.content;
  if (is_control_flow_tag(name)) return name;
  // Every control-flow name begins with "y-": most tags carry no such attribute at all.
  bool prefixed = false;
  for (const ast::HtmlAttr& attr : start_tag.attrs)
    prefixed = prefixed || std::string_view(attr.key.content).starts_with("y-");
  if (!prefixed) return name;
  // Priority is the fixed order of the set, not the order of the attributes.
  for (std::string_view flow : control_flow_tags())
    for (const ast::HtmlAttr& attr : start_tag.attrs)
      if (attr.key.content == flow) return flow;
  return name;
}

std::string format_predecessor_list(std::span<const std::string_view> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '<';
    out += names[i];
    out += '>';
  }
  return out;
}

}  // namespace velto::template_parser::rules
