// Owner-source interfaces, contracts, compile contexts and the missing-type warnings.
#include "i18n/compiler/interfaces.hpp"

#include "fluent/resolver.hpp"
#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/params.hpp"
#include "i18n/compiler/pattern_compile.hpp"
#include "i18n/compiler/references.hpp"
#include "support/quoted.hpp"
#include "support/stack_budget.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace velto::i18n::compiler {

using format::Unit;
using format::plain_diagnostic;

namespace {

using support::make_err;
using support::quoted;

// Sort order for declaration lists, so that identical declarations sit next to each other for
// std::unique.
bool declaration_less(const ParameterDeclarationMetadata& a, const ParameterDeclarationMetadata& b) {
  return std::tie(a.path, a.start, a.end, a.description) < std::tie(b.path, b.start, b.end, b.description);
}

// The first entry for a name wins its slot; a later one must carry the same type name or the merge
// fails. For example, $count held as "number" and met again as "scalar" gives
// I18N_TRANSITIVE_TYPE_CONFLICT. Otherwise direct becomes true if either side is direct, and the
// declaration lists are joined, sorted and deduplicated.
I18nResult<Unit> merge_parameter(ParameterInterface& interface, const std::string& name, ParameterMetadata metadata,
                                 const CatalogSpec& entry, std::string_view message_id) {
  auto [at, inserted] = interface.emplace(name, metadata);
  if (inserted) return Unit{};
  ParameterMetadata& held = at->second;
  if (held.type_name != metadata.type_name) {
    return make_err(message_definition_diagnostic(
        "I18N_TRANSITIVE_TYPE_CONFLICT",
        "$" + name + " is inherited as both " + held.type_name + " and " + metadata.type_name, entry, message_id));
  }
  held.direct = held.direct || metadata.direct;
  auto& list = held.declarations;
  list.insert(list.end(), std::make_move_iterator(metadata.declarations.begin()),
              std::make_move_iterator(metadata.declarations.end()));
  std::stable_sort(list.begin(), list.end(), declaration_less);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return Unit{};
}

// Inherited parameters are copies marked not direct, so only the output's own pattern makes a
// parameter direct.
I18nResult<Unit> merge_inherited(ParameterInterface& into, const ParameterInterface& from, const CatalogSpec& entry,
                                 std::string_view message_id) {
  for (const auto& [name, metadata] : from) {
    ParameterMetadata inherited = metadata;
    inherited.direct = false;
    if (auto r = merge_parameter(into, name, std::move(inherited), entry, message_id); !r) return r;
  }
  return Unit{};
}

// Declaration locations keep the entry's path, byte range and line and column of the range start.
ParameterDeclarationMetadata declaration_at(const CompileProgram& program, uint32_t position, ByteRange range,
                                            std::optional<std::string> description, bool annotated) {
  auto [line, column] = entry_line_column(program, position, range.first);
  return {program_entry(program, position).spec.path, range.first, range.second, line, column, std::move(description),
          annotated};
}

// The own part of an output's interface: its owner-source entry and pattern, and the
// variables that pattern uses itself (typed by the message's @param lines, else "scalar").
struct OwnInterface {
  uint32_t position = 0;
  const fluent::Pattern* pattern = nullptr;
  ParameterInterface interface;
};

// Collects the variables the output's own pattern uses, typed from the message's @param lines. An
// undeclared variable fails in Error mode, and otherwise becomes "scalar" located at its first use
// with annotated false.
[[gnu::noinline]] I18nResult<OwnInterface> own_interface(const CompileProgram& program, const CompileOutput& key) {
  auto position = output_definition(program, key);
  if (!position) return make_err(std::move(position).error());
  const CatalogEntry& entry = program_entry(program, *position);
  OwnInterface own;
  own.position = *position;
  own.pattern = find_output_pattern(*entry.parsed, key);
  if (!own.pattern) invariant_failure("owner source lacks the output it defines");
  const fluent::Message& message = entry.parsed->messages.at(key.message_id);

  auto declarations = parse_param_declarations(message, entry.spec);
  if (!declarations) return make_err(std::move(declarations).error());
  DeclaredParamTypes types;
  for (const auto& [name, declaration] : *declarations) types.emplace(name, declaration.type_name);
  // Once per message: the check reads all its attributes, and each attribute is an output.
  if (program.memo.unused_params_checked.emplace(*position, key.message_id).second) {
    if (auto r = check_unused_params(message, types, entry.spec); !r) return make_err(std::move(r).error());
  }

  for (const std::string& name : pattern_variables(*own.pattern)) {
    ParameterMetadata metadata;
    metadata.direct = true;
    auto declared = declarations->find(name);
    if (declared != declarations->end()) {
      const ParamDeclaration& d = declared->second;
      metadata.type_name = d.type_name;
      metadata.declarations.push_back(declaration_at(program, *position, {d.start, d.end}, d.description, true));
    } else if (entry.spec.missing_param_type == MissingParamType::Error) {
      return make_err(message_definition_diagnostic(
          "I18N_PARAM_MISSING", "message " + quoted(key.message_id) + " uses $" + name + " without an @param declaration",
          entry.spec, key.message_id));
    } else {
      metadata.type_name = "scalar";
      metadata.declarations.push_back(declaration_at(program, *position, first_message_use(message, name), {}, false));
    }
    if (auto r = merge_parameter(own.interface, name, std::move(metadata), entry.spec, key.message_id); !r) {
      return make_err(std::move(r).error());
    }
  }
  return own;
}

// One interface computation: the stack of the keys being computed, public and private. The
// recursive steps keep their frames small (the failure is held here, the heavy steps are
// calls), so deep graphs reach the stack budget late.
class InterfaceWalk {
 public:
  explicit InterfaceWalk(const CompileProgram& program) : program_(program) {}

