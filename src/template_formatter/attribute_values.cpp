#include "template_formatter/attribute_values.hpp"

#include <algorithm>
#include <optional>

#include "pyformat/pyformat.hpp"
#include "pysyntax/tokens.hpp"
#include "support/ascii.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"
#include "template_formatter/positions.hpp"
#include "template_formatter/python_expression.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

// The clause follows this opening, so an offset in the wrapper minus its 10 bytes is an offset in
// the clause.
constexpr std::string_view kLoopOpen = "(None for ";

// The newline before `)` keeps a trailing `#` comment in the clause from commenting out the close.
std::string loop_wrapper(std::string_view clause, std::string_view newline) {
  std::string w(kLoopOpen);
  w += clause;
  w += newline;
  w += ')';
  return w;
}

// An error of the wrapper with its range, if it has one, moved into the clause.
FormatError in_clause(FormatError error, size_t clause_size) {
  if (!error.range) return error;
  const auto size = static_cast<uint32_t>(clause_size);
  constexpr auto open = static_cast<uint32_t>(kLoopOpen.size());
  // Offsets inside the opening clamp to 0 and offsets past the clause clamp to its size: with a
  // 20-byte clause, 4 maps to 0 and 35 to 20.
  auto inside = [&](uint32_t offset) { return std::min(offset > open ? offset - open : 0, size); };
  error.range = ByteRange{inside(error.range->start), inside(error.range->end)};
  return error;
}

// The formatted loop clause, or nothing when the clause carries a pragma or a multi-line
// string and stays as written.
FormatResult<std::optional<std::string>> format_loop_clause(std::string_view clause, uint32_t width,
                                                            std::string_view newline, PythonFormatCache& cache) {
  const std::string wrapper = loop_wrapper(clause, newline);
  auto original = pyformat::parse_alone(wrapper);
  if (original && pyformat::has_formatter_pragma(*original)) return std::optional<std::string>();
  if (!original)
    return fail(verification_error("Velto accepted a y-for clause that the formatter provider rejected: " +
                             original.error().display()));
  auto formatted = cache.format(wrapper, width, newline);
  // Formatter ranges are wrapper offsets, so they are moved into the clause before the caller
  // places them in the document.
  if (!formatted) return fail(in_clause(std::move(formatted).error(), clause.size()));
  if (formatted->has_multiline_string) return std::optional<std::string>();
  const std::string& text = formatted->text;
  auto reparsed = pyformat::parse_alone(text);
  if (!reparsed)
    return fail(verification_error("Python expression provider returned an invalid y-for wrapper: " +
                             reparsed.error().display()));
  // The first `for` is the wrapper's own, since any nested comprehension comes after it; the last
  // `)` is the wrapper's close.
  const pysyntax::Token* for_token = nullptr;
  const pysyntax::Token* close = nullptr;
  for (const pysyntax::Token& t : reparsed->tokens()) {
    if (t.kind == pysyntax::Tok::For && !for_token) for_token = &t;
    if (t.kind == pysyntax::Tok::RPar) close = &t;
  }
  if (!for_token) return fail(verification_error("Python provider removed the y-for keyword"));
  if (!close) return fail(verification_error("Python provider removed the y-for close"));
  // The slice below needs ordered ranges that fall on character boundaries.
  if (close->range.start < for_token->range.end || !is_char_boundary(text, for_token->range.end) ||
      !is_char_boundary(text, close->range.start))
    return fail(verification_error("Python provider returned invalid y-for token ranges"));
  // Trimming drops the space after `for` and the line break the wrapper put before `)`.
  std::string new_clause(support::trim_python_space(
      std::string_view(text).substr(for_token->range.end, close->range.start - for_token->range.end)));
  // Rewrapping the cut-out clause and comparing it with the original wrapper shows that the clause
  // alone keeps the same tree and comments.
  auto rebuilt = pyformat::parse_alone(loop_wrapper(new_clause, "\n"));
  if (!rebuilt)
    return fail(verification_error("Python expression provider returned an invalid y-for clause: " +
                             rebuilt.error().display()));
  auto before = pyformat::comparable_text(*original);
  auto after = pyformat::comparable_text(*rebuilt);
  if (!before || !after || *before != *after)
    return fail(verification_error("Python expression provider changed the y-for syntax tree"));
  if (pyformat::comment_records(*original) != pyformat::comment_records(*rebuilt))
    return fail(verification_error("Python expression provider changed y-for comments"));
  return std::optional<std::string>(std::move(new_clause));
}

