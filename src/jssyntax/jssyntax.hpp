#pragma once
// The JavaScript syntax layer in one include: tree, parser, scope analysis and helpers.

#include "jssyntax/ast.hpp"
#include "jssyntax/helpers.hpp"
#include "jssyntax/parser.hpp"
#include "jssyntax/semantic.hpp"
