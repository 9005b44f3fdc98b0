// Test driver of the Fluent layer, run by the Python differential and fixture tests.
//   fluent_tool parse    FTL on stdin (several sources separated by NUL bytes); prints each
//                        resource as one line of JSON: every node tagged with
//                        "type", texts as strings, comments as lists of lines, and the
//                        errors with kind text and byte ranges.
//   fluent_tool resolve  a command script on stdin (see resolve_main); prints one JSON
//                        result per line.
//   fluent_tool bench N  times parsing and resolution (see bench_driver.cpp).

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "fluent/parser.hpp"
#include "support/json.hpp"

using namespace velto::fluent;

// Malformed bytes in a slice come out as U+FFFD, so every output line stays JSON.
constexpr auto json_string = &velto::support::json::append_string_lossy;

// Defined in other source files of the tool; bench_main is in bench_driver.cpp.
int resolve_main(const std::string& input);
int bench_main(const std::string& input, int repeat);

namespace {

void dump_slice(std::string& o, const SourceSlice& s) { json_string(o, s.view()); }

void dump_identifier(std::string& o, const Identifier& id) {
  o += "{\"type\":\"Identifier\",\"name\":";
  dump_slice(o, id.name);
  o += "}";
}

void dump_expression(std::string& o, const Expression& e);
void dump_pattern(std::string& o, const Pattern& p);

// Writes one JSON object per inline expression kind, each tagged with "type"; arguments writes a
// CallArguments object and attribute appends the attribute key, null when absent.
void dump_inline(std::string& o, const InlineExpression& e) {
  using K = InlineExpression::Kind;
  auto arguments = [&](const CallArguments& a) {
    o += "{\"type\":\"CallArguments\",\"positional\":[";
    for (size_t i = 0; i < a.positional.size(); ++i) {
      if (i) o += ",";
      dump_inline(o, a.positional[i]);
    }
    o += "],\"named\":[";
    for (size_t i = 0; i < a.named.size(); ++i) {
      if (i) o += ",";
      o += "{\"type\":\"NamedArgument\",\"name\":";
      dump_identifier(o, a.named[i].name);
      o += ",\"value\":";
      dump_inline(o, a.named[i].value);
      o += "}";
    }
    o += "]}";
  };
  auto attribute = [&] {
    o += ",\"attribute\":";
    if (e.attribute) dump_identifier(o, *e.attribute);
    else o += "null";
  };
  switch (e.kind) {
    case K::StringLiteral:
    case K::NumberLiteral:
      // Both literal kinds keep the source text as a string; number literals are not converted.
      o += e.kind == K::StringLiteral ? "{\"type\":\"StringLiteral\",\"value\":" : "{\"type\":\"NumberLiteral\",\"value\":";
      dump_slice(o, e.value);
      o += "}";
      return;
    case K::FunctionReference:
      o += "{\"type\":\"FunctionReference\",\"id\":";
      dump_identifier(o, e.id);
      o += ",\"arguments\":";
      // Dereferenced unconditionally for functions, while term references below may carry none and
      // print null.
      arguments(*e.arguments);
      o += "}";
      return;
    case K::MessageReference:
      o += "{\"type\":\"MessageReference\",\"id\":";
      dump_identifier(o, e.id);
      attribute();
      o += "}";
      return;
    case K::TermReference:
      o += "{\"type\":\"TermReference\",\"id\":";
      dump_identifier(o, e.id);
      attribute();
      o += ",\"arguments\":";
      if (e.arguments) arguments(*e.arguments);
      else o += "null";
      o += "}";
      return;
    case K::VariableReference:
      o += "{\"type\":\"VariableReference\",\"id\":";
      dump_identifier(o, e.id);
      o += "}";
      return;
    case K::Placeable:
      // A nested placeable is wrapped in its own Placeable object around its expression.
      o += "{\"type\":\"Placeable\",\"expression\":";
      dump_expression(o, *e.expression);
      o += "}";
      return;
  }
}

void dump_expression(std::string& o, const Expression& e) {
  // A plain expression prints as its inline expression with no wrapper; only selects get a
  // SelectExpression object.
  if (!e.is_select) return dump_inline(o, e.inline_expression);
  o += "{\"type\":\"SelectExpression\",\"selector\":";
  dump_inline(o, e.inline_expression);
  o += ",\"variants\":[";
  for (size_t i = 0; i < e.variants.size(); ++i) {
    const Variant& v = e.variants[i];
    if (i) o += ",";
    o += "{\"type\":\"Variant\",\"key\":";
    // A variant key is printed as a NumberLiteral or an Identifier depending on is_number.
    o += v.key.is_number ? "{\"type\":\"NumberLiteral\",\"value\":" : "{\"type\":\"Identifier\",\"name\":";
    dump_slice(o, v.key.value);
    o += "},\"value\":";
    dump_pattern(o, v.value);
    o += v.is_default ? ",\"default\":true}" : ",\"default\":false}";
  }
  o += "]}";
}

void dump_pattern(std::string& o, const Pattern& p) {
  o += "{\"type\":\"Pattern\",\"elements\":[";
  for (size_t i = 0; i < p.elements.size(); ++i) {
    const PatternElement& el = p.elements[i];
    if (i) o += ",";
    if (el.is_placeable) {
      o += "{\"type\":\"Placeable\",\"expression\":";
      dump_expression(o, *el.expression);
      o += "}";
    } else {
      o += "{\"type\":\"TextElement\",\"value\":";
      dump_slice(o, el.text);
      // Text elements also carry their byte range in the source as "span"; placeables have none.
      o += ",\"span\":[" + std::to_string(el.text.start()) + "," + std::to_string(el.text.end()) + "]}";
    }
  }
  o += "]}";
}

// The caller chooses the type tag; content is the comment's lines as an array of strings.
void dump_comment(std::string& o, const char* type, const Comment& c) {
  o += "{\"type\":\"";
  o += type;
  o += "\",\"content\":[";
  for (size_t i = 0; i < c.content.size(); ++i) {
    if (i) o += ",";
    dump_slice(o, c.content[i]);
  }
  o += "]}";
}

// Appends the fields messages and terms share and closes the entry object the caller opened.
void dump_entry_tail(std::string& o, const std::vector<Attribute>& attributes, const std::optional<Comment>& comment) {
  o += ",\"attributes\":[";
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (i) o += ",";
    o += "{\"type\":\"Attribute\",\"id\":";
    dump_identifier(o, attributes[i].id);
    o += ",\"value\":";
    dump_pattern(o, attributes[i].value);
    o += "}";
  }
  o += "],\"comment\":";
  if (comment) dump_comment(o, "Comment", *comment);
  else o += "null";
  o += "}";
}

