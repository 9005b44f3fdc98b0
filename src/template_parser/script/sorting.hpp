#pragma once
// Orders of the analysis results: by position, then by the name's bytes.

#include <algorithm>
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

// Drops each element equal to the one kept just before it.
template <class T>
void drop_adjacent_duplicates(std::vector<T>& items) {
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace velto::template_parser::script
