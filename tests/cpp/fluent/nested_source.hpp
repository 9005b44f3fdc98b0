#pragma once
// A message "k" whose value nests `open` ... `close` n times around `middle`: the hostile
// nesting the parser and the walker are tested with.

#include <string>

namespace velto::testing {

inline std::string nested(const std::string& open, const std::string& middle, const std::string& close, int n) {
  std::string s = "k = ";
  for (int i = 0; i < n; ++i) s += open;
  s += middle;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

}  // namespace velto::testing
