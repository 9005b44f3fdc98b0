#include "template_parser/lang/value_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace velto::template_parser::lang {

namespace {

// For each byte: 0 when it stands for itself, 1 when it is escaped in every literal, 2 for
// the line feed, escaped only where the literal cannot hold a line break.
constexpr std::array<uint8_t, 256> kEscapeClass = [] {
  std::array<uint8_t, 256> t{};
  t[static_cast<unsigned char>('\\')] = 1;
  t[static_cast<unsigned char>('"')] = 1;
  t[static_cast<unsigned char>('\r')] = 1;
  t[0] = 1;
  t[static_cast<unsigned char>('\n')] = 2;
  return t;
}();

const char* escape_of(char c) {
  switch (c) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\r': return "\\r";
    case '\n': return "\\n";
    default: return "\\x00";
  }
}

}  // namespace

// A NUL byte would make the generated source uncompilable and a carriage return would be
// read back as a line break, so both are escapes; line feeds stay real inside triple quotes.
void append_python_escaped(std::string& out, std::string_view text, bool line_feed) {
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const uint8_t cls = kEscapeClass[static_cast<unsigned char>(*p)];
    if (cls == 0 || (cls == 2 && !line_feed)) continue;
    out.append(run, static_cast<size_t>(p - run));
    out.append(escape_of(*p));
    run = p + 1;
  }
  out.append(run, static_cast<size_t>(end - run));
}

void ValueWriter::open(Container kind, const char* opening, size_t length) {
  begin_item();
  out_.append(opening, length);
  open_.push_back(kind);
  has_items_ = false;
  deepest_ = std::max(deepest_, static_cast<uint32_t>(open_.size()));
}

void ValueWriter::open_call(std::string_view name) {
  begin_item();
  out_.append(name);
  out_.push_back('(');
  open_.push_back(Container::Call);
  has_items_ = false;
  deepest_ = std::max(deepest_, static_cast<uint32_t>(open_.size()));
}

void ValueWriter::close() {
  if (text_open_) {
    out_.append("\"\"\"", 3);
    text_open_ = false;
  }
  const Container kind = open_.back();
  open_.pop_back();
  if (kind == Container::Call)
    out_.push_back(')');
  else if (!has_items_)
    out_.push_back(kind == Container::Tuple ? ')' : ']');
  else
    out_.append(kind == Container::Tuple ? ",)" : ",]", 2);
  has_items_ = true;  // the container just closed is an item of its parent
}

void ValueWriter::raw(std::string_view text) {
  begin_item();
  out_.append(text);
}

void ValueWriter::quoted(std::string_view text) {
  begin_item();
  out_.push_back('"');
  append_python_escaped(out_, text, true);
  out_.push_back('"');
}

void ValueWriter::triple_quoted(std::string_view text) {
  begin_item();
  out_.append("\"\"\"", 3);
  append_python_escaped(out_, text, false);
  out_.append("\"\"\"", 3);
}

void ValueWriter::integer(size_t value) {
  begin_item();
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, static_cast<size_t>(r.ptr - digits));
}

void ValueWriter::boolean(bool value) {
  begin_item();
  out_.append(value ? "True" : "False");
}

void ValueWriter::text(std::string_view text) {
  if (!text_open_) {
    begin_item();
    out_.append("\"\"\"", 3);
    text_open_ = true;
  }
  append_python_escaped(out_, text, false);
}

}  // namespace velto::template_parser::lang
