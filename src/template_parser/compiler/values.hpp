#pragma once
// Small writers for the values every runtime call carries: the leading `source`, the
// (start, end) span and tuples of variable names.

#include <cstdint>
#include <string>
#include <forward_list>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/lang/value_writer.hpp"

namespace velto::template_parser::compiler {

using lang::ValueWriter;

// (start, end,) of UTF-8 byte offsets into the template text.
void write_span(ValueWriter& out, size_t start, size_t end);
// The bare identifier `source` that begins every runtime call, then the span.
void write_source_and_span(ValueWriter& out, size_t start, size_t end);
// Span of a node: its start tag's start to its end tag's end (or its start tag's end).
void write_node_span(ValueWriter& out, const ast::Node& node);
// A tuple of quoted names, one per token, texts as written (duplicates kept).
void write_token_texts(ValueWriter& out, std::span<const ast::Token> tokens);

// Names kept once each, in the order first seen. The names are views of the tokens' texts
// (or of normal forms kept here), so the tokens must outlive the set.
class UniqueNames {
 public:
  void add(std::string_view name);
  // The NFKC form of each token's text.
  void add_normalized(std::span<const ast::Token> tokens);
  size_t size() const { return count_; }
  std::string_view operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

 private:
  static constexpr size_t kInline = 8;  // most nodes read a few names: no allocation
  std::string_view inline_[kInline];
  std::vector<std::string_view> more_;
  size_t count_ = 0;
  std::unordered_set<std::string_view> seen_;  // filled once scanning would cost too much
  std::forward_list<std::string> normal_forms_;  // of the names that NFKC changes
};

// A tuple of the names, quoted.
void write_names(ValueWriter& out, const UniqueNames& names);
// The tuple of normalized_unique_names of the tokens.
void write_normalized_unique_names(ValueWriter& out, std::span<const ast::Token> tokens);

// NFKC form of each token's text, in order, each normalised name kept once.
std::vector<std::string> normalized_unique_names(std::span<const ast::Token> tokens);

}  // namespace velto::template_parser::compiler
