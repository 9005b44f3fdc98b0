/*
 * Tests script and style bodies for tokens that a change of indentation would alter, and prepares
 * a body's text for a provider. CSS is scanned by one flat loop. JavaScript is scanned by
 * JavaScriptScan, whose methods share one cursor and two flags: one tells whether a slash starts a
 * regular expression, the other whether an identifier follows `.` or `#`. tokens drives the scan
 * and hands off to string, template_literal and regular_expression, and template_literal calls
 * back into tokens for each `${` expression.
 */
#include "template_formatter/embedded/regions.hpp"

#include <algorithm>
#include <vector>

#include "support/ascii.hpp"
#include "template_formatter/positions.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

// Length of the line terminator at `i`, else 0: LF and CR, and in JavaScript U+2028 and
// U+2029 as well.
size_t line_terminator_at(std::string_view t, size_t i, bool javascript) {
  if (t[i] == '\n' || t[i] == '\r') return 1;
  // The bounds test comes first, so the three-byte UTF-8 forms of U+2028 and U+2029 are never read
  // past the end.
  if (javascript && i + 2 < t.size() && t[i] == '\xE2' && t[i + 1] == '\x80' &&
      (t[i + 2] == '\xA8' || t[i + 2] == '\xA9'))
    return 3;
  return 0;
}

