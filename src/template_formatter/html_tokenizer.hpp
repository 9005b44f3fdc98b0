#pragma once
// The page reader's tokenizer: tags, raw text and script data, and doctypes, read as the HTML
// tokenizer's states read them (the tag, raw-text and script-data states are those that
// html_transform reads with, html/tokenizer.hpp). It keeps of each tag only what tree
// construction reads.

#include <string>
#include <string_view>
#include <vector>

#include "html/tokenizer.hpp"
#include "support/white_space.hpp"

namespace velto::template_formatter::page {

inline bool is_space(char c) { return support::is_html_space(c); }

struct Attribute {
  std::string_view name;   // as written; the tokenizer lowers it
  std::string_view value;  // as written, quotes removed
};

struct Tag {
  std::string name;  // lower case
  bool end = false;
  bool self_closing = false;
  std::vector<Attribute> kept;  // only those tree construction reads
  // Of a formatting element: a digest of all its attributes, which the builder compares
  // when it limits how many copies of one element the list of active elements holds.
  std::string digest;
  std::vector<html::AttributeSpan> spans;  // every attribute, as the tag states read them
};


// Reads the tag that starts at `html[i]` (`<` followed by a letter, or `</` and a letter) as
// the tokenizer's tag states do; returns the position after it (the end of `html` when it
// does not end: the tokenizer then emits nothing).
size_t read_tag(std::string_view html, size_t i, Tag& tag, bool& complete);

// The attribute of this name that the tag kept, or null.
const Attribute* attribute(const Tag& tag, std::string_view name);

// The end of raw text or RCDATA: `</name` followed by a space, `/` or `>`.
bool ends_raw_text(std::string_view html, size_t i, std::string_view name);

// The end of script data from `i`, as the tokenizer's escaped and double-escaped states read
// it: the position of the `</script` that ends it, or the end of `html`.
size_t script_data_end(std::string_view html, size_t i);

// Whether the doctype `<!DOCTYPE …>` (its bytes after `<!DOCTYPE`, up to and without the `>`,
// `closed` when the `>` was there) puts the document in quirks mode, as the tokenizer's
// doctype states and the initial insertion mode decide.
bool doctype_is_quirks(std::string_view d, bool closed);

}  // namespace velto::template_formatter::page
