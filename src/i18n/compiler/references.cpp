#include "i18n/compiler/references.hpp"

namespace velto::i18n::compiler {

namespace {

using Kind = fluent::InlineExpression::Kind;

// Calls `visit` on every inline expression of the pattern in document order; `visit` returns
// false to stop the walk.
template <class Visit>
bool walk_pattern(const fluent::Pattern& pattern, Visit& visit);

template <class Visit>
bool walk_inline(const fluent::InlineExpression& e, Visit& visit);

template <class Visit>
bool walk_expression(const fluent::Expression& e, Visit& visit) {
  if (!walk_inline(e.inline_expression, visit)) return false;
  if (!e.is_select) return true;
  for (const fluent::Variant& variant : e.variants) {
    if (!walk_pattern(variant.value, visit)) return false;
  }
  return true;
}

template <class Visit>
bool walk_inline(const fluent::InlineExpression& e, Visit& visit) {
  if (!visit(e)) return false;
  if ((e.kind == Kind::FunctionReference || e.kind == Kind::TermReference) && e.arguments) {
    for (const auto& argument : e.arguments->positional) {
      if (!walk_inline(argument, visit)) return false;
    }
    for (const auto& argument : e.arguments->named) {
      if (!walk_inline(argument.value, visit)) return false;
    }
  }
  if (e.kind == Kind::Placeable && e.expression) return walk_expression(*e.expression, visit);
  return true;
}

template <class Visit>
bool walk_pattern(const fluent::Pattern& pattern, Visit& visit) {
  for (const fluent::PatternElement& element : pattern.elements) {
    if (element.is_placeable && element.expression && !walk_expression(*element.expression, visit)) return false;
  }
  return true;
}

}  // namespace

std::vector<CompileOutput> collect_message_references(const fluent::Pattern& pattern) {
  std::vector<CompileOutput> out;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == Kind::MessageReference) {
      CompileOutput key{std::string(e.id.name.view()), std::nullopt};
      if (e.attribute) key.attribute = std::string(e.attribute->name.view());
      out.push_back(std::move(key));
    }
    return true;
  };
  walk_pattern(pattern, visit);
  return out;
}

std::vector<std::string> collect_term_references(const fluent::Pattern& pattern) {
  std::vector<std::string> out;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == Kind::TermReference) out.emplace_back(e.id.name.view());
    return true;
  };
  walk_pattern(pattern, visit);
  return out;
}

std::optional<ByteRange> find_variable_span(const fluent::Pattern& pattern, std::string_view name) {
  std::optional<ByteRange> found;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == Kind::VariableReference && e.id.name.view() == name) {
      found = ByteRange{e.id.name.start(), e.id.name.end()};
      return false;
    }
    return true;
  };
  walk_pattern(pattern, visit);
  return found;
}

CompileOutput output_from_key(std::string_view key) {
  const size_t dot = key.find('.');
  if (dot == std::string_view::npos) return {std::string(key), std::nullopt};
  return {std::string(key.substr(0, dot)), std::string(key.substr(dot + 1))};
}

}  // namespace velto::i18n::compiler
