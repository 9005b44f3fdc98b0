// Recursive-descent Fluent parser. Pattern text handling (one element per line segment,
// dedent by the common indentation of continuation lines, CR LF split) follows the
// reference Rust parser, so positions and stored trees agree with it.

#include "fluent/parser.hpp"

#include <algorithm>
#include <optional>

#include "support/depth_guard.hpp"
#include "support/utf8.hpp"

namespace velto::fluent {

// Only end_ moves: trailing spaces, LFs and CRs are dropped, and the start stays where it was.
void SourceSlice::trim_end() {
  std::string_view v = view();
  size_t n = v.size();
  while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\n' || v[n - 1] == '\r')) --n;
  end_ = start_ + static_cast<uint32_t>(n);
}

// The slice owns a copy of the text, and its offsets count from 0.
SourceSlice SourceSlice::copy_of(std::string_view text) {
  auto shared = std::make_shared<const std::string>(text);
  return SourceSlice(shared, 0, static_cast<uint32_t>(text.size()), 0);
}

std::string error_text(const ParseError& e) {
  // Kinds that carry an argument insert it quoted into the message; the others have fixed text.
  switch (e.kind) {
    case ErrorKind::ExpectedToken: return "Expected a token starting with \"" + e.argument + "\"";
    case ErrorKind::ExpectedCharRange: return "Expected one of \"" + e.argument + "\"";
    case ErrorKind::ExpectedMessageField: return "Expected a message field for \"" + e.argument + "\"";
    case ErrorKind::ExpectedTermField: return "Expected a term field for \"" + e.argument + "\"";
    case ErrorKind::ForbiddenCallee: return "Callee is not allowed here";
    case ErrorKind::MissingDefaultVariant: return "The select expression must have a default variant";
    case ErrorKind::MissingValue: return "Expected a value";
    case ErrorKind::MultipleDefaultVariants: return "A select expression can only have one default variant";
    case ErrorKind::MessageReferenceAsSelector: return "Message references can't be used as a selector";
    case ErrorKind::TermReferenceAsSelector: return "Term references can't be used as a selector";
    case ErrorKind::MessageAttributeAsSelector: return "Message attributes can't be used as a selector";
    case ErrorKind::TermAttributeAsPlaceable: return "Term attributes can't be used as a selector";
    case ErrorKind::UnterminatedStringLiteral: return "Unterminated string literal";
    case ErrorKind::PositionalArgumentFollowsNamed: return "Positional arguments must come before named arguments";
    case ErrorKind::DuplicatedNamedArgument: return "The \"" + e.argument + "\" argument appears twice";
    case ErrorKind::UnknownEscapeSequence: return "Unknown escape sequence";
    case ErrorKind::InvalidUnicodeEscapeSequence: return "Invalid unicode escape sequence, \"" + e.argument + "\"";
    case ErrorKind::UnbalancedClosingBrace: return "Unbalanced closing brace";
    case ErrorKind::ExpectedInlineExpression: return "Expected an inline expression";
    case ErrorKind::ExpectedSimpleExpressionAsSelector: return "Expected a simple expression as selector";
    case ErrorKind::ExpectedLiteral: return "Expected a string or number literal";
    case ErrorKind::NestingTooDeep: return "Placeables, selects and calls are nested too deeply";
    case ErrorKind::SourceTooLarge: return "The source is too large (4 GiB or more)";
  }
  // Reached only for a value outside the ErrorKind enumerators.
  return "Unknown error";
}

namespace {

// InitialLineStart marks text on the same line as "=" (never dedented), LineStart marks text after
// a line break (dedented), and Continuation marks text after a placeable on the same line.
enum class Role : uint8_t { InitialLineStart, LineStart, Continuation };

inline bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline bool is_ident_char(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '_'; }

// A function name may hold only upper-case ASCII letters, digits, "_" and "-", so NUMBER is a
// callee and Number is not.
bool is_callee(std::string_view name) {
  for (unsigned char c : name)
    if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-')) return false;
  return true;
}

// A pattern piece kept before dedent: start and end are offsets into src_, indent is the count of
// leading spaces, and expression is set only for placeables.
struct TextPart {
  bool placeable;
  uint32_t start, end, indent;
  Role role;
  std::unique_ptr<Expression> expression;
};

class Parser {
 public:
  // whole_ is a reference, so the SourceSlice passed in must outlive the Parser. depth_ starts
  // with kMaxNestingDepth levels to hand out.
  explicit Parser(const SourceSlice& source)
      : whole_(source), src_(source.view()), len_(static_cast<uint32_t>(src_.size())), depth_(kMaxNestingDepth) {}

