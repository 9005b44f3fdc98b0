// Packages, owners, layer outputs, owner sources and the placement of @param declarations.
#include "i18n/compiler/program.hpp"

#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/params.hpp"
#include "support/quoted.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::Unit;
using format::plain_diagnostic;

// Out-of-line deleter for CompileProgramPtr.
void CompileProgramDeleter::operator()(CompileProgram* program) const { delete program; }

namespace {

using support::make_err;
using support::quoted;

// Points a diagnostic at the span of the message's identifier in the entry's source.
I18nDiagnostic at_identifier(I18nDiagnostic d, const CatalogEntry& entry, const fluent::Message& message) {
  return place_diagnostic(std::move(d), entry.spec.path, entry.spec.source, message.id.name.start(),
                          message.id.name.end());
}

// Keeps `position` at `key` unless it loses to the entry held there. Run in entry order, this
// is the scan of every entry that each lookup would otherwise make.
template <class Map, class Key>
void keep_winner(const CompileProgram& program, Map& map, Key key, uint32_t position) {
  // A new position replaces the held one unless definition_less ranks it below the held entry.
  // Ties therefore go to the later position. For example, with positions 2 and 5 equal in rank, 5
  // is kept.
  auto [at, inserted] = map.emplace(std::move(key), position);
  if (!inserted && !definition_less(program.entries[position].spec, program.entries[at->second].spec)) {
    at->second = position;
  }
}

// Looks up a key and returns its position, or nullopt when the key is absent.
std::optional<uint32_t> indexed(const auto& map, const auto& key) {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// The key holds views into output's id and attribute, so output must outlive any use of the key.
EntryIndex::Output index_output(const CompileOutput& output) {
  return {output.message_id, output.attribute ? std::optional<std::string_view>(*output.attribute) : std::nullopt};
}

I18nResult<Unit> index_packages(CompileProgram& program, const std::vector<PackageSpec>& packages) {
  for (const PackageSpec& package : packages) {
    // Package names must be unique across the request.
    if (!program.packages.emplace(package.name, package).second) {
      return make_err(plain_diagnostic("I18N_DUPLICATE_PACKAGE",
                                       "package " + quoted(package.name) + " is declared more than once"));
    }
    // A package with exports owns exactly those ids, and one id exported by two packages is an
    // error. A package without exports owns every message id in its source-locale catalogs,
    // deduplicated. That step reads the entry index, so index_entries must run first, and emplace
    // leaves any owner already recorded in place.
    if (!package.exports.empty()) {
      for (const std::string& id : package.exports) {
        auto [at, inserted] = program.owners.emplace(id, package.name);
        if (!inserted) {
          return make_err(plain_diagnostic("I18N_DUPLICATE_OWNER", "message " + quoted(id) + " is exported by both " +
                                                                       quoted(at->second) + " and " +
                                                                       quoted(package.name)));
        }
      }
      continue;
    }
    std::vector<std::string> ids = package_locale_message_ids(program, package.name, package.source_locale);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::string& id : ids) program.owners.emplace(std::move(id), package.name);
  }
  return Unit{};
}

// Every catalog entry must name a package from the request; the first entry that does not is
// reported.
I18nResult<Unit> check_catalog_packages(const CompileProgram& program) {
  for (const CatalogEntry& entry : program.entries) {
    if (!program.packages.count(entry.spec.package)) {
      return make_err(plain_diagnostic("I18N_UNKNOWN_PACKAGE", "catalog " + quoted(entry.spec.path) +
                                                                   " names unknown package " +
                                                                   quoted(entry.spec.package)));
    }
  }
  return Unit{};
}

// The first entry to claim a slot is kept. For example, a second "en", precedence 0, layer "base"
// catalog defining "greeting" is reported at its identifier, with the earlier definition attached
// as related. The slot holds views into the entry specs and the message map keys.
I18nResult<Unit> check_layer_outputs(const CompileProgram& program) {
  // (locale, precedence, layer, id) -> entry; the package and path take no part.
  using Slot = std::tuple<std::string_view, int32_t, std::string_view, std::string_view>;
  std::map<Slot, uint32_t> seen;
  for (uint32_t index = 0; index < program.entries.size(); ++index) {
    const CatalogEntry& entry = program.entries[index];
    for (const auto& [id, message] : entry.parsed->messages) {
      auto [at, inserted] = seen.emplace(Slot{entry.spec.locale, entry.spec.precedence, entry.spec.layer, id}, index);
      if (inserted) continue;
      const CatalogEntry& earlier = program.entries[at->second];
      const fluent::Identifier& earlier_id = earlier.parsed->messages.at(id).id;
      I18nDiagnostic d = at_identifier(
          plain_diagnostic("I18N_DUPLICATE_LAYER_OUTPUT",
                           "message " + quoted(id) + " is defined more than once in locale " +
                               quoted(entry.spec.locale) + ", layer " + quoted(entry.spec.layer) + ", precedence " +
                               std::to_string(entry.spec.precedence)),
          entry, message);
      return make_err(
          with_related(std::move(d), previous_definition(earlier.spec.path, earlier.spec.source, earlier_id)));
    }
  }
  return Unit{};
}

// Each owned id must be defined in its owner's source locale. An exported id that no catalog
// defines fails here.
I18nResult<Unit> check_owner_sources(const CompileProgram& program) {
  for (const auto& [id, owner] : program.owners) {
    const PackageSpec& package = program.packages.at(owner);
    if (!select_defining_catalog(program, id, owner, package.source_locale)) {
      return make_err(plain_diagnostic("I18N_OWNER_SOURCE_MISSING",
                                       "owner " + quoted(owner) + " does not define exported message " + quoted(id) +
                                           " in source locale " + quoted(package.source_locale)));
    }
  }
  return Unit{};
}

// Messages without @param declarations are skipped. A message that declares them must be the
// owner's source entry, or it must be in the owner's source locale with exactly the same
// declarations. Otherwise, including any translation in another locale, it is an error. A
// declaring message with no owner fails through owner_source_entry before owners.at is reached.
I18nResult<Unit> check_param_placement(const CompileProgram& program) {
  for (uint32_t index = 0; index < program.entries.size(); ++index) {
    const CatalogEntry& entry = program.entries[index];
    for (const auto& [id, message] : entry.parsed->messages) {
      auto declared = declared_param_types(message, entry.spec);
      if (!declared) return make_err(std::move(declared).error());
      if (declared->empty()) continue;
      auto source = owner_source_entry(program, id);
      if (!source) return make_err(std::move(source).error());
      if (*source == index) continue;
      const CatalogEntry& owner_entry = program.entries[*source];
      if (entry.spec.locale == program.packages.at(program.owners.at(id)).source_locale) {
        auto owner_declared = declared_param_types(owner_entry.parsed->messages.at(id), owner_entry.spec);
        if (!owner_declared) return make_err(std::move(owner_declared).error());
        if (*owner_declared == *declared) continue;
      }
      return make_err(at_identifier(
          plain_diagnostic("I18N_TRANSLATION_PARAM_DECLARATION",
                           "only the defining owner's source message or an exact source-locale override may "
                           "declare @param values for " + quoted(id)),
          entry, message));
    }
  }
  return Unit{};
}

}  // namespace

