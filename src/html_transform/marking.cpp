#include "html_transform/marking.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include "html_transform/attribute_names.hpp"
#include "html_transform/markup_lexer.hpp"
#include "html_transform/output.hpp"

namespace velto::html_transform {

namespace {

using support::make_err;

// End of the region that runs to just after the first `close` at or after `from`, or to the
// end of the text.
size_t end_after(std::string_view text, size_t from, std::string_view close) {
  size_t found = text.find(close, from);
  return found == std::string_view::npos ? text.size() : found + close.size();
}

// When the tag that ends at `after` is followed by white space only and then </template>
// (case-insensitively, white space allowed before its '>'), the end of that end tag.
size_t empty_template_body_end(std::string_view text, size_t after) {
  const size_t n = text.size();
  size_t i = after;
  while (i < n && is_markup_space(static_cast<unsigned char>(text[i]))) ++i;
  if (!support::ascii_istarts_with(text.substr(i), "</template")) return 0;
  i += 10;
  while (i < n && is_markup_space(static_cast<unsigned char>(text[i]))) ++i;
  return i < n && text[i] == '>' ? i + 1 : 0;
}

class Marker {
 public:
  Marker(std::string_view html, std::span<const std::string_view> root_names,
         std::string_view placeholder_attr, OutputStorage& out)
      : html_(html),
        placeholder_attr_(placeholder_attr),
        root_text_(empty_attributes_text(root_names)),
        out_(out) {}

  MarkWritten run() {
    const size_t n = html_.size();
    size_t pos = 0;
    while (pos < n) {
      const size_t lt = find_byte(html_, pos, '<');
      copy(pos, lt);
      if (lt == n) break;
      pos = markup_at(lt);
    }
    return MarkWritten{out_.size(), std::move(placeholders_)};
  }

 private:
  // Copies the input from `from` to `to`.
  void copy(size_t from, size_t to) {
    out_.reserve(to - from);
    out_.put(html_.substr(from, to - from));
  }

  // Handles the markup (or lone '<') at `lt` and returns where scanning goes on.
  size_t markup_at(size_t lt) {
    std::string_view rest = html_.substr(lt);
    size_t end;
    if (rest.starts_with("<!--")) {
      end = end_after(html_, lt + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      end = end_after(html_, lt + 9, "]]>");
    } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
      end = end_after(html_, lt, ">");
    } else if (rest.starts_with("</")) {
      const std::string_view name = html_.substr(lt + 2, tag_name_end(html_, lt + 2) - lt - 2);
      end = end_after(html_, lt, ">");
      // A stray end tag leaves the depth at zero, so later tags stay root-level.
      if (!is_void_element(name) && depth_ > 0) --depth_;
      foreign_.end(name);
    } else if (rest.size() > 1 && support::is_ascii_letter(static_cast<unsigned char>(rest[1]))) {
      return start_tag(lt);
    } else {
      end = lt + 1;
    }
    copy(lt, end);
    return end;
  }

  size_t start_tag(size_t lt) {
    StartTagScan tag = scan_start_tag(html_, static_cast<uint32_t>(lt), attributes_);
    std::string_view name = html_.substr(lt + 1, tag.name_end - lt - 1);
    const bool root = depth_ == 0;

    if (!tag.self_closing && support::ascii_iequals(name, "template")) {
      const AttributeSpan* marker = nullptr;
      for (const AttributeSpan& attr : attributes_) {
        if (support::ascii_iequals(html_.substr(attr.name_begin, attr.name_end - attr.name_begin),
                            placeholder_attr_))
          marker = &attr;
      }
      size_t close_end = marker && tag.closed ? empty_template_body_end(html_, tag.end) : 0;
      if (close_end) {
        PlaceholderCut cut;
        if (marker->has_value)
          cut.id = html_.substr(marker->value_begin, marker->value_end - marker->value_begin);
        cut.begin = out_.size();
        put_spliced(lt, tag, close_end, root);
        cut.end = out_.size();
        cut.root = root;
        placeholders_.push_back(cut);
        return close_end;
      }
    }

    put_spliced(lt, tag, tag.end, root);
    const uint32_t traits = lexed_traits(name);
    if (foreign_.start(html_, name, traits, tag.self_closing, attributes_)) {
      // The content is copied unseen through the matching end tag.
      size_t close = find_raw_text_end(html_, tag.end, name);
      size_t end = close < html_.size() ? end_after(html_, close + 2 + name.size(), ">") : close;
      foreign_.raw_text(html_.substr(tag.end, close - tag.end));
      copy(tag.end, end);
      return end;
    }
    if (tag.self_closing || is_void_element(traits)) return tag.end;
    ++depth_;
    return tag.end;
  }

