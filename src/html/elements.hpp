#pragma once
// HTML's element sets, in one table that every reader of HTML in the project consults, so
// that the readers cannot drift apart on what an element is: html_transform's lexer (under
// transform_html and mark_html) and the formatter's page reader (under the browser check).

#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace velto::html {

enum ElementTrait : uint32_t {
  // Inserted and closed at once by the tree builder: its start tag opens nothing. Beside the
  // written void elements, the obsolete basefont, bgsound, frame, keygen and image (which the
  // builder reads as img).
  kVoidElement = 1u << 0,
  kFormattingElement = 1u << 1,
  kSpecialElement = 1u << 2,    // the standard's "special" category (HTML ones)
  kClosesParagraph = 1u << 3,   // a start tag that closes a p in button scope
  kBreaksOutOfForeign = 1u << 4,
  kRcdataElement = 1u << 5,
  kRawTextElement = 1u << 6,
  kScriptElement = 1u << 7,
  kPlaintextElement = 1u << 8,
  // The default scope's HTML elements, where every scope ends but the table and select ones
  // (a button scope also ends at button, a list item scope at ol and ul: see ends_scope).
  kButtonScopeEnd = 1u << 9,
  kExactText = 1u << 10,        // text rendered as written: white space is content
  kTablePart = 1u << 11,
  // The void elements of HTML's syntax, which have no end tag and are written `<x/>` by
  // html_transform: the standard's list, with param. The tree builder's set (kVoidElement)
  // holds five obsolete names more; html_transform keeps writing those with their end tags,
  // as it always has (its output stays what it was), and a browser's DOM is the same either way.
  kWrittenVoid = 1u << 12,
  // Raw text only where scripting is on (noscript): html_transform reads it with scripting
  // off, as markup; the formatter's check reads it both ways.
  kScriptingText = 1u << 13,
  kListItemScopeEnd = 1u << 14,  // ol, ul
  kTableScopeEnd = 1u << 15,     // html, table, template
};

// Content the tokenizer reads as text up to the element's end tag (or, for plaintext, to the
// end of the page).
constexpr uint32_t kTextContent = kRcdataElement | kRawTextElement | kScriptElement | kPlaintextElement;

struct HtmlElement {
  std::string_view name;  // lower case
  uint32_t traits;
};

