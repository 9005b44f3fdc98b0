#pragma once
// Orders of the analysis results: by position, then by the name's bytes.

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <vector>

#include "template_parser/script/script_facts.hpp"

namespace velto::template_parser::script {

// By start, then end, then name (bytewise, a proper prefix first).
inline void sort_free_identifiers(std::vector<FreeIdentifierRange>& ids) {
  std::sort(ids.begin(), ids.end(), [](const FreeIdentifierRange& x, const FreeIdentifierRange& y) {
    return std::tie(x.start, x.end, x.name) < std::tie(y.start, y.end, y.name);
  });
}

// The first position at or after `from` in the sorted `list` whose element is not below
// `value` (by `below(element, value)`). The walks ask in source order, so the answer is
// mostly a step or two on from the last one: stepping costs less than a search, which
// mispredicts a branch at every halving; past a few steps it searches the rest.
template <class T, class V, class Below>
size_t first_not_below(const std::vector<T>& list, size_t from, const V& value, Below below) {
  for (int step = 0; step < 8; ++step, ++from)
    if (from == list.size() || !below(list[from], value)) return from;
  return static_cast<size_t>(std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(from),
                                              list.end(), value, below) - list.begin());
}

// Drops each element equal to the one kept just before it.
template <class T>
void drop_adjacent_duplicates(std::vector<T>& items) {
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace velto::template_parser::script
