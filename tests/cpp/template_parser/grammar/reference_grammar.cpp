/*
 * Interprets the template grammar as plain PEG. rules() builds, once, a table that maps each
 * GrammarRule to an expression tree and a kind, and Interpreter walks those trees by recursive
 * descent with full backtracking. call_rule dispatches on the kind, wrapped emits a node and
 * records attempts, and eval runs each operator. All parse state lives in the interpreter: the
 * position, whether white space may be skipped, the lookahead polarity, the flat pre-order node
 * list and the farthest-failure record. A successful run returns the nodes; a failed one returns
 * the farthest offset with sorted, deduplicated expected and unexpected rules.
 */
#include "reference_grammar.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "template_parser/grammar/unicode_xid.hpp"

namespace velto::template_parser::grammar::testing {
namespace {

using R = GrammarRule;

// Lit matches exact bytes and LitI matches ASCII case-insensitively. Range, Any, XidS and XidC
// each consume one decoded code point. Soi and End match only at offset 0 and at the end of the
// text, and Neg is a zero-width negative lookahead.
enum class Op { Lit, LitI, Range, Any, Soi, Seq, Choice, Star, Plus, Opt, Pos, Neg, Call, XidS, XidC, End };

struct Expr {
  Op op;
  std::string text;
  // lo and hi are used only by Range, rule only by Call, and text only by the literals.
  char32_t lo = 0, hi = 0;
  R rule = R::EOI;
  // For Seq and Choice, items holds the children in order; for Star, Plus, Opt and Neg, it holds
  // the single operand.
  std::vector<std::shared_ptr<Expr>> items;
};
using E = std::shared_ptr<Expr>;

E mk(Op op, std::vector<E> items = {}) {
  auto e = std::make_shared<Expr>();
  e->op = op;
  e->items = std::move(items);
  return e;
}
E lit(std::string s) {
  E e = mk(Op::Lit);
  e->text = std::move(s);
  return e;
}
// eval lowers only the input's A to Z, so the text given here must already be lower case.
E lit_i(std::string s) {
  E e = mk(Op::LitI);
  e->text = std::move(s);
  return e;
}
E range(char32_t lo, char32_t hi) {
  E e = mk(Op::Range);
  e->lo = lo;
  e->hi = hi;
  return e;
}
E any() { return mk(Op::Any); }
E seq(std::vector<E> items) { return mk(Op::Seq, std::move(items)); }
E alt(std::vector<E> items) { return mk(Op::Choice, std::move(items)); }
E star(E e) { return mk(Op::Star, {std::move(e)}); }
E plus(E e) { return mk(Op::Plus, {std::move(e)}); }
E opt(E e) { return mk(Op::Opt, {std::move(e)}); }
E neg(E e) { return mk(Op::Neg, {std::move(e)}); }
E call(R r) {
  E e = mk(Op::Call);
  e->rule = r;
  return e;
}

// Normal rules emit a node. Atomic rules emit their own node but stop skipping and nested nodes
// inside them. Compound rules stop skipping but keep nested nodes. Silent rules emit no node and
// record no attempts.
enum class Kind { Normal, Silent, Atomic, Compound };

struct Rules {
  std::array<E, kGrammarRuleCount> body;
  std::array<Kind, kGrammarRuleCount> kind;
};

// Built on first call through a function-local static, so the table is made once and later calls
// share it.
const Rules& rules() {
  static const Rules table = [] {
    Rules t;
    auto def = [&](R r, Kind k, E body) {
      t.body[static_cast<size_t>(r)] = std::move(body);
      t.kind[static_cast<size_t>(r)] = k;
    };
    using K = Kind;
    auto ws = [] { return call(R::WHITESPACE); };
    // Each attribute must be preceded by spacing that holds real white space. Any spacing,
    // including template comments, may then come before the closing part.
    auto attrs_then_spacing = [&] {
      return std::vector<E>{star(seq({call(R::spacing_with_whitespace), call(R::html_attribute)})),
                            star(call(R::spacing))};
    };
    // Shared shape of every tag: the opening literal, the name, the attributes and spacing, then
    // the closing items, such as ">" or "/" followed by ">".
    auto tag = [&](std::string open, E name, std::vector<E> close) {
      std::vector<E> items{lit(std::move(open)), std::move(name)};
      for (auto& e : attrs_then_spacing()) items.push_back(e);
      for (auto& e : close) items.push_back(e);
      return seq(items);
    };

    def(R::EOI, K::Normal, mk(Op::End));
    def(R::template_, K::Compound, seq({star(call(R::template_element)), call(R::EOI)}));
    // Alternatives are tried in order and the first match wins. A comment is tried before a
    // directive, so "<!-->" reaches html_directive only after html_comment fails. Raw blocks and
    // text containers come before plain tags, and text comes last.
    def(R::template_element, K::Normal,
        alt({call(R::html_comment), call(R::html_directive), call(R::html_processing_instruction),
             call(R::html_raw), call(R::html_text_container), call(R::html_tag),
             call(R::template_expression), call(R::template_comment), call(R::text)}));
    def(R::WHITESPACE, K::Silent, alt({lit(" "), lit("\t"), lit("\n"), lit("\r")}));

    def(R::html_comment, K::Normal, seq({lit("<!--"), call(R::html_comment_content), lit("-->")}));
    def(R::html_comment_content, K::Atomic, star(seq({neg(lit("-->")), any()})));
    def(R::html_directive, K::Atomic, seq({lit("<!"), call(R::directive_content), lit(">")}));
    def(R::directive_content, K::Atomic, star(seq({neg(lit(">")), any()})));
    def(R::html_processing_instruction, K::Atomic,
        seq({lit("<?"), call(R::processing_instruction_content), lit(">")}));
    def(R::processing_instruction_content, K::Atomic, star(seq({neg(lit(">")), any()})));
    def(R::html_raw, K::Normal,
        seq({call(R::html_raw_start_tag), call(R::html_raw_content), call(R::html_raw_end_tag)}));
    def(R::html_raw_start_tag, K::Normal, tag("<", call(R::html_raw_tag_name), {lit(">")}));
    def(R::html_raw_end_tag, K::Normal, tag("</", call(R::html_raw_tag_name), {lit(">")}));
    // The content stops only where a complete end tag would match. "</y-raw {# open>" fails as an
    // end tag, so it stays content.
    def(R::html_raw_content, K::Atomic, star(seq({neg(call(R::html_raw_end_tag)), any()})));
    def(R::html_raw_tag_name, K::Atomic, lit("y-raw"));

    def(R::html_text_container, K::Normal,
        alt({call(R::html_script), call(R::html_style), call(R::html_textarea), call(R::html_title)}));
    struct Fam {
      R element;
      const char* name;
    };
    for (Fam f : {Fam{R::html_script, "script"}, Fam{R::html_style, "style"},
                  Fam{R::html_textarea, "textarea"}, Fam{R::html_title, "title"}}) {
      // at(k) steps through GrammarRule by offset. This requires each family's six rules to be
      // consecutive: element, start tag, end tag, content, text chunk, tag name.
      auto at = [&](int k) { return static_cast<R>(static_cast<int>(f.element) + k); };
      def(at(0), K::Normal, seq({call(at(1)), call(at(3)), call(at(2))}));
      def(at(1), K::Normal, tag("<", call(at(5)), {lit(">")}));
      def(at(2), K::Normal, tag("</", call(at(5)), {lit(">")}));
      def(at(3), K::Normal,
          star(alt({call(R::template_expression), call(R::template_comment), call(at(4))})));
      // A text chunk stops before the end tag, "{{" and "{#". If a template expression there
      // fails, nothing consumes the "{{", so the end tag never matches and the container fails.
      def(at(4), K::Atomic, plus(seq({neg(alt({call(at(2)), lit("{{"), lit("{#")})), any()})));
      def(at(5), K::Atomic, lit_i(f.name));
    }

    def(R::html_tag, K::Normal,
        alt({call(R::html_start_tag), call(R::html_end_tag), call(R::html_self_closing_tag)}));
    def(R::html_start_tag, K::Compound, tag("<", call(R::html_tag_name), {lit(">")}));
    def(R::html_end_tag, K::Compound, tag("</", call(R::html_tag_name), {lit(">")}));
    def(R::html_self_closing_tag, K::Compound,
        tag("<", call(R::html_tag_name), {lit("/"), lit(">")}));
    // An ASCII letter, then anything up to white space, "/", ">" or "{#". That is why "<y-raw/>"
    // ends its name before the slash.
    def(R::html_tag_name, K::Atomic,
        seq({alt({range('a', 'z'), range('A', 'Z')}),
             star(seq({neg(alt({ws(), lit("/"), lit(">"), lit("{#")})), any()}))}));
    def(R::html_attribute, K::Normal,
        seq({alt({call(R::html_meta_attribute_name), call(R::html_attribute_name)}),
             opt(call(R::html_attribute_value))}));
    auto name_char = [&] {
      return seq({neg(alt({ws(), lit("="), lit("/"), lit(">"), lit("<"), lit("{#")})), any()});
    };
    def(R::html_meta_attribute_name, K::Atomic, seq({lit("#y-"), star(name_char())}));
    def(R::html_attribute_name, K::Atomic, plus(name_char()));
    // White space around "=" is written out explicitly, because skipping is off whenever a
    // compound tag is an ancestor.
    def(R::html_attribute_value, K::Normal,
        seq({star(ws()), lit("="), star(ws()),
             alt({call(R::double_quoted_value), call(R::single_quoted_value),
                  call(R::unquoted_value)})}));
    def(R::double_quoted_value, K::Atomic,
        seq({lit("\""), star(seq({neg(lit("\"")), any()})), lit("\"")}));
    def(R::single_quoted_value, K::Atomic,
        seq({lit("'"), star(seq({neg(lit("'")), any()})), lit("'")}));
    def(R::unquoted_value, K::Atomic,
        plus(seq({neg(alt({ws(), lit("\""), lit("'"), lit("="), lit("<"), lit(">"), lit("{#")})),
                  any()})));

    // This rule is compound, so nothing is skipped between its items. The first star(ws()) takes
    // the leading spaces. The trailing spaces go to python_expr, since python_other_char accepts
    // them, which leaves the second star(ws()) empty in "{{ x }}".
    def(R::template_expression, K::Compound,
        seq({lit("{{"), star(ws()), call(R::python_expr), star(ws()), lit("}}")}));
    def(R::template_comment, K::Atomic,
        seq({lit("{#"), call(R::template_comment_content), lit("#}")}));
    def(R::template_comment_content, K::Atomic, star(seq({neg(lit("#}")), any()})));
    // Text stops before "<" followed by a letter, "/", "!" or "?", and before "{{" or "{#". So "<"
    // followed by a space or a digit is text.
    def(R::text, K::Atomic,
        plus(seq({neg(seq({lit("<"), alt({range('a', 'z'), range('A', 'Z'), lit("/"), lit("!"),
                                          lit("?")})})),
                  neg(lit("{{")), neg(lit("{#")), any()})));

    // Triple quotes come before single quotes, so six quotes form one empty triple string, not
    // three empty strings. python_other_char refuses both braces, so an unmatched "}" ends the
    // expression.
    def(R::python_expr, K::Compound,
        star(alt({call(R::python_comment), call(R::python_str_triple_double),
                  call(R::python_str_triple_single), call(R::python_str_double),
                  call(R::python_str_single), call(R::python_nested_curly),
                  call(R::python_other_char)})));
    // A comment ends before "\r", "\n" or "}}", but not at a single "}".
    def(R::python_comment, K::Atomic,
        seq({lit("#"), star(seq({neg(alt({lit("\r"), lit("\n"), lit("}}")})), any()}))}));
    def(R::python_str_triple_double, K::Atomic,
        seq({lit("\"\"\""), star(seq({neg(lit("\"\"\"")), any()})), lit("\"\"\"")}));
    def(R::python_str_triple_single, K::Atomic,
        seq({lit("'''"), star(seq({neg(lit("'''")), any()})), lit("'''")}));
    // python_esc takes the backslash with any next character, including a quote or a newline.
    // Unescaped newlines are also accepted.
    def(R::python_str_double, K::Atomic,
        seq({lit("\""), star(alt({call(R::python_esc), seq({neg(lit("\"")), any()})})), lit("\"")}));
    def(R::python_str_single, K::Atomic,
        seq({lit("'"), star(alt({call(R::python_esc), seq({neg(lit("'")), any()})})), lit("'")}));
    def(R::python_esc, K::Silent, seq({lit("\\"), any()}));
    // Silent, so the inner python_expr becomes a direct child of the surrounding one.
    def(R::python_nested_curly, K::Silent, seq({lit("{"), call(R::python_expr), lit("}")}));
    def(R::python_other_char, K::Normal, seq({neg(lit("}")), neg(lit("{")), any()}));

    // Soi and EOI anchor both ends, so the whole input must be one pattern.
    def(R::fill_data_pattern, K::Compound,
        seq({mk(Op::Soi), call(R::fill_data_ws),
             alt({call(R::fill_data_destructure), call(R::fill_data_identifier)}),
             call(R::fill_data_ws), call(R::EOI)}));
    // Items are separated by commas and a trailing comma is allowed; for example, "{a, **rest,}"
    // matches.
    def(R::fill_data_destructure, K::Normal,
        seq({lit("{"), call(R::fill_data_ws), call(R::fill_data_item),
             star(seq({call(R::fill_data_ws), lit(","), call(R::fill_data_ws),
                       call(R::fill_data_item)})),
             call(R::fill_data_ws), opt(lit(",")), call(R::fill_data_ws), lit("}")}));
    def(R::fill_data_item, K::Normal, alt({call(R::fill_data_rest), call(R::fill_data_field)}));
    def(R::fill_data_rest, K::Normal,
        seq({lit("**"), call(R::fill_data_ws), call(R::fill_data_identifier)}));
    // An alias needs white space on both sides of "as", because fill_data_ws_required is plus, not
    // star.
    def(R::fill_data_field, K::Normal,
        seq({call(R::fill_data_identifier),
             opt(seq({call(R::fill_data_ws_required), lit("as"), call(R::fill_data_ws_required),
                      call(R::fill_data_identifier)}))}));
    def(R::fill_data_identifier, K::Atomic,
        seq({alt({lit("_"), mk(Op::XidS)}), star(alt({lit("_"), mk(Op::XidC)}))}));
    def(R::fill_data_ws, K::Silent, star(ws()));
    def(R::fill_data_ws_required, K::Silent, plus(ws()));
    def(R::spacing, K::Compound, alt({ws(), call(R::template_comment)}));
    // At least one white space character, with template comments allowed before and after each.
    def(R::spacing_with_whitespace, K::Compound,
        plus(seq({star(call(R::template_comment)), ws(), star(call(R::template_comment))})));
    return t;
  }();
  return table;
}

// Non lets skip() consume white space. Atomic and Compound both stop it, and only Atomic also
// stops nested nodes and attempt tracking.
enum class Atom { Non, Atomic, Compound };
// Neg means an odd number of negative lookaheads enclose the current point. A rule that succeeds
// there is recorded as unexpected.
enum class La { None, Pos, Neg };

class Interpreter {
 public:
  explicit Interpreter(std::string_view text) : t_(text) {}

