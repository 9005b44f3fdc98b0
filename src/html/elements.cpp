#include "html/elements.hpp"

#include "support/ascii.hpp"

namespace velto::html {

namespace {

using table::kElements;

constexpr bool sorted_lower_case() {
  for (size_t i = 0; i < std::size(kElements); ++i) {
    const std::string_view name = kElements[i].name;
    if (name.empty() || name.size() > table::kLongestName || name[0] < 'a' || name[0] > 'z') return false;
    for (char c : name)
      if (support::is_ascii_upper(c)) return false;
    if (i > 0 && !(kElements[i - 1].name < name)) return false;
  }
  return true;
}
static_assert(sorted_lower_case(), "the table's names are lower case, sorted, and start with a letter");

}  // namespace

// The names below are lower case: only the name read is folded.
using table::names;

bool is_html_integration_point(Namespace ns, std::string_view name, std::string_view encoding) {
  if (ns == Namespace::Svg) return names(name, "foreignobject") || names(name, "desc") || names(name, "title");
  if (ns == Namespace::MathMl && names(name, "annotation-xml"))
    return names(encoding, "text/html") || names(encoding, "application/xhtml+xml");
  return false;
}

bool is_mathml_text_integration_point(Namespace ns, std::string_view name) {
  return ns == Namespace::MathMl && (names(name, "mi") || names(name, "mo") || names(name, "mn") ||
                                     names(name, "ms") || names(name, "mtext"));
}

bool stays_mathml_in_text_integration_point(std::string_view name) {
  return names(name, "mglyph") || names(name, "malignmark");
}

bool is_breakout_font_attribute(std::string_view attribute_name) {
  return names(attribute_name, "color") || names(attribute_name, "face") || names(attribute_name, "size");
}

bool is_breakout_end_tag(std::string_view name) {
  return (name.size() == 1 && support::ascii_lower(name[0]) == 'p') ||
         (name.size() == 2 && names(name, "br"));
}

bool ends_scope(Scope scope, Namespace ns, std::string_view name) {
  if (ns != Namespace::Html) {
    // Every integration point ends the scopes but the table and select ones; annotation-xml
    // whatever its encoding.
    if (scope == Scope::Table) return false;
    if (scope == Scope::Select) return true;
    if (ns == Namespace::Svg) return is_html_integration_point(ns, name, {});
    return is_mathml_text_integration_point(ns, name) || names(name, "annotation-xml");
  }
  const uint32_t traits = element_traits(name);
  switch (scope) {
    case Scope::Default: return traits & kButtonScopeEnd;
    case Scope::ListItem: return traits & (kButtonScopeEnd | kListItemScopeEnd);
    case Scope::Button: return (traits & kButtonScopeEnd) || names(name, "button");
    case Scope::Table: return traits & kTableScopeEnd;
    case Scope::Select: return !names(name, "optgroup") && !names(name, "option");
  }
  return false;
}

}  // namespace velto::html
