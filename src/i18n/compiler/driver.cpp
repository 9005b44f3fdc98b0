/*
 * Runs one catalog compile from a request to a result. run_compile calls the checking stages in a
 * fixed order and takes each link unit in as linked catalog entries. It then intakes the catalogs
 * against the cache, builds the program and lets compile_outputs fill an OutputsStage with emitted
 * lines, manifest entries, pending source operations and each compiled pattern's resolver needs.
 * check_resolve_needs walks those needs with NeedWalk and refuses any output beyond the resolver's
 * depth or placeable limits before source maps and the result are assembled. compile_catalogs
 * wraps the run so that a broken invariant comes back as a diagnostic.
 */
#include "i18n/compiler/driver.hpp"

#include "fluent/resolver.hpp"
#include "i18n/compiler/driver_stages.hpp"
#include "i18n/compiler/interfaces.hpp"
#include "i18n/compiler/output_stages.hpp"
#include "i18n/compiler/source.hpp"
#include "support/quoted.hpp"
#include "support/stack_budget.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace velto::i18n::compiler {

using format::FormatRegistrySpec;
using format::I18nDiagnostic;
using format::plain_diagnostic;

using support::make_err;
using support::quoted;

namespace {

// Link-unit checks report through this, with a code and message but no source location.
I18nDiagnostic link_error(const char* code, std::string message) { return plain_diagnostic(code, std::move(message)); }

// Shared state of the output stage: compile_outputs fills it, check_resolve_needs reads needs and
// manifest, and run_compile then hands emitted, pending, manifest and warnings to the source-map
// and result steps.
struct OutputsStage {
  EmittedTexts emitted;
  ManifestMap manifest;
  std::vector<SourceOperation> pending;
  std::vector<CompilerDiagnostic> warnings;
  // One count per (active locale, output) manifest entry, summed over all locales and copied into
  // the compile stats.
  uint32_t linked_outputs = 0;
  // (bundle locale, pattern key or "-" + term id, entry) already compiled. Compiling one
  // again gives the same line and operations, which the bundle and the source maps would
  // merge; skipping keeps a graph that many outputs share from costing a compile per output.
  std::set<std::tuple<std::string, std::string, uint32_t>> compiled;
  // (bundle locale, internal id) -> what its compiled pattern needs of the resolver, and
  // the references whose needs add to it.
  std::map<std::pair<std::string, std::string>, CompiledPattern> needs;
};

// operator[] creates the slot on first use, and a later call for the same key replaces it.
// References and placeables are moved out of `compiled`, so callers must not read them afterwards;
// its text and operations stay usable.
void keep_need(OutputsStage& out, const std::string& bundle_locale, const std::string& id, CompiledPattern& compiled) {
  CompiledPattern& kept = out.needs[{bundle_locale, id}];
  kept.depth = compiled.depth;
  kept.references = std::move(compiled.references);
  kept.placeables = std::move(compiled.placeables);
}

// The placeables one resolution of a compiled pattern counts, given the count of each of its
// references (PlaceableStep).
uint32_t count_placeables(const std::vector<PlaceableStep>& steps, const std::vector<uint32_t>& references) {
  // A stack of running totals whose bottom holds the whole pattern's count. For Add 2, Open, Open,
  // Add 1, CloseVariant, Open, Add 3, CloseVariant, CloseSelect the stack goes [2], [2,0,0],
  // [2,0,1], [2,1], [2,1,3], [2,3], [5], so the result is 5: variants take the maximum, a select
  // adds its largest variant to the outer total.
  std::vector<uint32_t> sums{0};
  for (const PlaceableStep& step : steps) {
    switch (step.kind) {
      case PlaceableStep::Kind::Add:
        sums.back() = saturating_sum(sums.back(), step.value);
        break;
      case PlaceableStep::Kind::AddReference:
        // step.value indexes `references`, which NeedWalk fills in the same order as the compiled
        // pattern's reference sites.
        sums.back() = saturating_sum(sums.back(), references[step.value]);
        break;
      case PlaceableStep::Kind::Open:
        sums.push_back(0);
        break;
      case PlaceableStep::Kind::CloseVariant:
      case PlaceableStep::Kind::CloseSelect: {
        // A close with only the base total left has no matching Open.
        if (sums.size() < 2) invariant_failure("unbalanced placeable count");
        const uint32_t inner = sums.back();
        sums.pop_back();
        sums.back() = step.kind == PlaceableStep::Kind::CloseVariant ? std::max(sums.back(), inner)
                                                                     : saturating_sum(sums.back(), inner);
        break;
      }
    }
  }
  // Anything above the base total here is an Open that was never closed.
  if (sums.size() != 1) invariant_failure("unbalanced placeable count");
  return sums.back();
}

// The need of a compiled message or term with everything it references, memoised per id, so
// that a shared reference is counted once however many paths reach it. The graph is acyclic
// by now and its depth below the reference walks' budget; the walk keeps its own budget all
// the same.
class NeedWalk {
 public:
  explicit NeedWalk(const OutputsStage& out) : out_(out) {}

