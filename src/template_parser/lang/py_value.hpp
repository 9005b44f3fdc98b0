#pragma once
// PyValue: a compiled value as a tree, and its rendering as Python source. The compiler
// writes its values straight through a ValueWriter; the tree serves where values are built
// by hand (and renders through the same writer).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "template_parser/lang/source_buffer.hpp"

namespace velto::template_parser::lang {

struct PyValue {
  // The discriminant order is part of the interface.
  enum class Kind : uint8_t { Raw, TripleQuoted, Quoted, Int, Bool, Tuple, List, Call };

  Kind kind = Kind::Raw;
  std::string text;             // Raw, TripleQuoted, Quoted; the callee name of a Call
  size_t int_value = 0;         // Int
  bool bool_value = false;      // Bool
  std::vector<PyValue> items;   // Tuple, List; the arguments of a Call

  static PyValue raw(std::string text);
  static PyValue triple_quoted(std::string text);
  static PyValue quoted(std::string text);
  static PyValue integer(size_t value);
  static PyValue boolean(bool value);
  static PyValue tuple(std::vector<PyValue> items);
  static PyValue list(std::vector<PyValue> items);
  static PyValue call(std::string name, std::vector<PyValue> args);
};

class ValueWriter;

// Writes the source text of one value.
void write_py_value(ValueWriter& out, const PyValue& value);
// Source text of one value.
std::string render_py_value(const PyValue& value);
// "[" + the renderings joined by ", " + ",]", or "[]" when empty.
std::string render_py_value_list(const std::vector<PyValue>& values);
// The whole `def generate_template():` function around a rendered list.
SourceBuffer generate_python_template(SourceBuffer values_list);

}  // namespace velto::template_parser::lang
