/*
 * Writes the values that runtime calls share through a ValueWriter: (start, end) spans, optionally
 * led by the bare `source`, and tuples of quoted names. UniqueNames keeps each name once in
 * first-seen order, scanning while it is small and switching to a hash set past kScannedNames.
 */
#include "template_parser/compiler/values.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "support/ascii.hpp"

namespace velto::template_parser::compiler {

namespace {

// Below this many names a scan is cheaper than hashing.
constexpr size_t kScannedNames = 16;

}  // namespace

void write_span(ValueWriter& out, size_t start, size_t end) {
  out.open_tuple();
  out.integer(start);
  out.integer(end);
  out.close();
}

void write_source_and_span(ValueWriter& out, size_t start, size_t end) {
  out.raw("source");
  write_span(out, start, end);
}

void write_node_span(ValueWriter& out, const ast::Node& node) {
  const size_t start = node.start_tag().token.start_index();
  if (const auto* body = std::get_if<ast::Node::WithBody>(&node.value))
    write_span(out, start, body->end_tag.token.end_index());
  else
    write_span(out, start, node.start_tag().token.end_index());
}

void write_token_texts(ValueWriter& out, std::span<const ast::Token> tokens) {
  out.open_tuple();
  for (const ast::Token& t : tokens) out.quoted(t.content);
  out.close();
}

void UniqueNames::add(std::string_view name) {
  // Up to kScannedNames names are checked by a scan. When a new name arrives at count_ == 16, all
  // 16 are copied into seen_, and from then on the hash set alone decides.
  if (count_ <= kScannedNames) {
    for (size_t i = 0; i < count_; ++i)
      if ((*this)[i] == name) return;
    if (count_ == kScannedNames)
      for (size_t i = 0; i < count_; ++i) seen_.insert((*this)[i]);
  }
  if (count_ >= kScannedNames && !seen_.insert(name).second) return;
  // The first kInline names go in the fixed array and later ones in more_, matching the split in
  // operator[].
  if (count_ < kInline)
    inline_[count_] = name;
  else
    more_.push_back(name);
  ++count_;
}

void UniqueNames::add_normalized(std::span<const ast::Token> tokens) {
  for (const ast::Token& t : tokens) {
    if (support::is_ascii_text(t.content)) {
      add(t.content);
      continue;
    }
    // Normalized text is owned by normal_forms_. A forward_list never moves its strings, so the
    // view passed to add stays valid as more are pushed.
    normal_forms_.push_front(lang::normalize_identifier(t.content));
    add(normal_forms_.front());
  }
}

void write_names(ValueWriter& out, const UniqueNames& names) {
  out.open_tuple();
  for (size_t i = 0; i < names.size(); ++i) out.quoted(names[i]);
  out.close();
}

void write_normalized_unique_names(ValueWriter& out, std::span<const ast::Token> tokens) {
  if (tokens.empty()) {  // the common case: no work at all
    out.open_tuple();
    out.close();
    return;
  }
  UniqueNames names;
  names.add_normalized(tokens);
  write_names(out, names);
}

std::vector<std::string> normalized_unique_names(std::span<const ast::Token> tokens) {
  UniqueNames names;
  names.add_normalized(tokens);
  std::vector<std::string> out;
  // Each view is copied, so the result outlives both the tokens and the set.
  for (size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i]);
  return out;
}

}  // namespace velto::template_parser::compiler
