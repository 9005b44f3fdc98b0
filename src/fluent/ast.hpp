#pragma once
// The Fluent syntax tree (Fluent Syntax 1.0). Every text in it is a SourceSlice into the
// parsed source:
//   - an Identifier covers the name alone (the "-" of a term and the "$" of a variable are
//     outside it);
//   - a string literal covers its raw text between the quotes, escapes undecoded;
//   - a number literal covers its raw text ("-1.50");
//   - a text element is one line segment of a pattern: an LF-ended line keeps its "\n"; for a
//     CR LF line the segment stops before "\r\n" and the "\n" follows as its own one-byte
//     element; continuation lines start after the common indentation; blank lines after the
//     last non-blank element are dropped and that element is trimmed of trailing space, CR
//     and LF;
//   - a comment line covers the text after the "#" sigils and one space, up to the line break.
// Nodes are plain records; recursive children are boxed so that a tree is movable.

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "fluent/source_slice.hpp"

namespace velto::fluent {

struct Identifier {
  SourceSlice name;
};

struct Comment {
  std::vector<SourceSlice> content;  // one slice per line
};

struct Expression;
struct CallArguments;

struct InlineExpression {
  enum class Kind : uint8_t {
    StringLiteral,      // value
    NumberLiteral,      // value
    FunctionReference,  // id, arguments (always set)
    MessageReference,   // id, attribute
    TermReference,      // id, attribute, arguments (set when written with parentheses)
    VariableReference,  // id
    Placeable,          // expression
  };
  Kind kind = Kind::StringLiteral;
  SourceSlice value;
  Identifier id;
  std::optional<Identifier> attribute;
  std::unique_ptr<CallArguments> arguments;
  std::unique_ptr<Expression> expression;
};

struct NamedArgument {
  Identifier name;
  InlineExpression value;  // a string or number literal
};

struct CallArguments {
  std::vector<InlineExpression> positional;
  std::vector<NamedArgument> named;
};

struct Pattern;

struct VariantKey {
  bool is_number = false;  // NumberLiteral key; otherwise an Identifier key
  SourceSlice value;       // the identifier name or the number's raw text
};

struct PatternElement {
  bool is_placeable = false;
  SourceSlice text;                        // text element
  std::unique_ptr<Expression> expression;  // placeable
};

struct Pattern {
  std::vector<PatternElement> elements;  // never empty in a parsed tree
};

struct Variant {
  VariantKey key;
  Pattern value;
  bool is_default = false;
};

struct Expression {
  bool is_select = false;
  InlineExpression inline_expression;  // the expression, or the select's selector
  std::vector<Variant> variants;       // select only; exactly one is the default
};

struct Attribute {
  Identifier id;
  Pattern value;
};

struct Message {
  Identifier id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;  // a message has a value or at least one attribute
  std::optional<Comment> comment;     // the comment directly above (no blank line between)
};

struct Term {
  Identifier id;  // without the leading "-"
  Pattern value;
  std::vector<Attribute> attributes;
  std::optional<Comment> comment;
};

enum class CommentLevel : uint8_t { Comment = 1, Group = 2, Resource = 3 };

struct StandaloneComment {
  CommentLevel level = CommentLevel::Comment;
  Comment comment;
};

struct Junk {
  SourceSlice content;  // the unparsed text, from the entry start to the next entry start
};

using Entry = std::variant<Message, Term, StandaloneComment, Junk>;

struct Resource {
  std::vector<Entry> body;  // in source order
};

}  // namespace velto::fluent
