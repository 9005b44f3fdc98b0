// Language back-end pieces that need no parse: value rendering, language names and
// identifier normalisation.
#include <gtest/gtest.h>

#include "safe_eval/plain_expression.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/lang/language.hpp"
#include "template_parser/lang/py_value.hpp"
#include "template_parser/lang/value_writer.hpp"

namespace {

using velto::template_parser::lang::generate_python_template;
using velto::template_parser::lang::SourceBuffer;
using velto::template_parser::lang::normalize_identifier;
using velto::template_parser::lang::parse_language_name;
using velto::template_parser::lang::PyValue;
using velto::template_parser::lang::render_py_value;
using velto::template_parser::lang::render_py_value_list;
using velto::template_parser::lang::TemplateLanguage;

TEST(PyValueRender, Forms) {
  struct Case {
    PyValue value;
    const char* expected;
  };
  std::vector<Case> cases;
  // A raw value is written out verbatim as Python source.
  cases.push_back({PyValue::raw("x + 1"), "x + 1"});
  // 4294967295 is the largest 32-bit unsigned value and prints in plain decimal.
  cases.push_back({PyValue::integer(4294967295u), "4294967295"});
  // Booleans take Python's capitalised spellings.
  cases.push_back({PyValue::boolean(false), "False"});
  cases.push_back({PyValue::boolean(true), "True"});
  // A one-item tuple needs its trailing comma, or Python would read the brackets as grouping; the
  // empty tuple has none.
  cases.push_back({PyValue::tuple({PyValue::integer(0)}), "(0,)"});
  cases.push_back({PyValue::tuple({}), "()"});
  cases.push_back({PyValue::list({}), "[]"});
  // A non-empty list ends every item with a comma, "[1, 2,]", which Python accepts; an empty list
  // is just "[]".
  cases.push_back({PyValue::list({PyValue::integer(1), PyValue::integer(2)}), "[1, 2,]"});
  // Call arguments are joined by ", " with no trailing comma, unlike list items.
  cases.push_back({PyValue::call("f", {}), "f()"});
  cases.push_back({PyValue::call("f", {PyValue::quoted("div"), PyValue::list({})}),
                   "f(\"div\", [])"});
  cases.push_back({PyValue::quoted("item_1"), "\"item_1\""});
  for (const Case& c : cases) EXPECT_EQ(render_py_value(c.value), c.expected);
}

TEST(PyValueRender, TripleQuotedEscapes) {
  // In the triple-quoted form a backslash is doubled and a double quote gets a backslash: the
  // input a\"b comes out as a\\\"b between the triple quotes.
  EXPECT_EQ(render_py_value(PyValue::triple_quoted("a\\\"b")), "\"\"\"a\\\\\\\"b\"\"\"");
  // A closing double quote is escaped, so the literal still ends after three quotes.
  EXPECT_EQ(render_py_value(PyValue::triple_quoted("say \"")), "\"\"\"say \\\"\"\"\"");
  // Newline and tab stay raw, since a triple-quoted literal may span lines, but a carriage return
  // is written as \r, because Python reads a bare one in source as a line end.
  EXPECT_EQ(render_py_value(PyValue::triple_quoted("a\rb\nc\td")), "\"\"\"a\\rb\nc\td\"\"\"");
  // A NUL byte cannot appear in Python source.
  EXPECT_EQ(render_py_value(PyValue::triple_quoted(std::string("a\0b", 3))),
            "\"\"\"a\\x00b\"\"\"");
}

TEST(PyValueRender, QuotedTextCannotBreakOutOfItsLiteral) {
  // Each double quote in the text tries to close the literal early; every one comes out
  // backslash-escaped, so the rendered literal ends only at its final quote.
  const std::string hostile = "x\", __import__(\"os\").system(\"id\"), \"";
  EXPECT_EQ(render_py_value(PyValue::quoted(hostile)),
            "\"x\\\", __import__(\\\"os\\\").system(\\\"id\\\"), \\\"\"");
  // The single-line quoted form escapes the backslash, newline, carriage return and NUL; the
  // length 8 keeps the trailing NUL.
  EXPECT_EQ(render_py_value(PyValue::quoted(std::string("a\\b\nc\rd\0", 8))),
            "\"a\\\\b\\nc\\rd\\x00\"");
}

TEST(PyValueRender, DeepTreeDoesNotRecurse) {
  PyValue root = PyValue::list({});
  PyValue* cur = &root;
  // Builds a chain of 5001 lists, each holding the next; cur always points at the innermost one.
  for (int i = 0; i < 5000; ++i) {
    cur->items.push_back(PyValue::list({}));
    cur = &cur->items.back();
  }
  std::string out = render_py_value(root);
  // The innermost "[]" is 2 bytes and each of the 5000 lists around it adds "[", "," and "]", so
  // 15000 + 2 bytes.
  EXPECT_EQ(out.size(), 5000u * 3 + 2);
}

TEST(PyValueRender, ListAndGenerate) {
  EXPECT_EQ(render_py_value_list({}), "[]");
  EXPECT_EQ(render_py_value_list({PyValue::raw("a"), PyValue::raw("b")}), "[a, b,]");
  // The rendered list becomes the right-hand side of "body = " inside a generate_template function
  // that returns it.
  EXPECT_EQ(generate_python_template(SourceBuffer::copy_of(render_py_value_list({}))).view(),
            "def generate_template():\n    body = []\n    return body\n");
  EXPECT_EQ(generate_python_template(
                SourceBuffer::copy_of(render_py_value_list({PyValue::triple_quoted("<p>")})))
                .view(),
            "def generate_template():\n    body = [\"\"\"<p>\"\"\",]\n    return body\n");
}

// The writer the compiler uses: texts merge only with a text just before them in the same
// container, and the deepest nesting is tracked for the bracket bound.
TEST(ValueWriter, TextsMergeWithinOneContainer) {
  velto::template_parser::lang::ValueWriter w;
  // The outer list is depth 1; "a" and "\"b\r" merge into one triple-quoted text, escaped there as
  // \" and \r.
  w.open_list();
  w.text("a");
  w.text("\"b\r");
  // Inside the call (depth 2) "c" starts a new text, the explicit triple_quoted "d" is an item of
  // its own, and "e" after it does not merge with it.
  w.open_call("f");
  w.text("c");
  w.triple_quoted("d");
  w.text("e");
  w.close();
  // After the call closes, the empty text leaves no item of its own, so "g\n" starts a fresh text.
  w.text("");
  w.text("g\n");
  // Tuple then list give depth 3, the peak; the single-item tuple renders as "([],)".
  w.open_tuple();
  w.open_list();
  w.close();
  w.close();
  w.close();
  EXPECT_EQ(w.deepest(), 3u);
  EXPECT_EQ(std::move(w).take().view(),
            "[\"\"\"a\\\"b\\r\"\"\", f(\"\"\"c\"\"\", \"\"\"d\"\"\", \"\"\"e\"\"\"), "
            "\"\"\"g\n\"\"\", ([],),]");
}

// The writer's buffer: room in front for a back end's header, growth that keeps what is
// written, and whether every byte is ASCII (the host string is built on that knowledge).
TEST(SourceBuffer, FrontRoomGrowthAndAscii) {
  struct Case {
    const char* name;
    std::vector<std::string> appended;
    std::string prepended;
    std::string expected;
    bool ascii;
  };
  const std::string long_run(5000, 'x');   // past the first block
  const std::string long_head(100, 'h');   // past the room in front
  const std::vector<Case> cases = {
      {"nothing", {}, "", "", true},
      {"header before anything", {}, "def ", "def ", true},
      {"header in the room", {"[1]", "\n"}, "body = ", "body = [1]\n", true},
      {"grown", {"[", long_run, "]"}, "b = ", "b = [" + long_run + "]", true},
      {"header past the room", {"abc"}, long_head, long_head + "abc", true},
      {"non-ASCII written", {"a", "\xC3\xA9", "b"}, "h", "ha\xC3\xA9" "b", false},
      {"non-ASCII header", {"a"}, "\xE2\x80\xA8", "\xE2\x80\xA8" "a", false},
      {"DEL is ASCII", {"\x7F"}, "", "\x7F", true},
  };
  for (const Case& c : cases) {
    SourceBuffer b;
    for (const std::string& piece : c.appended) b.append(piece);
    // An empty header is not prepended, so those cases check appending alone.
    if (!c.prepended.empty()) b.prepend(c.prepended);
    EXPECT_EQ(b.view(), c.expected) << c.name;
    EXPECT_EQ(b.size(), c.expected.size()) << c.name;
    // The ASCII flag covers prepended bytes as well as appended ones; DEL, byte 0x7F, is still
    // below 0x80 and counts as ASCII.
    EXPECT_EQ(b.ascii(), c.ascii) << c.name;
    // Cleared, the storage stays and forgets both the bytes and their kind.
    const size_t capacity = b.capacity();
    b.clear();
    EXPECT_EQ(b.view(), "") << c.name;
    EXPECT_TRUE(b.ascii()) << c.name;
    EXPECT_EQ(b.capacity(), capacity) << c.name;
    b.append("ok");
    // After clear the room in front is there again, so "is " lands before "ok".
    b.prepend("is ");
    EXPECT_EQ(b.view(), "is ok") << c.name;
  }
}

// Escaped texts are copied sixteen bytes at a time with a byte loop for the rest: a byte
// outside ASCII is noticed wherever it falls, escapes or not around it.
TEST(ValueWriter, KnowsWhetherItWroteOnlyAscii) {
  using velto::template_parser::lang::ValueWriter;
  struct Case {
    const char* name;
    void (*write)(ValueWriter&, std::string_view);
    std::string text;
    bool ascii;
  };
  // Captureless lambdas convert to the Case function pointer; each drives one writer entry point,
  // and call writes the text as a callee name with no arguments.
  auto text = [](ValueWriter& w, std::string_view t) { w.text(t); };
  auto quoted = [](ValueWriter& w, std::string_view t) { w.quoted(t); };
  auto triple = [](ValueWriter& w, std::string_view t) { w.triple_quoted(t); };
  auto raw = [](ValueWriter& w, std::string_view t) { w.raw(t); };
  auto call = [](ValueWriter& w, std::string_view t) {
    w.open_call(t);
    w.close();
  };
  const std::string e = "\xC3\xA9";
  // Sixteen bytes matches the chunk size named above, so the cases can put the non-ASCII pair in
  // the first chunk, past an escape, beyond the first sixteen bytes or in the byte-loop tail.
  const std::string block(16, 'a');
  const std::vector<Case> cases = {
      {"plain chunks and tail", text, block + block + "abc", true},
      {"escapes everywhere", quoted, "\"\\\r\n" + block + "\x00\x7F" + std::string(1, '\0'), true},
      {"in the first chunk", text, e + block + block, false},
      {"after an escape in a chunk", triple, "\"\"" + e + block, false},
      {"in a later chunk", quoted, block + "abcdefghijklm" + e + "n" + block, false},
      {"in the tail", text, block + "ab" + e, false},
      {"short text", quoted, e, false},
      {"raw text", raw, "caf" + e, false},
      {"callee name", call, "f" + e, false},
  };
  for (const Case& c : cases) {
    ValueWriter w;
    w.open_list();
    c.write(w, c.text);
    w.close();
    // take hands the buffer over, and its flag reflects every byte written, brackets included.
    EXPECT_EQ(std::move(w).take().ascii(), c.ascii) << c.name;
  }
  // Storage handed back to a writer keeps its room but nothing of what it held.
  ValueWriter first;
  first.text("caf" + e);
  SourceBuffer storage = std::move(first).take();
  ASSERT_FALSE(storage.ascii());
  // A writer built on taken storage reuses it: the earlier non-ASCII flag and bytes are gone, so
  // the new output alone decides ascii().
  ValueWriter second(std::move(storage));
  second.open_list();
  second.text("cafe");
  second.close();
  const SourceBuffer reused = std::move(second).take();
  EXPECT_EQ(reused.view(), "[\"\"\"cafe\"\"\",]");
  EXPECT_TRUE(reused.ascii());
}

TEST(ValueWriter, DeepestNesting) {
  struct Case {
    std::vector<PyValue> values;
    uint32_t deepest;
  };
  std::vector<Case> cases;
  // Even with no values the outer list opened below counts as depth 1.
  cases.push_back({{}, 1});
  cases.push_back({{PyValue::triple_quoted("x")}, 1});
  // List, call, list and tuple nest to depth 4.
  cases.push_back({{PyValue::call("f", {PyValue::list({PyValue::tuple({})})})}, 4});
  // Siblings do not add up: the tuple and the call each reach only depth 2.
  cases.push_back({{PyValue::tuple({}), PyValue::call("g", {PyValue::integer(1)})}, 2});
  for (const Case& c : cases) {
    velto::template_parser::lang::ValueWriter w;
    w.open_list();
    // Writes each value through the same writer the compiler uses; on failure the rendered list is
    // printed for comparison.
    for (const PyValue& v : c.values) velto::template_parser::lang::write_py_value(w, v);
    w.close();
    EXPECT_EQ(w.deepest(), c.deepest) << render_py_value_list(c.values);
  }
}

TEST(LanguageName, AcceptedAndRefused) {
  struct Case {
    const char* name;
    TemplateLanguage lang;
  };
  const Case ok[] = {{"python", TemplateLanguage::Python}, {"php", TemplateLanguage::Php},
                     {"js", TemplateLanguage::JavaScript},
                     {"javascript", TemplateLanguage::JavaScript},
                     {"go", TemplateLanguage::Go},         {"rust", TemplateLanguage::Rust}};
  for (const Case& c : ok) {
    auto r = parse_language_name(std::string_view(c.name));
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(*r, c.lang);
  }
  auto absent = parse_language_name(std::nullopt);
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, TemplateLanguage::Python);
  // Matching is exact: a capitalised, shortened, empty or space-led name is refused with a Value
  // error that quotes it as given and lists the five accepted names.
  for (const char* bad : {"Python", "py", "", " js"}) {
    auto r = parse_language_name(std::string_view(bad));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, velto::template_parser::parser::TemplateParseError::Kind::Value);
    EXPECT_EQ(r.error().message, std::string("Unknown language: '") + bad +
                                     "'. Supported: python, js, php, go, rust");
  }
}

