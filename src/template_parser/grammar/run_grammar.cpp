// The template grammar, written as one matching function per rule over a shared run state.
//
// The run follows PEG semantics exactly: ordered choice, greedy repetition, lookaheads that
// never move, atomicity (atomic / compound-atomic / non-atomic with implicit white space),
// nodes yielded by non-silent rules outside atomic contexts and lookaheads, and the attempt
// record (farthest position, expected and unexpected rules) that names the rules of an error.
// Shortcuts (byte searches, remembered search windows) are used only where they cannot change
// the matches or the attempt record; each says why.

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "support/ascii.hpp"
#include "support/depth_guard.hpp"
#include "support/utf8.hpp"
#include "template_parser/grammar/run_core.hpp"
#include "template_parser/grammar/run_grammar.hpp"
#include "template_parser/grammar/text_scan.hpp"
#include "template_parser/grammar/unicode_xid.hpp"

namespace velto::template_parser::grammar {
namespace {

using namespace detail;

// The rules, one matching function each, over the run's machinery (run_core.hpp).
template <bool kRecording>
class GrammarRun : public RunCore<kRecording> {
  using Core = RunCore<kRecording>;

 public:
  using Core::Core;
  bool call_start(R rule);

 private:
  using Core::record, Core::normal, Core::atomic, Core::compound, Core::group, Core::leaf_match,
      Core::leaf_fail, Core::matches_in_negative_lookahead, Core::at, Core::starts, Core::lit,
      Core::starts_ci, Core::skip, Core::take_ws, Core::char_is_ws, Core::brace_hash_at,
      Core::text_, Core::s_, Core::n_, Core::full_tree_, Core::pos_, Core::atom_, Core::la_,
      Core::queue_, Core::depth_, Core::comment_close_, Core::hash_close_, Core::dquote_,
      Core::squote_, Core::tdq_, Core::tsq_, Core::dq_fail_, Core::sq_fail_, Core::raw_window_,
      Core::families_;

  // ---- document --------------------------------------------------------------------------

  bool r_eoi() { return pos_ == n_ ? leaf_match(R::EOI, n_) : leaf_fail(R::EOI); }

  bool r_template() {
    return compound(R::template_, [&] {
      while (r_template_element()) {
      }
      return r_eoi();
    });
  }

  bool r_template_element() {
    return normal(R::template_element, [&] {
      if (!kRecording && atom_ == Atomicity::CompoundAtomic) {
        // Quick run: the alternatives that cannot match at this byte fail without moving or
        // yielding, so only the record would see them.
        if (pos_ >= n_) return false;
        if (s_[pos_] == '{' && pos_ + 1 < n_) {
          // "{{" and "{#" are not text; what fails there fails the element.
          if (s_[pos_ + 1] == '{') return r_template_expression();
          if (s_[pos_ + 1] == '#') return r_template_comment();
        }
        if (s_[pos_] != '<') return r_text();
        const char next = pos_ + 1 < n_ ? s_[pos_ + 1] : '\0';
        if (next == '!') return r_html_comment() || r_html_directive() || r_text();
        if (next == '?') return r_html_processing_instruction() || r_text();
        if (next == '/' || support::is_ascii_letter(next)) {
          return r_html_raw() || r_html_text_container() || r_html_tag() || r_text();
        }
        return r_text();
      }
      return r_html_comment() || r_html_directive() || r_html_processing_instruction() ||
             r_html_raw() || r_html_text_container() || r_html_tag() ||
             r_template_expression() || r_template_comment() || r_text();
    });
  }

  // ---- comments, directives, processing instructions, raw blocks --------------------------

  bool r_html_comment() {
    if (!starts("<!--")) return leaf_fail(R::html_comment);
    return normal(R::html_comment, [&] {
      pos_ += 4;
      skip();
      r_html_comment_content();
      skip();
      return lit("-->");
    });
  }

  bool r_html_comment_content() {
    return leaf_match(R::html_comment_content,
                      static_cast<uint32_t>(comment_close_.find(text_, pos_)));
  }

  // "<!" or "<?", everything up to the first ">", and the ">".
  bool delimited_to_gt(R r, std::string_view open) {
    if (!starts(open)) return leaf_fail(r);
    const void* gt = std::memchr(s_ + pos_ + 2, '>', n_ - pos_ - 2);
    if (!gt) return leaf_fail(r);
    return leaf_match(r, static_cast<uint32_t>(static_cast<const char*>(gt) - s_) + 1);
  }
  bool r_html_directive() { return delimited_to_gt(R::html_directive, "<!"); }
  bool r_html_processing_instruction() {
    return delimited_to_gt(R::html_processing_instruction, "<?");
  }
  // (!">" ANY)*, reachable on its own only as a start rule.
  bool r_content_to_gt(R r) {
    const void* gt = std::memchr(s_ + pos_, '>', n_ - pos_);
    return leaf_match(r, gt ? static_cast<uint32_t>(static_cast<const char*>(gt) - s_) : n_);
  }

