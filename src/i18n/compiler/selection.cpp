// Reference selection per candidate locale, the translation checks and the slot analysis.
#include "i18n/compiler/selection.hpp"

#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/interfaces.hpp"
#include "i18n/compiler/params.hpp"
#include "i18n/compiler/references.hpp"
#include "i18n/format/profiles.hpp"
#include "support/quoted.hpp"
#include "support/stack_budget.hpp"

#include <algorithm>
#include <set>

namespace velto::i18n::compiler {

namespace {

using Kind = fluent::InlineExpression::Kind;
using support::make_err;
using support::quoted;

const char* const kIncomplete = "I18N_CANDIDATE_INCOMPLETE";

void extend_chain(const FallbackGraph& fallbacks, const std::string& locale, std::vector<std::string>& chain,
                  uint32_t depth) {
  auto found = fallbacks.find(locale);
  if (found == fallbacks.end()) return;
  // The graph is acyclic and each locale joins the chain once, so the depth stays below the
  // number of locales; the guard only keeps a broken invariant from overflowing the stack.
  if (depth > fallbacks.size()) invariant_failure("fallback chain deeper than its graph");
  for (const std::string& next : found->second) {
    if (std::find(chain.begin(), chain.end(), next) != chain.end()) continue;
    chain.push_back(next);
    extend_chain(fallbacks, next, chain, depth + 1);
  }
}

// The walk of one output's graph in one candidate locale.
class SelectionWalk {
 public:
  SelectionWalk(const CompileProgram& program, std::string locale) : program_(program) {
    selection_.bundle_locale = std::move(locale);
  }

  I18nResult<Unit> public_key(const CompileOutput& key) {
    const std::string text = output_key(key);
    if (stack_.count(text)) {
      return make_err(plain_diagnostic("I18N_REFERENCE_CYCLE", "public reference cycle reaches " + quoted(text)));
    }
    if (selection_.patterns.count(text)) return Unit{};
    if (budget_.exhausted()) return make_err(reference_depth_diagnostic(text));
    std::optional<uint32_t> best;
    for (uint32_t i = 0; i < program_.entries.size(); ++i) {
      const CatalogEntry& entry = program_.entries[i];
      if (entry.spec.locale != selection_.bundle_locale || !find_output_pattern(*entry.parsed, key)) continue;
      if (!best || !definition_less(entry.spec, program_.entries[*best].spec)) best = i;
    }
    if (!best) {
      return make_err(
          plain_diagnostic(kIncomplete, "locale " + quoted(selection_.bundle_locale) + " is missing " + quoted(text)));
    }
    const CatalogEntry& entry = program_.entries[*best];
    const fluent::Pattern& definition = *find_output_pattern(*entry.parsed, key);
    stack_.insert(text);
    auto contract = message_contract(program_, key);
    if (!contract) return make_err(std::move(contract).error());
    for (const std::string& name : pattern_variables(definition)) {
      if (contract->count(name)) continue;
      auto span = find_variable_span(definition, name);
      auto [start, end] = span ? *span : definition_range(*entry.parsed, key);
      I18nDiagnostic d = place_diagnostic(
          plain_diagnostic("I18N_TRANSLATION_VARIABLE_ADDED",
                           "translation of " + quoted(text) + " introduces undeclared variable $" + name),
          entry.spec.path, entry.spec.source, start, end);
      return make_err(with_message_id(std::move(d), key.message_id));
    }
    selection_.patterns.emplace(text, *best);
    for (const CompileOutput& reference : collect_message_references(definition)) {
      if (auto r = public_key(reference); !r) return r;
    }
    for (const std::string& term : collect_term_references(definition)) {
      if (auto r = private_term(*best, term, key.message_id); !r) return r;
    }
    stack_.erase(text);
    return Unit{};
  }

  OutputSelection take() { return std::move(selection_); }