TEST(Identifier, NfkcForms) {
  EXPECT_EQ(normalize_identifier("item"), "item");
  EXPECT_EQ(normalize_identifier("\xEF\xAC\x81"), "fi");            // U+FB01 ligature fi
  EXPECT_EQ(normalize_identifier("\xEF\xBD\x98"), "x");             // full-width x
  EXPECT_EQ(normalize_identifier("caf\xC3\xA9"), "caf\xC3\xA9");    // already composed
  EXPECT_EQ(normalize_identifier("cafe\xCC\x81"), "caf\xC3\xA9");   // composed by NFKC
  // The empty identifier stays empty rather than failing.
  EXPECT_EQ(normalize_identifier(""), "");
}

TEST(Backends, GenerateAndRefusals) {
  using velto::template_parser::lang::new_language_backend;
  std::vector<PyValue> values;
  values.push_back(PyValue::call("f", {PyValue::tuple({PyValue::list({PyValue::quoted("a")})})}));
  using velto::template_parser::lang::WrittenValues;
  // The Python backend takes the already-rendered list and wraps it in the same function shape as
  // generate_python_template.
  auto py = new_language_backend(TemplateLanguage::Python)->generate(WrittenValues{SourceBuffer::copy_of(render_py_value_list(values))});
  ASSERT_TRUE(py.ok());
  EXPECT_EQ(py->view(), "def generate_template():\n    body = [f(([\"a\",],)),]\n    return body\n");
  struct Case {
    TemplateLanguage lang;
    const char* generate;
  };
  const Case cases[] = {
      {TemplateLanguage::Php, "PHP code generation is not yet implemented"},
      {TemplateLanguage::JavaScript, "JavaScript code generation is not yet implemented"},
      {TemplateLanguage::Go, "Go code generation is not yet implemented"},
      {TemplateLanguage::Rust, "Rust code generation is not yet implemented"},
  };
  for (const Case& c : cases) {
    auto backend = new_language_backend(c.lang);
    for (const std::vector<PyValue>& input : {std::vector<PyValue>{}, values}) {
      auto r = backend->generate(WrittenValues{SourceBuffer::copy_of(render_py_value_list(input))});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().reason, c.generate);
    }
    EXPECT_FALSE(backend->parse_expression("").ok());
    EXPECT_FALSE(backend->for_loop_variables("").ok());
  }
}

