#pragma once
// Scope analysis of a parsed module: scopes, symbols, references and their resolution, plus
// the early errors that need scopes (redeclarations, lexical/var conflicts, exports).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "jssyntax/ast.hpp"
#include "jssyntax/flat_map.hpp"
#include "jssyntax/parser.hpp"

namespace velto::jssyntax {

inline constexpr uint32_t kNoId = UINT32_MAX;

enum class ScopeKind : uint8_t {
  Module,
  Function,      // a non-arrow function: parameters and `arguments` (and the body, see below)
  Arrow,         // an arrow function's parameters (and body)
  FunctionBody,  // body declarations of a function whose parameters contain expressions
  FunctionName,  // the name of a named function expression
  Block,
  For,           // the let/const head of a for, for-in or for-of statement
  Switch,
  Catch,         // the catch parameter
  Class,         // the inner class-name binding; the heritage and element keys
  StaticBlock,
};

enum class SymbolKind : uint8_t {
  Var, Let, Const, Function, Class, Parameter, CatchParameter, Import, Arguments,
  FunctionName, ClassName,
};

struct Scope {
  ScopeKind kind;
  uint32_t parent = kNoId;  // kNoId for the module scope
  const Node* node = nullptr;  // the node that opens the scope (Program, function, block ...)
};

struct Symbol {
  std::string_view name;
  SymbolKind kind;
  uint32_t scope = kNoId;
  const Node* declaration = nullptr;  // the BindingIdentifier; null for `arguments`
  // Resolved references, in source order: a part of Semantic::symbol_references.
  std::span<const uint32_t> references;
};

namespace ref_flag {
inline constexpr uint8_t Read = 1;
inline constexpr uint8_t Write = 2;
}  // namespace ref_flag

struct Reference {
  const Node* node = nullptr;  // the IdentifierReference
  // The node's name and span, copied so that resolving and reading the references of a
  // large tree does not go back to its nodes.
  std::string_view name;
  uint32_t begin_offset = 0;
  uint32_t end_offset = 0;
  uint32_t scope = kNoId;      // the scope the reference occurs in
  uint32_t symbol = kNoId;     // resolved symbol, kNoId when unresolved
  uint8_t flags = ref_flag::Read;
  uint32_t start() const { return begin_offset; }
  uint32_t end() const { return end_offset; }
};

struct UnresolvedName {
  std::string_view name;
  std::vector<uint32_t> references;  // reference ids in source order
};

struct Semantic {
  std::vector<Scope> scopes;  // scopes[0] is the module scope
  std::vector<Symbol> symbols;
  std::vector<Reference> references;  // in source order
  // The symbols' lists of resolved references, one after another (one list for all symbols
  // instead of an allocation per symbol).
  std::vector<uint32_t> symbol_references;
  // The module scope's unresolved references, one entry per name in order of first use.
  std::vector<UnresolvedName> unresolved;
  std::vector<SyntaxError> errors;

  bool ok() const { return errors.empty(); }
  // Symbol declared by a BindingIdentifier node, kNoId if none.
  uint32_t symbol_of_binding(const Node* binding) const;
  // Reference made by an IdentifierReference node, kNoId if none.
  uint32_t reference_of(const Node* identifier) const;
  // Resolved symbol of an IdentifierReference node, kNoId when it is unresolved.
  uint32_t symbol_of_reference(const Node* identifier) const;
  // Unresolved references of `name` (empty when the name is bound or unused).
  const std::vector<uint32_t>* unresolved_references(std::string_view name) const;
  // Scope opened by `node` (Program, function, block, ...), kNoId if it opens none.
  uint32_t scope_of(const Node* node) const;

  // What the functions above look up. A reference is found through the position its
  // IdentifierReference node notes (Node::ids), checked against `references`; a binding the
  // same way through `bindings` (one entry per recording, the node noting its latest). The
  // lookups therefore hold for the latest analysis of a tree (a node noting another record's
  // positions is not confirmed by this one), and a tree is analysed by one thread at a time.
  struct Binding {
    const Node* node;
    uint32_t symbol;
  };
  std::vector<Binding> bindings;
  using NodeIds = FlatMap<const Node*, uint32_t, PointerHash>;
  NodeIds other_bindings;  // bindings by nodes of other kinds than BindingIdentifier
  NodeIds node_scopes;

  // Empties every list and table; the lists keep their storage (up to a few MiB) for the next
  // analysis into this record.
  void clear();
};

struct AnalyzeOptions {
  uint32_t max_depth = support::kDefaultMaxDepth * 4;  // walks are cheap per level
};

// Analyses a tree returned by parse_module. Meaningful for trees without parse errors; on a
// tree with errors it analyses what was built.
Semantic analyze(const Tree& tree, const AnalyzeOptions& options = {});
// The same into `out`, which is cleared first: a caller that keeps one record for its
// analyses does not take fresh memory for a large module's lists on every call.
void analyze(const Tree& tree, Semantic& out, const AnalyzeOptions& options = {});

}  // namespace velto::jssyntax
