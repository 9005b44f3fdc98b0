#pragma once
// The compile program: the catalog entries of one compile with the index over them
// (packages, owners of public messages, fallbacks, where each key is defined), built once
// and read by every later stage.
//
// Contract
// - Entries keep the order they are given (linked first, then authored in catalog_spec_less
//   order); an entry's position is its index for the whole compile.
// - build_compile_program reads the request's packages in order; the driver has appended
//   the packages of the input link units after the request's own, so a request package that
//   implicitly exports an id also defined by a linked package owns it. An application that
//   overrides a library's message in the library's source locale should export explicitly.
// - Ownership: explicit exports insert loudly (I18N_DUPLICATE_OWNER on any repeat, also
//   within one package); implicit exports (empty list) take every id the package's
//   source-locale entries define, silently yielding to an earlier owner.
// - Caller values in messages are quoted; precedences plain.

#include "i18n/compiler/keys.hpp"
#include "i18n/compiler/stages.hpp"
#include "support/line_index.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace velto::i18n::compiler {

using format::I18nResult;

// Slot variable name -> the number of times it appears on every path.
using SlotCounts = std::map<std::string, uint32_t>;

// What later stages compute once per compile. Interfaces depend on the owner sources alone,
// and slot counts on the entry that holds a pattern and the contract's Slot names (every
// reference of that pattern is selected in the entry's own locale), never on the output or
// the locale that reached them. Without these a graph of shared references costs a visit per
// path, which grows exponentially with its depth. Only successes are kept: a failure ends
// the compile.
struct CompileMemo {
  std::map<std::string, ParameterInterface> interfaces;                            // output key
  std::map<std::pair<uint32_t, std::string>, ParameterInterface> term_interfaces;  // (entry, term id)
  std::map<std::string, MessageCompileContextPtr> contexts;                        // pattern key
  std::map<std::tuple<uint32_t, std::string, std::string>, SlotCounts> slots;      // (entry, key, Slot names)
  std::map<uint32_t, support::LineIndex> lines;  // entry -> line index of its source, made on first use
  std::set<std::pair<uint32_t, std::string>> unused_params_checked;  // (entry, message id)
  // Output key -> candidate locale -> the first locale of its fallback chain (itself, then
  // its fallbacks depth first) whose selection walk decides, or nullopt when every locale of
  // the chain is incomplete: what lets every chain that passes through a locale reuse its
  // search instead of walking it again. Only locales that are some locale's fallback and
  // were found incomplete themselves get a line; the others are searched once per output.
  std::map<std::string, std::map<std::string, std::optional<std::string>, std::less<>>, std::less<>> chain_outcomes;
};

// The definition-order winner (keys.hpp: the greatest entry, a full tie going to the later
// one) of each lookup the stages make, folded once over the entries so that no lookup scans
// them. Views point into the program's entries and their shared parsed catalogs; an output
// is (message id, attribute name or nullopt for the value).
struct EntryIndex {
  using Output = std::pair<std::string_view, std::optional<std::string_view>>;
  using View = std::string_view;
  std::map<std::tuple<View, Output>, uint32_t> locale_outputs;                // (locale, output)
  std::map<std::tuple<View, View, Output>, uint32_t> package_outputs;         // (package, locale, output)
  std::map<std::tuple<View, View, View>, uint32_t> messages;                  // (package, locale, message id)
  std::map<std::pair<View, View>, std::vector<uint32_t>> package_entries;     // (package, locale), in entry order
};

struct CompileProgram {
  std::vector<CatalogEntry> entries;
  std::map<std::string, PackageSpec> packages;
  std::map<std::string, std::string> owners;  // message id -> package name
  FallbackGraph fallbacks;
  std::set<std::string_view> fallback_targets;  // every locale that some locale falls back to
  EntryIndex index;
  // A program serves one compile on one thread; the stages read it as const.
  mutable CompileMemo memo;
};

// Folds the entries into the program's index, each lookup keeping the winner by definition
// order (keys.hpp: the greatest precedence, then layer, then path; a full tie goes to the
// later entry). build_compile_program runs it before anything reads the index.
void index_entries(CompileProgram& program);

// The winner among the entries of `package` and `locale` whose messages hold `message_id`
// (terms are not searched).
std::optional<uint32_t> select_defining_catalog(const CompileProgram& program, std::string_view message_id,
                                                std::string_view package, std::string_view locale);

// Every message id of every entry of `package` and `locale`, entry by entry, each entry's ids
// in byte order (repeats kept).
std::vector<std::string> package_locale_message_ids(const CompileProgram& program, std::string_view package,
                                                    std::string_view locale);

// The owner-source entry of a message: the greatest entry (definition order) of the owner
// in its source locale defining the id. "I18N_UNKNOWN_PUBLIC_MESSAGE" "message {id} has no
// defining package"; "I18N_OWNER_SOURCE_MISSING" "owner source is missing message {id}".
I18nResult<uint32_t> owner_source_entry(const CompileProgram& program, std::string_view message_id);

// The winner among the entries of `locale` that define `output`, as select_definition takes it.
std::optional<uint32_t> locale_output_entry(const CompileProgram& program, std::string_view locale,
                                            const CompileOutput& output);

// line_column of `offset` in the source of entry `position`, from a line index made once per
// entry and compile (positions of every record of a catalog cost linear time).
std::pair<uint32_t, uint32_t> entry_line_column(const CompileProgram& program, uint32_t position, uint32_t offset);

}  // namespace velto::i18n::compiler
