/*
 * Maps a language name to a TemplateLanguage by exact, case-sensitive comparison; "js" and
 * "javascript" both select JavaScript.
 */
#include "template_parser/lang/language.hpp"

namespace velto::template_parser::lang {

parser::ParseResult<TemplateLanguage> parse_language_name(std::optional<std::string_view> name) {
  if (!name) return TemplateLanguage::Python;
  const std::string_view n = *name;
  if (n == "python") return TemplateLanguage::Python;
  if (n == "php") return TemplateLanguage::Php;
  if (n == "js" || n == "javascript") return TemplateLanguage::JavaScript;
  if (n == "go") return TemplateLanguage::Go;
  if (n == "rust") return TemplateLanguage::Rust;
  // An unknown name, including an empty one, fails with a value error that quotes it. For example
  // "py" gives "Unknown language: 'py'. Supported: …".
  std::string message = "Unknown language: '";
  message.append(n);
  message += "'. Supported: python, js, php, go, rust";
  return parser::fail(parser::TemplateParseError::value(std::move(message)));
}

}  // namespace velto::template_parser::lang
