#pragma once
// The failure of a template compilation: a message and the kind of Python exception it
// becomes (SyntaxError for the checks of the dynamic tags, ValueError for the rest).

#include <string>
#include <utility>

#include "support/result.hpp"

namespace velto::template_parser::compiler {

struct TemplateCompileError {
  enum class Kind { Value, Syntax };
  Kind kind = Kind::Value;
  std::string message;

  static TemplateCompileError value(std::string message) {
    return TemplateCompileError{Kind::Value, std::move(message)};
  }
  static TemplateCompileError syntax(std::string message) {
    return TemplateCompileError{Kind::Syntax, std::move(message)};
  }
};

template <class T>
using CompileResult = support::Result<T, TemplateCompileError>;

inline support::Err<TemplateCompileError> value_error(std::string message) {
  return support::make_err(TemplateCompileError::value(std::move(message)));
}
inline support::Err<TemplateCompileError> syntax_error(std::string message) {
  return support::make_err(TemplateCompileError::syntax(std::move(message)));
}

}  // namespace velto::template_parser::compiler
