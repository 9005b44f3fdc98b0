/*
 * Tests of the Python binding layer, run inside one embedded interpreter that a global test
 * environment starts before the first test and finalizes after the last. Small C functions built
 * with the binding helpers are wrapped as Python callables and driven from Python source through
 * run(), which returns the text of the name `result`. Failures are turned into text on the Python
 * side by the prelude's err helper, so each test compares strings. The cases cover
 * argument-binding messages, argument conversions, how the entry guard maps C++ exceptions, the
 * once-filled object cell under re-entry, failure and a second thread, and a record class built
 * through the class machinery.
 */
#include "bindings/py/args.hpp"
#include "bindings/py/classes.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/errors.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/py/once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Under LeakSanitizer: the interpreter keeps some allocations past Py_FinalizeEx, and the
// process-wide type objects are kept on purpose.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }

namespace py = velto::bindings::py;
using py::Ref;

namespace {

class Interpreter : public ::testing::Environment {
 public:
  // gtest calls SetUp once before any test and TearDown once after all of them, so every test
  // shares this interpreter and any Python object must be made while it is alive.
  void SetUp() override { Py_Initialize(); }
  void TearDown() override { Py_FinalizeEx(); }
};
// Registering during static initialization puts the environment in place before the tests run;
// gtest takes ownership of the new object.
const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// Runs Python source in a fresh namespace holding `objects`, and returns the value of
// the name `result` as text.
std::string run(const std::string& code, std::vector<std::pair<const char*, PyObject*>> objects = {}) {
  // A fresh dict per call keeps names defined by one run out of the next.
  Ref globals = Ref::steal(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  // The objects stay owned by the caller: PyDict_SetItemString adds its own reference to each one.
  for (auto& [name, obj] : objects) PyDict_SetItemString(globals.get(), name, obj);
  // err catches BaseException rather than Exception, so the InternalError raised by the entry
  // guard also comes back as "Type: message" text instead of escaping.
  const char* prelude =
      "def err(f):\n"
      "    try:\n"
      "        f()\n"
      "    except BaseException as e:\n"
      "        return f'{type(e).__name__}: {e}'\n"
      "    return 'no error'\n";
  // The prelude runs first in the same namespace, so the test code can call err.
  Ref r1 = Ref::steal(PyRun_String(prelude, Py_file_input, globals.get(), globals.get()));
  Ref r2 = Ref::steal(PyRun_String(code.c_str(), Py_file_input, globals.get(), globals.get()));
  // PyErr_Print reports and clears the pending error; the marker string matches no expected value,
  // so the test fails instead of the process.
  if (!r1 || !r2) {
    PyErr_Print();
    return "<python error>";
  }
  // The reference is borrowed from globals, so it is read into text before globals is released on
  // return.
  PyObject* result = PyDict_GetItemString(globals.get(), "result");
  return result ? py::text_of(result) : "<no result>";
}

// f(a, b, c=None, *, d=None) -> the bound values as a tuple (None where not given).
PyObject* probe_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Static, so the signature is built once. a and b are required, c is optional positional and d
  // keyword-only; f(1, b=2, d=4) binds a=1, b=2, leaves c unset and sets d=4, giving (1, 2, None,
  // 4).
  static const py::Signature sig("f()", {{"a"}, {"b"}, {"c", py::Param::Optional},
                                        {"d", py::Param::KeywordOnly}});
  // One slot per parameter, in signature order; slots for parameters not given come back null and
  // the loop below replaces them with None.
  PyObject* a[4];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  for (PyObject*& p : a)
    if (!p) p = Py_None;
  // PyTuple_Pack takes its own reference to each item, so the borrowed Py_None needs no extra one.
  return PyTuple_Pack(4, a[0], a[1], a[2], a[3]);
}

// g(content, start_index, line_col, flag, quote_char, items, maybe)
PyObject* convert_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("g()", {{"content"}, {"start_index"}, {"line_col"}, {"flag"},
                                        {"quote_char"}, {"items"}, {"maybe"}});
  PyObject* a[7];
  std::string content;
  uint32_t start = 0;
  std::pair<uint32_t, uint32_t> line_col;
  bool flag = false;
  char32_t quote = 0;
  std::vector<std::string> items;
  std::optional<uint32_t> maybe;
  // Binding comes before conversion. When either fails, the Python error is already set, and
  // returning null hands it to the interpreter.
  if (!sig.bind(args, nargs, kwnames, a) ||
      !py::convert_args(sig, a, content, start, line_col, flag, quote, items, maybe))
    return nullptr;
  // The converted values are joined with "|". For 'ab', 3, (1, 2), True, '"', ['x', 'y'], None
  // this gives "ab|3|1,2|T|34|2|none", where 34 is the code point of the double quote.
  std::string out = content + "|" + std::to_string(start) + "|" + std::to_string(line_col.first) +
                    "," + std::to_string(line_col.second) + "|" + (flag ? "T" : "F") + "|" +
                    std::to_string(static_cast<uint32_t>(quote)) + "|" + std::to_string(items.size()) +
                    "|" + (maybe ? std::to_string(*maybe) : "none");
  return py::text_to(out).release();
}

