// Comment records and the pragma reader.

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
  const auto& toks = tree.tokens();
  std::vector<CommentRecord> out;
  auto describe = [&](const pysyntax::Token& t) {
    std::string s(token_kind_name(t.kind));
    s += ':';
    s += tree.text(t.range);
    return s;
  };
  std::optional<size_t> prev;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (is_significant(toks[i].kind)) {
      prev = i;
      continue;
    }
    if (toks[i].kind != Tok::Comment) continue;
    CommentRecord r;
    r.text = std::string(support::trim_white_space(tree.text(toks[i].range).substr(1)));
    if (prev) {
      r.previous = describe(toks[*prev]);
      r.same_line = true;
      std::string_view between = tree.source().substr(toks[*prev].range.end, toks[i].range.start - toks[*prev].range.end);
      if (between.find_first_of("\r\n") != std::string_view::npos) r.same_line = false;
    }
    for (size_t j = i + 1; j < toks.size(); ++j) {
      if (is_significant(toks[j].kind)) {
        r.next = describe(toks[j]);
        break;
      }
    }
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
