/*
 * Exercises the pysyntax tokenizer directly. It checks token kinds and exact texts for operators,
 * numbers, strings, f- and t-string pieces and trivia. It also checks exact error displays for
 * lexical faults, refusal of NUL bytes, the identifier character predicates, exact operator type
 * names and keyword lookup. describe turns a token stream into one string, so each case is a
 * single equality with the failing source attached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pysyntax/tokenizer.hpp"

using namespace velto::pysyntax;

namespace {

// Token types and texts, "TYPE:text" each, trivia included, ENDMARKER left out.
std::string describe(const std::string& source) {
  auto r = tokenize(source);
  // A failure comes back prefixed with "error: "; LexicalErrors prepends the same text to its
  // expected messages.
  if (!r.ok()) return "error: " + r.error().display();
  std::string out;
  for (const Token& t : r.value()) {
    // Stopping at ENDMARKER keeps it off the end of every expected line, while trivia such as
    // COMMENT and NL stay in.
    if (t.kind == Tok::EndMarker) break;
    if (!out.empty()) out += " ";
    out += token_type_name(t.kind);
    out += ":";
    // The text is sliced from the source by range. A NEWLINE added at the end of input therefore
    // shows as "NEWLINE:" with no text, while one read from a real "\n" shows that character.
    out += source.substr(t.range.start, t.range.length());
  }
  return out;
}

}  // namespace

// Notable splits: "1if" gives NUMBER then NAME, "1..real" gives the float "1." then ".", and
// "ur'x'" gives a NAME then a string. A backslash-newline leaves no token. In "f'{x:=1}'" the
// colon opens a format spec, so "=1" is middle text rather than a walrus. "{{x}}" stays one
// FSTRING_MIDDLE with its braces.
TEST(Tokenizer, TokenTypesAndTexts) {
  struct Case {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"a+b", "NAME:a OP:+ NAME:b NEWLINE:"},
      {"not x", "NAME:not NAME:x NEWLINE:"},
      {"x**=2", "NAME:x OP:**= NUMBER:2 NEWLINE:"},
      {"a//b>>=c", "NAME:a OP:// NAME:b OP:>>= NAME:c NEWLINE:"},
      {"a!=b", "NAME:a OP:!= NAME:b NEWLINE:"},
      {"x:=...", "NAME:x OP::= OP:... NEWLINE:"},
      {"a->b", "NAME:a OP:-> NAME:b NEWLINE:"},
      {"1if x else 2", "NUMBER:1 NAME:if NAME:x NAME:else NUMBER:2 NEWLINE:"},
      {"1.5e-3j+.5", "NUMBER:1.5e-3j OP:+ NUMBER:.5 NEWLINE:"},
      {"0x_fF 0o7 0b1", "NUMBER:0x_fF NUMBER:0o7 NUMBER:0b1 NEWLINE:"},
      {"1..real", "NUMBER:1. OP:. NAME:real NEWLINE:"},
      {"a..b, c.d[.5](x,)", "NAME:a OP:. OP:. NAME:b OP:, NAME:c OP:. NAME:d OP:[ NUMBER:.5 OP:] OP:( NAME:x OP:, OP:) NEWLINE:"},
      {"a  \t\f  .\t b", "NAME:a OP:. NAME:b NEWLINE:"},
      {"rb'x' U\"y\" '''z'''", "STRING:rb'x' STRING:U\"y\" STRING:'''z''' NEWLINE:"},
      {"ur'x'", "NAME:ur STRING:'x' NEWLINE:"},
      {"café", "NAME:café NEWLINE:"},
      {"x # note\n", "NAME:x COMMENT:# note NEWLINE:\n"},
      {"(a\n# c\r\nb)", "OP:( NAME:a NL:\n COMMENT:# c NL:\r\n NAME:b OP:) NEWLINE:"},
      {"\n\nx", "NL:\n NL:\n NAME:x NEWLINE:"},
      {"a\\\n+b", "NAME:a OP:+ NAME:b NEWLINE:"},
      {"f'a{b!r:>{c}}d'",
       "FSTRING_START:f' FSTRING_MIDDLE:a OP:{ NAME:b OP:! NAME:r OP:: FSTRING_MIDDLE:> OP:{ "
       "NAME:c OP:} OP:} FSTRING_MIDDLE:d FSTRING_END:' NEWLINE:"},
      {"f'{{x}}'", "FSTRING_START:f' FSTRING_MIDDLE:{{x}} FSTRING_END:' NEWLINE:"},
      {"f\"{\"a\"}\"", "FSTRING_START:f\" OP:{ STRING:\"a\" OP:} FSTRING_END:\" NEWLINE:"},
      {"f'{x:=1}'", "FSTRING_START:f' OP:{ NAME:x OP:: FSTRING_MIDDLE:=1 OP:} FSTRING_END:' NEWLINE:"},
      {"f'{a[1:2]}'", "FSTRING_START:f' OP:{ NAME:a OP:[ NUMBER:1 OP:: NUMBER:2 OP:] OP:} FSTRING_END:' NEWLINE:"},
      {"f'''{x # c\n}'''", "FSTRING_START:f''' OP:{ NAME:x COMMENT:# c NL:\n OP:} FSTRING_END:''' NEWLINE:"},
      {"t'{x}'", "TSTRING_START:t' OP:{ NAME:x OP:} TSTRING_END:' NEWLINE:"},
      {"rf'\\{x}'", "FSTRING_START:rf' FSTRING_MIDDLE:\\ OP:{ NAME:x OP:} FSTRING_END:' NEWLINE:"},
      {"f'\\N{DASH}{x}'", "FSTRING_START:f' FSTRING_MIDDLE:\\N{DASH} OP:{ NAME:x OP:} FSTRING_END:' NEWLINE:"},
  };
  // Each mismatch is reported with the source that produced it.
  for (const auto& c : cases) EXPECT_EQ(describe(c.source), c.tokens) << c.source;
}

// Ranges cover only the offending bytes: "1__0" gives 0..2, and "'a\nb'" stops before the newline
// at 0..2. "a\\\r\n" points at the backslash, since nothing follows the line break. The U+00A0
// source is split into two literals so that b is not read as another hex digit of the \xa0 escape.
// Its range 1..3 spans both bytes of the character.
TEST(Tokenizer, LexicalErrors) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"0777", "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers at byte range 0..4"},
      {"1__0", "invalid decimal literal at byte range 0..2"},
      {"1_", "invalid decimal literal at byte range 0..2"},
      {"1e", "invalid decimal literal at byte range 0..2"},
      {"1.real", "invalid decimal literal at byte range 0..3"},
      {"0x", "invalid hexadecimal literal at byte range 0..2"},
      {"0b12", "invalid digit in binary literal at byte range 3..4"},
      {"0o8", "invalid digit in octal literal at byte range 2..3"},
      {"1jx", "invalid imaginary literal at byte range 0..3"},
      {"'abc", "unterminated string literal at byte range 0..4"},
      {"'a\nb'", "unterminated string literal at byte range 0..2"},
      {"'''a", "unterminated triple-quoted string literal at byte range 0..4"},
      {"f'{x", "unterminated f-string literal at byte range 0..4"},
      {"f'a\n'", "unterminated f-string literal at byte range 0..3"},
      {"f'}'", "f-string: single '}' is not allowed at byte range 2..3"},
      {"f'{x:\n}'", "f-string: newlines are not allowed in format specifiers for single quoted f-strings at byte range 5..6"},
      {"f'{x:{y:{z:{w}}}}'", "f-string: expressions nested too deeply at byte range 11..12"},
      {"t'{x'", "t-string: expecting '}' at byte range 4..5"},
      {"(a", "'(' was never closed at byte range 0..1"},
      {"a)", "unmatched ')' at byte range 1..2"},
      {"(a]", "closing parenthesis ']' does not match opening parenthesis '(' at byte range 2..3"},
      {"f'{a)}'", "f-string: unmatched ')' at byte range 4..5"},
      {"a \\ b", "unexpected character after line continuation character at byte range 2..3"},
      {"a\\\r\n", "unexpected end of input after line continuation character at byte range 1..2"},
      {"a\\", "unexpected end of input after line continuation character at byte range 1..2"},
      {"a$", "invalid character U+0024 at byte range 1..2"},
      {"a\xc2\xa0" "b", "invalid non-printable character U+00A0 at byte range 1..3"},
      {"x\xe2\x82\xac", "invalid character U+20AC at byte range 1..4"},
      {"'\xff'", "invalid UTF-8 in source at byte range 1..2"},
  };
  // Expected messages gain the same "error: " prefix that describe adds.
  for (const auto& c : cases) EXPECT_EQ(describe(c.source), std::string("error: ") + c.error) << c.source;
}

TEST(Tokenizer, NulBytesAreRefusedAnywhere) {
  // std::string(ptr, 3) keeps the embedded NUL that a plain literal would end at. The NUL appears
  // in code, in a string and in a comment.
  for (std::string s : {std::string("a\0b", 3), std::string("'\0'", 3), std::string("# \0", 3)}) {
    auto r = tokenize(s);
    ASSERT_FALSE(r.ok());
    // Only the message is compared, so no byte range is required.
    EXPECT_EQ(r.error().message, "source code cannot contain null bytes");
  }
}

// Both predicates take code points. A digit and the combining mark 0x0301 may continue a name but
// not start it, and 0x20AC may do neither, which matches the invalid-character error above.
TEST(Tokenizer, IdentifierProperties) {
  EXPECT_TRUE(is_identifier_start(U'_'));
  EXPECT_TRUE(is_identifier_start(U'é'));
  EXPECT_TRUE(is_identifier_start(0x4E2D));  // CJK
  EXPECT_FALSE(is_identifier_start(U'1'));
  EXPECT_TRUE(is_identifier_continue(U'1'));
  EXPECT_TRUE(is_identifier_continue(0x0301));  // combining acute accent
  EXPECT_FALSE(is_identifier_start(0x0301));
  EXPECT_FALSE(is_identifier_continue(0x20AC));
}

TEST(Tokenizer, ExactTypeNames) {
  auto r = tokenize("(a != b) ** c ... !x := y\n");
  ASSERT_TRUE(r.ok());
  std::string names;
  // token_exact_type_name names each operator on its own, where token_type_name groups them all as
  // OP.
  for (const Token& t : r.value()) names += std::string(token_exact_type_name(t.kind)) + " ";
  EXPECT_EQ(names,
            "LPAR NAME NOTEQUAL NAME RPAR DOUBLESTAR NAME ELLIPSIS EXCLAMATION NAME COLONEQUAL NAME "
            "NEWLINE ENDMARKER ");
  // Pins the enum distance between LPar and Exclamation at 47 at compile time, so reordering Tok
  // fails the build.
  static_assert(static_cast<int>(Tok::Exclamation) - static_cast<int>(Tok::LPar) == 47);
}

// Every hard keyword, and names that share a first letter and a length with one.
TEST(Tokenizer, KeywordLookup) {
  const std::pair<const char*, Tok> keywords[] = {
      {"False", Tok::False}, {"None", Tok::None}, {"True", Tok::True}, {"and", Tok::And},
      {"as", Tok::As}, {"assert", Tok::Assert}, {"async", Tok::Async}, {"await", Tok::Await},
      {"break", Tok::Break}, {"class", Tok::Class}, {"continue", Tok::Continue},
      {"def", Tok::Def}, {"del", Tok::Del}, {"elif", Tok::Elif}, {"else", Tok::Else},
      {"except", Tok::Except}, {"finally", Tok::Finally}, {"for", Tok::For},
      {"from", Tok::From}, {"global", Tok::Global}, {"if", Tok::If}, {"import", Tok::Import},
      {"in", Tok::In}, {"is", Tok::Is}, {"lambda", Tok::Lambda}, {"nonlocal", Tok::Nonlocal},
      {"not", Tok::Not}, {"or", Tok::Or}, {"pass", Tok::Pass}, {"raise", Tok::Raise},
      {"return", Tok::Return}, {"try", Tok::Try}, {"while", Tok::While}, {"with", Tok::With},
      {"yield", Tok::Yield}};
  // Each hard keyword must map to its own Tok.
  for (const auto& [text, kind] : keywords) EXPECT_EQ(keyword_kind(text), kind) << text;
  // The last four entries are soft keywords and plain names; like the near misses, they must stay
  // Tok::Name.
  for (const char* name : {"Falsy", "Nones", "Tru", "an", "asa", "asyncs", "awaits", "breaks",
                           "classy", "continued", "dex", "dell", "elf", "elsa", "excepts",
                           "final", "fort", "frog", "globe", "ix", "imports", "io", "lam",
                           "nonlocals", "nod", "ox", "pas", "raised", "returns", "tree",
                           "whale", "wish", "yields", "match", "case", "type", "_", "x"}) {
    EXPECT_EQ(keyword_kind(name), Tok::Name) << name;
  }
}
