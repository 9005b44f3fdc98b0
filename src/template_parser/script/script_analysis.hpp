#pragma once
// JavaScript analyses behind template_parser's analyze_browser_source,
// analyze_component_source and analyze_component_scope_writes. Both parse ES2024 modules;
// a parse error or an early error gives the failure result, never an error value.

#include <optional>
#include <string_view>
#include <vector>

#include "template_parser/script/script_facts.hpp"

namespace velto::template_parser::script {

// What a browser snippet is: an expression (an attribute value) or statements (a handler).
enum class BrowserMode { Expression, Statement };

// The mode named exactly "expression" or "statement"; anything else has none.
std::optional<BrowserMode> parse_browser_mode(std::string_view name);

struct BrowserAnalysis {
  bool ok = false;
  std::vector<FreeIdentifierRange> identifiers;  // sorted by start, end, name; empty unless ok
};

// Wraps `input` into an async function, parses and analyses it, and returns every reference
// to a name that nothing in the wrapped text binds, with offsets into `input`. Text that
// does not fit the wrapper as exactly one expression (or one statement list) fails.
BrowserAnalysis analyze_browser_source(std::string_view input, BrowserMode mode);

// Facts of the `$component(...)` initializers of a component script; never fails.
ComponentSourceFacts analyze_component_script(std::string_view source);

// The same into `facts`, whose lists are cleared first and keep their storage: a caller that
// analyses one script after another on a thread can pass the same record each time.
void analyze_component_script(std::string_view source, ComponentSourceFacts& facts);

}  // namespace velto::template_parser::script
