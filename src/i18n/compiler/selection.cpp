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
#include <cstdint>
#include <set>

namespace velto::i18n::compiler {

using format::FormatRegistrySpec;
using format::I18nDiagnostic;
using format::I18nResult;
using format::Unit;
using format::lookup_number_profile;
using format::plain_diagnostic;

namespace {

using Kind = fluent::InlineExpression::Kind;
using support::make_err;
using support::quoted;

const char* const kIncomplete = "I18N_CANDIDATE_INCOMPLETE";

// The entry that serves `key` in `locale`, checked against the key's contract: the greatest
// entry of the locale defining it. "I18N_CANDIDATE_INCOMPLETE" when there is none.
[[gnu::noinline]] I18nResult<uint32_t> select_definition(const CompileProgram& program, const std::string& locale,
                                                         const CompileOutput& key, const std::string& text) {
  std::optional<uint32_t> best = locale_output_entry(program, locale, key);
  if (!best) return make_err(plain_diagnostic(kIncomplete, "locale " + quoted(locale) + " is missing " + quoted(text)));
  const CatalogEntry& entry = program.entries[*best];
  const fluent::Pattern& definition = *find_output_pattern(*entry.parsed, key);
  auto contract = message_contract(program, key);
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
  return *best;
}

// The walk of one output's graph in one candidate locale. As in the interface walk, the
// recursive steps hold the failure in the walk and keep their frames small.
class SelectionWalk {
 public:
  SelectionWalk(const CompileProgram& program, std::string locale) : program_(program) {
    selection_.bundle_locale = std::move(locale);
  }

  I18nResult<OutputSelection> run(const CompileOutput& key) {
    if (!public_key(key)) return make_err(std::move(*error_));
    return std::move(selection_);
  }

 private:
  bool fail(I18nDiagnostic d) {
    error_ = std::move(d);
    return false;
  }

  bool follow(const fluent::Pattern& pattern, uint32_t position, const std::string& message_id) {
    for (const CompileOutput& reference : collect_message_references(pattern)) {
      if (!public_key(reference)) return false;
    }
    for (const std::string& term : collect_term_references(pattern)) {
      if (!private_term(position, term, message_id)) return false;
    }
    return true;
  }

  bool public_key(const CompileOutput& key) {
    std::string text = output_key(key);
    if (stack_.count(text)) {
      return fail(plain_diagnostic("I18N_REFERENCE_CYCLE", "public reference cycle reaches " + quoted(text)));
    }
    if (selection_.patterns.count(text)) return true;
    if (budget_.exhausted()) return fail(reference_depth_diagnostic(text));
    auto selected = select_definition(program_, selection_.bundle_locale, key, text);
    if (!selected) return fail(std::move(selected).error());
    const uint32_t position = *selected;
    auto held = stack_.insert(text).first;
    selection_.patterns.emplace(std::move(text), position);
    const fluent::Pattern& definition = *find_output_pattern(*program_.entries[position].parsed, key);
    if (!follow(definition, position, key.message_id)) return false;
    stack_.erase(held);
    return true;
  }

  bool private_term(uint32_t position, const std::string& term, const std::string& message_id) {
    // Private keys never equal an output key: they start with the entry position and a NUL.
    std::string text = std::to_string(position) + '\0' + term;
    if (stack_.count(text)) {
      return fail(
          plain_diagnostic("I18N_REFERENCE_CYCLE", "message/term reference cycle reaches " + quoted("-" + term)));
    }
    if (selection_.terms.count({position, term})) return true;
    if (budget_.exhausted()) return fail(reference_depth_diagnostic("-" + term));
    const CatalogEntry& entry = program_.entries[position];
    auto found = private_term_without_variables(entry, term, message_id);
    if (!found) return fail(std::move(found).error());
    if (!*found) {
      return fail(plain_diagnostic(kIncomplete, "locale " + quoted(selection_.bundle_locale) + " layer " +
                                                    quoted(entry.spec.layer) + " is missing private term -" + term));
    }
    auto held = stack_.insert(std::move(text)).first;
    selection_.terms.emplace(position, term);
    if (!follow((*found)->value, position, message_id)) return false;
    stack_.erase(held);
    return true;
  }

