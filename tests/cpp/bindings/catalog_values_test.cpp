// CompiledCatalog's value methods under an embedded interpreter, on a catalog loaded from a
// fixture artifact: each method's conversions, results and raised codes, as Python sees
// them. (The Python test suite covers the same methods on catalogs compiled from Python.)

#include <gtest/gtest.h>

#include <string>

#include "bindings/i18n/compiled_catalog.hpp"
#include "bindings/py/errors.hpp"
#include "embedded_interpreter.hpp"
#include "i18n/catalog/fixture.hpp"

namespace py = velto::bindings::py;
using py::Ref;
using namespace velto::i18n;
using namespace velto::test::catalog;

namespace {

// Builds the test catalog: the callback adds one named profile per format kind to the compile
// result's format registry, and the text `resealed` returns is loaded back as a compiled artifact.
// A load failure is recorded as a test failure and yields an empty Ref, which `run` reports as "no
// catalog".
Ref value_catalog() {
  std::string text = resealed([](CompileResult& r) {
    FormatRegistrySpec& f = r.formats;
    // ParseFromPython relies on this notation: "1.5e3" parses to "1500" and "1e5e2" is rejected as
    // multiple_exponents.
    f.number["sci"] = {{NumberNotation::DecimalOrScientific}};
    f.percent["required"] = {};
    f.currency["default"] = {};
    // Strict text input; with this profile the tests read the two-digit year in "11/23/87" as
    // 1987.
    f.date["short"] = {TemporalLength::Short, DateInputProfile{InputMode::StrictText, 1950}};
    // Segment input only: parse_date_json on this profile raises I18N_DATE_INPUT_MODE, while
    // parse_date_segments_json accepts it.
    f.date["segments"] = {TemporalLength::Medium, DateInputProfile{InputMode::Segments, std::nullopt}};
    f.time["medium"] = {TemporalLength::Medium, TimeInputProfile{InputMode::StrictText}};
    f.time["segments"] = {TemporalLength::Medium, TimeInputProfile{InputMode::Segments}};
    f.datetime["text"] = {TemporalLength::Short, TimeZoneNameStyle::None,
                          DateTimeInputProfile{InputMode::StrictText, 1950}};
    f.datetime["segments"] = {TemporalLength::Medium, TimeZoneNameStyle::None,
                              DateTimeInputProfile{InputMode::Segments, std::nullopt}};
    f.relative_time["days"] = {};
    f.list["and"] = {};
    f.unit["long"] = {};
  });
  auto loaded = catalog::load_compiled_artifact(text);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message);
  if (!loaded.ok()) return {};
  // The loaded value is given the exact text it was loaded from before it is wrapped as a Python
  // object.
  loaded->artifact_json = text;
  return velto::bindings::i18n_binding::new_compiled_catalog(std::move(loaded).value());
}

// Runs `script` with the catalog bound as `c`; "" when it ran through, else the error.
std::string run(const char* script) {
  // A fresh catalog for every script, so no state carries from one test to the next.
  Ref c = value_catalog();
  if (!c) return "no catalog";
  Ref globals = Ref::steal(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals.get(), "c", c.get());
  // Py_file_input runs the body as a module of statements; the result is null only when an
  // exception escapes it.
  Ref done = Ref::steal(PyRun_String(script, Py_file_input, globals.get(), globals.get()));
  if (done) return "";
  Ref exc = py::fetch_error();
  // Gives "Type: message", so a failed assert shows up as an AssertionError line in the gtest
  // diff.
  return py::type_name(exc.get()) + ": " + py::text_of(exc.get());
}

// Shared Python prelude. The __debug__ check refuses to run under -O, where assert statements are
// stripped and every check would pass unseen. raised returns (type name, the exception's code
// attribute or None, its text); result also checks that the JSON keys come in exactly the order
// state, value, error; plain turns narrow and ordinary no-break spaces into spaces so time output
// can be compared with ASCII text.
constexpr const char kHelpers[] = R"(
import json
if not __debug__:
    raise RuntimeError("the checks below need assert statements")
def raised(f):
    try:
        f()
    except BaseException as e:
        return (type(e).__name__, getattr(e, "code", None), str(e))
    raise AssertionError("nothing raised")
def result(text):
    d = json.loads(text)
    assert list(d) == ["state", "value", "error"], d
    return (d["state"], d["value"], d["error"])
def plain(text):
    return text.replace("\u202f", " ").replace("\u00a0", " ")
)";

// The prelude ends with a newline and each body starts with one, so the joined text stays valid
// Python.
std::string run_with_helpers(const char* body) { return run((std::string(kHelpers) + body).c_str()); }