  // Starts from the pattern's own depth, and for each reference site takes site depth +
  // kReferenceWeight + the referenced need's depth, keeping the maximum. For example own depth 3
  // and one site at depth 2 whose target needs depth 4 gives max(3, 6 + kReferenceWeight).
  // Placeables come from count_placeables with each reference's own total.
  std::optional<ResolveNeed> need(const std::string& bundle_locale, const std::string& id) {
    auto key = std::make_pair(bundle_locale, id);
    if (auto found = memo_.find(key); found != memo_.end()) return found->second;
    // Returning nullopt when the budget reports exhaustion lets check_resolve_needs report a depth
    // diagnostic instead of recursing further.
    if (budget_.exhausted()) return std::nullopt;
    auto compiled = out_.needs.find(key);
    // compile_outputs stores a need for every message and term it compiles, so a reference with no
    // entry in the same bundle locale breaks that rule.
    if (compiled == out_.needs.end()) invariant_failure("compiled reference without its pattern");
    ResolveNeed total{compiled->second.depth, 0};
    std::vector<uint32_t> counts;
    counts.reserve(compiled->second.references.size());
    for (const ReferenceSite& site : compiled->second.references) {
      auto inner = need(bundle_locale, site.internal_id);
      // A failed inner walk propagates at once and nothing on this path is memoised.
      if (!inner) return std::nullopt;
      total.depth = std::max(total.depth, site.depth + fluent::kReferenceWeight + inner->depth);
      counts.push_back(inner->placeables);
    }
    total.placeables = count_placeables(compiled->second.placeables, counts);
    // Only finished totals enter the memo, which is why a shared reference is counted once.
    memo_.emplace(std::move(key), total);
    return total;
  }

