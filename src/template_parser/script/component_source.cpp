// Facts of the `$component` initializers of a component script: the walk's raw records,
// sorted, de-duplicated and joined with the scope analysis.

#include <algorithm>
#include <span>
#include <tuple>

#include "jssyntax/jssyntax.hpp"
#include "template_parser/script/component_visitor.hpp"
#include "template_parser/script/script_analysis.hpp"
#include "template_parser/script/sorting.hpp"
#include "support/thread_heap.hpp"
#include "template_parser/script/thread_record.hpp"

namespace velto::template_parser::script {

namespace js = velto::jssyntax;

namespace {

void initializer_facts(const js::Semantic& sem, std::vector<InitializerRecord>& records,
                       std::vector<ComponentInitializerFact>& facts) {
  facts.reserve(records.size());
  auto add = [&](InitializerRecord& r) {
    ComponentInitializerFact f;
    f.property_key = std::move(r.property_key);
    f.local_name = std::move(r.local_name);
    f.binding_start = r.binding_start;
    f.binding_end = r.binding_end;
    if (r.symbol != js::kNoId) {
      std::span<const uint32_t> refs = sem.symbols[r.symbol].references;

      for (uint32_t ref : refs)
        f.reference_ranges.emplace_back(sem.references[ref].start(), sem.references[ref].end());
    }
    std::sort(f.reference_ranges.begin(), f.reference_ranges.end());
    drop_adjacent_duplicates(f.reference_ranges);
    // Equal neighbours are the same parameter recorded twice: keep the first.
    if (!facts.empty() && facts.back() == f) return;
    facts.push_back(std::move(f));
  };
  auto before = [](const InitializerRecord& x, const InitializerRecord& y) {
    return std::tie(x.binding_start, x.binding_end, x.local_name) <
           std::tie(y.binding_start, y.binding_end, y.local_name);
  };
  // The walk finds parameters in source order but for odd nestings: order indices then, so
  // that no large struct is moved by a sort.
  if (std::is_sorted(records.begin(), records.end(), before)) {
    for (InitializerRecord& r : records) add(r);
    return;
  }
  std::vector<uint32_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t i, uint32_t j) { return before(records[i], records[j]); });
  for (uint32_t i : order) add(records[i]);
}

// An unresolved reference: they are put in order as plain views before any name is copied.
struct FoundName {
  uint32_t start, end;
  std::string_view name;
  auto key() const { return std::tie(start, end, name); }
};

// Unresolved references that lie inside some analysed initializer.
// Sorts `ranges`; `found` is working storage.
void free_identifiers(const js::Semantic& sem, std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                      std::vector<FoundName>& found, std::vector<FreeIdentifierRange>& out) {
  if (ranges.empty()) return;
  // Ranges by start, with the largest end seen so far: a reference [s, e) lies in some range
  // exactly when the ranges starting at or before s reach e.
  if (!std::is_sorted(ranges.begin(), ranges.end())) std::sort(ranges.begin(), ranges.end());
  std::vector<uint32_t> reach(ranges.size());
  uint32_t best = 0;
  for (size_t i = 0; i < ranges.size(); ++i) reach[i] = best = std::max(best, ranges[i].second);
  found.clear();
  // The unresolved references are those that resolved to no symbol. Read in the references'
  // order (the source order, and one pass through memory instead of a jump per reference of
  // each name), they mostly come out in the order wanted already.
  // `after`: the number of ranges that start at or before the reference, found from the last
  // reference's.
  size_t after = 0;
  uint32_t last_start = 0;
  for (const js::Reference& ref : sem.references) {
    if (ref.symbol != js::kNoId) continue;
    const uint32_t start = ref.start(), end = ref.end();
    if (start >= end) continue;
    after = first_not_below(ranges, start < last_start ? 0 : after, start,
                            [](const std::pair<uint32_t, uint32_t>& r, uint32_t s) { return r.first <= s; });
    last_start = start;
    if (after == 0 || reach[after - 1] < end) continue;
    found.push_back({start, end, ref.name});
  }
  // The order of sort_free_identifiers: by start, then end, then name.
  auto before = [](const FoundName& x, const FoundName& y) { return x.key() < y.key(); };
  if (!std::is_sorted(found.begin(), found.end(), before)) std::sort(found.begin(), found.end(), before);
  out.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i].key() == found[i - 1].key()) continue;  // the same reference twice
    out.push_back({std::string(found[i].name), found[i].start, found[i].end});
  }
}

// What a thread keeps between analyses, so that the lists of a large script do not take
// fresh memory on every call (the allocator maps blocks that large afresh and faults them in).
struct Workspace {
  VisitorRecords records;
  std::vector<FoundName> found;
};

// Lists past this size are given back after the call.
constexpr size_t kKeptBytes = size_t{4} << 20;

template <class T>
void keep_within_limit(std::vector<T>& list) {
  if (list.capacity() * sizeof(T) > kKeptBytes) std::vector<T>().swap(list);
}

void recycle_semantic(js::Semantic& sem) { sem.clear(); }

// The scope analysis record of the thread: a large script's references, symbols and scopes
// then do not take fresh memory on every call.
using ThreadSemantic = ThreadRecord<js::Semantic, &recycle_semantic>;

}  // namespace

void analyze_component_script(std::string_view source, ComponentSourceFacts& facts) {
  facts.free_identifiers.clear();
  facts.initializer_facts.clear();
  facts.scope_writes.clear();
  facts.ok = false;
  auto tree = js::parse_module(source);  // refuses text past 32-bit offsets
  if (!tree.ok() || !tree->ok()) return;
  ThreadSemantic record;
  js::Semantic& sem = record.get();
  js::analyze(*tree, sem);
  if (!sem.ok()) return;

  thread_local support::ThreadHeap<Workspace> held;
  Workspace during_exit;
  Workspace& work = held.get() ? *held.get() : during_exit;
  VisitorRecords& records = work.records;
  // The writes' list and the caller's cleared one change places on every call: the walk
  // writes into the larger, so that it does not grow into fresh memory again.
  if (facts.scope_writes.capacity() > records.scope_writes.capacity())
    records.scope_writes.swap(facts.scope_writes);
  ComponentScriptVisitor visitor(sem, records);
  for (const js::Node* st : std::span(tree->program->items, tree->program->count)) visitor.walk(st);

  // Mostly in order already; a stable sort would still take a buffer and merge.
  std::vector<ScopeWrite>& writes = records.scope_writes;
  auto write_before = [](const ScopeWrite& x, const ScopeWrite& y) {
    return std::tie(x.key_start, x.key_end, x.name) < std::tie(y.key_start, y.key_end, y.name);
  };
  if (!std::is_sorted(writes.begin(), writes.end(), write_before))
    std::stable_sort(writes.begin(), writes.end(), write_before);
  drop_adjacent_duplicates(writes);
  facts.scope_writes.swap(writes);  // the caller's cleared list comes back as working storage
  initializer_facts(sem, records.initializer_records, facts.initializer_facts);
  free_identifiers(sem, records.analysed_ranges, work.found, facts.free_identifiers);
  facts.ok = true;

  records.clear();
  keep_within_limit(records.analysed_ranges);
  keep_within_limit(records.initializer_records);
  keep_within_limit(records.scope_writes);
  keep_within_limit(work.found);
}

ComponentSourceFacts analyze_component_script(std::string_view source) {
  ComponentSourceFacts facts;
  analyze_component_script(source, facts);
  return facts;
}

}  // namespace velto::template_parser::script
