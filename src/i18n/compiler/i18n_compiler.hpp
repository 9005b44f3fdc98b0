#pragma once
// The catalog compiler in one include (library velto_i18n_compiler, namespace
// velto::i18n::compiler, over the Fluent layer and velto_i18n_format):
//   CatalogCompiler, CompilerState, lock_compiler_state (state.hpp)
//                                      the compile cache behind its lock (poisoned for good
//                                      by a broken invariant)
//   read_compile_request (request.hpp) a compile request's JSON to a CompileRequest
//   compile_catalogs (driver.hpp)      one request and the cache to a CompileResult or the
//                                      first diagnostic
//   compile_link_unit_json (link_unit.hpp), analyze_source (analysis.hpp)
//                                      the CatalogCompiler methods beside compile
// Failures are I18nDiagnostic values. A broken invariant is no exception out of here: it comes
// back as a diagnostic with broken_invariant set (source.hpp), for the binding's internal error.

#include "i18n/compiler/analysis.hpp"
#include "i18n/compiler/driver.hpp"
#include "i18n/compiler/link_unit.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/compiler/source.hpp"
#include "i18n/compiler/state.hpp"
