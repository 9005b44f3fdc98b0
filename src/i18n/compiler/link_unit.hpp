#pragma once
// compile_link_unit's core: one compile request compiled under the compiler state's lock, and
// the package link unit built from the catalogs the compile retained.
//
// Contract, in order: the request read ("I18N_REQUEST_JSON"); "I18N_LINK_UNIT_NESTED" "a
// package link unit must be compiled directly from authored catalogs" when it names link
// units (before the lock, cache untouched); the lock ("I18N_COMPILER_POISONED"); the whole
// driver, whose result is dropped; the request's catalogs sorted by cache key, one
// LinkCatalog each from the cache ("I18N_LINK_UNIT_CACHE"); the revision and the text
// ("I18N_LINK_UNIT_JSON"). The lock is released before this returns.

#include "i18n/compiler/state.hpp"
#include "i18n/format/diagnostic.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::compiler {

using format::I18nResult;

I18nResult<std::string> compile_link_unit_json(CompilerState& state, std::string_view request_json);

}  // namespace velto::i18n::compiler
