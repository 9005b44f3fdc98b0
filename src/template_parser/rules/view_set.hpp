#pragma once
// A set of string views for the few names one tag or binding holds: the first few are kept in
// place and scanned, so that the usual set costs no allocation; past them a hash index takes
// over. The viewed text must outlive the set.

#include <array>
#include <cstddef>
#include <forward_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "support/ascii.hpp"
#include "template_parser/lang/identifier.hpp"

namespace velto::template_parser::rules {

class ViewSet {
 public:
  // Adds `s`; false when an equal view was already present.
  bool insert(std::string_view s) {
    if (contains(s)) return false;
    if (size_ < kInPlace) {
      in_place_[size_++] = s;
      return true;
    }
    if (index_.empty()) index_.insert(in_place_.begin(), in_place_.end());
    index_.insert(s);
    ++size_;
    return true;
  }
  bool contains(std::string_view s) const {
    if (size_ > kInPlace) return index_.count(s) != 0;
    for (size_t i = 0; i < size_; ++i)
      if (in_place_[i] == s) return true;
    return false;
  }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kInPlace = 8;
  std::array<std::string_view, kInPlace> in_place_;
  size_t size_ = 0;
  std::unordered_set<std::string_view> index_;  // every name, once past kInPlace
};

// The NFKC forms of names, as views: an ASCII name is its own form and is viewed where it
// stands (that text must outlive the views); the forms of the others are kept here.
class NormalForms {
 public:
  std::string_view of(std::string_view name) {
    if (support::is_ascii_text(name)) return name;
    return owned_.emplace_front(lang::normalize_identifier(name));
  }

 private:
  std::forward_list<std::string> owned_;  // allocates nothing until a form is kept
};

}  // namespace velto::template_parser::rules