TEST(Backends, PythonExpressionAnalysis) {
  auto backend = velto::template_parser::lang::new_language_backend(TemplateLanguage::Python);
  // The walrus binds a, so a is assigned and only b is used; the literal 1 is no variable and the
  // "#" comment is captured with its marker.
  auto a = backend->parse_expression("(a := 1) + b  # c");
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(a->assigned_variables.size(), 1u);
  EXPECT_EQ(a->assigned_variables[0].content, "a");
  ASSERT_EQ(a->used_variables.size(), 1u);
  EXPECT_EQ(a->used_variables[0].content, "b");
  ASSERT_EQ(a->comments.size(), 1u);
  EXPECT_EQ(a->comments[0].token.content, "# c");
  auto loop = backend->for_loop_variables("x in xs\nfor y in\n  x.kids");
  ASSERT_TRUE(loop.ok());
  ASSERT_EQ(loop->loop_variables.size(), 2u);
  EXPECT_EQ(loop->loop_variables[1].line_col(), (std::pair<size_t, size_t>(2, 5)));
  ASSERT_EQ(loop->used_variables.size(), 1u);
  EXPECT_EQ(loop->used_variables[0].content, "xs");
  EXPECT_EQ(loop->used_variables[0].line_col(), (std::pair<size_t, size_t>(1, 6)));
}

}  // namespace

