#pragma once
// The stored JSON form of Fluent syntax trees (messages and terms of parsed catalogs in link
// units).
//
// Writing: compact, keys in this order, "type" first in tagged nodes:
//   Message   {id, value (Pattern|null), attributes, comment (Comment|null)}
//   Term      {id, value, attributes, comment}
//   Attribute {id, value}     Identifier {name}     Comment {content: [S...]}
//   Pattern   {elements}      TextElement {"type":"TextElement", value}
//   Placeable {"type":"Placeable", expression}
//   select    {selector, variants} (no "type")
//   Variant   {"type":"Variant", key, value, default}
//   keys      {"type":"Identifier", name} | {"type":"NumberLiteral", value}
//   StringLiteral/NumberLiteral {type, value}; FunctionReference {type, id, arguments};
//   MessageReference {type, id, attribute}; TermReference {type, id, attribute, arguments};
//   VariableReference {type, id}; CallArguments {type, positional, named};
//   NamedArgument {type, name, value}
// Every text S is the triple [text, start, end] of its SourceSlice (absolute offsets).
//
// Reading accepts keys in any order, skips unknown keys, takes plain records (Message, Term,
// Attribute, Identifier, Comment, Pattern) also as arrays of their fields, reads an
// expression object with "selector" and "variants" as a select expression, and fails on any
// other shape with the JSON reader's error. A triple whose end is before its start, or
// whose length differs from its text's byte length, fails with "invalid compiled Fluent
// source range". Each slice read owns a fresh shared text holding exactly its text, with
// base == start. Writer and reader failures are the JSON layer's (nesting deeper than its
// limit, text that is not UTF-8): a tree nested close to the parser's limit may be too deep
// to store.

#include "fluent/ast.hpp"
#include "support/json.hpp"

namespace velto::fluent::json_form {

void write_slice(support::json::Writer& w, const SourceSlice& slice);
void write_pattern(support::json::Writer& w, const Pattern& pattern);
void write_message(support::json::Writer& w, const Message& message);
void write_term(support::json::Writer& w, const Term& term);

bool read_slice(support::json::Reader& r, SourceSlice& out);
bool read_pattern(support::json::Reader& r, Pattern& out);
bool read_message(support::json::Reader& r, Message& out);
bool read_term(support::json::Reader& r, Term& out);

}  // namespace velto::fluent::json_form
