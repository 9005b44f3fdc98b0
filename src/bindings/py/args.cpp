/*
 * Implements Signature, which binds Python call arguments onto a slot array with one slot per
 * declared parameter and raises TypeErrors worded like the interpreter's. Both bind overloads
 * first fill slots from the positional arguments and then place each keyword by name through
 * bind_keyword. finish then checks the positional count and any required parameters still missing.
 * The constructor precomputes the counts these checks need and decides whether the fast path may
 * skip them. arg_error is used after a bound argument fails to convert, prefixing the message with
 * the parameter's name.
 */
#include "bindings/py/args.hpp"

#include "bindings/py/errors.hpp"

namespace velto::bindings::py {

namespace {

std::string quoted_list(const std::vector<const char*>& names) {
  // 'a' / 'a' and 'b' / 'a', 'b' and 'c'
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

}  // namespace

Signature::Signature(const char* callable, std::vector<Param> params)
    : callable_(callable), params_(std::move(params)) {
  // Only Required and Optional count as positional, so keyword-only parameters can never be filled
  // by position.
  for (const Param& p : params_) {
    if (p.kind == Param::Required || p.kind == Param::Optional) {
      ++positional_;
      if (p.kind == Param::Required) ++positional_required_;
    }
  }
  // Example: {a, b Optional} gives positional_ 2, positional_required_ 1, true. {a Optional, b}
  // gives false, because b is Required but stands at index 1, outside the first
  // positional_required_ slots.
  leading_required_ = true;
  for (size_t i = 0; i < params_.size(); ++i)
    if ((params_[i].kind == Param::Required) != (i < positional_required_) || params_[i].kind == Param::KeywordOnlyRequired)
      leading_required_ = false;
}

bool Signature::bind_keyword(PyObject* key, PyObject* value, Py_ssize_t nargs,
                             PyObject** out) const {
  for (size_t i = 0; i < params_.size(); ++i) {
    // Every parameter is matched, positional ones included, so a keyword naming a slot already
    // filled by position raises "multiple values".
    if (PyUnicode_CompareWithASCIIString(key, params_[i].name) != 0) continue;
    if (out[i]) {
      raise(PyExc_TypeError,
            callable_ + " got multiple values for argument '" + params_[i].name + "'");
      return false;
    }
    out[i] = value;
    return true;
  }
  if (PyErr_Occurred()) return false;
  raise(PyExc_TypeError,
        callable_ + " got an unexpected keyword argument '" + text_of(key) + "'");
  return false;
}

bool Signature::finish(Py_ssize_t nargs, PyObject** out) const {
  // Example: positional_ 2, positional_required_ 1, nargs 3 gives "f() takes from 1 to 2
  // positional arguments but 3 were given".
  if (static_cast<size_t>(nargs) > positional_) {
    std::string msg = callable_ + " takes ";
    if (positional_required_ == positional_) {
      msg += std::to_string(positional_);
    } else {
      msg += "from " + std::to_string(positional_required_) + " to " + std::to_string(positional_);
    }
    msg += " positional arguments but " + std::to_string(nargs) + (nargs == 1 ? " was" : " were") +
           " given";
    raise(PyExc_TypeError, msg);
    return false;
  }
  // Only the first kind with missing names is reported, so missing positional arguments hide
  // missing keyword-only ones.
  for (Param::Kind kind : {Param::Required, Param::KeywordOnlyRequired}) {
    std::vector<const char*> missing;
    for (size_t i = 0; i < params_.size(); ++i)
      if (params_[i].kind == kind && !out[i]) missing.push_back(params_[i].name);
    if (missing.empty()) continue;
    std::string msg = callable_ + " missing " + std::to_string(missing.size()) + " required " +
                      (kind == Param::Required ? "positional" : "keyword-only") +
                      (missing.size() == 1 ? " argument: " : " arguments: ") + quoted_list(missing);
    raise(PyExc_TypeError, msg);
    return false;
  }
  return true;
}

bool Signature::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out) const {
  // Slots start null unless filled by position, which lets keyword binding detect duplicates and
  // finish detect missing ones; positional arguments beyond positional_ are left for finish to
  // reject.
  for (size_t i = 0; i < params_.size(); ++i)
    out[i] = (i < positional_ && static_cast<Py_ssize_t>(i) < nargs) ? args[i] : nullptr;
  // With no keywords and nargs within [positional_required_, positional_], every required slot is
  // filled and none is extra, so finish would pass. Example: three parameters with one required,
  // called with two positionals, returns here.
  if (!kwnames && leading_required_ && static_cast<size_t>(nargs) >= positional_required_ &&
      static_cast<size_t>(nargs) <= positional_)
    return true;
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k)
      if (!bind_keyword(PyTuple_GET_ITEM(kwnames, k), args[nargs + k], nargs, out)) return false;
  }
  return finish(nargs, out);
}

bool Signature::bind(PyObject* args, PyObject* kwargs, PyObject** out) const {
  Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  for (size_t i = 0; i < params_.size(); ++i)
    out[i] = (i < positional_ && static_cast<Py_ssize_t>(i) < nargs)
                 ? PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i))
                 : nullptr;
  // This overload has no fast path and always ends in finish.
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (!bind_keyword(key, value, nargs, out)) return false;
  }
  return finish(nargs, out);
}

bool arg_error(const char* param) {
  // With no pending error, or one that is not a TypeError, the error is left as it is.
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  Ref original = fetch_error();
  if (Py_TYPE(original.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    // A subclass of TypeError keeps its own type and message.
    restore_error(std::move(original));
    return false;
  }
  std::string msg = std::string("argument '") + param + "': " + text_of(original.get());
  raise(PyExc_TypeError, msg);
  // The new TypeError takes the original's cause as its own cause, not the original error itself.
  Ref cause = Ref::steal(PyException_GetCause(original.get()));
  if (cause) {
    Ref wrapped = fetch_error();
    PyException_SetCause(wrapped.get(), cause.release());
    restore_error(std::move(wrapped));
  }
  return false;
}

}  // namespace velto::bindings::py
