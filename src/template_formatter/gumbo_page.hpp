#pragma once
// The page as the tree builder (gumbo 0.10.1) is handed it. The page reader tokenizes a page
// as the HTML tokenizer does (html_tokenizer.hpp) and follows the tree builder with a model of
// it (tree_model.hpp), for two ends:
//   - it writes the page again for the tree builder in a form that builder cannot read
//     otherwise: every tag with only the attributes that tree construction reads (so that
//     duplicate-name scans stay short), every comment empty, every `<` of text as a character
//     reference, every run of blanks as one blank where text does not render as written (the
//     builder's work grows with its text), and stand-ins for elements the library reads
//     otherwise than today's standard (the gumbo mapping below, the one place that knows
//     them);
//   - it bounds the tree builder's work: the model's count must stay under a limit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/elements.hpp"

namespace velto::template_formatter {

// The gumbo mapping. Where the tree builder lags today's standard: it predates `search`,
// and leaves `main` out of the special elements, which both behave as `section` does; it
// predates `dialog`, which closes a p as a block does but is not special, as the builder's
// `main` is; it reads `noscript` as a browser with scripting off does, where `noframes` is
// read as a browser with scripting on reads `noscript`; and it still expands `isindex` and
// takes `menuitem` for a void element, which today are ordinary elements, as an unknown name
// is. The name the builder is handed instead of this HTML element's (lower case), or empty, for
// a browser with scripting on or off.
// (A stand-in's end tag can end the real elements of its name in the builder, and an end tag
// of a name the builder does not know any element it does not know: the page reader writes
// the end tags that make it pop what the standard pops, tree_model.hpp.)
std::string_view gumbo_stand_in(std::string_view name, bool scripting = true);

// Foreign elements that the builder takes for something else by their names alone: an mi, mo,
// mn, ms, mtext or annotation-xml for an integration point in SVG too, and a foreignObject,
// desc or title in MathML; and an SVG or MathML element named as a table part, select,
// template, frameset or html for the HTML element where it resets its insertion mode. They are
// handed it under a name of their own. The element's name where `n` (lower case) is one of
// them in `ns`, else empty.
std::string_view gumbo_renamed_foreign(std::string_view n, html::Namespace ns);

// White space that the page reader hands the builder as other characters (where it would read
// it otherwise than a browser, TreeModel::foster_text): a blank, tab, line feed or form feed as
// the private character U+E000 plus its code (a carriage return as a line feed). The length of
// such a mark at `text[i]`, or 0.
inline size_t marked_space_at(std::string_view text, size_t i) {
  if (i + 2 >= text.size() || text[i] != '\xEE' || text[i + 1] != '\x80') return 0;
  const char c = text[i + 2];
  return c == '\x89' || c == '\x8A' || c == '\x8C' || c == '\xA0' ? 3 : 0;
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
  // For each of the page offsets `read_page` was given, where `html` holds that byte of text
  // (kNotText where the page's byte is not copied as text).
  std::vector<uint32_t> marks;
  // Sorted: where `html` holds a run of blanks shortened to its first blank.
  std::vector<uint32_t> shortened;
  bool exact_text = false;  // a pre, listing, textarea, xmp or plaintext was written
  bool too_deep = false;
  bool noscript = false;  // a noscript was read as raw text (else scripting changes nothing)
  uint32_t too_deep_at = 0;  // the page offset of the start tag where the count passed the limit
  // The page offset of the start tag where re-opened formatting elements would make the DOM
  // grow fastest (UINT32_MAX when none).
  uint32_t growth_at = UINT32_MAX;
  size_t most_counted = 0;  // the largest count the model reached, with each inserted element
};

constexpr uint32_t kNotText = UINT32_MAX;

// Reads `page` landing in `context`, and writes it as a whole document, for a browser with
// scripting on or off (a noscript's content is raw text, or markup). `too_deep` is set, and
// the reading stops, as soon as the count passes `limit`. `marks` (sorted page offsets) are
// followed into `html`. Runs of blanks are shortened where `collapse_blanks` is set.
PageReading read_page(std::string_view page, PageContext context, size_t limit, bool scripting = true,
                      const std::vector<uint32_t>& marks = {}, bool collapse_blanks = true);

}  // namespace velto::template_formatter
