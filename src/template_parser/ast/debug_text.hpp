#pragma once
// The debug text of syntax-tree records: a one-line structured form that shows the type,
// every field in declared order and every nested value, e.g.
//   Token { content: "hi", start_index: 0, end_index: 2, line_col: (1, 1) }
// Lists print as [a, b], optional values as None or Some(x), booleans as true/false,
// texts in double quotes and characters in single quotes with escapes.
// Templates of any depth print without recursion.

#include "template_parser/ast/syntax_tree.hpp"

#include <string>

namespace velto::template_parser::ast {

void append_debug(std::string& out, const Token& v);
void append_debug(std::string& out, const Comment& v);
void append_debug(std::string& out, const Text& v);
void append_debug(std::string& out, const Expr& v);
void append_debug(std::string& out, HtmlAttrKind v);
void append_debug(std::string& out, const HtmlAttr& v);
void append_debug(std::string& out, const FillDataField& v);
void append_debug(std::string& out, const FillDataPattern& v);
void append_debug(std::string& out, const HtmlStartTag& v);
void append_debug(std::string& out, const HtmlEndTag& v);
void append_debug(std::string& out, const StaticNamedSlot& v);
void append_debug(std::string& out, const Node& v);
void append_debug(std::string& out, const TemplateElement& v);
void append_debug(std::string& out, const Template& v);
inline void append_debug(std::string& out, const SharedTemplate& v) { append_debug(out, v.get()); }

void append_debug(std::string& out, bool v);
void append_debug(std::string& out, size_t v);
void append_debug(std::string& out, const std::pair<size_t, size_t>& v);
// A character in single quotes.
void append_debug_char(std::string& out, char32_t c);

void append_debug(std::string& out, std::span<const Token> v);
void append_debug(std::string& out, std::span<const Comment> v);
void append_debug(std::string& out, std::span<const HtmlAttr> v);
void append_debug(std::string& out, std::span<const FillDataField> v);
void append_debug(std::string& out, std::span<const StaticNamedSlot> v);
void append_debug(std::string& out, const List<TemplateElement>& v);
void append_debug(std::string& out, const OptionalToken& v);
void append_debug(std::string& out, const std::optional<bool>& v);
void append_debug(std::string& out, const std::optional<char32_t>& v);
void append_debug(std::string& out, const OptionalBox<FillDataPattern>& v);

template <class T>
std::string debug_text(const T& v) {
  std::string out;
  append_debug(out, v);
  return out;
}

// The member name of an attribute kind: "Static", "Expression", "Template" or "Meta".
const char* kind_name(HtmlAttrKind kind);

}  // namespace velto::template_parser::ast