 private:
  I18nResult<Unit> private_term(uint32_t position, const std::string& term, const std::string& message_id) {
    // Private keys never equal an output key: they start with the entry position and a NUL.
    const std::string text = std::to_string(position) + '\0' + term;
    if (stack_.count(text)) {
      return make_err(
          plain_diagnostic("I18N_REFERENCE_CYCLE", "message/term reference cycle reaches " + quoted("-" + term)));
    }
    if (selection_.terms.count({position, term})) return Unit{};
    if (budget_.exhausted()) return make_err(reference_depth_diagnostic("-" + term));
    const CatalogEntry& entry = program_.entries[position];
    const fluent::Term* found = find_parsed_term(entry.parsed->terms, term);
    if (!found) {
      return make_err(plain_diagnostic(kIncomplete, "locale " + quoted(selection_.bundle_locale) + " layer " +
                                                        quoted(entry.spec.layer) + " is missing private term -" +
                                                        term));
    }
    if (!collect_pattern_variables(found->value).empty()) {
      return make_err(message_definition_diagnostic(
          "I18N_UNSUPPORTED_TERM_VARIABLE",
          "private term -" + term + " uses variables; parameterized private terms are not supported yet", entry.spec,
          message_id));
    }
    stack_.insert(text);
    selection_.terms.emplace(position, term);
    for (const CompileOutput& reference : collect_message_references(found->value)) {
      if (auto r = public_key(reference); !r) return r;
    }
    for (const std::string& inner : collect_term_references(found->value)) {
      if (auto r = private_term(position, inner, message_id); !r) return r;
    }
    stack_.erase(text);
    return Unit{};
  }

  const CompileProgram& program_;
  OutputSelection selection_;
  std::set<std::string> stack_;
  support::StackBudget budget_;
};

// The slot analysis of one output's selected translation.
class SlotWalk {
 public:
  SlotWalk(const CompileProgram& program, const OutputSelection& selection, const StringMap& contract)
      : program_(program), selection_(selection), contract_(contract) {
    for (const auto& [name, type] : contract) {
      if (type == "Slot") slot_names_.append(name).push_back(',');
    }
  }

  I18nResult<SlotCounts> message(const CompileOutput& key) {
    const std::string text = output_key(key);
    if (stack_.count(text)) {
      return make_err(plain_diagnostic("I18N_REFERENCE_CYCLE", "public reference cycle reaches " + quoted(text)));
    }
    auto selected = selection_.patterns.find(text);
    if (selected == selection_.patterns.end()) invariant_failure("slot analysis left the selection");
    const uint32_t position = selected->second;
    auto& memo = program_.memo.slots;
    const auto memo_key = std::make_tuple(position, text, slot_names_);
    if (auto found = memo.find(memo_key); found != memo.end()) return found->second;
    if (budget_.exhausted()) return make_err(reference_depth_diagnostic(text));
    const CatalogEntry& entry = program_entry(program_, position);
    const fluent::Pattern* pattern = find_output_pattern(*entry.parsed, key);
    if (!pattern) invariant_failure("selected pattern is missing");
    stack_.insert(text);
    auto counts = this->pattern(*pattern, entry, key.message_id);
    if (!counts) return counts;
    stack_.erase(text);
    memo.emplace(memo_key, *counts);
    return counts;
  }

 private:
  bool is_slot(const fluent::InlineExpression& e) const {
    if (e.kind != Kind::VariableReference) return false;
    auto found = contract_.find(std::string(e.id.name.view()));
    return found != contract_.end() && found->second == "Slot";
  }

  I18nDiagnostic located(const char* code, const char* message, const CatalogEntry& entry, ByteRange range,
                         const std::string& message_id) const {
    I18nDiagnostic d = place_diagnostic(plain_diagnostic(code, message), entry.spec.path, entry.spec.source,
                                        range.first, range.second);
    return with_message_id(std::move(d), message_id);
  }

  I18nResult<SlotCounts> pattern(const fluent::Pattern& pattern, const CatalogEntry& entry,
                                 const std::string& message_id) {
    SlotCounts total;
    for (const fluent::PatternElement& element : pattern.elements) {
      if (!element.is_placeable || !element.expression) continue;
      auto counts = expression(*element.expression, entry, message_id);
      if (!counts) return counts;
      for (const auto& [name, count] : *counts) total[name] += count;
    }
    return total;
  }