  const CompileProgram& program_;
  OutputSelection selection_;
  std::set<std::string> stack_;
  std::optional<I18nDiagnostic> error_;
  support::StackBudget budget_;
};

// Counts double with every shared reference (a diamond of 32 levels reaches 2^32), and only
// "at least once" matters: sums saturate instead of wrapping to 0.
void add_count(SlotCounts& into, const std::string& name, uint32_t count) {
  uint32_t& held = into[name];
  held = count > UINT32_MAX - held ? UINT32_MAX : held + count;
}

// A slot-analysis failure placed on an expression of the entry that holds the pattern.
[[gnu::noinline]] I18nDiagnostic slot_diagnostic(const char* code, const char* message, const CatalogEntry& entry,
                                                 const fluent::InlineExpression* inline_expression,
                                                 const fluent::Expression* expression, const std::string& message_id) {
  auto range = inline_expression ? inline_expression_range(*inline_expression, entry.spec.source)
                                 : expression_range(*expression, entry.spec.source);
  if (!range) return std::move(range).error();
  I18nDiagnostic d = place_diagnostic(plain_diagnostic(code, message), entry.spec.path, entry.spec.source,
                                      range->first, range->second);
  return with_message_id(std::move(d), message_id);
}

// The slot analysis of one output's selected translation. Counts are added into the caller's
// map; the failure is held in the walk (small recursive frames, as in the other walks).
class SlotWalk {
 public:
  SlotWalk(const CompileProgram& program, const OutputSelection& selection, const StringMap& contract)
      : program_(program), selection_(selection), contract_(contract) {
    for (const auto& [name, type] : contract) {
      if (type == "Slot") slot_names_.append(name).push_back(',');
    }
  }

  I18nResult<SlotCounts> run(const CompileOutput& key) {
    SlotCounts counts;
    if (!message(key, counts)) return make_err(std::move(*error_));
    return counts;
  }

 private:
  bool fail(I18nDiagnostic d) {
    error_ = std::move(d);
    return false;
  }

  bool message(const CompileOutput& key, SlotCounts& into) {
    std::string text = output_key(key);
    if (stack_.count(text)) {
      return fail(plain_diagnostic("I18N_REFERENCE_CYCLE", "public reference cycle reaches " + quoted(text)));
    }
    auto selected = selection_.patterns.find(text);
    if (selected == selection_.patterns.end()) invariant_failure("slot analysis left the selection");
    const uint32_t position = selected->second;
    auto& memo = program_.memo.slots;
    auto memo_key = std::make_tuple(position, std::move(text), slot_names_);
    auto found = memo.find(memo_key);
    if (found == memo.end()) {
      if (budget_.exhausted()) return fail(reference_depth_diagnostic(std::get<1>(memo_key)));
      const CatalogEntry& entry = program_entry(program_, position);
      const fluent::Pattern* pattern = find_output_pattern(*entry.parsed, key);
      if (!pattern) invariant_failure("selected pattern is missing");
      auto held = stack_.insert(std::get<1>(memo_key)).first;
      SlotCounts counts;
      if (!this->pattern(*pattern, entry, key.message_id, counts)) return false;
      stack_.erase(held);
      found = memo.emplace(std::move(memo_key), std::move(counts)).first;
    }
    for (const auto& [name, count] : found->second) add_count(into, name, count);
    return true;
  }

  bool is_slot(const fluent::InlineExpression& e) const {
    if (e.kind != Kind::VariableReference) return false;
    auto found = contract_.find(std::string(e.id.name.view()));
    return found != contract_.end() && found->second == "Slot";
  }

  bool pattern(const fluent::Pattern& pattern, const CatalogEntry& entry, const std::string& message_id,
               SlotCounts& into) {
    for (const fluent::PatternElement& element : pattern.elements) {
      if (!element.is_placeable || !element.expression) continue;
      if (!expression(*element.expression, entry, message_id, into)) return false;
    }
    return true;
  }

