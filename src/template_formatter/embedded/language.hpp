#pragma once
// The language of a script or style body: a body is offered to an outside formatter only
// when its element announces plain JavaScript or CSS (or nothing); another or a computed
// `type` makes it an alternate language that is left alone.

#include <cstdint>
#include <string_view>
#include <vector>

#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

// 0 "javascript", 1 "css"; Alternate stands for an alternate or dynamic language.
enum class EmbeddedLanguage : uint8_t { JavaScript = 0, Css = 1, Alternate = 2 };

// The element kind: a script body, a style body, or any other element (not embedded).
enum class EmbeddedRegionKind : uint8_t { ScriptBody = 0, StyleBody = 1, NotEmbedded = 2 };

// The language word of a plan ("javascript", "css"); empty for Alternate.
std::string_view embedded_language_word(EmbeddedLanguage language);

// The kind word of a region id: "script-body", "style-body"; empty for NotEmbedded.
std::string_view embedded_region_kind_word(EmbeddedRegionKind kind);

struct EmbeddedBodyLanguage {
  EmbeddedRegionKind kind = EmbeddedRegionKind::NotEmbedded;
  EmbeddedLanguage language = EmbeddedLanguage::Alternate;  // meaningless for NotEmbedded
};

// `script` and `style` are compared ASCII case-insensitively; so is the key `type`. No
// `type`, a bare or blank one gives the element's own language; exactly one Static value is
// trimmed of HTML white space and ASCII lower-cased, and must be one of the 17 JavaScript
// types (with "module") for a script or "text/css" for a style; anything else, a non-Static
// value or several `type` attributes give Alternate.
EmbeddedBodyLanguage embedded_body_language(std::string_view tag_name,
                                            const ast::List<ast::HtmlAttr>& attributes);

}  // namespace velto::template_formatter
