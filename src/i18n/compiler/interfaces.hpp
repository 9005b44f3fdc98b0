#pragma once
// Owner-source interfaces: the typed parameters of every public output, taken from its owner
// source only (its own variables, typed by `@param` or "scalar", and everything it references
// through public messages and private terms), and the missing-type warnings.
//
// Contract
// - output_source_interface (stages.hpp) is memoised in the program for the whole compile;
//   the walk keeps its own stack, so a cycle is still found ("I18N_REFERENCE_CYCLE"). A graph
//   deeper than the walk's stack budget fails with "I18N_REFERENCE_DEPTH" "reference graph is
//   nested too deeply at {quoted key}".
// - merge: an equal type ORs `direct`, appends the declarations, sorts them by path, start,
//   end, description (absent first) and drops equal neighbours; another type fails with
//   "I18N_TRANSITIVE_TYPE_CONFLICT" "${name} is inherited as both {old} and {new}".
// - check_message_parameters (stages.hpp) works per public output, with the output's own
//   owner-source entry, as the interfaces do: a variable the output's pattern uses without
//   a declaration in a "warning" catalog gives one warning at its first use in the message
//   (value, then attributes; else the identifier). Equal warnings are kept once; the list
//   is sorted stably by path, start, message id.

#include "i18n/compiler/program.hpp"
#include "i18n/compiler/ranges.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::I18nResult;

// interface_contract of output_source_interface.
I18nResult<StringMap> message_contract(const CompileProgram& program, const CompileOutput& output);

// The first use of `name` in the message's value, then its attributes, else its identifier.
ByteRange first_message_use(const fluent::Message& message, std::string_view name);

// The term of a referencing entry (terms never come from another entry); nullptr when it is
// absent. A term using variables fails with "I18N_UNSUPPORTED_TERM_VARIABLE" "private term
// -{id} uses variables; parameterized private terms are not supported yet", placed at the
// definition of `message_id` in the entry.
I18nResult<const fluent::Term*> private_term_without_variables(const CatalogEntry& entry, const std::string& term,
                                                              std::string_view message_id);

// The walk's failure on a graph deeper than its stack budget.
I18nDiagnostic reference_depth_diagnostic(std::string_view key);

// The failure of an output whose resolution would count more placeables than the resolver
// takes (fluent::kMaxPlaceables): "I18N_REFERENCE_DEPTH" "reference graph resolves more than
// {limit} placeables at {quoted key}".
I18nDiagnostic placeable_budget_diagnostic(std::string_view key);

}  // namespace velto::i18n::compiler
