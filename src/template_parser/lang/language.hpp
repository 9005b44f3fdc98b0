#pragma once
// The expression language of a template, and its accepted names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace velto::template_parser::lang {

enum class TemplateLanguage : uint8_t { Python = 0, Php = 1, JavaScript = 2, Go = 3, Rust = 4 };

// Maps an exact, case-sensitive language name to its language; an absent name is Python.
// The error is the ValueError text the bindings raise.
support::Result<TemplateLanguage, std::string> parse_language_name(
    std::optional<std::string_view> name);

}  // namespace velto::template_parser::lang