  bool expression(const fluent::Expression& e, const CatalogEntry& entry, const std::string& message_id,
                  SlotCounts& into) {
    if (budget_.exhausted()) return fail(reference_depth_diagnostic(message_id));
    if (e.is_select) return select(e, entry, message_id, into);
    const fluent::InlineExpression& inline_expression = e.inline_expression;
    switch (inline_expression.kind) {
      case Kind::VariableReference:
        if (is_slot(inline_expression)) add_count(into, std::string(inline_expression.id.name.view()), 1);
        return true;
      case Kind::MessageReference: {
        CompileOutput key{std::string(inline_expression.id.name.view()), std::nullopt};
        if (inline_expression.attribute) key.attribute = std::string(inline_expression.attribute->name.view());
        return message(key, into);
      }
      case Kind::FunctionReference: {
        const fluent::CallArguments& arguments = *inline_expression.arguments;
        const fluent::InlineExpression* slot = nullptr;
        for (const auto& a : arguments.positional) {
          if (!slot && is_slot(a)) slot = &a;
        }
        for (const auto& a : arguments.named) {
          if (!slot && is_slot(a.value)) slot = &a.value;
        }
        if (!slot) return true;
        return fail(slot_diagnostic("I18N_SLOT_FUNCTION", "Slot values cannot be passed to authored Fluent functions",
                                    entry, slot, nullptr, message_id));
      }
      case Kind::Placeable: {
        const fluent::Expression& inner = *inline_expression.expression;
        SlotCounts counts;
        if (!expression(inner, entry, message_id, counts)) return false;
        for (const auto& [name, count] : counts) {
          if (count == 0) continue;
          return fail(slot_diagnostic("I18N_SLOT_NESTED", "Slot values must be direct standalone placeables", entry,
                                      nullptr, &inner, message_id));
        }
        return true;
      }
      default:
        return true;
    }
  }

  bool select(const fluent::Expression& e, const CatalogEntry& entry, const std::string& message_id,
              SlotCounts& into) {
    if (is_slot(e.inline_expression)) {
      return fail(slot_diagnostic("I18N_SLOT_SELECTOR", "Slot values cannot be selectors", entry, &e.inline_expression,
                                  nullptr, message_id));
    }
    // The minimum over the variants; a name one variant lacks counts 0 there.
    std::optional<SlotCounts> combined;
    for (const fluent::Variant& variant : e.variants) {
      SlotCounts counts;
      if (!pattern(variant.value, entry, message_id, counts)) return false;
      if (!combined) {
        combined = std::move(counts);
        continue;
      }
      for (auto& [name, count] : *combined) {
        auto other = counts.find(name);
        count = other == counts.end() ? 0 : std::min(count, other->second);
      }
      for (const auto& [name, count] : counts) combined->emplace(name, 0);
    }
    if (combined) {
      for (const auto& [name, count] : *combined) add_count(into, name, count);
    }
    return true;
  }

