#pragma once
// What the browser DOM check knows of HTML, in one place: the element table that the page
// reader, the tree comparison and the messages share, and the page reader itself.
//
// The page reader tokenizes a page as the HTML tokenizer does (comments that end early,
// bogus comments, attribute quoting, raw text and script data with its escapes) and follows
// the tree builder lightly, for two ends:
//   - it writes the page again for the tree builder in a form that builder cannot read
//     otherwise: every tag with only the attributes that tree construction reads (so that
//     duplicate-name scans stay short), every comment empty, every `<` of raw text as a
//     character reference, and stand-ins for elements the library predates;
//   - it bounds the tree builder's work: a count that never falls below the builder's stack
//     of open elements plus its list of active formatting elements must stay under a limit,
//     since the builder's scope scans walk both once or a few times a token.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::template_formatter {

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

struct HtmlElement {
  std::string_view name;      // lower case
  uint32_t traits;
  std::string_view stand_in;  // what the tree builder is handed instead, or empty
};

// The HTML element of this name (ASCII case ignored), or null for a name the table does not
// hold (custom and `y-…` elements among them: they have no trait).
const HtmlElement* html_element(std::string_view name);

inline bool has_trait(std::string_view name, uint32_t trait) {
  const HtmlElement* e = html_element(name);
  return e && (e->traits & trait) != 0;
}

// Where the page lands: the context element of a fragment, or a whole document.
enum class PageContext : uint8_t { Body, Table, TableBody, Row, ColumnGroup, Select, Document };

struct PageReading {
  std::string html;  // what the tree builder reads: a document
  uint32_t prefix_size = 0;  // the context the fragment is parsed in, at the start of `html`
  // Sorted by the first: the start of each start tag in the page and in `html`.
  std::vector<std::pair<uint32_t, uint32_t>> start_tags;
  // Sorted by the first: each run of text copied into `html`, as (start in html, start in page).
  std::vector<std::pair<uint32_t, uint32_t>> text_runs;
  // Sorted by the first: start tags in `html` written with a stand-in, and the real name.
  std::vector<std::pair<uint32_t, std::string_view>> stand_ins;
  bool too_deep = false;
  size_t most_counted = 0;  // the largest count the model reached, with each inserted element
};

// Reads `page` landing in `context`, and writes it as a whole document. `too_deep` is set, and the reading stops, as soon as
// the count passes `limit`.
PageReading read_page(std::string_view page, PageContext context, size_t limit);

}  // namespace velto::template_formatter