 private:
  const OutputsStage& out_;
  std::map<std::pair<std::string, std::string>, ResolveNeed> memo_;
  support::StackBudget budget_;
};

// Every output must resolve within the resolver's limits, on the server and in the browser
// runtime, whose only bound is the same count of placeables: a graph deeper or larger than
// that is refused here rather than failing each format.
I18nResult<Unit> check_resolve_needs(const OutputsStage& out) {
  // One walk for every locale and output, so the memo is shared across the whole manifest.
  NeedWalk walk(out);
  for (const auto& [locale, outputs] : out.manifest) {
    for (const auto& [key, entry] : outputs) {
      auto need = walk.need(entry.bundle_locale, entry.internal_id);
      // A walk that ran out of budget is reported the same way as a depth above kMaxResolveDepth.
      if (!need || need->depth > fluent::kMaxResolveDepth) return make_err(reference_depth_diagnostic(key));
      if (need->placeables > fluent::kMaxPlaceables) return make_err(placeable_budget_diagnostic(key));
    }
  }
  return Unit{};
}

// For each active locale, and each output within it, checks the output's interface, references and
// required slots against its selection, compiles every selected pattern and term not yet compiled,
// and records a manifest entry. The first failure returns with whatever `out` already holds.
I18nResult<Unit> compile_outputs(const CompileRequest& request, const CompileProgram& program, OutputsStage& out) {
  auto warnings = check_message_parameters(program);
  if (!warnings) return make_err(std::move(warnings).error());
  out.warnings = std::move(warnings).value();
  std::vector<CompileOutput> outputs = list_outputs(program);
  // Sorting and dropping repeats gives the manifest a fixed locale order and handles a repeated
  // locale once.
  std::vector<std::string> locales = request.active_locales;
  std::sort(locales.begin(), locales.end());
  locales.erase(std::unique(locales.begin(), locales.end()), locales.end());
  for (const auto& locale : locales) {
    std::map<std::string, ManifestEntry> manifest;
    for (const auto& output : outputs) {
      std::string key = output_key(output);
      auto interface = output_source_interface(program, output);
      if (!interface) return make_err(std::move(interface).error());
      StringMap contract = interface_contract(*interface);
      auto selection = select_output(program, locale, output);
      if (!selection) return make_err(std::move(selection).error());
      const OutputSelection& sel = *selection;
      auto refs = check_translation_references(program, output, sel, contract);
      if (!refs) return make_err(std::move(refs).error());
      auto slots = check_output_required_slots(program, output, sel, contract);
      if (!slots) return make_err(std::move(slots).error());
      for (const auto& [pattern_key, position] : sel.patterns) {
        // emplace returns false when this (bundle locale, key, entry) was compiled for an earlier
        // output or locale, so the line is not emitted twice.
        if (!out.compiled.emplace(sel.bundle_locale, pattern_key, position).second) continue;
        const CatalogEntry& entry = program_entry(program, position);
        auto context = message_compile_context(program, pattern_key);
        if (!context) return make_err(std::move(context).error());
        CompileOutput pattern_output;
        // "greeting.title" gives message id "greeting" and attribute "title"; without a dot,
        // substr(0, npos) keeps the whole key as the message id and no attribute is set.
        size_t dot = pattern_key.find('.');
        pattern_output.message_id = pattern_key.substr(0, dot);
        if (dot != std::string::npos) pattern_output.attribute = pattern_key.substr(dot + 1);
        const fluent::Pattern* pattern = find_output_pattern(*entry.parsed, pattern_output);
        if (!pattern) invariant_failure("selected pattern is missing");
        auto compiled = compile_pattern(*pattern, pattern_output, position, sel, program, *context);
        if (!compiled) return make_err(std::move(compiled).error());
        std::string id = message_internal_id(sel.bundle_locale, pattern_key, entry);
        // Each emitted line has the form "<id> = <compiled text>"; terms below pass true for the
        // last argument, patterns false.
        auto stored = store_emitted_line(out.emitted, sel.bundle_locale, id, id + " = " + compiled->text + "\n", false);
        if (!stored) return make_err(std::move(stored).error());
        // Must follow the store: keep_need moves references and placeables out, while the
        // operations used on the next line stay intact.
        keep_need(out, sel.bundle_locale, id, *compiled);
        record_source_operations(out.pending, pattern_key, id, position, sel.bundle_locale, compiled->operations);
      }
      for (const auto& [position, term_id] : sel.terms) {
        // The "-" prefix keeps a term apart from a message of the same name in the compiled set.
        if (!out.compiled.emplace(sel.bundle_locale, "-" + term_id, position).second) continue;
        const CatalogEntry& entry = program_entry(program, position);
        const fluent::Term* term = find_parsed_term(entry.parsed->terms, term_id);
        if (!term) invariant_failure("selected term is missing");
        std::string id = term_internal_id(sel.bundle_locale, term_id, entry);
        // A term is compiled against the output that reached it and with no message context, and
        // its operations are recorded under that output's key rather than the term id.
        auto compiled = compile_pattern(term->value, output, position, sel, program, nullptr);
        if (!compiled) return make_err(std::move(compiled).error());
        auto stored = store_emitted_line(out.emitted, sel.bundle_locale, id, id + " = " + compiled->text + "\n", true);
        if (!stored) return make_err(std::move(stored).error());
        keep_need(out, sel.bundle_locale, id, *compiled);
        record_source_operations(out.pending, key, id, position, sel.bundle_locale, compiled->operations);
      }
      auto definition = output_definition(program, output);
      if (!definition) return make_err(std::move(definition).error());
      const CatalogEntry& d = program_entry(program, *definition);
      // The selection must hold the output's own key, since the manifest points at the entry
      // chosen for it.
      auto selected = sel.patterns.find(key);
      if (selected == sel.patterns.end()) invariant_failure("selection lacks its own output");
      const CatalogEntry& s = program_entry(program, selected->second);
      const PackageSpec& owner = output_owner(program, output.message_id);
      ManifestEntry entry;
      entry.owner = owner.name;
      entry.owner_source_locale = owner.source_locale;
      entry.definition_path = d.spec.path;
      auto [start, end] = definition_range(*d.parsed, output);
      entry.definition_start = start;
      entry.definition_end = end;
      auto [line, column] = entry_line_column(program, *definition, start);
      entry.definition_line = line;
      entry.definition_column = column;
      entry.bundle_locale = sel.bundle_locale;
      entry.internal_id = message_internal_id(sel.bundle_locale, key, s);
      entry.contract = std::move(contract);
      entry.interface = std::move(interface).value();
      entry.selected_layer = s.spec.layer;
      entry.selected_path = s.spec.path;
      manifest[key] = std::move(entry);
      ++out.linked_outputs;
    }
    out.manifest[locale] = std::move(manifest);
  }
  return Unit{};
}

}  // namespace

