// The stored JSON form: exact output, round trips over the syntax fixtures, and the reader's
// shapes and slice checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fluent/json_form.hpp"
#include "fluent/parser.hpp"
#include "testdata.hpp"

using namespace velto::fluent;
namespace json = velto::support::json;

namespace {

std::string write_entry(const Entry& e) {
  std::string out;
  json::Writer w(out);
  if (auto* m = std::get_if<Message>(&e)) json_form::write_message(w, *m);
  else json_form::write_term(w, std::get<Term>(e));
  EXPECT_TRUE(w.ok());
  return out;
}

std::string first_entry_json(std::string_view src) {
  ParseResult r = parse(src);
  EXPECT_TRUE(r.errors.empty()) << src;
  return write_entry(r.resource.body.at(0));
}

// Reads a message and writes it again; or the reader's error text.
std::string reread_message(std::string_view text) {
  json::Reader r(text);
  Message m;
  if (!json_form::read_message(r, m) || !r.finish()) return "error: " + r.error().to_string();
  std::string out;
  json::Writer w(out);
  json_form::write_message(w, m);
  return out;
}

// The stored form writes each slice as [text, start, end] with absolute byte offsets into the
// parsed source, and writes the keys in the fixed order id, value, attributes, comment; for
// example, "hello" covers 0..5, and "Hello" starts at 8 because "hello = " is 8 bytes long.
TEST(FluentJsonForm, WritesTheStoredShape) {
  EXPECT_EQ(first_entry_json("hello = Hello"),
            R"({"id":{"name":["hello",0,5]},"value":{"elements":[{"type":"TextElement","value":["Hello",8,13]}]},"attributes":[],"comment":null})");
  // The term's id "t" lies at 5..6 because "# c\n" is 4 bytes and the "-" at offset 4 is not part
  // of the name; the select expression is written with no "type" key, and its selector comes
  // first; a term reference with no attribute writes "attribute":null, and each variant carries
  // its own "default" flag.
  EXPECT_EQ(first_entry_json("# c\n-t = { $n ->\n  [one] { F(1, a: \"x\") }\n *[other] { m.b }{ -u() }\n}\n    .a = A"),
            R"({"id":{"name":["t",5,6]},"value":{"elements":[{"type":"Placeable","expression":{"selector":)"
            R"({"type":"VariableReference","id":{"name":["n",12,13]}},"variants":[{"type":"Variant","key":)"
            R"({"type":"Identifier","name":["one",20,23]},"value":{"elements":[{"type":"Placeable","expression":)"
            R"({"type":"FunctionReference","id":{"name":["F",27,28]},"arguments":{"type":"CallArguments",)"
            R"("positional":[{"type":"NumberLiteral","value":["1",29,30]}],"named":[{"type":"NamedArgument",)"
            R"("name":{"name":["a",32,33]},"value":{"type":"StringLiteral","value":["x",36,37]}}]}}}]},"default":false},)"
            R"({"type":"Variant","key":{"type":"Identifier","name":["other",45,50]},"value":{"elements":[{"type":)"
            R"("Placeable","expression":{"type":"MessageReference","id":{"name":["m",54,55]},"attribute":)"
            R"({"name":["b",56,57]}}},{"type":"Placeable","expression":{"type":"TermReference","id":{"name":)"
            R"(["u",62,63]},"attribute":null,"arguments":{"type":"CallArguments","positional":[],"named":[]}}}]},)"
            R"("default":true}]}}]},"attributes":[{"id":{"name":["a",75,76]},"value":{"elements":[{"type":)"
            R"("TextElement","value":["A",79,80]}]}}],"comment":{"content":[["c",2,3]]}})");
}

// Every Message and Term in every .ftl fixture is written, read back and written again, and the
// two texts must match byte for byte; junk and comments are skipped, and parse errors in a fixture
// are not checked here.
TEST(FluentJsonForm, RoundTripsEveryFixtureEntry) {
  std::filesystem::path dir = velto::testing::testdata_dir() / "fluent" / "syntax";
  VELTO_REQUIRE_TESTDATA(dir);
  size_t entries = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    if (file.path().extension() != ".ftl") continue;
    // Binary mode keeps CRLF bytes unchanged, so the slice offsets in the output match the file's
    // bytes.
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    ParseResult r = parse(ss.str());
    for (const Entry& e : r.resource.body) {
      if (!std::holds_alternative<Message>(e) && !std::holds_alternative<Term>(e)) continue;
      std::string once = write_entry(e);
      json::Reader reader(once);
      std::string twice;
      json::Writer w(twice);
      if (std::holds_alternative<Message>(e)) {
        Message m;
        // A failed read stops the whole test at the first bad entry and prints the reader's error.
        ASSERT_TRUE(json_form::read_message(reader, m)) << reader.error().to_string();
        json_form::write_message(w, m);
      } else {
        Term t;
        ASSERT_TRUE(json_form::read_term(reader, t)) << reader.error().to_string();
        json_form::write_term(w, t);
      }
      EXPECT_EQ(twice, once) << file.path();
      ++entries;
    }
  }
  // A lower bound on the entries seen keeps an empty or wrong fixture directory from passing
  // without testing anything.
  EXPECT_GT(entries, 150u);
}

