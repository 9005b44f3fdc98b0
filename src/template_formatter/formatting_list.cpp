// The model's list of active formatting elements, and the adoption agency that reads it.

#include <algorithm>

#include "support/ascii.hpp"
#include "template_formatter/tree_model.hpp"

namespace velto::template_formatter::page {

void TreeModel::add_formatting(const Tag& tag, uint32_t at) {
  std::string key = tag.name;
  key += '\0';
  key += tag.digest;
  for (const Attribute& a : tag.kept) {
    key += support::ascii_lowercase(a.name);
    key += '\0';
    key += a.value;
    key += '\0';
  }
  Segment& s = segments_.back();
  std::vector<uint32_t>& same = list_of(s.by_key, key);
  // Three of a kind since the last marker: the earliest one leaves the list.
  if (same.size() >= 3) {
    list_[same.front()].alive = false;
    unlink(same.front());
    same.erase(same.begin());
    --listed_;
  }
  const auto k = static_cast<uint32_t>(list_.size());
  same.push_back(k);
  list_of(s.by_name, tag.name).push_back(k);
  // The element just pushed is the entry's.
  Open& element = stack_.back();
  const auto top = static_cast<int32_t>(stack_.size() - 1);
  uint32_t kinds = 0;
  for (size_t b = 0; b < kBoundCount; ++b)
    if (element.below[b] == top) kinds |= 1u << b;
  list_.push_back({std::move(key), at, true, top, s.tail, -1, kinds, element.handed, element.own});
  if (s.tail >= 0) {
    list_[static_cast<size_t>(s.tail)].next = static_cast<int32_t>(k);
  } else {
    s.head = static_cast<int32_t>(k);
  }
  s.tail = static_cast<int32_t>(k);
  element.entry = k;
  ++listed_;
}

void TreeModel::unlink(size_t k) {
  Segment& s = segments_.back();
  Entry& e = list_[k];
  if (e.prev >= 0) {
    list_[static_cast<size_t>(e.prev)].next = e.next;
  } else {
    s.head = e.next;
  }
  if (e.next >= 0) {
    list_[static_cast<size_t>(e.next)].prev = e.prev;
  } else {
    s.tail = e.prev;
  }
}

void TreeModel::reconstruct() {
  const Segment& s = segments_.back();
  int32_t first = s.tail;
  if (first < 0 || list_[static_cast<size_t>(first)].open_at >= 0) return;
  while (list_[static_cast<size_t>(first)].prev >= 0 &&
         list_[static_cast<size_t>(list_[static_cast<size_t>(first)].prev)].open_at < 0)
    first = list_[static_cast<size_t>(first)].prev;
  for (int32_t k = first; k >= 0; k = list_[static_cast<size_t>(k)].next) {
    Entry& e = list_[static_cast<size_t>(k)];
    const auto at = static_cast<int32_t>(stack_.size());
    Open o{e.key.substr(0, e.key.find('\0')), {}, Ns::Html, false, false, mode(), {}, e.handed, e.own, k, e.kinds};
    for (size_t b = 0; b < kBoundCount; ++b)
      o.below[b] = (e.kinds >> b) & 1u ? at : (stack_.empty() ? -1 : stack_.back().below[b]);
    e.handed->push_back(static_cast<uint32_t>(at));
    e.own->push_back(static_cast<uint32_t>(at));
    e.open_at = at;
    o.depth = depth_above();
    stack_.push_back(std::move(o));
  }
}

void TreeModel::insert_marker() {
  list_.push_back({{}, 0, true, -1, -1, -1, 0, nullptr, nullptr});
  ++listed_;
  segments_.push_back({list_.size(), -1, -1, {}, {}});
}

void TreeModel::clear_to_marker() {
  Segment& s = segments_.back();
  size_t alive = 0;
  for (const auto& [key, entries] : s.by_key) alive += entries.size();
  listed_ -= alive;
  if (segments_.size() == 1) {
    list_.clear();
    s = {0, -1, -1, {}, {}};
    return;
  }
  list_.resize(s.start - 1);  // the marker too
  --listed_;
  segments_.pop_back();
}

int64_t TreeModel::newest_entry(std::string_view name) {
  Segment& s = segments_.back();
  const auto it = s.by_name.find(name);
  if (it == s.by_name.end()) return -1;
  std::vector<uint32_t>& entries = it->second;
  while (!entries.empty() && !list_[entries.back()].alive) entries.pop_back();
  return entries.empty() ? int64_t{-1} : int64_t{entries.back()};
}

void TreeModel::remove_newest_entry(size_t k) {
  Segment& s = segments_.back();
  Entry& e = list_[k];
  // The newest entry of its name is the newest of its key.
  s.by_key.find(e.key)->second.pop_back();
  s.by_name.find(std::string_view(e.key).substr(0, e.key.find('\0')))->second.pop_back();
  e.alive = false;
  unlink(k);
  --listed_;
}

void TreeModel::remove_entry(size_t k) {
  Segment& s = segments_.back();
  Entry& e = list_[k];
  std::vector<uint32_t>& same = s.by_key.find(e.key)->second;
  same.erase(std::find(same.begin(), same.end(), static_cast<uint32_t>(k)));
  e.alive = false;  // by_name lets it go lazily
  e.open_at = -1;
  unlink(k);
  --listed_;
}

bool TreeModel::listed(size_t node) const {
  const int32_t k = stack_[node].entry;
  return k >= 0 && list_[static_cast<size_t>(k)].alive &&
         list_[static_cast<size_t>(k)].open_at == static_cast<int32_t>(node);
}

void TreeModel::adopt(const std::string& n) {
  // An element of the name that is current and off the list (one the agency left open, or
  // the oldest of four alike) is popped, and nothing else.
  if (current_is(n) && !listed(stack_.size() - 1)) return pop();
  for (int outer = 0; outer < 8; ++outer) {
    const int64_t entry = newest_entry(n);
    // With no entry since the last marker the builder ignores the tag, even where an element
    // of the name is open above the last special one.
    if (entry < 0) return;
    const int32_t fe = list_[static_cast<size_t>(entry)].open_at;
    if (fe < 0) {
      remove_newest_entry(static_cast<size_t>(entry));  // active but no longer open: the entry goes
      return;
    }
    if (fe < last(kScope)) return;  // out of scope: ignored
    // The furthest block: the first element above it that the builder takes for special.
    auto fb = static_cast<size_t>(fe) + 1;
    while (fb < stack_.size() && !((stack_[fb].kinds >> kBuilderSpecial) & 1u)) ++fb;
    if (fb == stack_.size()) {
      pop_to(static_cast<size_t>(fe));
      remove_newest_entry(static_cast<size_t>(entry));
      return;
    }
    // The builder walks down from the furthest block to the formatting element. Of the first
    // three elements, one in the list is copied in place and one not in it leaves the stack;
    // further down, one in the list leaves the list and stays open where it stands in the DOM,
    // and one not in it leaves the stack. Then the formatting element moves to just above the
    // furthest block (its entry, copied, stays where it is in the list).
    enum class Fate : uint8_t { Leaves, Copied, Stays };
    std::vector<Fate> fate(fb - static_cast<size_t>(fe), Fate::Leaves);
    for (size_t node = fb - 1, step = 1; node > static_cast<size_t>(fe); --node, ++step) {
      Open& o = stack_[node];
      if (!listed(node)) continue;
      if (step <= 3) {
        fate[node - static_cast<size_t>(fe)] = Fate::Copied;
      } else {
        remove_entry(static_cast<size_t>(o.entry));
        o.entry = -1;
        fate[node - static_cast<size_t>(fe)] = Fate::Stays;
      }
    }
    std::vector<Open> moved;
    moved.reserve(stack_.size() - static_cast<size_t>(fe));
    while (stack_.size() > static_cast<size_t>(fe)) {
      unindex(stack_.back());
      moved.push_back(std::move(stack_.back()));
      stack_.pop_back();
    }
    std::reverse(moved.begin(), moved.end());
    const size_t block = fb - static_cast<size_t>(fe);
    // The furthest block moves into the common ancestor, and the copies are new: none has an
    // element that left the stack above it in the DOM. What the furthest block held moves with
    // it, below the formatting element's copy; an element that stays keeps its depth.
    moved[0].gap = 0;
    moved[block].gap = 0;
    for (size_t i = 1; i < block; ++i) {
      if (fate[i] == Fate::Leaves) continue;
      const uint32_t depth = moved[i].depth;
      if (fate[i] == Fate::Copied) moved[i].gap = 0;
      push_moved(std::move(moved[i]));
      if (fate[i] == Fate::Stays) stack_.back().depth = std::max(stack_.back().depth, depth);
    }
    push_moved(std::move(moved[block]));  // the furthest block
    push_moved(std::move(moved[0]));      // the formatting element's copy, above it
    for (size_t i = block + 1; i < moved.size(); ++i) push_moved(std::move(moved[i]));
  }
}

}  // namespace velto::template_formatter::page
