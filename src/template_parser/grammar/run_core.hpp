#pragma once
// The grammar run's machinery, beneath the rules of run_grammar.cpp: the attempt record that
// names the rules of an error, the wrappers that give a rule call its PEG semantics
// (atomicity, lookaheads, yielded nodes), the text primitives and the run's state.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/ascii.hpp"
#include "support/depth_guard.hpp"
#include "template_parser/grammar/run_grammar.hpp"
#include "template_parser/grammar/text_scan.hpp"

namespace velto::template_parser::grammar::detail {

using R = GrammarRule;

enum class Atomicity : uint8_t { NonAtomic, Atomic, CompoundAtomic };
enum class Lookahead : uint8_t { None, Positive, Negative };

// Unwinds a run whose brace nesting went past the limit.
struct NestingTooDeep {
  uint32_t offset;
};

// The four elements whose content is text (with template expressions and comments).
struct Family {
  R element, start_tag, end_tag, content, text_run, tag_name;
  std::string_view name;  // lower case
};

constexpr Family kFamilies[4] = {
    {R::html_script, R::html_script_start_tag, R::html_script_end_tag, R::html_script_content,
     R::html_script_text, R::html_script_tag_name, "script"},
    {R::html_style, R::html_style_start_tag, R::html_style_end_tag, R::html_style_content,
     R::html_style_text, R::html_style_tag_name, "style"},
    {R::html_textarea, R::html_textarea_start_tag, R::html_textarea_end_tag,
     R::html_textarea_content, R::html_textarea_text, R::html_textarea_tag_name, "textarea"},
    {R::html_title, R::html_title_start_tag, R::html_title_end_tag, R::html_title_content,
     R::html_title_text, R::html_title_tag_name, "title"},
};

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII bytes at which an alternative of `python_expr` other than `python_other_char` may
// begin, or at which `python_other_char` fails.
constexpr auto kPythonSpecial = [] {
  std::array<bool, 128> t{};
  for (char c : {'#', '"', '\'', '{', '}'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Bytes that end a name or an unquoted value; "{" ends one only when "#" follows it.
using StopSet = std::array<bool, 256>;
constexpr StopSet stop_set(std::string_view stops) {
  StopSet t{};
  for (char c : std::string_view(" \t\n\r{")) t[static_cast<unsigned char>(c)] = true;
  for (char c : stops) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr StopSet kTagNameStops = stop_set("/>");
constexpr StopSet kAttributeNameStops = stop_set("=/><");
constexpr StopSet kUnquotedValueStops = stop_set("\"'=<>");

// A remembered forward scan for the first "stop" position: none in [from, to), one at `to`
// (to == text size when there is none). Scans from inside the window reuse the answer.
//
// Repeating end-tag tests that were already made can only re-add rules that the attempt record
// already holds at its farthest position (every test's records lie at or before it, and every
// call around the skipped tests began before them), so reusing the answer changes neither the
// matches nor the error.
struct StopWindow {
  bool valid = false;
  uint32_t from = 0;
  uint32_t to = 0;
  bool covers(uint32_t p) const { return valid && p >= from && p <= to; }
};

struct FamilyState {
  StopWindow window;
  // Content loops that ended where no end tag followed: each piece boundary of such a loop maps
  // to the loop's end. A later loop that reaches one of these boundaries would repeat the same
  // pieces and fail at the same end tag, so it jumps there (see StopWindow for why the attempt
  // record is unchanged).
  std::unordered_map<uint32_t, uint32_t> doomed;
  std::vector<uint32_t> pending;
};

// Without `kRecording`, the run keeps no attempt record: its matches are the same (no rule
// reads the record), but a failure cannot be explained. Such a run also takes shortcuts that
// would change only the record (marked "quick run" where they are taken).
template <bool kRecording>
class RunCore {
 public:
  RunCore(std::string_view text, TreeDetail detail)
      : text_(text), s_(text.data()), n_(static_cast<uint32_t>(text.size())),
        full_tree_(detail == TreeDetail::Full),
        // About one node per two bytes covers most templates (expression-heavy ones grow it in
        // place); untouched capacity of a large reservation costs no memory.
        queue_(std::min<size_t>(text.size() / 2, size_t{1} << 24) + 64),
        depth_(kMaxBraceNesting) {}

  NodeBuffer take_nodes() {
    queue_.trim();
    return std::move(queue_);
  }
  uint32_t farthest() const { return far_; }
  bool succeeded() const { return succeeded_; }
  void set_succeeded(bool ok) { succeeded_ = ok; }
  RuleFailure take_failure() {
    RuleFailure f{std::move(expected_), std::move(unexpected_)};
    for (auto* list : {&f.expected, &f.unexpected}) {
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return f;
  }

 protected:
  // ---- attempt record --------------------------------------------------------------------

  struct CallMark {
    uint32_t p;
    uint32_t qi;
    uint32_t x0;
    uint32_t u0;
    uint32_t a0;
  };

  uint32_t attempts_at(uint32_t p) const {
    return p == far_ ? static_cast<uint32_t>(expected_.size() + unexpected_.size()) : 0;
  }

  CallMark begin_call() const {
    CallMark m{pos_, static_cast<uint32_t>(queue_.size()), 0, 0, 0};
    if (kRecording && pos_ == far_) {
      m.x0 = static_cast<uint32_t>(expected_.size());
      m.u0 = static_cast<uint32_t>(unexpected_.size());
      m.a0 = m.x0 + m.u0;
    }
    return m;
  }

  // End of a call that counts (failed outside a negative lookahead, or matched inside one).
  void track(R r, const CallMark& m) {
    if constexpr (!recording_) return;
    if (atom_ == Atomicity::Atomic) return;
    uint32_t a1 = attempts_at(m.p);
    if (a1 > m.a0 && a1 - m.a0 == 1) return;  // the single inner attempt stands for the call
    if (m.p == far_) {
      if (expected_.size() > m.x0) expected_.resize(m.x0);
      if (unexpected_.size() > m.u0) unexpected_.resize(m.u0);
    }
    if (m.p > far_) {
      expected_.clear();
      unexpected_.clear();
      far_ = m.p;
    }
    if (m.p == far_) (la_ == Lookahead::Negative ? unexpected_ : expected_).push_back(r);
  }

  // What `track` does for a call that made no inner attempts.
  void record(R r, uint32_t p, bool unexpected) {
    if constexpr (!recording_) return;
    if (p > far_) {
      expected_.clear();
      unexpected_.clear();
      far_ = p;
    }
    if (p == far_) (unexpected ? unexpected_ : expected_).push_back(r);
  }

  // ---- rule calls ------------------------------------------------------------------------

  template <class Body>
  bool normal(R r, Body&& body) {
    CallMark m = begin_call();
    const bool yield = la_ == Lookahead::None && atom_ != Atomicity::Atomic;
    if (yield) queue_.push(r, m.p, m.p, 0);
    const bool ok = body();
    if (ok) {
      if (la_ == Lookahead::Negative) track(r, m);
      if (yield) {
        queue_.set_end(m.qi, pos_);
        queue_.set_next(m.qi, static_cast<uint32_t>(queue_.size()));
      }
    } else {
      if (la_ != Lookahead::Negative) track(r, m);
      queue_.truncate(m.qi);
      pos_ = m.p;
    }
    return ok;
  }

  template <class Body>
  bool atomic(R r, Body&& body) {
    return normal(r, [&] {
      Atomicity saved = atom_;
      atom_ = Atomicity::Atomic;
      bool ok = body();
      atom_ = saved;
      return ok;
    });
  }

  template <class Body>
  bool compound(R r, Body&& body) {
    Atomicity saved = atom_;
    atom_ = Atomicity::CompoundAtomic;
    bool ok = normal(r, body);
    atom_ = saved;
    return ok;
  }

  // Silent rules and grouped sequences: no node, no record; undone on failure.
  template <class Body>
  bool group(Body&& body) {
    uint32_t p = pos_;
    size_t q = queue_.size();
    if (body()) return true;
    pos_ = p;
    queue_.truncate(q);
    return false;
  }

  // A call of `r` that matched [pos_, end) or failed without calling any rule. `compound`
  // marks a compound-atomic rule, which is judged in its own atomicity.
  bool leaf_match(R r, uint32_t end, bool compound_rule = false) {
    const bool visible = compound_rule || atom_ != Atomicity::Atomic;
    if (visible && la_ == Lookahead::None) {
      queue_.push(r, pos_, end, static_cast<uint32_t>(queue_.size() + 1));
    }
    if (visible && la_ == Lookahead::Negative) record(r, pos_, true);
    pos_ = end;
    return true;
  }
  bool leaf_fail(R r, bool compound_rule = false) {
    if ((compound_rule || atom_ != Atomicity::Atomic) && la_ != Lookahead::Negative) {
      record(r, pos_, false);
    }
    return false;
  }

  // `!e`: returns whether e matched; position, nodes and lookahead state are restored.
  template <class Body>
  bool matches_in_negative_lookahead(Body&& body) {
    Lookahead saved = la_;
    la_ = saved == Lookahead::Negative ? Lookahead::Positive : Lookahead::Negative;
    uint32_t p = pos_;
    size_t q = queue_.size();
    bool ok = body();
    pos_ = p;
    queue_.truncate(q);
    la_ = saved;
    return ok;
  }

  // ---- text primitives -------------------------------------------------------------------

  bool at(char c) const { return pos_ < n_ && s_[pos_] == c; }
  // Always inlined: the literal's length is then known, and the comparison needs no call.
  [[gnu::always_inline]] bool starts(std::string_view lit) const {
    // The first byte decides most tests without a call.
    return n_ - pos_ >= lit.size() && s_[pos_] == lit[0] &&
           std::memcmp(s_ + pos_, lit.data(), lit.size()) == 0;
  }
  [[gnu::always_inline]] bool lit(std::string_view l) {
    if (!starts(l)) return false;
    pos_ += static_cast<uint32_t>(l.size());
    return true;
  }
  bool starts_ci(uint32_t p, std::string_view lower) const {
    if (p > n_ || n_ - p < lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i) {
      if (support::ascii_lower(s_[p + i]) != lower[i]) return false;
    }
    return true;
  }
  // Implicit white space: only where the atomicity is non-atomic.
  bool skip() {
    if (atom_ == Atomicity::NonAtomic) {
      while (pos_ < n_ && is_ws(s_[pos_])) ++pos_;
    }
    return true;
  }
  void take_ws() {
    while (pos_ < n_ && is_ws(s_[pos_])) ++pos_;
  }
  bool char_is_ws(uint32_t p) const { return p < n_ && is_ws(s_[p]); }
  bool brace_hash_at(uint32_t p) const { return p + 1 < n_ && s_[p] == '{' && s_[p + 1] == '#'; }

  // ---- state -----------------------------------------------------------------------------

  std::string_view text_;
  const char* s_;
  uint32_t n_;
  bool full_tree_;
  uint32_t pos_ = 0;
  Atomicity atom_ = Atomicity::NonAtomic;
  Lookahead la_ = Lookahead::None;
  NodeBuffer queue_;
  static constexpr bool recording_ = kRecording;
  bool succeeded_ = false;
  uint32_t far_ = 0;
  std::vector<R> expected_;
  std::vector<R> unexpected_;
  support::DepthCounter depth_;

  // Search memories; each only saves repeated work (see the rules that use them).
  NextOccurrence comment_close_{"-->"};
  NextOccurrence hash_close_{"#}"};
  NextOccurrence dquote_{"\""};
  NextOccurrence squote_{"'"};
  NextOccurrence tdq_{"\"\"\""};
  NextOccurrence tsq_{"'''"};
  uint32_t dq_fail_ = UINT32_MAX;
  uint32_t sq_fail_ = UINT32_MAX;
  StopWindow raw_window_;
  FamilyState families_[4];
};

}  // namespace velto::template_parser::grammar::detail
