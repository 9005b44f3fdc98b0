// Owner-source interfaces, contracts, compile contexts and the missing-type warnings.
#include "i18n/compiler/interfaces.hpp"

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

namespace {

using support::make_err;
using support::quoted;

bool declaration_less(const ParameterDeclarationMetadata& a, const ParameterDeclarationMetadata& b) {
  return std::tie(a.path, a.start, a.end, a.description) < std::tie(b.path, b.start, b.end, b.description);
}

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

I18nResult<Unit> merge_inherited(ParameterInterface& into, const ParameterInterface& from, const CatalogSpec& entry,
                                 std::string_view message_id) {
  for (const auto& [name, metadata] : from) {
    ParameterMetadata inherited = metadata;
    inherited.direct = false;
    if (auto r = merge_parameter(into, name, std::move(inherited), entry, message_id); !r) return r;
  }
  return Unit{};
}

ParameterDeclarationMetadata declaration_at(const CatalogSpec& entry, ByteRange range,
                                            std::optional<std::string> description, bool annotated) {
  auto [line, column] = line_column(entry.source, range.first);
  return {entry.path, range.first, range.second, line, column, std::move(description), annotated};
}

// One interface computation: the stack of the keys being computed, public and private.
class InterfaceWalk {
 public:
  explicit InterfaceWalk(const CompileProgram& program) : program_(program) {}

  I18nResult<const ParameterInterface*> output(const CompileOutput& key) {
    const std::string text = output_key(key);
    if (stack_.count({text, kPublic})) {
      return make_err(plain_diagnostic("I18N_REFERENCE_CYCLE", "public reference cycle reaches " + quoted(text)));
    }
    auto& memo = program_.memo.interfaces;
    if (auto found = memo.find(text); found != memo.end()) return &found->second;
    if (budget_.exhausted()) return make_err(reference_depth_diagnostic(text));
    auto position = output_definition(program_, key);
    if (!position) return make_err(std::move(position).error());
    const CatalogEntry& entry = program_entry(program_, *position);
    const fluent::Pattern* pattern = find_output_pattern(*entry.parsed, key);
    if (!pattern) invariant_failure("owner source lacks the output it defines");
    const fluent::Message& message = entry.parsed->messages.at(key.message_id);

    auto declarations = parse_param_declarations(message, entry.spec);
    if (!declarations) return make_err(std::move(declarations).error());
    DeclaredParamTypes types;
    for (const auto& [name, declaration] : *declarations) types.emplace(name, declaration.type_name);
    if (auto r = check_unused_params(message, types, entry.spec); !r) return make_err(std::move(r).error());

    ParameterInterface interface;
    for (const std::string& name : pattern_variables(*pattern)) {
      ParameterMetadata metadata;
      metadata.direct = true;
      auto declared = declarations->find(name);
      if (declared != declarations->end()) {
        const ParamDeclaration& d = declared->second;
        metadata.type_name = d.type_name;
        metadata.declarations.push_back(declaration_at(entry.spec, {d.start, d.end}, d.description, true));
      } else if (entry.spec.missing_param_type == MissingParamType::Error) {
        return make_err(message_definition_diagnostic(
            "I18N_PARAM_MISSING",
            "message " + quoted(key.message_id) + " uses $" + name + " without an @param declaration", entry.spec,
            key.message_id));
      } else {
        metadata.type_name = "scalar";
        metadata.declarations.push_back(declaration_at(entry.spec, first_message_use(message, name), {}, false));
      }
      if (auto r = merge_parameter(interface, name, std::move(metadata), entry.spec, key.message_id); !r) {
        return make_err(std::move(r).error());
      }
    }

    stack_.insert({text, kPublic});
    for (const CompileOutput& reference : collect_message_references(*pattern)) {
      auto inherited = output(reference);
      if (!inherited) return make_err(std::move(inherited).error());
      if (auto r = merge_inherited(interface, **inherited, entry.spec, key.message_id); !r) {
        return make_err(std::move(r).error());
      }
    }
    for (const std::string& term : collect_term_references(*pattern)) {
      auto inherited = private_term(*position, term, key.message_id);
      if (!inherited) return make_err(std::move(inherited).error());
      if (auto r = merge_inherited(interface, **inherited, entry.spec, key.message_id); !r) {
        return make_err(std::move(r).error());
      }
    }
    stack_.erase({text, kPublic});
    return &memo.emplace(text, std::move(interface)).first->second;
  }

 private:
  // Public keys are output keys; private ones "<entry>\0<term id>" (never an output key).
  static constexpr bool kPublic = false;
  static constexpr bool kPrivate = true;