// Runs every check on the unit before touching `packages` or `linked`, so a unit that fails any
// check adds nothing to either.
I18nResult<Unit> take_link_unit(const LinkUnitInput& input, std::vector<PackageSpec>& packages,
                                std::vector<CatalogEntry>& linked) {
  auto unit = read_link_unit_json(input.artifact_json);
  if (!unit) {
    return make_err(link_unit_json_diagnostic(std::move(unit).error()));
  }
  // Only schema 1 is accepted, and the compiler version must equal kCompilerVersion exactly.
  if (unit->schema_version != 1) {
    return make_err(link_error("I18N_LINK_UNIT_SCHEMA",
                               "expected link-unit schema 1, got " + std::to_string(unit->schema_version)));
  }
  if (unit->compiler_version != kCompilerVersion) {
    return make_err(link_error("I18N_LINK_UNIT_COMPILER", "link unit uses compiler " + quoted(unit->compiler_version) +
                                                              ", expected " + quoted(kCompilerVersion)));
  }
  auto revision = link_unit_revision(unit->packages, unit->catalogs);
  if (!revision) return make_err(std::move(revision).error());
  // The revision is recomputed from the unit's packages and catalogs and must equal the one it
  // carries.
  if (*revision != unit->revision) {
    return make_err(link_error("I18N_LINK_UNIT_REVISION", "link-unit semantic revision does not match its contents"));
  }
  for (const auto& c : unit->catalogs) {
    if (c.source_digest != c.parsed->digest) {
      return make_err(link_error("I18N_LINK_UNIT_SOURCE_DIGEST",
                                 "link catalog " + quoted(c.path) + " has inconsistent source digests"));
    }
    for (const auto& [id, message] : c.parsed->messages) {
      // Each map key must equal the id stored in its message or term.
      if (message.id.name.view() != id) {
        return make_err(link_error("I18N_LINK_UNIT_MESSAGE_ID",
                                   "link catalog " + quoted(c.path) + " has inconsistent message metadata"));
      }
    }
    for (const auto& [id, term] : c.parsed->terms) {
      if (term.id.name.view() != id) {
        return make_err(link_error("I18N_LINK_UNIT_TERM_ID",
                                   "link catalog " + quoted(c.path) + " has inconsistent term metadata"));
      }
    }
    auto bidi = check_link_catalog_bidi(c);
    // The bidi check's diagnostic is returned unchanged.
    if (!bidi) return bidi;
  }
  for (auto& p : unit->packages) packages.push_back(std::move(p));
  for (auto& c : unit->catalogs) {
    CatalogEntry entry;
    entry.spec.path = std::move(c.path);
    entry.spec.package = std::move(c.package);
    // Layer and precedence come from the input, not the unit, so every catalog of one unit shares
    // them.
    entry.spec.layer = input.layer;
    entry.spec.precedence = input.precedence;
    entry.spec.locale = std::move(c.locale);
    entry.spec.source = std::move(c.diagnostic_layout);
    entry.spec.missing_param_type = c.missing_param_type;
    entry.spec.positions = build_message_positions(c.parsed->messages);
    entry.parsed = std::move(c.parsed);
    // Marks the entry as linked, unlike the authored catalogs that intake builds.
    entry.linked = true;
    linked.push_back(std::move(entry));
  }
  return Unit{};
}