  // Builds the body entry by entry. A "#" comment is held back and attached to the next Message or
  // Term when that entry parses and fewer than two line breaks separate them; otherwise it stays a
  // standalone entry.
  ParseResult run() {
    ParseResult out;
    std::vector<Entry>& body = out.resource.body;
    body.reserve(count_entry_starts());
    skip_blank_block();
    std::optional<StandaloneComment> last_comment;
    size_t last_blank_count = 0;
    while (ptr_ < len_) {
      uint32_t entry_start = ptr_;
      Entry entry;
      bool ok = get_entry(entry);
      if (last_comment) {
        bool attached = false;
        // The count includes the line break ending the comment: "# c\nhello = hi" gives 1 and
        // attaches, while "# c\n\nhello = hi" gives 2 and keeps the comment standalone.
        if (ok && last_blank_count < 2) {
          if (auto* m = std::get_if<Message>(&entry)) {
            m->comment = std::move(last_comment->comment);
            attached = true;
          } else if (auto* t = std::get_if<Term>(&entry)) {
            t->comment = std::move(last_comment->comment);
            attached = true;
          }
        }
        // A held comment is emitted before the entry that failed to take it, which keeps the body
        // in source order.
        if (!attached) body.emplace_back(std::move(*last_comment));
        last_comment.reset();
      }
      if (!ok) {
        // The Junk covers everything from the failed entry's start up to the next line that can
        // start an entry. error_ is reset so that the next failure starts from an empty record.
        skip_to_next_entry_start(entry_start);
        error_.junk_start = abs(entry_start);
        error_.junk_end = abs(ptr_);
        out.errors.push_back(std::move(error_));
        error_ = ParseError{};
        body.emplace_back(Junk{slice(entry_start, ptr_)});
      } else if (auto* c = std::get_if<StandaloneComment>(&entry); c && c->level == CommentLevel::Comment) {
        last_comment = std::move(*c);
      } else {
        body.push_back(std::move(entry));
      }
      // This count is used by the next iteration to decide whether a held comment attaches.
      last_blank_count = skip_blank_block();
    }
    // A comment at the very end of the source has nothing to attach to.
    if (last_comment) body.emplace_back(std::move(*last_comment));
    return out;
  }

 private:
  const SourceSlice& whole_;
  std::string_view src_;
  uint32_t len_;
  uint32_t ptr_ = 0;
  support::DepthCounter depth_;
  ParseError error_;

  // Lines that can start an entry: an upper bound of the entry count (Junk aside), so the
  // body is allocated once instead of being moved through every growth step.
  size_t count_entry_starts() const {
    // Counts one plus each line starting with a letter, "-" or "#": "a = 1\n-t = 2\n" gives 3.
    size_t n = 1;
    for (size_t p = 0; p < src_.size();) {
      unsigned char c = static_cast<unsigned char>(src_[p]);
      if (is_alpha(c) || c == '-' || c == '#') ++n;
      size_t nl = src_.find('\n', p);
      if (nl == std::string_view::npos) break;
      p = nl + 1;
    }
    return n;
  }

  // Errors hold absolute positions (offset by the slice's start), while src_, ptr_ and slice() use
  // positions relative to the view.
  uint32_t abs(uint32_t rel) const { return whole_.start() + rel; }
  SourceSlice slice(uint32_t from, uint32_t to) const { return whole_.slice(from, to); }
  // Past the end this returns -1, which matches no character, so every look-ahead test fails
  // safely there.
  int cur() const { return ptr_ < len_ ? static_cast<unsigned char>(src_[ptr_]) : -1; }
  int at(uint32_t p) const { return p < len_ ? static_cast<unsigned char>(src_[p]) : -1; }
  bool is_cur(char c) const { return cur() == static_cast<unsigned char>(c); }
  bool take(char c) {
    if (!is_cur(c)) return false;
    ++ptr_;
    return true;
  }
  // End of the character that starts at `p` (p itself at the end of the source).
  uint32_t char_end(uint32_t p) const {
    if (p >= len_) return len_;
    uint32_t q = p + 1;
    while (q < len_ && support::is_utf8_continuation(static_cast<unsigned char>(src_[q]))) ++q;
    return q;
  }