namespace {

// One line per record: "name start..end line:col", or the error message.
std::string describe_loop(std::string_view each) {
  auto backend = velto::template_parser::lang::new_language_backend(TemplateLanguage::Python);
  auto r = backend->for_loop_variables(each);
  if (!r.ok()) {
    std::string out = "error: " + r.error().reason;
    // The range is optional; when present it is added as byte offsets start..end.
    if (const auto& range = r.error().range) {
      out += " at " + std::to_string(range->first) + ".." + std::to_string(range->second);
    }
    return out;
  }
  std::string out;
  // Each token becomes one line with its text, byte offsets start..end and 1-based line:col.
  auto add = [&](const char* what, const std::vector<velto::template_parser::ast::Token>& ts) {
    for (const auto& t : ts) {
      out += std::string(what) + " " + std::string(t.content) + " " +
             std::to_string(t.start_index()) + ".." + std::to_string(t.end_index()) + " " +
             std::to_string(t.line_col().first) + ":" + std::to_string(t.line_col().second) + "\n";
    }
  };
  add("loop", r->loop_variables);
  add("used", r->used_variables);
  // Set only when the first clause has an "if"; a condition on a later clause, as in "x in a for a
  // in b if a", leaves it unset.
  if (r->first_clause_filtered) out += "filtered\n";
  return out;
}

}  // namespace