  bool r_html_raw() {
    if (atom_ == Atomicity::CompoundAtomic && !starts("<y-raw")) {
      // Without implicit white space the start tag fails at "<" or at the name; either single
      // failure stands for the enclosing rules, which began before it.
      if (!at('<')) return leaf_fail(R::html_raw_start_tag);
      ++pos_;
      leaf_fail(R::html_raw_tag_name);
      --pos_;
      return false;
    }
    return normal(R::html_raw, [&] {
      if (!r_html_raw_start_tag()) return false;
      skip();
      r_html_raw_content();
      skip();
      return r_html_raw_end_tag();
    });
  }

  bool r_html_raw_tag_name() {
    return starts("y-raw") ? leaf_match(R::html_raw_tag_name, pos_ + 5)
                           : leaf_fail(R::html_raw_tag_name);
  }

  // "<" or "</", the name, attributes, spacing, then ">" (or "/" ">").
  template <class Name>
  bool tag_body(uint32_t open_len, Name&& name, bool self_closing) {
    return tag_prefix(open_len, name) && tag_close(self_closing);
  }
  // The part that start and self-closing tags share: everything before "/" and ">".
  template <class Name>
  bool tag_prefix(uint32_t open_len, Name&& name) {
    pos_ += open_len;
    skip();
    if (!name()) return false;
    skip();
    auto attribute = [&] {
      return group([&] { return r_spacing_with_whitespace() && skip() && r_html_attribute(); });
    };
    if (attribute()) {
      while (group([&] { return skip() && attribute(); })) {
      }
    }
    skip();
    if (r_spacing()) {
      while (group([&] { return skip() && r_spacing(); })) {
      }
    }
    skip();
    return true;
  }
  bool tag_close(bool self_closing) {
    if (self_closing) {
      if (!lit("/")) return false;
      skip();
    }
    return lit(">");
  }

  bool r_html_raw_start_tag() {
    if (!at('<')) return leaf_fail(R::html_raw_start_tag);
    return normal(R::html_raw_start_tag,
                  [&] { return tag_body(1, [&] { return r_html_raw_tag_name(); }, false); });
  }
  bool r_html_raw_end_tag() {
    if (!starts("</")) return leaf_fail(R::html_raw_end_tag);
    return normal(R::html_raw_end_tag,
                  [&] { return tag_body(2, [&] { return r_html_raw_tag_name(); }, false); });
  }

  bool r_html_raw_content() {
    return atomic(R::html_raw_content, [&] {
      pos_ = find_raw_end(pos_);
      return true;
    });
  }

  // First offset >= from where a whole raw end tag matches (tested inside the negative
  // lookahead of the content), or the end of the text. Only offsets holding "</y-raw" can
  // match; at any other offset the test fails before reaching a rule that leaves a trace.
  uint32_t find_raw_end(uint32_t from) {
    return scan_for_stop(
        raw_window_, from,
        [&](uint32_t q) { return static_cast<uint32_t>(find_text(text_, q, "</y-raw")); },
        [&](uint32_t hit) {
          pos_ = hit;
          return matches_in_negative_lookahead([&] { return r_html_raw_end_tag(); });
        });
  }

  // The scan shared by raw content and text runs: candidates come from `next` in increasing
  // order, `is_stop` tests one. The window of the previous scan answers for candidates inside
  // it (see StopWindow); it is only kept for scans outside any lookahead, the one context in
  // which these rules are reached.
  template <class Next, class IsStop>
  uint32_t scan_for_stop(StopWindow& w, uint32_t from, Next&& next, IsStop&& is_stop) {
    const bool cached = la_ == Lookahead::None;
    if (cached && w.covers(from)) return w.to;
    const uint32_t saved = pos_;
    uint32_t result = n_;
    for (uint32_t q = from; q < n_;) {
      uint32_t hit = next(q);
      if (hit >= n_) break;
      if (cached && w.covers(hit)) {
        result = w.to;
        break;
      }
      if (is_stop(hit)) {
        result = hit;
        break;
      }
      q = hit + 1;
    }
    pos_ = saved;
    if (cached) w = {true, from, result};
    return result;
  }

  // ---- text containers -------------------------------------------------------------------

