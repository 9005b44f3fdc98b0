// The parser's import and export declarations and module export names.

#include <string>
#include <string_view>
#include <vector>

#include "jssyntax/parser_internal.hpp"

namespace velto::jssyntax::detail {

// ------------------------------------------------------------------------------------------
// Modules

Node* Parser::parse_string_literal() {
  // Only a string token is accepted here, so a module source written as a name or number reaches
  // unexpected() instead of becoming a literal.
  if (!is(Tok::String)) unexpected();
  return parse_literal();
}

Node* Parser::parse_module_export_name() {
  if (is(Tok::String)) {
    // Export names must be well-formed Unicode.
    bool lone = tok_.lone_surrogate;
    Node* s = parse_literal();
    // This is reported as a recoverable error rather than a fatal one, so the literal node is
    // still returned and parsing goes on.
    if (lone) error_at(s, "An export name cannot include a lone surrogate");
    return s;
  }
  return parse_ident_name();
}

Node* Parser::parse_import(uint32_t start) {
  next();
  Node* n = node(NodeKind::ImportDeclaration, start);
  std::vector<Node*> specs;
  // A bare string after `import` is a side-effect import with no specifiers and no `from`, so
  // specs stays empty.
  if (!is(Tok::String)) {
    if (tok_.type == Tok::Name) {
      Node* s = node(NodeKind::ImportDefaultSpecifier, tok_.start);
      s->b = parse_ident(NodeKind::BindingIdentifier);
      check_binding_name(s->local());
      specs.push_back(finish(s));
      // With no comma after the default binding, control jumps straight to the `from` check, so
      // `import a from "m"` skips the namespace and brace branches.
      if (!eat(Tok::Comma)) goto from;
    }
    if (is(Tok::Star)) {
      Node* s = node(NodeKind::ImportNamespaceSpecifier, tok_.start);
      next();
      if (!is_kw(Kw::As)) unexpected();
      next();
      s->b = parse_ident(NodeKind::BindingIdentifier);
      check_binding_name(s->local());
      specs.push_back(finish(s));
    } else if (eat(Tok::LBrace)) {
      while (!eat(Tok::RBrace)) {
        Node* s = node(NodeKind::ImportSpecifier, tok_.start);
        // The token is copied before parsing, because afterwards it is gone and it is needed below
        // to spot a reserved word written as a bare name.
        Token name_tok = tok_;
        s->a = parse_module_export_name();
        if (is_kw(Kw::As)) {
          next();
          s->b = parse_ident(NodeKind::BindingIdentifier);
        } else {
          // Without `as`, the imported name is also the local binding, so a string name such as
          // `import {"a-b"} from "m"` cannot stand alone.
          if (s->imported()->kind == NodeKind::StringLiteral) unexpected();
          // The local binding is a separate node that copies the imported name's span and text, so
          // the two slots never point at one node.
          s->b = arena_.new_node(NodeKind::BindingIdentifier, s->imported()->start, s->imported()->end);
          s->local()->set_text(s->imported()->text());
          if (name_tok.type == Tok::Name && is_reserved_word(name_tok.kw))
            error_at(s->local(), "Unexpected keyword '" + std::string(s->imported()->text()) + "'");
        }
        check_binding_name(s->local());
        specs.push_back(finish(s));
        if (!list_continues(Tok::RBrace)) break;
      }
    } else {
      unexpected();
    }
  from:
    if (!is_kw(Kw::From)) unexpected();
    next();
  }
  // Every form of import, with or without specifiers, ends with a required source string.
  n->b = parse_string_literal();
  set_items(n, specs);
  semicolon();
  return finish(n);
}

Node* Parser::parse_export(uint32_t start) {
  next();
  // This covers `export * from "m"` and `export * as ns from "m"`; the source is mandatory, so
  // `export *` without `from` fails the check below.
  if (is(Tok::Star)) {
    Node* n = node(NodeKind::ExportAllDeclaration, start);
    next();
    if (is_kw(Kw::As)) {
      next();
      n->a = parse_module_export_name();
    }
    if (!is_kw(Kw::From)) unexpected();
    next();
    n->b = parse_string_literal();
    semicolon();
    return finish(n);
  }
  if (is_kw(Kw::Default)) {
    Node* n = node(NodeKind::ExportDefaultDeclaration, start);
    next();
    // The start is taken after `default`, so the function or class node spans from its own keyword
    // while the export node keeps `start`.
    uint32_t s = tok_.start;
    if (is_kw(Kw::Function)) {
      n->a = parse_function(s, true, false, true);
    } else if (is_async_function()) {
      next();
      n->a = parse_function(s, true, true, true);
    } else if (is_kw(Kw::Class)) {
      n->a = parse_class(s, true, true);
    } else {
      // Any other default export is an expression followed by a semicolon; the function and class
      // forms take no semicolon here.
      n->a = parse_maybe_assign();
      semicolon();
    }
    return finish(n);
  }
  Node* n = node(NodeKind::ExportNamedDeclaration, start);
  if (is(Tok::LBrace)) {
    next();
    std::vector<Node*> specs;
    // The raw tokens are kept in step with specs by index, so after the `from` decision each local
    // name can be checked against how it was written.
    std::vector<Token> local_toks;
    while (!eat(Tok::RBrace)) {
      Node* s = node(NodeKind::ExportSpecifier, tok_.start);
      local_toks.push_back(tok_);
      s->a = parse_module_export_name();
      if (is_kw(Kw::As)) {
        next();
        s->b = parse_module_export_name();
      } else {
        // Without `as`, the exported name copies the local name's kind, span and text, so a string
        // local also gives a string exported name.
        s->b = arena_.new_node(s->local()->kind, s->local()->start, s->local()->end);
        s->exported()->set_text(s->local()->text());
      }
      specs.push_back(finish(s));
      if (!list_continues(Tok::RBrace)) break;
    }
    // With `from`, the local names refer to the other module, so strings and keywords such as
    // `export {default} from "m"` pass without checks.
    if (is_kw(Kw::From)) {
      next();
      n->b = parse_string_literal();
    } else {
      // Without a source the local names are references to declarations of this module.
      for (size_t i = 0; i < specs.size(); ++i) {
        Node* local = specs[i]->local();
        if (local->kind == NodeKind::StringLiteral) {
          error_at(local, "A string literal cannot be used as an exported binding without 'from'");
          continue;
        }
        // Local names were parsed as export names; here they are retyped as references to bindings
        // of this module.
        local->kind = NodeKind::IdentifierReference;
        if (local_toks[i].type == Tok::Name && is_reserved_word(local_toks[i].kw))
          error_at(local, "Unexpected keyword '" + std::string(local->text()) + "'");
        else
          check_reference_name(local);
      }
    }
    set_items(n, specs);
    semicolon();
    return finish(n);
  }
  uint32_t s = tok_.start;
  if (is_kw(Kw::Var) || is_kw(Kw::Let) || is_kw(Kw::Const)) {
    DeclKind k = is_kw(Kw::Var) ? DeclKind::Var : is_kw(Kw::Let) ? DeclKind::Let : DeclKind::Const;
    next();
    n->a = parse_var(s, k, false, false);
    semicolon();
    finish(n->declaration());
  } else if (is_kw(Kw::Function)) {
    n->a = parse_function(s, true, false, false);
  } else if (is_async_function()) {
    next();
    n->a = parse_function(s, true, true, false);
  } else if (is_kw(Kw::Class)) {
    n->a = parse_class(s, true, false);
  } else {
    // Only var, let, const, function, async function and class may follow a bare `export`.
    unexpected();
  }
  return finish(n);
}

}  // namespace velto::jssyntax::detail
