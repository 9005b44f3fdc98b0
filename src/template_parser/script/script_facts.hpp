#pragma once
// Result records of the JavaScript analyses of browser snippets and component scripts. All
// offsets are UTF-8 byte offsets into the analysed text, end exclusive.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velto::template_parser::script {

// One reference to a name that no declaration binds (one record per reference).
struct FreeIdentifierRange {
  std::string name;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const FreeIdentifierRange&) const = default;
};

// A parameter of a `$component` initializer destructured from its first argument.
struct ComponentInitializerFact {
  std::string property_key;  // `props` in `{ props }` and `{ props: p }`
  std::string local_name;    // `props`, or `p`
  std::vector<std::pair<uint32_t, uint32_t>> reference_ranges;  // sorted, distinct
  uint32_t binding_start = 0;
  uint32_t binding_end = 0;
  bool operator==(const ComponentInitializerFact&) const = default;
};

// A direct write of property `name` onto the component's scope object.
struct ScopeWrite {
  std::string name;
  uint32_t key_start = 0;
  uint32_t key_end = 0;
  uint32_t value_start = 0;
  uint32_t value_end = 0;
  bool operator==(const ScopeWrite&) const = default;
};

// Facts of one component script; the three lists are empty when `ok` is false.
struct ComponentSourceFacts {
  std::vector<FreeIdentifierRange> free_identifiers;
  std::vector<ComponentInitializerFact> initializer_facts;
  std::vector<ScopeWrite> scope_writes;
  bool ok = false;
};

}  // namespace velto::template_parser::script
