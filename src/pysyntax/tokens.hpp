#pragma once
// Tokens of Python expression source, as the tokenizer yields them.

#include <cstdint>
#include <string_view>
#include <vector>

#include "pysyntax/text_range.hpp"

namespace velto::pysyntax {

enum class Tok : uint8_t {
  EndMarker, Name, Number, String, Newline, NonLogicalNewline, Comment,
  FStringStart, FStringMiddle, FStringEnd, TStringStart, TStringMiddle, TStringEnd,
  // operators
  LPar, RPar, LSqb, RSqb, LBrace, RBrace, Colon, Comma, Semi, Plus, Minus, Star, Slash,
  VBar, Amper, Less, Greater, Equal, Dot, Percent, EqEqual, NotEqual, LessEqual,
  GreaterEqual, Tilde, CircumFlex, LeftShift, RightShift, DoubleStar, PlusEqual, MinEqual,
  StarEqual, SlashEqual, PercentEqual, AmperEqual, VBarEqual, CircumflexEqual,
  LeftShiftEqual, RightShiftEqual, DoubleStarEqual, DoubleSlash, DoubleSlashEqual, At,
  AtEqual, RArrow, Ellipsis, ColonEqual, Exclamation,
  // The ":" that starts the format spec of a replacement field (an OP ":" to
  // Python's tokenizer; kept apart so that an unparenthesized lambda cannot take it).
  FormatSpecColon,
  // keywords (the tokenizer names them NAME)
  False, None, True, And, As, Assert, Async, Await, Break, Class, Continue, Def, Del, Elif,
  Else, Except, Finally, For, From, Global, If, Import, In, Is, Lambda, Nonlocal, Not, Or,
  Pass, Raise, Return, Try, While, With, Yield,
};

struct Token {
  Tok kind;
  TextRange range;
};

// The name Python's tokenizer gives the token's type: "NAME", "OP", "NUMBER", "STRING",
// "COMMENT", "NEWLINE", "NL", "FSTRING_START", ..., "ENDMARKER".
std::string_view token_type_name(Tok kind);
// Python's exact type name of an operator token ("LPAR", "NOTEQUAL", "EXCLAMATION", ...);
// the type name for every other token.
std::string_view token_exact_type_name(Tok kind);
bool is_keyword(Tok kind);
// The keyword token spelled `text` (a hard keyword, exactly), or Tok::Name.
Tok keyword_kind(std::string_view text);
// Comments and non-logical newlines.
inline bool is_trivia(Tok kind) { return kind == Tok::Comment || kind == Tok::NonLogicalNewline; }

}  // namespace velto::pysyntax