  // Out of line, with views for arguments: the recursive descent keeps small frames (no
  // string temporaries), so the nesting limit fits small stacks also in sanitizer builds.
  [[gnu::noinline]] bool fail(ErrorKind kind, uint32_t pos, std::string_view argument = {}) {
    // Always returns false, so callers write `return fail(...)`. The range covers the single
    // character at pos, and each later call overwrites the error recorded earlier.
    return fail_range(kind, pos, char_end(pos), argument);
  }
  [[gnu::noinline]] bool fail_range(ErrorKind kind, uint32_t from, uint32_t to, std::string_view argument = {}) {
    error_.kind = kind;
    error_.argument.assign(argument);
    // Positions are clamped to the end, so an error at the end of the source has an empty range
    // there.
    error_.start = abs(std::min(from, len_));
    error_.end = abs(std::min(to, len_));
    return false;
  }
  bool expect(char c) {
    if (take(c)) return true;
    return fail(ErrorKind::ExpectedToken, ptr_, std::string_view(&c, 1));
  }

  // Only spaces count as inline blank, not tabs; the count returned serves as a line's
  // indentation.
  uint32_t skip_blank_inline() {
    uint32_t start = ptr_;
    while (is_cur(' ')) ++ptr_;
    return ptr_ - start;
  }
  bool is_eol() const {
    int c = cur();
    // A lone CR does not end a line; only LF or CR LF does.
    return c == -1 || c == '\n' || (c == '\r' && at(ptr_ + 1) == '\n');
  }
  bool skip_eol() {
    if (is_cur('\n')) {
      ++ptr_;
      return true;
    }
    if (is_cur('\r') && at(ptr_ + 1) == '\n') {
      ptr_ += 2;
      return true;
    }
    return false;
  }
  // Consumes whole blank lines and returns how many line breaks it passed. A non-blank line is
  // rewound to its start so its indentation is still there for patterns and attributes. Trailing
  // spaces at the end of the source count as one more line.
  size_t skip_blank_block() {
    size_t count = 0;
    for (;;) {
      uint32_t start = ptr_;
      skip_blank_inline();
      if (ptr_ == len_ && ptr_ > start) return count + 1;  // the end of the source ends a line
      if (!skip_eol()) {
        ptr_ = start;
        return count;
      }
      ++count;
    }
  }
  // Skips spaces and line breaks without counting lines or rewinding, as used inside placeables.
  void skip_blank() {
    for (;;) {
      if (is_cur(' ') || is_cur('\n')) {
        ++ptr_;
      } else if (is_cur('\r') && at(ptr_ + 1) == '\n') {
        ptr_ += 2;
      } else {
        return;
      }
    }
  }
  void skip_to_next_entry_start(uint32_t entry_start) {
    // Moves at least one character past the entry start, so an entry that fails at its first byte
    // cannot loop forever.
    if (ptr_ <= entry_start) ptr_ = char_end(entry_start);
    while (ptr_ < len_) {
      int b = cur();
      bool new_line = ptr_ == 0 || src_[ptr_ - 1] == '\n';
      // Resumes at the first line starting with a letter, "-" or "#"; indented lines stay in the
      // Junk.
      if (new_line && (is_alpha(static_cast<unsigned char>(b)) || b == '-' || b == '#')) return;
      ++ptr_;
    }
  }

  // Anything that is neither "#" nor "-" is tried as a message, so a line starting with a digit
  // fails in get_identifier and becomes Junk.
  bool get_entry(Entry& out) {
    if (is_cur('#')) {
      StandaloneComment c;
      if (!get_comment(c)) return false;
      out = std::move(c);
      return true;
    }
    uint32_t entry_start = ptr_;
    if (is_cur('-')) {
      Term t;
      if (!get_term(entry_start, t)) return false;
      out = std::move(t);
      return true;
    }
    Message m;
    if (!get_message(entry_start, m)) return false;
    out = std::move(m);
    return true;
  }

  int comment_level() {
    int level = 0;
    while (level < 3 && take('#')) ++level;
    return level;
  }

