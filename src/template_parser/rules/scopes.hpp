#pragma once
// The scope rule of template variables: a name bound by a tag (a loop variable, a fill's
// data binding) may not repeat within the tag, may not be a context variable of the
// template, and may not be a name bound by an enclosing tag. Names compare in NFKC form.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/rules/check_error.hpp"
#include "template_parser/rules/view_set.hpp"

namespace velto::template_parser::rules {

// For each template-valued attribute, keyed by the attribute's span, the variables bound
// inside its nested template.
using NestedBindings = std::map<std::pair<uint32_t, uint32_t>, std::vector<ast::Token>>;

// Runs over a finished template whose used variables have been propagated. The parser uses
// ScopeLog instead; this walk stays as the reference the log is tested against.
CheckStatus check_variable_scopes(const ast::Template& tmpl, const NestedBindings& nested);

// The same rule, gathered while the tree is built, so that no walk over the finished (and by
// then cache-cold) tree is needed. The builder reports every tag in document order, with the
// open tags around it; what depends on the template's context variables (known only at the
// end) is checked by finish(), which gives the first failure in the order of the walk above.
class ScopeLog {
 public:
  // A tag, in document order. `nested` holds the bindings recorded for its attributes;
  // `opens_body` tells whether the tags that follow, up to close_tag(), are inside it.
  void open_tag(const ast::HtmlStartTag& tag, std::span<const ast::Token> introduced,
                const NestedBindings& nested, bool opens_body);
  // The end of the innermost tag opened with a body.
  void close_tag();
  // The first failure, given the template's context variables.
  CheckStatus finish(std::span<const ast::Token> used_variables) const;
  // Every name bound so far, in document order: each tag's own, then those bound inside its
  // nested template attributes (complete while no check has failed).
  std::vector<ast::Token> bound_tokens() const;

 private:
  // A name bound by a tag or inside a nested template attribute, in the order it is checked.
  struct Binding {
    ast::Token token;
    std::string_view name;  // NFKC form
    ast::TokenText tag;     // the binding tag's name
    bool nested;            // bound inside a nested template attribute of that tag
  };
  enum class Failure : uint8_t { None, Repeated, Taken };

  // The position of `name` in the scope, or npos.
  size_t find(std::string_view name) const;
  void push(std::string_view name);
  void truncate(size_t n);
  void fail(Failure kind) { failure_ = kind; }
  static CheckStatus error_of(const Binding& b, Failure kind);

  // Every binding checked so far; after a failure, the failing one is the last.
  std::vector<Binding> bindings_;
  Failure failure_ = Failure::None;
  // The names bound by the open tags, outermost first (all distinct), with the scope length
  // at each open tag; past a few names, a position index beside them.
  std::vector<std::string_view> scope_;
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<size_t> marks_;
  NormalForms normal_;
};

}  // namespace velto::template_parser::rules
