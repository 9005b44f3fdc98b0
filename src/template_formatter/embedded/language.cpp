/*
 * Decides which embedded language a script or style element's body holds, and gives languages and
 * region kinds their words. embedded_body_language picks the kind from the tag name, then looks at
 * the element's type attributes. When there is no type attribute, a bare one, or a blank value,
 * the element's own language is kept, and so it is for a listed script type or text/css on a
 * style. For any other value, a second type attribute, or a type that is not static, the language
 * is left as EmbeddedBodyLanguage starts it.
 */
#include "template_formatter/embedded/language.hpp"

#include <algorithm>
#include <array>

#include "support/ascii.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

using support::ascii_iequals;

// Matched case-insensitively against the trimmed type value; "module" counts as JavaScript.
constexpr std::array<std::string_view, 17> kJavaScriptTypes = {
    "application/ecmascript", "application/javascript", "application/x-ecmascript",
    "application/x-javascript", "text/ecmascript",      "text/javascript",
    "text/javascript1.0",     "text/javascript1.1",     "text/javascript1.2",
    "text/javascript1.3",     "text/javascript1.4",     "text/javascript1.5",
    "text/jscript",           "text/livescript",        "text/x-ecmascript",
    "text/x-javascript",      "module"};

}  // namespace

// Alternate and NotEmbedded have no word and give the empty string; the return after each switch
// covers values outside the enum.
std::string_view embedded_language_word(EmbeddedLanguage language) {
  switch (language) {
    case EmbeddedLanguage::JavaScript: return "javascript";
    case EmbeddedLanguage::Css: return "css";
    case EmbeddedLanguage::Alternate: return "";
  }
  return "";
}

std::string_view embedded_region_kind_word(EmbeddedRegionKind kind) {
  switch (kind) {
    case EmbeddedRegionKind::ScriptBody: return "script-body";
    case EmbeddedRegionKind::StyleBody: return "style-body";
    case EmbeddedRegionKind::NotEmbedded: return "";
  }
  return "";
}

EmbeddedBodyLanguage embedded_body_language(std::string_view tag_name,
                                            const ast::List<ast::HtmlAttr>& attributes) {
  EmbeddedBodyLanguage result;
  EmbeddedLanguage own;
  // Tag names compare without ASCII case, so `<SCRIPT>` counts as a script.
  if (ascii_iequals(tag_name, "script")) {
    result.kind = EmbeddedRegionKind::ScriptBody;
    own = EmbeddedLanguage::JavaScript;
  } else if (ascii_iequals(tag_name, "style")) {
    result.kind = EmbeddedRegionKind::StyleBody;
    own = EmbeddedLanguage::Css;
  } else {
    return result;
  }
  const ast::HtmlAttr* type = nullptr;
  for (const ast::HtmlAttr& attr : attributes) {
    // Attribute keys also compare without case; a second type attribute ends the search at once.
    if (!ascii_iequals(attr.key.content, "type")) continue;
    if (type) return result;  // several: Alternate
    type = &attr;
  }
  if (!type) {
    result.language = own;
    return result;
  }
  // A type whose value is not static cannot be judged, so the language stays unset.
  if (type->kind != ast::HtmlAttrKind::Static) return result;
  // A bare attribute, as in `<script type>`, keeps the element's own language.
  if (!type->value) {
    result.language = own;
    return result;
  }
  // An absent inner value reads as empty and so keeps the own language.
  const std::string_view inner = type->inner_value ? std::string_view(type->inner_value->content)
                                                   : std::string_view();
  // Example: type=" text/css " trims to "text/css".
  const std::string_view value = trim_html_space(inner);
  if (value.empty()) {
    result.language = own;
  } else if (own == EmbeddedLanguage::JavaScript) {
    if (std::any_of(kJavaScriptTypes.begin(), kJavaScriptTypes.end(),
                    [&](std::string_view t) { return ascii_iequals(value, t); }))
      result.language = own;
  } else if (ascii_iequals(value, "text/css")) {
    result.language = own;
  }
  return result;
}

}  // namespace velto::template_formatter