// A field reads `a` when source and target match and `b as c` otherwise, and a rest reads `**r`;
// for example `{a, b as c, **r}`. If that line has more code points than width, each item goes on
// its own line, indented two spaces, with a trailing comma.
std::string fill_data_text(const ast::FillDataPattern& pattern, uint32_t width) {
  if (pattern.whole) return std::string(pattern.whole->content);
  std::vector<std::string> items;
  items.reserve(pattern.fields.size() + 1);
  for (const ast::FillDataField& f : pattern.fields)
    items.push_back(f.source.content == f.target.content ? std::string(f.source.content)
                                                         : f.source.content + " as " + f.target.content);
  if (pattern.rest) items.push_back("**" + pattern.rest->content);
  std::string line = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) line += ", ";
    line += items[i];
  }
  line += '}';
  if (support::count_chars(line) <= width) return line;
  std::string block = "{";
  for (const std::string& item : items) {
    block += "\n  ";
    block += item;
    block += ',';
  }
  block += "\n}";
  return block;
}

// Whether the text can stand between the attribute's quotes (or without them). HTML
// attribute values have no escapes: a quoted value may not hold its quote at all.
bool fits_value_syntax(std::string_view text, const ast::HtmlAttr& attr) {
  // An unquoted value may not hold `/`, `=`, `>` or any Unicode white space. Each character is
  // tested as its own slice.
  if (!attr.quote_char) {
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t start = pos;
      const char32_t c = support::decode_utf8(text, pos);
      if (c == '/' || c == '=' || c == '>') return false;
      if (support::is_white_space_text(text.substr(start, pos - start))) return false;
    }
    return true;
  }
  // The quote character is encoded to UTF-8 so that a non-ASCII quote is also found.
  std::string quote;
  support::append_utf8(quote, *attr.quote_char);
  return text.find(quote) == std::string_view::npos;
}

// Every line after the first moves to the element's indentation + 2.
std::string lay_out_lines(std::string_view text, std::string_view newline, uint32_t indent) {
  std::string storage;
  // Lines are split at '\n' after normalizing; for example "a\nb" at indent 4 becomes "a", the
  // document newline, six spaces, then "b".
  const std::string_view t = normalize_newlines(text, storage);
  std::string out;
  out.reserve(t.size() + 16);
  size_t pos = 0;
  bool first = true;
  while (true) {
    const size_t nl = t.find('\n', pos);
    if (!first) {
      out += newline;
      out.append(indent + 2, ' ');
    }
    first = false;
    out += t.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

}  // namespace

FormatResult<std::vector<ValueEdit>> format_attribute_values(
    std::string_view document, uint32_t base, const ast::HtmlStartTag& tag, uint32_t indent,
    std::string_view newline, const ProtectedIndex& protected_ranges, PythonFormatCache& cache) {
  std::vector<ValueEdit> edits;
  // Lowercased so that tag and key names match in any ASCII case.
  const std::string tag_name = support::ascii_lowercase(tag.name.content);
  for (const ast::HtmlAttr& attr : tag.attrs) {
    if (!attr.value || !attr.inner_value) continue;
    // Moved by base into document offsets; a value overlapping a protected range gets no edit.
    const ByteRange inner = moved(token_range(*attr.inner_value), base);
    if (protected_ranges.overlaps(inner.start, inner.end)) continue;
    const std::string key = support::ascii_lowercase(attr.key.content);
    // Without width breaking the room is unbounded; otherwise it is what line_room leaves after
    // the indent, five columns and the key's code points.
    const uint32_t width =
        !breaks_for_width(indent)
            ? kUnboundedWidth
            : line_room(static_cast<int64_t>(indent) + 5 + static_cast<int64_t>(support::count_chars(attr.key.content)));
    const auto& value = attr.inner_value->content;

    std::string text;
    if (key == "y-for" || (tag_name == "y-for" && key == "each")) {
      // Results, failures included, are kept in cache.clauses, so the same clause at the same
      // width and newline is formatted once per cache.
      std::string k = PythonFormatCache::key(value, width, newline);
      auto found = cache.clauses.find(k);
      if (found == cache.clauses.end())
        found = cache.clauses.emplace(std::move(k), format_loop_clause(value, width, newline, cache)).first;
      // A copy, so moving the text out below leaves the cached entry whole.
      auto clause = found->second;
      if (!clause) return fail(placed(std::move(clause).error(), inner.start));
      if (!*clause) continue;
      text = std::move(**clause);
    } else if (tag_name == "y-fill" && key == "data") {
      // Without a parsed pattern there is nothing to rebuild from.
      if (!attr.fill_data_pattern) continue;
      text = fill_data_text(*attr.fill_data_pattern, width);
    } else if (attr.kind == ast::HtmlAttrKind::Expression || key == "#y-key") {
      if (cache.has_pragma(value)) continue;
      auto formatted = cache.format(value, width, newline);
      if (!formatted) return fail(placed(std::move(formatted).error(), inner.start));
      if (formatted->has_multiline_string) continue;
      text = std::move(formatted->text);
    } else {
      continue;
    }
    if (!fits_value_syntax(text, attr)) continue;
    // Lines after the first would go past the width: the value stays as written.
    if (reaches_width(indent) && has_line_break(text)) continue;
    // The edit replaces only the inner range, so the quotes and key stay untouched.
    edits.push_back(ValueEdit{{inner.start, inner.end}, lay_out_lines(text, newline, indent)});
  }
  return edits;
}

}  // namespace velto::template_formatter
