#pragma once
// The template parser: what the formatter and the bindings use of it, in one include.
//
// Contract
// - Texts are UTF-8; nothing is kept between calls; every entry is thread-safe and never
//   throws. Failures come back as error values with English messages.
// - `parser::parse_template_source(text, language, rules)`:
//     in:  the whole template; the expression language (absent: Python); the caller's tag
//          rules (null: none, only the built-in control tags are checked).
//     out: an `ast::Template` (ast/syntax_tree.hpp): value records whose Tokens hold byte
//          offsets into `text` and 1-based (line, column) positions, columns in characters.
//     errors: a `parser::TemplateParseError`: kind Syntax with a positioned grammar record
//          (too deep nesting included), kind Value with a message that has no place in the
//          text ("Template is too large: at most 4294967295 bytes can be parsed").
//          `display_parse_error` renders either as "Parse error: ..."; `parse_error_to_diagnostic`
//          gives the `ParseDiagnostic` record (codes `kSyntaxCode` "velto.parse.syntax" and
//          `kValueCode` "velto.parse.value", the span for Syntax only).
// - `lang::parse_language_name(name)`: the language of an exact name (absent: Python); an
//     unknown one is a Value TemplateParseError "Unknown language: 'x'. Supported: python,
//     js, php, go, rust".
// - `compiler::compile_template_source(tpl, backend, storage)` with
//     `lang::new_language_backend(language)`: the host source of a parsed template (for
//     Python, `def generate_template():`), or a `compiler::TemplateCompileError` of kind
//     Syntax (checks of the dynamic tags) or Value (everything else, back ends that cannot
//     generate code included).
// - `ast::append_debug(out, record)` (ast/debug_text.hpp): the debug text of a tree record,
//     as the printed forms of the Python classes nest it.
// - `rules::TagRules`, `rules::TagRulesMap`, `rules::SharedTagRules` (rules/tag_rules.hpp):
//     the caller's per-tag rules and their printed form.
// - `script::analyze_browser_source`, `script::analyze_component_script`
//     (script/script_analysis.hpp): JavaScript analyses; they never fail with an error value,
//     a text that does not parse gives the failure result.

#include "template_parser/ast/debug_text.hpp"
#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_template.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/lang/language.hpp"
#include "template_parser/parser/diagnostic.hpp"
#include "template_parser/parser/parse.hpp"
#include "template_parser/parser/parse_error.hpp"
#include "template_parser/rules/tag_rules.hpp"
#include "template_parser/script/script_analysis.hpp"