  const CompileProgram& program_;
  const OutputSelection& selection_;
  const StringMap& contract_;
  std::string slot_names_;
  std::set<std::string> stack_;
  std::optional<I18nDiagnostic> error_;
  support::StackBudget budget_;
};

}  // namespace

std::vector<std::string> fallback_chain(const FallbackGraph& fallbacks, std::string_view locale) {
  // Depth first with an explicit stack: a chain as long as the graph must not exhaust the
  // thread's stack. Each frame is a locale's successors and the next one to take.
  std::vector<std::string> chain{std::string(locale)};
  std::set<std::string_view> seen{locale};  // views of the caller's text and of the graph's
  std::vector<std::pair<const std::vector<std::string>*, size_t>> stack;
  auto enter = [&](const std::string& from) {
    auto found = fallbacks.find(from);
    if (found != fallbacks.end()) stack.emplace_back(&found->second, 0);
  };
  enter(chain.front());
  while (!stack.empty()) {
    auto& [successors, next] = stack.back();
    if (next == successors->size()) {
      stack.pop_back();
      continue;
    }
    const std::string& successor = (*successors)[next++];
    if (!seen.insert(successor).second) continue;
    chain.push_back(successor);
    enter(successor);
  }
  return chain;
}

namespace {

I18nResult<OutputSelection> walk_candidate(const CompileProgram& program, const std::string& candidate,
                                           const CompileOutput& output) {
  SelectionWalk walk(program, candidate);
  return walk.run(output);
}

bool incomplete(const I18nResult<OutputSelection>& walked) {
  return !walked && std::string_view(walked.error().code) == kIncomplete;
}

// The search of select_output through `locale`'s chain: the first candidate whose walk
// decides (a selection, or a failure other than an incomplete candidate), or nullopt when
// every candidate is incomplete.
//
// The walk of a candidate depends on the candidate and the output alone, so what the search
// finds from a locale holds for every chain that reaches it: the program keeps it per output
// and locale (CompileMemo::chain_outcomes). The graph is acyclic, so when a depth-first search
// meets a locale again, that locale's whole chain was searched and found incomplete before;
// the first deciding candidate is therefore the same whether repeats are skipped or searched
// again, and a locale's outcome is that of itself, then of each successor in order. Each
// locale is walked incomplete at most once per output.
std::optional<I18nResult<OutputSelection>> search_chain(const CompileProgram& program, const std::string& locale,
                                                        const CompileOutput& output) {
  // Made on the first outcome worth keeping.
  auto& memo = program.memo.chain_outcomes;
  const std::string key = output_key(output);
  auto held = memo.find(key);
  auto* outcomes = held == memo.end() ? nullptr : &held->second;
  auto known = [&](const std::string& at) -> const std::optional<std::string>* {
    if (!outcomes) return nullptr;
    auto found = outcomes->find(at);
    return found == outcomes->end() ? nullptr : &found->second;
  };
  auto remember = [&](const std::string& at, std::optional<std::string> outcome) {
    if (!program.fallback_targets.count(at)) return;  // no other chain reaches it
    if (!outcomes) outcomes = &memo[key];
    outcomes->insert_or_assign(at, std::move(outcome));
  };
  struct Frame {
    const std::string* locale;
    const std::vector<std::string>* successors;
    size_t next = 0;
  };
  std::vector<Frame> stack;  // the incomplete locales whose successors are being searched
  auto decided = [&](const std::string& at, I18nResult<OutputSelection> walked) {
    for (const Frame& frame : stack) remember(*frame.locale, at);
    return walked;
  };
  // The outcome of `at` when it decides; otherwise its successors join the search.
  auto visit = [&](const std::string& at) -> std::optional<I18nResult<OutputSelection>> {
    if (const std::optional<std::string>* outcome = known(at)) {
      if (!*outcome) return std::nullopt;  // searched before: all incomplete
      const std::string decider = **outcome;
      return decided(decider, walk_candidate(program, decider, output));
    }
    auto walked = walk_candidate(program, at, output);
    if (!incomplete(walked)) return decided(at, std::move(walked));
    auto found = program.fallbacks.find(at);
    stack.push_back({&at, found == program.fallbacks.end() ? nullptr : &found->second});
    return std::nullopt;
  };
  if (auto first = visit(locale)) return first;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.successors && frame.next < frame.successors->size()) {
      if (auto found = visit((*frame.successors)[frame.next++])) return found;
      continue;
    }
    remember(*frame.locale, std::nullopt);
    stack.pop_back();
  }
  return std::nullopt;
}

}  // namespace

I18nResult<OutputSelection> select_output(const CompileProgram& program, std::string_view locale,
                                          const CompileOutput& output) {
  auto owner = program.owners.find(output.message_id);
  if (owner == program.owners.end()) {
    return make_err(plain_diagnostic("I18N_UNKNOWN_PUBLIC_MESSAGE", "unknown message " + quoted(output.message_id)));
  }
  const std::string requested(locale);
  if (auto found = search_chain(program, requested, output)) return std::move(*found);
  // Every locale of the chain is incomplete; the owner's source locale is the last candidate
  // unless the chain holds it. A walk of it that decides shows that the chain does not.
  const std::string& source_locale = program.packages.at(owner->second).source_locale;
  auto walked = walk_candidate(program, source_locale, output);
  if (!incomplete(walked)) return walked;
  // The compile fails here with the last candidate's diagnostic: the chain is listed once.
  std::vector<std::string> chain = fallback_chain(program.fallbacks, requested);
  if (std::find(chain.begin(), chain.end(), source_locale) == chain.end()) return walked;
  return walk_candidate(program, chain.back(), output);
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
  auto counts = walk.run(output);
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