namespace table {

constexpr uint32_t V = kVoidElement, W = kWrittenVoid, F = kFormattingElement, S = kSpecialElement,
                   P = kClosesParagraph, B = kBreaksOutOfForeign, RC = kRcdataElement, RT = kRawTextElement,
                   SC = kScriptElement, PT = kPlaintextElement, BS = kButtonScopeEnd, X = kExactText,
                   T = kTablePart, NS = kScriptingText, LS = kListItemScopeEnd, TS = kTableScopeEnd;

// Sorted by name.
inline constexpr HtmlElement kElements[] = {
    {"a", F},
    {"address", S | P},
    {"applet", S | BS},
    {"area", V | W | S},
    {"article", S | P},
    {"aside", S | P},
    {"b", F | B},
    {"base", V | W | S},
    {"basefont", V | S},
    {"bgsound", V | S},
    {"big", F | B},
    {"blockquote", S | P | B},
    {"body", S | B},
    {"br", V | W | S | B},
    {"button", S},
    {"caption", S | BS | T},
    {"center", S | P | B},
    {"code", F | B},
    {"col", V | W | S | T},
    {"colgroup", S | T},
    {"dd", S | P | B},
    {"details", S | P},
    {"dialog", P},
    {"dir", S | P},
    {"div", S | P | B},
    {"dl", S | P | B},
    {"dt", S | P | B},
    {"em", F | B},
    {"embed", V | W | S | B},
    {"fieldset", S | P},
    {"figcaption", S | P},
    {"figure", S | P},
    {"font", F},
    {"footer", S | P},
    {"form", S | P},
    {"frame", V | S},
    {"frameset", S},
    {"h1", S | P | B},
    {"h2", S | P | B},
    {"h3", S | P | B},
    {"h4", S | P | B},
    {"h5", S | P | B},
    {"h6", S | P | B},
    {"head", S | B},
    {"header", S | P},
    {"hgroup", S | P},
    {"hr", V | W | S | P | B},
    {"html", S | BS | TS},
    {"i", F | B},
    {"iframe", S | RT},
    {"image", V},
    {"img", V | W | S | B},
    {"input", V | W | S},
    {"isindex", 0},
    {"keygen", V | S},
    {"li", S | P | B},
    {"link", V | W | S},
    {"listing", S | P | B | X},
    {"main", S | P},
    {"marquee", S | BS},
    {"menu", S | P | B},
    {"menuitem", 0},
    {"meta", V | W | S | B},
    {"nav", S | P},
    {"nobr", F | B},
    {"noembed", S | RT},
    {"noframes", S | RT},
    // Raw text as a browser reads it, scripting on. html_transform reads it with scripting
    // off, its content as markup (kScriptingText leaves it out of the lexer's raw text).
    {"noscript", S | RT | NS},
    {"object", S | BS},
    {"ol", S | P | B | LS},
    {"p", S | P | B},
    {"param", V | W | S},
    {"plaintext", S | P | PT | X},
    {"pre", S | P | B | X},
    {"ruby", B},
    {"s", F | B},
    {"script", S | SC},
    {"search", S | P},
    {"section", S | P},
    {"select", S},
    {"small", F | B},
    {"source", V | W | S},
    {"span", B},
    {"strike", F | B},
    {"strong", F | B},
    {"style", S | RT},
    {"sub", B},
    {"summary", S | P},
    {"sup", B},
    {"table", S | P | B | BS | TS},
    {"tbody", S | T},
    {"td", S | BS | T},
    {"template", S | BS | TS},
    {"textarea", S | RC | X},
    {"tfoot", S | T},
    {"th", S | BS | T},
    {"thead", S | T},
    {"title", S | RC},
    {"tr", S | T},
    {"track", V | W | S},
    {"tt", F | B},
    {"u", F | B},
    {"ul", S | P | B | LS},
    {"var", B},
    {"wbr", V | W | S},
    {"xmp", S | P | RT | X},
};

constexpr size_t kLongestName = 10;

// The lookup is a perfect hash: the first, second and last bytes and the length of a name give
// one slot of the index, which holds the only element that can have that name. Setting bit 5
// folds A-Z to a-z and leaves the digits and '-' of the table's names as they are; other bytes
// land on some slot, and the comparison after it refuses them.
constexpr uint32_t kMultiplier = 0x084bfd0du;  // the first odd constant found to separate every name
constexpr unsigned kIndexBits = 9;
constexpr uint8_t kNoElement = 0xFF;
static_assert(std::size(kElements) < kNoElement);

constexpr uint32_t slot_of(std::string_view name) {  // 0 < name.size() <= kLongestName
  const auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(name[i]) | 0x20u); };
  const size_t n = name.size();
  const uint32_t key = at(0) | at(n > 1 ? 1 : 0) << 8 | at(n - 1) << 16 | static_cast<uint32_t>(n) << 24;
  return (key * kMultiplier) >> (32 - kIndexBits);
}

constexpr std::array<uint8_t, 1u << kIndexBits> make_index() {
  std::array<uint8_t, 1u << kIndexBits> index{};
  for (uint8_t& slot : index) slot = kNoElement;
  for (size_t i = 0; i < std::size(kElements); ++i) {
    uint8_t& slot = index[slot_of(kElements[i].name)];
    // Two names in one slot (a compile error): a name added to the table needs another
    // multiplier; try odd constants until none do.
    if (slot != kNoElement) throw "two element names share a slot of the index";
    slot = static_cast<uint8_t>(i);
  }
  return index;
}

inline constexpr std::array<uint8_t, 1u << kIndexBits> kIndex = make_index();