  // A null pointer from output() always comes with error_ set by fail().
  I18nResult<const ParameterInterface*> run(const CompileOutput& key) {
    const ParameterInterface* interface = output(key);
    if (!interface) return make_err(std::move(*error_));
    return interface;
  }

 private:
  // Public keys are output keys; private ones "<entry>\0<term id>" (never an output key).
  static constexpr bool kPublic = false;
  // The bool tags stack entries so a public output key and a private term key never compare equal.
  static constexpr bool kPrivate = true;

  // Records the failure and returns null, so callers can write `return fail(...)` from
  // pointer-returning steps.
  std::nullptr_t fail(I18nDiagnostic d) {
    error_ = std::move(d);
    return nullptr;
  }

  template <class T>
  std::nullptr_t fail(I18nResult<T>&& result) {
    return fail(std::move(result).error());
  }

  // Merges each inherited parameter with direct = false; false (with the failure) on a conflict.
  [[gnu::noinline]] bool inherit(ParameterInterface& into, const ParameterInterface& from, uint32_t position,
                                 std::string_view message_id) {
    auto merged = merge_inherited(into, from, program_entry(program_, position).spec, message_id);
    if (merged) return true;
    fail(std::move(merged));
    return false;
  }

  // The public references and then the private terms of `pattern`, merged into `into`.
  bool follow(const fluent::Pattern& pattern, uint32_t position, std::string_view message_id,
              ParameterInterface& into) {
    // Message references are resolved as public outputs and shared across entries; term references
    // are private to this catalog entry.
    for (const CompileOutput& reference : collect_message_references(pattern)) {
      const ParameterInterface* inherited = output(reference);
      if (!inherited || !inherit(into, *inherited, position, message_id)) return false;
    }
    for (const std::string& term : collect_term_references(pattern)) {
      const ParameterInterface* inherited = private_term(position, term, message_id);
      if (!inherited || !inherit(into, *inherited, position, message_id)) return false;
    }
    return true;
  }

