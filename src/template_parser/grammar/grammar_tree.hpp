#pragma once
// The result of a successful grammar run: rule matches with byte spans, stored flat in
// document (pre-)order. A node's children follow it directly; `next` is the index just past
// its subtree, which is also where its next sibling (if any) starts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "template_parser/grammar/grammar_rule.hpp"

namespace velto::template_parser::grammar {

// One node, as read from a tree.
struct GrammarNode {
  GrammarRule rule;
  uint32_t start;  // first matched byte
  uint32_t end;    // just past the match; == start for an empty match
  uint32_t next;   // index just past this node's subtree in the tree's node list
};

// A node as stored, without its rule: the rules are kept in a byte array beside the spans, so
// that a node takes 13 bytes instead of a padded 16.
struct NodeSpan {
  uint32_t start;
  uint32_t end;
  uint32_t next;
};

// One malloc'd block that grows in place where it can (realloc); large blocks are mapped from
// the system instead (see grammar_tree.cpp).
class NodeBlock {
 public:
  NodeBlock() = default;
  NodeBlock(NodeBlock&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), bytes_(std::exchange(o.bytes_, 0)),
        mapped_(std::exchange(o.mapped_, false)) {}
  NodeBlock& operator=(NodeBlock&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      bytes_ = std::exchange(o.bytes_, 0);
      mapped_ = std::exchange(o.mapped_, false);
    }
    return *this;
  }
  NodeBlock(const NodeBlock&) = delete;
  NodeBlock& operator=(const NodeBlock&) = delete;
  ~NodeBlock() { release(); }

  void* data() const { return data_; }
  // Usable bytes (for a mapped block, the whole mapping).
  size_t bytes() const { return bytes_; }
  // Resizes the block to at least `bytes`, keeping the first `used` bytes; throws
  // std::bad_alloc when memory runs out.
  void reallocate(size_t bytes, size_t used);
  // Gives back what lies past the first `used` bytes: a far too large malloc'd block is
  // shrunk, a mapped one loses its pages past them.
  void trim(size_t used);
  // Gives the pages wholly inside [from, to) back to the system (a mapped block only): what
  // they held reads as zeros from then on.
  void discard(size_t from, size_t to) noexcept;


 private:
  void release() noexcept;

  void* data_ = nullptr;
  size_t bytes_ = 0;
  bool mapped_ = false;
};

