#pragma once
// The seam between the two shares of the catalog compiler. The first share (request, catalog
// parsing, parameters, entry records, the compiler state and the driver with its stages)
// calls the operations declared here; the second share (program building, parameters,
// translation and reference checks, selection, pattern compilation, internal ids, link units)
// implements them. Names follow the driver's stage descriptions; each comment is the contract
// the driver relies on. The second share adds its own headers for what only it uses.
//
// Decisions both shares hold to
// - Operation kinds are the lower-case words ("number", "datetime", ...) everywhere: in the
//   operations of compiled patterns, in SourceOperation, in the `kind` of source maps and in
//   check_format_operation.
// - Every caller-supplied value in a message (paths, locales, message ids, versions, profile
//   names) is written in quoted form (support/quoted.hpp). Validated variable names ($name)
//   are written plain.
// - The link-unit diagnostic layout keeps LF, CR and the bytes ( ) " \ ; every other
//   character below U+0080 becomes a space, two-byte characters U+00E9, three-byte U+20AC,
//   four-byte U+10000. So call ranges (call_parenthesis_end) can be measured again on a
//   linked catalog. The layout is inside the link-unit revision.
// - The driver's stage order: schema, active locales, link-unit inputs, locale declarations
//   and fallbacks, format registry, catalog intake (the first stage that touches the cache),
//   program and outputs, source maps and result. The first diagnostic ends the compile.
// - Every operation returns its value or one I18nDiagnostic; a broken invariant throws
//   (source.hpp: invariant_failure).

#include "fluent/ast.hpp"
#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/records.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::i18n::compiler {

using format::FormatRegistrySpec;
using format::I18nDiagnostic;
using format::I18nResult;
using format::Unit;

// ---- Types both shares use -------------------------------------------------------------

// The unit of work of every stage after intake: a catalog spec with its MessagePositions
// filled in, and the shared parsed catalog. Authored entries share the value with the compile
// cache; linked entries (source = the unit's diagnostic layout) hold the only reference.
struct CatalogEntry {
  CatalogSpec spec;
  SharedParsedCatalog parsed;
  bool linked = false;
};

struct CompileStats {
  uint32_t parsed_catalogs = 0;
  uint32_t reused_catalogs = 0;
  uint32_t invalidated_catalogs = 0;
  uint32_t evicted_catalogs = 0;
  uint32_t linked_outputs = 0;
  bool operator==(const CompileStats&) const = default;
};

// The compiled artifact. Its JSON form (reader and writer) belongs to the compiled-catalog
// side: catalog::write_compile_result_json and read_compile_result_json (catalog/artifact.hpp),
// which build on the record writers of records.hpp.
struct CompileResult {
  uint32_t schema_version = 1;
  std::string compiler_version{kCompilerVersion};
  std::string revision;
  StringMap artifacts;  // bundle locale -> compiled Fluent text
  ManifestMap manifest;
  std::vector<SourceMapEntry> source_maps;
  CompileStats stats;
  FormatRegistrySpec formats;
  std::string formats_revision;
  std::vector<CompilerDiagnostic> diagnostics;
};

// One output: a message id and an optional attribute.
struct CompileOutput {
  std::string message_id;
  std::optional<std::string> attribute;
  bool operator==(const CompileOutput&) const = default;
};

// The message id, or the id, "." and the attribute name.
inline std::string output_key(const CompileOutput& output) {
  return output.attribute ? output.message_id + "." + *output.attribute : output.message_id;
}

// What select_output chose for one output in one requested locale.
struct OutputSelection {
  std::string bundle_locale;
  std::map<std::string, uint32_t> patterns;  // pattern key (as output_key) -> catalog entry position
  // (catalog entry position, term id without "-"): a term is private to the entry that
  // references it, so one id can be selected from several entries.
  std::set<std::pair<uint32_t, std::string>> terms;
};

// One operation of a compiled pattern, as compile_pattern reports it.
struct PatternOperation {
  std::string kind;  // lower-case word: "number", "datetime", ...
  std::optional<std::string> detail;  // the profile name, when given
  uint32_t authored_start = 0;        // absolute, in the entry's source
  uint32_t authored_end = 0;
  uint32_t relative_start = 0;  // relative to the start of the compiled pattern text
  uint32_t relative_end = 0;
  bool operator==(const PatternOperation&) const = default;
};

// What resolving a compiled pattern takes of the resolver, in its own measures: `depth` is
// the deepest nesting level (fluent/resolver.hpp: one per expression and call, the reference
// weight per message or term reference), `placeables` the most placeables one resolution
// counts (every placeable of each pattern it writes: its own, the selected variants' and the
// referenced patterns'), saturating.
struct ResolveNeed {
  uint32_t depth = 0;
  uint32_t placeables = 0;
};

// A reference in compiled text: the internal id it names and the nesting depth at the
// reference.
struct ReferenceSite {
  std::string internal_id;
  uint32_t depth = 0;
};