bool css_is_sensitive(std::string_view t) {
  const size_t n = t.size();
  auto breaks = [&](size_t i) { return i < n && line_terminator_at(t, i, false) != 0; };
  size_t i = 0;
  while (i < n) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      ++i;
      while (true) {
        if (i >= n) return false;  // an unterminated string ends the scan
        // A raw break inside a string, or an escaped one as tested just below, marks the body.
        if (breaks(i)) return true;
        if (t[i] == '\\') {
          if (breaks(i + 1)) return true;
          i += 2;
          continue;
        }
        if (t[i++] == c) break;
      }
      continue;
    }
    // Outside strings a backslash and the byte after it are skipped together, unless that byte is
    // a line break.
    if (c == '\\') {
      if (breaks(i + 1)) return true;
      i += 2;
      continue;
    }
    if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      i += 2;
      while (true) {
        if (i >= n) return false;
        if (breaks(i)) return true;
        if (t[i] == '*' && i + 1 < n && t[i + 1] == '/') break;
        ++i;
      }
      i += 2;
      continue;
    }
    ++i;
  }
  return false;
}

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keywords after which an expression, and so a regular expression literal, may start.
bool is_expression_keyword(std::string_view word) {
  // After these words a slash starts a literal, as in `return /a/.test(s)`.
  static constexpr std::string_view kWords[] = {"in",     "new",    "case",   "else",
                                                "void",   "throw",  "delete", "return",
                                                "typeof", "instanceof"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// A light JavaScript tokenizer: enough to tell strings, template literals, comments and
// regular expression literals from the rest. Template literal expressions are scanned with
// the same rules, but a nested template literal there ends the scan at once, so the
// tokenizer recurses at most two levels.
class JavaScriptScan {
 public:
  explicit JavaScriptScan(std::string_view text) : t_(text) {}

  bool sensitive() { return tokens(false) == Outcome::Sensitive; }

 private:
  enum class Outcome { Sensitive, End, Closed };

  size_t breaks(size_t i) const { return i < t_.size() ? line_terminator_at(t_, i, true) : 0; }

  // A quoted string from its opening quote; true when it crosses a line break.
  bool string() {
    const char quote = t_[i_++];
    while (i_ < t_.size()) {
      if (breaks(i_)) return true;
      if (t_[i_] == '\\') {
        if (breaks(i_ + 1)) return true;
        i_ += 2;
        continue;
      }
      if (t_[i_++] == quote) return false;
    }
    return false;
  }

  // From the opening back-quote to the closing one (Closed).
  Outcome template_literal() {
    // On `${` both flags are reset as at the start of an expression, and tokens(true) scans up to
    // the matching `}`.
    ++i_;
    while (i_ < t_.size()) {
      if (breaks(i_)) return Outcome::Sensitive;
      const char c = t_[i_];
      if (c == '\\') {
        if (breaks(i_ + 1)) return Outcome::Sensitive;
        i_ += 2;
        continue;
      }
      if (c == '`') {
        ++i_;
        return Outcome::Closed;
      }
      if (c == '$' && i_ + 1 < t_.size() && t_[i_ + 1] == '{') {
        i_ += 2;
        regex_allowed_ = true;
        property_ = false;
        // tokens(true) ends either Closed, with the cursor just past the closing brace, or
        // Sensitive, which is passed up.
        if (Outcome o = tokens(true); o != Outcome::Closed) return o;
        continue;
      }
      ++i_;
    }
    return Outcome::End;
  }

  // Skips a literal up to its closing slash and any trailing flag letters; a `/` inside a `[...]`
  // class does not close it. A line break stops it without marking the body and leaves the break
  // to tokens.
  void regular_expression() {
    ++i_;
    bool in_class = false;
    while (i_ < t_.size() && !breaks(i_)) {
      const char c = t_[i_];
      if (c == '\\') {
        // Before a line break only the backslash is taken, so the loop halts at the break.
        i_ += breaks(i_ + 1) ? 1 : 2;
        continue;
      }
      ++i_;
      if (c == '[') {
        in_class = true;
      } else if (c == ']') {
        in_class = false;
      } else if (c == '/' && !in_class) {
        while (i_ < t_.size() && is_ascii_letter(t_[i_])) ++i_;
        return;
      }
    }
  }

  // True when a quote or back-quote follows on the current line.
  bool quote_on_line(size_t from) const {
    for (size_t j = from; j < t_.size() && !breaks(j); ++j)
      if (t_[j] == '"' || t_[j] == '\'' || t_[j] == '`') return true;
    return false;
  }

  // Tokens up to the end of the text, or (in a template literal expression) up to the
  // brace that closes it (Closed).
  Outcome tokens(bool in_expression) {
    // Depth starts at 1 so that the `}` matching `${` closes the expression: `${ {a:1} }` goes to
    // 2, then 1, then 0.
    int depth = 1;
    const size_t n = t_.size();
    while (i_ < n) {
      const char c = t_[i_];
      const char next = i_ + 1 < n ? t_[i_ + 1] : '\0';
      if (size_t lt = breaks(i_)) {
        if (in_expression) return Outcome::Sensitive;
        i_ += lt;
        continue;
      }
      if (c == '\t' || c == '\f' || c == ' ') {
        ++i_;
        continue;
      }
      if (is_ident_start(c)) {
        const size_t start = i_;
        while (i_ < n && (is_ident_start(t_[i_]) || is_digit(t_[i_]))) ++i_;
        // A word after `.` is never a keyword: in `x.in / 2` the slash is division.
        regex_allowed_ = !property_ && is_expression_keyword(t_.substr(start, i_ - start));
        property_ = false;
        continue;
      }
      if (is_digit(c)) {
        // Letters, digits and dots are swallowed, so `1.5e3` or `0x1F` is one token. `$` is
        // excluded because is_ident_start accepts it.
        while (i_ < n && (is_ident_start(t_[i_]) || is_digit(t_[i_]) || t_[i_] == '.') &&
               t_[i_] != '$')
          ++i_;
        regex_allowed_ = false;
        property_ = false;
        continue;
      }
      // Any punctuation other than `#` clears the property context, so in `this.#x` the `x` is
      // still treated as a property.
      property_ = property_ && c == '#';
      if (c == '"' || c == '\'') {
        if (string()) return Outcome::Sensitive;
        regex_allowed_ = false;
        continue;
      }
      if (c == '`') {
        if (in_expression) return Outcome::Sensitive;
        if (Outcome o = template_literal(); o != Outcome::Closed) return o;
        regex_allowed_ = false;
        continue;
      }
      // Inside a `${}` expression, a line comment or an open block comment marks the body. At top
      // level a line comment is skipped up to its break.
      if (c == '/' && next == '/') {
        if (in_expression) return Outcome::Sensitive;
        while (i_ < n && !breaks(i_)) ++i_;
        continue;
      }
      if (c == '/' && next == '*') {
        i_ += 2;
        while (true) {
          if (i_ >= n) return in_expression ? Outcome::Sensitive : Outcome::End;
          if (breaks(i_)) return Outcome::Sensitive;
          if (t_[i_] == '*' && i_ + 1 < n && t_[i_ + 1] == '/') break;
          ++i_;
        }
        i_ += 2;
        continue;
      }
      if (c == '/') {
        if (regex_allowed_) {
          regular_expression();
          regex_allowed_ = false;
          continue;
        }
        // A quote later on the line, as in `a / b + "x"`, marks the body.
        if (quote_on_line(i_ + 1)) return Outcome::Sensitive;
        ++i_;
        regex_allowed_ = true;
        continue;
      }
      ++i_;
      switch (c) {
        case '.':
        case '#':
          property_ = true;
          regex_allowed_ = false;
          break;
        case '+':
        case '-':
          // `++` and `--` are taken whole and keep the flag. In `a++ / 2` the flag stays false
          // after `a`, so the slash is division.
          if (next == c) {
            ++i_;  // ++ and -- leave the flag as it was
          } else {
            regex_allowed_ = true;
          }
          break;
        case '{':
          if (in_expression) ++depth;
          regex_allowed_ = true;
          break;
        case '}':
          if (in_expression && --depth == 0) return Outcome::Closed;
          regex_allowed_ = false;
          break;
        case '!': case '%': case '&': case '(': case '*': case ',': case ':': case ';':
        case '=': case '?': case '[': case '^': case '|': case '~':
          regex_allowed_ = true;
          break;
        default:
          regex_allowed_ = false;
      }
    }
    // Reaching the end of text inside an expression means its template literal never closed.
    return in_expression ? Outcome::Sensitive : Outcome::End;
  }

  std::string_view t_;
  size_t i_ = 0;
  bool regex_allowed_ = true;  // a regular expression literal may start here
  bool property_ = false;      // the next identifier follows `.` or `#`: never a keyword
};

}  // namespace

bool contains_delimiter(std::string_view delimiter, std::string_view text) {
  return text.find(delimiter) != std::string_view::npos;
}

std::string prepare_embedded_body(std::string_view body) {
  std::string storage;
  const std::string_view text = normalize_newlines(body, storage);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // A final LF leaves one empty last line, which is removed with the other blank edge lines: "\n
    // a\n    b\n" gives "a\n  b".
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                      : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  size_t first = 0;
  size_t last = lines.size();
  while (first < last && is_html_blank(lines[first])) ++first;
  while (last > first && is_html_blank(lines[last - 1])) --last;
  if (first == last) return {};
  size_t indent = SIZE_MAX;
  for (size_t i = first; i < last; ++i) {
    if (is_html_blank(lines[i])) continue;
    // Tabs and spaces count one byte each: lines "\tx" and "  y" share an indentation of 1, giving
    // "x" and " y".
    const size_t lead = lines[i].find_first_not_of(" \t");
    indent = std::min(indent, lead == std::string_view::npos ? lines[i].size() : lead);
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = first; i < last; ++i) {
    if (i != first) out += '\n';
    const std::string_view line = lines[i];
    // Only blank lines inside the range can be shorter than the indentation, and they are kept as
    // they are.
    if (line.size() >= indent) {
      out += line.substr(indent);
    } else {
      out += line;
    }
  }
  return out;
}

bool has_multiline_whitespace_sensitive_token(std::string_view text, EmbeddedLanguage language) {
  if (language == EmbeddedLanguage::JavaScript) return JavaScriptScan(text).sensitive();
  return css_is_sensitive(text);
}

bool starts_with_position_sensitive_sentinel(std::string_view text, EmbeddedLanguage language) {
  if (text.starts_with("\xEF\xBB\xBF")) return true;
  if (language == EmbeddedLanguage::JavaScript) return text.starts_with("#!");
  return text.size() >= 8 && support::ascii_iequals(text.substr(0, 8), "@charset");
}

EmbeddedFormatNotice push_embedded_notice(std::string_view code, std::string_view message,
                                          std::string_view region_id, EmbeddedLanguage language) {
  // `code` is stored as a view, so it must outlive the notice; the planner passes the constants
  // from the header.
  return EmbeddedFormatNotice{code, std::string(message), std::string(region_id), language};
}

}  // namespace velto::template_formatter
