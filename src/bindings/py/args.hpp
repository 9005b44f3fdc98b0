#pragma once
// Argument binding for functions (METH_FASTCALL | METH_KEYWORDS) and constructors
// (tp_new's tuple and dict), with the interpreter's wording for binding errors:
//   "f() missing 1 required positional argument: 'a'"
//   "f() takes 2 positional arguments but 3 were given"
//   "f() takes from 1 to 2 positional arguments but 3 were given"
//   "f() got an unexpected keyword argument 'x'"
//   "f() got multiple values for argument 'a'"
//
// Usage:
//   static const Signature sig("parse_template()",
//       {{"input"}, {"lang", Param::Optional}, {"user_rules", Param::Optional}});
//   PyObject* a[3];
//   if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
//   // a[i] is a borrowed reference, or nullptr for an optional parameter not given.

#include "bindings/py/ref.hpp"

#include <string>
#include <vector>

namespace velto::bindings::py {

struct Param {
  enum Kind {
    Required,           // positional-or-keyword, no default
    Optional,           // positional-or-keyword with a default
    KeywordOnly,        // keyword-only with a default
    KeywordOnlyRequired // keyword-only, no default
  };
  const char* name;
  Kind kind = Required;
};

class Signature {
 public:
  // `callable` is the name used in messages, with its parentheses: "Token.__new__()".
  // Keyword-only parameters come last.
  Signature(const char* callable, std::vector<Param> params);

  size_t size() const { return params_.size(); }
  const char* name(size_t i) const { return params_[i].name; }

  // Fast-call convention. `out` has size() slots.
  bool bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;
  // tp_new / tp_call convention (args a tuple, kwargs a dict or null).
  bool bind(PyObject* args, PyObject* kwargs, PyObject** out) const;

 private:
  bool bind_keyword(PyObject* key, PyObject* value, Py_ssize_t nargs, PyObject** out) const;
  bool finish(Py_ssize_t nargs, PyObject** out) const;

  std::string callable_;
  std::vector<Param> params_;
  size_t positional_ = 0;           // parameters that may be given by position
  size_t positional_required_ = 0;  // of those, the ones without a default
  // The required ones are the first positional_required_ and none is keyword-only: a call by
  // position alone of that many to positional_ arguments binds without further tests.
  bool leading_required_ = false;
};

// After a conversion of argument `param` failed: a TypeError becomes the TypeError
// "argument '{param}': {message}" (keeping the original's cause); other errors pass.
// Returns false so callers can `return arg_error(...)`.
bool arg_error(const char* param);

}  // namespace velto::bindings::py