// One-clause headers of the common shape are read without the parser; a trailing comment
// sends the same header down the parser's road, which must give the same loop and positions.
// Near misses are left to the parser's road.
TEST(Backends, PythonPlainLoopHeadersAsTheParserReadsThem) {
  // Each header is read on the plain road; the same header with "  # c" appended is refused there
  // and goes down the parser's road, and both must describe the same loop, since the comment only
  // adds bytes at the end.
  const char* plain[] = {
      "item in user.items if item.visible", "x in xs", "  x in xs  ", "x in x", "x in f(x) if x",
      "row in rows if row.ok if not row.hidden and x", "i in range(10)", "k in d.keys() if k < n",
      "x in a or b", "x in not y", "match in case", "x in [a, b] if {x: y}", "x in 'abc'",
  };
  // Refused: a conditional iterable, non-name or multiple targets, several clauses, a missing
  // part, a trailing newline, a non-ASCII name, a lambda, a walrus and a trailing comment.
  const char* refused[] = {
      "x in a if b else c", "x.y in z", "x, y in z", "(x) in z", "*x in y", "x in y for z in x",
      "x in", "in x", "x y", "if in x", "x in y if", "x in a, b", "x in y\n", "\xc3\xa9 in xs",
      "x in y if lambda: x", "x in y if (z := x)", "x in y  # c",
  };
  velto::safe_eval::PlainLoopHeader header;
  for (const char* each : plain) {
    EXPECT_TRUE(velto::safe_eval::plain_loop_header(each, header)) << each;
    EXPECT_EQ(describe_loop(each), describe_loop(std::string(each) + "  # c")) << each;
  }
  for (const char* each : refused) {
    EXPECT_FALSE(velto::safe_eval::plain_loop_header(each, header)) << each;
  }
  ASSERT_TRUE(velto::safe_eval::plain_loop_header("item in user.items if item.visible", header));
  // The header keeps two names, and iterable_names counts one of them as read by the iterable.
  EXPECT_EQ(header.names.size(), 2u);
  EXPECT_EQ(header.iterable_names, 1u);
}

