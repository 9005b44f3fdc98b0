#pragma once
// The expression language of a template, and its accepted names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "template_parser/parser/parse_error.hpp"

namespace velto::template_parser::lang {

enum class TemplateLanguage : uint8_t { Python = 0, Php = 1, JavaScript = 2, Go = 3, Rust = 4 };

// Maps an exact, case-sensitive language name to its language; an absent name is Python.
// An unknown name is a Value error whose message is the ValueError text the bindings raise
// ("Unknown language: 'x'. Supported: python, js, php, go, rust").
parser::ParseResult<TemplateLanguage> parse_language_name(std::optional<std::string_view> name);

}  // namespace velto::template_parser::lang
