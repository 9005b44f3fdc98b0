#include "pyformat/doc.hpp"

namespace velto::pyformat {

namespace {

// Open: a first-line group printed without its breaks; the groups inside it decide for
// themselves.
enum class Mode : uint8_t { Flat, Break, Open };

// Scalar values in a UTF-8 text: every byte that is not a continuation byte.
uint32_t scalar_count(std::string_view s) {
  uint32_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Matching end of every begin tag, so that skipped contents cost nothing to pass over.
bool match_tags(const std::vector<Element>& els, std::vector<uint32_t>& match) {
  match.assign(els.size(), 0);
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < els.size(); ++i) {
    switch (els[i].kind) {
      case El::IndentBegin: case El::IndentIfBreaksBegin: case El::GroupBegin: case El::IfBreaksBegin:
      case El::IfFlatBegin: case El::LineSuffixBegin:
        open.push_back(i);
        break;
      case El::IndentEnd: case El::GroupEnd: case El::IfEnd: case El::LineSuffixEnd: {
        if (open.empty()) return false;
        El b = els[open.back()].kind;
        bool ok = (els[i].kind == El::IndentEnd && (b == El::IndentBegin || b == El::IndentIfBreaksBegin)) ||
                  (els[i].kind == El::GroupEnd && b == El::GroupBegin) ||
                  (els[i].kind == El::IfEnd && (b == El::IfBreaksBegin || b == El::IfFlatBegin)) ||
                  (els[i].kind == El::LineSuffixEnd && b == El::LineSuffixBegin);
        if (!ok) return false;
        match[open.back()] = i;
        open.pop_back();
        break;
      }
      default:
        break;
    }
  }
  return open.empty();
}

class Printer {
 public:
  Printer(Doc& doc, const PrintOptions& o, std::string& out)
      : doc_(doc), els_(doc.elements()), o_(o), out_(out) {
    group_modes_.assign(doc.group_count() + 1, Mode::Flat);
  }

  bool run(std::string& error) {
    if (!match_tags(els_, match_)) {
      error = "unbalanced layout document";
      return false;
    }
    modes_.push_back(Mode::Break);
    print_range(0, static_cast<uint32_t>(els_.size()), false);
    flush_suffixes();
    return true;
  }

 private:
  Doc& doc_;
  const std::vector<Element>& els_;
  const PrintOptions& o_;
  std::string& out_;
  std::vector<uint32_t> match_;
  std::vector<Mode> modes_;
  std::vector<Mode> group_modes_;
  std::vector<std::pair<uint32_t, uint32_t>> suffixes_;  // pending line-suffix contents
  uint32_t width_ = 0;      // scalar values on the current line
  uint32_t indent_ = 0;     // current indentation level
  std::vector<uint8_t> indents_;  // what each open indent added
  uint32_t pending_indent_ = 0;
  bool pending_space_ = false;
  bool at_line_start_ = true;

  void write_text(std::string_view s) {
    if (s.empty()) return;
    if (at_line_start_) {
      out_.append(static_cast<size_t>(pending_indent_) * o_.indent_width, ' ');
      width_ = pending_indent_ * o_.indent_width;
      at_line_start_ = false;
    }
    if (pending_space_) {
      out_.push_back(' ');
      ++width_;
      pending_space_ = false;
    }
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n') {
        out_.append(s.substr(start, i - start));
        out_.append(o_.newline);
        start = i + 1;
        width_ = 0;
      }
    }
    std::string_view rest = s.substr(start);
    out_.append(rest);
    width_ += scalar_count(rest);
  }

  void flush_suffixes() {
    while (!suffixes_.empty()) {
      auto pending = std::move(suffixes_);
      suffixes_.clear();
      for (auto [b, e] : pending) print_range(b, e, true);
    }
  }

  void line_break() {
    flush_suffixes();
    // A line that holds nothing yet gets no second break: layouts may put a hard line where
    // a soft one already broke.
    if (!at_line_start_) out_.append(o_.newline);
    at_line_start_ = true;
    pending_space_ = false;
    pending_indent_ = indent_;
    width_ = 0;
  }