  // Nodes are kept only on success. On failure the attempt lists are sorted and deduplicated
  // before being returned.
  ReferenceResult run(R start) {
    ReferenceResult r;
    r.ok = call_rule(start);
    if (r.ok) {
      r.nodes = std::move(q_);
    } else {
      r.farthest = far_;
      std::sort(x_.begin(), x_.end());
      x_.erase(std::unique(x_.begin(), x_.end()), x_.end());
      std::sort(u_.begin(), u_.end());
      u_.erase(std::unique(u_.begin(), u_.end()), u_.end());
      r.expected = x_;
      r.unexpected = u_;
    }
    return r;
  }

 private:
  // Length of the UTF-8 sequence from its lead byte: 0xC3 gives 2. It is clamped to the bytes that
  // remain, so a sequence cut off at the end never reads past the text.
  uint32_t char_len(uint32_t p) const {
    unsigned char b = static_cast<unsigned char>(t_[p]);
    uint32_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min<uint32_t>(n, static_cast<uint32_t>(t_.size()) - p);
  }
  // The lead byte's payload bits are followed by six bits from each later byte. For example, 0xC3
  // 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t decode(uint32_t p, uint32_t n) const {
    unsigned char b = static_cast<unsigned char>(t_[p]);
    if (n == 1) return b;
    char32_t c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (uint32_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(t_[p + k]) & 0x3F);
    return c;
  }

