#include "html_transform/transform.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "html_transform/attribute_names.hpp"
#include "html_transform/markup_lexer.hpp"
#include "html_transform/output.hpp"
#include "html_transform/tokenizer.hpp"

namespace velto::html_transform {

namespace {

using support::make_err;

// The text spliced into each root-level start tag: the root names' text, then the all names'.
std::string root_text(const TransformOptions& options) {
  return empty_attributes_text(options.root_attributes) + empty_attributes_text(options.all_attributes);
}

class Transformer {
 public:
  Transformer(std::string_view html, const TransformOptions& options, OutputStorage& out)
      : options_(options),
        tokenizer_(html, options.check_end_names),
        all_text_(empty_attributes_text(options.all_attributes)),
        root_text_(root_text(options)),
        out_(out) {}

  support::Result<TransformWritten, HtmlTransformError> run() {
    Event event;
    for (;;) {
      const Tokenizer::Read read = tokenizer_.read(event);
      if (read == Tokenizer::Read::Error)
        return make_err(HtmlTransformError{std::move(tokenizer_.error())});
      if (read == Tokenizer::Read::End) break;
      write(event);
    }
    return TransformWritten{out_.size(), std::move(tracked_)};
  }

 private:
  void write(const Event& event) {
    switch (event.kind) {
      case EventKind::Start:
      case EventKind::Empty: {
        const bool root = depth_ == 0;
        const std::string& added = root ? root_text_ : all_text_;
        // A void element has no content, so it is written as an empty-element tag.
        const bool empty_element = event.kind == EventKind::Empty || tokenizer_.void_element();
        const TagEnd tag_end = written_end(event);
        out_.reserve(event.text.size() + added.size() + 6);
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
        }
        // A raw-text element written "/>" still holds the text up to its end tag. A void name
        // counts no depth, in svg and math too (as in the marking splitter).
        if (!(event.kind == EventKind::Empty || tokenizer_.void_name()) || tokenizer_.opened_raw_text())
          ++depth_;
        return;
      }
      case EventKind::End: {
        // </br> has nothing to close, but in svg and math, where </input> closes an input.
        const bool void_name = is_void_element(event.name);
        if (void_name && !tokenizer_.closed_foreign()) return;
        out_.reserve(event.text.size() + 3);
        out_.put("</");
        out_.put(event.text);
        out_.put('>');
        // A stray end tag must not make every later element non-root.
        if (!void_name && depth_ > 0) --depth_;
        return;
      }
      case EventKind::Text:
        out_.reserve(event.text.size());
        out_.put(event.text);
        return;
      case EventKind::CData: return wrap("<![CDATA[", event.text, "]]>");
      case EventKind::Comment: return wrap("<!--", event.text, "-->");
      case EventKind::Instruction: return wrap("<?", event.text, "?>");
      case EventKind::DocType: return wrap("<!DOCTYPE ", event.text, ">");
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
    out_.reserve(open.size() + body.size() + close.size());
    out_.put(open);
    out_.put(body);
    out_.put(close);
  }

  // Reads the tag's attributes, the added ones after its own, in XML form: the first one
  // named exactly as the tracked attribute counts, and only with a quoted value (a later one
  // would repeat its name).
  void track(bool root) {
    const std::string_view tracked = *options_.tracked_attribute;
    std::string_view input = tokenizer_.input();
    for (const AttributeSpan& attr : tokenizer_.attributes()) {
      if (attr.name_end - attr.name_begin != tracked.size() ||
          input.compare(attr.name_begin, tracked.size(), tracked) != 0)
        continue;
      if (attr.quoted)
        tracked_.push_back({input.substr(attr.value_begin, attr.value_end - attr.value_begin), root});
      return;
    }
    if (adds_tracked(root)) tracked_.push_back({std::string_view(), root});
  }

  // Whether the names added to the element include the tracked one.
  bool adds_tracked(bool root) {
    int& known = adds_tracked_[root];
    if (known < 0) {
      known = 0;
      auto has = [&](std::span<const std::string_view> names) {
        return std::find(names.begin(), names.end(), *options_.tracked_attribute) != names.end();
      };
      if (has(options_.all_attributes) || (root && has(options_.root_attributes))) known = 1;
    }
    return known == 1;
  }

  const TransformOptions& options_;
  Tokenizer tokenizer_;
  std::string all_text_;
  std::string root_text_;  // the root names' text, then the all names' text
  OutputCursor out_;
  size_t depth_ = 0;
  int adds_tracked_[2] = {-1, -1};  // by root: the added names include the tracked one
  std::vector<TrackedView> tracked_;
};

std::optional<HtmlTransformError> check_options(std::string_view html,
                                                const TransformOptions& options) {
  if (auto error = check_input_size(html)) return HtmlTransformError{std::move(*error)};
  if (auto error = check_attribute_names(options.root_attributes, "root_attributes"))
    return HtmlTransformError{std::move(*error)};
  if (auto error = check_attribute_names(options.all_attributes, "all_attributes"))
    return HtmlTransformError{std::move(*error)};
  return std::nullopt;
}

}  // namespace

size_t transform_first_size(std::string_view html, const TransformOptions& options) {
  // A tag grows by at most its added names, an empty value for a dangling `name=`, a space
  // and a '/' (a doctype by one space).
  size_t added = 4;
  for (auto names : {options.root_attributes, options.all_attributes})
    for (std::string_view name : names) added += name.size() + 4;
  return first_output_size(html.size(), saturated_product(count_byte(html, '<'), added));
}

support::Result<TransformWritten, HtmlTransformError> transform_html_into(
    std::string_view html, const TransformOptions& options, OutputStorage& out) {
  if (auto error = check_options(html, options)) return make_err(std::move(*error));
  return Transformer(html, options, out).run();
}

support::Result<TransformResult, HtmlTransformError> transform_html(std::string_view html,
                                                                    const TransformOptions& options) {
  if (auto error = check_options(html, options)) return make_err(std::move(*error));
  std::string text;
  StringStorage storage(text, transform_first_size(html, options));
  auto written = Transformer(html, options, storage).run();
  if (!written) return make_err(std::move(written.error()));
  text.resize(written->size);
  TransformResult result{std::move(text), {}};
  // One entry per distinct value, where it first appeared, with the last names.
  std::unordered_map<std::string_view, size_t> index;
  for (const TrackedView& element : written->tracked) {
    auto [it, inserted] = index.try_emplace(element.value, result.tracked.size());
    if (inserted) result.tracked.push_back({std::string(element.value), {}});
    std::vector<std::string>& added = result.tracked[it->second].added;
    added.clear();
    if (element.root) added.assign(options.root_attributes.begin(), options.root_attributes.end());
    added.insert(added.end(), options.all_attributes.begin(), options.all_attributes.end());
  }
  return result;
}

}  // namespace velto::html_transform
