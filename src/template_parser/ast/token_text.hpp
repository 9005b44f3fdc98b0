#pragma once
// The text of a Token: an immutable string with value semantics that does not own a copy per
// token. It is a span of a shared, reference-counted, immutable text block: the parser puts the
// whole parsed text into one block (a SourceText) and every token it makes views a span of it,
// so copying a token costs a counter increment and never an allocation. Text made by code or
// given from Python gets a block of its own. A copied text keeps its block alive, so nothing
// read out of a tree can dangle; the count is atomic because trees are shared across threads.
//
// Reads go through std::string_view (an implicit conversion) and the few members below;
// assigning a std::string, a string_view or a literal stores a copy of its own.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velto::template_parser::ast {

namespace text_detail {

// A block's header; the characters follow it in the same allocation.
struct TextBlock {
  std::atomic<size_t> refs;
  std::string_view text;  // the characters after the header
};

// A new block holding a copy of `text` (count 1), or null for an empty text.
TextBlock* new_block(std::string_view text);
void release_block(TextBlock* block) noexcept;

inline TextBlock* retain(TextBlock* block) noexcept {
  if (block) block->refs.fetch_add(1, std::memory_order_relaxed);
  return block;
}
// The counts released on a thread while a TextReleaseBatch is open there, for one block at
// a time.
struct PendingRelease {
  TextBlock* block;
  size_t count;
};

extern constinit thread_local PendingRelease* pending_release __attribute__((tls_model("initial-exec")));

void settle(PendingRelease& pending) noexcept;

// Out of line: a text is destroyed in many places, each of which would grow by the batch.
void release_counted(TextBlock* block) noexcept;

inline void release(TextBlock* block) noexcept {
  if (block) release_counted(block);
}

}  // namespace text_detail

// The whole text of one parse, shared by every token made from it.
class SourceText {
 public:
  SourceText() noexcept = default;
  static SourceText copy_of(std::string_view text);

