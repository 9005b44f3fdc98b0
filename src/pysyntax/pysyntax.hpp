#pragma once
// The Python expression syntax layer in one include:
//   parse_expression (parser.hpp)      source -> Tree, or ParseError ("... at byte range a..b")
//   Tree, Expr, ExprKind (ast.hpp)     the arena tree; nodes rewritten in place by passes
//   for_each_child (walk.hpp)          child slots of a node, for walking and replacing
//   print_expression (printer.hpp)     one line of Python source, minimal parentheses, or
//                                      PrintError (print_error.hpp)
//   debug_render, comparable_form (render.hpp)
//   positions: support::LineIndex with LineBreaks::Universal (Python's line breaks)
//   tokenize, token_type_name (tokenizer.hpp, tokens.hpp)

#include "pysyntax/ast.hpp"
#include "pysyntax/parser.hpp"
#include "pysyntax/printer.hpp"
#include "pysyntax/render.hpp"
#include "pysyntax/tokenizer.hpp"
#include "pysyntax/walk.hpp"
#include "support/line_index.hpp"