// One step of a compiled pattern's placeable count, evaluated over a stack of sums that starts
// as {0}: `Add` adds `value` placeables to the top, `AddReference` the count of
// references[value]; `Open` pushes a sum for a select or one of its variants; `CloseVariant`
// pops one into the select's sum as a maximum, `CloseSelect` pops the select's into the
// pattern's sum as an addition. So a pattern sums, and a select costs its costliest variant.
struct PlaceableStep {
  enum class Kind : uint8_t { Add, AddReference, Open, CloseVariant, CloseSelect };
  Kind kind = Kind::Add;
  uint32_t value = 0;
};

// Placeable counts double with every shared reference: sums saturate instead of wrapping.
inline uint32_t saturating_sum(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

struct CompiledPattern {
  std::string text;  // the pattern text of one line "id = text\n" (continuation lines indented)
  std::vector<PatternOperation> operations;
  uint32_t depth = 0;  // without what its references add
  std::vector<ReferenceSite> references;
  std::vector<PlaceableStep> placeables;
};

// One pending source-map record.
struct SourceOperation {
  std::string output;  // the output key (term operations carry the output's key)
  std::string internal_id;
  uint32_t entry = 0;  // position of the catalog entry (path and source come from it)
  std::string bundle_locale;
  PatternOperation operation;
  bool operator==(const SourceOperation&) const = default;
};

// Packages, owners, layers, fallback chains; owns the catalog entries in the order given,
// addressed by position. Opaque to the first share.
struct CompileProgram;
struct CompileProgramDeleter {
  void operator()(CompileProgram* program) const;
};
using CompileProgramPtr = std::unique_ptr<CompileProgram, CompileProgramDeleter>;

// The typed context compile_pattern needs for one selected message; nullptr = the empty
// context (terms).
struct MessageCompileContext;
using MessageCompileContextPtr = std::shared_ptr<const MessageCompileContext>;

// ---- Link units ---------------------------------------------------------------------------

struct LinkCatalog {
  std::string path;
  std::string package;
  std::string locale;
  std::string source_digest;
  std::string diagnostic_layout;
  MissingParamType missing_param_type = MissingParamType::Warning;
  SharedParsedCatalog parsed;
};

struct LinkUnit {
  uint32_t schema_version = 1;
  std::string compiler_version{kCompilerVersion};
  std::string revision;
  std::vector<PackageSpec> packages;
  std::vector<LinkCatalog> catalogs;
};

// The whole text as a LinkUnit (strict records: unknown and repeated keys refused; array
// length text "struct LinkUnit with 5 elements"; ParsedCatalog nodes in the Fluent JSON form
// with every text a [text,start,end] triple, validated against their lexical grammar). The
// error is the JSON reader's; the driver reports it as "I18N_LINK_UNIT_JSON" "invalid
// compiled link unit: {}".
support::json::Result<LinkUnit> read_link_unit_json(std::string_view text);
// One compact object, keys schema_version, compiler_version, revision, packages, catalogs.
support::json::Result<std::string> write_link_unit_json(const LinkUnit& unit);

// Stable ascending byte order of catalog_cache_key (state.hpp). Cannot fail.
void sort_catalogs_by_cache_key(std::vector<CatalogSpec>& catalogs);

// The LinkCatalog of a catalog that the compile just retained in `cache` (key ->
// SharedParsedCatalog). Missing: "I18N_LINK_UNIT_CACHE" "checked catalog {quoted path} was
// not retained". The layout is made from the catalog's source with the mask above.
I18nResult<LinkCatalog> build_link_catalog(const CatalogSpec& catalog,
                                           const std::map<std::string, SharedParsedCatalog>& cache);

// sha256_hex of ["0.1.0",[packages...],[link catalogs...]] compact; a write failure is
// "I18N_LINK_UNIT_JSON" with the error's text.
I18nResult<std::string> link_unit_revision(const std::vector<PackageSpec>& packages,
                                           const std::vector<LinkCatalog>& catalogs);
I18nDiagnostic link_unit_json_diagnostic(support::json::Error error);

// The decoded-literal bidi check of every message value, attribute and term of a linked
// catalog (and, as a superset, its text elements), placed against the diagnostic layout with
// the catalog's path: "I18N_BIDI_CONTROL_CATALOG".
I18nResult<Unit> check_link_catalog_bidi(const LinkCatalog& catalog);

// ---- Program building and outputs (stage 7) -----------------------------------------------

// Packages (the request's, then those of link units), owners, layers, fallback chains.
// `entries`: linked entries first, then authored ones in intake order. Failures include
// I18N_DUPLICATE_PACKAGE, I18N_UNKNOWN_PACKAGE, I18N_DUPLICATE_OWNER, I18N_FALLBACK_CYCLE,
// I18N_DUPLICATE_LAYER_OUTPUT, I18N_OWNER_SOURCE_MISSING, I18N_TRANSLATION_PARAM_DECLARATION.
I18nResult<CompileProgramPtr> build_compile_program(const CompileRequest& request,
                                                    std::vector<CatalogEntry> entries);
const CatalogEntry& program_entry(const CompileProgram& program, uint32_t position);

// The missing-type warnings ("velto.i18n.missing-param-type", severity "warning", "Message
// {quoted id} uses ${name} without an @param type declaration.") for catalogs whose
// missing_param_type is "warning", per public output with the output's own owner-source
// entry (as the interfaces take it); copied into the result's diagnostics unchanged.
I18nResult<std::vector<CompilerDiagnostic>> check_message_parameters(const CompileProgram& program);

// Every exported output: ascending by message id, then attribute, the value first; no repeats.
std::vector<CompileOutput> list_outputs(const CompileProgram& program);

// The typed interface of the output's source message (I18N_PARAM_MISSING,
// I18N_REFERENCE_CYCLE, I18N_OWNER_SOURCE_MISSING, I18N_TRANSITIVE_TYPE_CONFLICT), computed
// once per key for the whole compile (interfaces.hpp).
I18nResult<ParameterInterface> output_source_interface(const CompileProgram& program, const CompileOutput& output);
// parameter -> argument kind word for resolution.
StringMap interface_contract(const ParameterInterface& interface);

// The bundle locale and the supplying entries of every public key and private term the
// output reaches, all in that one locale, so each line of the bundle finds the lines it
// references there (I18N_UNKNOWN_PUBLIC_MESSAGE, I18N_CANDIDATE_INCOMPLETE, cycles).
I18nResult<OutputSelection> select_output(const CompileProgram& program, std::string_view locale,
                                          const CompileOutput& output);
I18nResult<Unit> check_translation_references(const CompileProgram& program, const CompileOutput& output,
                                              const OutputSelection& selection, const StringMap& contract);
I18nResult<Unit> check_output_required_slots(const CompileProgram& program, const CompileOutput& output,
                                             const OutputSelection& selection, const StringMap& contract);

I18nResult<MessageCompileContextPtr> message_compile_context(const CompileProgram& program,
                                                             std::string_view pattern_key);
// The value pattern, or the named attribute's pattern.
const fluent::Pattern* find_output_pattern(const ParsedCatalog& parsed, const CompileOutput& output);
const fluent::Term* find_parsed_term(const std::map<std::string, fluent::Term>& terms, std::string_view term_id);

// One authored pattern to Fluent text over VELTO_TEXT, SLOT, NUMBER and VELTO_PLURAL, with its
// operations (pattern, selector, slot and format codes; I18N_BIDI_CONTROL_CATALOG for
// compiled text holding a bidi control).
I18nResult<CompiledPattern> compile_pattern(const fluent::Pattern& pattern, const CompileOutput& output,
                                            uint32_t entry, const OutputSelection& selection,
                                            const CompileProgram& program, const MessageCompileContextPtr& context);

// "velto-" + 20 hex digits of sha256("v1\0locale\0output key\0package\0layer\0path").
std::string message_internal_id(std::string_view bundle_locale, std::string_view output_key, const CatalogEntry& entry);
// "velto-term-" + 20 hex digits of sha256("v1-term\0locale\0term\0package\0layer\0path").
std::string term_internal_id(std::string_view bundle_locale, std::string_view term_id, const CatalogEntry& entry);

// Appends one SourceOperation per operation, in the pattern's order.
void record_source_operations(std::vector<SourceOperation>& pending, std::string_view output_key,
                              std::string_view internal_id, uint32_t entry, std::string_view bundle_locale,
                              const std::vector<PatternOperation>& operations);

// The owner's source-locale entry that defines the output (I18N_UNKNOWN_PUBLIC_MESSAGE
// "message {} has no defining package", I18N_OWNER_SOURCE_OUTPUT_MISSING "owner source is
// missing output {}").
I18nResult<uint32_t> output_definition(const CompileProgram& program, const CompileOutput& output);
// The byte range of the output's identifier (message id, or attribute id).
std::pair<uint32_t, uint32_t> definition_range(const ParsedCatalog& parsed, const CompileOutput& output);

// The owner package of an exported message id, and a package by name (always found for an
// output of list_outputs).
const PackageSpec& output_owner(const CompileProgram& program, std::string_view message_id);

// ---- Source maps (stage 8) ----------------------------------------------------------------

// kind "datetime": "I18N_FORMAT_UNRATIFIED" "DATETIME in Fluent messages is not available
// until time-zone conversion and browser parity are checked"; kind "number" without a detail:
// "I18N_FORMAT_PROFILE" "number operation omitted its profile"; with one, the number-profile
// lookup's diagnostic when the registry lacks it; other kinds pass.
I18nResult<Unit> check_format_operation(const FormatRegistrySpec& registry, std::string_view kind,
                                        const std::optional<std::string>& detail);
// "I18N_INTERNAL_SOURCE_MAP" "generated entry {quoted id} is missing".
I18nDiagnostic generated_entry_missing(std::string_view internal_id);

}  // namespace velto::i18n::compiler
