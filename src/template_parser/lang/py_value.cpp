#include "template_parser/lang/py_value.hpp"

#include <utility>

namespace velto::template_parser::lang {

PyValue PyValue::raw(std::string text) {
  PyValue v;
  v.kind = Kind::Raw;
  v.text = std::move(text);
  return v;
}
PyValue PyValue::triple_quoted(std::string text) {
  PyValue v;
  v.kind = Kind::TripleQuoted;
  v.text = std::move(text);
  return v;
}
PyValue PyValue::quoted(std::string text) {
  PyValue v;
  v.kind = Kind::Quoted;
  v.text = std::move(text);
  return v;
}
PyValue PyValue::integer(size_t value) {
  PyValue v;
  v.kind = Kind::Int;
  v.int_value = value;
  return v;
}
PyValue PyValue::boolean(bool value) {
  PyValue v;
  v.kind = Kind::Bool;
  v.bool_value = value;
  return v;
}
PyValue PyValue::tuple(std::vector<PyValue> items) {
  PyValue v;
  v.kind = Kind::Tuple;
  v.items = std::move(items);
  return v;
}
PyValue PyValue::list(std::vector<PyValue> items) {
  PyValue v;
  v.kind = Kind::List;
  v.items = std::move(items);
  return v;
}
PyValue PyValue::call(std::string name, std::vector<PyValue> args) {
  PyValue v;
  v.kind = Kind::Call;
  v.text = std::move(name);
  v.items = std::move(args);
  return v;
}

namespace {

// Escapes for text inside a Python string literal. A NUL byte would make the generated
// source uncompilable, and a carriage return would be read back as a line break, so both
// are written as escapes. Line feeds stay real inside triple quotes; a single-quoted
// literal cannot hold one, so there it is escaped too.
void append_escaped(std::string& out, const std::string& text, bool escape_line_feed) {
  // Runs of bytes that stand for themselves are appended whole.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* escape = nullptr;
    switch (c) {
      case '\\': escape = "\\\\"; break;
      case '"': escape = "\\\""; break;
      case '\r': escape = "\\r"; break;
      case '\0': escape = "\\x00"; break;
      case '\n':
        if (escape_line_feed) escape = "\\n";
        break;
      default: break;
    }
    if (!escape) continue;
    out.append(text, run, i - run);
    out += escape;
    run = i + 1;
  }
  out.append(text, run, std::string::npos);
}

// Rendering walks the tree with an explicit stack, so a deep value tree cannot exhaust
// the machine stack.
struct Frame {
  const PyValue* value;
  size_t next = 0;
};

// `stack` is empty on entry and on return; it is the caller's so that rendering a list of
// values allocates it once.
void render_into(std::string& out, const PyValue& root, std::vector<Frame>& stack) {
  auto open = [&](const PyValue& v) {
    switch (v.kind) {
      case PyValue::Kind::Raw: out += v.text; return;
      case PyValue::Kind::TripleQuoted:
        out += "\"\"\"";
        append_escaped(out, v.text, false);
        out += "\"\"\"";
        return;
      case PyValue::Kind::Quoted:
        out.push_back('"');
        append_escaped(out, v.text, true);
        out.push_back('"');
        return;
      case PyValue::Kind::Int: out += std::to_string(v.int_value); return;
      case PyValue::Kind::Bool: out += v.bool_value ? "True" : "False"; return;
      case PyValue::Kind::Tuple: out.push_back('('); break;
      case PyValue::Kind::List: out.push_back('['); break;
      case PyValue::Kind::Call:
        out += v.text;
        out.push_back('(');
        break;
    }
    stack.push_back(Frame{&v});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const PyValue& v = *f.value;
    if (f.next < v.items.size()) {
      if (f.next > 0) out += ", ";
      const PyValue& child = v.items[f.next++];
      open(child);  // may invalidate `f`
      continue;
    }
    const bool empty = v.items.empty();
    switch (v.kind) {
      case PyValue::Kind::Tuple: out += empty ? ")" : ",)"; break;
      case PyValue::Kind::List: out += empty ? "]" : ",]"; break;
      default: out.push_back(')'); break;
    }
    stack.pop_back();
  }
}

void render_list_into(std::string& out, const std::vector<PyValue>& values) {
  std::vector<Frame> stack;
  out += "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    render_into(out, values[i], stack);
  }
  out += values.empty() ? "]" : ",]";
}

}  // namespace

std::string render_py_value(const PyValue& value) {
  std::string out;
  std::vector<Frame> stack;
  render_into(out, value, stack);
  return out;
}

std::string render_py_value_list(const std::vector<PyValue>& values) {
  std::string out;
  render_list_into(out, values);
  return out;
}

std::string generate_python_template(const std::vector<PyValue>& values) {
  std::string out = "def generate_template():\n    body = ";
  render_list_into(out, values);
  out += "\n    return body\n";
  return out;
}

}  // namespace velto::template_parser::lang
