#include "html_transform/transform.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "html_transform/attribute_names.hpp"
#include "html_transform/markup_lexer.hpp"
#include "html_transform/tokenizer.hpp"

namespace velto::html_transform {

namespace {

using support::make_err;

// The transformed text, written through a cursor: a tag is several short pieces, and a
// string's append checks its capacity and calls memcpy for each of them.
class Output {
 public:
  explicit Output(size_t bound) : text_(bound, '\0') { cur_ = text_.data(); }

  // Makes sure that `n` more bytes fit; the bound given to the constructor normally holds.
  void room(size_t n) {
    const size_t used = static_cast<size_t>(cur_ - text_.data());
    if (text_.size() - used >= n) return;
    text_.resize(std::max(text_.size() * 2, used + n));
    cur_ = text_.data() + used;
  }
  void put(char c) { *cur_++ = c; }
  void put(std::string_view s) {
    copy_bytes(cur_, s.data(), s.size());
    cur_ += s.size();
  }
  std::string take() {
    text_.resize(static_cast<size_t>(cur_ - text_.data()));
    return std::move(text_);
  }

 private:
  // Short pieces as two overlapping words, which stay inside both ranges.
  static void copy_bytes(char* dst, const char* src, size_t n) {
    if (n > 16) std::memcpy(dst, src, n);
    else if (n >= 8) copy_ends<uint64_t>(dst, src, n);
    else if (n >= 4) copy_ends<uint32_t>(dst, src, n);
    else
      for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
  // The first and the last word of a piece at least one word long.
  template <class Word>
  static void copy_ends(char* dst, const char* src, size_t n) {
    Word head, tail;
    std::memcpy(&head, src, sizeof(Word));
    std::memcpy(&tail, src + n - sizeof(Word), sizeof(Word));
    std::memcpy(dst, &head, sizeof(Word));
    std::memcpy(dst + n - sizeof(Word), &tail, sizeof(Word));
  }

  std::string text_;
  char* cur_;
};

class Transformer {
 public:
  Transformer(std::string_view html, const TransformOptions& options)
      : options_(options),
        tokenizer_(html, options.check_end_names),
        all_text_(empty_attributes_text(options.all_attributes)),
        root_text_(empty_attributes_text(options.root_attributes) + all_text_),
        // One buffer for the whole text: a tag grows by at most its added names, an empty
        // value for a dangling `name=`, a space and a '/' (a doctype by one space).
        out_(html.size() + count_byte(html, '<') * (root_text_.size() + 4)) {
    root_names_.assign(options.root_attributes.begin(), options.root_attributes.end());
    root_names_.insert(root_names_.end(), options.all_attributes.begin(),
                       options.all_attributes.end());
    if (options.tracked_attribute) {
      for (bool root : {false, true}) {
        for (std::string_view name : added_names(root))
          if (name == *options.tracked_attribute) adds_tracked_[root] = true;
      }
    }
  }

  support::Result<TransformResult, std::string> run() {
    Event event;
    for (;;) {
      const Tokenizer::Read read = tokenizer_.read(event);
      if (read == Tokenizer::Read::Error) return make_err(std::move(tokenizer_.error()));
      if (read == Tokenizer::Read::End) break;
      write(event);
    }
    return TransformResult{out_.take(), std::move(tracked_)};
  }

