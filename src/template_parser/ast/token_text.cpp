/*
 * Allocates text blocks, with the header and the characters in one allocation, and drops counts on
 * them. A release either subtracts one from the atomic count or, while a TextReleaseBatch is open
 * on the thread, adds to that thread's pending sum; settle subtracts the sum in one step. Slices
 * share their block, and a TokenLease hands out counts from the batch it already holds.
 */
#include "template_parser/ast/token_text.hpp"

#include <cstring>
#include <new>

namespace velto::template_parser::ast {

namespace text_detail {

TextBlock* new_block(std::string_view text) {
  // An empty text gets no block, so every empty TokenText has a null block_.
  if (text.empty()) return nullptr;
  void* memory = ::operator new(sizeof(TextBlock) + text.size());
  char* chars = static_cast<char*>(memory) + sizeof(TextBlock);
  std::memcpy(chars, text.data(), text.size());
  // The header is built at the start of the allocation; the count of 1 belongs to the caller.
  return new (memory) TextBlock{{1}, std::string_view(chars, text.size())};
}

constinit thread_local PendingRelease* pending_release __attribute__((tls_model("initial-exec"))) = nullptr;

void settle(PendingRelease& pending) noexcept {
  // fetch_sub returns the previous count, so equality means this subtraction reached zero: with
  // refs 5 and a pending count of 5, the block is freed. A pending count of 0 touches nothing.
  if (pending.count && pending.block->refs.fetch_sub(pending.count, std::memory_order_acq_rel) == pending.count)
    release_block(pending.block);
  pending = {nullptr, 0};
}

void release_counted(TextBlock* block) noexcept {
  if (PendingRelease* pending = pending_release) {
    // The pending record holds one block at a time, so a release on another block settles the
    // earlier one first.
    if (pending->block != block) {
      settle(*pending);
      pending->block = block;
    }
    ++pending->count;
  } else if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    release_block(block);
  }
}

void release_block(TextBlock* block) noexcept {
  block->~TextBlock();
  ::operator delete(block);
}

}  // namespace text_detail

SourceText SourceText::copy_of(std::string_view text) {
  SourceText out;
  out.block_ = text_detail::new_block(text);
  return out;
}

TokenText TokenText::slice(size_t pos, size_t n) const {
  const std::string_view part = substr(pos, n);
  if (part.empty()) return {};
  const size_t offset = offset_ + pos;
  // Offsets are 32-bit: a slice past 4 GiB of a longer text of its own is copied instead.
  if (offset >= kWhole) return TokenText(part);
  return TokenText(text_detail::retain(block_), offset, part.size());
}

TokenText TokenLease::slice(const TokenText& text, size_t pos, size_t n) {
  // A text that does not view the leased block is sliced as usual, with its atomic count.
  if (!block_ || text.block_ != block_) return text.slice(pos, n);
  const std::string_view part = text.substr(pos, n);
  if (part.empty()) return {};
  // The source fits 32-bit offsets, so any span of it does.
  return TokenText(take(), text.offset_ + pos, part.size());
}

void TokenLease::give_back() noexcept {
  // All counts still unused are returned at once; if they were the last ones, the block is freed.
  if (block_ && block_->refs.fetch_sub(left_, std::memory_order_acq_rel) == left_)
    text_detail::release_block(block_);
}

}  // namespace velto::template_parser::ast