  SourceText(const SourceText& o) noexcept : block_(text_detail::retain(o.block_)) {}
  SourceText(SourceText&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  SourceText& operator=(SourceText o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~SourceText() { text_detail::release(block_); }

  const std::string_view& operator*() const noexcept { return block_ ? block_->text : kEmpty; }
  const std::string_view* operator->() const noexcept { return &**this; }
  // How many holders the block has (0 for an empty text); a snapshot for tests.
  size_t use_count() const noexcept {
    return block_ ? block_->refs.load(std::memory_order_relaxed) : 0;
  }

 private:
  friend class TokenText;
  friend class TokenLease;
  static constexpr std::string_view kEmpty{""};  // data() is never null, as a string's
  text_detail::TextBlock* block_ = nullptr;
};

class TokenText;

// What compares with and concatenates to a text as a string does.
template <class S>
concept TextLike = std::is_convertible_v<const S&, std::string_view> &&
                   !std::is_same_v<std::remove_cvref_t<S>, TokenText>;

class TokenText {
 public:
  static constexpr size_t npos = std::string_view::npos;

  TokenText() noexcept = default;
  // Copies of their own.
  TokenText(std::string_view text) : TokenText(text_detail::new_block(text), 0, text.size()) {}  // NOLINT
  TokenText(const std::string& text) : TokenText(std::string_view(text)) {}                      // NOLINT
  TokenText(const char* text) : TokenText(std::string_view(text)) {}                             // NOLINT
  // The span [offset, offset + size) of `source` (the caller keeps it within the text).
  TokenText(const SourceText& source, size_t offset, size_t size)
      : TokenText(text_detail::retain(source.block_), offset, size) {}

  TokenText(const TokenText& o) noexcept
      : block_(text_detail::retain(o.block_)), offset_(o.offset_), size_(o.size_) {}
  TokenText(TokenText&& o) noexcept
      : block_(std::exchange(o.block_, nullptr)),
        offset_(std::exchange(o.offset_, 0)),
        size_(std::exchange(o.size_, 0)) {}
  TokenText& operator=(const TokenText& o) noexcept {
    TokenText(o).swap(*this);
    return *this;
  }
  TokenText& operator=(TokenText&& o) noexcept {
    TokenText(std::move(o)).swap(*this);
    return *this;
  }
  TokenText& operator=(std::string_view text) { return *this = TokenText(text); }
  TokenText& operator=(const std::string& text) { return *this = TokenText(text); }
  TokenText& operator=(const char* text) { return *this = TokenText(text); }
  ~TokenText() { text_detail::release(block_); }

  void swap(TokenText& o) noexcept {
    std::swap(block_, o.block_);
    std::swap(offset_, o.offset_);
    std::swap(size_, o.size_);
  }

  size_t size() const noexcept {
    return size_ != kWhole ? size_ : block_->text.size() - offset_;
  }
  bool empty() const noexcept { return size_ == 0; }
  const char* data() const noexcept { return block_ ? block_->text.data() + offset_ : ""; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }

  std::string_view substr(size_t pos, size_t n = npos) const { return view().substr(pos, n); }
  // The same, as a text sharing this one's block (no copy).
  TokenText slice(size_t pos, size_t n = npos) const;
  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }

  friend bool operator==(const TokenText& a, const TokenText& b) noexcept {
    return a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const TokenText& a, const TokenText& b) noexcept {
    return a.view() <=> b.view();
  }
  template <TextLike S>
  friend bool operator==(const TokenText& a, const S& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <TextLike S>
  friend std::strong_ordering operator<=>(const TokenText& a, const S& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  // size_ of a text at or over 4 GiB (only a copy of its own can be that long): the rest of
  // its block from offset_.
  static constexpr uint32_t kWhole = UINT32_MAX;

  friend class TokenLease;
  // Adopts one count of `block`.
  TokenText(text_detail::TextBlock* block, size_t offset, size_t size) noexcept
      : block_(block),
        offset_(static_cast<uint32_t>(offset)),
        size_(size < kWhole ? static_cast<uint32_t>(size) : kWhole) {}

  text_detail::TextBlock* block_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
};

// Makes the tokens of one parse over its source without an atomic operation per token: it
// takes a large batch of the block's count at once, hands one of it to each token it makes
// and gives the unused part back when it dies. It always keeps one for itself, so the count
// cannot reach zero while it lives, whatever order its tokens die in. The tokens are ordinary
// texts from then on: copying or freeing them (on any thread) uses the atomic count. One
// thread uses a lease.
class TokenLease {
 public:
  explicit TokenLease(const SourceText& source) noexcept : block_(source.block_) {
    if (block_) block_->refs.fetch_add(kBatch, std::memory_order_relaxed);
  }
  TokenLease(const TokenLease&) = delete;
  TokenLease& operator=(const TokenLease&) = delete;
  ~TokenLease() { give_back(); }

  // The span [offset, offset + size) of the source (the caller keeps it within the text).
  TokenText span(size_t offset, size_t size) noexcept { return TokenText(take(), offset, size); }
  // text.slice(pos, n), taken from the batch when text views the source.
  TokenText slice(const TokenText& text, size_t pos, size_t n = TokenText::npos);

 private:
  static constexpr size_t kBatch = size_t{1} << 20;

  text_detail::TextBlock* take() noexcept {
    if (!block_) return nullptr;
    if (--left_ == 0) {
      block_->refs.fetch_add(kBatch, std::memory_order_relaxed);
      left_ = kBatch;
    }
    return block_;
  }
  void give_back() noexcept;

  text_detail::TextBlock* block_;
  size_t left_ = kBatch;  // the part of the count held here, at least 1
};

// Freeing a tree releases one count of its source per token. While one of these is open on a
// thread, the counts released there are summed per block and given back in one atomic step
// (when it closes, or when a token of another block is released), instead of one each: the
// block lives a little longer, never shorter. Within an open one a second one changes nothing.
class TextReleaseBatch {
 public:
  TextReleaseBatch() noexcept {
    if (!text_detail::pending_release) {
      text_detail::pending_release = &pending_;
      open_ = true;
    }
  }
  TextReleaseBatch(const TextReleaseBatch&) = delete;
  TextReleaseBatch& operator=(const TextReleaseBatch&) = delete;
  ~TextReleaseBatch() {
    if (!open_) return;
    text_detail::pending_release = nullptr;
    text_detail::settle(pending_);
  }

 private:
  text_detail::PendingRelease pending_{nullptr, 0};
  bool open_ = false;
};

// Concatenation gives a std::string, as it did when the text was one.
template <TextLike S>
std::string operator+(const TokenText& a, const S& b) {
  std::string_view bv(b);
  std::string out;
  out.reserve(a.size() + bv.size());
  out.append(a.view()).append(bv);
  return out;
}
template <TextLike S>
std::string operator+(const S& a, const TokenText& b) {
  std::string_view av(a);
  std::string out;
  out.reserve(av.size() + b.size());
  out.append(av).append(b.view());
  return out;
}
inline std::string operator+(std::string&& a, const TokenText& b) {
  return std::move(a.append(b.view()));
}
inline std::string operator+(const TokenText& a, const TokenText& b) {
  std::string out(a.view());
  return out.append(b.view());
}
inline std::string operator+(const TokenText& a, char c) {
  std::string out(a.view());
  out += c;
  return out;
}
inline std::string operator+(char c, const TokenText& b) {
  std::string out(1, c);
  return out.append(b.view());
}

}  // namespace velto::template_parser::ast

template <>
struct std::hash<velto::template_parser::ast::TokenText> {
  size_t operator()(const velto::template_parser::ast::TokenText& t) const noexcept {
    return std::hash<std::string_view>{}(t.view());
  }
};