  // Writes the text from `lt` to `end`, with the root attributes at the tag's splice point.
  // A dangling `name=` before them gets an empty value first, or it would take them as its.
  void put_spliced(size_t lt, const StartTagScan& tag, size_t end, bool root) {
    out_.reserve(end - lt + root_text_.size() + 2);
    out_.put(html_.substr(lt, tag.splice - lt));
    if (root && !root_text_.empty() && !attributes_.empty() && attributes_.back().dangling())
      out_.put("\"\"");
    if (root) out_.put(root_text_);
    out_.put(html_.substr(tag.splice, end - tag.splice));
  }

  std::string_view html_;
  std::string_view placeholder_attr_;
  std::string root_text_;
  size_t depth_ = 0;
  ForeignContent foreign_;
  OutputCursor out_;
  std::vector<AttributeSpan> attributes_;
  std::vector<PlaceholderCut> placeholders_;
};

std::optional<HtmlTransformError> check_marking(std::string_view html,
                                                std::span<const std::string_view> root_attributes) {
  if (auto error = check_input_size(html)) return HtmlTransformError{std::move(*error)};
  if (auto error = check_attribute_names(root_attributes, "root_attributes"))
    return HtmlTransformError{std::move(*error)};
  return std::nullopt;
}

}  // namespace

size_t mark_first_size(std::string_view html, std::span<const std::string_view> root_attributes) {
  // A start tag grows by the root names' text and an empty value for a dangling `name=`.
  size_t added = 2;
  for (std::string_view name : root_attributes) added += name.size() + 4;
  return first_output_size(html.size(), saturated_product(count_byte(html, '<'), added));
}

support::Result<MarkWritten, HtmlTransformError> mark_html_into(
    std::string_view html, std::span<const std::string_view> root_attributes,
    std::string_view placeholder_attr, OutputStorage& out) {
  if (auto error = check_marking(html, root_attributes)) return make_err(std::move(*error));
  return Marker(html, root_attributes, placeholder_attr, out).run();
}

support::Result<MarkResult, HtmlTransformError> mark_html(
    std::string_view html, std::span<const std::string_view> root_attributes,
    std::string_view placeholder_attr) {
  if (auto error = check_marking(html, root_attributes)) return make_err(std::move(*error));
  std::string text;
  StringStorage storage(text, mark_first_size(html, root_attributes));
  const MarkWritten written = Marker(html, root_attributes, placeholder_attr, storage).run();
  std::string_view marked(text.data(), written.size);
  MarkResult result;
  result.segments.reserve(written.placeholders.size() + 1);
  result.placeholders.reserve(written.placeholders.size());
  size_t from = 0;
  for (const PlaceholderCut& cut : written.placeholders) {
    result.segments.emplace_back(marked.substr(from, cut.begin - from));
    MarkedPlaceholder placeholder;
    placeholder.id = cut.id;
    placeholder.placeholder_html = marked.substr(cut.begin, cut.end - cut.begin);
    if (cut.root) placeholder.added_attributes.assign(root_attributes.begin(), root_attributes.end());
    result.placeholders.push_back(std::move(placeholder));
    from = cut.end;
  }
  result.segments.emplace_back(marked.substr(from));
  return result;
}

}  // namespace velto::html_transform