  // Skips the same four characters as WHITESPACE, but only when no atomic or compound rule is
  // active.
  void skip() {
    if (atom_ != Atom::Non) return;
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
  }

  // Number of attempts recorded at p, or zero when p is not the farthest position. track compares
  // it before and after a body.
  uint32_t attempts_at(uint32_t p) const { return p == far_ ? static_cast<uint32_t>(x_.size() + u_.size()) : 0; }

  // Keeps the record to the farthest position only. If the body recorded exactly one attempt at p,
  // that inner entry stands. Otherwise the body's entries at p are dropped and this rule is
  // recorded instead. A position beyond far_ clears both lists and becomes the new farthest. For
  // example, "< a>" against html_start_tag records html_tag_name at offset 1, and the outer
  // failure at offset 0 adds nothing.
  void track(R rule, uint32_t p, size_t xi, size_t ui, uint32_t prev) {
    if (atom_ == Atom::Atomic) return;
    uint32_t cur = attempts_at(p);
    if (cur > prev && cur - prev == 1) return;
    if (p == far_) {
      x_.resize(xi);
      u_.resize(ui);
    }
    if (p > far_) {
      x_.clear();
      u_.clear();
      far_ = p;
    }
    if (p == far_) (la_ == La::Neg ? u_ : x_).push_back(rule);
  }