// For each (package, locale), entry positions are listed in entry order. Message and output
// indexes keep one winner per key through keep_winner. An output is the message value when
// present, plus each attribute. Keys are views into the entries, so the entries must not be moved
// or reallocated after indexing.
void index_entries(CompileProgram& program) {
  EntryIndex& index = program.index;
  for (uint32_t position = 0; position < program.entries.size(); ++position) {
    const CatalogEntry& entry = program.entries[position];
    const std::string_view package = entry.spec.package;
    const std::string_view locale = entry.spec.locale;
    index.package_entries[{package, locale}].push_back(position);
    for (const auto& [id, message] : entry.parsed->messages) {
      keep_winner(program, index.messages, std::tuple{package, locale, std::string_view(id)}, position);
      auto output = [&](EntryIndex::Output key) {
        keep_winner(program, index.locale_outputs, std::tuple{locale, key}, position);
        keep_winner(program, index.package_outputs, std::tuple{package, locale, key}, position);
      };
      if (message.value) output({id, std::nullopt});
      for (const fluent::Attribute& attribute : message.attributes) output({id, attribute.id.name.view()});
    }
  }
}

// Returns the winning entry for this package, locale and id, or nullopt when none defines it.
std::optional<uint32_t> select_defining_catalog(const CompileProgram& program, std::string_view message_id,
                                                std::string_view package, std::string_view locale) {
  return indexed(program.index.messages, std::tuple{package, locale, message_id});
}

