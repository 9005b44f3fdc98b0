/*
 * Reads @param declarations from a message's attached comment and runs the parameter passes built
 * on them. parse_param_declarations trims each comment line, parses its type, variable and
 * optional description, and stops at the first bad line. declared_param_types reduces the result
 * to name and type. check_unused_params compares those names with the variables gathered from the
 * value and attributes. message_definition_diagnostic finds where the message is defined in the
 * catalog source so a diagnostic can be placed on it.
 */
#include "i18n/compiler/params.hpp"

#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/fluent_walk.hpp"
#include "support/quoted.hpp"
#include "support/utf8.hpp"

#include <unicode/uchar.h>

namespace velto::i18n::compiler {

using format::plain_diagnostic;

namespace {

// ICU's Unicode White_Space property, so no-break and ideographic spaces count as white space as
// well as ASCII ones.
bool is_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_start(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t at = pos;
    // decode_utf8 advances pos past the character, so `at` keeps its first byte; an all-white
    // input yields an empty view.
    if (!is_white(support::decode_utf8(s, pos))) return s.substr(at);
  }
  return {};
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && support::is_utf8_continuation(static_cast<unsigned char>(s[start]))) --start;
    size_t pos = start;
    if (!is_white(support::decode_utf8(s, pos))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Length of the first word (up to the first white-space character).
size_t first_word_length(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t at = pos;
    // Returns the byte offset of the first white character; for "$name - text" that is 5.
    if (is_white(support::decode_utf8(s, pos))) return at;
  }
  return s.size();
}

bool accepted_type(std::string_view t) {
  // Exact byte comparison, so "String" or "integer" are rejected.
  return t == "str" || t == "int" || t == "Decimal" || t == "Slot" || t == "datetime";
}

bool name_char(char c) {
  // ASCII letters, digits and underscore only; a hyphen ends the name's validity.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

I18nDiagnostic param_declaration_diagnostic(const char* code, std::string message_text, const CatalogSpec& catalog,
                                            const fluent::Message& message, uint32_t line_start, uint32_t line_end) {
  auto d = place_diagnostic(plain_diagnostic(code, std::move(message_text)), catalog.path, catalog.source, line_start,
                            line_end);
  return with_message_id(std::move(d), message.id.name.view());
}

I18nResult<ParamDeclarations> parse_param_declarations(const fluent::Message& message, const CatalogSpec& catalog) {
  ParamDeclarations out;
  // A message without an attached comment declares nothing, which is not an error.
  if (!message.comment) return out;
  for (const auto& slice : message.comment->content) {
    auto fail = [&](const char* code, std::string text) {
      return support::make_err(
          param_declaration_diagnostic(code, std::move(text), catalog, message, slice.start(), slice.end()));
    };
    std::string_view line = trim(slice.view());
    // A prefix test, so "@parameter" is taken as a declaration here and then fails as syntax.
    if (line.size() < 6 || line.substr(0, 6) != "@param") continue;
    auto syntax = [&] { return fail("I18N_PARAM_SYNTAX", "invalid @param declaration " + support::quoted(line)); };
    std::string_view rest = trim(line.substr(6));
    if (rest.empty() || rest.front() != '{') return syntax();
    // The type runs to the first '}'; "{}" gives an empty type, which is reported as unsupported.
    size_t close = rest.find('}', 1);
    if (close == std::string_view::npos) return syntax();
    std::string_view type = rest.substr(1, close - 1);
    if (!accepted_type(type)) {
      return fail("I18N_PARAM_TYPE_UNSUPPORTED", "unsupported @param type " + support::quoted(type));
    }
    std::string_view after = trim(rest.substr(close + 1));
    if (after.empty() || after.front() != '$') return syntax();
    // The token runs to the first white space, so "$count-items" stays one token and fails on the
    // hyphen.
    std::string_view token = after.substr(0, first_word_length(after));
    std::string_view name = token.substr(1);
    bool valid = !name.empty();
    for (char c : name) valid = valid && name_char(c);
    if (!valid) return fail("I18N_PARAM_SYNTAX", "invalid @param variable " + support::quoted(token));
    // Anything after the variable must start with '-'; "- " followed by nothing gives no
    // description rather than an empty one.
    std::string_view tail = trim(after.substr(token.size()));
    std::optional<std::string> description;
    if (!tail.empty()) {
      if (tail.front() != '-') {
        return fail("I18N_PARAM_SYNTAX", "invalid @param description in " + support::quoted(line) +
                                             "; expected '-' before the description");
      }
      std::string_view text = trim(tail.substr(1));
      if (!text.empty()) description = std::string(text);
    }
    std::string key(name);
    // A repeated name fails instead of replacing the earlier declaration.
    if (out.count(key)) return fail("I18N_PARAM_DUPLICATE", "duplicate @param for $" + key);
    out.emplace(std::move(key), ParamDeclaration{std::string(type), std::move(description), slice.start(), slice.end()});
  }
  return out;
}

I18nResult<DeclaredParamTypes> declared_param_types(const fluent::Message& message, const CatalogSpec& catalog) {
  auto declarations = parse_param_declarations(message, catalog);
  if (!declarations) return support::make_err(std::move(declarations).error());
  DeclaredParamTypes out;
  // Descriptions and comment ranges are dropped; only name to type remains.
  for (auto& [name, declaration] : *declarations) out.emplace(name, std::move(declaration.type_name));
  return out;
}

namespace {

template <class Node>
void collect_variables(const Node& root, std::vector<std::string>& out) {
  walk_fluent(root, [&](const fluent::InlineExpression& e) {
    // Only variable references are kept; message and term references contribute no names.
    if (e.kind == fluent::InlineExpression::Kind::VariableReference) out.emplace_back(e.id.name.view());
  });
}

}  // namespace

void collect_expression_variables(const fluent::InlineExpression& e, std::vector<std::string>& out) {
  collect_variables(e, out);
}

std::vector<std::string> collect_pattern_variables(const fluent::Pattern& pattern) {
  std::vector<std::string> out;
  collect_variables(pattern, out);
  return out;
}

std::set<std::string> pattern_variables(const fluent::Pattern& pattern) {
  auto list = collect_pattern_variables(pattern);
  // The set sorts by bytes and drops repeats.
  return std::set<std::string>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

I18nResult<Unit> check_unused_params(const fluent::Message& message, const DeclaredParamTypes& declared,
                                     const CatalogSpec& catalog) {
  std::set<std::string> used;
  // A message without a value is checked against its attributes alone.
  if (message.value) used = pattern_variables(*message.value);
  for (const auto& attribute : message.attributes) used.merge(pattern_variables(attribute.value));
  // declared is a map, so only the first unused name in byte order is reported.
  for (const auto& [name, type] : declared) {
    if (!used.count(name)) {
      std::string id(message.id.name.view());
      return support::make_err(message_definition_diagnostic(
          "I18N_PARAM_UNUSED", "source message " + support::quoted(id) + " declares unused $" + name, catalog, id));
    }
  }
  return Unit{};
}

I18nDiagnostic message_definition_diagnostic(const char* code, std::string message_text, const CatalogSpec& catalog,
                                             std::string_view message_id) {
  // Last-resort placement when neither the positions map nor the scan finds the definition.
  uint32_t start = 0;
  uint32_t end = static_cast<uint32_t>(message_id.size());
  auto found = catalog.positions.find(std::string(message_id));
  if (found != catalog.positions.end()) {
    start = found->second.first;
    end = found->second.second;
  } else {
    std::string_view source = catalog.source;
    size_t line_start = 0;
    // The `<=` makes an empty source still scanned once as a single empty line.
    while (line_start <= source.size()) {
      size_t line_end = source.find('\n', line_start);
      if (line_end == std::string_view::npos) line_end = source.size();
      std::string_view line = source.substr(line_start, line_end - line_start);
      // The line must begin with the id at column zero and be longer than it. For id "greet",
      // "greet = Hi" matches, but "greeting = x" does not, because 'i' follows "greet" instead of
      // spaces or '='.
      if (!message_id.empty() && line.size() > message_id.size() && line.substr(0, message_id.size()) == message_id) {
        size_t k = message_id.size();
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
        if (k < line.size() && line[k] == '=') {
          start = static_cast<uint32_t>(line_start);
          end = start + static_cast<uint32_t>(message_id.size());
          break;
        }
      }
      // Stopping on the last line keeps line_start from moving past the end of the source.
      if (line_end == source.size()) break;
      line_start = line_end + 1;
    }
  }
  auto d = place_diagnostic(plain_diagnostic(code, std::move(message_text)), catalog.path, catalog.source, start, end);
  return with_message_id(std::move(d), message_id);
}

}  // namespace velto::i18n::compiler
