/*
 * Builds a language back end from a TemplateLanguage. Python gets the real back end from
 * make_python_backend. Each other language gets a RefusingBackend whose three operations fail with
 * fixed, language-specific messages. Also turns a byte offset into a line and column, falling back
 * to column 1 when the offset lands inside a multi-byte UTF-8 character.
 */
#include "template_parser/lang/backend.hpp"
#include "template_parser/lang/python_backend.hpp"

#include "support/utf8.hpp"

namespace velto::template_parser::lang {

namespace {

// A language that is accepted by name but not implemented: every operation fails with its
// fixed message.
class RefusingBackend final : public LanguageBackend {
 public:
  // Only the pointers are kept, so the strings must outlive the back end; every caller here passes
  // string literals.
  RefusingBackend(const char* expression, const char* loop, const char* generate)
      : expression_(expression), loop_(loop), generate_(generate) {}

  BackendResult<ExpressionAnalysis> parse_expression(
      const ast::TokenText&) const override {
    // Each call copies the message into a new BackendError with no range, so the parser applies
    // the message to the whole text.
    return refuse(std::string(expression_));
  }
  BackendResult<ForLoopVariables> for_loop_variables(
      const ast::TokenText&) const override {
    return refuse(std::string(loop_));
  }
  // The values are taken by value and dropped unread, so the written list is released even though
  // the call is refused.
  BackendResult<SourceBuffer> generate(WrittenValues) const override {
    return refuse(std::string(generate_));
  }

 private:
  const char* expression_;
  const char* loop_;
  const char* generate_;
};

}  // namespace

// The switch has no default. Python, and any value outside the listed enumerators, leaves the
// switch and gets the Python back end.
SharedBackend new_language_backend(TemplateLanguage language) {
  switch (language) {
    case TemplateLanguage::Php:
      return std::make_shared<RefusingBackend>(
          "PHP expression parsing is not yet implemented",
          "PHP foreach loop variable extraction is not yet implemented",
          "PHP code generation is not yet implemented");
    case TemplateLanguage::JavaScript:
      return std::make_shared<RefusingBackend>(
          "JavaScript/TypeScript expression parsing is not yet implemented",
          "JavaScript for-loop variable extraction is not yet implemented",
          "JavaScript code generation is not yet implemented");
    case TemplateLanguage::Go:
      return std::make_shared<RefusingBackend>(
          "Go expression parsing is not yet implemented. Expressions use Expr or CEL-Go syntax, "
          "not raw Go code.",
          "Go for-loop variable extraction is not yet implemented. Expressions use Expr or "
          "CEL-Go syntax, not raw Go code.",
          "Go code generation is not yet implemented");
    case TemplateLanguage::Rust:
      return std::make_shared<RefusingBackend>(
          "Rust expression parsing is not yet implemented. Expressions use CEL-Rust, fasteval, "
          "or evalexpr syntax, not raw Rust code.",
          "Rust for-loop variable extraction is not yet implemented. Expressions use CEL-Rust, "
          "fasteval, or evalexpr syntax, not raw Rust code.",
          "Rust code generation is not yet implemented");
    case TemplateLanguage::Python:
      break;
  }
  return make_python_backend();
}

std::pair<uint32_t, uint32_t> line_col_at_offset(const support::LineIndex& lines,
                                                 std::string_view text, uint32_t offset) {
  const auto at = lines.line_col(offset);
  if (offset < text.size() && support::is_utf8_continuation(static_cast<unsigned char>(text[offset]))) {
    return {at.first, 1};
  }
  return at;
}

}  // namespace velto::template_parser::lang