// Ids are returned in entry order and may repeat across entries. An unknown (package, locale) pair
// gives an empty list.
std::vector<std::string> package_locale_message_ids(const CompileProgram& program, std::string_view package,
                                                    std::string_view locale) {
  std::vector<std::string> ids;
  auto entries = program.index.package_entries.find({package, locale});
  if (entries == program.index.package_entries.end()) return ids;
  for (uint32_t position : entries->second) {
    for (const auto& [id, message] : program.entries[position].parsed->messages) ids.push_back(id);
  }
  return ids;
}

// A missing owner and a missing definition in the owner's source locale are reported with distinct
// codes.
I18nResult<uint32_t> owner_source_entry(const CompileProgram& program, std::string_view message_id) {
  auto owner = program.owners.find(std::string(message_id));
  if (owner == program.owners.end()) {
    return make_err(
        plain_diagnostic("I18N_UNKNOWN_PUBLIC_MESSAGE", "message " + quoted(message_id) + " has no defining package"));
  }
  const PackageSpec& package = program.packages.at(owner->second);
  auto found = select_defining_catalog(program, message_id, owner->second, package.source_locale);
  if (!found) {
    return make_err(
        plain_diagnostic("I18N_OWNER_SOURCE_MISSING", "owner source is missing message " + quoted(message_id)));
  }
  return *found;
}

// The order of steps matters. Every entry must carry a parsed catalog before indexing. The index
// must exist before packages claim implicit ownership, and fallbacks are stored only after the
// cycle check. fallback_targets collects every locale named as a target. The first failing check
// ends the build.
I18nResult<CompileProgramPtr> build_compile_program(const CompileRequest& request, std::vector<CatalogEntry> entries) {
  CompileProgramPtr program(new CompileProgram);
  program->entries = std::move(entries);
  for (const CatalogEntry& entry : program->entries) {
    if (!entry.parsed) invariant_failure("catalog entry without a parsed catalog");
  }
  index_entries(*program);
  if (auto r = index_packages(*program, request.packages); !r) return make_err(std::move(r).error());
  if (auto r = check_catalog_packages(*program); !r) return make_err(std::move(r).error());
  if (auto r = check_fallback_cycles(request.fallbacks); !r) return make_err(std::move(r).error());
  program->fallbacks = request.fallbacks;
  for (const auto& [locale, targets] : program->fallbacks) {
    program->fallback_targets.insert(targets.begin(), targets.end());
  }
  if (auto r = check_layer_outputs(*program); !r) return make_err(std::move(r).error());
  if (auto r = check_owner_sources(*program); !r) return make_err(std::move(r).error());
  if (auto r = check_param_placement(*program); !r) return make_err(std::move(r).error());
  return program;
}

const CatalogEntry& program_entry(const CompileProgram& program, uint32_t position) {
  // Out-of-range positions are invariant failures, not diagnostics.
  if (position >= program.entries.size()) invariant_failure("catalog entry position out of range");
  return program.entries[position];
}

// Returns the winning entry for this output across all packages in the locale.
std::optional<uint32_t> locale_output_entry(const CompileProgram& program, std::string_view locale,
                                            const CompileOutput& output) {
  return indexed(program.index.locale_outputs, std::tuple{locale, index_output(output)});
}

// Line breaks (LF only) are computed on the first request for an entry and reused from the memo
// for later offsets in the same entry.
std::pair<uint32_t, uint32_t> entry_line_column(const CompileProgram& program, uint32_t position, uint32_t offset) {
  const std::string& source = program_entry(program, position).spec.source;
  auto& lines = program.memo.lines;
  auto found = lines.find(position);
  if (found == lines.end()) found = lines.try_emplace(position, source, support::LineBreaks::LfOnly).first;
  return line_column(found->second, source, offset);
}

const PackageSpec& output_owner(const CompileProgram& program, std::string_view message_id) {
  auto owner = program.owners.find(std::string(message_id));
  // Every output is expected to have an owner; one without is an invariant failure.
  if (owner == program.owners.end()) invariant_failure("output without an owner");
  return program.packages.at(owner->second);
}