  // Prints elements [b, e). Inside a line suffix everything is flat.
  void print_range(uint32_t b, uint32_t e, bool in_suffix) {
    for (uint32_t i = b; i < e; ++i) {
      const Element& el = els_[i];
      switch (el.kind) {
        case El::Text: write_text(doc_.text_of(el)); break;
        case El::Space: pending_space_ = true; break;
        case El::SoftLine: case El::SoftLineOrSpace: case El::HardLine: {
          Mode m = in_suffix ? Mode::Flat : modes_.back();
          if (m == Mode::Open) m = Mode::Flat;
          if (el.kind == El::HardLine && !in_suffix) m = Mode::Break;
          if (m == Mode::Flat) {
            if (el.kind == El::SoftLineOrSpace) pending_space_ = true;
          } else {
            line_break();
          }
          break;
        }
        case El::IndentBegin: case El::IndentIfBreaksBegin: {
          uint8_t add = el.kind == El::IndentBegin || group_modes_[el.a] == Mode::Break;
          indents_.push_back(add);
          indent_ += add;
          break;
        }
        case El::IndentEnd:
          if (!indents_.empty()) {
            indent_ -= indents_.back();
            indents_.pop_back();
          }
          break;
        case El::GroupBegin: {
          Mode m;
          if (in_suffix || modes_.back() == Mode::Flat) m = Mode::Flat;
          else if (el.b & kGroupBroken) m = Mode::Break;
          else if (fits(i)) m = (el.b & kGroupFirstLine) ? Mode::Open : Mode::Flat;
          else m = Mode::Break;
          if (el.a) group_modes_[el.a] = m;
          modes_.push_back(m);
          break;
        }
        case El::GroupEnd: if (modes_.size() > 1) modes_.pop_back(); break;
        case El::IfBreaksBegin: case El::IfFlatBegin: {
          Mode m = el.a ? group_modes_[el.a] : modes_.back();
          if (in_suffix || m == Mode::Open) m = Mode::Flat;
          bool want_break = el.kind == El::IfBreaksBegin;
          if ((m == Mode::Break) != want_break) i = match_[i];
          break;
        }
        case El::LineSuffixBegin:
          suffixes_.emplace_back(i + 1, match_[i]);
          i = match_[i];
          break;
        default: break;
      }
    }
  }

  // Whether the group starting at `g` fits flat on the rest of the line: its contents, then
  // what follows it in the enclosing modes, up to the first line break.
  bool fits(uint32_t g) {
    std::vector<Mode> stack = modes_;
    stack.push_back(Mode::Flat);
    const int64_t limit = o_.line_width;
    int64_t w = at_line_start_ ? pending_indent_ * o_.indent_width : width_;
    if (pending_space_) ++w;
    // Line suffixes already passed (a trailing comment waiting for the line break) end up on
    // this line too.
    for (const auto& pending : suffixes_) w += els_[pending.first - 1].a;
    if (els_[g].a) group_modes_[els_[g].a] = Mode::Flat;
    const size_t own_depth = stack.size();
    const bool first_line = els_[g].b & kGroupFirstLine;
    for (uint32_t i = g + 1; i < els_.size(); ++i) {
      const Element& el = els_[i];
      switch (el.kind) {
        case El::Text: {
          std::string_view s = doc_.text_of(el);
          // Text over several lines never fits flat.
          if (s.find('\n') != std::string_view::npos) return false;
          w += scalar_count(s);
          if (w > limit) return false;
          break;
        }
        case El::Space:
          if (++w > limit) return false;
          break;
        case El::SoftLine: case El::SoftLineOrSpace: case El::HardLine:
          if (el.kind == El::HardLine || stack.back() == Mode::Break) return true;
          // Lines of an open group print flat.
          if (el.kind == El::SoftLineOrSpace && ++w > limit) return false;
          break;
        case El::GroupBegin: {
          // Inside a first-line group (the one measured, or an open one being printed) each
          // group counts up to its own first line break.
          bool measure_first_line = (first_line && stack.size() >= own_depth) || stack.back() == Mode::Open;
          Mode m = (el.b & kGroupBroken) || measure_first_line ? Mode::Break : stack.back();
          if (el.a) group_modes_[el.a] = m;
          stack.push_back(m);
          break;
        }
        case El::GroupEnd:
          if (stack.size() > 1) stack.pop_back();
          break;
        case El::IfBreaksBegin: case El::IfFlatBegin: {
          Mode m = el.a ? group_modes_[el.a] : stack.back();
          if (m == Mode::Open) m = Mode::Flat;
          if ((m == Mode::Break) != (el.kind == El::IfBreaksBegin)) i = match_[i];
          break;
        }
        case El::LineSuffixBegin:
          w += el.a;
          if (w > limit) return false;
          i = match_[i];
          break;
        default: break;
      }
    }
    return true;
  }
};

}  // namespace

void Doc::text(std::string_view s) {
  if (s.empty()) return;
  push(El::Text, static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(s.size()));
  pool_.append(s);
}

void Doc::propagate_breaks() {
  // Open groups: their index and whether they hold a break. A first-line group passes a
  // break on to its parents without breaking itself.
  std::vector<std::pair<uint32_t, bool>> open;
  uint32_t suffix_depth = 0;
  for (uint32_t i = 0; i < elements_.size(); ++i) {
    Element& el = elements_[i];
    switch (el.kind) {
      case El::GroupBegin: open.emplace_back(i, (el.b & kGroupBroken) != 0); break;
      case El::GroupEnd:
        if (!open.empty()) {
          auto [g, holds] = open.back();
          open.pop_back();
          if (holds && !(elements_[g].b & kGroupFirstLine)) elements_[g].b |= kGroupBroken;
          if (holds && !open.empty()) open.back().second = true;
        }
        break;
      case El::LineSuffixBegin: ++suffix_depth; break;
      case El::LineSuffixEnd: if (suffix_depth) --suffix_depth; break;
      case El::HardLine: case El::ExpandParent:
        if (!suffix_depth && !open.empty()) open.back().second = true;
        break;
      default: break;
    }
  }
}

bool print_document(Doc& doc, const PrintOptions& options, std::string& out, std::string& error) {
  doc.propagate_breaks();
  Printer p(doc, options, out);
  return p.run(error);
}

}  // namespace velto::pyformat
