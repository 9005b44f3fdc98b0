#pragma once
// The Fluent layer in one include:
//   parse, ParseResult, ParseError, error_text (parser.hpp)   source -> Resource + errors
//   Resource, Message, Term, Pattern, ... (ast.hpp)            the syntax tree
//   SourceSlice (source_slice.hpp)                             every text in the tree
//   walk (walk.hpp)                                            the tree's inline expressions
//   json_form:: (json_form.hpp)                                the stored JSON form of trees
//   Bundle, FluentArgs, FluentValue, PluralRules,
//   parse_language_id (resolver.hpp)                           message resolution
//   FluentError, FluentResult (error.hpp)                      failures of the setup calls

#include "fluent/ast.hpp"
#include "fluent/error.hpp"
#include "fluent/json_form.hpp"
#include "fluent/parser.hpp"
#include "fluent/resolver.hpp"
#include "fluent/source_slice.hpp"
#include "fluent/walk.hpp"