  // The node is pushed before the body runs, so a parent precedes its children in the flat
  // pre-order list. On success, end and next are filled in, with next set to the index just past
  // the subtree. On failure the node and all its descendants are dropped and the position is
  // restored.
  bool wrapped(R rule, const E& body, bool atomic_body) {
    uint32_t p = pos_;
    size_t qi = q_.size();
    size_t xi = p == far_ ? x_.size() : 0;
    size_t ui = p == far_ ? u_.size() : 0;
    // Nodes are emitted only outside lookahead and outside an atomic body. The test uses atom_
    // before this rule's own atomic flag is set, so an atomic rule still gets its own node.
    bool yield = la_ == La::None && atom_ != Atom::Atomic;
    if (yield) q_.push_back({rule, p, p, 0});
    uint32_t prev = attempts_at(p);
    Atom saved = atom_;
    if (atomic_body) atom_ = Atom::Atomic;
    bool ok = eval(body);
    atom_ = saved;
    if (ok) {
      // A rule that succeeds inside a negative lookahead is one that must not appear, and track
      // files it as unexpected.
      if (la_ == La::Neg) track(rule, p, xi, ui, prev);
      if (yield) {
        q_[qi].end = pos_;
        q_[qi].next = static_cast<uint32_t>(q_.size());
      }
    } else {
      // A failure inside a negative lookahead makes the lookahead succeed, so only failures
      // elsewhere count as expected.
      if (la_ != La::Neg) track(rule, p, xi, ui, prev);
      q_.resize(qi);
      pos_ = p;
    }
    return ok;
  }