PyObject* fail_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  // The tests expect this call to reach Python as an InternalError carrying this message.
  py::internal_failure("broken invariant for the test");
}

// Following CPython's docstring convention, the part before the "--" line becomes
// __text_signature__, which the test below reads back as "(a, b, c=None, *, d=None)".
PyMethodDef kProbe = py::function_def<&probe_impl>("f", "f(a, b, c=None, *, d=None)\n--\n\nProbe.");
PyMethodDef kConvert = py::function_def<&convert_impl>("g", "g(...)\n--\n\n");
PyMethodDef kFail = py::function_def<&fail_impl>("fail", nullptr);

// Null self, module and class give a plain built-in function; steal takes over the new reference.
Ref make_function(PyMethodDef& def) { return Ref::steal(PyCMethod_New(&def, nullptr, nullptr, nullptr)); }

// Each failing call must give the same TypeError text that CPython gives for a Python function
// with the same signature, including the "from 2 to 3" range when an optional parameter exists.
TEST(ArgumentBinder, MessagesFollowTheInterpreter) {
  Ref f = make_function(kProbe);
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"f()", "TypeError: f() missing 2 required positional arguments: 'a' and 'b'"},
      {"f(1)", "TypeError: f() missing 1 required positional argument: 'b'"},
      {"f(b=1)", "TypeError: f() missing 1 required positional argument: 'a'"},
      {"f(1, 2, 3, 4)", "TypeError: f() takes from 2 to 3 positional arguments but 4 were given"},
      {"f(1, 2, x=1)", "TypeError: f() got an unexpected keyword argument 'x'"},
      {"f(1, 2, a=1)", "TypeError: f() got multiple values for argument 'a'"},
      {"f(1, 2, 3, c=1)", "TypeError: f() got multiple values for argument 'c'"},
  };
  // Each call is wrapped in a lambda so that err catches the TypeError raised at call time.
  for (const Case& c : cases)
    EXPECT_EQ(run(std::string("result = err(lambda: ") + c.call + ")", {{"f", f.get()}}), c.expected)
        << c.call;
  EXPECT_EQ(run("result = f(1, b=2, d=4)", {{"f", f.get()}}), "(1, 2, None, 4)");
  EXPECT_EQ(run("result = f(b=2, a=1, c=3)", {{"f", f.get()}}), "(1, 2, 3, None)");
  EXPECT_EQ(run("result = f.__text_signature__", {{"f", f.get()}}), "(a, b, c=None, *, d=None)");
}

// This is the tuple form of bind, with no keyword names. Three missing names are joined as "'a',
// 'b' and 'c'". Without optional parameters the count reads "takes 3" rather than a range, and one
// extra argument gets the singular "was given".
TEST(ArgumentBinder, ListsNamesAndCountsOfRequiredOnes) {
  static const py::Signature sig("h()", {{"a"}, {"b"}, {"c"}});
  PyObject* out[3];
  Ref args = Ref::steal(PyTuple_New(0));
  EXPECT_FALSE(sig.bind(args.get(), nullptr, out));
  // fetch_error takes the pending error, so nothing is left set before the next bind.
  Ref err = py::fetch_error();
  EXPECT_EQ(py::text_of(err.get()), "h() missing 3 required positional arguments: 'a', 'b' and 'c'");

  Ref four = Ref::steal(Py_BuildValue("(iiii)", 1, 2, 3, 4));
  EXPECT_FALSE(sig.bind(four.get(), nullptr, out));
  err = py::fetch_error();
  EXPECT_EQ(py::text_of(err.get()), "h() takes 3 positional arguments but 4 were given");

  static const py::Signature none("k()", {});
  Ref one = Ref::steal(Py_BuildValue("(i)", 1));
  EXPECT_FALSE(none.bind(one.get(), nullptr, out));
  err = py::fetch_error();
  EXPECT_EQ(py::text_of(err.get()), "k() takes 0 positional arguments but 1 was given");
}