std::string dump_resource(const std::string& input) {
  // Parse errors don't stop the dump: the parser's entries, junk included, are written first, then
  // its errors.
  ParseResult r = parse(input);
  std::string o = "{\"type\":\"Resource\",\"body\":[";
  for (size_t i = 0; i < r.resource.body.size(); ++i) {
    if (i) o += ",";
    const Entry& entry = r.resource.body[i];
    if (auto* m = std::get_if<Message>(&entry)) {
      o += "{\"type\":\"Message\",\"id\":";
      dump_identifier(o, m->id);
      o += ",\"value\":";
      if (m->value) dump_pattern(o, *m->value);
      else o += "null";
      dump_entry_tail(o, m->attributes, m->comment);
    } else if (auto* t = std::get_if<Term>(&entry)) {
      o += "{\"type\":\"Term\",\"id\":";
      dump_identifier(o, t->id);
      o += ",\"value\":";
      dump_pattern(o, t->value);
      dump_entry_tail(o, t->attributes, t->comment);
    } else if (auto* c = std::get_if<StandaloneComment>(&entry)) {
      // A standalone comment's level picks the tag: Comment, GroupComment or ResourceComment.
      dump_comment(o, c->level == CommentLevel::Comment ? "Comment" : c->level == CommentLevel::Group ? "GroupComment" : "ResourceComment", c->comment);
    } else {
      // The remaining variant alternative is Junk, written as its raw content.
      o += "{\"type\":\"Junk\",\"content\":";
      dump_slice(o, std::get<Junk>(entry).content);
      o += "}";
    }
  }
  o += "],\"errors\":[";
  for (size_t i = 0; i < r.errors.size(); ++i) {
    const ParseError& e = r.errors[i];
    if (i) o += ",";
    // The error kind is written as its enum's integer value, next to its text.
    o += "{\"kind\":" + std::to_string(static_cast<int>(e.kind)) + ",\"text\":";
    json_string(o, error_text(e));
    // Two byte ranges: the error's own span and its junk range.
    o += ",\"span\":[" + std::to_string(e.start) + "," + std::to_string(e.end) + "],\"junk\":[" +
         std::to_string(e.junk_start) + "," + std::to_string(e.junk_end) + "]}";
  }
  // The newline makes each resource exactly one output line.
  o += "]}\n";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments the tool parses.
  std::string mode = argc > 1 ? argv[1] : "parse";
  // All of stdin is read before any mode runs.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (mode == "parse") {
    // Sources separated by NUL bytes; one JSON line per source.
    size_t from = 0;
    for (;;) {
      size_t to = input.find('\0', from);
      // A trailing NUL gives a last, empty source, which still prints a resource line.
      std::cout << dump_resource(input.substr(from, to == std::string::npos ? std::string::npos : to - from));
      if (to == std::string::npos) return 0;
      from = to + 1;
    }
  }
  if (mode == "resolve") return resolve_main(input);
  // bench repeats 10 times by default; a non-numeric count reads as 0 through atoi, so no timed
  // pass runs.
  if (mode == "bench") return bench_main(input, argc > 2 ? std::atoi(argv[2]) : 10);
  std::cerr << "usage: fluent_tool parse|resolve < input\n";
  // Any other mode prints usage and exits with 2.
  return 2;
}