  bool call_rule(R rule) {
    const Rules& rs = rules();
    const E& body = rs.body[static_cast<size_t>(rule)];
    switch (rs.kind[static_cast<size_t>(rule)]) {
      case Kind::Normal: return wrapped(rule, body, false);
      case Kind::Atomic: return wrapped(rule, body, true);
      case Kind::Compound: {
        Atom saved = atom_;
        atom_ = Atom::Compound;
        bool ok = wrapped(rule, body, false);
        atom_ = saved;
        return ok;
      }
      // Silent rules neither emit nodes nor call track, so they never appear among expected rules.
      // Their body keeps the caller's skipping mode, except WHITESPACE, which runs atomic.
      case Kind::Silent: {
        Atom saved = atom_;
        if (rule == R::WHITESPACE) atom_ = Atom::Atomic;
        uint32_t p = pos_;
        size_t qi = q_.size();
        bool ok = eval(body);
        atom_ = saved;
        if (!ok) {
          pos_ = p;
          q_.resize(qi);
        }
        return ok;
      }
    }
    return false;
  }

  // One attempt that leaves the position and node list unchanged when it fails.
  bool guarded(const E& e) {
    uint32_t p = pos_;
    size_t qi = q_.size();
    if (eval(e)) return true;
    pos_ = p;
    q_.resize(qi);
    return false;
  }

