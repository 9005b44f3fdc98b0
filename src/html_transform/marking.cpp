#include "html_transform/marking.hpp"

#include <cstring>

#include "html_transform/attribute_names.hpp"
#include "html_transform/markup_lexer.hpp"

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
         std::string_view placeholder_attr)
      : html_(html),
        root_names_(root_names),
        placeholder_attr_(placeholder_attr),
        root_text_(empty_attributes_text(root_names)) {
    current_.reserve(html.size() + root_text_.size() * 4);
  }

  MarkResult run() {
    const size_t n = html_.size();
    size_t pos = 0;
    while (pos < n) {
      const size_t lt = find_byte(html_, pos, '<');
      current_.append(html_.substr(pos, lt - pos));
      if (lt == n) break;
      pos = markup_at(lt);
    }
    result_.segments.push_back(std::move(current_));
    return std::move(result_);
  }

 private:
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
      size_t name_end = lt + 2;
      while (name_end < html_.size() && !is_markup_space(static_cast<unsigned char>(html_[name_end])) &&
             html_[name_end] != '>')
        ++name_end;
      end = end_after(html_, lt, ">");
      // A stray end tag leaves the depth at zero, so later tags stay root-level.
      if (!is_void_element(html_.substr(lt + 2, name_end - lt - 2)) && depth_ > 0) --depth_;
    } else if (rest.size() > 1 && support::is_ascii_letter(static_cast<unsigned char>(rest[1]))) {
      return start_tag(lt);
    } else {
      end = lt + 1;
    }
    current_.append(html_.substr(lt, end - lt));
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
        MarkedPlaceholder placeholder;
        if (marker->has_value)
          placeholder.id = html_.substr(marker->value_begin, marker->value_end - marker->value_begin);
        append_spliced(placeholder.placeholder_html, lt, tag, close_end, root);
        if (root) placeholder.added_attributes.assign(root_names_.begin(), root_names_.end());
        result_.segments.push_back(std::move(current_));
        current_.clear();
        result_.placeholders.push_back(std::move(placeholder));
        return close_end;
      }
    }

    append_spliced(current_, lt, tag, tag.end, root);
    if (tag.self_closing || is_void_element(name)) return tag.end;
    if (is_raw_text_element(name)) {
      // The content is copied unseen through the matching end tag.
      size_t close = find_raw_text_end(html_, tag.end, name);
      size_t end = close < html_.size() ? end_after(html_, close + 2 + name.size(), ">") : close;
      current_.append(html_.substr(tag.end, end - tag.end));
      return end;
    }
    ++depth_;
    return tag.end;
  }

  // Copies the text from `lt` to `end`, with the root attributes at the tag's splice point.
  // A dangling `name=` before them gets an empty value first, or it would take them as its.
  void append_spliced(std::string& out, size_t lt, const StartTagScan& tag, size_t end,
                      bool root) const {
    out.append(html_.substr(lt, tag.splice - lt));
    if (root && !root_text_.empty() && !attributes_.empty() && attributes_.back().dangling()) {
      out += "\"\"";
    }
    if (root) out.append(root_text_);
    out.append(html_.substr(tag.splice, end - tag.splice));
  }

  std::string_view html_;
  std::span<const std::string_view> root_names_;
  std::string_view placeholder_attr_;
  std::string root_text_;
  size_t depth_ = 0;
  std::string current_;
  std::vector<AttributeSpan> attributes_;
  MarkResult result_;
};

}  // namespace

support::Result<MarkResult, std::string> mark_html(std::string_view html,
                                                   std::span<const std::string_view> root_attributes,
                                                   std::string_view placeholder_attr) {
  if (auto error = check_input_size(html)) return make_err(std::move(*error));
  if (auto error = check_attribute_names(root_attributes, "root_attributes"))
    return make_err(std::move(*error));
  return Marker(html, root_attributes, placeholder_attr).run();
}

}  // namespace velto::html_transform
