// String literals of the expression parser: plain and bytes literals (decoded), f-strings and
// t-strings with their replacement fields, conversions and format specs, and implicit
// concatenation with its rules on mixing kinds.

#include <string>

#include "pysyntax/parser_rules.hpp"
#include "pysyntax/string_decode.hpp"

namespace velto::pysyntax::parser_rules {

// The prefix is everything before the first quote. `triple` needs at least six characters from the
// quote on. `''` (size 2) is not triple even though its second character is a quote, while
// `''''''` is.
bool Parser::string_part(const Token& t, StringPart& part) {
  std::string_view tx = text(t);
  size_t q = 0;
  while (q < tx.size() && tx[q] != '\'' && tx[q] != '"') ++q;
  part.range = t.range;
  part.prefix_len = static_cast<uint8_t>(q);
  part.quote = tx[q];
  part.triple = tx.size() >= q + 6 && tx[q + 1] == part.quote && tx[q + 2] == part.quote;
  bool bytes = false;
  for (size_t i = 0; i < q; ++i) {
    // OR-ing 0x20 maps ASCII capitals to lower case, so `R`, `B` and `U` prefixes count too.
    char c = static_cast<char>(tx[i] | 0x20);
    if (c == 'r') part.raw = true;
    if (c == 'b') bytes = true;
    if (c == 'u') part.u_prefix = true;
  }
  part.kind = bytes ? StringKind::Bytes : StringKind::Str;
  TextRange body = part.body_range();
  ParseError err;
  // The body's start offset is passed along so that decode error ranges point into the whole
  // source.
  if (!decode_string_body(s_.substr(body.start, body.length()), body.start,
                          DecodeMode{part.raw, bytes, false}, part.value, err)) {
    fail(err.message, err.range);
    return false;
  }
  return true;
}

// Elements of an f-string or t-string up to (not including) a token that is not literal text
// or a replacement field.
bool Parser::interpolated_elements(std::vector<InterpolatedElement>& out, bool raw, bool in_spec, bool tstring) {
  // The loop stops at the first token that is neither literal text nor '{'. That is the closing
  // '}' of a format spec, or the string's end token; the caller checks which.
  while (true) {
    Tok k = kind();
    if (k == Tok::FStringMiddle || k == Tok::TStringMiddle) {
      const Token& m = advance();
      InterpolatedElement lit;
      lit.range = m.range;
      ParseError err;
      // Literal pieces are decoded with the part's raw flag. The third mode flag is true outside
      // format specs and false inside them.
      if (!decode_string_body(text(m), m.range.start, DecodeMode{raw, false, !in_spec}, lit.literal, err)) {
        fail(err.message, err.range);
        return false;
      }
      out.push_back(std::move(lit));
    } else if (k == Tok::LBrace) {
      InterpolatedElement field;
      if (!replacement_field(field, raw, tstring)) return false;
      out.push_back(std::move(field));
    } else {
      return true;
    }
  }
}

bool Parser::replacement_field(InterpolatedElement& f, bool raw, bool tstring) {
  const std::string what = tstring ? "t-string: " : "f-string: ";
  // Each field counts against the nesting limit, since its expression can hold further strings
  // with fields of their own, as in `f"{f'{x}'}"`.
  support::DepthGuard guard(depth_);
  if (!guard.ok()) {
    too_deep();
    return false;
  }
  const Token& open = advance();
  // A field that opens straight onto '}', '!', ':' or '=' has no expression.
  if (kind() == Tok::RBrace || kind() == Tok::Exclamation || kind() == Tok::FormatSpecColon || kind() == Tok::Equal) {
    fail(what + "valid expression required before '}'", cur().range);
    return false;
  }
  // expressions(true) allows starred items and bare tuples such as `f"{a, b}"`. A yield is also
  // allowed.
  Expr* e = kind() == Tok::Yield ? yield_expression() : expressions(true);
  if (!e) return false;
  f.expression = e;
  if (kind() == Tok::Equal) {
    const Token& eq = advance();
    uint32_t trailing_end = cur().range.start;
    // Blanks after "=" belong to the trailing text, up to the next token.
    if (trailing_end < eq.range.end) trailing_end = eq.range.end;
    // A `=` debug field records three ranges: the text between '{' and the expression, the
    // expression with any parentheses, and the text from the expression's end through the '=' and
    // the blanks after it.
    f.debug_text = DebugText{TextRange{open.range.end, start_of(e)}, e->outer_range,
                             TextRange{end_of(e), trailing_end}};
  }
  if (kind() == Tok::Exclamation) {
    const Token& bang = advance();
    if (kind() == Tok::RBrace || kind() == Tok::FormatSpecColon) {
      fail(what + "missing conversion character", cur().range);
      return false;
    }
    // `{x! r}` is refused: the conversion letter must touch the '!'.
    if (cur().range.start != bang.range.end) {
      fail(what + "conversion type must come right after the exclamation mark", cur().range);
      return false;
    }
    std::string_view conv = text(cur());
    // The conversion must be a single-letter Name token: r, s or a.
    if (kind() != Tok::Name || conv.size() != 1 || (conv[0] != 'r' && conv[0] != 's' && conv[0] != 'a')) {
      fail(what + "invalid conversion character: expected 's', 'r', or 'a'", cur().range);
      return false;
    }
    advance();
    f.conversion = conv[0];
    if (kind() != Tok::RBrace && kind() != Tok::FormatSpecColon) {
      fail(what + "expecting '}'", cur().range);
      return false;
    }
  }
  if (kind() == Tok::FormatSpecColon) {
    const Token& colon = advance();
    f.has_format_spec = true;
    // A format spec is itself a list of elements and may hold fields, as in `{x:{w}}`. Its range
    // runs from just after the colon to the start of the token that ended it.
    if (!interpolated_elements(f.format_spec, raw, true, tstring)) return false;
    f.format_spec_range = TextRange{colon.range.end, cur().range.start};
  }
  if (kind() != Tok::RBrace) {
    fail(what + "expecting '}'", cur().range);
    return false;
  }
  const Token& close = advance();
  f.range = TextRange{open.range.start, close.range.end};
  return true;
}

bool Parser::interpolated_part(StringPart& part) {
  const Token& start = advance();
  const bool t = start.kind == Tok::TStringStart;
  std::string_view tx = text(start);
  size_t q = 0;
  while (q < tx.size() && tx[q] != '\'' && tx[q] != '"') ++q;
  part.prefix_len = static_cast<uint8_t>(q);
  part.quote = tx[q];
  // The start token's text ends at its opening quotes, so three characters after the prefix means
  // a triple-quoted string.
  part.triple = tx.size() - q == 3;
  for (size_t i = 0; i < q; ++i) {
    if ((tx[i] | 0x20) == 'r') part.raw = true;
  }
  part.kind = t ? StringKind::TString : StringKind::FString;
  if (!interpolated_elements(part.elements, part.raw, false, t)) return false;
  if (kind() != (t ? Tok::TStringEnd : Tok::FStringEnd)) {
    fail(t ? "t-string: expecting '}'" : "f-string: expecting '}'", cur().range);
    return false;
  }
  const Token& end = advance();
  part.range = TextRange{start.range.start, end.range.end};
  return true;
}

// Adjacent literals are collected into one node. T-strings may not mix with any other kind, and
// bytes may not mix with str or f-strings. Otherwise the node kind goes t-string, then f-string,
// then bytes, then str. For plain and bytes literals the decoded values are joined, so `'a' "b"`
// has the value "ab".
Expr* Parser::strings() {
  std::vector<StringPart> parts;
  bool any_bytes = false, any_str = false, any_f = false, any_t = false;
  while (kind() == Tok::String || kind() == Tok::FStringStart || kind() == Tok::TStringStart) {
    StringPart part;
    if (kind() == Tok::String) {
      if (!string_part(advance(), part)) return nullptr;
    } else {
      // The guard lives for one interpolated part only, so a long run of f-strings counts one
      // level, not one per part.
      support::DepthGuard guard(depth_);
      if (!guard.ok()) return too_deep();
      if (!interpolated_part(part)) return nullptr;
    }
    switch (part.kind) {
      case StringKind::Bytes: any_bytes = true; break;
      case StringKind::Str: any_str = true; break;
      case StringKind::FString: any_f = true; break;
      case StringKind::TString: any_t = true; break;
    }
    parts.push_back(std::move(part));
  }
  const uint32_t start = parts.front().range.start;
  const uint32_t end = parts.back().range.end;
  const TextRange whole{start, end};
  if (any_t && (any_bytes || any_str || any_f)) {
    return fail("cannot mix t-string literals with string or bytes literals", whole);
  }
  if (any_bytes && (any_str || any_f)) return fail("cannot mix bytes and nonbytes literals", whole);
  if (any_t) return node(TStringExpr{std::move(parts)}, start, end);
  if (any_f) return node(FStringExpr{std::move(parts)}, start, end);
  std::string value;
  for (const auto& p : parts) value += p.value;
  if (any_bytes) return node(BytesLiteralExpr{std::move(parts), std::move(value)}, start, end);
  return node(StringLiteralExpr{std::move(parts), std::move(value)}, start, end);
}

}  // namespace velto::pysyntax::parser_rules
