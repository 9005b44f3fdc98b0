#pragma once
// Fluent syntax parser: one pass over a UTF-8 source.
//
// Contract:
//   - parse() always returns a Resource. Entries come in source order: messages, terms,
//     standalone comments (a comment directly above a message or term, with no blank line
//     between, is attached to it instead) and Junk for each entry that failed to parse.
//     Recovery skips to the next line that starts with a letter, "-" or "#".
//   - errors holds one ParseError per Junk entry, in source order; it is empty exactly when
//     the source parsed cleanly. errors[0] is the first error of the source.
//   - Every slice in the tree and every error range lies within the source and on character
//     boundaries. An error's [start, end) covers the character where parsing failed (empty at
//     the end of the source) or, for a missing field, the whole entry read so far.
//   - Nesting of placeables, select expressions and call arguments deeper than
//     kMaxNestingDepth levels is an ordinary error (NestingTooDeep), never a stack overflow.
//   - A source of 4 GiB or more is refused with one SourceTooLarge error and an empty body.
//   - Escapes in string literals: \" \\ \uXXXX \UXXXXXX; any other (also \{) is an error.
// The parser keeps no state between calls; concurrent calls are safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fluent/ast.hpp"

namespace velto::fluent {

inline constexpr uint32_t kMaxNestingDepth = 127;

enum class ErrorKind : uint8_t {
  ExpectedToken,                       // argument: the expected character
  ExpectedCharRange,                   // argument: the range, e.g. "a-zA-Z"
  ExpectedMessageField,                // argument: the message id
  ExpectedTermField,                   // argument: the term id
  ForbiddenCallee,
  MissingDefaultVariant,
  MissingValue,
  MultipleDefaultVariants,
  MessageReferenceAsSelector,
  TermReferenceAsSelector,
  MessageAttributeAsSelector,
  TermAttributeAsPlaceable,
  UnterminatedStringLiteral,
  PositionalArgumentFollowsNamed,
  DuplicatedNamedArgument,             // argument: the argument name
  UnknownEscapeSequence,               // argument: the character after the backslash
  InvalidUnicodeEscapeSequence,        // argument: the digits read and the offending character
  UnbalancedClosingBrace,
  ExpectedInlineExpression,
  ExpectedSimpleExpressionAsSelector,
  ExpectedLiteral,
  NestingTooDeep,
  SourceTooLarge,
};

struct ParseError {
  ErrorKind kind = ErrorKind::ExpectedToken;
  std::string argument;
  uint32_t start = 0;  // the error's position, [start, end) in absolute source offsets
  uint32_t end = 0;
  uint32_t junk_start = 0;  // the Junk entry that the error produced
  uint32_t junk_end = 0;
};

// The message text of an error ("Expected a token starting with \"=\"", ...).
std::string error_text(const ParseError& error);

struct ParseResult {
  Resource resource;
  std::vector<ParseError> errors;
};

// Parses the text of `source` (a whole shared source, or any slice of one; offsets in the
// result are the slice's absolute offsets).
ParseResult parse(const SourceSlice& source);
// Copies `source` once into a new shared text and parses it.
ParseResult parse(std::string_view source);

}  // namespace velto::fluent
