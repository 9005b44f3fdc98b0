#include "template_parser/compiler/values.hpp"

#include <utility>
#include <variant>

#include "template_parser/lang/identifier.hpp"

namespace velto::template_parser::compiler {

PyValue source_argument() { return PyValue::raw("source"); }

PyValue span_value(size_t start, size_t end) {
  std::vector<PyValue> items;
  items.reserve(2);
  items.push_back(PyValue::integer(start));
  items.push_back(PyValue::integer(end));
  return PyValue::tuple(std::move(items));
}

PyValue node_span(const ast::Node& node) {
  const size_t start = node.start_tag().token.start_index;
  if (const auto* body = std::get_if<ast::Node::WithBody>(&node.value))
    return span_value(start, body->end_tag.token.end_index);
  return span_value(start, node.start_tag().token.end_index);
}

PyValue token_texts_tuple(const std::vector<ast::Token>& tokens) {
  std::vector<PyValue> items;
  items.reserve(tokens.size());
  for (const ast::Token& t : tokens) items.push_back(PyValue::quoted(t.content));
  return PyValue::tuple(std::move(items));
}

PyValue names_tuple(std::vector<std::string> names) {
  std::vector<PyValue> items;
  items.reserve(names.size());
  for (std::string& n : names) items.push_back(PyValue::quoted(std::move(n)));
  return PyValue::tuple(std::move(items));
}

std::vector<std::string> normalized_unique_names(const std::vector<ast::Token>& tokens) {
  std::vector<std::string> out;
  lang::StringSet seen;
  for (const ast::Token& t : tokens) {
    std::string name = lang::normalize_identifier(t.content);
    if (lang::string_set_contains(seen, name)) continue;
    seen.insert(name);
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace velto::template_parser::compiler