TEST(Conversions, MessagesNameTheArgument) {
  Ref g = make_function(kConvert);
  const std::string ok = "'ab', 3, (1, 2), True, '\"', ['x', 'y'], None";
  // The second call shows what conversion accepts: True as an integer gives 1, a tuple stands in
  // for the list, 'é' yields code point 233, and 7 fills the optional.
  EXPECT_EQ(run("result = g(" + ok + ")", {{"g", g.get()}}), "ab|3|1,2|T|34|2|none");
  EXPECT_EQ(run("result = g('é', True, (0, 0), False, 'é', ('a',), 7)", {{"g", g.get()}}),
            "é|1|0,0|F|233|1|7");
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {"5, 3, (1, 2), True, '\"', [], None",
       "TypeError: argument 'content': 'int' object cannot be cast as 'str'"},
      {"'\\ud800', 3, (1, 2), True, '\"', [], None", "UnicodeEncodeError"},
      {"'a', 'x', (1, 2), True, '\"', [], None",
       "TypeError: argument 'start_index': 'str' object cannot be interpreted as an integer"},
      {"'a', -1, (1, 2), True, '\"', [], None", "OverflowError"},
      {"'a', 2**32, (1, 2), True, '\"', [], None",
       "OverflowError: out of range integral type conversion attempted"},
      {"'a', 3, [1, 2], True, '\"', [], None",
       "TypeError: argument 'line_col': 'list' object cannot be cast as 'tuple'"},
      {"'a', 3, (1, 2, 3), True, '\"', [], None",
       "ValueError: expected tuple of length 2, but got tuple of length 3"},
      {"'a', 3, (1, 'x'), True, '\"', [], None", "TypeError: argument 'line_col': "},
      {"'a', 3, (1, 2), 1, '\"', [], None",
       "TypeError: argument 'flag': 'int' object cannot be cast as 'bool'"},
      {"'a', 3, (1, 2), None, '\"', [], None",
       "TypeError: argument 'flag': 'NoneType' object cannot be cast as 'bool'"},
      {"'a', 3, (1, 2), True, '', [], None", "ValueError: expected a string of length 1"},
      {"'a', 3, (1, 2), True, 'ab', [], None", "ValueError: expected a string of length 1"},
      {"'a', 3, (1, 2), True, 'e\\u0301', [], None", "ValueError: expected a string of length 1"},
      {"'a', 3, (1, 2), True, 5, [], None",
       "TypeError: argument 'quote_char': 'int' object cannot be cast as 'str'"},
      {"'a', 3, (1, 2), True, '\"', 'ab', None",
       "TypeError: argument 'items': a str cannot be used where a list is expected"},
      {"'a', 3, (1, 2), True, '\"', {'a'}, None",
       "TypeError: argument 'items': 'set' object cannot be cast as 'Sequence'"},
      {"'a', 3, (1, 2), True, '\"', None, None",
       "TypeError: argument 'items': 'NoneType' object cannot be cast as 'Sequence'"},
      {"'a', 3, (1, 2), True, '\"', ['a', 1], None",
       "TypeError: argument 'items': 'int' object cannot be cast as 'str'"},
      {"'a', 3, (1, 2), True, '\"', Boom(), None", "KeyError: 'boom'"},
      {"'a', 3, (1, 2), True, '\"', [], 'x'", "TypeError: argument 'maybe': "},
  };
  // The helpers are prepended to every run because each run starts with an empty namespace.
  const char* helpers =
      "class Boom:\n"
      "    def __len__(self): raise ValueError('no length')\n"
      "    def __getitem__(self, i): raise KeyError('boom')\n";
  for (const Case& c : cases) {
    std::string got = run(std::string(helpers) + "result = err(lambda: g(" + c.args + "))", {{"g", g.get()}});
    // Only a prefix is compared, so a case may give just the exception type (as for the lone
    // surrogate) or the start of the message.
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.args << " -> " << got;
  }
}