  // Consecutive lines of the same level form one comment, and a line with a different level ends
  // it. A bare "#" line adds an empty content line.
  bool get_comment(StandaloneComment& out) {
    int level = 0;
    while (ptr_ < len_) {
      int line_level = comment_level();
      if (line_level == 0) {
        // ptr_ is at the start of the next line, just past the break that skip_eol took; stepping
        // back leaves it on that "\n" (CR LF included), so run() counts the break when deciding
        // whether to attach.
        --ptr_;  // back onto the line break that ended the previous comment line
        break;
      }
      if (level != 0 && line_level != level) {
        // The "#" of a line with another level is given back so that line is read as the next
        // entry.
        ptr_ -= line_level;
        break;
      }
      level = line_level;
      // A "#" at the very end of the source ends the comment without adding a line.
      if (ptr_ == len_) break;
      if (is_eol()) {
        out.comment.content.push_back(comment_line());
      } else {
        if (!is_cur(' ')) {
          // "#x" fails only on the comment's first line; on a later line it ends the comment, and
          // that line then fails as the start of a new one.
          if (out.comment.content.empty()) return expect(' ');
          ptr_ -= line_level;
          break;
        }
        ++ptr_;
        out.comment.content.push_back(comment_line());
      }
      skip_eol();
    }
    out.level = static_cast<CommentLevel>(level);
    return true;
  }

  // The line runs to its LF or CR LF, which is not included; a lone CR stays in the text.
  SourceSlice comment_line() {
    uint32_t start = ptr_;
    while (!is_eol()) ++ptr_;
    return slice(start, ptr_);
  }

  bool get_identifier(Identifier& out) {
    if (!is_alpha(static_cast<unsigned char>(cur())))
      return fail(ErrorKind::ExpectedCharRange, ptr_, "a-zA-Z");
    // An identifier starts with a letter and continues with letters, digits, "-" and "_".
    out = identifier_rest(ptr_);
    return true;
  }
  // The identifier starting at `start` (whose first character is a letter).
  Identifier identifier_rest(uint32_t start) {
    ptr_ = start + 1;
    while (ptr_ < len_ && is_ident_char(static_cast<unsigned char>(src_[ptr_]))) ++ptr_;
    return Identifier{slice(start, ptr_)};
  }

  // A message may lack a value when it has attributes: "key =\n    .attr = x" parses with value
  // empty. The error for lacking both spans the whole entry so far.
  bool get_message(uint32_t entry_start, Message& out) {
    if (!get_identifier(out.id)) return false;
    skip_blank_inline();
    if (!expect('=')) return false;
    std::optional<Pattern> pattern;
    if (!get_pattern(pattern)) return false;
    skip_blank_block();
    get_attributes(out.attributes);
    if (!pattern && out.attributes.empty())
      return fail_range(ErrorKind::ExpectedMessageField, entry_start, ptr_, out.id.name.view());
    out.value = std::move(pattern);
    return true;
  }

  // A term needs a value even when it has attributes.
  bool get_term(uint32_t entry_start, Term& out) {
    if (!expect('-')) return false;
    if (!get_identifier(out.id)) return false;
    skip_blank_inline();
    if (!expect('=')) return false;
    skip_blank_inline();
    std::optional<Pattern> pattern;
    if (!get_pattern(pattern)) return false;
    skip_blank_block();
    get_attributes(out.attributes);
    if (!pattern) return fail_range(ErrorKind::ExpectedTermField, entry_start, ptr_, out.id.name.view());
    out.value = std::move(*pattern);
    return true;
  }

  // Attributes end at the first line that does not hold a well-formed one; that line is
  // then read as the next entry.
  void get_attributes(std::vector<Attribute>& out) {
    for (;;) {
      uint32_t line_start = ptr_;
      skip_blank_inline();
      if (!take('.')) {
        ptr_ = line_start;
        return;
      }
      Attribute attr;
      std::optional<Pattern> pattern;
      ParseError saved = error_;
      bool ok = get_identifier(attr.id);
      if (ok) {
        skip_blank_inline();
        ok = expect('=') && get_pattern(pattern) && pattern.has_value();
      }
      if (!ok) {
        error_ = std::move(saved);
        ptr_ = line_start;
        return;
      }
      attr.value = std::move(*pattern);
      out.push_back(std::move(attr));
    }
  }

  // An indented line starting with ".", "}", "[" or "*" opens an attribute, closes a placeable or
  // starts a variant, so it ends the pattern text.
  static bool is_pattern_continuation(int b) { return !(b == '.' || b == '}' || b == '[' || b == '*'); }

