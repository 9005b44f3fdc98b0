/*
 * Exposes two-step embedded formatting to Python. prepare_embedded_format formats the structural
 * template and returns an immutable _EmbeddedFormatPlan: an id, the formatted source, the requests
 * (regions an outside provider should format) and notices. The caller formats each request and
 * passes the replies as 6-tuples to finish_embedded_format. That function checks the replies
 * against the plan and returns (source, notices, providers). The plan class is created on first
 * use through plan_class, and formatter failures from either step are raised as
 * TemplateFormatError.
 */
#include "bindings/template_formatter/embedded_format.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/py/classes.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/py/typed_ref.hpp"
#include "bindings/template_formatter/format_error.hpp"
#include "template_formatter/template_formatter.hpp"

namespace velto::bindings {

namespace tf = velto::template_formatter;
using py::Ref;

namespace py {

// A provider reply: (status, plan id, region id, text, provider, message), the first three
// str, the others str or None.
template <>
struct Convert<tf::EmbeddedReplyFields> {
  // Fails unless obj passes check_tuple with six items. The && chain stops at the first field that
  // fails to convert, so that field's error is the one raised and later fields are not read.
  static bool from(PyObject* obj, tf::EmbeddedReplyFields& out) {
    using Optional = Convert<std::optional<std::string>>;
    if (!check_tuple(obj, 6)) return false;
    // PyTuple_GET_ITEM does no bounds check and returns a borrowed reference, so it relies on
    // check_tuple having confirmed the length first.
    auto item = [obj](Py_ssize_t i) { return PyTuple_GET_ITEM(obj, i); };
    return text_from(item(0), out.status) && text_from(item(1), out.plan_id) &&
           text_from(item(2), out.region_id) && Optional::from(item(3), out.text) &&
           Optional::from(item(4), out.provider) && Optional::from(item(5), out.message);
  }
};

}  // namespace py

namespace {

constexpr const char kPrepareDoc[] =
    "prepare_embedded_format(source)\n--\n\n"
    "Prepare structural Velto output and discover safe embedded provider regions.";

constexpr const char kFinishDoc[] =
    "finish_embedded_format(plan, results)\n--\n\n"
    "Validate provider replies and atomically compose the prepared plan.";

constexpr const char kPlanDoc[] = "Opaque source-bound handle used to finish an embedded-formatting pass.";
constexpr const char kPlanClassName[] = "_EmbeddedFormatPlan";

using Plan = tf::EmbeddedFormatPlan;

// "javascript", "css", or None.
Ref language_object(tf::EmbeddedLanguage language) {
  // Alternate is the one language exposed as None; every other value is rendered through
  // embedded_language_word.
  if (language == tf::EmbeddedLanguage::Alternate) return Ref::borrow(Py_None);
  return py::text_to(tf::embedded_language_word(language));
}

// (region id, language, kind, body, prepared body, (start, end), indentation, newline)
Ref request_object(const tf::EmbeddedFormatRequest& r) {
  // The offsets become a (start, end) pair, and indentation becomes an int; kind is given as its
  // word, not its enum value.
  return py::tuple_of(py::text_to(r.region_id), language_object(r.language),
                      py::text_to(tf::embedded_region_kind_word(r.kind)), py::text_to(r.body),
                      py::text_to(r.prepared_body),
                      py::Convert<std::pair<uint32_t, uint32_t>>::to({r.start, r.end}),
                      py::Convert<uint32_t>::to(r.indentation), py::text_to(r.newline));
}

// (code, message, region id, language)
Ref notice_object(const tf::EmbeddedFormatNotice& n) {
  return py::tuple_of(py::text_to(n.code), py::text_to(n.message), py::text_to(n.region_id),
                      language_object(n.language));
}

// A new list of new objects, one per item.
template <class T>
Ref list_of(const std::vector<T>& items, Ref (*make)(const T&)) {
  // PyList_New leaves the slots empty, and PyList_SET_ITEM steals each item's reference, hence
  // release(). If make fails partway, returning {} drops the list; list deallocation skips the
  // still-empty slots.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return {};
  for (size_t i = 0; i < items.size(); ++i) {
    Ref item = make(items[i]);
    if (!item) return {};
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// Reads the C++ plan stored inside the instance; the getters below are reached only on plan
// instances.
const Plan& plan_of(PyObject* self) { return py::value_of<Plan>(self); }

// Every access builds new objects: a caller changing a returned list changes no plan.
PyObject* get_id(PyObject* self, void*) {
  return py::guard([&] { return py::text_to(plan_of(self).id).release(); });
}
PyObject* get_formatted_source(PyObject* self, void*) {
  return py::guard([&] { return py::text_to(plan_of(self).formatted_source).release(); });
}
PyObject* get_requests(PyObject* self, void*) {
  return py::guard([&] { return list_of(plan_of(self).requests, &request_object).release(); });
}
PyObject* get_notices(PyObject* self, void*) {
  return py::guard([&] { return list_of(plan_of(self).notices, &notice_object).release(); });
}

// Every setter is null, so all four attributes are read-only; the all-null row ends the table, as
// CPython requires.
PyGetSetDef kPlanGetset[] = {
    {"id", &get_id, nullptr, nullptr, nullptr},
    {"formatted_source", &get_formatted_source, nullptr, nullptr, nullptr},
    {"requests", &get_requests, nullptr, nullptr, nullptr},
    {"notices", &get_notices, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The class is not instantiable from Python, so instances come only from prepare_embedded_format.
// The dealloc slot destroys the embedded C++ Plan.
Ref create_plan_class() {
  py::ClassSpec spec;
  spec.full_name = "builtins._EmbeddedFormatPlan";
  spec.doc = kPlanDoc;
  spec.basicsize = sizeof(py::Instance<Plan>);
  spec.instantiable = false;
  spec.slots = {{Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<Plan>)}};
  spec.getset = kPlanGetset;
  return py::create_class(spec, nullptr);
}

py::ClassObject& plan_class() {
  // A function-local static gives one ClassObject per process; create_plan_class runs when the
  // class is first requested.
  static py::ClassObject cls(kPlanClassName, create_plan_class);
  return cls;
}

// The plan inside `obj` when it is a plan; the plan is immutable, so no borrow is taken and
// `holder` only keeps the object alive. Else null with TypeError "'{}' object cannot be cast
// as '_EmbeddedFormatPlan'".
const Plan* extract_embedded_format_plan_ref(PyObject* obj, Ref& holder) {
  // extract_ref checks obj against the plan class, so a foreign object is refused with the
  // TypeError before any plan is read.
  return py::extract_ref<Plan>(obj, plan_class().get(), kPlanClassName, holder);
}

PyObject* prepare_embedded_format_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("prepare_embedded_format()", {{"source"}});
  PyObject* a[1];
  std::string source;
  if (!sig.bind(args, nargs, kwnames, a) || !py::convert_args(sig, a, source)) return nullptr;
  auto plan = tf::prepare_embedded_format(source);
  if (!plan) return raise_template_format_error(std::move(plan).error());
  // The class is fetched only after a successful prepare; if creating it fails, the prepared plan
  // is dropped and that error is returned.
  PyTypeObject* type = plan_class().get_or_error();
  if (!type) return nullptr;
  // The prepared plan is moved into the new instance, not copied.
  return py::new_instance(type, std::move(*plan)).release();
}

PyObject* finish_embedded_format_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("finish_embedded_format()", {{"plan"}, {"results"}});
  PyObject* a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // holder keeps the plan argument referenced for as long as `plan` points into it.
  Ref holder;
  const Plan* plan = extract_embedded_format_plan_ref(a[0], holder);
  if (!plan) {
    // Extraction has already set the TypeError; arg_error is then called with the parameter name
    // "plan".
    py::arg_error("plan");
    return nullptr;
  }
  std::vector<tf::EmbeddedReplyFields> replies;
  // Each element of results is converted with Convert<EmbeddedReplyFields> above; errors are
  // reported under the name "results".
  if (!py::convert_named("results", a[1], replies)) return nullptr;
  // The plan is only read; the replies are moved into the formatter.
  auto result = tf::finish_embedded_format(*plan, std::move(replies));
  if (!result) return raise_template_format_error(std::move(result).error());
  // Returns (formatted source, list of notice tuples, list of provider str).
  return py::tuple_of(py::text_to(result->source), list_of(result->notices, &notice_object),
                      py::Convert<std::vector<std::string>>::to(std::move(result->providers)))
      .release();
}

}  // namespace

const PyMethodDef prepare_embedded_format_def =
    py::function_def<&prepare_embedded_format_impl>("prepare_embedded_format", kPrepareDoc);
const PyMethodDef finish_embedded_format_def =
    py::function_def<&finish_embedded_format_impl>("finish_embedded_format", kFinishDoc);

// This is the accessor the registry's class entry calls; it returns null with the error set when
// the class cannot be created.
PyTypeObject* embedded_format_plan_type_object_or_error() { return plan_class().get_or_error(); }

}  // namespace velto::bindings
