#include "template_formatter/python_expression.hpp"

#include <algorithm>

#include "pyformat/pyformat.hpp"
#include "pysyntax/parser.hpp"
#include "pysyntax/tokens.hpp"
#include "support/white_space.hpp"
#include "template_formatter/positions.hpp"

namespace velto::template_formatter {

namespace {


pyformat::Newline newline_kind(std::string_view newline) {
  if (newline == "\r\n") return pyformat::Newline::CrLf;
  if (newline == "\r") return pyformat::Newline::Cr;
  return pyformat::Newline::Lf;
}

// A string literal, or a whole f-string or t-string (its fields included), that crosses a
// line break.
bool has_multiline_string(const pysyntax::Tree& tree) {
  using pysyntax::Tok;
  const std::string_view source = tree.source();
  size_t depth = 0;
  uint32_t start = 0;
  for (const pysyntax::Token& t : tree.tokens()) {
    switch (t.kind) {
      case Tok::String:
        if (depth == 0 && has_line_break(tree.text(t.range))) return true;
        break;
      case Tok::FStringStart:
      case Tok::TStringStart:
        if (depth++ == 0) start = t.range.start;
        break;
      case Tok::FStringEnd:
      case Tok::TStringEnd:
        if (depth > 0 && --depth == 0 && t.range.end >= start && t.range.end <= source.size() &&
            has_line_break(source.substr(start, t.range.end - start)))
          return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// The errors format_module reports for anything but a parse failure of its input.
bool is_provider_failure(std::string_view message) {
  return message == "formatter input is not a single expression statement" ||
         message == "formatter input is larger than 4 GiB";
}

// A failure of the wrapper, which nests one or two levels deeper than the expression: an
// expression at the template parser's limit reads, but its wrapper does not.
bool is_too_deep(std::string_view message) {
  return message.find("nested too deeply") != std::string_view::npos ||
         message.find("too many nested parentheses") != std::string_view::npos;
}

// The module the Python formatter lays out: the expression as a call argument.
std::string wrapped(std::string_view expression, std::string_view newline) {
  std::string wrapper;
  wrapper.reserve(expression.size() + 8 + 3 * newline.size());
  wrapper += "x((";
  wrapper += newline;
  wrapper += expression;
  wrapper += newline;
  wrapper += "))";
  wrapper += newline;
  return wrapper;
}

// The formatted text `text` (read as `tree`) can be formatted again: its wrapper reads too.
// The layout may nest deeper than its input (it brackets a broken expression, a lambda's
// body), past what the wrapper allows. Each level of nesting spends a token, so a wrapper of
// fewer tokens than the parser allows levels needs no reading.
bool wraps(std::string_view text, const pysyntax::Tree& tree) {
  constexpr size_t kWrapperTokens = 8;
  const pysyntax::ParseOptions limits;
  if (tree.tokens().size() + kWrapperTokens < std::min(limits.max_depth, limits.max_height)) return true;
  return static_cast<bool>(pyformat::parse_alone(wrapped(text, "\n")));
}

// The expression without the blanks around it, as a range of `expression`.
ByteRange trimmed_range(std::string_view expression) {
  const std::string_view trimmed = support::trim_python_space(expression);
  const auto start = static_cast<uint32_t>(trimmed.data() - expression.data());
  return ByteRange{start, start + static_cast<uint32_t>(trimmed.size())};
}

// What the formatter cannot do with an expression the template parser accepts is no failure
// of its own: the error names it in the template's terms, with its place in the expression.
FormatError too_deep_error(std::string_view expression) {
  return make_format_error(FormatErrorKind::Unsupported, "expression nests too deeply for the formatter",
                           trimmed_range(expression));
}

}  // namespace

std::string dedent(std::string_view text) {
  std::string storage;
  std::string_view t = normalize_newlines(text, storage);
  while (!t.empty() && t.front() == '\n') t.remove_prefix(1);
  while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (true) {
    const size_t nl = t.find('\n', pos);
    lines.push_back(t.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  size_t common = SIZE_MAX;
  for (std::string_view line : lines) {
    if (support::trim_python_space(line).empty()) continue;
    size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    common = std::min(common, n);
  }
  if (common == SIZE_MAX) common = 0;
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    std::string_view line = lines[i];
    out += line.size() >= common ? line.substr(common) : line;
  }
  return out;
}

FormatResult<FormattedPython> PythonFormatCache::format(std::string_view expression, uint32_t width,
                                                       std::string_view newline) {
  std::string k = key(expression, width, newline);
  auto it = results_.find(k);
  if (it == results_.end()) it = results_.emplace(std::move(k), format_python_expression(expression, width, newline)).first;
  return it->second;
}

std::string PythonFormatCache::key(std::string_view text, uint32_t width, std::string_view newline) {
  std::string k = std::to_string(width);
  k += newline == "\r\n" ? 'w' : newline == "\r" ? 'r' : 'n';
  k += text;
  return k;
}

bool PythonFormatCache::has_pragma(std::string_view expression) {
  auto it = pragmas_.find(std::string(expression));
  if (it == pragmas_.end()) it = pragmas_.emplace(std::string(expression), has_formatter_pragma(expression)).first;
  return it->second;
}

support::Result<ReadExpression, pysyntax::ParseError> read_expression(std::string_view expression) {
  auto alone = pyformat::parse_alone(expression);
  if (alone) return ReadExpression{std::move(*alone), false};
  auto bracketed = pyformat::parse_bracketed(expression);
  if (!bracketed) return support::make_err(std::move(alone).error());
  return ReadExpression{std::move(*bracketed), true};
}

bool has_formatter_pragma(std::string_view expression) {
  auto read = read_expression(expression);
  return read && pyformat::has_formatter_pragma(read->tree);
}

namespace {

// A formatted text read as its input was read, if the formatter may write it: alone, or, for
// an input that the template parser's brackets hold, on one line inside them (a bare
// generator or `:=`, which need no brackets of their own there). A formatted text that runs
// over lines keeps its own brackets.
std::optional<pysyntax::Tree> read_formatted(std::string_view text, const ReadExpression& input) {
  if (auto alone = pyformat::parse_alone(text)) return std::move(*alone);
  if (!input.bracketed || has_line_break(text)) return std::nullopt;
  auto bracketed = pyformat::parse_bracketed(text);
  if (!bracketed) return std::nullopt;
  return std::move(*bracketed);
}

// The layout moves some comments to other neighbours (one before a comma goes after it; one
// between the words of `is not` or `not in` joins the comments around them): the first
// comment of `input` whose record the formatted text does not keep.
FormatError moved_comment_error(std::string_view expression, const ReadExpression& input,
                                const std::vector<pyformat::CommentRecord>& before,
                                const std::vector<pyformat::CommentRecord>& after) {
  size_t index = 0;
  while (index + 1 < before.size() && index < after.size() && before[index] == after[index]) ++index;
  const uint32_t offset = input.bracketed ? pyformat::kBracketedOffset : 0;
  std::optional<ByteRange> range;
  size_t seen = 0;
  for (const pysyntax::Token& t : input.tree.tokens()) {
    if (t.kind != pysyntax::Tok::Comment || seen++ != index) continue;
    if (t.range.start >= offset && t.range.end - offset <= expression.size())
      range = ByteRange{t.range.start - offset, t.range.end - offset};
    break;
  }
  return make_format_error(FormatErrorKind::Unsupported,
                           "formatter cannot keep this comment where it stands in the expression",
                           range ? *range : trimmed_range(expression));
}

// `text`, the formatted expression, as the same program as `input`.
FormatResult<FormattedPython> verified(std::string text, std::string_view expression, const ReadExpression& input) {
  auto output = read_formatted(text, input);
  if (!output) {
    auto alone = pyformat::parse_alone(text);
    if (is_too_deep(alone.error().message)) return fail(too_deep_error(expression));
    return fail(verification_error("Python expression provider returned invalid syntax: " + alone.error().display()));
  }
  if (!wraps(text, *output)) return fail(too_deep_error(expression));
  auto before = pyformat::comparable_text(input.tree);
  auto after = pyformat::comparable_text(*output);
  if (!before) return fail(verification_error("Python provider failed: " + before.error().message));
  if (!after) return fail(verification_error("Python provider failed: " + after.error().message));
  if (*before != *after) return fail(verification_error("Python expression provider changed the expression syntax tree"));
  const auto records_before = pyformat::comment_records(input.tree);
  const auto records_after = pyformat::comment_records(*output);
  if (records_before != records_after)
    return fail(moved_comment_error(expression, input, records_before, records_after));
  const bool multiline = has_multiline_string(*output);
  return FormattedPython{std::move(text), multiline};
}

}  // namespace

FormatError placed(FormatError error, uint32_t start) {
  if (error.range) error.range = moved(*error.range, start);
  return error;
}

FormatResult<FormattedPython> format_python_expression(std::string_view expression, uint32_t width,
                                                       std::string_view newline) {
  auto input = read_expression(expression);
  if (!input)
    return fail(verification_error("Velto accepted a Python expression that the formatter provider rejected: " +
                             input.error().display()));
  if (pyformat::has_formatter_pragma(input->tree)) return FormattedPython{std::string(expression), false};
  // Re-indenting or dedenting the lines of such a string would change its value.
  if (has_multiline_string(input->tree)) return FormattedPython{std::string(expression), true};

  auto printed = pyformat::format_module(wrapped(expression, newline), width + 2, newline_kind(newline));
  if (!printed) {
    const std::string& message = printed.error().message;
    if (is_too_deep(message)) return fail(too_deep_error(expression));
    if (is_provider_failure(message)) return fail(verification_error("Python provider failed: " + message));
    return fail(verification_error("Python expression wrapper failed to parse: " + message));
  }
  const std::string& out = *printed;
  const size_t suffix = 1 + newline.size();
  if (out.size() < 2 + suffix || !out.starts_with("x(") || out.compare(out.size() - suffix, 1, ")") != 0 ||
      std::string_view(out).substr(out.size() - newline.size()) != newline)
    return fail(verification_error("Python expression provider changed its wrapper structure"));

  std::string result =
      std::string(support::trim_python_space(dedent(std::string_view(out).substr(2, out.size() - 2 - suffix))));
  if (result.size() >= 2 && result.front() == '(' && result.back() == ')') {
    std::string inner = std::string(support::trim_python_space(dedent(std::string_view(result).substr(1, result.size() - 2))));
    if (read_formatted(inner, *input)) {
      // Without its brackets, a comment before or after the whole expression has other
      // neighbours; such an expression keeps them.
      auto unbracketed = verified(std::move(inner), expression, *input);
      if (unbracketed) return unbracketed;
      auto bracketed = verified(std::move(result), expression, *input);
      return bracketed ? bracketed : unbracketed;
    }
  }
  return verified(std::move(result), expression, *input);
}

}  // namespace velto::template_formatter