  I18nResult<const ParameterInterface*> private_term(uint32_t position, const std::string& term,
                                                     std::string_view message_id) {
    const std::string text = std::to_string(position) + '\0' + term;
    if (stack_.count({text, kPrivate})) {
      return make_err(
          plain_diagnostic("I18N_REFERENCE_CYCLE", "message/term reference cycle reaches " + quoted("-" + term)));
    }
    auto& memo = program_.memo.term_interfaces;
    if (auto found = memo.find({position, term}); found != memo.end()) return &found->second;
    if (budget_.exhausted()) return make_err(reference_depth_diagnostic("-" + term));
    const CatalogEntry& entry = program_entry(program_, position);
    const fluent::Term* found = find_parsed_term(entry.parsed->terms, term);
    if (!found) {
      return make_err(message_definition_diagnostic("I18N_OWNER_SOURCE_OUTPUT_MISSING",
                                                    "source message references missing private term -" + term,
                                                    entry.spec, message_id));
    }
    if (!collect_pattern_variables(found->value).empty()) {
      return make_err(message_definition_diagnostic(
          "I18N_UNSUPPORTED_TERM_VARIABLE",
          "private term -" + term + " uses variables; parameterized private terms are not supported yet", entry.spec,
          message_id));
    }
    stack_.insert({text, kPrivate});
    ParameterInterface interface;
    for (const CompileOutput& reference : collect_message_references(found->value)) {
      auto inherited = output(reference);
      if (!inherited) return make_err(std::move(inherited).error());
      if (auto r = merge_inherited(interface, **inherited, entry.spec, message_id); !r) {
        return make_err(std::move(r).error());
      }
    }
    for (const std::string& inner : collect_term_references(found->value)) {
      auto inherited = private_term(position, inner, message_id);
      if (!inherited) return make_err(std::move(inherited).error());
      if (auto r = merge_inherited(interface, **inherited, entry.spec, message_id); !r) {
        return make_err(std::move(r).error());
      }
    }
    stack_.erase({text, kPrivate});
    return &memo.emplace(std::pair{position, term}, std::move(interface)).first->second;
  }

  const CompileProgram& program_;
  std::set<std::pair<std::string, bool>> stack_;
  support::StackBudget budget_;
};

}  // namespace

I18nDiagnostic reference_depth_diagnostic(std::string_view key) {
  return plain_diagnostic("I18N_REFERENCE_DEPTH", "reference graph is nested too deeply at " + quoted(key));
}

ByteRange first_message_use(const fluent::Message& message, std::string_view name) {
  if (message.value) {
    if (auto found = find_variable_span(*message.value, name)) return *found;
  }
  for (const fluent::Attribute& attribute : message.attributes) {
    if (auto found = find_variable_span(attribute.value, name)) return *found;
  }
  return {message.id.name.start(), message.id.name.end()};
}

I18nResult<ParameterInterface> output_source_interface(const CompileProgram& program, const CompileOutput& output) {
  InterfaceWalk walk(program);
  auto interface = walk.output(output);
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
  auto interface = walk.output(output);
  if (!interface) return make_err(std::move(interface).error());
  return interface_contract(**interface);
}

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

I18nResult<std::vector<CompilerDiagnostic>> check_message_parameters(const CompileProgram& program) {
  std::vector<CompilerDiagnostic> warnings;
  std::set<std::tuple<std::string, uint32_t, std::string, std::string>> seen;  // path, start, id, name
  for (const CompileOutput& output : list_outputs(program)) {
    auto position = output_definition(program, output);
    if (!position) return make_err(std::move(position).error());
    const CatalogEntry& entry = program_entry(program, *position);
    if (entry.spec.missing_param_type != MissingParamType::Warning) continue;
    const fluent::Message& message = entry.parsed->messages.at(output.message_id);
    auto declared = declared_param_types(message, entry.spec);
    if (!declared) return make_err(std::move(declared).error());
    const fluent::Pattern* pattern = find_output_pattern(*entry.parsed, output);
    if (!pattern) invariant_failure("owner source lacks the output it defines");
    for (const std::string& name : pattern_variables(*pattern)) {
      if (declared->count(name)) continue;
      auto [start, end] = first_message_use(message, name);
      if (!seen.insert({entry.spec.path, start, output.message_id, name}).second) continue;
      auto [line, column] = line_column(entry.spec.source, start);
      warnings.push_back(CompilerDiagnostic{
          "velto.i18n.missing-param-type", "warning",
          "Message " + quoted(output.message_id) + " uses $" + name + " without an @param type declaration.",
          entry.spec.path, start, end, line, column, output.message_id});
    }
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const CompilerDiagnostic& a, const CompilerDiagnostic& b) {
    return std::tie(a.path, a.start, a.message_id) < std::tie(b.path, b.start, b.message_id);
  });
  return warnings;
}

}  // namespace velto::i18n::compiler
