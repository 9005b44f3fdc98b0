/*
 * Measures the authored byte range of a Fluent expression from the syntax tree's identifier and
 * literal spans, widened with the source text where the tree holds no span.
 * inline_expression_range picks the span by kind, adds the one-byte sigil or quotes, and calls
 * call_parenthesis_end to find the ")" of a call's arguments. expression_range adds selects, which
 * end where the last element of their last variant ends, found by the mutually recursive
 * expression_tail_end and last_element_end. Failures are I18N_INTERNAL_SOURCE_MAP diagnostics
 * built by source_map_error.
 */
#include "i18n/compiler/ranges.hpp"

#include "support/utf8.hpp"

#include <string>

namespace velto::i18n::compiler {

using format::plain_diagnostic;

namespace {

I18nDiagnostic source_map_error(std::string message) {
  return plain_diagnostic("I18N_INTERNAL_SOURCE_MAP", std::move(message));
}

// A position is a character boundary at the start, at or past the end, or on a byte that is not a
// UTF-8 continuation byte (10xxxxxx); a position past the end is rejected only by the separate end
// <= size test.
bool on_boundary(std::string_view source, uint32_t at) {
  return at == 0 || at >= source.size() || !support::is_utf8_continuation(static_cast<unsigned char>(source[at]));
}

// "msg.attr" ends at the attribute name's end and a bare reference at its id's end; a term's
// argument list is not included here.
uint32_t reference_end(const fluent::InlineExpression& e) {
  return e.attribute ? e.attribute->name.end() : e.id.name.end();
}

// Declared ahead because a pattern's last element can be a placeable whose expression ends in
// another pattern, so the two functions recurse into each other.
uint32_t last_element_end(const fluent::Pattern& pattern);

// Finds an expression's end from the tree alone, without scanning the text, so a trailing call's
// arguments, a string's closing quote and braces are left out; 0 stands for a tail with no element
// to measure (a select with no variants or an empty last variant, or a placeable without an
// expression).
uint32_t expression_tail_end(const fluent::Expression& e) {
  using K = fluent::InlineExpression::Kind;
  if (e.is_select) {
    if (e.variants.empty() || e.variants.back().value.elements.empty()) return 0;
    return last_element_end(e.variants.back().value);
  }
  const auto& in = e.inline_expression;
  switch (in.kind) {
    case K::Placeable: return in.expression ? expression_tail_end(*in.expression) : 0;
    case K::MessageReference:
    case K::TermReference: return reference_end(in);
    case K::FunctionReference:
    case K::VariableReference: return in.id.name.end();
    // String and number literals end at their value; for a string that is before the closing
    // quote.
    default: return in.value.end();
  }
}

uint32_t last_element_end(const fluent::Pattern& pattern) {
  // Callers must pass a non-empty pattern; expression_tail_end and expression_range both test this
  // before calling.
  const auto& element = pattern.elements.back();
  if (!element.is_placeable) return element.text.end();
  return element.expression ? expression_tail_end(*element.expression) : 0;
}

}  // namespace

I18nDiagnostic unbalanced_call_diagnostic() { return source_map_error("unbalanced call parenthesis"); }

// Returns the byte after the ")" that closes the "(" found after `position`. Example: for `FN(
// "a)" , 1)` with position just after FN, it skips the space, opens at "(", ignores the ")" inside
// the quoted string, and the last ")" brings depth to 0.
I18nResult<uint32_t> call_parenthesis_end(std::string_view source, uint32_t position) {
  size_t i = position;
  // Only ASCII white space may stand between the name and "("; anything else is an error naming
  // the byte it started from.
  while (i < source.size() && (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' || source[i] == '\f' ||
                               source[i] == '\r')) {
    ++i;
  }
  if (i >= source.size() || source[i] != '(') {
    return support::make_err(source_map_error("expected call parenthesis after byte " + std::to_string(position)));
  }
  int64_t depth = 1;
  bool in_string = false;
  for (++i; i < source.size(); ++i) {
    char c = source[i];
    if (in_string) {
      // A backslash skips the next byte so an escaped quote does not close the string; if the
      // backslash is the last byte, the loop ends and the call is reported unterminated.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return static_cast<uint32_t>(i + 1);
    }
  }
  // Reached when the text ends before depth returns to 0, including while a string is still open.
  return support::make_err(source_map_error("unterminated call after byte " + std::to_string(position)));
}

I18nResult<ByteRange> inline_expression_range(const fluent::InlineExpression& e, std::string_view source) {
  using K = fluent::InlineExpression::Kind;
  uint32_t start = 0;
  uint32_t end = 0;
  switch (e.kind) {
    case K::StringLiteral:
      // The value span excludes both quotes, so the range grows by one byte on each side: a value
      // at 11..13 gives 10..14. A value at byte 0 cannot have a quote before it.
      if (e.value.start() == 0) return support::make_err(source_map_error("string literal has no opening quote"));
      start = e.value.start() - 1;
      end = e.value.end() + 1;
      break;
    case K::NumberLiteral:
      start = e.value.start();
      end = e.value.end();
      break;
    case K::FunctionReference: {
      start = e.id.name.start();
      // The scan for "(" starts right after the function name.
      auto close = call_parenthesis_end(source, e.id.name.end());
      if (!close) return support::make_err(std::move(close).error());
      end = *close;
      break;
    }
    case K::MessageReference:
      start = e.id.name.start();
      end = reference_end(e);
      break;
    case K::TermReference: {
      // The "-" is the byte just before the term name; a name at byte 0 has no room for it.
      if (e.id.name.start() == 0) return support::make_err(source_map_error("term has no leading hyphen"));
      start = e.id.name.start() - 1;
      end = reference_end(e);
      if (e.arguments) {
        // Arguments are scanned for from the end of the attribute or id, so the range runs through
        // their ")".
        auto close = call_parenthesis_end(source, end);
        if (!close) return support::make_err(std::move(close).error());
        end = *close;
      }
      break;
    }
    case K::VariableReference:
      if (e.id.name.start() == 0) return support::make_err(source_map_error("variable has no dollar sign"));
      start = e.id.name.start() - 1;
      end = e.id.name.end();
      break;
    case K::Placeable: {
      // A placeable with no inner expression is reported with the same message as an empty select.
      if (!e.expression) return support::make_err(source_map_error("select has no variants"));
      auto inner = expression_range(*e.expression, source);
      if (!inner) return inner;
      start = inner->first;
      end = inner->second;
      break;
    }
  }
  // Checked after the switch so that every kind's result is tested, including ends widened by one
  // byte or found by scanning, before it leaves this function.
  if (end < start || end > source.size() || !on_boundary(source, start) || !on_boundary(source, end)) {
    return support::make_err(
        source_map_error("invalid operation range " + std::to_string(start) + ".." + std::to_string(end)));
  }
  return ByteRange{start, end};
}

I18nResult<ByteRange> expression_range(const fluent::Expression& e, std::string_view source) {
  // A select's range starts at its selector's checked range and ends where its last variant's last
  // element ends; a plain expression is measured as its inline expression.
  if (!e.is_select) return inline_expression_range(e.inline_expression, source);
  auto selector = inline_expression_range(e.inline_expression, source);
  if (!selector) return selector;
  if (e.variants.empty() || e.variants.back().value.elements.empty()) {
    return support::make_err(source_map_error("select has no variants"));
  }
  return ByteRange{selector->first, last_element_end(e.variants.back().value)};
}

}  // namespace velto::i18n::compiler