// The names a loop's iterables and conditions read are those each clause's text gives alone,
// placed on the `each` text: order, positions and the first error all count.
TEST(Backends, PythonLoopClauseNames) {
  struct Case {
    const char* each;
    const char* expected;
  };
  // The x in "if x > b" is the clause's own variable and is not listed; y starts at byte 20, after
  // "x in a if x > b for ". In "x in a for a in b if a" the first a is read before the later
  // clause binds it, so it is used. For the ligature name, columns count characters, not bytes: xs
  // is at bytes 7..9 but column 6, and the condition's fi is the normalised loop name.
  const Case cases[] = {
      {"x in xs",
       "loop x 0..1 1:1\nused xs 5..7 1:6\n"},
      {"x in a if x > b for y in x.kids if y.ok and c",
       "loop x 0..1 1:1\nloop y 20..21 1:21\nused a 5..6 1:6\nused b 14..15 1:15\nused c 44..45 1:45\nfiltered\n"},
      {"x in x",
       "loop x 0..1 1:1\nused x 5..6 1:6\n"},
      {"x in a for a in b if a",
       "loop x 0..1 1:1\nloop a 11..12 1:12\nused a 5..6 1:6\nused b 16..17 1:17\n"},
      {"(k, v) in d.items() if k != v\nfor *rest, last in\n  f(k, g)",
       "loop k 1..2 1:2\nloop v 4..5 1:5\nloop rest 35..39 2:6\nloop last 41..45 2:12\nused d 10..11 1:11\nused f 51..52 3:3\nused g 56..57 3:8\nfiltered\n"},
      {"\xef\xac\x81 in xs if fi",
       "loop \xEF\xAC\x81 0..3 1:1\nused xs 7..9 1:6\nfiltered\n"},
      {"x in xs for y in x if y",
       "loop x 0..1 1:1\nloop y 12..13 1:13\nused xs 5..7 1:6\n"},
      // Starred targets bind like any other, checked whole as the comprehension runs them.
      {"first, *rest in rows",
       "loop first 0..5 1:1\nloop rest 8..12 1:9\nused rows 16..20 1:17\n"},
      {"*rest in rows",
       "error: SyntaxError: starred assignment target must be in a list or tuple"},
      {"a, *b, *c in rows", "error: SyntaxError: multiple starred expressions in assignment"},
      {"*(a, b), c in rows",
       "error: Validation Error: Unsupported target type in comprehension: Starred(value=Tuple(elts=[Name(id='a'), Name(id='b')]))"},
      {"first, *rest in (rows := load())",
       "error: SyntaxError: assignment expression cannot be used in a comprehension iterable expression"},
      {"first, *context in rows",
       "error: Validation Error: Reserved name cannot be bound: 'context' at 8..15"},
      // A letter CPython 3.10 does not read, named as written: U+1079C is U+1DF04 in NFKC.
      {"x in xs for a\xe0\xa1\xb0 in x",
       "error: SyntaxError: invalid non-printable character U+0870 at 12..16"},
      {"\xf0\x90\x9e\x9c in xs",
       "error: SyntaxError: invalid non-printable character U+1079C at 0..4"},
      {"x in [y for y in ys if y > z] if (w := x)",
       "loop x 0..1 1:1\nused ys 17..19 1:18\nused z 27..28 1:28\nfiltered\n"},
      // The clause as the runtime's comprehension runs it: what its parts alone do not show.
      {"x in (c := xs)",
       "error: SyntaxError: assignment expression cannot be used in a comprehension iterable expression"},
      {"x in xs if (x := 1)",
       "error: SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"},
      {"x in xs if (y := 1) for y in ys",
       "error: SyntaxError: assignment expression cannot rebind comprehension iteration variable 'y'"},
      {"x in xs if (w := x)",
       "loop x 0..1 1:1\nused xs 5..7 1:6\nfiltered\n"},
      {"x in (yield)",
       "error: Validation Error: Unsupported expression: Yield(value=None)"},
      {"x in xs for y in (await z)",
       "error: Validation Error: Unsupported expression: Await(value=Name(id='z'))"},
      {"x in f(a,  # note\n  b) if c  # tail",
       "loop x 0..1 1:1\nused f 5..6 1:6\nused a 7..8 1:8\nused b 20..21 2:3\nused c 26..27 2:9\nfiltered\n"},
      {"x in lambda_ if (lambda q: q + r)(x)",
       "loop x 0..1 1:1\nused lambda_ 5..12 1:6\nused r 31..32 1:32\nfiltered\n"},
      {"x in {k: v for k in ks}",
       "loop x 0..1 1:1\nused v 9..10 1:10\nused ks 20..22 1:21\n"},
      {"x in xs if [variable for variable in x]",
       "error: Validation Error: Reserved name cannot be bound: 'variable'"},
      {"x in f'{a!r:{b}}' if t",
       "loop x 0..1 1:1\nused a 8..9 1:9\nused b 13..14 1:14\nused t 21..22 1:22\nfiltered\n"},
      {"x.y in xs",
       "error: Invalid expression type in loop variable: expected variable name, tuple, or starred expression, but found: an attribute"},
      {"x in xs async for y in ys",
       "error: Validation Error: Async comprehensions are not allowed for security reasons"},
      // Loop variables are binders of the runtime's comprehension, placed at the variable;
      // the plain road and the parser's give the same.
      {"format in xs",
       "error: Validation Error: Reserved name cannot be bound: 'format' at 0..6"},
      {"format in xs  # c",
       "error: Validation Error: Reserved name cannot be bound: 'format' at 0..6"},
      {"(a, source) in pairs if a",
       "error: Validation Error: Reserved name cannot be bound: 'source' at 4..10"},
      {"x in xs for \xef\xbd\x86ormat in x",
       "error: Validation Error: Reserved name cannot be bound: 'format' at 12..20"},
      {"__debug__ in xs",
       "error: Validation Error: Built-in constant cannot be bound: '__debug__' at 0..9"},
      {"call, variable in xs",
       "error: Validation Error: Reserved name cannot be bound: 'variable' at 6..14"},
      // A fault of an iterable comes first, as the comprehension's walk would report it.
      {"format in f(a=1, a=2)",
       "error: SyntaxError: keyword argument repeated: a"},
  };
  // Each header is described alone, with its own backend and fresh parse.
  for (const Case& c : cases) EXPECT_EQ(describe_loop(c.each), c.expected) << c.each;
  // The first error in clause order; within one expression, the walk's.
  EXPECT_EQ(describe_loop("x in (yield) for y in (await z)"),
            "error: Validation Error: Unsupported expression: Yield(value=None)");
  EXPECT_EQ(describe_loop("x in [(yield), (await z)]"),
            "error: Validation Error: Unsupported expression: Await(value=Name(id='z'))");
  // A clause's text alone nests one level deeper than in the loop header: at the limit, it
  // fails alone (positions in the clause's text) though the header parses.
  struct Deep {
    size_t depth;
    const char* unary;
    const char* brackets;
  };
  const Deep deep_cases[] = {
      {150, "loop x 0..1 1:1\nused xs 5..7 1:6\nused a 161..162 1:162\nfiltered\n",
       "loop x 0..1 1:1\nused xs 5..7 1:6\nfiltered\n"},
      {199, "error: Parse error: expression is nested too deeply at byte range 198..199: '-'",
       "loop x 0..1 1:1\nused xs 5..7 1:6\nfiltered\n"},
      {200, "error: Parse error: expression is nested too deeply at byte range 210..211: '-'",
       "error: Parse error: too many nested parentheses at byte range 210..211: '['"},
  };
  for (const Deep& c : deep_cases) {
    // The prefix "x in xs if " is 11 bytes, so at depth 150 the a sits at byte 161; at depth 200
    // both kinds fail at 210..211, which is 11 + 199, the 200th "-" or "[".
    const std::string unary = "x in xs if " + std::string(c.depth, '-') + "a";
    EXPECT_EQ(describe_loop(unary), c.unary) << c.depth;
    const std::string brackets =
        "x in xs if " + std::string(c.depth, '[') + std::string(c.depth, ']');
    EXPECT_EQ(describe_loop(brackets), c.brackets) << c.depth;
  }
}

