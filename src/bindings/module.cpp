// Module entry of velto_core._rust. Replaced by the full registration as the binding layer lands.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

const char* const kSubmodules[] = {"html_transform", "i18n", "safe_eval", "template_formatter",
                                   "template_parser"};

int add_to_all(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    PyErr_Clear();
    all = PyList_New(0);
    if (!all) return -1;
    if (PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_DECREF(all);
      return -1;
    }
  }
  PyObject* n = PyUnicode_FromString(name);
  int rc = n ? PyList_Append(all, n) : -1;
  Py_XDECREF(n);
  Py_DECREF(all);
  if (rc < 0) return -1;
  return PyObject_SetAttrString(module, name, value);
}

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_rust", nullptr, 0, nullptr,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__rust() {
  PyObject* m = PyModule_Create(&module_def);
  if (!m) return nullptr;
  for (const char* name : kSubmodules) {
    PyObject* sub = PyModule_New(name);
    if (!sub || add_to_all(m, name, sub) < 0) {
      Py_XDECREF(sub);
      Py_DECREF(m);
      return nullptr;
    }
    Py_DECREF(sub);
  }
  return m;
}