  bool r_html_text_container() {
    if (!at('<') && atom_ != Atomicity::Atomic) {
      // Each family fails at its start tag's "<"; the container's own entry replaces theirs.
      return leaf_fail(R::html_text_container);
    }
    if (!kRecording && atom_ == Atomicity::CompoundAtomic) {
      // Quick run: every family's name begins with "s" or "t".
      const char c = pos_ + 1 < n_ ? support::ascii_lower(s_[pos_ + 1]) : '\0';
      if (c != 's' && c != 't') return false;
    }
    if (atom_ == Atomicity::CompoundAtomic) {
      // (Without implicit white space:) a family whose name does not follow the "<" fails there, one byte on; that failure
      // lies past every enclosing rule's start, so it is all the record keeps of the family.
      bool any_name = false;
      for (const Family& fam : kFamilies) any_name = any_name || starts_ci(pos_ + 1, fam.name);
      if (!any_name) {
        ++pos_;
        for (const Family& fam : kFamilies) leaf_fail(fam.tag_name);
        --pos_;
        return false;
      }
    }
    return normal(R::html_text_container,
                  [&] { return r_family(0) || r_family(1) || r_family(2) || r_family(3); });
  }

  bool r_family_tag_name(int f) {
    const Family& fam = kFamilies[f];
    return starts_ci(pos_, fam.name)
               ? leaf_match(fam.tag_name, pos_ + static_cast<uint32_t>(fam.name.size()))
               : leaf_fail(fam.tag_name);
  }
  bool r_family_start_tag(int f) {
    const Family& fam = kFamilies[f];
    if (!at('<')) return leaf_fail(fam.start_tag);
    return normal(fam.start_tag,
                  [&] { return tag_body(1, [&] { return r_family_tag_name(f); }, false); });
  }
  bool r_family_end_tag(int f) {
    const Family& fam = kFamilies[f];
    if (!starts("</")) return leaf_fail(fam.end_tag);
    return normal(fam.end_tag,
                  [&] { return tag_body(2, [&] { return r_family_tag_name(f); }, false); });
  }

  bool r_family(int f) {
    const Family& fam = kFamilies[f];
    return normal(fam.element, [&] {
      if (!r_family_start_tag(f)) return false;
      skip();
      const bool cached = atom_ == Atomicity::CompoundAtomic && la_ == Lookahead::None;
      r_family_content(f);
      skip();
      const uint32_t end = pos_;
      if (r_family_end_tag(f)) return true;
      if (cached) {
        FamilyState& st = families_[f];
        for (uint32_t b : st.pending) st.doomed.emplace(b, end);
        st.pending.clear();
      }
      return false;
    });
  }

  bool r_family_piece(int f) {
    return r_template_expression() || r_template_comment() || r_family_text(f);
  }

  bool r_family_content(int f) {
    const Family& fam = kFamilies[f];
    return normal(fam.content, [&] {
      const bool cached = atom_ == Atomicity::CompoundAtomic && la_ == Lookahead::None;
      FamilyState& st = families_[f];
      if (cached) st.pending.clear();
      bool first = true;
      for (;;) {
        if (cached) {
          auto it = st.doomed.find(pos_);
          if (it != st.doomed.end()) {
            pos_ = it->second;
            break;
          }
          st.pending.push_back(pos_);
        }
        bool ok = first ? r_family_piece(f) : group([&] { return skip() && r_family_piece(f); });
        if (!ok) break;
        first = false;
      }
      return true;
    });
  }

  bool r_family_text(int f) {
    return atomic(kFamilies[f].text_run, [&] {
      uint32_t stop = find_family_stop(f, pos_);
      if (stop == pos_) return false;
      pos_ = stop;
      return true;
    });
  }

  // First offset >= from where a text run stops: a whole end tag of the family (tested inside
  // the run's negative lookahead), "{{", "{#", or the end of the text. Only "<" and "{" can
  // begin a stop, and the end-tag test leaves no trace unless "</" and the name match.
  uint32_t find_family_stop(int f, uint32_t from) {
    const std::string_view name = kFamilies[f].name;
    return scan_for_stop(
        families_[f].window, from,
        [&](uint32_t q) { return static_cast<uint32_t>(find_either(text_, q, '<', '{')); },
        [&](uint32_t hit) {
          if (s_[hit] == '{') return hit + 1 < n_ && (s_[hit + 1] == '{' || s_[hit + 1] == '#');
          if (!(hit + 1 < n_ && s_[hit + 1] == '/' && starts_ci(hit + 2, name))) return false;
          pos_ = hit;
          return matches_in_negative_lookahead([&] { return r_family_end_tag(f); });
        });
  }

