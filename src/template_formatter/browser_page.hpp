#pragma once
// The page as a browser reads it: a template's text, written as the page it renders where it
// lands, with every element of the template (a site) and where it stands in the page.
//
// A `y-…` tag is an unknown element (one written self-closed ends where it is written), a
// control-flow tag nothing, a `{{ … }}` either one neutral text character or nothing, a
// `{# … #}` nothing (one blank inside a tag), and an attribute value that the formatter lays
// out as code or as a nested template one neutral value.
//
// The body of a fill, of a slot (its fallback) or of a component lands where the component
// puts it, not where it is written. One whose first element is a table part or an option is
// therefore a page of its own, landing by the same rule as a whole template, and the page
// around it holds its element empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_range.hpp"
#include "template_formatter/gumbo_page.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter::browser {

namespace ast = template_parser::ast;
using support::ByteRange;

constexpr int64_t kRoot = -1;
constexpr int64_t kNoSite = -2;

// One element of the template, in document order.
struct Site {
  ByteRange range;       // the element in the template text, end tag included
  uint32_t page_offset;  // its start tag in the page
  std::string_view name;
  int64_t parent;        // the site whose body holds it, or kRoot
  bool self_closed = false;
};

// How `{{ … }}` renders: as text, or as nothing (None shown empty, an empty csrf field).
enum class Reading : uint8_t { Text, Empty };

struct Page {
  std::string text;
  std::vector<Site> sites;
  // Sorted: where the template element whose body the page holds there changes, from the
  // offset on.
  std::vector<std::pair<uint32_t, int64_t>> parents;
  // Sorted: (template offset, page offset) where the two move apart or together again.
  std::vector<std::pair<uint32_t, uint32_t>> anchors;
  PageContext context = PageContext::Body;
  bool has_expressions = false;  // else both readings are the same page
  bool scripting = true;         // how the browser reads a noscript
  // The template's items at the top of the page: the whole template's, or the body's.
  const ast::List<ast::TemplateElement>* items = nullptr;
  std::vector<uint32_t> expressions;  // sorted: where each `{{ … }}` stands in the page
};

inline uint32_t start_of(const ast::Token& t) { return static_cast<uint32_t>(t.start_index()); }
inline uint32_t end_of(const ast::Token& t) { return static_cast<uint32_t>(t.end_index()); }

// The pages of `text` in one reading: the page where the template lands, then one for each
// body that lands where its component puts it, in the order of their start tags; or nothing
// when a token of the tree does not fit the text. Each byte of the text is in one page only.
std::optional<std::vector<Page>> build_pages(std::string_view text, const ast::Template& tree, Reading reading);

// The template offset of a page offset.
uint32_t template_offset(const Page& page, uint32_t p);

// The template element whose body holds the page at `p` (kRoot for the top).
int64_t parent_at(const Page& page, uint32_t p);

}  // namespace velto::template_formatter::browser
