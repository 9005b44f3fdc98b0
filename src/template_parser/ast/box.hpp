#pragma once
// Values held out of line with value semantics, for the large and rarely present parts of the
// syntax tree: a copy copies the value, a move moves the pointer. They live in tree storage.

#include <memory>
#include <optional>
#include <utility>

#include "template_parser/ast/storage.hpp"

namespace velto::template_parser::ast {

// A value held out of line (for a Node a copy takes its top level: bodies are shared). A
// moved-from box holds nothing and may only be destroyed or assigned to.
template <class T>
class Box {
 public:
  Box() : p_(Ptr(ast::make<T>())) {}
  Box(T value) : p_(Ptr(ast::make<T>(std::move(value)))) {}  // NOLINT: a T converts implicitly
  Box(const Box& o) : p_(Ptr(ast::make<T>(*o))) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = Ptr(ast::make<T>(*o));
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b) { return *a == *b; }

 private:
  using Ptr = std::unique_ptr<T, Destroy>;
  Ptr p_;
};

// An optional value held out of line: the interface of std::optional that the tree's users
// read, with an empty one costing a null pointer.
template <class T>
class OptionalBox {
 public:
  OptionalBox() noexcept = default;
  OptionalBox(std::nullopt_t) noexcept {}                              // NOLINT
  OptionalBox(T value) : p_(Ptr(ast::make<T>(std::move(value)))) {}  // NOLINT
  OptionalBox(std::optional<T> value) {                                // NOLINT
    if (value) p_ = Ptr(ast::make<T>(std::move(*value)));
  }
  OptionalBox(const OptionalBox& o) : p_(o.p_ ? Ptr(ast::make<T>(*o.p_)) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& o) {
    if (this != &o) p_ = o.p_ ? Ptr(ast::make<T>(*o.p_)) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { p_.reset(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }

 private:
  using Ptr = std::unique_ptr<T, Destroy>;
  Ptr p_;
};

}  // namespace velto::template_parser::ast