  // ---- tags and attributes ---------------------------------------------------------------

  bool r_html_tag() {
    if (!at('<') && atom_ != Atomicity::Atomic) return leaf_fail(R::html_tag);
    return normal(R::html_tag, [&] {
      if (!kRecording && la_ == Lookahead::None) return quick_start_or_self_closing_tag();
      return r_html_start_tag() || r_html_end_tag() || r_html_self_closing_tag();
    });
  }

  // Quick run: a start tag and a self-closing tag share everything before "/" and ">", and the
  // end tag between them cannot match where the shared part does ("<" is followed by a letter
  // there). So the shared part is matched once; its node becomes the self-closing tag's when
  // "/>" follows instead of ">". The nodes are the same as those of the three alternatives.
  bool quick_start_or_self_closing_tag() {
    if (pos_ + 1 < n_ && s_[pos_ + 1] == '/') return r_html_end_tag();
    Atomicity saved = atom_;
    atom_ = Atomicity::CompoundAtomic;
    const uint32_t p = pos_;
    const uint32_t qi = static_cast<uint32_t>(queue_.size());
    queue_.push(R::html_start_tag, p, p, 0);
    bool ok = tag_prefix(1, [&] { return r_html_tag_name(); });
    if (ok) {
      if (lit(">")) {
      } else if (lit("/") && lit(">")) {
        queue_.set_rule(qi, R::html_self_closing_tag);
      } else {
        ok = false;
      }
    }
    atom_ = saved;
    if (!ok) {
      queue_.truncate(qi);
      pos_ = p;
      return false;
    }
    queue_.set_end(qi, pos_);
    queue_.set_next(qi, static_cast<uint32_t>(queue_.size()));
    return true;
  }

  bool r_html_start_tag() {
    if (!at('<')) return leaf_fail(R::html_start_tag, true);
    return compound(R::html_start_tag,
                    [&] { return tag_body(1, [&] { return r_html_tag_name(); }, false); });
  }
  bool r_html_end_tag() {
    if (!starts("</")) return leaf_fail(R::html_end_tag, true);
    return compound(R::html_end_tag,
                    [&] { return tag_body(2, [&] { return r_html_tag_name(); }, false); });
  }
  bool r_html_self_closing_tag() {
    if (!at('<')) return leaf_fail(R::html_self_closing_tag, true);
    return compound(R::html_self_closing_tag,
                    [&] { return tag_body(1, [&] { return r_html_tag_name(); }, true); });
  }

  // First offset >= q holding a byte of `stops` ("{" only when "#" follows), else the end.
  // The stops are ASCII, so stepping bytes agrees with stepping characters.
  uint32_t scan_to_stop(const StopSet& stops, uint32_t q) const {
    for (; q < n_; ++q) {
      const unsigned char c = static_cast<unsigned char>(s_[q]);
      if (stops[c] && (c != '{' || brace_hash_at(q))) break;
    }
    return q;
  }

  bool r_html_tag_name() {
    if (!(pos_ < n_ && support::is_ascii_letter(s_[pos_]))) return leaf_fail(R::html_tag_name);
    return leaf_match(R::html_tag_name, scan_to_stop(kTagNameStops, pos_ + 1));
  }

  // End of an attribute name starting at `q`: white space, "=", "/", ">", "<" or "{#".
  uint32_t attribute_name_end(uint32_t q) const { return scan_to_stop(kAttributeNameStops, q); }

  bool r_html_attribute() {
    return normal(R::html_attribute, [&] {
      if (!(r_html_meta_attribute_name() || r_html_attribute_name())) return false;
      skip();
      r_html_attribute_value();
      return true;
    });
  }

  bool r_html_meta_attribute_name() {
    if (!starts("#y-")) return leaf_fail(R::html_meta_attribute_name);
    return leaf_match(R::html_meta_attribute_name, attribute_name_end(pos_ + 3));
  }
  bool r_html_attribute_name() {
    uint32_t q = attribute_name_end(pos_);
    return q > pos_ ? leaf_match(R::html_attribute_name, q) : leaf_fail(R::html_attribute_name);
  }

  bool r_html_attribute_value() {
    uint32_t eq = pos_;
    while (eq < n_ && is_ws(s_[eq])) ++eq;
    // WHITESPACE is silent, so a missing "=" fails the rule before any recorded call.
    if (!(eq < n_ && s_[eq] == '=')) return leaf_fail(R::html_attribute_value);
    return normal(R::html_attribute_value, [&] {
      pos_ = eq + 1;
      take_ws();
      return r_quoted_value(R::double_quoted_value, '"', dquote_) ||
             r_quoted_value(R::single_quoted_value, '\'', squote_) || r_unquoted_value();
    });
  }

