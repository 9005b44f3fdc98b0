#pragma once
// `@param` declarations of a message (its attached comment only) and the parameter passes:
// the variables of a pattern, the unused-declaration check and the placing of a diagnostic
// on a message's definition.
//
// Contract
// - A declaration line, trimmed of Unicode white space: `@param <ws>* {TYPE} <ws>* $NAME
//   [<ws>+ - <ws>* DESCRIPTION]`, TYPE one of str int Decimal Slot datetime (byte for byte),
//   NAME of A-Z a-z 0-9 _. Lines not starting with "@param" are documentation ("@parameter"
//   is read, and fails).
// - Failures (the first failing line ends the reading), placed on the comment line (its
//   range starts after "# "), message_id = the message id; caller text quoted:
//   "I18N_PARAM_SYNTAX" "invalid @param declaration {line}" / "invalid @param variable
//   {token}" / "invalid @param description in {line}; expected '-' before the description";
//   "I18N_PARAM_TYPE_UNSUPPORTED" "unsupported @param type {type as written}";
//   "I18N_PARAM_DUPLICATE" "duplicate @param for ${name}" (the checked name, plain).
// - check_unused_params: "I18N_PARAM_UNUSED" "source message {quoted id} declares unused
//   ${name}" for the first declared name (byte order) used neither in the value nor in an
//   attribute, placed on the message identifier.

#include "fluent/ast.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/format/diagnostic.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::I18nResult;
using format::Unit;

struct ParamDeclaration {
  std::string type_name;
  std::optional<std::string> description;
  uint32_t start = 0;  // the comment line's range in the catalog source
  uint32_t end = 0;
  bool operator==(const ParamDeclaration&) const = default;
};

using ParamDeclarations = std::map<std::string, ParamDeclaration>;
using DeclaredParamTypes = std::map<std::string, std::string>;

I18nResult<ParamDeclarations> parse_param_declarations(const fluent::Message& message, const CatalogSpec& catalog);
I18nResult<DeclaredParamTypes> declared_param_types(const fluent::Message& message, const CatalogSpec& catalog);
I18nDiagnostic param_declaration_diagnostic(const char* code, std::string message_text, const CatalogSpec& catalog,
                                            const fluent::Message& message, uint32_t line_start, uint32_t line_end);

// Variables (names without "$") in document order, with repeats; not followed into
// referenced messages or terms.
std::vector<std::string> collect_pattern_variables(const fluent::Pattern& pattern);
void collect_expression_variables(const fluent::InlineExpression& expression, std::vector<std::string>& out);
// Sorted by bytes, no repeats.
std::set<std::string> pattern_variables(const fluent::Pattern& pattern);

I18nResult<Unit> check_unused_params(const fluent::Message& message, const DeclaredParamTypes& declared,
                                     const CatalogSpec& catalog);

// Placed on the id's MessagePositions range, else on the first unindented line "id[ \t]*=",
// else on 0..len(id); message_id = id.
I18nDiagnostic message_definition_diagnostic(const char* code, std::string message_text, const CatalogSpec& catalog,
                                             std::string_view message_id);

}  // namespace velto::i18n::compiler