  // One text run up to "{", a line break (kept for LF, excluded for CR LF) or the end.
  bool text_slice(uint32_t& start, uint32_t& end, bool& non_blank, Role& termination) {
    start = ptr_;
    non_blank = false;
    while (ptr_ < len_) {
      char b = src_[ptr_];
      if (b == ' ') {
        ++ptr_;
      } else if (b == '\n') {
        ++ptr_;
        end = ptr_;
        termination = Role::LineStart;
        return true;
      } else if (b == '\r' && at(ptr_ + 1) == '\n') {
        end = ptr_;
        ++ptr_;
        termination = Role::LineStart;
        return true;
      } else if (b == '{') {
        end = ptr_;
        termination = Role::Continuation;
        return true;
      } else if (b == '}') {
        return fail(ErrorKind::UnbalancedClosingBrace, ptr_);
      } else {
        non_blank = true;
        ++ptr_;
      }
    }
    end = ptr_;
    termination = Role::Continuation;
    return true;
  }

  // Gathers text runs and placeables into TextParts, then dedents LineStart parts by the smallest
  // indentation of the non-blank lines: lines "    a" and "      b" give "a\n" and "  b". Trailing
  // blank parts are dropped, and a pattern with no non-blank part leaves `out` empty.
  bool get_pattern(std::optional<Pattern>& out) {
    std::vector<TextPart> parts;
    std::optional<size_t> last_non_blank;
    std::optional<uint32_t> common_indent;
    skip_blank_inline();
    Role role = Role::InitialLineStart;
    // When the value starts on the next line, the blank lines before it are skipped and the first
    // text counts as line start.
    if (skip_eol()) {
      skip_blank_block();
      role = Role::LineStart;
    }
    while (ptr_ < len_) {
      if (take('{')) {
        // A placeable at column 0 of a continuation line pins the common indentation to 0.
        if (role == Role::LineStart) common_indent = 0;
        auto expr = std::make_unique<Expression>();
        if (!get_placeable(*expr)) return false;
        last_non_blank = parts.size();
        parts.push_back(TextPart{true, 0, 0, 0, role, std::move(expr)});
        role = Role::Continuation;
        continue;
      }
      uint32_t slice_start = ptr_;
      uint32_t indent = 0;
      if (role == Role::LineStart) {
        indent = skip_blank_inline();
        int b = cur();
        // Indentation followed by the end of the source ends the pattern.
        if (b == -1) break;
        if (indent == 0) {
          // An unindented line ends the pattern unless it is blank; a blank line is kept.
          if (!(b == '\n' || (b == '\r' && at(ptr_ + 1) == '\n'))) break;
        } else if (!is_pattern_continuation(b)) {
          // Rewinding puts the line back with its indentation for get_attributes or get_variants.
          ptr_ = slice_start;
          break;
        } else if (b == '{') {
          // The indentation of a line that starts with a placeable counts toward the common
          // indentation; what is left of it after dedent is text.
          common_indent = common_indent ? std::min(*common_indent, indent) : indent;
          // The line's indentation is kept as a text part; dedent later removes the common amount,
          // e.g. indent 6 with common 4 leaves "  " before the placeable.
          parts.push_back(TextPart{false, slice_start, ptr_, indent, role, nullptr});
          role = Role::Continuation;
          continue;
        }
      }
      uint32_t start = 0, end = 0;
      bool non_blank = false;
      Role termination = Role::Continuation;
      if (!text_slice(start, end, non_blank, termination)) return false;
      // An empty run, such as between "}" and "{", gives no part.
      if (start != end) {
        // Only non-blank line-start text sets the common indentation; the indentation of blank
        // lines is ignored.
        if (role == Role::LineStart && non_blank) common_indent = common_indent ? std::min(*common_indent, indent) : indent;
        // A blank line-start run ended by the end of the source rather than a line break is
        // dropped.
        if (role != Role::LineStart || non_blank || termination == Role::LineStart) {
          if (non_blank) last_non_blank = parts.size();
          // A blank line keeps only its line break, whatever its indentation.
          bool blank_line = role == Role::LineStart && !non_blank;
          parts.push_back(TextPart{false, blank_line ? start : slice_start, end, blank_line ? 0 : indent, role, nullptr});
        }
      }
      role = termination;
    }
    if (!last_non_blank) return true;
    Pattern pattern;
    pattern.elements.reserve(*last_non_blank + 1);
    for (size_t i = 0; i <= *last_non_blank; ++i) {
      TextPart& part = parts[i];
      PatternElement element;
      if (part.placeable) {
        element.is_placeable = true;
        element.expression = std::move(part.expression);
      } else {
        uint32_t start = part.start;
        // Each part loses at most its own indentation. With no common indentation recorded, its
        // whole indentation is removed, and blank lines were stored with indent 0.
        if (part.role == Role::LineStart) start += common_indent ? std::min(part.indent, *common_indent) : part.indent;
        // A part left empty by dedent adds no element.
        if (start == part.end) continue;
        element.text = slice(start, part.end);
        if (i == *last_non_blank) {
          // Only the last element is trimmed, so spaces and line breaks inside the pattern stay.
          element.text.trim_end();
          // Lone CRs are text, but trailing ones are trimmed like spaces: a pattern of
          // nothing else is blank, and a blank pattern is no value.
          if (element.text.empty()) continue;
        }
      }
      pattern.elements.push_back(std::move(element));
    }
    // A pattern whose only text was trimmed away counts as no value.
    if (pattern.elements.empty()) return true;
    out = std::move(pattern);
    return true;
  }