// Keyword arguments work; the number "-0" keeps its sign and -0.004 USD keeps it after rounding to
// "-$0.00", while relative time prints "-0" days as "in 0 days"; second 60 is accepted; a
// time-zone name is accepted though this datetime profile prints none; an empty list formats as
// "".
TEST(CatalogValueMethods, FormatFromPython) {
  EXPECT_EQ(run_with_helpers(R"(
assert c.format_number("en", "decimal", "1234.50") == "1,234.50"
assert c.format_number(locale="en", profile="decimal", value="-0") == "-0"
assert c.format_percent("en", "required", "0.5") == "50%"
assert c.format_currency("en", "default", "-0.004", "USD") == "-$0.00"
assert c.format_date("en", "short", 1987, 11, 23) == "11/23/87"
assert plain(c.format_time("en", "medium", 23, 59, 60, 0)) == "11:59:60 PM"
assert plain(c.format_datetime("en", "text", 1987, 11, 23, 13, 47, 59, 0, "Mars/Olympus", 99999, 0)) == "11/23/87, 1:47 PM"
assert c.format_relative_time("en", "days", "-0", "day") == "in 0 days"
assert c.format_list("en", "and", ("a", "b", "c")) == "a, b, and c"
assert c.format_list("en", "and", []) == ""
assert c.format_unit("en", "long", "1.0", "meter") == "1.0 meters"
)"),
            "");
}

// Parse methods return JSON text whose state is "valid", "invalid" or "incomplete", with a value
// on success and an error code otherwise.
TEST(CatalogValueMethods, ParseFromPython) {
  EXPECT_EQ(run_with_helpers(R"(
assert result(c.parse_number_json("en", "sci", "1.5e3")) == ("valid", "1500", None)
assert result(c.parse_number_json("en", "sci", "1e5e2")) == ("invalid", None, "multiple_exponents")
assert result(c.parse_percent_json("en", "required", "12.5%")) == ("valid", "0.125", None)
assert result(c.parse_date_json("en", "short", "11/23/87")) == ("valid", {"year": 1987, "month": 11, "day": 23}, None)
assert result(c.parse_date_segments_json("en", "segments", "1987", "Nov", "23"))[0] == "valid"
assert result(c.parse_time_json("en", "medium", "1:47:59\u202fPM"))[1] == {"hour": 13, "minute": 47, "second": 59, "nanosecond": 0}
assert result(c.parse_time_segments_json("en", "segments", "1", "47", None, "PM")) == ("incomplete", None, "missing_second")
assert result(c.parse_datetime_json("en", "text", "2/30/87, 13:47\u202fPM")) == ("invalid", None, "invalid_date")
assert result(c.parse_datetime_segments_json("en", "segments", "1987", "Nov", "23", "1", "47", "59", "PM"))[0] == "valid"
)"),
            "");
}

// Catalog codes come on I18nCompileError; argument conversion failures are plain OverflowError or
// TypeError with no code. The format_list loop passes an unknown locale and profile, yet the error
// names 'values', so conversion happens before the catalog is consulted; an object with __index__
// and True both pass as integers, giving "11/1/87".
TEST(CatalogValueMethods, ErrorsAndConversions) {
  EXPECT_EQ(run_with_helpers(R"(
E = "I18nCompileError"
assert raised(lambda: c.format_number("en!", "Decimal", "1")) == (E, "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown number format profile "Decimal"')
assert raised(lambda: c.format_currency("en", "default", "1", "usd"))[1] == "I18N_CURRENCY_CODE"
assert raised(lambda: c.format_date("en", "short", 2023, 2, 29)) == (E, "I18N_DATE_VALUE", "The day = 29 argument is out of range 1..=28")
assert raised(lambda: c.parse_date_json("en", "segments", "x"))[1] == "I18N_DATE_INPUT_MODE"
N = "out of range integral type conversion attempted"
assert raised(lambda: c.format_date("en", "short", 2024, 256, 1)) == ("OverflowError", None, N)
assert raised(lambda: c.format_date("en", "short", 2024, -1, 1)) == ("OverflowError", None, N)
assert raised(lambda: c.format_date("en", "short", 2 ** 31, 1, 1)) == ("OverflowError", None, N)
assert raised(lambda: c.format_time("en", "medium", 1, 2, 3, 2 ** 32)) == ("OverflowError", None, N)
assert raised(lambda: c.format_time("en", "medium", 1, 2, 3, -1))[0] == "OverflowError"
assert raised(lambda: c.format_datetime("en", "text", 2024, 1, 1, 0, 0, 0, 0, "UTC", 0, 2 ** 63))[0] == "OverflowError"
t = raised(lambda: c.format_date("en", "short", 2024.0, 1, 1))
assert t[0] == "TypeError" and t[2].startswith("argument 'year': "), t
# Conversion stops at the first bad argument in declaration order.
t = raised(lambda: c.format_datetime("en", "text", 2024, 256, 1, 0, 0, 0, 0, None, 0, 0))
assert t == ("OverflowError", None, N), t
t = raised(lambda: c.format_datetime("en", "text", 2024, 1, 1, 0, 0, 0, 0, None, 0, 0))
assert t[0] == "TypeError" and t[2].startswith("argument 'time_zone': "), t
for bad in ("abc", {"a"}, ["a", 1]):
    t = raised(lambda: c.format_list("nope", "nope", bad))
    assert t[0] == "TypeError" and t[2].startswith("argument 'values': "), t
t = raised(lambda: c.parse_time_segments_json("en", "segments", "1", "2", 3, None))
assert t[0] == "TypeError" and t[2].startswith("argument 'second': "), t
assert raised(lambda: c.format_number("en", "decimal", "1", "x"))[0] == "TypeError"
class Index:
    def __index__(self):
        return 11
assert c.format_date("en", "short", 1987, Index(), True) == "11/1/87"
)"),
            "");
}

}  // namespace
