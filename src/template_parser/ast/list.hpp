#pragma once
// A list with value semantics in one pointer: the tree has many list fields and most of them
// are empty or short, so an empty list allocates nothing and a full one keeps its size and
// capacity in an 8-byte header in front of its elements (one allocation). Lists built from a known
// count are exact in size, so a finished tree holds no spare capacity.
//
// The element type may be incomplete where a List member is declared (as with std::vector);
// it must be complete, and nothrow movable, where the list is used.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "template_parser/ast/storage.hpp"

namespace velto::template_parser::ast {

template <class T>
class List {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  List() noexcept = default;
  List(std::initializer_list<T> values) : List(values.begin(), values.end()) {}
  template <class It>
    requires(!std::is_integral_v<It>)
  List(It first, It last) {
    append_copies(first, last);
  }
  // Takes the elements of a vector built elsewhere (exact in size).
  List(std::vector<T>&& values) {  // NOLINT: converts implicitly, as the tree's builders assign vectors
    if (values.empty()) return;
    rep_ = allocate(values.size());
    std::uninitialized_move(values.begin(), values.end(), data());
    rep_->size = static_cast<uint32_t>(values.size());
    values.clear();
  }
  List(const std::vector<T>& values) : List(values.begin(), values.end()) {}  // NOLINT
  List(const List& o) : List(o.begin(), o.end()) {}
  List(List&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
  ~List() { release(); }

  List& operator=(const List& o) {
    if (this != &o) List(o).swap(*this);
    return *this;
  }
  List& operator=(List&& o) noexcept {
    if (this != &o) List(std::move(o)).swap(*this);
    return *this;
  }
  List& operator=(std::vector<T>&& values) { return *this = List(std::move(values)); }
  List& operator=(const std::vector<T>& values) { return *this = List(values); }
  List& operator=(std::initializer_list<T> values) { return *this = List(values); }

  void swap(List& o) noexcept { std::swap(rep_, o.rep_); }
  friend void swap(List& a, List& b) noexcept { a.swap(b); }

  size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  size_t capacity() const noexcept { return rep_ ? rep_->capacity : 0; }
  bool empty() const noexcept { return size() == 0; }

  T* data() noexcept { return rep_ ? elements(rep_) : nullptr; }
  const T* data() const noexcept { return rep_ ? elements(rep_) : nullptr; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size(); }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size(); }
  const T* cbegin() const noexcept { return begin(); }
  const T* cend() const noexcept { return end(); }
  std::reverse_iterator<T*> rbegin() noexcept { return std::reverse_iterator<T*>(end()); }
  std::reverse_iterator<T*> rend() noexcept { return std::reverse_iterator<T*>(begin()); }
  std::reverse_iterator<const T*> rbegin() const noexcept { return std::reverse_iterator<const T*>(end()); }
  std::reverse_iterator<const T*> rend() const noexcept { return std::reverse_iterator<const T*>(begin()); }

