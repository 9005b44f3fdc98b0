#pragma once
// Translation selection: per requested locale and public output, the first candidate locale
// (the locale, its fallback chain, then the owner's source locale) in which the output's whole
// reference graph is defined, and the checks of that translation against the output's source
// interface (reference contracts, required Slot variables).
//
// Contract
// - In one candidate every key is selected from the greatest entry of that locale defining
//   it (definition order, keys.hpp) and walked once; a private term comes from the entry
//   that references it. A missing key or term is "I18N_CANDIDATE_INCOMPLETE" and sends the
//   search to the next candidate; every other failure ends it. When all are incomplete, the
//   last candidate's diagnostic is returned.
// - A candidate's walk depends on the candidate and the output alone, so the search kept from
//   one locale serves every chain through it (CompileMemo::chain_outcomes): each locale is
//   walked incomplete at most once per output, however many chains pass through it.
// - The selection holds every public key the output reaches (the output included), so the
//   bundle gets a line for each message its lines reference.
// - Slot counts are memoised in the program per (entry, key, Slot names of the contract).
// - Walks are bounded by a stack budget ("I18N_REFERENCE_DEPTH", interfaces.hpp).

#include "i18n/compiler/program.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::compiler {

// `locale` followed by its transitive fallbacks, depth first, without repeats.
std::vector<std::string> fallback_chain(const FallbackGraph& fallbacks, std::string_view locale);

}  // namespace velto::i18n::compiler
