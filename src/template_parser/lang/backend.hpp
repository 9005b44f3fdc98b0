#pragma once
// Language back ends: how one expression language analyses `{{ }}` expressions, expression
// attributes and loop clauses, and renders compiled values as host source. Only Python
// does real work; the other languages are accepted by name and refuse every operation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/line_index.hpp"
#include "support/result.hpp"
#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/lang/language.hpp"
#include "template_parser/lang/source_buffer.hpp"

namespace velto::template_parser::lang {

// Positions are relative to the analysed text: byte offsets into it and 1-based lines and
// columns counted inside it. The lists are the tree's own type, made at their exact size: the
// parser moves them into the tree as they are.
struct ExpressionAnalysis {
  ast::List<ast::Token> used_variables;      // names read from the context, by start
  ast::List<ast::Token> assigned_variables;  // `:=` targets
  ast::List<ast::Comment> comments;          // `#` comments
};

struct ForLoopVariables {
  ast::List<ast::Token> loop_variables;  // clause by clause, left to right
  ast::List<ast::Token> used_variables;  // outer names the iterables and conditions read
  // The first clause has an `if` filter, which a `y-for` attribute value reads as the start
  // of a conditional expression.
  bool first_clause_filtered = false;
};

// The compiled values of a template, written by a ValueWriter as one Python list.
struct WrittenValues {
  SourceBuffer list;
};

// Why a back end refused a text: the reason alone, which the parser places and prefixes, or
// the compiler reports as a value error.
struct BackendError {
  std::string reason;
  // The byte range of the analysed text the reason is about, when narrower than the text.
  std::optional<std::pair<uint32_t, uint32_t>> range;
};

template <class T>
using BackendResult = support::Result<T, BackendError>;

inline support::Err<BackendError> refuse(std::string reason) {
  return support::make_err(BackendError{std::move(reason), std::nullopt});
}

class LanguageBackend {
 public:
  virtual ~LanguageBackend() = default;
  // The texts of the results may share the analysed text's storage.
  virtual BackendResult<ExpressionAnalysis> parse_expression(
      const ast::TokenText& text) const = 0;
  virtual BackendResult<ForLoopVariables> for_loop_variables(
      const ast::TokenText& each) const = 0;
  // Host source of the compiled values; takes them over and releases them whatever the
  // outcome.
  virtual BackendResult<SourceBuffer> generate(WrittenValues values) const = 0;
};

using SharedBackend = std::shared_ptr<const LanguageBackend>;

// The back end of `language` (Python, PHP, JavaScript, Go or Rust). Back ends hold no state.
SharedBackend new_language_backend(TemplateLanguage language);

// The Python back end, also used to check `<y-fill>` data names whatever the language.
const LanguageBackend& python_backend();

// (line, column) of `offset` in `text`, whose index `lines` counts only "\n" as a break; an
// offset inside a character gives column 1.
std::pair<uint32_t, uint32_t> line_col_at_offset(const support::LineIndex& lines,
                                                 std::string_view text, uint32_t offset);

}  // namespace velto::template_parser::lang
