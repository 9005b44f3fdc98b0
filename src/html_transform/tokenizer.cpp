/*
 * Splits the input into markup events by scanning forward from pos_. read() first hands on any raw
 * text owed by the last start tag, then text up to the next '<' that opens markup, then dispatches
 * on the byte after '<'. start_tag records the tag's traits and attributes and asks foreign_
 * whether raw text follows; end_tag pops open_ and tells foreign_ too. Each failure leaves its
 * message in error_ and returns Read::Error, which next() turns into an HtmlTransformError. Events
 * are views into the input, which must outlive them.
 */
#include "html_transform/tokenizer.hpp"

#include <cstring>

namespace velto::html_transform {

namespace {

// A '<' opens markup only before a letter, '/', '!' or '?'; otherwise it is text.
bool opens_markup(std::string_view text, size_t lt) {
  // A '<' as the last byte stays text, which lets markup() read pos_ + 1 without a bounds check.
  if (lt + 1 >= text.size()) return false;
  unsigned char c = static_cast<unsigned char>(text[lt + 1]);
  return support::is_ascii_letter(c) || c == '/' || c == '!' || c == '?';
}

}  // namespace

using Read = Tokenizer::Read;

// Both return Read::Error so a caller can return the call directly; the message waits in error_.
Read Tokenizer::syntax_error(std::string_view what) {
  error_ = "syntax error: " + std::string(what);
  return Read::Error;
}

Read Tokenizer::ill_formed(std::string what) {
  error_ = "ill-formed document: " + std::move(what);
  return Read::Error;
}

support::Result<bool, HtmlTransformError> Tokenizer::next(Event& event) {
  switch (read(event)) {
    case Read::Event: return true;
    case Read::End: return false;
    case Read::Error: break;
  }
  return support::make_err(HtmlTransformError{std::move(error_)});
}

Tokenizer::Tokenizer(std::string_view input, bool check_end_names)
    : input_(input), check_end_names_(check_end_names) {
  if (input_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte-order mark is not content
}

Read Tokenizer::read(Event& event) {
  const size_t n = input_.size();
  if (pos_ >= n) return Read::End;
  // The name is cleared at once, so the next call scans as usual. foreign_ sees the content even
  // when it is empty, and empty content yields no event, so this call goes on to the end tag at
  // pos_.
  if (!raw_text_name_.empty()) {
    size_t close = find_raw_text_end(input_, static_cast<uint32_t>(pos_), raw_text_name_);
    raw_text_name_ = {};
    foreign_.raw_text(input_.substr(pos_, close - pos_));
    if (close > pos_) {
      event = {EventKind::Text, input_.substr(pos_, close - pos_), {}};
      pos_ = close;
      return Read::Event;
    }
  }
  // A '<' that opens nothing is stepped over, so text runs on: in "a < b<p>" the text is "a < b".
  size_t scan = pos_;
  for (;;) {
    scan = find_byte(input_, scan, '<');
    if (scan == n || opens_markup(input_, scan)) break;
    ++scan;
  }
  if (scan > pos_) {
    event = {EventKind::Text, input_.substr(pos_, scan - pos_), {}};
    pos_ = scan;
    return Read::Event;
  }
  return markup(event);
}

Read Tokenizer::markup(Event& event) {
  switch (input_[pos_ + 1]) {
    case '!': return bang(event);
    case '/': return end_tag(event);
    case '?': {
      // The search starts after "<?", so "<?x?>" gives the body "x".
      size_t close = input_.find("?>", pos_ + 2);
      if (close == std::string_view::npos)
        return syntax_error(
            "processing instruction or xml declaration not closed: `?>` not found before end of "
            "input");
      event = {EventKind::Instruction, input_.substr(pos_ + 2, close - pos_ - 2), {}};
      pos_ = close + 2;
      return Read::Event;
    }
    default: return start_tag(event);
  }
}

Read Tokenizer::bang(Event& event) {
  std::string_view rest = input_.substr(pos_ + 2);
  // A text cut short inside a keyword reports that construct as unclosed.
  auto opens = [&](std::string_view keyword) {
    // Case-insensitive, so "<!doctype" opens too; a rest such as "DOC" at the end of input matches
    // "DOCTYPE" and gets its unclosed error.
    return support::ascii_istarts_with(rest, keyword) ||
           (!rest.empty() && rest.size() < keyword.size() &&
            support::ascii_istarts_with(keyword, rest));
  };
  if (opens("--")) {
    size_t close = input_.find("-->", pos_ + 4);
    // The check on rest.size() catches "<!-" cut off by the end; searching from past "<!--" keeps
    // "<!-->" from closing itself.
    if (rest.size() < 2 || close == std::string_view::npos)
      return syntax_error("comment not closed: `-->` not found before end of input");
    event = {EventKind::Comment, input_.substr(pos_ + 4, close - pos_ - 4), {}};
    pos_ = close + 3;
    return Read::Event;
  }
  if (opens("[CDATA[")) {
    // Fewer than 7 bytes means the keyword itself was cut short; otherwise the body begins 9 bytes
    // in, after "<![CDATA[".
    size_t close = rest.size() < 7 ? std::string_view::npos : input_.find("]]>", pos_ + 9);
    if (close == std::string_view::npos)
      return syntax_error("CDATA not closed: `]]>` not found before end of input");
    event = {EventKind::CData, input_.substr(pos_ + 9, close - pos_ - 9), {}};
    pos_ = close + 3;
    return Read::Event;
  }
  if (opens("DOCTYPE")) {
    // The declaration ends at the '>' that balances the '<'s of an internal subset.
    size_t close = std::string_view::npos;
    if (rest.size() >= 7) {
      // In <!DOCTYPE x [<!ENTITY a "b">]> the '<' of ENTITY raises the balance to 1, its '>'
      // lowers it, and the last '>' closes.
      size_t balance = 0;
      for (size_t i = pos_ + 9; i < input_.size(); ++i) {
        if (input_[i] == '<') {
          ++balance;
        } else if (input_[i] == '>') {
          if (balance == 0) {
            close = i;
            break;
          }
          --balance;
        }
      }
    }
    if (close == std::string_view::npos)
      return syntax_error("DOCTYPE not closed: `>` not found before end of input");
    size_t start = pos_ + 9;
    while (start < close && is_markup_space(static_cast<unsigned char>(input_[start]))) ++start;
    // "<!DOCTYPE>" or one of only white space is ill-formed.
    if (start == close)
      return ill_formed("`<!DOCTYPE>` declaration does not contain a name of a document type");
    event = {EventKind::DocType, input_.substr(start, close - start), {}};
    pos_ = close + 1;
    return Read::Event;
  }
  return syntax_error("unknown or missed symbol in markup");
}

Read Tokenizer::end_tag(Event& event) {
  size_t close = find_byte(input_, pos_ + 2, '>');
  if (close == input_.size())
    return syntax_error("tag not closed: `>` not found before end of input");
  std::string_view text = input_.substr(pos_ + 2, close - pos_ - 2);
  // Trailing space is trimmed, so "</p >" gives "p".
  while (!text.empty() && is_markup_space(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  const std::string_view name = text.substr(0, tag_name_end(text, 0));
  if (open_.empty())
    return ill_formed("close tag `</" + std::string(text) + ">` does not match any open tag");
  // Without check_end_names_, any end tag pops the innermost open tag.
  if (check_end_names_ && open_.back() != name)
    return ill_formed("expected `</" + std::string(open_.back()) + ">`, but `</" +
                      std::string(text) + ">` was found");
  open_.pop_back();
  closed_foreign_ = foreign_.end(name);
  event = {EventKind::End, text, name};
  pos_ = close + 1;
  return Read::Event;
}

Read Tokenizer::start_tag(Event& event) {
  StartTagScan tag = scan_start_tag(input_, static_cast<uint32_t>(pos_), attributes_);
  if (!tag.closed) return syntax_error("tag not closed: `>` not found before end of input");
  // tag.end is just past '>': "<br/>" at 0 has end 5, text_end 3, text "br".
  size_t text_end = tag.end - (tag.self_closing ? 2 : 1);
  std::string_view text = input_.substr(pos_ + 1, text_end - pos_ - 1);
  std::string_view name = input_.substr(pos_ + 1, tag.name_end - pos_ - 1);
  event = {tag.self_closing ? EventKind::Empty : EventKind::Start, text, name};
  tag_traits_ = lexed_traits(name);
  // A raw-text element holds its content up to its end tag, "/>" or not (but in svg and math).
  if (foreign_.start(input_, name, tag_traits_, tag.self_closing, attributes_)) raw_text_name_ = name;
  // Any tag not written "/>" is pushed, void names included; an empty tag is pushed only when raw
  // text follows, which its end tag will close.
  if (!tag.self_closing || opened_raw_text()) open_.push_back(name);
  pos_ = tag.end;
  return Read::Event;
}

}  // namespace velto::html_transform
