/*
 * Turns compiled-artifact JSON into a LoadedCatalog, refusing it at the first failed check, and
 * builds the index that later calls use to find each output. load_compiled_artifact reads and
 * checks the result, then checks the manifest against the artifacts, then builds one Fluent bundle
 * per artifact locale through load_bundle, then confirms that every manifest entry names a message
 * that has a value. OutputIndex::build then records, for each (locale, key) pair, the entry, the
 * bundle, the message and the contract parameters. build_plan adds a plan where the message can be
 * written without the resolver. find looks the pair up by linear probing.
 */
#include "i18n/catalog/catalog.hpp"

#include "fluent/parser.hpp"
#include "i18n/catalog/artifact.hpp"
#include "i18n/catalog/bundle.hpp"
#include "i18n/catalog/list_text.hpp"
#include "i18n/compiler/source.hpp"
#include "i18n/format/locale.hpp"
#include "support/quoted.hpp"
#include "support/short_text.hpp"

#include <algorithm>
#include <memory>

namespace velto::i18n::catalog {

using format::LanguageTag;
using format::Unit;
using format::clone_format_registry;
using format::internal_json_diagnostic;
using format::json_error_diagnostic;
using format::parse_locale_strict;
using format::plain_diagnostic;
using format::validate_catalog_locale;
using format::validate_format_registry;

namespace {

using support::quoted;


// Every ownership field must be non-empty, and the definition span must hold at least one byte: a
// span whose start equals its end fails.
bool ownership_complete(const compiler::ManifestEntry& e) {
  return !e.owner.empty() && !e.owner_source_locale.empty() && !e.definition_path.empty() &&
         e.definition_start < e.definition_end && !e.internal_id.empty() && !e.selected_layer.empty() &&
         !e.selected_path.empty();
}

bool contract_matches(const compiler::ManifestEntry& e) {
  // contract and interface are walked in step, so both must list the same names in the same order,
  // and each contract type must equal the interface's type_name; a single name missing on either
  // side fails the size check.
  if (e.contract.size() != e.interface.size()) return false;
  auto c = e.contract.begin();
  for (auto i = e.interface.begin(); i != e.interface.end(); ++i, ++c)
    if (c->first != i->first || c->second != i->second.type_name) return false;
  return true;
}

// Each locale key is checked first, then each of its entries for bundle, contract and ownership,
// in that order. The first failure is returned, so a later entry is never reached.
I18nResult<Unit> check_manifest(const CompileResult& result) {
  for (const auto& [locale, entries] : result.manifest) {
    auto valid = validate_catalog_locale(locale, "artifact manifest locale");
    if (!valid) return support::make_err(std::move(valid.error()));
    for (const auto& [key, entry] : entries) {
      // Bundles are built later, one for each artifact key, so this check also ensures that the
      // catalog.bundles.find lookup in load_compiled_artifact always succeeds.
      if (!result.artifacts.count(entry.bundle_locale))
        return support::make_err(plain_diagnostic("I18N_ARTIFACT_MANIFEST", "manifest output " + quoted(key) +
                                                                       " selects missing bundle " +
                                                                       quoted(entry.bundle_locale)));
      if (!contract_matches(entry))
        return support::make_err(
            plain_diagnostic("I18N_ARTIFACT_INTERFACE", "manifest output " + quoted(key) + " has conflicting contract metadata"));
      if (!ownership_complete(entry))
        return support::make_err(plain_diagnostic("I18N_ARTIFACT_MANIFEST",
                                         "manifest output " + quoted(key) + " has incomplete ownership metadata"));
    }
  }
  return Unit{};
}

I18nResult<fluent::Bundle> load_bundle(std::string_view key, const std::string& text, const FormatRegistrySpec& formats) {
  auto tag = parse_locale_strict(key);
  if (!tag) return support::make_err(plain_diagnostic("I18N_ARTIFACT_LOCALE", "invalid artifact locale " + quoted(key) + ": " + tag.error().message));
  // The Fluent language id is built without extensions, but build_locale_bundle gets the full tag,
  // so extensions in the key still reach NUMBER and the plural rules.
  LanguageTag language = *tag;
  language.extensions.clear();
  auto id = fluent::parse_language_id(language.to_string());
  if (!id) return support::make_err(plain_diagnostic("I18N_ARTIFACT_LOCALE", "invalid Fluent locale " + quoted(key) + ": " + id.error().message));
  fluent::Bundle bundle(std::move(*id));
  // Isolation must be off before build_locale_bundle runs, and build_plan writes a plan only for
  // bundles without isolation.
  bundle.set_use_isolating(false);
  auto setup = build_locale_bundle(bundle, *tag, formats);
  if (!setup) return support::make_err(std::move(setup.error()));
  fluent::ParseResult parsed = fluent::parse(text);
  if (!parsed.errors.empty())
    return support::make_err(plain_diagnostic("I18N_ARTIFACT_SOURCE",
                                     "invalid linked artifact: " + bracketed(parsed.errors, '[', ']', fluent::error_text)));
  // add_resource returns the ids that clash with entries already in the bundle; any clash refuses
  // the whole artifact.
  std::vector<std::string> conflicts = bundle.add_resource(std::make_shared<const fluent::Resource>(std::move(parsed.resource)));
  if (!conflicts.empty())
    return support::make_err(plain_diagnostic("I18N_ARTIFACT_CONFLICT", "artifact resource conflict: " +
                                                                   bracketed(conflicts, '[', ']', [](const std::string& s) { return s; })));
  return bundle;
}

}  // namespace

I18nResult<LoadedCatalog> load_compiled_artifact(std::string_view text) {
  auto read = read_compile_result_json(text);
  if (!read) return support::make_err(json_error_diagnostic("I18N_ARTIFACT_JSON", "invalid compiled artifact: ", std::move(read.error())));
  CompileResult& result = *read;
  if (result.schema_version != 1)
    return support::make_err(plain_diagnostic("I18N_ARTIFACT_VERSION",
                                     "expected compiled schema 1, got " + std::to_string(result.schema_version)));
  if (result.compiler_version != compiler::kCompilerVersion)
    return support::make_err(plain_diagnostic("I18N_COMPILER_VERSION", "artifact compiler version " + quoted(result.compiler_version) +
                                                                  " does not match runtime version " +
                                                                  quoted(compiler::kCompilerVersion)));
  // A clone is validated so that result.formats stays whole for the move into the catalog. The
  // revision computed from the contents must equal the stored one.
  auto checked = validate_format_registry(clone_format_registry(result.formats));
  if (!checked) return support::make_err(std::move(checked.error()));
  if (checked->revision != result.formats_revision)
    return support::make_err(plain_diagnostic("I18N_FORMAT_REVISION", "compiled format registry revision does not match its contents"));
  auto revision = artifact_revision(result);
  if (!revision) return support::make_err(internal_json_diagnostic(std::move(revision.error())));
  if (*revision != result.revision)
    return support::make_err(
        plain_diagnostic("I18N_ARTIFACT_REVISION", "compiled artifact revision does not match its semantic contents"));
  auto manifest = check_manifest(result);
  if (!manifest) return support::make_err(std::move(manifest.error()));

  LoadedCatalog catalog;
  for (const auto& [key, compiled] : result.artifacts) {
    // The separator goes only before the texts after the first: artifacts "de" and "en" give de's
    // text, "\n", then en's text.
    if (key != result.artifacts.begin()->first) catalog.compiled_text += '\n';
    catalog.compiled_text += compiled;
  }
  for (const auto& [key, compiled] : result.artifacts) {
    // load_bundle runs inside compiler::without_invariant_failures, the same wrapper
    // compile_catalog puts around the whole compile. key and text are captured by reference.
    auto bundle = compiler::without_invariant_failures(
        [&, &key = key, &text = compiled] { return load_bundle(key, text, result.formats); });
    if (!bundle) return support::make_err(std::move(bundle.error()));
    catalog.bundles.emplace(key, std::move(*bundle));
  }
  for (const auto& [locale, entries] : result.manifest) {
    for (const auto& [key, entry] : entries) {
      // The map lookup cannot miss, because check_manifest already matched bundle_locale against
      // the artifact keys and a bundle was built for each of them.
      const fluent::Message* message = catalog.bundles.find(entry.bundle_locale)->second.get_message(entry.internal_id);
      if (!message || !message->value)
        return support::make_err(plain_diagnostic("I18N_ARTIFACT_MANIFEST", "manifest output " + quoted(key) + " for " +
                                                                       quoted(locale) + " selects missing internal message " +
                                                                       quoted(entry.internal_id)));
    }
  }
  // The manifest moves into the catalog before outputs.build, so the index views the catalog's own
  // nodes. Moving the bundles or manifest later keeps those nodes, while copying them would not.
  catalog.revision = std::move(result.revision);
  catalog.formats_revision = std::move(checked->revision);
  catalog.formats = std::move(result.formats);
  catalog.manifest = std::move(result.manifest);
  catalog.outputs.build(catalog.manifest, catalog.bundles);
  catalog.artifacts = std::move(result.artifacts);
  return catalog;
}

namespace {

// A contract type outside these six spellings, for example "float", maps to Other.
SourceType source_type_code(std::string_view type) {
  if (type == "str") return SourceType::Str;
  if (type == "int") return SourceType::Int;
  if (type == "Decimal") return SourceType::Decimal;
  if (type == "datetime") return SourceType::Datetime;
  if (type == "Slot") return SourceType::Slot;
  if (type == "scalar") return SourceType::Scalar;
  return SourceType::Other;
}

// The steps of `output`'s message when its value is only texts and placeables `{ F($x) }`
// of a plain call on a contract parameter (and no more placeables than the resolver takes).
void build_plan(CatalogOutput& output) {
  // No plan is made, and the resolver formats the message, when the bundle or message is missing,
  // the message has no value, or isolation is on.
  if (!output.bundle || !output.message || !output.message->value || output.bundle->use_isolating()) return;
  const fluent::Pattern& pattern = *output.message->value;
  std::vector<CatalogOutput::Step> steps;
  uint32_t placeables = 0;
  for (const fluent::PatternElement& el : pattern.elements) {
    if (!el.is_placeable) {
      steps.push_back({el.text.view(), 0, 0});
      continue;
    }
    // A message with more placeables than the resolver takes gets no plan, so the resolver's own
    // handling of that case applies.
    if (++placeables > fluent::kMaxPlaceables) return;
    const fluent::Expression& expr = *el.expression;
    const fluent::InlineExpression& call = expr.inline_expression;
    // Only `{ F($x) }` qualifies: one positional variable reference and no named arguments. A
    // select expression or any other expression leaves the message to the resolver.
    if (expr.is_select || call.kind != fluent::InlineExpression::Kind::FunctionReference) return;
    const fluent::CallArguments* arguments = call.arguments.get();
    if (!arguments || arguments->positional.size() != 1 || !arguments->named.empty() ||
        arguments->positional[0].kind != fluent::InlineExpression::Kind::VariableReference)
      return;
    PlainCall kind = plain_call_of(*output.bundle, call.id.name.view());
    if (kind == PlainCall::None) return;
    std::string_view variable = arguments->positional[0].id.name.view();
    auto param = std::find_if(output.params.begin(), output.params.end(),
                              [&](const CatalogOutput::Param& p) { return p.name == variable; });
    // The variable must be a contract parameter; the step stores its index into params, which is
    // in contract order.
    if (param == output.params.end()) return;
    steps.push_back({{}, static_cast<uint32_t>(param - output.params.begin()), static_cast<uint8_t>(kind)});
  }
  output.plan = std::move(steps);
  output.has_plan = true;
}

}  // namespace

// Items are filled first, so slots can refer to them by index. Each item's output points into the
// manifest and bundles passed in, and these must outlive the index.
void OutputIndex::build(const compiler::ManifestMap& manifest,
                        const std::map<std::string, fluent::Bundle, std::less<>>& bundles) {
  items_.clear();
  for (const auto& [locale, entries] : manifest) {
    for (const auto& [key, entry] : entries) {
      Item& item = items_.emplace_back(Item{locale, key, {}});
      CatalogOutput& output = item.output;
      output.entry = &entry;
      if (auto bundle = bundles.find(entry.bundle_locale); bundle != bundles.end()) {
        output.bundle = &bundle->second;
        output.message = bundle->second.get_message(entry.internal_id);
      }
      output.params.reserve(entry.contract.size());
      for (const auto& [name, type] : entry.contract) output.params.push_back({name, type, source_type_code(type)});
      build_plan(output);
    }
  }
  // The table size is the smallest power of two, at least 2, that is no less than twice the item
  // count. Three items give 2, then 4, then 8 slots, so at least one slot stays empty and every
  // probe loop ends.
  size_t size = 2;
  while (size < 2 * items_.size()) size *= 2;
  slots_.assign(size, Slot{});
  const size_t mask = size - 1;
  for (size_t i = 0; i < items_.size(); ++i) {
    uint64_t h = hash(items_[i].locale, items_[i].key);
    size_t at = static_cast<size_t>(h) & mask;
    while (slots_[at].item) at = (at + 1) & mask;  // keys are distinct: the manifest's
    // The item is stored as i + 1 so that 0 can mark an empty slot.
    slots_[at] = Slot{h, i + 1};
  }
}

// A probe stops at the first empty slot. Matching hashes are confirmed by comparing key and locale
// text, because two pairs can share a hash.
const CatalogOutput* OutputIndex::find(std::string_view locale, std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const uint64_t h = hash(locale, key);
  const size_t mask = slots_.size() - 1;
  for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.item) return nullptr;
    if (slot.hash != h) continue;
    const Item& item = items_[slot.item - 1];
    if (support::same_text(item.key, key) && support::same_text(item.locale, locale)) return &item.output;
  }
}

}  // namespace velto::i18n::catalog