// Types from module numpy named bool_ or bool are read through __bool__. bool_ yields F; the bare
// class named bool is recognized but reports that it defines no __bool__; a class outside numpy is
// refused even though it has __bool__.
TEST(Conversions, NumpyBooleanThroughItsTruthValue) {
  Ref g = make_function(kConvert);
  const char* code =
      "class bool_:\n"
      "    __module__ = 'numpy'\n"
      "    def __bool__(self): return False\n"
      "class bare:\n"
      "    __module__ = 'numpy'\n"
      "bare.__name__ = bare.__qualname__ = 'bool'\n"
      "class other:\n"
      "    def __bool__(self): return True\n"
      "result = (g('a', 1, (1, 1), bool_(), 'x', [], None), err(lambda: g('a', 1, (1, 1), bare(), 'x', [], None)),\n"
      "          err(lambda: g('a', 1, (1, 1), other(), 'x', [], None)))\n";
  EXPECT_EQ(run(code, {{"g", g.get()}}),
            "('a|1|1,1|F|120|0|none', \"TypeError: argument 'flag': object of type 'bool' does not "
            "define a '__bool__' conversion\", \"TypeError: argument 'flag': 'other' object cannot "
            "be cast as 'bool'\")");
}

TEST(EntryGuard, InternalFailureBecomesBaseExceptionSubclass) {
  Ref f = make_function(kFail);
  // InternalError derives directly from BaseException, so `except Exception` does not catch it;
  // the second run checks its bases and its module.
  EXPECT_EQ(run("result = err(fail)", {{"fail", f.get()}}), "InternalError: broken invariant for the test");
  EXPECT_EQ(run("try:\n    fail()\nexcept Exception:\n    result = 'caught'\nexcept BaseException as e:\n"
                "    result = (type(e).__bases__, type(e).__module__)",
                {{"fail", f.get()}}),
            "((<class 'BaseException'>,), 'velto_core._rust')");
}

// A container that cannot grow as asked is out of memory, whichever exception the library
// uses to say so; anything else thrown is a bug.
TEST(EntryGuard, AllocationFailuresBecomeMemoryError) {
  // bad_alloc, a reserve past max_size (which the standard makes throw length_error) and a
  // length_error from string creation all count as out of memory; out_of_range counts as a bug and
  // maps to the internal error type.
  struct Case { void (*body)(); PyObject* type; } cases[] = {
      {[] { throw std::bad_alloc(); }, PyExc_MemoryError},
      {[] { std::vector<std::string>().reserve(std::vector<std::string>().max_size() + 1); }, PyExc_MemoryError},
      {[] { throw std::length_error("basic_string::_M_create"); }, PyExc_MemoryError},
      {[] { throw std::out_of_range("vector::_M_range_check"); }, py::internal_error_type()},
  };
  for (const auto& c : cases) {
    // Every body throws, so the Py_None return is never reached and needs no new reference.
    PyObject* r = py::guard([&]() -> PyObject* {
      c.body();
      return Py_None;
    });
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(c.type));
    // Each case starts with no pending error.
    PyErr_Clear();
  }
}

// The second callable runs after the object is stored in the cell, and its return of 0 means
// success. A get made from inside it returns the stored object without calling create again.
TEST(OnceObject, ReentryWhileFillingReturnsTheStoredObject) {
  static py::OnceObject cell;
  int creations = 0;
  PyObject* inner = nullptr;
  auto create = [&] {
    ++creations;
    return Ref::steal(PyList_New(0));
  };
  PyObject* got = cell.get(create, [&](PyObject* obj) {
    inner = cell.get(create);  // the creating thread asks again: no wait, no second creation
    return inner == obj ? 0 : -1;
  });
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, inner);
  EXPECT_EQ(creations, 1);
  // Once filled, later gets and peek both return the stored object.
  EXPECT_EQ(cell.get(create), got);
  EXPECT_EQ(cell.peek(), got);
}