  bool r_quoted_value(R r, char quote, NextOccurrence& next) {
    if (!at(quote)) return leaf_fail(r);
    uint32_t close = static_cast<uint32_t>(next.find(text_, pos_ + 1));
    return close < n_ ? leaf_match(r, close + 1) : leaf_fail(r);
  }

  bool r_unquoted_value() {
    uint32_t q = scan_to_stop(kUnquotedValueStops, pos_);
    return q > pos_ ? leaf_match(R::unquoted_value, q) : leaf_fail(R::unquoted_value);
  }

  // ---- template expressions, template comments, text -------------------------------------

  bool r_template_expression() {
    if (!starts("{{")) return leaf_fail(R::template_expression, true);
    return compound(R::template_expression, [&] {
      pos_ += 2;
      take_ws();
      r_python_expr();
      take_ws();
      return lit("}}");
    });
  }

  bool r_template_comment() {
    if (!starts("{#")) return leaf_fail(R::template_comment);
    uint32_t close = static_cast<uint32_t>(hash_close_.find(text_, pos_ + 2));
    return close < n_ ? leaf_match(R::template_comment, close + 2) : leaf_fail(R::template_comment);
  }
  bool r_template_comment_content() {
    return leaf_match(R::template_comment_content,
                      static_cast<uint32_t>(hash_close_.find(text_, pos_)));
  }

  bool r_text() {
    uint32_t q = pos_;
    while (q < n_) {
      // Most runs between tags are short: a byte loop finds their end before two searches
      // would have started.
      uint32_t hit = q;
      const uint32_t near = std::min(n_, q + 32);
      while (hit < near && s_[hit] != '<' && s_[hit] != '{') ++hit;
      if (hit == near) hit = static_cast<uint32_t>(find_either(text_, hit, '<', '{'));
      if (hit >= n_) {
        q = n_;
        break;
      }
      char next = hit + 1 < n_ ? s_[hit + 1] : '\0';
      bool stop = s_[hit] == '<' ? (support::is_ascii_letter(next) || next == '/' || next == '!' || next == '?')
                                 : (next == '{' || next == '#');
      if (stop) {
        q = hit;
        break;
      }
      q = hit + 1;
    }
    return q > pos_ ? leaf_match(R::text, q) : leaf_fail(R::text);
  }

  // ---- Python expression scanning --------------------------------------------------------

  bool r_python_expr() {
    const uint32_t qi = static_cast<uint32_t>(queue_.size());
    const bool ok = compound(R::python_expr, [&] {
      for (;;) {
        if constexpr (!kRecording) quick_other_chars();
        if (!(r_python_comment() || r_triple_quoted(R::python_str_triple_double, "\"\"\"", tdq_) ||
             r_triple_quoted(R::python_str_triple_single, "'''", tsq_) ||
             r_one_quoted(R::python_str_double, '"', dq_fail_) ||
             r_one_quoted(R::python_str_single, '\'', sq_fail_) || r_python_nested_curly() ||
             r_python_other_char())) {
          return true;
        }
      }
    });
    // Without its parts the node (if it yielded one) is a leaf; nested expressions went with
    // the parts, as they lie inside this one's span.
    if (!full_tree_ && ok && queue_.size() > qi + 1) {
      queue_.truncate(qi + 1);
      queue_.set_next(qi, qi + 1);
    }
    return ok;
  }

  // Quick run: a character that no string, comment or brace alternative can begin fails each
  // of them at once and is one `python_other_char`; a run of them is taken in one loop.
  void quick_other_chars() {
    // Without parts, r_python_expr drops what would be pushed here.
    const bool yield = la_ == Lookahead::None && full_tree_;
    uint32_t q = pos_;
    while (q < n_) {
      const unsigned char c = static_cast<unsigned char>(s_[q]);
      if (c < 0x80) {
        if (kPythonSpecial[c]) break;
        if (yield) queue_.push(R::python_other_char, q, q + 1, static_cast<uint32_t>(queue_.size() + 1));
        ++q;
      } else {
        const uint32_t len = char_length_at(text_, q);
        if (yield) queue_.push(R::python_other_char, q, q + len, static_cast<uint32_t>(queue_.size() + 1));
        q += len;
      }
    }
    pos_ = q;
  }

  bool r_python_comment() {
    if (!at('#')) return leaf_fail(R::python_comment);
    uint32_t q = pos_ + 1;
    while (q < n_) {
      char c = s_[q];
      if (c == '\r' || c == '\n' || (c == '}' && q + 1 < n_ && s_[q + 1] == '}')) break;
      ++q;
    }
    return leaf_match(R::python_comment, q);
  }