namespace {

// The message's first attribute named `name`, by the catalog's index when it has one.
const fluent::Attribute* find_attribute(const ParsedCatalog& parsed, const std::string& message_id,
                                        const fluent::Message& message, std::string_view name) {
  // The index is consulted when it is non-empty. An index miss returns null straight away. An
  // index hit whose attribute name differs falls through to the linear scan, which returns the
  // first attribute with that name.
  if (!parsed.attribute_index.empty() || parsed.messages.empty()) {
    auto found = parsed.attribute_index.find(message_id + "." + std::string(name));
    if (found == parsed.attribute_index.end() || found->second >= message.attributes.size()) return nullptr;
    const fluent::Attribute& attribute = message.attributes[found->second];
    if (attribute.id.name.view() == name) return &attribute;
  }
  for (const fluent::Attribute& attribute : message.attributes) {
    if (attribute.id.name.view() == name) return &attribute;
  }
  return nullptr;
}

}  // namespace

// Returns null when the message is missing, when a value output's message has no value, or when
// the named attribute is absent.
const fluent::Pattern* find_output_pattern(const ParsedCatalog& parsed, const CompileOutput& output) {
  auto message = parsed.messages.find(output.message_id);
  if (message == parsed.messages.end()) return nullptr;
  if (!output.attribute) return message->second.value ? &*message->second.value : nullptr;
  const fluent::Attribute* attribute = find_attribute(parsed, output.message_id, message->second, *output.attribute);
  return attribute ? &attribute->value : nullptr;
}

// Returns a pointer into terms, or null when the id is absent.
const fluent::Term* find_parsed_term(const std::map<std::string, fluent::Term>& terms, std::string_view term_id) {
  auto term = terms.find(std::string(term_id));
  return term == terms.end() ? nullptr : &term->second;
}

// Uses the attribute name's span when that attribute exists, and otherwise falls back to the
// message identifier's span.
std::pair<uint32_t, uint32_t> definition_range(const ParsedCatalog& parsed, const CompileOutput& output) {
  auto message = parsed.messages.find(output.message_id);
  if (message == parsed.messages.end()) invariant_failure("definition range of an undefined message");
  if (output.attribute) {
    if (const fluent::Attribute* attribute = find_attribute(parsed, output.message_id, message->second, *output.attribute)) {
      return {attribute->id.name.start(), attribute->id.name.end()};
    }
  }
  return {message->second.id.name.start(), message->second.id.name.end()};
}

// The definition is the winning package-level output in the owner's source locale, not one from
// any other package or locale.
I18nResult<uint32_t> output_definition(const CompileProgram& program, const CompileOutput& output) {
  auto owner = program.owners.find(output.message_id);
  if (owner == program.owners.end()) {
    return make_err(plain_diagnostic("I18N_UNKNOWN_PUBLIC_MESSAGE",
                                     "message " + quoted(output.message_id) + " has no defining package"));
  }
  const PackageSpec& package = program.packages.at(owner->second);
  const std::string_view package_name = owner->second, locale = package.source_locale;
  auto best = indexed(program.index.package_outputs, std::tuple{package_name, locale, index_output(output)});
  if (!best) {
    return make_err(plain_diagnostic("I18N_OWNER_SOURCE_OUTPUT_MISSING",
                                     "owner source is missing output " + quoted(output_key(output))));
  }
  return *best;
}

std::vector<CompileOutput> list_outputs(const CompileProgram& program) {
  // The owners go by id and the index holds each of an owner's source-locale outputs once,
  // the value before the attributes in name order: the outputs come out in their order.
  std::vector<CompileOutput> outputs;
  const auto& index = program.index.package_outputs;
  for (const auto& [id, owner] : program.owners) {
    const std::string_view package = owner, locale = program.packages.at(owner).source_locale, message_id = id;
    // The scan starts at the value key, since nullopt sorts before any attribute name. It stops at
    // the first key with a different package, locale or id.
    for (auto at = index.lower_bound({package, locale, EntryIndex::Output{message_id, std::nullopt}});
         at != index.end(); ++at) {
      const auto& [held_package, held_locale, held_output] = at->first;
      if (held_package != package || held_locale != locale || held_output.first != message_id) break;
      outputs.push_back({id, held_output.second ? std::optional<std::string>(*held_output.second) : std::nullopt});
    }
  }
  return outputs;
}

}  // namespace velto::i18n::compiler