  // Checks the active stack before the memo, because a key still on the stack is not memoised yet,
  // so reaching it again means a cycle. The key is then pushed while its references are followed,
  // popped, and its finished interface stored in the program's memo.
  const ParameterInterface* output(const CompileOutput& key) {
    std::string text = output_key(key);
    if (stack_.count({text, kPublic})) {
      return fail(plain_diagnostic("I18N_REFERENCE_CYCLE", "public reference cycle reaches " + quoted(text)));
    }
    auto& memo = program_.memo.interfaces;
    if (auto found = memo.find(text); found != memo.end()) return &found->second;
    if (budget_.exhausted()) return fail(reference_depth_diagnostic(text));
    auto own = own_interface(program_, key);
    if (!own) return fail(std::move(own));
    auto held = stack_.insert({std::move(text), kPublic}).first;
    if (!follow(*own->pattern, own->position, key.message_id, own->interface)) return nullptr;
    // The key was moved into the stack entry, so it is copied back before the entry is erased.
    text = held->first;
    stack_.erase(held);
    return &memo.emplace(std::move(text), std::move(own->interface)).first->second;
  }

  const ParameterInterface* private_term(uint32_t position, const std::string& term, std::string_view message_id) {
    // A position, a NUL and the term id; output keys never contain that form.
    std::string text = std::to_string(position) + '\0' + term;
    if (stack_.count({text, kPrivate})) {
      return fail(
          plain_diagnostic("I18N_REFERENCE_CYCLE", "message/term reference cycle reaches " + quoted("-" + term)));
    }
    auto& memo = program_.memo.term_interfaces;
    // Keyed by entry position and term, so terms of the same name in different entries get
    // separate interfaces.
    if (auto found = memo.find({position, term}); found != memo.end()) return &found->second;
    if (budget_.exhausted()) return fail(reference_depth_diagnostic("-" + term));
    const CatalogEntry& entry = program_entry(program_, position);
    auto found = private_term_without_variables(entry, term, message_id);
    if (!found) return fail(std::move(found));
    // A null term means the entry has no term by that name.
    if (!*found) {
      return fail(message_definition_diagnostic("I18N_OWNER_SOURCE_OUTPUT_MISSING",
                                                "source message references missing private term -" + term, entry.spec,
                                                message_id));
    }
    auto held = stack_.insert({std::move(text), kPrivate}).first;
    ParameterInterface interface;
    if (!follow((*found)->value, position, message_id, interface)) return nullptr;
    stack_.erase(held);
    return &memo.emplace(std::pair{position, term}, std::move(interface)).first->second;
  }

  const CompileProgram& program_;
  std::set<std::pair<std::string, bool>> stack_;
  std::optional<I18nDiagnostic> error_;
  support::StackBudget budget_;
};

}  // namespace

// Returns null when the entry has no such term, and a diagnostic when the term's value uses any
// variable.
I18nResult<const fluent::Term*> private_term_without_variables(const CatalogEntry& entry, const std::string& term,
                                                              std::string_view message_id) {
  const fluent::Term* found = find_parsed_term(entry.parsed->terms, term);
  if (found && !collect_pattern_variables(found->value).empty()) {
    return make_err(message_definition_diagnostic(
        "I18N_UNSUPPORTED_TERM_VARIABLE",
        "private term -" + term + " uses variables; parameterized private terms are not supported yet", entry.spec,
        message_id));
  }
  return found;
}

I18nDiagnostic reference_depth_diagnostic(std::string_view key) {
  return plain_diagnostic("I18N_REFERENCE_DEPTH", "reference graph is nested too deeply at " + quoted(key));
}

// Shares the I18N_REFERENCE_DEPTH code with the depth diagnostic; only the message tells the two
// limits apart.
I18nDiagnostic placeable_budget_diagnostic(std::string_view key) {
  return plain_diagnostic("I18N_REFERENCE_DEPTH", "reference graph resolves more than " +
                                                      std::to_string(fluent::kMaxPlaceables) + " placeables at " +
                                                      quoted(key));
}

