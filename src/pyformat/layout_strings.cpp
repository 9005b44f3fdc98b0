// Literals: string and bytes literals (prefixes, quotes and escapes as the formatter writes
// them), implicit concatenation (joined when it fits, else one part per line), f-strings and
// t-strings with their replacement fields laid out on one line, and numbers.

#include "pyformat/layout_walk.hpp"

namespace velto::pyformat::layout_walk {

// Numbers as the formatter writes them: lower-case prefixes, exponents and suffixes,
// upper-case hexadecimal digits, "0" around a bare decimal point, no "+" in exponents.
std::string normalize_number(std::string_view s) {
  std::string out;
  bool hex0 = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' ||
                                              s[1] == 'b' || s[1] == 'B');
  if (hex0) {
    out = std::string(s);
  } else {
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c == '.' && (i == 0)) out.push_back('0');
      if (c == '+' && i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E')) continue;
      out.push_back(c);
      if (c == '.' && (i + 1 == s.size() || !(s[i + 1] >= '0' && s[i + 1] <= '9'))) out.push_back('0');
    }
  }
  // `s` may not be read past here: `out` is the text from now on.
  bool hex = out.size() > 1 && out[0] == '0' && (out[1] == 'x' || out[1] == 'X');
  for (size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (hex && i >= 2) {
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return out;
}

namespace {

// String prefixes as the formatter writes them: the raw letter first, keeping its case, then
// the other letters in lower case; no `u`.
std::string normalize_prefix(std::string_view p) {
  std::string raw, rest;
  for (char c : p) {
    if (c == 'u' || c == 'U') continue;
    if (c == 'r' || c == 'R') raw.push_back(c);
    else rest.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return raw + rest;
}

}  // namespace

// A literal part as the formatter writes it: normalized prefix, and for plain strings and
// bytes normalized escapes between `quote`s (the part's own quote unless joining).
std::string Layout::part_text(const StringPart& p, char quote) {
  std::string out = normalize_prefix(text(TextRange{p.range.start, p.range.start + p.prefix_len}));
  std::string_view rest = text(TextRange{p.range.start + p.prefix_len, p.range.end});
  if (p.kind == StringKind::FString || p.kind == StringKind::TString) return out + interpolated_text(p);
  bool plain = (p.kind == StringKind::Str || p.kind == StringKind::Bytes) && !p.raw;
  if (!plain || quote != p.quote) {
    if (plain) {
      // Only joining changes quotes, and it joins only one-line, non-triple parts.
      out.push_back(quote);
      out += string_body(text(p.body_range()), p.kind == StringKind::Bytes, false, quote);
      out.push_back(quote);
      return out;
    }
    return out + lf_only(rest);
  }
  size_t q = p.triple ? 3 : 1;
  out += rest.substr(0, q);
  out += lf_only(string_body(text(p.body_range()), p.kind == StringKind::Bytes, p.triple, quote));
  out += rest.substr(rest.size() - q);
  return out;
}

// An f-string or t-string part after its prefix: literal text as written, replacement
// fields with their expression laid out on one line (see field_text).
std::string Layout::interpolated_text(const StringPart& p) {
  std::string_view rest = text(TextRange{p.range.start + p.prefix_len, p.range.end});
  TextRange body = p.body_range();
  uint32_t at = body.start;
  std::string mid;
  for (const InterpolatedElement& el : p.elements) {
    if (el.range.start != at) return lf_only(rest);  // elements must tile the body
    std::string field = el.is_literal() ? std::string() : field_text(el);
    mid += field.empty() ? std::string(text(el.range)) : field;
    at = el.range.end;
  }
  if (at != body.end) return lf_only(rest);
  size_t q = p.triple ? 3 : 1;
  return lf_only(std::string(rest.substr(0, q)) + mid + std::string(rest.substr(rest.size() - q)));
}

// A replacement field as `{expression!c:spec}` with the expression laid out on one line and
// no blanks around it; empty when the field stays as written: self-documenting fields, and
// fields holding line breaks, comments, quotes or backslashes (nested literals keep their
// quotes as written).
std::string Layout::field_text(const InterpolatedElement& el) {
  if (el.debug_text || !el.expression) return {};
  std::string_view written = text(el.range);
  if (written.find_first_of("'\"\\\r\n#") != std::string_view::npos) return {};
  Doc doc;
  Doc* saved_doc = d_;
  int saved_depth = paren_depth_;
  bool saved_fluent = fluent_;
  uint32_t saved_chain = chain_group_;
  // Comments of the string (in other fields) are not this field's to write.
  size_t saved_next = next_comment_;
  auto saved_deferred = std::move(deferred_comments_);
  bool saved_expand = deferred_expand_;
  deferred_comments_.clear();
  deferred_expand_ = false;
  next_comment_ = comments_.size();
  d_ = &doc;
  paren_depth_ = 0;
  fluent_ = false;
  chain_group_ = 0;
  const Expr* e = el.expression;
  auto* tup = e->as<TupleExpr>();
  if (tup && !tup->parenthesized && e->parens == 0) {
    // A bare tuple gets its parentheses.
    emit("(");
    tuple(e);
    emit(")");
  } else {
    expr(e);
  }
  d_ = saved_doc;
  next_comment_ = saved_next;
  deferred_comments_ = std::move(saved_deferred);
  deferred_expand_ = saved_expand;
  paren_depth_ = saved_depth;
  fluent_ = saved_fluent;
  chain_group_ = saved_chain;
  std::string flat, error;
  PrintOptions o;
  o.line_width = UINT32_MAX / 2;
  if (failed_ || !print_document(doc, o, flat, error) || flat.find('\n') != std::string::npos) return {};
  std::string out = "{";
  bool brace = !flat.empty() && flat.front() == '{';
  if (brace) out += ' ';
  out += flat;
  if (brace || (!flat.empty() && flat.back() == '}')) out += ' ';
  if (el.conversion) {
    out += '!';
    out += el.conversion;
  }
  if (el.has_format_spec) {
    out += ':';
    out += text(el.format_spec_range);
  }
  out += '}';
  return out;
}

// Line breaks inside a literal are written as LF; the printer writes the chosen newline.
std::string Layout::lf_only(std::string_view s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '\r') {
      out.push_back('\n');
      if (k + 1 < s.size() && s[k + 1] == '\n') ++k;
    } else {
      out.push_back(s[k]);
    }
  }
  return out;
}