// The only element the name can be, or null.
inline const HtmlElement* candidate(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return nullptr;
  const uint8_t slot = kIndex[slot_of(name)];
  return slot == kNoElement ? nullptr : &kElements[slot];
}

// `name` is `lower` (a lower-case name) ignoring ASCII case.
inline bool names(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lower[i]) return false;
  }
  return true;
}

}  // namespace table

// The HTML element of this name (ASCII case ignored), or null for a name the table does not
// hold (custom and `y-…` elements among them: they have no trait).
inline const HtmlElement* html_element(std::string_view name) {
  const HtmlElement* e = table::candidate(name);
  return e && table::names(name, e->name) ? e : nullptr;
}

// Its traits, or 0 for a name the table does not hold.
inline uint32_t element_traits(std::string_view name) {
  const HtmlElement* e = html_element(name);
  return e ? e->traits : 0;
}

inline bool has_trait(std::string_view name, uint32_t trait) { return (element_traits(name) & trait) != 0; }

namespace table {

// The bytes of names, in classes: 0-25 the letters (either case), 26-35 the digits, 36 '-',
// 37 any other.
inline constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> classes{};
  for (unsigned c = 0; c < 256; ++c)
    classes[c] = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a')
                 : c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A')
                 : c >= '0' && c <= '9' ? static_cast<uint8_t>(26 + c - '0')
                 : c == '-' ? 36 : 37;
  return classes;
}();

// By the class of a name's first byte (or its last), the lengths of the names with one of
// `traits`, one bit each.
struct LengthsByByte {
  std::array<uint16_t, 38> first{};
  std::array<uint16_t, 38> last{};
};

constexpr LengthsByByte lengths_by_byte(uint32_t traits) {
  LengthsByByte bits;
  for (const HtmlElement& e : kElements) {
    if (!(e.traits & traits)) continue;
    const auto length = static_cast<uint16_t>(1u << e.name.size());
    bits.first[kByteClass[static_cast<unsigned char>(e.name.front())]] |= length;
    bits.last[kByteClass[static_cast<unsigned char>(e.name.back())]] |= length;
  }
  return bits;
}

template <uint32_t Traits>
inline constexpr LengthsByByte kLengthsByByte = lengths_by_byte(Traits);

}  // namespace table

// The traits among `Traits` of the element named so. A name whose length no such element has
// with its first byte, or with its last, is set aside before the index is looked at, so that
// a reader that looks for a few elements at every tag pays little for the others.
template <uint32_t Traits>
inline uint32_t traits_among(std::string_view name) {
  const size_t n = name.size();
  if (n - 1 >= table::kLongestName) return 0;  // empty names too
  const auto& lengths = table::kLengthsByByte<Traits>;
  const uint16_t both = lengths.first[table::kByteClass[static_cast<unsigned char>(name[0])]] &
                        lengths.last[table::kByteClass[static_cast<unsigned char>(name[n - 1])]];
  if (!((both >> n) & 1u)) return 0;
  const HtmlElement* e = table::candidate(name);
  if (!e || !(e->traits & Traits)) return 0;
  return table::names(name, e->name) ? e->traits & Traits : 0;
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
// Inside a MathML text integration point, the start tags that stay MathML.
bool stays_mathml_in_text_integration_point(std::string_view name);

// A start tag that ends svg and math content where it is not inside an integration point:
// the breakout elements, and a font with a color, face or size attribute.
inline bool is_breakout_element(std::string_view name) { return traits_among<kBreaksOutOfForeign>(name) != 0; }
bool is_breakout_font_attribute(std::string_view attribute_name);
// An end tag that ends svg and math content: </br> and </p>.
bool is_breakout_end_tag(std::string_view name);

// The scopes of tree construction: where a search of the stack of open elements for an
// element "in scope" stops.
enum class Scope : uint8_t { Default, ListItem, Button, Table, Select };
// Whether an open element of namespace `ns`, named so, ends the scope.
bool ends_scope(Scope scope, Namespace ns, std::string_view name);

}  // namespace velto::html