// Searches the message value first, then the attributes in order; with no use found, the message
// id's span stands in.
ByteRange first_message_use(const fluent::Message& message, std::string_view name) {
  if (message.value) {
    if (auto found = find_variable_span(*message.value, name)) return *found;
  }
  for (const fluent::Attribute& attribute : message.attributes) {
    if (auto found = find_variable_span(attribute.value, name)) return *found;
  }
  return {message.id.name.start(), message.id.name.end()};
}

// Returns a copy of the interface held in the program memo.
I18nResult<ParameterInterface> output_source_interface(const CompileProgram& program, const CompileOutput& output) {
  InterfaceWalk walk(program);
  auto interface = walk.run(output);
  if (!interface) return make_err(std::move(interface).error());
  return **interface;
}

StringMap interface_contract(const ParameterInterface& interface) {
  StringMap contract;
  for (const auto& [name, metadata] : interface) contract.emplace(name, metadata.type_name);
  return contract;
}

I18nResult<StringMap> message_contract(const CompileProgram& program, const CompileOutput& output) {
  InterfaceWalk walk(program);
  auto interface = walk.run(output);
  if (!interface) return make_err(std::move(interface).error());
  return interface_contract(**interface);
}

// Contexts are memoised per pattern key and shared by pointer between every pattern compile that
// uses that key.
I18nResult<MessageCompileContextPtr> message_compile_context(const CompileProgram& program,
                                                             std::string_view pattern_key) {
  auto& memo = program.memo.contexts;
  if (auto found = memo.find(std::string(pattern_key)); found != memo.end()) return found->second;
  auto contract = message_contract(program, output_from_key(pattern_key));
  if (!contract) return make_err(std::move(contract).error());
  auto context = std::make_shared<MessageCompileContext>();
  context->contract = std::move(contract).value();
  MessageCompileContextPtr shared = std::move(context);
  memo.emplace(std::string(pattern_key), shared);
  return shared;
}

// Warns for each variable used without an @param line, but only in entries whose missing-type mode
// is Warning; the result is sorted by path, start and message id.
I18nResult<std::vector<CompilerDiagnostic>> check_message_parameters(const CompileProgram& program) {
  std::vector<CompilerDiagnostic> warnings;
  std::set<std::tuple<std::string, uint32_t, std::string, std::string>> seen;  // path, start, id, name
  for (const CompileOutput& output : list_outputs(program)) {
    auto position = output_definition(program, output);
    if (!position) return make_err(std::move(position).error());
    const CatalogEntry& entry = program_entry(program, *position);
    // Error-mode entries are left to own_interface, which fails on the same case.
    if (entry.spec.missing_param_type != MissingParamType::Warning) continue;
    const fluent::Message& message = entry.parsed->messages.at(output.message_id);
    auto declared = declared_param_types(message, entry.spec);
    if (!declared) return make_err(std::move(declared).error());
    const fluent::Pattern* pattern = find_output_pattern(*entry.parsed, output);
    if (!pattern) invariant_failure("owner source lacks the output it defines");
    for (const std::string& name : pattern_variables(*pattern)) {
      if (declared->count(name)) continue;
      auto [start, end] = first_message_use(message, name);
      // A message's value and attributes can share one first use, so each (path, start, message
      // id, name) warns once.
      if (!seen.insert({entry.spec.path, start, output.message_id, name}).second) continue;
      auto [line, column] = entry_line_column(program, *position, start);
      warnings.push_back(CompilerDiagnostic{
          "velto.i18n.missing-param-type", "warning",
          "Message " + quoted(output.message_id) + " uses $" + name + " without an @param type declaration.",
          entry.spec.path, start, end, line, column, output.message_id});
    }
  }
  // Stable sort keeps list order among warnings at the same path, start and message id.
  std::stable_sort(warnings.begin(), warnings.end(), [](const CompilerDiagnostic& a, const CompilerDiagnostic& b) {
    return std::tie(a.path, a.start, a.message_id) < std::tie(b.path, b.start, b.message_id);
  });
  return warnings;
}

}  // namespace velto::i18n::compiler
