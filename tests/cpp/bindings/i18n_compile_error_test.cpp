/*
 * Checks the binding's I18nCompileError and its result-text conversion under an interpreter this
 * file starts itself. A diagnostic becomes an exception carrying its code, its message as str()
 * and a JSON form of every field; a broken-invariant diagnostic becomes the layer's InternalError
 * instead. Catalog result bytes must decode exactly as the interpreter's own conversion does,
 * errors and storage width included. The eval helper runs a Python expression against an exception
 * object and returns it as text, so each check is a plain string comparison.
 */
#include "bindings/exceptions.hpp"
#include "bindings/i18n/compile_error.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/errors.hpp"

#include <gtest/gtest.h>

#include <string>

// Defined here as well: this binary sets up its own interpreter below instead of including
// embedded_interpreter.hpp, which defines the same symbol. LeakSanitizer ignores leaks whose stack
// passes through libpython3.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }

namespace py = velto::bindings::py;
using py::Ref;
using velto::i18n::format::I18nDiagnostic;

namespace {

// Starts the interpreter before the first test and finalises it after the last; every test here
// calls into Python.
class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override { Py_Initialize(); }
  void TearDown() override { Py_FinalizeEx(); }
};
const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// Evaluates `expression` with `exc` bound, as text.
std::string eval(PyObject* exc, const char* expression) {
  Ref globals = Ref::steal(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals.get(), "exc", exc);
  // json is bound so expressions can parse diagnostic_json.
  Ref json = Ref::steal(PyImport_ImportModule("json"));
  PyDict_SetItemString(globals.get(), "json", json.get());
  Ref value = Ref::steal(PyRun_String(expression, Py_eval_input, globals.get(), globals.get()));
  // PyErr_Print shows the traceback on stderr and clears the error; the marker then fails the
  // EXPECT it is compared in.
  if (!value) {
    PyErr_Print();
    return "<python error>";
  }
  return py::text_of(value.get());
}

}  // namespace

TEST(I18nCompileError, CarriesCodeMessageAndJson) {
  I18nDiagnostic d = velto::i18n::format::plain_diagnostic("I18N_LOCALE_NONCANONICAL", "say \"hi\" \\ then\n\xC3\xA9");
  d.path = "a.ftl";
  d.start = 1;
  d.related.push_back({"previous definition is here", "a.ftl", 2, 3, 1, 3});
  Ref exc = velto::bindings::i18n_compile_error_from_diagnostic(std::move(d));
  ASSERT_TRUE(exc);
  EXPECT_EQ(eval(exc.get(), "type(exc).__module__ + '.' + type(exc).__name__"), "velto_core.i18n.I18nCompileError");
  EXPECT_EQ(eval(exc.get(), "isinstance(exc, ValueError) and type(exc).__doc__ is None"), "True");
  EXPECT_EQ(eval(exc.get(), "str(exc)"), "say \"hi\" \\ then\n\xC3\xA9");
  EXPECT_EQ(eval(exc.get(), "exc.code"), "I18N_LOCALE_NONCANONICAL");
  // Fields left unset come out as null; the quote, backslash and newline are escaped, and the
  // two-byte UTF-8 sequence stays as raw bytes.
  EXPECT_EQ(eval(exc.get(), "exc.diagnostic_json"),
            "{\"code\":\"I18N_LOCALE_NONCANONICAL\",\"message\":\"say \\\"hi\\\" \\\\ then\\n\xC3\xA9\",\"path\":\"a.ftl\","
            "\"start\":1,\"end\":null,\"line\":null,\"column\":null,\"message_id\":null,\"related\":[{\"message\":"
            "\"previous definition is here\",\"path\":\"a.ftl\",\"start\":2,\"end\":3,\"line\":1,\"column\":3}]}");
  EXPECT_EQ(eval(exc.get(), "json.loads(exc.diagnostic_json)['code'] == exc.code"), "True");
  EXPECT_EQ(eval(exc.get(), "list(json.loads(exc.diagnostic_json))"),
            "['code', 'message', 'path', 'start', 'end', 'line', 'column', 'message_id', 'related']");
  // the same type object every time
  Ref again = velto::bindings::i18n_compile_error_from_diagnostic(velto::i18n::format::plain_diagnostic("I18N_X", "m"));
  // The type object is shared between raises, so one except clause catches them all.
  EXPECT_EQ(Py_TYPE(again.get()), Py_TYPE(exc.get()));
}

// A broken invariant of the core is raised as the layer's InternalError with its text.
TEST(I18nCompileError, BrokenInvariantRaisesInternalError) {
  I18nDiagnostic d;
  d.message = "selected pattern is missing";
  d.broken_invariant = true;
  // guard runs the lambda and returns null with the Python error set when it raises.
  PyObject* result = py::guard([&]() -> PyObject* { return velto::bindings::raise_diagnostic(std::move(d)); });
  EXPECT_EQ(result, nullptr);
  Ref exc = py::fetch_error();
  ASSERT_TRUE(exc);
  // Compares the exact type object, so a subclass of InternalError would fail.
  EXPECT_EQ(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), py::internal_error_type());
  EXPECT_EQ(py::text_of(exc.get()), "selected pattern is missing");
}

// A catalog result becomes the str the interpreter's own decoder makes of it, in the same
// width, or fails as that decoder does; short texts and long ones take different paths.
TEST(I18nResultText, MatchesTheInterpretersDecoder) {
  const std::string mark = "\xE2\x81\xA8", end = "\xE2\x81\xA9";
  // Short and long texts, well-formed and broken UTF-8; the 253- and 254-byte runs plus a
  // three-byte sequence give 256- and 257-byte texts.
  const std::string cases[] = {
      "", "plain", mark + "Ana" + end + ", " + mark + "Bo" + end, "caf\xC3\xA9", "\xC3\xA9" + mark,
      "\xE4\xB8\xAD\xE6\x96\x87", "smile \xF0\x9F\x98\x80", "broken \xC3", "bad \xFF", "surrogate \xED\xA0\x80",
      "overlong \xE0\x80\x80", std::string(256, 'a'), std::string(253, 'a') + mark, std::string(254, 'a') + mark,
      std::string(300, 'b') + "\xC3\xA9", mark + std::string(300, 'c'),
      // The width comes from the largest byte: each edge of it, and broken text at each.
      "\xC3\xBF", "\xC4\x80", "\xC3\xA9" + mark, "stray \x80", "overlong \xC1\x81", "\xC3\xA9 \x80", mark + "\x80",
      mark + "\xE2\x81", "\xDF\xBF", "\xEF\xBF\xBF", "cut \xE2",
  };
  for (const std::string& text : cases) {
    Ref got = velto::bindings::result_text_to(text);
    // Each error is fetched right after its call, clearing the indicator before the next
    // conversion runs.
    std::string got_error = got ? "" : eval(py::fetch_error().get(), "type(exc).__name__ + str(exc)");
    Ref want = py::text_to(text);
    std::string want_error = want ? "" : eval(py::fetch_error().get(), "type(exc).__name__ + str(exc)");
    // ASSERT: if only one side succeeded, comparing the strings below would dereference a null.
    ASSERT_EQ(bool(got), bool(want)) << text;
    EXPECT_EQ(got_error, want_error) << text;
    if (!got) continue;
    EXPECT_EQ(PyUnicode_Compare(got.get(), want.get()), 0) << text;
    // PyUnicode_KIND compares the storage width (one, two or four bytes per character), not only
    // the characters.
    EXPECT_EQ(PyUnicode_KIND(got.get()), PyUnicode_KIND(want.get())) << text;
  }
}