TEST(FluentJsonForm, ReaderShapesAndErrors) {
  // This is what the writer emits for a message named "k" at 0..1 with no value, no attributes and
  // no comment; every accepted shape below must rewrite to exactly this.
  const std::string canonical = R"({"id":{"name":["k",0,1]},"value":null,"attributes":[],"comment":null})";
  struct Case {
    const char* text;
    std::string expected;
  };
  // A slice's text length must equal end minus start in bytes: "é" is 2 bytes in UTF-8, so 7..9 is
  // accepted, while "abc" at 10..12 (3 bytes against 2) and "ab" at 9..7 are rejected; each error
  // carries the reader's line and column.
  const Case cases[] = {
      // keys in any order, unknown keys skipped, optional fields missing, array records
      {R"({"comment":null,"extra":[1,{}],"attributes":[],"id":{"name":["k",0,1]}})", canonical},
      {R"([{"name":["k",0,1]},null,[],null])", canonical},
      {R"({"id":[["k",0,1]],"attributes":[]})", canonical},
      {R"({"id":{"name":["k",0,1]},"value":{"elements":[{"value":["x",4,5],"type":"TextElement"}]},"attributes":[]})",
       R"({"id":{"name":["k",0,1]},"value":{"elements":[{"type":"TextElement","value":["x",4,5]}]},"attributes":[],"comment":null})"},
      // a select is recognised by its keys, with or without a "type"
      {R"({"id":{"name":["k",0,1]},"value":{"elements":[{"type":"Placeable","expression":{"variants":[],"selector":{"type":"StringLiteral","value":["s",7,8]}}}]},"attributes":[]})",
       R"({"id":{"name":["k",0,1]},"value":{"elements":[{"type":"Placeable","expression":{"selector":{"type":"StringLiteral","value":["s",7,8]},"variants":[]}}]},"attributes":[],"comment":null})"},
      // slices: empty slices are fine, lengths must match, the end may not precede the start
      {R"({"id":{"name":["",5,5]},"attributes":[]})", R"({"id":{"name":["",5,5]},"value":null,"attributes":[],"comment":null})"},
      {R"({"id":{"name":["é",7,9]},"attributes":[]})", R"({"id":{"name":["é",7,9]},"value":null,"attributes":[],"comment":null})"},
      {R"({"id":{"name":["abc",10,12]},"attributes":[]})", "error: invalid compiled Fluent source range at line 1 column 27"},
      {R"({"id":{"name":["ab",7,10]},"attributes":[]})", "error: invalid compiled Fluent source range at line 1 column 25"},
      {R"({"id":{"name":["ab",9,7]},"attributes":[]})", "error: invalid compiled Fluent source range at line 1 column 24"},
      {R"({"id":{"name":["ab",7]},"attributes":[]})", "error: invalid length 2, expected a tuple of size 3 at line 1 column 22"},
      {R"({"id":{"name":["ab",7,9,1]},"attributes":[]})", "error: trailing characters at line 1 column 25"},
      {R"({"id":{"name":["k",-1,0]},"attributes":[]})", "error: invalid value: integer `-1`, expected u32 at line 1 column 21"},
      // missing fields, tags and shapes
      {R"({"id":{"name":["k",0,1]}})", "error: missing field `attributes` at line 1 column 25"},
      {R"({"id":{"name":["k",0,1]},"value":{"elements":[{"value":["x",4,5]}]},"attributes":[]})",
       "error: missing field `type` at line 1 column 65"},
      {R"({"id":{"name":["k",0,1]},"value":{"elements":[{"type":"Text","value":["x",4,5]}]},"attributes":[]})",
       "error: unknown variant `Text`, expected `TextElement` or `Placeable` at line 1 column 46"},
      {R"({"id":{"name":["k",0,1]},"value":{"elements":[{"type":"Placeable","expression":{"type":"Nope"}}]},"attributes":[]})",
       "error: unknown variant `Nope`, expected one of `StringLiteral`, `NumberLiteral`, `FunctionReference`, `MessageReference`, `TermReference`, `VariableReference`, `Placeable` at line 1 column 79"},
      {R"({"id":{"name":["k",0,1]},"value":{"elements":[{"type":"Placeable","expression":{"type":"FunctionReference","id":{"name":["F",6,7]}}}]},"attributes":[]})",
       "error: missing field `arguments` at line 1 column 131"},
      {R"({"id":"k","attributes":[]})", "error: invalid type: string \"k\", expected struct Identifier at line 1 column 9"},
  };
  // Each expected string is either the rewritten canonical JSON or "error: " followed by the
  // reader's message.
  for (const Case& c : cases) EXPECT_EQ(reread_message(c.text), c.expected) << c.text;
}

// A slice read from JSON holds only its own bytes, and base() records the absolute offset of the
// first byte: here base is 7, so offset 7 maps to index 0 of the shared text "ab".
TEST(FluentJsonForm, ReadSlicesOwnTheirText) {
  json::Reader r(R"(["ab",7,9])");
  SourceSlice s;
  ASSERT_TRUE(json_form::read_slice(r, s));
  EXPECT_EQ(s.view(), "ab");
  EXPECT_EQ(s.start(), 7u);
  EXPECT_EQ(s.end(), 9u);
  EXPECT_EQ(s.base(), 7u);
  EXPECT_EQ(*s.shared_text(), "ab");
}

}  // namespace
