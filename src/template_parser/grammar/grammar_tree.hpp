#pragma once
// The result of a successful grammar run: rule matches with byte spans, stored flat in
// document (pre-)order. A node's children follow it directly; `next` is the index just past
// its subtree, which is also where its next sibling (if any) starts.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "template_parser/grammar/grammar_rule.hpp"

namespace velto::template_parser::grammar {

struct GrammarNode {
  GrammarRule rule;
  uint32_t start;  // first matched byte
  uint32_t end;    // just past the match; == start for an empty match
  uint32_t next;   // index just past this node's subtree in GrammarTree::nodes()
};

static_assert(std::is_trivially_copyable_v<GrammarNode>, "nodes are moved with realloc");

// The node list of one run: one malloc'd block that grows in place where it can (realloc), so
// a push is a bounds check and a store, and the run's list becomes the tree's without a copy.
class NodeBuffer {
 public:
  NodeBuffer() = default;
  explicit NodeBuffer(size_t capacity) { reallocate(capacity); }
  NodeBuffer(NodeBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)), mapped_bytes_(std::exchange(o.mapped_bytes_, 0)) {}
  NodeBuffer& operator=(NodeBuffer&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
      mapped_bytes_ = std::exchange(o.mapped_bytes_, 0);
    }
    return *this;
  }
  NodeBuffer(const NodeBuffer&) = delete;
  NodeBuffer& operator=(const NodeBuffer&) = delete;
  ~NodeBuffer() { release(); }

  size_t size() const { return size_; }
  GrammarNode& operator[](size_t i) { return data_[i]; }
  const GrammarNode& operator[](size_t i) const { return data_[i]; }
  std::span<const GrammarNode> view() const { return {data_, size_}; }

  [[gnu::always_inline]] void push(const GrammarNode& n) {
    if (size_ == capacity_) [[unlikely]] reallocate(capacity_ * 2 + 64);
    data_[size_++] = n;
  }
  // Drops the nodes from `n` on (a failed match's).
  void truncate(size_t n) { size_ = n; }
  // Gives back a reservation that turned out far too large.
  void trim() {
    if (capacity_ > 2 * size_ + 1024) reallocate(size_);
  }

 private:
  // Resizes the block, keeping the nodes; throws std::bad_alloc when memory runs out.
  void reallocate(size_t capacity);
  void release() noexcept;

  GrammarNode* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_bytes_ = 0;  // a block mapped from the system (large ones): its length; else 0
};

class GrammarTree;

// A handle on one node of a tree: its rule, span, text and children in order. Cheap to copy;
// valid while the tree (and the text the tree was run over) lives.
class GrammarMatch {
 public:
  GrammarMatch(const GrammarTree* tree, uint32_t index) : tree_(tree), index_(index) {}

  inline const GrammarNode& node() const;
  GrammarRule rule() const { return node().rule; }
  uint32_t start() const { return node().start; }
  uint32_t end() const { return node().end; }
  inline std::string_view text() const;
  uint32_t index() const { return index_; }

  class Children;
  inline Children children() const;
  inline bool has_children() const;
  inline size_t child_count() const;
  // The first child; only when has_children().
  GrammarMatch first_child() const { return GrammarMatch(tree_, index_ + 1); }

  bool operator==(const GrammarMatch& o) const { return tree_ == o.tree_ && index_ == o.index_; }

 private:
  const GrammarTree* tree_;
  uint32_t index_;
};

// Iterates sibling nodes in [first, last) of a tree's node list.
class GrammarMatch::Children {
 public:
  class iterator {
   public:
    using value_type = GrammarMatch;
    using difference_type = std::ptrdiff_t;
    iterator(const GrammarTree* tree, uint32_t index) : tree_(tree), index_(index) {}
    GrammarMatch operator*() const { return GrammarMatch(tree_, index_); }
    inline iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

   private:
    const GrammarTree* tree_;
    uint32_t index_;
  };

  Children(const GrammarTree* tree, uint32_t first, uint32_t last)
      : tree_(tree), first_(first), last_(last) {}
  iterator begin() const { return iterator(tree_, first_); }
  iterator end() const { return iterator(tree_, last_); }
  bool empty() const { return first_ == last_; }
  size_t size() const {
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
  }

 private:
  const GrammarTree* tree_;
  uint32_t first_;
  uint32_t last_;
};

class GrammarTree {
 public:
  GrammarTree(std::string_view text, NodeBuffer nodes) : text_(text), nodes_(std::move(nodes)) {}

  // The text that the run read; node offsets point into it.
  std::string_view text() const { return text_; }
  std::span<const GrammarNode> nodes() const { return nodes_.view(); }
  // The top-level matches, in order (for the start rule `template`: exactly one).
  GrammarMatch::Children roots() const {
    return GrammarMatch::Children(this, 0, static_cast<uint32_t>(nodes_.size()));
  }
  GrammarMatch at(uint32_t index) const { return GrammarMatch(this, index); }
  const GrammarNode& node(uint32_t index) const { return nodes_[index]; }

 private:
  std::string_view text_;
  NodeBuffer nodes_;
};

const GrammarNode& GrammarMatch::node() const { return tree_->node(index_); }
std::string_view GrammarMatch::text() const {
  const GrammarNode& n = node();
  return tree_->text().substr(n.start, n.end - n.start);
}
GrammarMatch::Children GrammarMatch::children() const {
  return Children(tree_, index_ + 1, node().next);
}
bool GrammarMatch::has_children() const { return node().next > index_ + 1; }
size_t GrammarMatch::child_count() const { return children().size(); }
GrammarMatch::Children::iterator& GrammarMatch::Children::iterator::operator++() {
  index_ = tree_->node(index_).next;
  return *this;
}

}  // namespace velto::template_parser::grammar