// The names and comments found share the analysed text's storage: no copy per name.
TEST(Backends, PythonResultsShareTheAnalysedText) {
  auto backend = velto::template_parser::lang::new_language_backend(TemplateLanguage::Python);
  using velto::template_parser::ast::Token;
  // True when the token's bytes lie inside the text's own range, that is, when the token views the
  // analysed text's storage instead of holding a copy.
  auto inside = [](const Token& t, const velto::template_parser::ast::TokenText& text) {
    return t.content.data() >= text.data() &&
           t.content.data() + t.content.size() <= text.data() + text.size();
  };
  for (const char* source :
       {"a + f(b) # note", "(x := 1) or [y for y in ys if z]", "\xef\xac\x81"}) {
    // The text is built once and kept alive, so its data() address stays fixed while every token
    // is checked against it.
    const velto::template_parser::ast::TokenText text(source);
    auto a = backend->parse_expression(text);
    ASSERT_TRUE(a.ok()) << source;
    for (const Token& t : a->used_variables) EXPECT_TRUE(inside(t, text)) << t.content.view();
    for (const Token& t : a->assigned_variables) EXPECT_TRUE(inside(t, text)) << t.content.view();
    for (const auto& c : a->comments) {
      // Both the whole comment token and its value must point into the analysed text.
      EXPECT_TRUE(inside(c.token, text));
      EXPECT_TRUE(inside(c.value, text));
    }
  }
  // The loop cases cover a second line with a new clause and a name longer in bytes than in
  // characters.
  for (const char* each : {"(k, v) in d.items() if k != w\nfor z in k", "\xef\xac\x81 in xs"}) {
    const velto::template_parser::ast::TokenText text(each);
    auto loop = backend->for_loop_variables(text);
    ASSERT_TRUE(loop.ok()) << each;
    EXPECT_FALSE(loop->loop_variables.empty());
    for (const Token& t : loop->loop_variables) EXPECT_TRUE(inside(t, text)) << t.content.view();
    for (const Token& t : loop->used_variables) EXPECT_TRUE(inside(t, text)) << t.content.view();
  }
}
