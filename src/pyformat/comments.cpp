// Comment records and the pragma reader.

#include <cstdint>
#include <string>
#include <vector>

#include "pyformat/pyformat.hpp"
#include "support/quoted.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace velto::pyformat {

namespace {

using pysyntax::Tok;

bool is_significant(Tok k) {
  return k != Tok::Comment && k != Tok::Newline && k != Tok::NonLogicalNewline && k != Tok::EndMarker;
}

bool is_opening(Tok k) { return k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace; }
bool is_closing(Tok k) { return k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace; }

// Tokens that can end an operand, so that an operator after them is binary.
bool ends_operand(Tok k) {
  switch (k) {
    case Tok::Name: case Tok::Number: case Tok::String: case Tok::FStringEnd: case Tok::TStringEnd:
    case Tok::RPar: case Tok::RSqb: case Tok::RBrace: case Tok::Ellipsis:
    case Tok::None: case Tok::True: case Tok::False:
      return true;
    default:
      return false;
  }
}

// Binary, boolean and comparison operators (`not` and `is` as words of theirs).
bool is_binary_operator(Tok k) {
  switch (k) {
    case Tok::Plus: case Tok::Minus: case Tok::Star: case Tok::Slash: case Tok::DoubleSlash:
    case Tok::Percent: case Tok::At: case Tok::DoubleStar: case Tok::LeftShift: case Tok::RightShift:
    case Tok::Amper: case Tok::VBar: case Tok::CircumFlex: case Tok::Less: case Tok::Greater:
    case Tok::EqEqual: case Tok::NotEqual: case Tok::LessEqual: case Tok::GreaterEqual:
    case Tok::In: case Tok::Is: case Tok::Not: case Tok::And: case Tok::Or:
      return true;
    default:
      return false;
  }
}

void append_optional(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  support::append_quoted(out, *v);
  out += ")";
}

bool is_skip(std::string_view part) {
  part = support::trim_python_space(part);
  return part == "fmt: skip" || part == "fmt:skip";
}

}  // namespace

std::vector<CommentRecord> comment_records(const pysyntax::Tree& tree) {
  if (tree.comments().empty()) return {};
  const auto& toks = tree.tokens();
  const std::string_view source = tree.source();
  std::vector<size_t> sig;  // the significant tokens, in order
  sig.reserve(toks.size());
  for (size_t i = 0; i < toks.size(); ++i)
    if (is_significant(toks[i].kind)) sig.push_back(i);
  auto kind = [&](size_t k) { return toks[sig[k]].kind; };
  auto describe = [&](size_t k) {
    std::string s(token_kind_name(kind(k)));
    s += ':';
    s += tree.text(toks[sig[k]].range);
    return s;
  };

  // The words of binary, boolean and comparison operators: each word's operator ends at
  // `operator_end` (`not in` and `is not` are two words). An operator follows an operand;
  // the `in` that ends a comprehension's target is none.
  std::vector<size_t> operator_end(sig.size(), SIZE_MAX);
  std::vector<bool> after_for{false};  // per bracket depth: a `for` waits for its `in`
  for (size_t k = 0; k < sig.size(); ++k) {
    const Tok t = kind(k);
    if (is_opening(t)) {
      after_for.push_back(false);
    } else if (is_closing(t)) {
      if (after_for.size() > 1) after_for.pop_back();
    } else if (t == Tok::For) {
      after_for.back() = true;
    } else if (t == Tok::In && after_for.back()) {
      after_for.back() = false;
    } else if (k > 0 && is_binary_operator(t)) {
      const Tok before = kind(k - 1);
      if (t == Tok::In && before == Tok::Not && k >= 2 && ends_operand(kind(k - 2))) {
        operator_end[k - 1] = operator_end[k] = k;
      } else if (t == Tok::Not && before == Tok::Is && operator_end[k - 1] != SIZE_MAX) {
        operator_end[k - 1] = operator_end[k] = k;
      } else if (t != Tok::Not && ends_operand(before)) {
        operator_end[k] = k;
      }
    }
  }
  auto is_trailing_comma = [&](size_t k) {
    return kind(k) == Tok::Comma && k + 1 < sig.size() && is_closing(kind(k + 1));
  };

  std::vector<CommentRecord> out;
  size_t k = 0;  // significant tokens before the current token
  for (size_t i = 0; i < toks.size(); ++i) {
    if (k < sig.size() && sig[k] == i) {
      ++k;
      continue;
    }
    if (toks[i].kind != Tok::Comment) continue;
    CommentRecord r;
    r.text = std::string(support::trim_white_space(tree.text(toks[i].range).substr(1)));
    if (k > 0) {
      const uint32_t prev_end = toks[sig[k - 1]].range.end;
      r.same_line = source.substr(prev_end, toks[i].range.start - prev_end).find_first_of("\r\n") ==
                    std::string_view::npos;
    }
    // The neighbours, named so that the places the layout may move the comment to share
    // them: after the last item of brackets it follows a comma, written or not, since the
    // layout adds one as it breaks them; on the line of an operator, before or after it, it
    // follows the operator, since the layout moves it to the end of the left operand's line.
    size_t prev = k, next = k;  // the neighbours are sig[prev - 1] and sig[next]
    if (next < sig.size() && is_trailing_comma(next)) ++next;
    const bool ends_items = next < sig.size() && is_closing(kind(next)) && prev > 0 &&
                            !is_opening(kind(prev - 1));
    if (ends_items) {
      r.previous = std::string(token_kind_name(Tok::Comma)) + ":,";
      r.next = describe(next);
      out.push_back(std::move(r));
      continue;
    }
    next = k;
    if (r.same_line && prev > 0 && operator_end[prev - 1] != SIZE_MAX) {
      prev = next = operator_end[prev - 1] + 1;
    } else if (r.same_line && next < sig.size() && operator_end[next] != SIZE_MAX) {
      prev = next = operator_end[next] + 1;
    }
    if (prev > 0) r.previous = describe(prev - 1);
    if (next < sig.size()) r.next = describe(next);
    out.push_back(std::move(r));
  }
  return out;
}

std::string comment_description(const CommentRecord& r) {
  std::string out = r.text;
  out += '|';
  append_optional(out, r.previous);
  out += '|';
  out += r.same_line ? "true" : "false";
  out += '|';
  append_optional(out, r.next);
  return out;
}

Pragma read_pragma(std::string_view comment) {
  if (!comment.empty() && comment[0] == '#') comment.remove_prefix(1);
  std::string_view body = support::trim_python_space(comment);
  if (body == "fmt: off" || body == "fmt:off" || body == "yapf: disable") return Pragma::Off;
  if (body == "fmt: on" || body == "fmt:on" || body == "yapf: enable") return Pragma::On;
  size_t hash = body.rfind('#');
  if (is_skip(hash == std::string_view::npos ? body : body.substr(hash + 1))) return Pragma::Skip;
  return Pragma::None;
}

bool has_formatter_pragma(const pysyntax::Tree& tree) {
  for (const auto& c : tree.comments()) {
    if (read_pragma(tree.text(c.range)) != Pragma::None) return true;
  }
  return false;
}

}  // namespace velto::pyformat
