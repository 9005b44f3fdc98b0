/*
 * Holds a name-sorted table of HTML elements with their trait bits, plus small predicates for
 * foreign content. At compile time, make_groups sorts the table's indices into groups by name
 * length and first letter, so html_element lowercases a name once and compares it only with the
 * entries of its own group. The predicates compare names ignoring ASCII case, and none of them
 * consults the table.
 */
#include "html/elements.hpp"

#include <array>
#include <cstdint>
#include <iterator>

#include "support/ascii.hpp"

namespace velto::html {

namespace {

// One- and two-letter aliases for the trait bits, so that each table row fits on a single short
// line.
constexpr uint32_t V = kVoidElement, F = kFormattingElement, S = kSpecialElement, P = kClosesParagraph,
                   B = kBreaksOutOfForeign, RC = kRcdataElement, RT = kRawTextElement, SC = kScriptElement,
                   PT = kPlaintextElement, BS = kButtonScopeEnd, X = kExactText, T = kTablePart;

// Sorted by name. Void includes the names the tree builder also inserts without content
// (basefont, bgsound, frame, image, keygen, param). `noscript` is read as a browser with
// scripting on reads it.
constexpr HtmlElement kElements[] = {
    {"a", F},
    {"address", S | P},
    {"applet", S | BS},
    {"area", V | S},
    {"article", S | P},
    {"aside", S | P},
    {"b", F | B},
    {"base", V | S},
    {"basefont", V | S},
    {"bgsound", V | S},
    {"big", F | B},
    {"blockquote", S | P | B},
    {"body", S | B},
    {"br", V | S | B},
    {"button", S},
    {"caption", S | BS | T},
    {"center", S | P | B},
    {"code", F | B},
    {"col", V | S | T},
    {"colgroup", S | T},
    {"dd", S | P | B},
    {"details", S | P},
    {"dialog", P},
    {"dir", S | P},
    {"div", S | P | B},
    {"dl", S | P | B},
    {"dt", S | P | B},
    {"em", F | B},
    {"embed", V | S | B},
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
    {"hr", V | S | P | B},
    {"html", S | BS},
    {"i", F | B},
    {"iframe", S | RT},
    {"image", V},
    {"img", V | S | B},
    {"input", V | S},
    {"isindex", 0},
    {"keygen", V | S},
    {"li", S | P | B},
    {"link", V | S},
    {"listing", S | P | B | X},
    {"main", S | P},
    {"marquee", S | BS},
    {"menu", S | P | B},
    {"menuitem", 0},
    {"meta", V | S | B},
    {"nav", S | P},
    {"nobr", F | B},
    {"noembed", S | RT},
    {"noframes", S | RT},
    {"noscript", S | RT},
    {"object", S | BS},
    {"ol", S | P | B},
    {"p", S | P | B},
    {"param", V | S},
    {"plaintext", S | P | PT | X},
    {"pre", S | P | B | X},
    {"ruby", B},
    {"s", F | B},
    {"script", S | SC},
    {"search", S | P},
    {"section", S | P},
    {"select", S},
    {"small", F | B},
    {"source", V | S},
    {"span", B},
    {"strike", F | B},
    {"strong", F | B},
    {"style", S | RT},
    {"sub", B},
    {"summary", S | P},
    {"sup", B},
    {"table", S | P | B | BS},
    {"tbody", S | T},
    {"td", S | BS | T},
    {"template", S | BS},
    {"textarea", S | RC | X},
    {"tfoot", S | T},
    {"th", S | BS | T},
    {"thead", S | T},
    {"title", S | RC},
    {"tr", S | T},
    {"track", V | S},
    {"tt", F | B},
    {"u", F | B},
    {"ul", S | P | B},
    {"var", B},
    {"wbr", V | S},
    {"xmp", S | P | RT | X},
};

// The longest names in the table, "blockquote" and "figcaption", have 10 bytes; this bounds both
// the group array and the lookup buffer.
constexpr size_t kLongestName = 10;
constexpr size_t kElementCount = std::size(kElements);

// The table's entries grouped by the length of the name and its first letter: the tree
// model and the tokenizer look a name up for every tag and for every open element they pass,
// so a lookup compares the name with the few entries of its group only.
struct Groups {
  // Indices are stored as uint8_t, which holds because the table has far fewer than 256 entries.
  std::array<uint8_t, kElementCount> order{};                   // entries, group by group
  // One slot per length (0 to 10) and letter, plus one more, so that begin[group + 1] exists as
  // the end of every group, the last one included.
  std::array<uint8_t, (kLongestName + 1) * 26 + 1> begin{};     // where each group starts in `order`
};

// For example, "div" has length 3 and 'd' is letter 3, so its group is 3 * 26 + 3 = 81. The first
// byte must be a lower-case letter.
constexpr size_t group_of(size_t length, char first) { return length * 26 + static_cast<size_t>(first - 'a'); }

// A counting sort: count each group, take prefix sums to get each group's start, then place the
// entries in table order, so each group keeps its names sorted.
constexpr Groups make_groups() {
  Groups g;
  std::array<uint8_t, (kLongestName + 1) * 26 + 1> count{};
  // Counts go one slot past their group, so that the prefix sum below gives each group's start
  // rather than its end.
  for (const HtmlElement& e : kElements) ++count[group_of(e.name.size(), e.name[0]) + 1];
  for (size_t i = 1; i < g.begin.size(); ++i) g.begin[i] = static_cast<uint8_t>(g.begin[i - 1] + count[i]);
  // A cursor for each group, advanced as each entry is placed.
  std::array<uint8_t, (kLongestName + 1) * 26 + 1> next = g.begin;
  for (size_t i = 0; i < kElementCount; ++i)
    g.order[next[group_of(kElements[i].name.size(), kElements[i].name[0])]++] = static_cast<uint8_t>(i);
  return g;
}

// Built at compile time, so a lookup needs no setup at run time.
constexpr Groups kGroups = make_groups();

}  // namespace

const HtmlElement* html_element(std::string_view name) {
  // No table name is empty or longer than kLongestName, and this test also keeps the buffer writes
  // in bounds.
  if (name.empty() || name.size() > kLongestName) return nullptr;
  std::array<char, kLongestName> buffer{};
  // Lowercases into a stack buffer, so a lookup allocates nothing.
  for (size_t i = 0; i < name.size(); ++i) buffer[i] = support::ascii_lower(name[i]);
  // A first byte outside a-z would give group_of an index outside `begin`, and no table name
  // starts with such a byte.
  if (buffer[0] < 'a' || buffer[0] > 'z') return nullptr;
  const std::string_view lower(buffer.data(), name.size());
  const size_t group = group_of(name.size(), buffer[0]);
  // For example, "DIV" becomes "div" in group 81; the loop compares it with "dir" and then "div"
  // only.
  for (size_t i = kGroups.begin[group]; i < kGroups.begin[group + 1]; ++i)
    if (kElements[kGroups.order[i]].name == lower) return &kElements[kGroups.order[i]];
  return nullptr;
}

bool is_html_integration_point(Namespace ns, std::string_view name, std::string_view encoding) {
  using support::ascii_iequals;
  // In SVG, foreignObject, desc and title are integration points whatever their attributes.
  if (ns == Namespace::Svg)
    return ascii_iequals(name, "foreignobject") || ascii_iequals(name, "desc") || ascii_iequals(name, "title");
  // MathML's annotation-xml is an integration point only when its encoding is text/html or
  // application/xhtml+xml.
  if (ns == Namespace::MathMl && ascii_iequals(name, "annotation-xml"))
    return ascii_iequals(encoding, "text/html") || ascii_iequals(encoding, "application/xhtml+xml");
  return false;
}

bool is_mathml_text_integration_point(Namespace ns, std::string_view name) {
  using support::ascii_iequals;
  return ns == Namespace::MathMl && (ascii_iequals(name, "mi") || ascii_iequals(name, "mo") ||
                                     ascii_iequals(name, "mn") || ascii_iequals(name, "ms") ||
                                     ascii_iequals(name, "mtext"));
}

bool is_breakout_font_attribute(std::string_view attribute_name) {
  using support::ascii_iequals;
  return ascii_iequals(attribute_name, "color") || ascii_iequals(attribute_name, "face") ||
         ascii_iequals(attribute_name, "size");
}

bool is_breakout_end_tag(std::string_view name) {
  // A one-byte name needs only a single character test; "br" is matched in any case.
  return (name.size() == 1 && support::ascii_lower(name[0]) == 'p') ||
         (name.size() == 2 && support::ascii_iequals(name, "br"));
}

}  // namespace velto::html