// A get made from inside create reports a RuntimeError instead of waiting on itself; returning an
// empty Ref from create makes the outer get fail with that same error.
TEST(OnceObject, ReentryDuringCreationIsAnErrorNotADeadlock) {
  static py::OnceObject cell;
  PyObject* got = cell.get([&] {
    PyObject* nested = cell.get([] { return Ref::steal(PyList_New(0)); });
    EXPECT_EQ(nested, nullptr);
    return Ref();  // pass the nested error on
  });
  EXPECT_EQ(got, nullptr);
  Ref err = py::fetch_error();
  ASSERT_TRUE(err);
  EXPECT_EQ(Py_TYPE(err.get()), reinterpret_cast<PyTypeObject*>(PyExc_RuntimeError));
}

// Three failed attempts in turn: create sets an error, create returns nothing with a fill given,
// and fill returns -1. Afterwards peek shows an empty cell, and a plain get still creates an
// object.
TEST(OnceObject, FailureLeavesTheCellEmptyForARetry) {
  static py::OnceObject cell;
  EXPECT_EQ(cell.get([] {
    PyErr_SetString(PyExc_ValueError, "first attempt");
    return Ref();
  }),
            nullptr);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
  PyErr_Clear();
  EXPECT_EQ(cell.get([] { return Ref(); }, [](PyObject*) { return 0; }), nullptr);
  PyErr_Clear();
  EXPECT_EQ(cell.get(
                [] { return Ref::steal(PyList_New(0)); },
                [](PyObject*) {
                  PyErr_SetString(PyExc_ValueError, "fill failed");
                  return -1;
                }),
            nullptr);
  PyErr_Clear();
  EXPECT_EQ(cell.peek(), nullptr);
  PyObject* got = cell.get([] { return Ref::steal(PyList_New(0)); });
  EXPECT_NE(got, nullptr);
}

TEST(OnceObject, OtherThreadWaitsWithoutTheGil) {
  // The creator drops the GIL inside create() until the other thread is waiting on the
  // cell; it can only get the GIL back if the waiter released it.
  static py::OnceObject cell;
  std::atomic<bool> waiter_started{false};
  std::atomic<int> creations{0};
  PyObject* from_waiter = nullptr;
  std::thread waiter;
  auto create = [&] {
    ++creations;
    // Releasing the GIL lets the waiter thread take it through PyGILState_Ensure and enter
    // cell.get.
    Py_BEGIN_ALLOW_THREADS
    waiter = std::thread([&] {
      PyGILState_STATE s = PyGILState_Ensure();
      waiter_started = true;
      from_waiter = cell.get([&] {
        ++creations;
        return Ref::steal(PyList_New(0));
      });
      PyGILState_Release(s);
    });
    while (!waiter_started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Py_END_ALLOW_THREADS
    return Ref::steal(PyDict_New());
  };
  PyObject* got = cell.get(create);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(PyDict_Check(got));
  // Let the waiter finish (it needs the GIL).
  Py_BEGIN_ALLOW_THREADS
  waiter.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(from_waiter, got);
  // The waiter's own create never ran: it received the dict made by the creating thread.
  EXPECT_EQ(creations.load(), 1);
}

// A small class through the class machinery.
struct Probe {
  uint32_t n = 0;
  bool operator==(const Probe&) const = default;
};
std::string probe_text(const Probe& p) { return "Probe(n=" + std::to_string(p.n) + ")"; }
uint32_t read_n(const Probe& p) { return p.n; }
// A function returning a static signature, so new_slot can take it as a template argument.
const py::Signature& probe_sig() {
  static const py::Signature sig("Probe.__new__()", {{"n"}});
  return sig;
}
// The one bound argument is converted into n; on failure the Python error is left set, as the
// `Probe(n='x')` case shows.
bool probe_build(const py::Signature& sig, PyObject** a, Probe& out) {
  return py::convert_args(sig, a, out.n);
}
// The null setter makes n read-only; the test expects "attribute 'n' ... is not writable".
PyGetSetDef kProbeGetset[] = {
    {"n", &py::getter<Probe, &read_n>, nullptr, "The number", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The full name splits into module 'builtins' and name 'Probe'. The doc is only a signature, so
// __doc__ is None and __text_signature__ is '(n)'. With these slots, == and != work, < raises, and
// instances are unhashable.
Ref create_probe() {
  py::ClassSpec spec;
  spec.full_name = "builtins.Probe";
  spec.doc = "Probe(n)\n--\n\n";
  spec.basicsize = sizeof(py::Instance<Probe>);
  spec.slots = {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<Probe, &probe_sig, &probe_build>)},
                {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<Probe>)},
                {Py_tp_repr, reinterpret_cast<void*>(&py::repr_slot<Probe, &probe_text>)},
                {Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<Probe>)}};
  spec.getset = kProbeGetset;
  return py::create_class(spec, nullptr);
}
py::ClassObject probe_class("Probe", create_probe);
Ref create_abstract() {
  py::ClassSpec spec;
  spec.full_name = "builtins.Abstract";
  spec.doc = "Has text of its own";
  spec.basicsize = sizeof(py::Instance<Probe>);
  // A class that cannot be called but can be subclassed: calling Abstract raises "cannot create",
  // while type('Sub', (Abstract,), {}) succeeds.
  spec.instantiable = false;
  spec.subclassable = true;
  return py::create_class(spec, nullptr);
}
py::ClassObject abstract_class("Abstract", create_abstract);

}  // namespace

