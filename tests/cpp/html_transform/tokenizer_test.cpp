/*
 * Checks Tokenizer through events, which drives next until the end of input or an error and turns
 * each event into "kind:text|name". The text is a tag's inside without its angle brackets:
 * attributes and trailing white space are kept, and the "/" of an empty tag is dropped. The cases
 * cover raw-text and plaintext content, how svg and math change "/>", and an error placed after
 * the events read before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_transform/tokenizer.hpp"

using velto::html_transform::Event;
using velto::html_transform::EventKind;
using velto::html_transform::Tokenizer;

namespace {

// Each event as "<kind>:<text>|<name>".
std::vector<std::string> events(std::string_view input) {
  // Indexed by the EventKind value cast to int, so this order has to follow the enum's order.
  static constexpr const char* kNames[] = {"start", "end", "empty", "text",
                                           "cdata", "comment", "pi", "doctype"};
  Tokenizer tokenizer(input, false);
  std::vector<std::string> out;
  Event event;
  for (;;) {
    // next gives a Result holding a bool: an error ends the list with an "error:" entry, false
    // means the input is used up, and true means event was filled.
    auto more = tokenizer.next(event);
    if (!more) {
      out.push_back("error:" + more.error().message);
      break;
    }
    if (!*more) break;
    out.push_back(std::string(kNames[static_cast<int>(event.kind)]) + ":" +
                  std::string(event.text) + "|" + std::string(event.name));
  }
  return out;
}

}  // namespace

TEST(Tokenizer, EventTextsAsWritten) {
  // The leading byte-order mark produces no event. "</a \t>" gives the end text "a". The doctype
  // text loses its leading spaces but keeps the trailing one, giving "h ".
  EXPECT_EQ(events("\xEF\xBB\xBF<a b='1'\n>t&amp;<br/><x y=\"/\" /></a \t><!doctype  h >"),
            (std::vector<std::string>{"start:a b='1'\n|a", "text:t&amp;|", "empty:br|br",
                                      "empty:x y=\"/\" |x", "end:a|a", "doctype:h |"}));
  // "< g" is text, because a '<' followed by white space does not open a tag.
  EXPECT_EQ(events("<!--c--><![CDATA[d]]><?e f?>< g"),
            (std::vector<std::string>{"comment:c|", "cdata:d|", "pi:e f|", "text:< g|"}));
  // A name ends at white space, '/' or '>', in start and end tags.
  EXPECT_EQ(events("<a/b c></a/ ><br/x>"),
            (std::vector<std::string>{"start:a/b c|a", "end:a/|a", "start:br/x|br"}));
  // title content is read as text up to "</title>", so "</b>" inside it gives no end event.
  EXPECT_EQ(events("<title>a</b></title><i>"),
            (std::vector<std::string>{"start:title|title", "text:a</b>|", "end:title|title",
                                      "start:i|i"}));
  // plaintext content is the rest of the input, its own end tag included.
  EXPECT_EQ(events("<XMP><b></xmp><plaintext></plaintext><i>"),
            (std::vector<std::string>{"start:XMP|XMP", "text:<b>|", "end:xmp|xmp",
                                      "start:plaintext|plaintext", "text:</plaintext><i>|"}));
  // A raw-text element written "/>" opens its content all the same, but not inside svg or
  // math, where "/>" closes any element.
  EXPECT_EQ(events("<script/a><b></script><TEXTAREA/><i></textarea>"),
            (std::vector<std::string>{"start:script/a|script", "text:<b>|", "end:script|script",
                                      "empty:TEXTAREA|TEXTAREA", "text:<i>|",
                                      "end:textarea|textarea"}));
  // Inside svg, "<style/>" is empty and "<b>" is an element. After "</svg>" the same "<style/>"
  // opens raw text, so "<b>" becomes text.
  EXPECT_EQ(events("<svg><style/><b></b></svg><style/><b>"),
            (std::vector<std::string>{"start:svg|svg", "empty:style|style", "start:b|b",
                                      "end:b|b", "end:svg|svg", "empty:style|style",
                                      "text:<b>|"}));
  // Empty raw-text content gives no text event between the start and end tags.
  EXPECT_EQ(events("<title></title>"),
            (std::vector<std::string>{"start:title|title", "end:title|title"}));
  // The cut-off "</q" yields an error only after "x" has been returned as text.
  EXPECT_EQ(events("<p>x</q"),
            (std::vector<std::string>{"start:p|p", "text:x|",
                                      "error:syntax error: tag not closed: `>` not found before "
                                      "end of input"}));
}
