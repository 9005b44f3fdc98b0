#pragma once
// The compile driver: one CompileRequest and the compile cache of a CatalogCompiler (borrowed
// under its lock) to a CompileResult or the first diagnostic.
//
// Stage order: (1) schema and active locales, plus the catalog identity checks; (3) link-unit
// inputs; (4) locale declarations and fallbacks; (5) format registry; (6) catalog intake, the
// first stage that touches the cache; (7) program, parameter warnings and outputs per
// requested locale; (8) source maps with the format checks, revision and result. The first
// diagnostic ends the compile and is returned unchanged; what intake did to the cache stays.
// A broken invariant comes back as a diagnostic with broken_invariant set (source.hpp); the
// caller that holds the state's lock then poisons it (CompilerStateGuard::poison).

#include "i18n/compiler/stages.hpp"
#include "i18n/compiler/state.hpp"

namespace velto::i18n::compiler {

using format::I18nResult;
using format::Unit;

I18nResult<CompileResult> compile_catalogs(CompileRequest request, CatalogCache& cache);

// Stage 3 for one unit: the read and the checks, then the unit's packages appended to
// `packages` and its catalogs appended to `linked` as linked entries.
I18nResult<Unit> take_link_unit(const LinkUnitInput& input, std::vector<PackageSpec>& packages,
                                std::vector<CatalogEntry>& linked);

}  // namespace velto::i18n::compiler