  bool r_triple_quoted(R r, std::string_view quotes, NextOccurrence& next) {
    if (!starts(quotes)) return leaf_fail(r);
    uint32_t close = static_cast<uint32_t>(next.find(text_, pos_ + 3));
    return close < n_ ? leaf_match(r, close + 3) : leaf_fail(r);
  }

  // A one-quote string: backslash pairs are taken together, the next bare quote closes it.
  // `known_fail` is the first quote seen to find no close. Any later quote of the same kind
  // lies inside that failed scan and was escaped there, so its own scan starts on the same
  // path and fails too: such quotes are answered without scanning again.
  bool r_one_quoted(R r, char quote, uint32_t& known_fail) {
    if (!at(quote)) return leaf_fail(r);
    if (pos_ > known_fail) return leaf_fail(r);
    uint32_t q = pos_ + 1;
    for (;;) {
      uint32_t hit = static_cast<uint32_t>(find_either(text_, q, quote, '\\'));
      if (hit >= n_) break;
      if (s_[hit] == quote) return leaf_match(r, hit + 1);
      if (hit + 1 >= n_) break;  // a final backslash is an ordinary character, then the end
      q = hit + 1 + char_length_at(text_, hit + 1);
    }
    known_fail = std::min(known_fail, pos_);
    return leaf_fail(r);
  }

  bool r_python_esc() {
    return group([&] {
      if (!lit("\\")) return false;
      skip();
      if (pos_ >= n_) return false;
      pos_ += char_length_at(text_, pos_);
      return true;
    });
  }

  bool r_python_nested_curly() {
    if (!at('{')) return false;
    return group([&] {
      support::DepthGuard level(depth_);
      if (!level.ok()) throw NestingTooDeep{pos_};
      ++pos_;
      skip();
      r_python_expr();
      skip();
      return lit("}");
    });
  }

  bool r_python_other_char() {
    if (pos_ >= n_ || s_[pos_] == '{' || s_[pos_] == '}') return leaf_fail(R::python_other_char);
    if (atom_ == Atomicity::NonAtomic) {
      // Implicit white space may stand between the lookaheads and the character.
      return normal(R::python_other_char, [&] {
        skip();
        if (at('{')) return false;
        skip();
        if (pos_ >= n_) return false;
        pos_ += char_length_at(text_, pos_);
        return true;
      });
    }
    return leaf_match(R::python_other_char, pos_ + char_length_at(text_, pos_));
  }

  // ---- fill-data patterns and spacing ----------------------------------------------------

  bool r_fill_data_pattern() {
    return compound(R::fill_data_pattern, [&] {
      if (pos_ != 0) return false;
      take_ws();
      if (!(r_fill_data_destructure() || r_fill_data_identifier())) return false;
      take_ws();
      return r_eoi();
    });
  }

  bool r_fill_data_destructure() {
    if (!at('{')) return leaf_fail(R::fill_data_destructure);
    return normal(R::fill_data_destructure, [&] {
      ++pos_;
      skip();
      take_ws();
      skip();
      if (!r_fill_data_item()) return false;
      skip();
      auto more = [&] {
        return group([&] {
          take_ws();
          skip();
          if (!lit(",")) return false;
          skip();
          take_ws();
          skip();
          return r_fill_data_item();
        });
      };
      if (more()) {
        while (group([&] { return skip() && more(); })) {
        }
      }
      skip();
      take_ws();
      skip();
      lit(",");
      skip();
      take_ws();
      skip();
      return lit("}");
    });
  }

  bool r_fill_data_item() {
    return normal(R::fill_data_item, [&] { return r_fill_data_rest() || r_fill_data_field(); });
  }

  bool r_fill_data_rest() {
    if (!starts("**")) return leaf_fail(R::fill_data_rest);
    return normal(R::fill_data_rest, [&] {
      pos_ += 2;
      skip();
      take_ws();
      skip();
      return r_fill_data_identifier();
    });
  }

  bool r_fill_data_field() {
    return normal(R::fill_data_field, [&] {
      if (!r_fill_data_identifier()) return false;
      skip();
      group([&] {
        if (!r_fill_data_ws_required()) return false;
        skip();
        if (!lit("as")) return false;
        skip();
        if (!r_fill_data_ws_required()) return false;
        skip();
        return r_fill_data_identifier();
      });
      return true;
    });
  }

  bool r_fill_data_ws_required() {
    if (!char_is_ws(pos_)) return false;
    take_ws();
    return true;
  }

