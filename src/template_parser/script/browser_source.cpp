// Free identifiers of a browser snippet, found by wrapping it into an async function.

#include <algorithm>
#include <string>

#include "jssyntax/jssyntax.hpp"
#include "support/utf8.hpp"
#include "template_parser/script/script_analysis.hpp"
#include "template_parser/script/sorting.hpp"

namespace velto::template_parser::script {

namespace js = velto::jssyntax;

namespace {

constexpr std::string_view kExpressionPrefix =
    "async function __velto_browser_expression__() { return (\n";
constexpr std::string_view kExpressionSuffix = "\n); }";
constexpr std::string_view kStatementPrefix = "async function __velto_browser_expression__() {\n";
constexpr std::string_view kStatementSuffix = "\n}";

// The snippet can close the wrapper itself (`a); } function f() { (b`, `a } {`, `a), (b`)
// and still leave a valid program. Only a program that is exactly the wrapper's function,
// with its own parentheses (or braces) enclosing the whole snippet, holds one snippet.
bool is_wrapper_shape(const js::Node* program, BrowserMode mode, uint32_t prefix,
                      uint32_t input, uint32_t total) {
  if (program->count != 1) return false;
  const js::Node* fn = program->items[0];
  if (fn->kind != js::NodeKind::FunctionDeclaration || fn->end != total) return false;
  const js::Node* body = fn->body();
  // The body's braces: `{` just before the prefix's last line break (or ` return (`).
  if (mode == BrowserMode::Statement)
    return body->start == prefix - 2 && body->end == total;
  if (body->count != 1) return false;
  const js::Node* ret = body->items[0];
  if (ret->kind != js::NodeKind::ReturnStatement || !ret->argument()) return false;
  const js::Node* paren = ret->argument();
  // "(\n" + input + "\n)": the parentheses two bytes outside the snippet on each side.
  return paren->kind == js::NodeKind::ParenthesizedExpression && paren->start == prefix - 2 &&
         paren->end == prefix + input + 2;
}

}  // namespace

std::optional<BrowserMode> parse_browser_mode(std::string_view name) {
  if (name == "expression") return BrowserMode::Expression;
  if (name == "statement") return BrowserMode::Statement;
  return std::nullopt;
}

BrowserAnalysis analyze_browser_source(std::string_view input, BrowserMode mode) {
  const bool expression = mode == BrowserMode::Expression;
  const std::string_view prefix = expression ? kExpressionPrefix : kStatementPrefix;
  const std::string_view suffix = expression ? kExpressionSuffix : kStatementSuffix;
  BrowserAnalysis out;
  // Offsets are 32-bit: a wrapped text past them cannot be analysed.
  if (input.size() > support::kMaxInputBytes - prefix.size() - suffix.size()) return out;
  std::string wrapped;
  wrapped.reserve(prefix.size() + input.size() + suffix.size());
  wrapped.append(prefix).append(input).append(suffix);

  auto tree = js::parse_module(wrapped);
  if (!tree.ok() || !tree->ok()) return out;
  const auto p = static_cast<uint32_t>(prefix.size());
  const auto l = static_cast<uint32_t>(input.size());
  if (!is_wrapper_shape(tree->program, mode, p, l, static_cast<uint32_t>(wrapped.size())))
    return out;
  js::Semantic sem = js::analyze(*tree);
  if (!sem.ok()) return out;

  for (const js::UnresolvedName& u : sem.unresolved) {
    for (uint32_t r : u.references) {
      const js::Reference& ref = sem.references[r];
      const uint32_t start = ref.start(), end = ref.end();
      if (start >= p && end <= p + l && start < end)
        out.identifiers.push_back({std::string(u.name), start - p, end - p});
    }
  }
  sort_free_identifiers(out.identifiers);
  out.ok = true;
  return out;
}

}  // namespace velto::template_parser::script