  bool eval(const E& e) {
    const uint32_t n = static_cast<uint32_t>(t_.size());
    switch (e->op) {
      case Op::Lit:
        // substr(pos_) needs pos_ within the text, which holds because every advance is bounded by
        // it. Near the end the shorter slice simply compares unequal.
        if (t_.substr(pos_).substr(0, e->text.size()) == e->text) {
          pos_ += static_cast<uint32_t>(e->text.size());
          return true;
        }
        return false;
      case Op::LitI: {
        if (n - pos_ < e->text.size()) return false;
        for (size_t i = 0; i < e->text.size(); ++i) {
          char c = t_[pos_ + i];
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
          if (c != e->text[i]) return false;
        }
        pos_ += static_cast<uint32_t>(e->text.size());
        return true;
      }
      case Op::Range:
      case Op::Any:
      case Op::XidS:
      case Op::XidC: {
        // Each of these operators consumes one code point. Any accepts whatever char_len and
        // decode produce, including a cut-off sequence.
        if (pos_ >= n) return false;
        uint32_t len = char_len(pos_);
        char32_t c = decode(pos_, len);
        bool ok = e->op == Op::Any || (e->op == Op::Range && c >= e->lo && c <= e->hi) ||
                  (e->op == Op::XidS && is_xid_start(c)) || (e->op == Op::XidC && is_xid_continue(c));
        if (ok) pos_ += len;
        return ok;
      }
      case Op::Soi: return pos_ == 0;
      case Op::End: return pos_ == n;
      // White space is skipped between items but never before the first. So python_other_char run
      // on " x" skips the space after its zero-width lookaheads and then takes x.
      case Op::Seq: {
        uint32_t p = pos_;
        size_t qi = q_.size();
        for (size_t i = 0; i < e->items.size(); ++i) {
          if (i > 0) skip();
          if (!eval(e->items[i])) {
            pos_ = p;
            q_.resize(qi);
            return false;
          }
        }
        return true;
      }
      // Ordered choice: after an alternative succeeds, later ones are never tried, even if the
      // sequence that follows fails.
      case Op::Choice:
        for (const E& item : e->items) {
          if (guarded(item)) return true;
        }
        return false;
      // The first repetition runs without skipping, and each later one skips white space first. A
      // failed repetition also gives back the skipped white space. A repetition ends only when its
      // body fails, and each repeated body in the table consumes at least one character when it
      // matches.
      case Op::Star:
      case Op::Plus: {
        bool first = guarded(e->items[0]);
        if (!first) return e->op == Op::Star;
        for (;;) {
          uint32_t p = pos_;
          size_t qi = q_.size();
          skip();
          if (!eval(e->items[0])) {
            pos_ = p;
            q_.resize(qi);
            break;
          }
        }
        return true;
      }
      case Op::Opt: guarded(e->items[0]); return true;
      // Polarities combine like signs: Neg inside Neg gives Pos, while Pos keeps the enclosing
      // polarity. The position and nodes are always restored, so lookahead consumes nothing.
      case Op::Pos:
      case Op::Neg: {
        La saved = la_;
        bool positive = e->op == Op::Pos;
        if (positive) la_ = saved == La::Neg ? La::Neg : La::Pos;
        else la_ = saved == La::Neg ? La::Pos : La::Neg;
        uint32_t p = pos_;
        size_t qi = q_.size();
        bool ok = eval(e->items[0]);
        pos_ = p;
        q_.resize(qi);
        la_ = saved;
        return positive ? ok : !ok;
      }
      case Op::Call: return call_rule(e->rule);
    }
    return false;
  }

  // A view of the caller's text, which must outlive the interpreter.
  std::string_view t_;
  uint32_t pos_ = 0;
  Atom atom_ = Atom::Non;
  La la_ = La::None;
  // Emitted nodes in pre-order, including placeholders whose end and next are not yet known.
  std::vector<GrammarNode> q_;
  // Farthest offset at which an attempt was recorded. x_ and u_ hold the expected and unexpected
  // rules for that offset only.
  uint32_t far_ = 0;
  std::vector<R> x_, u_;
};

}  // namespace

// Each call uses a fresh interpreter, so no position, nodes or attempt record carry over between
// runs.
ReferenceResult run_reference_grammar(GrammarRule start, std::string_view text) {
  return Interpreter(text).run(start);
}

}  // namespace velto::template_parser::grammar::testing