  bool r_fill_data_identifier() {
    if (pos_ >= n_) return leaf_fail(R::fill_data_identifier);
    uint32_t len = 0;
    char32_t c = char_at(text_, pos_, len);
    if (!(c == '_' || is_xid_start(c))) return leaf_fail(R::fill_data_identifier);
    uint32_t q = pos_ + len;
    while (q < n_) {
      c = char_at(text_, q, len);
      if (!(c == '_' || is_xid_continue(c))) break;
      q += len;
    }
    return leaf_match(R::fill_data_identifier, q);
  }

  bool r_spacing() {
    if constexpr (!kRecording) {
      // Quick run: one white-space character is the whole match; only "{#" needs the rule.
      if (char_is_ws(pos_)) return plain_spacing(R::spacing, pos_ + 1);
      if (!brace_hash_at(pos_)) return false;
    }
    const uint32_t qi = static_cast<uint32_t>(queue_.size());
    return drop_plain_spacing(qi, spacing_rule());
  }
  [[gnu::noinline]] bool spacing_rule() {
    return compound(R::spacing, [&] {
      if (char_is_ws(pos_)) {
        ++pos_;
        return true;
      }
      return r_template_comment();
    });
  }

  bool r_spacing_with_whitespace() {
    if constexpr (!kRecording) {
      // Quick run: a run of white space not followed by "{#" is the whole match, without
      // children; without white space or "{#" here the rule fails.
      uint32_t q = pos_;
      while (char_is_ws(q)) ++q;
      if (!brace_hash_at(q)) {
        return q > pos_ ? plain_spacing(R::spacing_with_whitespace, q) : false;
      }
    }
    const uint32_t qi = static_cast<uint32_t>(queue_.size());
    return drop_plain_spacing(qi, spacing_with_whitespace_rule());
  }
  [[gnu::noinline]] bool spacing_with_whitespace_rule() {
    return compound(R::spacing_with_whitespace, [&] {
      auto one = [&] {
        return group([&] {
          while (r_template_comment()) {
          }
          if (!char_is_ws(pos_)) return false;
          ++pos_;
          while (r_template_comment()) {
          }
          return true;
        });
      };
      if (!one()) return false;
      while (one()) {
      }
      return true;
    });
  }

  // Spacing that yielded a node without children (it holds no template comment) is only
  // skipped by the parser: such a node is dropped unless the run keeps every node.
  bool drop_plain_spacing(uint32_t qi, bool ok) {
    if (!full_tree_ && ok && queue_.size() == qi + 1) queue_.truncate(qi);
    return ok;
  }
  // A match of spacing up to `end` without comments: the node that drop_plain_spacing would
  // drop is not made at all.
  bool plain_spacing(R r, uint32_t end) {
    if (full_tree_) return leaf_match(r, end, true);
    pos_ = end;
    return true;
  }

