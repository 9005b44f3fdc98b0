#include "bindings/template_parser/script_analysis.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/py/args.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "template_parser/script/thread_record.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::bindings {

namespace script = velto::template_parser::script;

namespace py {

namespace {

// A tuple that takes over the given new references (a large script's result holds tens of
// thousands of them); null (with the error set) when one of them is.
template <class... R>
Ref tuple_taking(R&&... items) {
  if (!(items && ...)) return {};
  Ref tuple = Ref::steal(PyTuple_New(sizeof...(items)));
  if (!tuple) return {};
  Py_ssize_t i = 0;
  (PyTuple_SET_ITEM(tuple.get(), i++, items.release()), ...);
  return tuple;
}

// The same for items that are all strs and ints. Such a tuple can hold no cycle, and the
// collector would only find that out by visiting it: it is left out of the collector's lists
// at once (as the collector itself would leave it), so that the cycle collections that a large
// result's allocations set off do not visit its thousands of tuples again and again.
template <class... R>
Ref atomic_tuple(R&&... items) {
  Ref tuple = tuple_taking(std::forward<R>(items)...);
  if (tuple) PyObject_GC_UnTrack(tuple.get());
  return tuple;
}

Ref offset(uint32_t v) { return Convert<uint32_t>::to(v); }

Ref ranges_list(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  return list_of(ranges.size(), [&](size_t i) {
    return atomic_tuple(offset(ranges[i].first), offset(ranges[i].second));
  });
}

}  // namespace

// The strs of the names in one result: a script names the same few globals and properties
// many times over, and one str per name keeps a large result smaller (fewer objects to make,
// and fewer fresh pages for Python's allocator).
class NameStrs {
 public:
  Ref get(std::string_view name) {
    auto [it, fresh] = strs_.try_emplace(name);
    if (fresh) {
      it->second = text_to(name);
      if (!it->second) {
        strs_.erase(it);
        return {};
      }
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string_view, Ref> strs_;  // the names stay in the facts meanwhile
};

Ref to_tuple(const script::FreeIdentifierRange& v, NameStrs& names) {
  return atomic_tuple(names.get(v.name), offset(v.start), offset(v.end));
}

Ref to_tuple(const script::ComponentInitializerFact& v, NameStrs& names) {
  return tuple_taking(names.get(v.property_key), names.get(v.local_name), offset(v.binding_start),
                      offset(v.binding_end), ranges_list(v.reference_ranges));
}

Ref to_tuple(const script::ScopeWrite& v, NameStrs& names) {
  return atomic_tuple(names.get(v.name), offset(v.key_start), offset(v.key_end),
                      offset(v.value_start), offset(v.value_end));
}

template <>
struct Convert<script::FreeIdentifierRange> {
  static Ref to(script::FreeIdentifierRange&& v) {
    return tuple_taking(text_to(v.name), offset(v.start), offset(v.end));
  }
};

template <class T>
Ref tuples_list(const std::vector<T>& items, NameStrs& names) {
  return list_of(items.size(), [&](size_t i) { return to_tuple(items[i], names); });
}

}  // namespace py

namespace template_parser {

namespace {

template <class T>
py::Ref list_of(std::vector<T>&& items) {
  return py::Convert<std::vector<T>>::to(std::move(items));
}

// Binds the one `input` argument of the component analyses: a whole script, read in place.
bool component_input(const py::Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, py::TextView& input) {
  PyObject* a[1];
  return sig.bind(args, nargs, kwnames, a) && py::convert_args(sig, a, input);
}

PyObject* analyze_browser_source_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  static const py::Signature sig("analyze_browser_source()", {{"input"}, {"mode"}});
  PyObject* a[2];
  std::string input, mode_name;
  if (!sig.bind(args, nargs, kwnames, a) || !py::convert_args(sig, a, input, mode_name))
    return nullptr;
  std::optional<script::BrowserMode> mode = script::parse_browser_mode(mode_name);
  if (!mode) return py::raise(PyExc_ValueError, "unknown browser analysis mode: " + mode_name);
  script::BrowserAnalysis result = script::analyze_browser_source(input, *mode);
  return py::tuple_of(py::Convert<bool>::to(result.ok), list_of(std::move(result.identifiers)))
      .release();
}

template <class T>
void keep_within_limit(std::vector<T>& list) {
  if (list.capacity() * sizeof(T) > (size_t{4} << 20)) std::vector<T>().swap(list);
}

void recycle_facts(script::ComponentSourceFacts& facts) {
  facts.free_identifiers.clear();
  facts.initializer_facts.clear();
  facts.scope_writes.clear();
  keep_within_limit(facts.free_identifiers);
  keep_within_limit(facts.initializer_facts);
  keep_within_limit(facts.scope_writes);
}

// The facts record that each thread reuses (lists past a few MiB are given back).
using ThreadFacts = script::ThreadRecord<script::ComponentSourceFacts, &recycle_facts>;

PyObject* analyze_component_source_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  static const py::Signature sig("analyze_component_source()", {{"input"}});
  py::TextView input;
  if (!component_input(sig, args, nargs, kwnames, input)) return nullptr;
  ThreadFacts record;
  script::ComponentSourceFacts& facts = record.get();
  script::analyze_component_script(input.text, facts);
  py::NameStrs names;
  return py::tuple_of(py::Convert<bool>::to(facts.ok), py::tuples_list(facts.free_identifiers, names),
                      py::tuples_list(facts.initializer_facts, names),
                      py::tuples_list(facts.scope_writes, names))
      .release();
}

PyObject* analyze_component_scope_writes_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) {
  static const py::Signature sig("analyze_component_scope_writes()", {{"input"}});
  py::TextView input;
  if (!component_input(sig, args, nargs, kwnames, input)) return nullptr;
  ThreadFacts record;
  script::ComponentSourceFacts& facts = record.get();
  script::analyze_component_script(input.text, facts);
  py::NameStrs names;
  return py::tuples_list(facts.scope_writes, names).release();
}

}  // namespace

const PyMethodDef analyze_browser_source_def = py::function_def<&analyze_browser_source_impl>(
    "analyze_browser_source",
    "analyze_browser_source(input, mode)\n"
    "--\n"
    "\n"
    "Parse one Alpine expression/statement and return exact free identifier ranges.");

const PyMethodDef analyze_component_scope_writes_def =
    py::function_def<&analyze_component_scope_writes_impl>(
        "analyze_component_scope_writes",
        "analyze_component_scope_writes(input)\n"
        "--\n"
        "\n"
        "Return direct synchronous `$component` scope writes and their source ranges.");

const PyMethodDef analyze_component_source_def = py::function_def<&analyze_component_source_impl>(
    "analyze_component_source",
    "analyze_component_source(input)\n"
    "--\n"
    "\n"
    "Return detached source facts for runtime `$component` initializers.");

}  // namespace template_parser

}  // namespace velto::bindings