  I18nResult<SlotCounts> expression(const fluent::Expression& e, const CatalogEntry& entry,
                                    const std::string& message_id) {
    if (budget_.exhausted()) return make_err(reference_depth_diagnostic(message_id));
    if (e.is_select) return select(e, entry, message_id);
    const fluent::InlineExpression& inline_expression = e.inline_expression;
    switch (inline_expression.kind) {
      case Kind::VariableReference:
        if (is_slot(inline_expression)) return SlotCounts{{std::string(inline_expression.id.name.view()), 1}};
        return SlotCounts{};
      case Kind::MessageReference: {
        CompileOutput key{std::string(inline_expression.id.name.view()), std::nullopt};
        if (inline_expression.attribute) key.attribute = std::string(inline_expression.attribute->name.view());
        return message(key);
      }
      case Kind::FunctionReference: {
        const fluent::CallArguments& arguments = *inline_expression.arguments;
        std::vector<const fluent::InlineExpression*> all;
        for (const auto& a : arguments.positional) all.push_back(&a);
        for (const auto& a : arguments.named) all.push_back(&a.value);
        for (const fluent::InlineExpression* argument : all) {
          if (!is_slot(*argument)) continue;
          auto range = inline_expression_range(*argument, entry.spec.source);
          if (!range) return make_err(std::move(range).error());
          return make_err(located("I18N_SLOT_FUNCTION", "Slot values cannot be passed to authored Fluent functions",
                                  entry, *range, message_id));
        }
        return SlotCounts{};
      }
      case Kind::Placeable: {
        const fluent::Expression& inner = *inline_expression.expression;
        auto counts = expression(inner, entry, message_id);
        if (!counts) return counts;
        for (const auto& [name, count] : *counts) {
          if (count == 0) continue;
          auto range = expression_range(inner, entry.spec.source);
          if (!range) return make_err(std::move(range).error());
          return make_err(located("I18N_SLOT_NESTED", "Slot values must be direct standalone placeables", entry,
                                  *range, message_id));
        }
        return SlotCounts{};
      }
      default:
        return SlotCounts{};
    }
  }

  I18nResult<SlotCounts> select(const fluent::Expression& e, const CatalogEntry& entry,
                                const std::string& message_id) {
    if (is_slot(e.inline_expression)) {
      auto range = inline_expression_range(e.inline_expression, entry.spec.source);
      if (!range) return make_err(std::move(range).error());
      return make_err(located("I18N_SLOT_SELECTOR", "Slot values cannot be selectors", entry, *range, message_id));
    }
    std::optional<SlotCounts> combined;
    for (const fluent::Variant& variant : e.variants) {
      auto counts = pattern(variant.value, entry, message_id);
      if (!counts) return counts;
      if (!combined) {
        combined = std::move(counts).value();
        continue;
      }
      SlotCounts next;
      for (const auto& [name, count] : *combined) {
        auto other = counts->find(name);
        next[name] = other == counts->end() ? 0 : std::min(count, other->second);
      }
      for (const auto& [name, count] : *counts) next.emplace(name, 0);
      combined = std::move(next);
    }
    return combined.value_or(SlotCounts{});
  }