  bool r_whitespace() {
    if (!char_is_ws(pos_)) return false;
    ++pos_;
    return true;
  }

};

template <bool kRecording>
bool GrammarRun<kRecording>::call_start(R rule) {
  auto family_of = [](R r, int slot) {
    for (int f = 0; f < 4; ++f) {
      const Family& fam = kFamilies[f];
      const R rules[6] = {fam.element, fam.start_tag, fam.end_tag,
                          fam.content, fam.text_run,  fam.tag_name};
      if (rules[slot] == r) return f;
    }
    return -1;
  };
  switch (rule) {
    case R::EOI: return r_eoi();
    case R::template_: return r_template();
    case R::template_element: return r_template_element();
    case R::html_comment: return r_html_comment();
    case R::html_comment_content: return r_html_comment_content();
    case R::html_directive: return r_html_directive();
    case R::directive_content: return r_content_to_gt(R::directive_content);
    case R::html_processing_instruction: return r_html_processing_instruction();
    case R::processing_instruction_content:
      return r_content_to_gt(R::processing_instruction_content);
    case R::html_raw: return r_html_raw();
    case R::html_raw_start_tag: return r_html_raw_start_tag();
    case R::html_raw_end_tag: return r_html_raw_end_tag();
    case R::html_raw_content: return r_html_raw_content();
    case R::html_raw_tag_name: return r_html_raw_tag_name();
    case R::html_text_container: return r_html_text_container();
    case R::html_script: case R::html_style: case R::html_textarea: case R::html_title:
      return r_family(family_of(rule, 0));
    case R::html_script_start_tag: case R::html_style_start_tag:
    case R::html_textarea_start_tag: case R::html_title_start_tag:
      return r_family_start_tag(family_of(rule, 1));
    case R::html_script_end_tag: case R::html_style_end_tag:
    case R::html_textarea_end_tag: case R::html_title_end_tag:
      return r_family_end_tag(family_of(rule, 2));
    case R::html_script_content: case R::html_style_content:
    case R::html_textarea_content: case R::html_title_content:
      return r_family_content(family_of(rule, 3));
    case R::html_script_text: case R::html_style_text:
    case R::html_textarea_text: case R::html_title_text:
      return r_family_text(family_of(rule, 4));
    case R::html_script_tag_name: case R::html_style_tag_name:
    case R::html_textarea_tag_name: case R::html_title_tag_name:
      return r_family_tag_name(family_of(rule, 5));
    case R::html_tag: return r_html_tag();
    case R::html_start_tag: return r_html_start_tag();
    case R::html_end_tag: return r_html_end_tag();
    case R::html_self_closing_tag: return r_html_self_closing_tag();
    case R::html_tag_name: return r_html_tag_name();
    case R::html_attribute: return r_html_attribute();
    case R::html_meta_attribute_name: return r_html_meta_attribute_name();
    case R::html_attribute_name: return r_html_attribute_name();
    case R::html_attribute_value: return r_html_attribute_value();
    case R::double_quoted_value: return r_quoted_value(R::double_quoted_value, '"', dquote_);
    case R::single_quoted_value: return r_quoted_value(R::single_quoted_value, '\'', squote_);
    case R::unquoted_value: return r_unquoted_value();
    case R::template_expression: return r_template_expression();
    case R::template_comment: return r_template_comment();
    case R::template_comment_content: return r_template_comment_content();
    case R::text: return r_text();
    case R::python_expr: return r_python_expr();
    case R::python_comment: return r_python_comment();
    case R::python_str_triple_double:
      return r_triple_quoted(R::python_str_triple_double, "\"\"\"", tdq_);
    case R::python_str_triple_single:
      return r_triple_quoted(R::python_str_triple_single, "'''", tsq_);
    case R::python_str_double: return r_one_quoted(R::python_str_double, '"', dq_fail_);
    case R::python_str_single: return r_one_quoted(R::python_str_single, '\'', sq_fail_);
    case R::python_esc: return r_python_esc();
    case R::python_nested_curly: return r_python_nested_curly();
    case R::python_other_char: return r_python_other_char();
    case R::fill_data_pattern: return r_fill_data_pattern();
    case R::fill_data_destructure: return r_fill_data_destructure();
    case R::fill_data_item: return r_fill_data_item();
    case R::fill_data_rest: return r_fill_data_rest();
    case R::fill_data_field: return r_fill_data_field();
    case R::fill_data_identifier: return r_fill_data_identifier();
    case R::fill_data_ws: take_ws(); return true;
    case R::fill_data_ws_required: return r_fill_data_ws_required();
    case R::spacing: return r_spacing();
    case R::spacing_with_whitespace: return r_spacing_with_whitespace();
    case R::WHITESPACE: return r_whitespace();
  }
  return false;
}

// Runs `run` from `start`; the offset where braces nested too deeply, if they did.
template <class Run>
std::optional<uint32_t> start_run(Run& run, R start) {
  try {
    run.set_succeeded(run.call_start(start));
  } catch (const NestingTooDeep& deep) {
    return deep.offset;
  }
  return std::nullopt;
}

support::Err<GrammarError> too_deep(std::string_view text, uint32_t offset) {
  return support::make_err(grammar_error_at_position(
      text, offset,
      "braces nested too deeply in expression (more than " + std::to_string(kMaxBraceNesting) +
          " levels)"));
}

}  // namespace

support::Result<GrammarTree, GrammarError> run_template_grammar(GrammarRule start,
                                                                std::string_view text,
                                                                TreeDetail detail) {
  if (!support::fits_offsets(text)) {
    return support::make_err(grammar_error_at_position(
        text.substr(0, 0), 0,
        "text too long for the template grammar: " + std::to_string(text.size()) +
            " bytes (at most 4294967295)"));
  }
  // Most texts parse, and only a failure reads the attempt record: the first run keeps none,
  // and a failed text is run again with it (the matches, and so the failure, are the same).
  GrammarRun<false> quick(text, detail);
  if (auto deep = start_run(quick, start)) return too_deep(text, *deep);
  if (quick.succeeded()) return GrammarTree(text, quick.take_nodes());
  GrammarRun<true> recorded(text, detail);
  if (auto deep = start_run(recorded, start)) return too_deep(text, *deep);
  return support::make_err(grammar_error_at(text, recorded.farthest(), recorded.take_failure()));
}

}  // namespace velto::template_parser::grammar
