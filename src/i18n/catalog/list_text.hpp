#pragma once
// Lists in messages: the items' texts between two brackets, separated by ", "
// ("[a, b]", "{\"x\", \"y\"}").

#include <string>

namespace velto::i18n::catalog {

template <class List, class Text>
std::string bracketed(const List& items, char open, char close, Text text) {
  std::string out(1, open);
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += text(item);
  }
  out += close;
  return out;
}

}  // namespace velto::i18n::catalog