  bool get_placeable(Expression& out) {
    // Each nested placeable takes one level from depth_; when none is left the parse fails with
    // NestingTooDeep instead of recursing further. The "{" was already consumed by the caller.
    support::DepthGuard guard(depth_);
    if (!guard.ok()) return fail(ErrorKind::NestingTooDeep, ptr_);
    skip_blank();
    if (!get_expression(out)) return false;
    skip_blank_inline();
    if (!expect('}')) return false;
    if (!out.is_select && out.inline_expression.kind == InlineExpression::Kind::TermReference &&
        out.inline_expression.attribute)
      return fail(ErrorKind::TermAttributeAsPlaceable, ptr_);
    return true;
  }

  // Reads the inline expression; a following "->" turns it into a select expression with that
  // expression as selector.
  bool get_expression(Expression& out) {
    InlineExpression& exp = out.inline_expression;
    if (!get_inline_expression(exp, false)) return false;
    skip_blank();
    if (!(is_cur('-') && at(ptr_ + 1) == '>')) {
      if (exp.kind == InlineExpression::Kind::TermReference && exp.attribute)
        return fail(ErrorKind::TermAttributeAsPlaceable, ptr_);
      return true;
    }
    using K = InlineExpression::Kind;
    switch (exp.kind) {
      // Message references are never selectors, and term references are selectors only with an
      // attribute, e.g. {-brand.gender -> ...}. Placeables fall to the default case.
      case K::MessageReference:
        return fail(exp.attribute ? ErrorKind::MessageAttributeAsSelector : ErrorKind::MessageReferenceAsSelector, ptr_);
      case K::TermReference:
        if (!exp.attribute) return fail(ErrorKind::TermReferenceAsSelector, ptr_);
        break;
      case K::StringLiteral:
      case K::NumberLiteral:
      case K::VariableReference:
      case K::FunctionReference:
        break;
      default:
        return fail(ErrorKind::ExpectedSimpleExpressionAsSelector, ptr_);
    }
    ptr_ += 2;  // ->
    skip_blank_inline();
    // "->" must end its line, so a select written on one line like "{ $n -> *[x] y }" fails here.
    if (!skip_eol()) return fail(ErrorKind::ExpectedCharRange, ptr_, "\n | \r\n");
    skip_blank();
    out.is_select = true;
    return get_variants(out.variants);
  }

  // Variants are read until neither "*" nor "[" follows. A second "*" fails at once; a select
  // without any "*" fails after the loop.
  [[gnu::noinline]] bool get_variants(std::vector<Variant>& out) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) return fail(ErrorKind::NestingTooDeep, ptr_);
    bool has_default = false;
    for (;;) {
      bool is_default = take('*');
      if (is_default) {
        if (has_default) return fail(ErrorKind::MultipleDefaultVariants, ptr_);
        has_default = true;
      }
      if (!take('[')) break;
      Variant variant;
      variant.is_default = is_default;
      if (!get_variant_key(variant.key)) return false;
      std::optional<Pattern> value;
      if (!get_pattern(value)) return false;
      // A variant must have a value; "[one]" followed by a blank line fails with MissingValue.
      if (!value) return fail(ErrorKind::MissingValue, ptr_);
      variant.value = std::move(*value);
      out.push_back(std::move(variant));
      skip_blank();
    }
    if (!has_default) return fail(ErrorKind::MissingDefaultVariant, ptr_);
    return true;
  }

