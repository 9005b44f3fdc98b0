/*
 * Runs the two stages in order: the template's nodes are first written as a list of runtime-node
 * values, and only a successful list is handed to the language back end, which wraps it as host
 * source.
 */
#include "template_parser/compiler/compile_template.hpp"

#include <utility>

#include "template_parser/compiler/compile_nodes.hpp"

namespace velto::template_parser::compiler {

CompileResult<lang::SourceBuffer> compile_template_source(const ast::Template& tpl,
                                                          const lang::LanguageBackend& backend,
                                                          lang::SourceBuffer storage) {
  auto values = compile_template_nodes(tpl, std::move(storage));
  if (!values) return support::make_err(std::move(values).error());
  auto source = backend.generate(lang::WrittenValues{std::move(*values)});
  // The back end's failure carries only a reason, so it is re-raised as a Value error with that
  // text.
  if (!source) return value_error(std::move(source).error().reason);
  return std::move(*source);
}

}  // namespace velto::template_parser::compiler