// The node list of one run: a push is a bounds check and two stores, and the run's list
// becomes the tree's without a copy.
class NodeBuffer {
 public:
  NodeBuffer() = default;
  explicit NodeBuffer(size_t capacity) { reserve(capacity); }
  // A moved-from buffer is empty, with no room.
  NodeBuffer(NodeBuffer&& o) noexcept
      : spans_(std::move(o.spans_)), rules_(std::move(o.rules_)),
        size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)),
        discarded_(std::exchange(o.discarded_, 0)) {}
  NodeBuffer& operator=(NodeBuffer&& o) noexcept {
    if (this != &o) {
      spans_ = std::move(o.spans_);
      rules_ = std::move(o.rules_);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
      discarded_ = std::exchange(o.discarded_, 0);
    }
    return *this;
  }

  size_t size() const { return size_; }
  GrammarRule rule(size_t i) const { return rules()[i]; }
  const NodeSpan& span(size_t i) const { return spans()[i]; }
  GrammarNode node(size_t i) const {
    const NodeSpan& s = span(i);
    return {rule(i), s.start, s.end, s.next};
  }
  void set_rule(size_t i, GrammarRule r) { rules()[i] = r; }
  void set_end(size_t i, uint32_t end) { spans()[i].end = end; }
  void set_next(size_t i, uint32_t next) { spans()[i].next = next; }

  [[gnu::always_inline]] void push(GrammarRule r, uint32_t start, uint32_t end, uint32_t next) {
    if (size_ == capacity_) [[unlikely]] reserve(capacity_ * 2 + 64);
    spans()[size_] = {start, end, next};
    rules()[size_] = r;
    ++size_;
  }
  // Drops the nodes from `n` on (a failed match's).
  void truncate(size_t n) { size_ = n; }
  // Gives back the memory of the nodes before `n`, which must never be read again, in steps
  // of a few MiB; on a block too small to be mapped it does nothing.
  void discard_before(size_t n) noexcept {
    const size_t upto = n * sizeof(NodeSpan);
    if (upto < discarded_ + kDiscardStep) return;
    spans_.discard(std::max<size_t>(discarded_, 1), upto);  // the first page, with the root, stays
    discarded_ = upto;
  }
  // Gives back a reservation that turned out far too large.
  void trim() {
    spans_.trim(size_ * sizeof(NodeSpan));
    rules_.trim(size_ * sizeof(GrammarRule));
    capacity_ = std::min(spans_.bytes() / sizeof(NodeSpan), rules_.bytes() / sizeof(GrammarRule));
  }

 private:
  static_assert(std::is_trivially_copyable_v<NodeSpan>, "nodes are moved with realloc");

  NodeSpan* spans() const { return static_cast<NodeSpan*>(spans_.data()); }
  GrammarRule* rules() const { return static_cast<GrammarRule*>(rules_.data()); }
  void reserve(size_t capacity) {
    spans_.reallocate(capacity * sizeof(NodeSpan), size_ * sizeof(NodeSpan));
    rules_.reallocate(capacity * sizeof(GrammarRule), size_ * sizeof(GrammarRule));
    capacity_ = std::min(spans_.bytes() / sizeof(NodeSpan), rules_.bytes() / sizeof(GrammarRule));
  }

  static constexpr size_t kDiscardStep = size_t{2} << 20;

  NodeBlock spans_;
  NodeBlock rules_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t discarded_ = 0;  // bytes of spans_ given back
};

class GrammarTree;

// A handle on one node of a tree: its rule, span, text and children in order. Cheap to copy;
// valid while the tree (and the text the tree was run over) lives.
class GrammarMatch {
 public:
  GrammarMatch(const GrammarTree* tree, uint32_t index) : tree_(tree), index_(index) {}

  inline GrammarNode node() const;
  inline GrammarRule rule() const;
  inline uint32_t start() const;
  inline uint32_t end() const;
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
  size_t node_count() const { return nodes_.size(); }
  GrammarNode node(uint32_t index) const { return nodes_.node(index); }
  // The top-level matches, in order (for the start rule `template`: exactly one).
  GrammarMatch::Children roots() const {
    return GrammarMatch::Children(this, 0, static_cast<uint32_t>(nodes_.size()));
  }
  GrammarMatch at(uint32_t index) const { return GrammarMatch(this, index); }
  const NodeBuffer& buffer() const { return nodes_; }
  // The nodes before `index` will not be read again (see NodeBuffer::discard_before).
  void discard_nodes_before(uint32_t index) noexcept { nodes_.discard_before(index); }

 private:
  std::string_view text_;
  NodeBuffer nodes_;
};

GrammarNode GrammarMatch::node() const { return tree_->node(index_); }
GrammarRule GrammarMatch::rule() const { return tree_->buffer().rule(index_); }
uint32_t GrammarMatch::start() const { return tree_->buffer().span(index_).start; }
uint32_t GrammarMatch::end() const { return tree_->buffer().span(index_).end; }
std::string_view GrammarMatch::text() const {
  const NodeSpan& n = tree_->buffer().span(index_);
  return tree_->text().substr(n.start, n.end - n.start);
}
GrammarMatch::Children GrammarMatch::children() const {
  return Children(tree_, index_ + 1, tree_->buffer().span(index_).next);
}
bool GrammarMatch::has_children() const { return tree_->buffer().span(index_).next > index_ + 1; }
size_t GrammarMatch::child_count() const { return children().size(); }
GrammarMatch::Children::iterator& GrammarMatch::Children::iterator::operator++() {
  index_ = tree_->buffer().span(index_).next;
  return *this;
}

}  // namespace velto::template_parser::grammar
