#pragma once
// Event tokenizer behind the attribute transform. It yields markup events with their text as
// written, so that writing each event back reproduces the input. Every failure is an error
// message ("syntax error: ..." or "ill-formed document: ..."). Not an HTML5 parser: it knows
// neither implied end tags nor void elements, only raw-text content (script, style, textarea,
// title, xmp, iframe, noembed, noframes), which it passes on as text up to the matching end
// tag (for a script, the one browsers end it at), and plaintext, whose content is the rest of
// the input. A raw-text start tag written "/>" opens that content too, except in svg or math
// content (outside their integration points).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html_transform/error.hpp"
#include "html_transform/markup_lexer.hpp"
#include "support/result.hpp"

namespace velto::html_transform {

enum class EventKind {
  Start,        // <name ...>
  End,          // </name>
  Empty,        // <name .../>
  Text,         // character data, references included, as written
  CData,        // <![CDATA[...]]>
  Comment,      // <!--...-->
  Instruction,  // <?...?>, the XML declaration included
  DocType,      // <!DOCTYPE ...>
};

struct Event {
  EventKind kind = EventKind::Text;
  // Start and Empty: everything between '<' and '>' (without the closing '/' of an empty tag).
  // End: everything between "</" and '>', trailing white space trimmed. DocType: what follows
  // the keyword and its white space. Other kinds: the body between the delimiters, or the text
  // itself.
  std::string_view text;
  // The tag's name: up to its first white space, '/' or '>'.
  std::string_view name;
};

class Tokenizer {
 public:
  // `check_end_names`: an end tag must repeat the innermost open start tag's name exactly.
  Tokenizer(std::string_view input, bool check_end_names);

  // Reads the next event into `event`: true when there was one, false at the end of input.
  support::Result<bool, HtmlTransformError> next(Event& event);

  enum class Read : uint8_t { Event, End, Error };
  // As next(), without a result object per event: Error leaves the message in error().
  Read read(Event& event);
  std::string& error() { return error_; }

  // Whether raw text follows the last Start or Empty event, up to the element's end tag. An
  // Empty one is then a raw-text element written "/>", which browsers open all the same.
  bool opened_raw_text() const { return !raw_text_name_.empty(); }

  // Whether the last Start or Empty event is an HTML void element, written without end tag;
  // in svg and math a void name is a foreign element like any other.
  bool void_element() const { return is_void_element(tag_traits_) && !foreign_.foreign_element(); }
  // Whether the last Start or Empty event names a void element, read as HTML or not.
  bool void_name() const { return is_void_element(tag_traits_); }
  // Whether the last End event closed a foreign element (of svg or MathML).
  bool closed_foreign() const { return closed_foreign_; }

  // The attributes of the last Start or Empty event, as offsets into the input.
  const std::vector<AttributeSpan>& attributes() const { return attributes_; }
  std::string_view input() const { return input_; }

 private:
  Read markup(Event& event);
  Read bang(Event& event);
  Read end_tag(Event& event);
  Read start_tag(Event& event);
  Read syntax_error(std::string_view what);
  Read ill_formed(std::string what);

  std::string_view input_;
  size_t pos_ = 0;
  bool check_end_names_;
  std::string_view raw_text_name_;  // set after a raw-text element's start tag
  ForeignContent foreign_;
  uint32_t tag_traits_ = 0;  // the lexed traits of the last start tag
  bool closed_foreign_ = false;
  std::vector<std::string_view> open_;  // names of the open start tags
  std::vector<AttributeSpan> attributes_;
  std::string error_;
};

}  // namespace velto::html_transform
