/*
 * Maps byte positions in template source to columns, line starts, the rest of a line and
 * indentation, and checks that parsed spans match the source. LineColumns scans at most kNearby
 * bytes around a position and builds a line index only when a line is longer than that. The index
 * is built on first use, and the bounds of the last line it answered are kept. Small caches keep
 * the last line start and the last indentation. The other functions are newline helpers and span
 * checks for tokens, start tags, template fragments and elements.
 */
#include "template_formatter/positions.hpp"

#include <string.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "support/utf8.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

// An empty range at a position off a character boundary.
std::optional<FormatError> position_error(std::string_view text, size_t pos, const char* message) {
  // At a character boundary there is no error. Off one, this returns an Internal error with an
  // empty range at `pos`, so callers can return early with `if (auto e = ...)`.
  if (is_char_boundary(text, pos)) return std::nullopt;
  const auto p = static_cast<uint32_t>(pos);
  return make_format_error(FormatErrorKind::Internal, message, ByteRange{p, p});
}

// Bytes read back to a line's start or on to its end before the line index answers instead.
constexpr size_t kNearby = 256;

// The start of the line holding `pos` ("\r\n" one break) when it lies at most kNearby bytes
// back. In a text without "\r" the last "\n" decides, which memrchr finds fastest.
std::optional<size_t> nearby_line_start(std::string_view text, size_t pos, bool has_cr) {
  // The window is [floor, pos). For example, pos 1000 gives floor 744, and pos 100 gives floor 0,
  // so the whole prefix is searched.
  const size_t floor = pos > kNearby ? pos - kNearby : 0;
  if (!has_cr) {
    // When pos is 0 the window is empty and memrchr is not called.
    if (pos > floor)
      if (const void* lf = memrchr(text.data() + floor, '\n', pos - floor))
        return static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  } else {
    // A lone CR is a break, but a CR followed by LF is not, so "\r\n" ends a line only at its LF.
    // In "a\r\nb", pos 2 lies between CR and LF, and the scan returns 0.
    for (size_t i = pos; i > floor; --i) {
      const char c = text[i - 1];
      if (c == '\n' || (c == '\r' && (i == text.size() || text[i] != '\n'))) return i;
    }
  }
  // If no break was found, the line starts at 0 only when the window reached the text start.
  // Otherwise the line is longer than kNearby and the caller uses the index.
  if (floor == 0) return size_t{0};
  return std::nullopt;
}

}  // namespace

support::LineCol LineColumns::indexed(size_t pos) const {
  // The index is built once, with CR, LF and CRLF all counted as breaks.
  if (!index_) index_.emplace(text_, support::LineBreaks::Universal);
  const support::LineCol at = index_->line_col(static_cast<uint32_t>(pos));
  // Records the bounds of the line just answered in long_start_ and long_end_.
  long_start_ = index_->line_start(at.first);
  long_end_ = index_->line_start(at.first + 1);
  return at;
}

size_t LineColumns::line_start(size_t pos) const {
  // Reuses the start that column last found for this same position.
  if (pos == start_asked_) return start_found_;
  if (!on_long_line(pos))
    if (auto start = nearby_line_start(text_, pos, has_cr_)) return *start;
  const uint32_t line = indexed(pos).first;  // makes the index
  return index_->line_start(line);
}

FormatResult<uint32_t> LineColumns::column(size_t pos) const {
  if (auto e = position_error(text_, pos, "layout position is not valid UTF-8 source")) return fail(*e);
  // The index counts a position between CR and LF on the CR's line, one column past the CR;
  // the layout starts a line after every break byte.
  if (pos > 0 && text_[pos - 1] == '\r') return 0u;
  // Not after a CR, so the line starts after the last break byte before `pos`.
  if (!on_long_line(pos)) {
    // Caches this start for line_start. The column counts characters, not bytes: in "ab\ncé", byte
    // 6 has start 3 and column 2.
    if (auto start = nearby_line_start(text_, pos, has_cr_)) {
      start_asked_ = pos;
      start_found_ = *start;
      return static_cast<uint32_t>(support::count_chars(text_.substr(*start, pos - *start)));
    }
  }
  // The index counts columns from 1.
  return indexed(pos).second - 1;
}

FormatResult<LineSuffix> LineColumns::suffix(size_t pos) const {
  if (auto e = position_error(text_, pos, "expression suffix is not valid UTF-8 source")) return fail(*e);
  if (!on_long_line(pos)) {
    // The forward scan is trusted only if it found a break inside the window or the window reached
    // the end of the text.
    const size_t limit = std::min(text_.size(), pos + kNearby);
    size_t end = pos;
    while (end < limit && !is_line_break_byte(text_[end])) ++end;
    if (end < limit || limit == text_.size())
      return LineSuffix{static_cast<uint32_t>(support::count_chars(text_.substr(pos, end - pos))),
                        static_cast<uint32_t>(end)};
  }
  const auto [line, col] = indexed(pos);
  size_t end = text_.size();
  if (line < index_->line_count()) {
    // The next line starts after this one's break: "\n", "\r" or "\r\n".
    end = index_->line_start(line + 1) - 1;
    if (text_[end] == '\n' && end > pos && text_[end - 1] == '\r') --end;
  }
  // The difference between the two columns is the number of characters from pos to the break.
  const uint32_t end_col = index_->line_col(static_cast<uint32_t>(end)).second;
  return LineSuffix{end_col - col, static_cast<uint32_t>(end)};
}