  [[gnu::noinline]] bool get_variant_key(VariantKey& out) {
    skip_blank();
    int b = cur();
    // Keys starting with a digit or "-" are numbers, e.g. [-1] or [0.5]; all others must be
    // identifiers. Only the key's text slice is stored.
    if (is_digit(static_cast<unsigned char>(b)) || b == '-') {
      out.is_number = true;
      if (!get_number_literal(out.value)) return false;
    } else {
      Identifier id;
      if (!get_identifier(id)) return false;
      out.value = id.name;
    }
    skip_blank();
    return expect(']');
  }

  bool skip_digits() {
    uint32_t start = ptr_;
    while (is_digit(static_cast<unsigned char>(cur()))) ++ptr_;
    // At least one digit is required.
    if (ptr_ == start) return fail(ErrorKind::ExpectedCharRange, ptr_, "0-9");
    return true;
  }

  // Accepts an optional "-", digits, and optionally "." with more digits; "1." fails. The slice
  // keeps the text as written, sign included.
  bool get_number_literal(SourceSlice& out) {
    uint32_t start = ptr_;
    take('-');
    if (!skip_digits()) return false;
    if (take('.') && !skip_digits()) return false;
    out = slice(start, ptr_);
    return true;
  }

  bool skip_unicode_escape(uint32_t length) {
    uint32_t start = ptr_;
    for (uint32_t i = 0; i < length && is_hex(static_cast<unsigned char>(cur())); ++i) ++ptr_;
    if (ptr_ - start == length) return true;
    uint32_t end = char_end(ptr_);
    return fail(ErrorKind::InvalidUnicodeEscapeSequence, ptr_, src_.substr(start, end - start));
  }

  // Escapes are checked but not decoded: the value is the raw text between the quotes. A line
  // break before the closing quote fails; reaching the end of the source fails in expect.
  [[gnu::noinline]] bool get_string_literal(InlineExpression& out) {
    ++ptr_;  // "
    uint32_t start = ptr_;
    while (ptr_ < len_) {
      char b = src_[ptr_];
      if (b == '\\') {
        int next = at(ptr_ + 1);
        if (next == '\\' || next == '"') {
          ptr_ += 2;
        } else if (next == 'u' || next == 'U') {
          ptr_ += 2;
          if (!skip_unicode_escape(next == 'u' ? 4 : 6)) return false;
        } else {
          uint32_t from = ptr_ + 1;
          // The argument is the whole UTF-8 character after the backslash, or empty at the end of
          // the source.
          return fail(ErrorKind::UnknownEscapeSequence, ptr_, src_.substr(std::min(from, len_), char_end(from) - std::min(from, len_)));
        }
      } else if (b == '"') {
        break;
      } else if (b == '\n' || (b == '\r' && at(ptr_ + 1) == '\n')) {
        return fail(ErrorKind::UnterminatedStringLiteral, ptr_);
      } else {
        ++ptr_;
      }
    }
    if (!expect('"')) return false;
    out.kind = InlineExpression::Kind::StringLiteral;
    out.value = slice(start, ptr_ - 1);
    return true;
  }