// The specialization has to live outside the anonymous namespace, in the namespace of the
// template, and comes after probe_class so that type() can name it.
template <>
struct velto::bindings::py::RecordClass<Probe> {
  static constexpr const char* name = "Probe";
  static PyTypeObject* type() { return probe_class.get(); }
};

namespace {

// Checks the class's names, docs, repr and str, equality, missing ordering and hash, read-only and
// absent attributes, refused subclassing, and the argument errors of __new__.
TEST(Classes, NamesDocsFlagsAndProtocol) {
  PyObject* probe = reinterpret_cast<PyObject*>(probe_class.get_or_error());
  PyObject* abstract = reinterpret_cast<PyObject*>(abstract_class.get_or_error());
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(abstract, nullptr);
  const char* code =
      "p = Probe(3)\n"
      "result = [Probe.__module__, Probe.__qualname__, Probe.__name__, Probe.__doc__,\n"
      "  Probe.__text_signature__, Abstract.__doc__, repr(p), str(p), p.n, p == Probe(3), p != Probe(3),\n"
      "  p == Probe(4), p == 3, p != 3, err(lambda: p < p), err(lambda: hash(p)),\n"
      "  err(lambda: setattr(p, 'n', 1)), err(lambda: setattr(p, 'x', 1)),\n"
      "  err(lambda: type('Sub', (Probe,), {})), err(Abstract), type('Sub', (Abstract,), {}).__name__,\n"
      "  err(lambda: Probe()), err(lambda: Probe(n='x')), type(Probe).__name__, Probe.n.__doc__]\n";
  EXPECT_EQ(run(code, {{"Probe", probe}, {"Abstract", abstract}}),
            "['builtins', 'Probe', 'Probe', None, '(n)', 'Has text of its own', 'Probe(n=3)', "
            "'Probe(n=3)', 3, True, False, False, False, True, "
            "\"TypeError: '<' not supported between instances of 'builtins.Probe' and "
            "'builtins.Probe'\", \"TypeError: unhashable type: 'builtins.Probe'\", "
            "\"AttributeError: attribute 'n' of 'builtins.Probe' objects is not writable\", "
            "\"AttributeError: 'builtins.Probe' object has no attribute 'x'\", "
            "\"TypeError: type 'builtins.Probe' is not an acceptable base type\", "
            "\"TypeError: cannot create 'builtins.Abstract' instances\", 'Sub', "
            "\"TypeError: Probe.__new__() missing 1 required positional argument: 'n'\", "
            "\"TypeError: argument 'n': 'str' object cannot be interpreted as an integer\", 'type', "
            "'The number']");
  // get returns the type object that get_or_error produced above.
  EXPECT_EQ(reinterpret_cast<PyObject*>(probe_class.get()), probe);
}

}  // namespace
