#pragma once
// The walk over a component script that finds `$component(initializer)` calls and records
// the raw facts of each initializer: its span, its destructured parameters and its direct
// writes to the `scope` object. Walks use explicit work lists, so nesting costs heap, not
// machine stack.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jssyntax/jssyntax.hpp"
#include "template_parser/script/script_facts.hpp"

namespace velto::template_parser::script {

// A destructured parameter as the walk finds it; its references are looked up afterwards.
struct InitializerRecord {
  std::string property_key;
  std::string local_name;
  uint32_t symbol = jssyntax::kNoId;
  uint32_t binding_start = 0;
  uint32_t binding_end = 0;
};

// The walk's records, in walk order. A caller may keep them for the next script: clear()
// keeps their storage.
struct VisitorRecords {
  std::vector<std::pair<uint32_t, uint32_t>> analysed_ranges;
  std::vector<InitializerRecord> initializer_records;
  std::vector<ScopeWrite> scope_writes;

  void clear() {
    analysed_ranges.clear();
    initializer_records.clear();
    scope_writes.clear();
  }
};

class ComponentScriptVisitor {
 public:
  // The records are cleared first.
  ComponentScriptVisitor(const jssyntax::Semantic& sem, VisitorRecords& records);

  // Walks one top-level statement (or any node) and everything inside it that can hold a
  // `$component` call: a subtree whose span holds no reference to that name is passed over.
  void walk(const jssyntax::Node* root);
  // Analyses one initializer expression: a function, or an object with `init` functions.
  void analyze_component_initializer(const jssyntax::Node* value);

  std::vector<std::pair<uint32_t, uint32_t>>& analysed_ranges;  // the records' lists
  std::vector<InitializerRecord>& initializer_records;
  std::vector<ScopeWrite>& scope_writes;

 private:
  void visit_call_expression(const jssyntax::Node* call);
  void analyze_function(const jssyntax::Node* fn);

  const jssyntax::Semantic& sem_;
  std::vector<uint32_t> callee_starts_;  // starts of the `$component` references, sorted
  std::vector<const jssyntax::Node*> stack_;  // the work list of walk(), kept between calls
};

}  // namespace velto::template_parser::script
