#pragma once
// HTML's element sets, in one table that every reader of HTML in the project consults, so
// that the readers cannot drift apart on what an element is.

#include <cstdint>
#include <string_view>

namespace velto::html {

enum ElementTrait : uint32_t {
  kVoidElement = 1u << 0,
  kFormattingElement = 1u << 1,
  kSpecialElement = 1u << 2,    // the standard's "special" category (HTML ones)
  kClosesParagraph = 1u << 3,   // a start tag that closes a p in button scope
  kBreaksOutOfForeign = 1u << 4,
  kRcdataElement = 1u << 5,
  kRawTextElement = 1u << 6,
  kScriptElement = 1u << 7,
  kPlaintextElement = 1u << 8,
  kButtonScopeEnd = 1u << 9,    // where a button scope (and so the p search) ends
  kExactText = 1u << 10,        // text rendered as written: white space is content
  kTablePart = 1u << 11,
};

// Content the tokenizer reads as text up to the element's end tag (or, for plaintext, to the
// end of the page).
constexpr uint32_t kTextContent = kRcdataElement | kRawTextElement | kScriptElement | kPlaintextElement;

struct HtmlElement {
  std::string_view name;  // lower case
  uint32_t traits;
};

// The HTML element of this name (ASCII case ignored), or null for a name the table does not
// hold (custom and `y-…` elements among them: they have no trait).
const HtmlElement* html_element(std::string_view name);

inline bool has_trait(std::string_view name, uint32_t trait) {
  const HtmlElement* e = html_element(name);
  return e && (e->traits & trait) != 0;
}

// The namespaces an element can be in.
enum class Namespace : uint8_t { Html, Svg, MathMl };

// Integration points: foreign elements whose content is read as HTML. `encoding` is the
// value of an annotation-xml's encoding attribute (empty without one). Names are compared
// ignoring ASCII case.
bool is_html_integration_point(Namespace ns, std::string_view name, std::string_view encoding);
// MathML text integration points (mi, mo, mn, ms, mtext): HTML content but for mglyph and
// malignmark, which stay MathML.
bool is_mathml_text_integration_point(Namespace ns, std::string_view name);

// A start tag that ends svg and math content where it is not inside an integration point:
// the breakout elements, and a font with a color, face or size attribute.
bool is_breakout_font_attribute(std::string_view attribute_name);
// An end tag that ends svg and math content: </br> and </p>.
bool is_breakout_end_tag(std::string_view name);

}  // namespace velto::html