// Escapes of a non-raw body: hexadecimal digits in lower case, character names in upper
// case, quotes escaped exactly where `quote` needs it (one-line bodies only).
std::string Layout::string_body(std::string_view b, bool bytes, bool triple, char quote) {
  std::string out;
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  for (size_t i = 0; i < b.size(); ++i) {
    char c = b[i];
    if (c == '\\' && i + 1 < b.size()) {
      char d = b[i + 1];
      size_t digits = d == 'x' ? 2 : (!bytes && d == 'u') ? 4 : (!bytes && d == 'U') ? 8 : 0;
      if (digits) {
        out.push_back('\\');
        out.push_back(d);
        i += 2;
        for (size_t k = 0; k < digits && i < b.size() && is_hex(b[i]); ++k, ++i) out.push_back(lower(b[i]));
        --i;
        continue;
      }
      if (!bytes && d == 'N' && i + 2 < b.size() && b[i + 2] == '{') {
        out += "\\N{";
        i += 3;
        while (i < b.size() && b[i] != '}') out.push_back(upper(b[i++]));
        if (i < b.size()) out.push_back('}');
        continue;
      }
      if (!triple && (d == '\'' || d == '"') && d != quote) {
        out.push_back(d);  // an escape the quotes do not need
        ++i;
        continue;
      }
      out.push_back(c);
      out.push_back(d);
      ++i;
      continue;
    }
    if (!triple && c == quote) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// Whether a non-raw body ends in an octal escape of one or two digits, which a following
// octal digit would extend.
bool ends_in_short_octal_escape(std::string_view b) {
  size_t digits = 0;
  while (digits < b.size() && is_octal_digit(b[b.size() - 1 - digits])) ++digits;
  if (digits == 0 || digits > 2) return false;
  size_t backslashes = 0;
  while (digits + backslashes < b.size() && b[b.size() - 1 - digits - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

}  // namespace

// Implicit concatenations of one-line, non-raw strings (or bytes) print joined when the
// joined literal fits, else one part per line.
// Strings join with f-strings into an f-string; bytes, and t-strings, only among
// themselves. A field that holds the joined literal's quote keeps the parts apart, and so
// does a short octal escape before an octal digit ("\6" "1" is not "\61").
bool Layout::joinable(const std::vector<StringPart>& parts) const {
  if (parts.size() < 2 || has_comments_in(parts.front().range.start, parts.back().range.end)) return false;
  auto family = [](StringKind k) { return k == StringKind::FString ? StringKind::Str : k; };
  const char q = parts.front().quote;
  bool open_escape = false;  // the parts so far end in a short octal escape
  for (const StringPart& p : parts) {
    if (p.raw || p.triple || family(p.kind) != family(parts[0].kind)) return false;
    if (text(p.range).find_first_of("\r\n") != std::string_view::npos) return false;
    for (const InterpolatedElement& el : p.elements) {
      if (!el.is_literal() && text(el.range).find(q) != std::string_view::npos) return false;
    }
    std::string_view body = text(p.body_range());
    if (body.empty()) continue;
    if (open_escape && is_octal_digit(body.front())) return false;
    open_escape = ends_in_short_octal_escape(body);
  }
  return true;
}

std::string Layout::joined_text(const std::vector<StringPart>& parts) {
  const StringPart& first = parts.front();
  bool interpolated = false;
  for (const StringPart& p : parts) interpolated |= p.kind == StringKind::FString || p.kind == StringKind::TString;
  // Initialised in one expression: GCC 12 warns falsely (-Wrestrict) on assigning "t" later.
  const std::string_view prefix = text(TextRange{first.range.start, first.range.start + first.prefix_len});
  std::string joined = first.kind == StringKind::TString ? std::string("t")
                       : interpolated                    ? std::string("f")
                                                         : normalize_prefix(prefix);
  joined.push_back(first.quote);
  for (const StringPart& p : parts) {
    if (p.kind == StringKind::FString || p.kind == StringKind::TString) {
      for (const InterpolatedElement& el : p.elements) {
        if (el.is_literal()) {
          joined += string_body(text(el.range), false, false, first.quote);
          continue;
        }
        std::string field = field_text(el);
        joined += field.empty() ? std::string(text(el.range)) : field;
      }
      continue;
    }
    std::string body = string_body(text(p.body_range()), p.kind == StringKind::Bytes, false, first.quote);
    joined += interpolated ? double_braces(body) : body;
  }
  joined.push_back(first.quote);
  return joined;
}

// Plain string text inside an f-string: braces doubled, except in \N{...} escapes. A
// backslash before a brace escapes nothing (`"\{"` is a backslash and a brace), so that
// brace is doubled too.
std::string Layout::double_braces(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '{' && s[i + 1] != '}') {
      out.push_back(s[i]);
      out.push_back(s[++i]);
      if (s[i] == 'N' && i + 1 < s.size() && s[i + 1] == '{') {
        size_t close = s.find('}', i);
        if (close == std::string_view::npos) close = s.size() - 1;
        out.append(s.substr(i + 1, close - i));
        i = close;
      }
      continue;
    }
    if (s[i] == '{' || s[i] == '}') out.push_back(s[i]);
    out.push_back(s[i]);
  }
  return out;
}

void Layout::strings(const std::vector<StringPart>& parts) {
  if (paren_depth_ > 0 && joinable(parts)) {
    const StringPart& first = parts.front();
    std::string joined = joined_text(parts);
    flush_comments(first.range.start);
    settle();
    uint32_t id = d_->new_group_id();
    gbegin(parts.back().range.end, true, id);
    d_->if_flat_begin(id);
    emit(joined);
    d_->if_end();
    d_->if_breaks_begin(id);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) d_->soft_line_or_space();
      emit(part_text(parts[i], parts[i].quote));
    }
    d_->if_end();
    gend();
    skip_comments(TextRange{first.range.start, parts.back().range.end});
    flush_trailing(parts.back().range.end);
    return;
  }
  // One that cannot be joined and is written over several lines keeps one part per line,
  // which holds the enclosing brackets open.
  bool own_lines =
      paren_depth_ > 0 && parts.size() > 1 && spans_lines(parts.front().range.start, parts.back().range.end);
  if (parts.size() > 1) group_begin(parts.back().range.end);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i && own_lines) {
      settle();
      d_->hard_line();
    } else if (i) {
      sl_or_space();
    }
    const StringPart& p = parts[i];
    flush_comments(p.range.start);
    settle();
    emit(part_text(p, p.quote));
    skip_comments(p.range);
    flush_trailing(p.range.end);
  }
  if (parts.size() > 1) group_end();
}

bool Layout::spans_lines(uint32_t a, uint32_t b) const {
  return src_.substr(a, b - a).find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace velto::pyformat::layout_walk