 private:
  void write(const Event& event) {
    switch (event.kind) {
      case EventKind::Start:
      case EventKind::Empty: {
        const bool root = depth_ == 0;
        const std::string& added = root ? root_text_ : all_text_;
        // A void element has no content, so it is written as an empty-element tag.
        const bool empty_element = event.kind == EventKind::Empty || is_void_element(event.name);
        const TagEnd tag_end = written_end(event);
        out_.room(event.text.size() + added.size() + 8);
        out_.put('<');
        out_.put(event.text);
        // Browsers read what follows a dangling `name=` as its value: close it first.
        if (tag_end == TagEnd::DanglingEquals && (!added.empty() || empty_element)) out_.put("\"\"");
        out_.put(added);
        if (options_.tracked_attribute) track(root);
        if (empty_element) {
          // `src=x/>` would read as the value "x/".
          if (tag_end == TagEnd::UnquotedValue && added.empty()) out_.put(' ');
          out_.put("/>");
        } else {
          out_.put('>');
          ++depth_;
        }
        return;
      }
      case EventKind::End:
        if (is_void_element(event.name)) return;  // </br> has nothing to close
        out_.room(event.text.size() + 3);
        out_.put("</");
        out_.put(event.text);
        out_.put('>');
        // A stray end tag must not make every later element non-root.
        if (depth_ > 0) --depth_;
        return;
      case EventKind::Text:
        out_.room(event.text.size());
        out_.put(event.text);
        return;
      case EventKind::CData: wrap("<![CDATA[", event.text, "]]>"); return;
      case EventKind::Comment: wrap("<!--", event.text, "-->"); return;
      case EventKind::Instruction: wrap("<?", event.text, "?>"); return;
      case EventKind::DocType: wrap("<!DOCTYPE ", event.text, ">"); return;
    }
  }

  enum class TagEnd { Other, UnquotedValue, DanglingEquals };

  // How the text of a start tag ends: with an unquoted value right at its end, with a last
  // attribute that is a dangling `name=` (white space after it or not), or otherwise.
  TagEnd written_end(const Event& event) const {
    const auto& attributes = tokenizer_.attributes();
    if (attributes.empty()) return TagEnd::Other;
    const AttributeSpan& last = attributes.back();
    if (last.dangling()) return TagEnd::DanglingEquals;
    const size_t text_end =
        static_cast<size_t>(event.text.data() - tokenizer_.input().data()) + event.text.size();
    if (last.has_value && !last.quoted && last.value_end == text_end) return TagEnd::UnquotedValue;
    return TagEnd::Other;
  }

  void wrap(std::string_view open, std::string_view body, std::string_view close) {
    out_.room(open.size() + body.size() + close.size());
    out_.put(open);
    out_.put(body);
    out_.put(close);
  }

  // Reads the tag's attributes, the added ones after its own, in XML form: the first one
  // named exactly as the tracked attribute counts, and only with a quoted value (a later one
  // would repeat its name).
  void track(bool root) {
    const std::string_view tracked = *options_.tracked_attribute;
    const std::span<const std::string_view> added = added_names(root);
    std::string_view input = tokenizer_.input();
    std::optional<std::string_view> value;
    bool seen = false;
    for (const AttributeSpan& attr : tokenizer_.attributes()) {
      if (input.substr(attr.name_begin, attr.name_end - attr.name_begin) != tracked) continue;
      seen = true;
      if (attr.quoted) value = input.substr(attr.value_begin, attr.value_end - attr.value_begin);
      break;
    }
    if (!seen && adds_tracked_[root]) value = std::string_view();
    if (!value) return;
    auto [it, inserted] = index_.try_emplace(std::string(*value), tracked_.size());
    if (inserted) tracked_.push_back({it->first, {}});
    tracked_[it->second].added.assign(added.begin(), added.end());
  }

  // The names added to a root-level element, or to any other.
  std::span<const std::string_view> added_names(bool root) const {
    std::span<const std::string_view> names(root_names_);
    return root ? names : names.subspan(options_.root_attributes.size());
  }

  const TransformOptions& options_;
  Tokenizer tokenizer_;
  std::string all_text_;
  std::string root_text_;  // the root names' text, then the all names' text
  Output out_;             // after root_text_, which sizes it
  std::vector<std::string_view> root_names_;  // the names added at root level, in order
  size_t depth_ = 0;
  bool adds_tracked_[2] = {false, false};  // by root: the added names include the tracked one
  std::vector<TrackedElement> tracked_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace

support::Result<TransformResult, std::string> transform_html(std::string_view html,
                                                             const TransformOptions& options) {
  if (auto error = check_input_size(html)) return make_err(std::move(*error));
  if (auto error = check_attribute_names(options.root_attributes, "root_attributes"))
    return make_err(std::move(*error));
  if (auto error = check_attribute_names(options.all_attributes, "all_attributes"))
    return make_err(std::move(*error));
  return Transformer(html, options).run();
}

}  // namespace velto::html_transform
