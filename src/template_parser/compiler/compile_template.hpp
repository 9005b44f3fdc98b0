#pragma once
// The whole compilation: a parsed Template compiled into runtime-node values, which the
// language back end writes as host source (for Python, `def generate_template():`).

#include <string>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_error.hpp"
#include "template_parser/lang/backend.hpp"

namespace velto::template_parser::compiler {

// A compile failure comes back before the back end is asked; a back end that cannot
// generate code fails with its message as a Value error. The source is written into
// `storage`, whose room is reused.
CompileResult<lang::SourceBuffer> compile_template_source(const ast::Template& tpl,
                                                          const lang::LanguageBackend& backend,
                                                          lang::SourceBuffer storage = {});

}  // namespace velto::template_parser::compiler