  T& operator[](size_t i) noexcept { return data()[i]; }
  const T& operator[](size_t i) const noexcept { return data()[i]; }
  T& at(size_t i) {
    if (i >= size()) throw std::out_of_range("List::at");
    return data()[i];
  }
  const T& at(size_t i) const {
    if (i >= size()) throw std::out_of_range("List::at");
    return data()[i];
  }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size() - 1]; }
  const T& back() const noexcept { return data()[size() - 1]; }

  operator std::span<const T>() const noexcept { return {data(), size()}; }  // NOLINT
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
  operator std::vector<T>() const { return to_vector(); }  // NOLINT: a copy, as a vector assigned one

  void reserve(size_t n) {
    if (n > capacity()) relocate(n);
  }
  void shrink_to_fit() {
    if (size() == 0) {
      release();
    } else if (size() < capacity()) {
      relocate(size());
    }
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // Built before the move: the arguments may be elements of this list.
      T value(std::forward<Args>(args)...);
      relocate(grown());
      ::new (static_cast<void*>(end())) T(std::move(value));
    } else {
      ::new (static_cast<void*>(end())) T(std::forward<Args>(args)...);
    }
    ++rep_->size;
    return back();
  }
  void pop_back() noexcept {
    std::destroy_at(&back());
    --rep_->size;
  }

  T* insert(const T* pos, const T& value) {
    if (pos == end()) return &emplace_back(value);
    return insert_tail(pos, List{value});
  }
  T* insert(const T* pos, T&& value) {
    if (pos == end()) return &emplace_back(std::move(value));
    List one;
    one.emplace_back(std::move(value));
    return insert_tail(pos, std::move(one));
  }
  template <class It>
    requires(!std::is_integral_v<It>)
  T* insert(const T* pos, It first, It last) {
    if (pos == end()) return append(first, last);
    return insert_tail(pos, List(first, last));
  }

  T* erase(const T* pos) noexcept { return erase(pos, pos + 1); }
  T* erase(const T* first, const T* last) noexcept {
    T* f = begin() + (first - begin());
    T* l = begin() + (last - begin());
    if (f == l) return f;
    T* new_end = std::move(l, end(), f);
    std::destroy(new_end, end());
    rep_->size = static_cast<uint32_t>(new_end - begin());
    return f;
  }

  void clear() noexcept {
    if (!rep_) return;
    std::destroy(begin(), end());
    rep_->size = 0;
  }

  void resize(size_t n) {
    if (n <= size()) {
      erase(begin() + n, end());
      return;
    }
    reserve(n);
    T* first = end();
    T* last = begin() + n;
    std::uninitialized_value_construct(first, last);  // destroys what it made if one throws
    rep_->size = static_cast<uint32_t>(n);
  }

  friend bool operator==(const List& a, const List& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const List& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Two 32-bit counts: with the allocator's own word, a list of 16-byte multiples then fills
  // its block exactly.
  struct Rep {
    uint32_t size;
    uint32_t capacity;
  };

  static T* elements(Rep* rep) noexcept { return reinterpret_cast<T*>(rep + 1); }
  static const T* elements(const Rep* rep) noexcept { return reinterpret_cast<const T*>(rep + 1); }

  static Rep* allocate(size_t capacity) {
    static_assert(alignof(T) <= sizeof(Rep), "elements follow an 8-byte header");
    if (capacity > std::numeric_limits<uint32_t>::max() ||
        capacity > (std::numeric_limits<size_t>::max() - sizeof(Rep)) / sizeof(T))
      throw std::bad_alloc();
    Rep* rep = static_cast<Rep*>(ast::allocate(sizeof(Rep) + capacity * sizeof(T)));
    rep->size = 0;
    rep->capacity = static_cast<uint32_t>(capacity);
    return rep;
  }

  void release() noexcept {
    if (!rep_) return;
    std::destroy(begin(), end());
    ast::deallocate(rep_);
    rep_ = nullptr;
  }

  size_t grown() const noexcept { return capacity() == 0 ? 1 : capacity() * 2; }

  // Moves the elements to an allocation of `capacity` (>= size()); on a failed allocation
  // the list is unchanged.
  void relocate(size_t capacity) {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    Rep* rep = allocate(capacity);
    if (rep_) {
      std::uninitialized_move(begin(), end(), elements(rep));
      rep->size = rep_->size;
      release();
    }
    rep_ = rep;
  }

  template <class It>
  void append_copies(It first, It last) {
    const auto n = static_cast<size_t>(std::distance(first, last));
    if (n == 0) return;
    Rep* rep = allocate(n);
    try {
      std::uninitialized_copy(first, last, elements(rep));
    } catch (...) {
      ast::deallocate(rep);
      throw;
    }
    rep->size = static_cast<uint32_t>(n);
    rep_ = rep;
  }

  // Copies (or moves, through move iterators) the range to the end; the range may lie in
  // this list, so a new allocation takes it before the elements move there.
  template <class It>
  T* append(It first, It last) {
    const size_t at = size();
    const auto n = static_cast<size_t>(std::distance(first, last));
    if (n == 0) return end();
    if (at + n <= capacity()) {
      std::uninitialized_copy(first, last, end());  // destroys what it made if one throws
    } else {
      static_assert(std::is_nothrow_move_constructible_v<T>);
      Rep* rep = allocate(std::max(at + n, grown()));
      try {
        std::uninitialized_copy(first, last, elements(rep) + at);
      } catch (...) {
        ast::deallocate(rep);
        throw;
      }
      if (rep_) {
        std::uninitialized_move(begin(), end(), elements(rep));
        release();
      }
      rep_ = rep;
    }
    rep_->size = static_cast<uint32_t>(at + n);
    return begin() + at;
  }

  // Moves the elements of `tail` to the end, then rotates them into place at `pos`.
  T* insert_tail(const T* pos, List&& tail) {
    const size_t at = static_cast<size_t>(pos - begin());
    const size_t n = tail.size();
    if (n == 0) return begin() + at;
    if (size() + n > capacity()) relocate(std::max(size() + n, grown()));
    std::uninitialized_move(tail.begin(), tail.end(), end());
    rep_->size += static_cast<uint32_t>(n);
    tail.clear();
    std::rotate(begin() + at, end() - n, end());
    return begin() + at;
  }

  Rep* rep_ = nullptr;
};

}  // namespace velto::template_parser::ast
