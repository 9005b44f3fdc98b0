/*
 * Creates heap type objects from a ClassSpec and builds a ClassObject's type at most once, turning
 * a creation failure into a RuntimeError that names the class and has the original error as its
 * cause. create_class appends the doc, getset, flag-dependent slots and the closing sentinel to a
 * copy of the spec's slots, then calls PyType_FromSpecWithBases. set_class_attribute reports its
 * failures with the same chained-error pattern. get returns the type or ends in an internal
 * failure, while get_or_error leaves the error set for its caller.
 */
#include "bindings/py/classes.hpp"

#include <cstring>

namespace velto::bindings::py {

namespace {

// True when the docstring has no text of its own: none at all, or only a text signature
// ("X(a, b)\n--\n\n") with nothing after it. Heap types would show '' for the latter.
bool doc_is_empty(const char* doc) {
  if (!doc || !*doc) return true;
  const char* sep = std::strstr(doc, ")\n--\n\n");
  // ")\n--\n\n" is six characters, so sep[6] is the character after it. "X(a)\n--\n\n" ends there
  // and counts as empty; "X(a)\n--\n\nText" does not.
  return sep && sep[6] == '\0';
}

#ifndef Py_TPFLAGS_DISALLOW_INSTANTIATION
// Used in place of Py_TPFLAGS_DISALLOW_INSTANTIATION where the interpreter lacks that flag,
// raising a TypeError when anyone tries to create an instance.
PyObject* refuse_instantiation(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
  return nullptr;
}
#endif

}  // namespace

Ref create_class(const ClassSpec& spec, PyObject* base) {
  // The slots are copied so that the appended entries leave the spec unchanged.
  std::vector<PyType_Slot> slots = spec.slots;
  if (spec.doc) slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  if (spec.getset) slots.push_back({Py_tp_getset, spec.getset});
  unsigned long flags = Py_TPFLAGS_DEFAULT;
#ifdef Py_TPFLAGS_IMMUTABLETYPE
  flags |= Py_TPFLAGS_IMMUTABLETYPE;
#endif
  if (spec.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  if (!spec.instantiable) {
#ifdef Py_TPFLAGS_DISALLOW_INSTANTIATION
    flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
#else
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(&refuse_instantiation)});
#endif
  }
  // PyType_FromSpec reads slots up to this zeroed entry.
  slots.push_back({0, nullptr});
  PyType_Spec type_spec{spec.full_name, spec.basicsize, 0, static_cast<unsigned int>(flags),
                        slots.data()};
  Ref bases;
  if (base) {
    bases = Ref::steal(PyTuple_Pack(1, base));
    if (!bases) return {};
  }
  Ref type = Ref::steal(PyType_FromSpecWithBases(&type_spec, bases.get()));
  if (!type) return {};
  if (doc_is_empty(spec.doc)) {
    PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type.get());
    // Written straight into tp_dict, which works on an immutable type too; PyType_Modified then
    // drops the type's cached lookups.
    if (PyDict_SetItemString(tp->tp_dict, "__doc__", Py_None) < 0) return {};
    PyType_Modified(tp);
  }
  return type;
}

// value is owned here. A null value and a failed dict write both take the error path: the pending
// error, or a SystemError when none is set, becomes the cause of a RuntimeError naming Class.attr.
int set_class_attribute(PyObject* type, const char* attr, Ref value) {
  PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
  if (value && PyDict_SetItemString(tp->tp_dict, attr, value.get()) == 0) {
    PyType_Modified(tp);
    return 0;
  }
  raise_pending_or_system_error();
  Ref cause = fetch_error();
  std::string name = type_qualname(tp);
  raise(PyExc_RuntimeError,
        "An error occurred while initializing class attribute " + name + "." + attr);
  Ref err = fetch_error();
  PyException_SetCause(err.get(), cause.release());
  restore_error(std::move(err));
  return -1;
}

PyTypeObject* ClassObject::get_or_error() {
  // An already built type is returned from peek without going through cell_.get.
  if (PyObject* t = cell_.peek()) return reinterpret_cast<PyTypeObject*>(t);
  PyObject* t = cell_.get(
      [this] {
        Ref type = create_();
        if (!type) {
          raise_pending_or_system_error();
          Ref cause = fetch_error();
          raise(PyExc_RuntimeError,
                std::string("An error occurred while initializing class ") + name_);
          Ref err = fetch_error();
          PyException_SetCause(err.get(), cause.release());
          restore_error(std::move(err));
        }
        return type;
      },
      [this](PyObject* type) { return fill_ ? fill_(type) : 0; });
  return reinterpret_cast<PyTypeObject*>(t);
}

PyTypeObject* ClassObject::get() {
  if (PyObject* t = cell_.peek()) return reinterpret_cast<PyTypeObject*>(t);
  PyTypeObject* t = get_or_error();
  if (t) return t;
  // The pending RuntimeError is printed as unraisable before the internal failure.
  PyErr_WriteUnraisable(nullptr);
  internal_failure(std::string("failed to create type object for `") + name_ + "`");
}

}  // namespace velto::bindings::py
