#pragma once
// Byte-level helpers shared by the marking splitter and the transform tokenizer: markup white
// space, the element sets they read (from HTML's table), the tokenizer states they share with
// the formatter's page reader (html/tokenizer.hpp), and where svg and math content is open.
// Every delimiter is ASCII, so UTF-8 passes through.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "html/elements.hpp"
#include "html/tokenizer.hpp"
#include "support/ascii.hpp"
#include "support/white_space.hpp"

namespace velto::html_transform {

// HTML white space: tab, line feed, form feed, carriage return and space.
inline bool is_markup_space(unsigned char c) { return support::is_html_space(c); }

// The traits of the element table that the lexers read at every tag: the void elements as
// written, and the elements whose content is text (script, style, textarea, title, xmp,
// iframe, noembed, noframes, plaintext): opaque up to the matching end tag, and that of
// plaintext to the end of the text.
inline constexpr uint32_t kLexedTraits = html::kWrittenVoid | html::kTextContent;

// The traits among kLexedTraits of the element named so (most tags have none, and are set
// aside by their first and last bytes and length).
inline uint32_t lexed_traits(std::string_view name) {
  const uint32_t traits = html::traits_among<kLexedTraits | html::kScriptingText>(name);
  // With scripting off, as the entries read a page, noscript holds markup.
  return traits & html::kScriptingText ? 0 : traits;
}

inline bool is_void_element(uint32_t traits) { return (traits & html::kWrittenVoid) != 0; }
inline bool is_void_element(std::string_view name) { return is_void_element(lexed_traits(name)); }
inline bool is_raw_text_element(uint32_t traits) { return (traits & html::kTextContent) != 0; }

// The tokenizer's states that both HTML readers share (tags, raw text, script data).
using html::AttributeSpan;
using html::find_byte;
using html::scan_start_tag;
using html::StartTagScan;
using html::tag_name_end;

// Position of the '<' of the end tag that closes a raw-text element named `name`, or
// text.size(): an end tag cut off by the end of the text ends it too, which the tokenizer then
// reports as not closed (and the marking splitter copies).
inline uint32_t find_raw_text_end(std::string_view text, uint32_t from, std::string_view name) {
  return html::find_raw_text_end(text, from, name, true);
}

// How many bytes of `text` equal `byte`.
size_t count_byte(std::string_view text, char byte);

// Whether the start tag named `name`, with `attributes` as offsets into `text`, ends svg and
// math content where no integration point holds it: a breakout element's (html::
// is_breakout_element), and a font's with a color, face or size attribute.
bool is_breakout_start_tag(std::string_view text, std::string_view name,
                           std::span<const AttributeSpan> attributes);

// Whether `content`, read as markup, holds a tag that ends svg and math content: inside them
// browsers read what follows a raw-text name as markup (which both entries still copy
// unseen). A tag in a comment or a CDATA section counts too: in doubt foreign content is
// left, so that a later raw-text "/>" hides markup rather than adds names to text.
bool holds_breakout_tag(std::string_view content, std::vector<AttributeSpan>& attributes);

// The svg and math elements open, as far as the tags seen so far tell, and so how the next tag
// is read. In foreign content browsers honour the "/>" of every element, raw-text names
// included, and an HTML void name is an element like any other, closed by its end tag;
// elsewhere they ignore "/>" on a raw-text element, whose content then follows as usual. The
// integration points (svg foreignObject, desc and title, MathML mi, mo, mn, ms and mtext, and
// an annotation-xml of encoding text/html or application/xhtml+xml) hold HTML: there start
// tags are read as outside. A breakout tag closes the foreign elements up to the nearest
// integration point or HTML element, as browsers pop them at it.
//
// The HTML elements inside an integration point are followed only as far as it takes to know
// that one is open: while one is, browsers ignore the integration point's end tag. An end tag
// closes one only when it is the innermost, so implied end tags can leave one counted that a
// browser has closed; what that gets wrong is read as HTML, where a raw-text "/>" hides
// markup rather than adds names to text.
class ForeignContent {
 public:
  // Called for every start tag, with its lexed traits and its attributes as offsets into
  // `text`. Returns whether raw text follows, up to the element's end tag: for a raw-text
  // element read as HTML "/>" or not, for one in foreign content unless written "/>".
  bool start(std::string_view text, std::string_view name, uint32_t traits, bool self_closing,
             std::span<const AttributeSpan> attributes) {
    if (!open_.empty()) return start_inside(text, name, traits, self_closing, attributes);
    foreign_element_ = false;
    if (is_raw_text_element(traits)) return true;
    if (!self_closing) open_root(name);
    return false;
  }
  // Whether the last start tag made a foreign element (of the svg or MathML namespace).
  bool foreign_element() const { return foreign_element_; }

  // Called for every end tag; returns whether it closed a foreign element.
  bool end(std::string_view name) { return !open_.empty() && end_inside(name); }

  // The content of a raw-text element that `start` opened.
  void raw_text(std::string_view content) {
    if (foreign_element_ && holds_breakout_tag(content, scratch_)) open_.clear();
  }

 private:
  enum class Kind : uint8_t {
    Plain,
    HtmlPoint,   // an HTML integration point
    TextPoint,   // a MathML text integration point
    Annotation,  // an annotation-xml of another encoding: an svg in it is read as outside
    Html,        // an HTML element inside an integration point
  };
  struct Open {
    std::string_view name;
    html::Namespace ns;
    Kind kind;
  };

  bool start_inside(std::string_view text, std::string_view name, uint32_t traits, bool self_closing,
                    std::span<const AttributeSpan> attributes);
  bool end_inside(std::string_view name);
  // Whether the start tag makes a foreign element; a breakout tag first closes what it ends.
  bool read_as_foreign(std::string_view text, std::string_view name, std::span<const AttributeSpan> attributes);
  void push_foreign(std::string_view text, std::string_view name, std::span<const AttributeSpan> attributes);
  // Opens svg or math content for a start tag (not written "/>") read as HTML, if it names one.
  bool open_root(std::string_view name) {
    // The length is looked at first: most names are neither.
    if (name.size() == 3 && support::ascii_iequals(name, "svg")) open_.push_back({name, html::Namespace::Svg, Kind::Plain});
    else if (name.size() == 4 && support::ascii_iequals(name, "math"))
      open_.push_back({name, html::Namespace::MathMl, Kind::Plain});
    else return false;
    return true;
  }
  void break_out() {
    while (!open_.empty() && open_.back().kind != Kind::HtmlPoint && open_.back().kind != Kind::TextPoint &&
           open_.back().kind != Kind::Html)
      open_.pop_back();
  }

  std::vector<Open> open_;  // from the outermost svg or math element
  bool foreign_element_ = false;
  std::vector<AttributeSpan> scratch_;  // the attributes of the tags in raw-text content
};

}  // namespace velto::html_transform