  const CompileProgram& program_;
  const OutputSelection& selection_;
  const StringMap& contract_;
  std::string slot_names_;
  std::set<std::string> stack_;
  support::StackBudget budget_;
};

}  // namespace

std::vector<std::string> fallback_chain(const FallbackGraph& fallbacks, std::string_view locale) {
  std::vector<std::string> chain{std::string(locale)};
  extend_chain(fallbacks, chain.front(), chain, 0);
  return chain;
}

I18nResult<OutputSelection> select_output(const CompileProgram& program, std::string_view locale,
                                          const CompileOutput& output) {
  auto owner = program.owners.find(output.message_id);
  if (owner == program.owners.end()) {
    return make_err(plain_diagnostic("I18N_UNKNOWN_PUBLIC_MESSAGE", "unknown message " + quoted(output.message_id)));
  }
  std::vector<std::string> candidates = fallback_chain(program.fallbacks, locale);
  const std::string& source_locale = program.packages.at(owner->second).source_locale;
  if (std::find(candidates.begin(), candidates.end(), source_locale) == candidates.end()) {
    candidates.push_back(source_locale);
  }
  std::optional<I18nDiagnostic> last;
  for (const std::string& candidate : candidates) {
    SelectionWalk walk(program, candidate);
    auto walked = walk.public_key(output);
    if (walked) return walk.take();
    I18nDiagnostic d = std::move(walked).error();
    if (std::string_view(d.code) != kIncomplete) return make_err(std::move(d));
    last = std::move(d);
  }
  return make_err(std::move(*last));
}

I18nResult<Unit> check_translation_references(const CompileProgram& program, const CompileOutput& output,
                                              const OutputSelection& selection, const StringMap& contract) {
  // Keys in (id, attribute) order, the value first; the text order would put "a-b" before "a.x".
  std::vector<std::pair<CompileOutput, uint32_t>> keys;
  for (const auto& [text, position] : selection.patterns) keys.emplace_back(output_from_key(text), position);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.message_id, a.first.attribute) < std::tie(b.first.message_id, b.first.attribute);
  });
  const std::string text = output_key(output);
  for (const auto& [reference, position] : keys) {
    auto reached = message_contract(program, reference);
    if (!reached) return make_err(std::move(reached).error());
    const CatalogEntry& entry = program_entry(program, position);
    for (const auto& [name, type] : *reached) {
      auto own = contract.find(name);
      if (own == contract.end()) {
        return make_err(message_definition_diagnostic(
            "I18N_TRANSLATION_REFERENCE_ARGUMENT_ADDED",
            "translation graph for " + quoted(text) + " introduces $" + name + " through public reference " +
                quoted(output_key(reference)),
            entry.spec, reference.message_id));
      }
      if (own->second != type) {
        return make_err(message_definition_diagnostic("I18N_TRANSLATION_REFERENCE_TYPE_CONFLICT",
                                                      "translation graph for " + quoted(text) + " needs $" + name +
                                                          " as " + type + ", but its source interface declares " +
                                                          own->second,
                                                      entry.spec, reference.message_id));
      }
    }
  }
  return Unit{};
}

I18nResult<Unit> check_output_required_slots(const CompileProgram& program, const CompileOutput& output,
                                             const OutputSelection& selection, const StringMap& contract) {
  std::vector<std::string> slots;
  for (const auto& [name, type] : contract) {
    if (type == "Slot") slots.push_back(name);
  }
  if (slots.empty()) return Unit{};
  SlotWalk walk(program, selection, contract);
  auto counts = walk.message(output);
  if (!counts) return make_err(std::move(counts).error());
  const std::string text = output_key(output);
  for (const std::string& name : slots) {
    auto found = counts->find(name);
    if (found != counts->end() && found->second > 0) continue;
    const CatalogEntry& entry = program_entry(program, selection.patterns.at(text));
    return make_err(message_definition_diagnostic(
        "I18N_REQUIRED_SLOT_MISSING",
        "translation of " + quoted(text) + " omits required Slot $" + name + " on a reachable path", entry.spec,
        output.message_id));
  }
  return Unit{};
}

I18nResult<Unit> check_format_operation(const FormatRegistrySpec& registry, std::string_view kind,
                                        const std::optional<std::string>& detail) {
  if (kind == "datetime") {
    return make_err(plain_diagnostic("I18N_FORMAT_UNRATIFIED",
                                     "DATETIME in Fluent messages is not available until time-zone conversion and "
                                     "browser parity are checked"));
  }
  if (kind != "number") return Unit{};
  if (!detail) return make_err(plain_diagnostic("I18N_FORMAT_PROFILE", "number operation omitted its profile"));
  auto profile = lookup_number_profile(registry.number, *detail);
  if (!profile) return make_err(std::move(profile).error());
  return Unit{};
}

I18nDiagnostic generated_entry_missing(std::string_view internal_id) {
  return plain_diagnostic("I18N_INTERNAL_SOURCE_MAP", "generated entry " + quoted(internal_id) + " is missing");
}

}  // namespace velto::i18n::compiler
