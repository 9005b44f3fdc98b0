// The parser's binding and assignment patterns, cover-grammar checks and bound names.

#include <string>
#include <string_view>
#include <vector>

#include "jssyntax/parser_internal.hpp"

namespace velto::jssyntax::detail {

// ------------------------------------------------------------------------------------------
// Patterns

Node* Parser::parse_binding_target() {
  // Patterns can nest to any depth in the source, so each recursion level passes through the depth
  // guard.
  DEPTH_GUARD();
  if (is(Tok::LBracket)) {
    Node* n = node(NodeKind::ArrayPattern, tok_.start);
    next();
    std::vector<Node*> elems;
    while (!eat(Tok::RBracket)) {
      // A comma with no element records a hole as a null entry, so `[, a]` gives the items null
      // and `a`.
      if (eat(Tok::Comma)) {
        elems.push_back(nullptr);
        continue;
      }
      if (is(Tok::Ellipsis)) {
        Node* r = node(NodeKind::RestElement, tok_.start);
        next();
        // The rest argument may be a nested pattern but gets no default, so `[...a = 1]` is left
        // for expect to reject at `=`.
        r->a = parse_binding_target();
        elems.push_back(finish(r));
        // A rest element must end the pattern; a trailing comma after it is fatal rather than a
        // recoverable error.
        if (is(Tok::Comma)) fatal(tok_.start, tok_.end, "Comma is not permitted after the rest element");
        expect(Tok::RBracket);
        break;
      }
      elems.push_back(parse_binding_element());
      if (!list_continues(Tok::RBracket)) break;
    }
    set_items(n, elems);
    return finish(n);
  }
  if (is(Tok::LBrace)) {
    Node* n = node(NodeKind::ObjectPattern, tok_.start);
    next();
    std::vector<Node*> props;
    while (!eat(Tok::RBrace)) {
      if (is(Tok::Ellipsis)) {
        Node* r = node(NodeKind::RestElement, tok_.start);
        next();
        // Unlike the array rest, the object rest must be a plain identifier, so a nested pattern
        // after `...` is not accepted here.
        r->a = parse_ident(NodeKind::BindingIdentifier);
        check_binding_name(r->argument());
        props.push_back(finish(r));
        if (is(Tok::Comma)) fatal(tok_.start, tok_.end, "Comma is not permitted after the rest element");
        expect(Tok::RBrace);
        break;
      }
      Node* p = node(NodeKind::Property, tok_.start);
      Token key_tok = tok_;
      Node* key = parse_property_name(p, false);
      if (eat(Tok::Colon)) {
        p->b = parse_binding_element();
      } else {
        // Shorthand needs a plain name key, since keys like `"a"`, `1` or `[k]` give no binding
        // name to create.
        if (key_tok.type != Tok::Name || p->has(flag::Computed)) unexpected();
        p->flags |= flag::Shorthand;
        // Shorthand builds the binding from the key's span and text, so `{a = 1}` binds `a` with
        // the default 1.
        Node* id = arena_.new_node(NodeKind::BindingIdentifier, key->start, key->end);
        id->set_text(key->text());
        check_binding_name(id);
        p->b = with_default(id);
      }
      props.push_back(finish(p));
      if (!list_continues(Tok::RBrace)) break;
    }
    set_items(n, props);
    return finish(n);
  }
  Node* id = parse_ident(NodeKind::BindingIdentifier);
  check_binding_name(id);
  return id;
}

// The default wraps the whole target, so in `[a] = []` the array pattern itself becomes the left
// side of the AssignmentPattern.
Node* Parser::parse_binding_element() { return with_default(parse_binding_target()); }

Node* Parser::with_default(Node* target) {
  if (!eat(Tok::Assign)) return target;
  Node* ap = node(NodeKind::AssignmentPattern, target->start);
  ap->a = target;
  ap->b = parse_maybe_assign();
  return finish(ap);
}

// Only identifiers and member expressions without the Optional flag pass, looking through any
// number of parentheses, so `((a)) = 1` is accepted.
void Parser::check_simple_target(Node* n, const char* what) {
  Node* e = n;
  while (e->kind == NodeKind::ParenthesizedExpression) e = e->expression();
  if (e->kind == NodeKind::IdentifierReference) {
    // eval and arguments are refused as targets in every case, as the code is treated as strict.
    if (e->text() == "eval" || e->text() == "arguments")
      error_at(e, "Assigning to " + std::string(e->text()) + " in strict mode");
    return;
  }
  if (e->kind == NodeKind::MemberExpression && !e->has(flag::Optional)) return;
  // The error is placed on the original node, so the reported span includes any parentheses.
  error_at(n, std::string("Invalid left-hand side in ") + what);
}

// Turns an expression parsed under a cover grammar into an assignment target or, when
// `binding`, into a binding pattern (arrow parameters).
Node* Parser::to_assignable(Node* n, bool binding, bool in_pattern) {
  DEPTH_GUARD();
  switch (n->kind) {
    case NodeKind::IdentifierReference:
    case NodeKind::BindingIdentifier:
      // For arrow parameters an identifier is retyped to a binding and checked; as an assignment
      // target it stays a reference and only eval and arguments are refused.
      if (binding) {
        n->kind = NodeKind::BindingIdentifier;
        check_binding_name(n);
      } else if (n->text() == "eval" || n->text() == "arguments") {
        error_at(n, "Assigning to " + std::string(n->text()) + " in strict mode");
      }
      return n;
    case NodeKind::MemberExpression:
      // Member expressions such as `o.x` are valid assignment targets, but they can never be bound
      // as parameters.
      if (binding) error_at(n, "Invalid destructuring target");
      else if (n->has(flag::Optional)) error_at(n, "Invalid left-hand side in assignment");
      return n;
    case NodeKind::ParenthesizedExpression:
      // `(a) = 1` is a valid assignment, but a parenthesised name inside arrow parameters is not.
      if (binding) {
        error_at(n, "Invalid destructuring target");
        return n;
      }
      check_simple_target(n, "assignment");
      return n;
    case NodeKind::ObjectExpression:
    case NodeKind::ObjectPattern:
      // The node is retyped in place, so the object literal becomes the pattern and keeps its
      // items.
      n->kind = NodeKind::ObjectPattern;
      for (uint32_t i = 0; i < n->count; ++i) {
        Node* p = n->items[i];
        if (p->kind == NodeKind::SpreadElement || p->kind == NodeKind::RestElement) {
          p->kind = NodeKind::RestElement;
          if (i + 1 != n->count || p->has(flag::Tail)) error_at(p, "Rest element must be last element");
          Node* arg = p->argument();
          // In a binding only an identifier may follow the object rest; in an assignment a member
          // or parenthesised target is also allowed, as in `({...o.x} = v)`.
          if (arg->kind != NodeKind::IdentifierReference && arg->kind != NodeKind::BindingIdentifier &&
              (binding || (arg->kind != NodeKind::MemberExpression && arg->kind != NodeKind::ParenthesizedExpression)))
            error_at(arg, "Invalid rest element");
          else
            p->a = to_assignable(arg, binding, true);
          continue;
        }
        // Methods and accessors cannot become pattern properties; each one is reported and skipped
        // while the other items are still converted.
        if (p->has(flag::Method) || p->op != static_cast<uint8_t>(PropertyKind::Init)) {
          error_at(p, "Object pattern can't contain getter, setter or method");
          continue;
        }
        // The value side, not the key, becomes the target, with in_pattern set so a default such
        // as `{a = 1}` is allowed.
        p->b = to_assignable(p->b, binding, true);
      }
      return n;
    case NodeKind::ArrayExpression:
    case NodeKind::ArrayPattern:
      n->kind = NodeKind::ArrayPattern;
      for (uint32_t i = 0; i < n->count; ++i) {
        Node* e = n->items[i];
        // Holes are null entries and stay as they are.
        if (!e) continue;
        if (e->kind == NodeKind::SpreadElement || e->kind == NodeKind::RestElement) {
          e->kind = NodeKind::RestElement;
          if (i + 1 != n->count || e->has(flag::Tail)) error_at(e, "Rest element must be last element");
          // A rest argument that was parsed as an assignment, as in `[...a = 1]`, is refused
          // instead of being turned into a default.
          if (e->argument()->kind == NodeKind::AssignmentExpression || e->argument()->kind == NodeKind::AssignmentPattern)
            error_at(e->argument(), "Rest elements cannot have a default value");
          else
            e->a = to_assignable(e->a, binding, true);
          continue;
        }
        n->items[i] = to_assignable(e, binding, true);
      }
      return n;
    case NodeKind::RestElement:
      n->a = to_assignable(n->a, binding, true);
      return n;
    case NodeKind::AssignmentExpression:
      // A default value: inside a pattern, or an arrow parameter (`(a = 1) => a`).
      if (n->op_as<AssignOp>() != AssignOp::Assign || !(in_pattern || binding)) {
        error_at(n, "Only '=' operator can be used for specifying default value.");
        return n;
      }
      n->kind = NodeKind::AssignmentPattern;
      // The operator is cleared because an AssignmentPattern carries none.
      n->op = 0;
      n->a = to_assignable(n->a, binding, true);
      return n;
    case NodeKind::AssignmentPattern:
      n->a = to_assignable(n->a, binding, true);
      return n;
    default:
      // Calls, literals and all other expressions cannot be targets; the message depends on
      // whether a binding or an assignment was asked for.
      error_at(n, binding ? "Invalid destructuring target" : "Invalid left-hand side in assignment");
      return n;
  }
}

}  // namespace velto::jssyntax::detail
