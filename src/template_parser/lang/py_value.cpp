/*
 * Builds PyValue nodes through named constructors that set the kind and only the field that kind
 * uses. Writes a tree to a ValueWriter in preorder: leaves are emitted at once, while tuples,
 * lists and calls are opened, their items written in order, then closed. The render helpers drive
 * a fresh writer and copy out its text. generate_python_template wraps a finished list in a
 * function that returns it.
 */
#include "template_parser/lang/py_value.hpp"

#include <utility>

#include "template_parser/lang/value_writer.hpp"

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

// Rendering walks the tree with an explicit stack, so a deep value tree cannot exhaust
// the machine stack.
struct Frame {
  // Points into the tree being written, so the tree must outlive the walk.
  const PyValue* value;
  size_t next = 0;
};

}  // namespace

// A leaf root is written at once and pushes no frame, so the loop below does not run.
void write_py_value(ValueWriter& out, const PyValue& root) {
  std::vector<Frame> stack;
  auto open = [&](const PyValue& v) {
    switch (v.kind) {
      case PyValue::Kind::Raw: out.raw(v.text); return;
      case PyValue::Kind::TripleQuoted: out.triple_quoted(v.text); return;
      case PyValue::Kind::Quoted: out.quoted(v.text); return;
      case PyValue::Kind::Int: out.integer(v.int_value); return;
      case PyValue::Kind::Bool: out.boolean(v.bool_value); return;
      case PyValue::Kind::Tuple: out.open_tuple(); break;
      case PyValue::Kind::List: out.open_list(); break;
      case PyValue::Kind::Call: out.open_call(v.text); break;
    }
    // Only container kinds reach this point; leaf kinds return above.
    stack.push_back(Frame{&v});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    // The argument `f.next++` is evaluated before `open` can push and reallocate the stack, so the
    // increment lands on a live frame. `f` is then read anew from back() on the next pass.
    if (f.next < f.value->items.size()) {
      open(f.value->items[f.next++]);  // may invalidate `f`
      continue;
    }
    // All items are written, so the innermost container is closed. Example: list [1, (2,)] runs
    // open list, 1, open tuple, 2, close tuple, close list.
    out.close();
    stack.pop_back();
  }
}

std::string render_py_value(const PyValue& value) {
  ValueWriter out;
  write_py_value(out, value);
  // take() moves the writer's buffer out, and its view is copied into the returned string.
  return std::string(std::move(out).take().view());
}

std::string render_py_value_list(const std::vector<PyValue>& values) {
  ValueWriter out;
  out.open_list();
  // Each value is written as a separate tree into the one open list, so the values become its
  // elements in order.
  for (const PyValue& v : values) write_py_value(out, v);
  out.close();
  return std::string(std::move(out).take().view());
}

SourceBuffer generate_python_template(SourceBuffer values_list) {
  // Written around the list in place: the list is most of the source.
  values_list.prepend("def generate_template():\n    body = ");
  values_list.append("\n    return body\n");
  return values_list;
}

}  // namespace velto::template_parser::lang
