/*
 * Walks one authored pattern through walk_fluent with a small visitor per question: message
 * references as outputs, term names, and the name range of a variable's first use. output_from_key
 * turns a key text back into an output. The collectors keep references in walk order, repeats
 * included.
 */
#include "i18n/compiler/references.hpp"

#include "i18n/compiler/fluent_walk.hpp"

namespace velto::i18n::compiler {

namespace {

using Kind = fluent::InlineExpression::Kind;

}  // namespace

std::vector<CompileOutput> collect_message_references(const fluent::Pattern& pattern) {
  std::vector<CompileOutput> out;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == Kind::MessageReference) {
      CompileOutput key{std::string(e.id.name.view()), std::nullopt};
      if (e.attribute) key.attribute = std::string(e.attribute->name.view());
      out.push_back(std::move(key));
    }
  };
  walk_fluent(pattern, visit);
  return out;
}

std::vector<std::string> collect_term_references(const fluent::Pattern& pattern) {
  std::vector<std::string> out;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == Kind::TermReference) out.emplace_back(e.id.name.view());
  };
  walk_fluent(pattern, visit);
  return out;
}

std::optional<ByteRange> find_variable_span(const fluent::Pattern& pattern, std::string_view name) {
  std::optional<ByteRange> found;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == Kind::VariableReference && e.id.name.view() == name) {
      found = ByteRange{e.id.name.start(), e.id.name.end()};
      // Returning false on a match keeps the first reference's range in found; every other
      // expression returns true so the walk goes on.
      return false;
    }
    return true;
  };
  walk_fluent(pattern, visit);
  return found;
}

CompileOutput output_from_key(std::string_view key) {
  // Splits at the first dot only: "a.b.c" gives id "a" with attribute "b.c", "id." gives an empty
  // attribute, and "id" gives none.
  const size_t dot = key.find('.');
  if (dot == std::string_view::npos) return {std::string(key), std::nullopt};
  return {std::string(key.substr(0, dot)), std::string(key.substr(dot + 1))};
}

}  // namespace velto::i18n::compiler
