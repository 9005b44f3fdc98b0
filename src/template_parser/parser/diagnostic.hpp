#pragma once
// ParseDiagnostic: the machine-readable record of one template parse failure, as Python code
// and the formatter see it.

#include <cstdint>
#include <optional>
#include <string>

namespace velto::template_parser::parser {

inline constexpr const char kSyntaxCode[] = "velto.parse.syntax";
inline constexpr const char kValueCode[] = "velto.parse.value";

struct ParseDiagnostic {
  std::string code;
  std::string message;  // "Parse error: " + the rendered error
  // Present exactly for the syntax kind; half-open UTF-8 byte offsets, 1-based lines and
  // columns.
  std::optional<uint32_t> start_index;
  std::optional<uint32_t> end_index;
  std::optional<uint32_t> start_line;
  std::optional<uint32_t> start_column;
  std::optional<uint32_t> end_line;
  std::optional<uint32_t> end_column;

  bool operator==(const ParseDiagnostic&) const = default;
};

// Whether the positions are those a failure of the diagnostic's code gets from
// parse_error_to_diagnostic: none for a value diagnostic; for a syntax diagnostic all six,
// related as an error record's location and its line and column pairs can be.
bool diagnostic_positions_fit(const ParseDiagnostic& diagnostic);

// "ParseDiagnostic(code=\"...\", start_index=Some(3), ...)": the message is left out.
std::string parse_diagnostic_repr(const ParseDiagnostic& diagnostic);

}  // namespace velto::template_parser::parser