  bool get_inline_expression(InlineExpression& out, bool only_literal) {
    using K = InlineExpression::Kind;
    int b = cur();
    if (b == '"') return get_string_literal(out);
    // With only_literal (named argument values) only strings and numbers are accepted, and "-"
    // always starts a number.
    if (is_digit(static_cast<unsigned char>(b)) || (only_literal && b == '-')) {
      out.kind = K::NumberLiteral;
      return get_number_literal(out.value);
    }
    if (only_literal) return fail(ErrorKind::ExpectedLiteral, ptr_);
    if (b == '-') {
      // "-" followed by a letter is a term reference such as -brand; otherwise, as in "-5", it is
      // a number.
      if (is_alpha(static_cast<unsigned char>(at(ptr_ + 1)))) {
        out.kind = K::TermReference;
        out.id = identifier_rest(ptr_ + 1);
        if (!get_attribute_accessor(out.attribute)) return false;
        return get_call_arguments(out.arguments);
      }
      out.kind = K::NumberLiteral;
      return get_number_literal(out.value);
    }
    if (b == '$') {
      ++ptr_;
      out.kind = K::VariableReference;
      return get_identifier(out.id);
    }
    if (is_alpha(static_cast<unsigned char>(b))) {
      // An identifier followed by "(" (blank allowed between) is a call, and its name must pass
      // is_callee: NUMBER($n) is accepted and number($n) fails. Without "(" it is a message
      // reference with an optional attribute.
      out.id = identifier_rest(ptr_);
      if (!get_call_arguments(out.arguments)) return false;
      if (out.arguments) {
        if (!is_callee(out.id.name.view())) return fail(ErrorKind::ForbiddenCallee, ptr_);
        out.kind = K::FunctionReference;
        return true;
      }
      out.kind = K::MessageReference;
      return get_attribute_accessor(out.attribute);
    }
    if (b == '{') {
      ++ptr_;
      out.kind = K::Placeable;
      out.expression = std::make_unique<Expression>();
      return get_placeable(*out.expression);
    }
    return fail(ErrorKind::ExpectedInlineExpression, ptr_);
  }

  bool get_attribute_accessor(std::optional<Identifier>& out) {
    // The "." must follow the name directly; no blank may come between.
    if (!take('.')) return true;
    out.emplace();
    return get_identifier(*out);
  }

  // Blank may separate a callee from "(" but nothing else from what follows a reference.
  [[gnu::noinline]] bool get_call_arguments(std::unique_ptr<CallArguments>& out) {
    uint32_t before = ptr_;
    skip_blank();
    if (!take('(')) {
      // Rewinding ensures that a reference without "(" consumes no trailing blank.
      ptr_ = before;
      return true;
    }
    // A call counts toward the nesting depth, like placeables and selects.
    support::DepthGuard guard(depth_);
    if (!guard.ok()) return fail(ErrorKind::NestingTooDeep, ptr_);
    out = std::make_unique<CallArguments>();
    skip_blank();
    while (ptr_ < len_ && !is_cur(')')) {
      InlineExpression expr;
      if (!get_inline_expression(expr, false)) return false;
      skip_blank();
      // A bare message reference followed by ":" is a named argument, as in NUMBER($n,
      // minimumFractionDigits: 2). Duplicate names are found by a linear scan.
      if (expr.kind == InlineExpression::Kind::MessageReference && !expr.attribute && is_cur(':')) {
        std::string_view name = expr.id.name.view();
        for (const NamedArgument& named : out->named)
          if (named.name.name.view() == name)
            return fail(ErrorKind::DuplicatedNamedArgument, ptr_, name);
        ++ptr_;
        skip_blank();
        NamedArgument named;
        named.name = expr.id;
        if (!get_inline_expression(named.value, true)) return false;
        out->named.push_back(std::move(named));
      } else {
        if (!out->named.empty()) return fail(ErrorKind::PositionalArgumentFollowsNamed, ptr_);
        out->positional.push_back(std::move(expr));
      }
      skip_blank();
      // Without a comma the list must end with ")"; a trailing comma, as in F(a,), is accepted
      // because the loop stops at ")".
      if (!take(',')) break;
      skip_blank();
    }
    return expect(')');
  }
};

}  // namespace

ParseResult parse(const SourceSlice& source) {
  // Source offsets are uint32_t, so a source that fits_offsets rejects yields one SourceTooLarge
  // error and an empty resource, with every position at the slice's start.
  if (!support::fits_offsets(source.view())) {
    ParseResult out;
    ParseError e;
    e.kind = ErrorKind::SourceTooLarge;
    e.start = e.end = e.junk_start = e.junk_end = source.start();
    out.errors.push_back(std::move(e));
    return out;
  }
  return Parser(source).run();
}

ParseResult parse(std::string_view source) {
  if (!support::fits_offsets(source)) {
    ParseResult out;
    out.errors.push_back(ParseError{ErrorKind::SourceTooLarge, {}, 0, 0, 0, 0});
    return out;
  }
  // The text is copied into an owned SourceSlice so that the slices in the result stay valid after
  // the caller's buffer is gone; positions count from 0.
  SourceSlice whole = SourceSlice::copy_of(source);
  return Parser(whole).run();
}

}  // namespace velto::fluent