namespace {

// The request is taken by value because link units append to its packages and its formats are
// moved into the result.
I18nResult<CompileResult> run_compile(CompileRequest request, CatalogCache& cache) {
  // 1-2. Schema, active locales, catalog identities.
  auto header = check_request_header(request);
  if (!header) return make_err(std::move(header).error());
  auto identities = check_catalog_identities(request.catalogs);
  if (!identities) return make_err(std::move(identities).error());
  // 3. Link-unit inputs.
  std::vector<CatalogEntry> linked;
  for (const auto& input : request.link_units) {
    // Link units are taken before the locale checks so that their packages' source locales and
    // their catalogs' locales count as declared.
    auto taken = take_link_unit(input, request.packages, linked);
    if (!taken) return make_err(std::move(taken).error());
  }
  // 4. Locale declarations and the fallback graph.
  auto locales = check_locale_declarations(request, linked);
  if (!locales) return make_err(std::move(locales).error());
  // 5. Format registry.
  auto checked = check_request_formats(request.formats);
  if (!checked) return make_err(std::move(checked).error());
  // 6. Catalog intake.
  auto intake = intake_catalogs(request.catalogs, std::move(linked), cache);
  if (!intake) return make_err(std::move(intake).error());
  CompileStats stats = intake->stats;
  // 7. Program and outputs.
  auto program = build_compile_program(request, std::move(intake->entries));
  if (!program) return make_err(std::move(program).error());
  OutputsStage outputs;
  auto compiled = compile_outputs(request, **program, outputs);
  if (!compiled) return make_err(std::move(compiled).error());
  // Resolve needs are checked before any source map is built, so an oversized graph stops the
  // compile there.
  if (auto needs = check_resolve_needs(outputs); !needs) return make_err(std::move(needs).error());
  stats.linked_outputs = outputs.linked_outputs;
  // 8. Source maps (format checks first, per operation), revision, result.
  AssembledArtifacts artifacts = assemble_artifact_texts(std::move(outputs.emitted));
  const FormatRegistrySpec& registry = checked->registry;
  // The lambdas capture `checked` and `program` by reference; both outlive
  // convert_source_operations.
  OperationCheck check = [&](const PatternOperation& op) { return check_format_operation(registry, op.kind, op.detail); };
  MissingEntry missing = [](std::string_view id) { return generated_entry_missing(id); };
  const CompileProgram& p = **program;
  EntryAt entry_at = [&](uint32_t position) -> const CatalogEntry& { return program_entry(p, position); };
  auto maps = convert_source_operations(outputs.pending, entry_at, artifacts, check, missing);
  if (!maps) return make_err(std::move(maps).error());
  return assemble_compile_result(std::move(artifacts), std::move(outputs.manifest), std::move(maps).value(), stats,
                                 std::move(request.formats), checked->revision, std::move(outputs.warnings));
}

}  // namespace

// The request is moved into the wrapped run so only one copy is ever held.
I18nResult<CompileResult> compile_catalogs(CompileRequest request, CatalogCache& cache) {
  return without_invariant_failures([&] { return run_compile(std::move(request), cache); });
}

}  // namespace velto::i18n::compiler
