#pragma once
// The JavaScript syntax layer in one include: tree, parser, scope analysis and helpers.
//
//   auto tree = parse_module(text);          // Result<Tree, InputError>: refused only when the
//   if (!tree.ok()) ...                      //   text exceeds 32-bit offsets
//   if (!tree->ok()) ...                     // syntax and early errors, sorted by position
//   Semantic sem = analyze(*tree);           // scopes, symbols, references
//   if (!sem.ok()) ...                       // redeclarations, export errors, depth
//   for (const UnresolvedName& u : sem.unresolved)
//     for (uint32_t r : u.references) use(u.name, sem.references[r].node);
//
// The tree borrows `text`; keep it alive as long as the tree and the Semantic.

#include "jssyntax/ast.hpp"
#include "jssyntax/helpers.hpp"
#include "jssyntax/parser.hpp"
#include "jssyntax/semantic.hpp"