uint32_t LineColumns::line_indentation(size_t pos) const {
  if (pos > text_.size()) pos = text_.size();
  const size_t start = line_start(pos);
  // Indentation (spaces, tabs, form feeds) is recomputed only when the line start changes.
  if (start != indented_line_start_) {
    size_t i = start;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\f')) ++i;
    indented_line_start_ = start;
    indentation_ = static_cast<uint32_t>(i - start);
    indentation_end_ = i;
  }
  // Inside the indentation, only the part before pos is counted. For "    x", start+1 gives 4 - 3
  // = 1.
  if (pos >= indentation_end_) return indentation_;
  return indentation_ - static_cast<uint32_t>(indentation_end_ - pos);
}

std::string_view template_newline(std::string_view text) {
  size_t i = text.find_first_of("\r\n");
  // The style of the first break is returned: no break or LF gives "\n", CR then LF gives "\r\n",
  // and a lone CR gives "\r".
  if (i == std::string_view::npos || text[i] == '\n') return "\n";
  if (i + 1 < text.size() && text[i + 1] == '\n') return "\r\n";
  return "\r";
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string_view normalize_newlines(std::string_view text, std::string& storage) {
  // Text without CR is returned as is. Otherwise the result views `storage`, which must outlive
  // it.
  if (text.find('\r') == std::string_view::npos) return text;
  storage.clear();
  storage.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      storage += text[i];
      continue;
    }
    storage += '\n';
    // CRLF collapses to one LF, so "a\r\nb\rc" becomes "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return storage;
}

namespace {

bool span_holds(std::string_view text, size_t start, size_t end, std::string_view content) {
  return is_valid_span(text, start, end) && end <= text.size() &&
         text.substr(start, end - start) == content;
}

}  // namespace

FormatStatus check_token_span(std::string_view source, uint32_t base, std::string_view parsed,
                              const ast::Token& token, std::string_view kind) {
  const size_t start = token.start_index();
  const size_t end = token.end_index();
  // The token must hold its content both in the parsed text at its own offsets and in the source
  // shifted by `base`.
  if (span_holds(parsed, start, end, token.content) &&
      span_holds(source, start + base, end + base, token.content))
    return support::Unit{};
  return fail(FormatErrorKind::Internal,
              std::string(kind) + " span does not match its source content",
              ByteRange{static_cast<uint32_t>(start + base), static_cast<uint32_t>(end + base)});
}

FormatStatus check_start_tag_items(std::string_view source, ByteRange tag, ByteRange name,
                                   ByteRange delimiter, const std::vector<ByteRange>& items) {
  // The name and delimiter must lie inside the tag, with the name ending before the delimiter
  // starts, and the tag must end within the source.
  if (!(tag.start <= name.start && name.end <= tag.end && name.end <= delimiter.start &&
        delimiter.end <= tag.end && tag.end <= source.size()))
    return fail(FormatErrorKind::Internal, "start tag child span lies outside its tag", tag);
  // Items must follow the name in order. Each gap, including the last one up to the delimiter, may
  // hold only HTML white space.
  uint32_t previous = name.end;
  for (const ByteRange& item : items) {
    if (item.start < previous || item.end > delimiter.start || item.end < item.start)
      return fail(FormatErrorKind::Internal, "start tag items overlap or are out of order", item);
    if (!is_html_blank(source.substr(previous, item.start - previous)))
      return fail(FormatErrorKind::Internal, "start tag item gap contains non-whitespace source",
                  ByteRange{previous, item.start});
    previous = item.end;
  }
  if (!is_html_blank(source.substr(previous, delimiter.start - previous)))
    return fail(FormatErrorKind::Internal,
                "start tag delimiter gap contains non-whitespace source",
                ByteRange{previous, delimiter.start});
  return support::Unit{};
}

TemplateFragment template_fragment(std::string_view value) {
  std::string_view trimmed = trim_html_space(value);
  // The value must hold "<>" and "</>", so it needs at least 5 bytes. In "  <>ab</>", the content
  // is "ab" and the offset is 2 + 2 = 4.
  if (trimmed.size() >= 5 && trimmed.starts_with("<>") && trimmed.ends_with("</>")) {
    const auto offset = static_cast<uint32_t>(trimmed.data() - value.data()) + 2;
    return TemplateFragment{trimmed.substr(2, trimmed.size() - 5), offset, true};
  }
  return TemplateFragment{value, 0, false};
}

FormatResult<std::string_view> verbatim_body_text(std::string_view document, ByteRange body) {
  if (!is_valid_span(document, body.start, body.end)) return fail(verbatim_body_error(body.start, body.end));
  return document.substr(body.start, body.end - body.start);
}

ByteRange token_range(const ast::Token& token) {
  return ByteRange{static_cast<uint32_t>(token.start_index()),
                   static_cast<uint32_t>(token.end_index())};
}

ByteRange element_span(const ast::TemplateElement& element) {
  // A node with a body spans from its start tag to the end of its end tag, and a node without one
  // spans its start tag. Anything that is neither a node nor an expression is taken as Text.
  if (const auto* node = ast::node_if(element)) {
    if (const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value))
      return ByteRange{token_range(with_body->start_tag.token).start,
                       token_range(with_body->end_tag.token).end};
    return token_range(node->start_tag().token);
  }
  if (const auto* expr = ast::expr_if(element)) return token_range(expr->token);
  return token_range(std::get<ast::Text>(element.value).token);
}

}  // namespace velto::template_formatter
