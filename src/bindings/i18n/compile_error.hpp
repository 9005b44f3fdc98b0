#pragma once
// I18nDiagnostic -> I18nCompileError, for every i18n entry point that fails with a
// diagnostic:
//
//   auto result = compile(...);
//   if (!result) return raise_exception(i18n_compile_error_from_diagnostic(std::move(result).error()));
//
// The exception's str() is the message, `code` the code and `diagnostic_json` the record's
// JSON (i18n/format/diagnostic.hpp). If setting an attribute fails, the returned object is
// that failure's exception instead.

#include "bindings/py/ref.hpp"
#include "i18n/format/i18n_format.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velto::bindings {

// Consumes the diagnostic. Null only when no exception could be made at all (the error is
// then set); raise_exception() accepts either.
py::Ref i18n_compile_error_from_diagnostic(i18n::format::I18nDiagnostic diagnostic);

// Raises the diagnostic as I18nCompileError; returns nullptr. A broken invariant of the core
// (broken_invariant set) takes the binding layer's internal-failure path instead: it throws
// py::InternalFailure, which the entry guard raises as InternalError with the message.
std::nullptr_t raise_diagnostic(i18n::format::I18nDiagnostic diagnostic);

// The UTF-8 text as a new str, as the interpreter's decoder makes it (its errors included),
// with a quicker path for the short texts of catalog results.
py::Ref result_text_to(std::string_view text);

// The text as a new str, or its diagnostic raised (nullptr).
PyObject* text_or_raise(i18n::format::I18nResult<std::string> result);

}  // namespace velto::bindings
