// Lexer: token kinds, decoded values, numbers, escapes and lexical errors.
#include <gtest/gtest.h>

#include <cmath>

#include "concat.hpp"
#include "jssyntax/lexer.hpp"
#include "test_util.hpp"

using namespace velto::jssyntax;

namespace {

// Holds the arena and error list the Lexer is built on, together with the tokens it produced, so
// all of them live as long as one Scan.
struct Scan {
  Arena arena;
  std::vector<SyntaxError> errors;
  std::vector<Token> tokens;
};

// Reads tokens up to and including Eof. A FatalError ends the scan quietly and keeps the tokens
// and errors recorded so far, so error tests look at s.errors instead of catching the exception.
void scan_all(std::string_view src, Scan& s) {
  Lexer lex(src, s.arena, s.errors);
  try {
    while (true) {
      Token t = lex.next();
      s.tokens.push_back(t);
      if (t.type == Tok::Eof) break;
    }
  } catch (const FatalError&) {
  }
}

Token first_token(std::string_view src, Scan& s) {
  scan_all(src, s);
  // A default Token comes back when a fatal error stopped the scan before any token was read.
  return s.tokens.empty() ? Token{} : s.tokens[0];
}

TEST(JsLexer, Numbers) {
  struct Case { const char* src; double value; };
  // 9007199254740993 is 2^53+1, halfway between 2^53 and 2^53+2, and rounds to the even 2^53.
  // Likewise 0x20000000000003 is 2^53+3, halfway between +2 and +4, and rounds to +4 =
  // 9007199254740996. 0x1fffffffffffff is 2^53-1 and stays exact.
  const Case cases[] = {
      {"0", 0}, {"42", 42}, {"1_000", 1000}, {"0x1F", 31}, {"0xff", 255},
      {"0o17", 15}, {"0b101", 5}, {".5", 0.5}, {"1e3", 1000}, {"1.5E-2", 0.015},
      {"9007199254740993", 9007199254740992.0}, {"1_0.0_1", 10.01},
      // Past 2^53 the value is rounded once, to nearest even.
      {"0x20000000000001", 9007199254740992.0}, {"0x20000000000003", 9007199254740996.0},
      {"0b100000000000000000000000000000000000000000000000000011", 9007199254740996.0},
      {"0o400000000000000003", 9007199254740996.0}, {"0x1fffffffffffff", 9007199254740991.0},
  };
  for (const auto& c : cases) {
    Scan s;
    Token t = first_token(c.src, s);
    EXPECT_EQ(t.type, Tok::Number) << c.src;
    EXPECT_DOUBLE_EQ(t.number, c.value) << c.src;
    // A valid literal must also leave the error list empty.
    EXPECT_TRUE(s.errors.empty()) << c.src;
  }
}

TEST(JsLexer, NumberErrors) {
  struct Case { const char* src; const char* message; };
  // Source is scanned as module code, so "07" and even "08", any decimal with a leading zero, are
  // refused as octal.
  const Case cases[] = {
      {"1__0", "Invalid numeric separator"}, {"1_", "Invalid numeric separator"},
      {"0_1", "Numeric separator can not be used after leading 0"},
      {"07", "Octal literals are not allowed in strict mode"},
      {"08", "Octal literals are not allowed in strict mode"},
      {"0x", "Expected number in radix 16"}, {"1e", "Invalid number"},
      {"1.5n", "Invalid BigInt literal"}, {"1e3n", "Invalid BigInt literal"},
      {"1._5", "Invalid numeric separator"}, {"3x", "Identifier directly after number"},
  };
  for (const auto& c : cases) {
    Scan s;
    scan_all(c.src, s);
    ASSERT_FALSE(s.errors.empty()) << c.src;
    // Only the first error is compared, because later ones may follow from the first.
    EXPECT_EQ(s.errors[0].message, c.message) << c.src;
  }
}

TEST(JsLexer, BigInt) {
  Scan s;
  Token t = first_token("123_456n", s);
  EXPECT_EQ(t.type, Tok::BigInt);
  // A BigInt keeps its source digits, separators included, instead of a computed double.
  EXPECT_EQ(t.value, "123_456");
}

TEST(JsLexer, StringEscapes) {
  struct Case { const char* src; std::string value; };
  const Case cases[] = {
      {R"('a\nb')", "a\nb"}, {R"("\x41\u0042\u{43}")", "ABC"}, {R"('\0')", std::string(1, '\0')},
      {"'a\\\nb'", "ab"}, {R"('\uD83D\uDE00')", "\xF0\x9F\x98\x80"}, {R"('\q')", "q"},
      {"'\xE2\x80\xA8'", "\xE2\x80\xA8"},  // LINE SEPARATOR is allowed in strings
  };
  for (const auto& c : cases) {
    Scan s;
    Token t = first_token(c.src, s);
    EXPECT_EQ(t.type, Tok::String) << c.src;
    EXPECT_EQ(std::string(t.value), c.value) << c.src;
    EXPECT_TRUE(s.errors.empty()) << c.src;
  }
}

TEST(JsLexer, StringErrors) {
  struct Case { const char* src; const char* message; };
  // \08 and \8 are refused like \1: a digit after the backslash is treated as an octal escape in
  // strict code.
  const Case cases[] = {
      {R"('\1')", "Octal escape sequences are not allowed in strict mode"},
      {R"('\08')", "Octal escape sequences are not allowed in strict mode"},
      {R"('\8')", "Octal escape sequences are not allowed in strict mode"},
      {R"('\x4')", "Bad character escape sequence"},
      {R"('\u{110000}')", "Bad character escape sequence"},
      {"'a\nb'", "Unterminated string constant"},
  };
  for (const auto& c : cases) {
    Scan s;
    scan_all(c.src, s);
    ASSERT_FALSE(s.errors.empty()) << c.src;
    EXPECT_EQ(s.errors[0].message, c.message) << c.src;
  }
}

TEST(JsLexer, IdentifiersUseUnicodeProperties) {
  struct Case { const char* src; std::string name; bool escaped; };
  // Unicode escapes are decoded into the name and set `escaped`. A ZERO WIDTH NON-JOINER may
  // continue a name.
  const Case cases[] = {
      {"abc", "abc", false}, {"$_a1", "$_a1", false}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},
      {"\\u0061b", "ab", true}, {"a\\u{62}", "ab", true}, {"a\xE2\x80\x8C", "a\xE2\x80\x8C", false},
      {"\xE2\x84\x98", "\xE2\x84\x98", false},  // U+2118 is ID_Start (Other_ID_Start)
  };
  for (const auto& c : cases) {
    Scan s;
    Token t = first_token(c.src, s);
    EXPECT_EQ(t.type, Tok::Name) << c.src;
    EXPECT_EQ(std::string(t.value), c.name) << c.src;
    EXPECT_EQ(t.escaped, c.escaped) << c.src;
    EXPECT_TRUE(s.errors.empty()) << c.src;
  }
  Scan bad;
  // The escape decodes to '0', which may continue a name but cannot start one, so the escape
  // itself is reported.
  scan_all("\\u0030x", bad);  // '0' cannot start an identifier
  ASSERT_FALSE(bad.errors.empty());
  EXPECT_EQ(bad.errors[0].message, "Invalid Unicode escape");
  Scan sym;
  scan_all("a\xE2\x82\xAC", sym);  // U+20AC EURO SIGN is not ID_Continue
  ASSERT_FALSE(sym.errors.empty());
  EXPECT_EQ(sym.errors[0].message, "Unexpected character");
}

TEST(JsLexer, EscapedKeywordsKeepTheirKeyword) {
  Scan s;
  Token t = first_token("v\\u0061r", s);
  EXPECT_EQ(t.kw, Kw::Var);
  EXPECT_TRUE(t.escaped);
  EXPECT_EQ(jstest::first_error("v\\u0061r x = 1;"), "The keyword 'var' is reserved");
}

TEST(JsLexer, LineTerminatorsAndComments) {
  Scan s;
  // Tokens are a, b, c, d and then `<`. b follows a block comment holding a newline, c follows a
  // line comment, and d follows U+2028.
  scan_all("a /* x\n */ b // c\n c \xE2\x80\xA8 d <!-- e", s);
  ASSERT_GE(s.tokens.size(), 5u);
  EXPECT_FALSE(s.tokens[0].newline_before);
  EXPECT_TRUE(s.tokens[1].newline_before);  // multi-line comment counts as a line break
  EXPECT_TRUE(s.tokens[2].newline_before);
  EXPECT_TRUE(s.tokens[3].newline_before);  // U+2028
  EXPECT_EQ(s.tokens[4].type, Tok::Lt);     // no HTML-like comments in modules
}

TEST(JsLexer, TemplatesCookAndKeepRaw) {
  // A tagged template may hold an invalid escape such as \x. Its part is only flagged, while the
  // same escape untagged is an error (see the last check).
  auto tree = parse_module("tag`a\\x\r\nb${c}\\u{41}`");
  ASSERT_TRUE(tree.ok());
  ASSERT_TRUE(tree->errors.empty());
  const Node* tpl = tree->program->item(0)->expression()->quasi();
  // The three items are the quasi before ${c}, the expression c and the tail quasi.
  ASSERT_EQ(tpl->count, 3u);
  EXPECT_TRUE(tpl->items[0]->has(flag::InvalidEscape));
  // text2 holds the raw text and keeps the backslash of \x; text holds the cooked value, so the
  // tail reads "A".
  EXPECT_EQ(tpl->items[0]->text2(), "a\\x\nb");  // CR LF normalised in the raw text
  EXPECT_EQ(tpl->items[2]->text(), "A");
  EXPECT_TRUE(tpl->items[2]->has(flag::Tail));
  EXPECT_EQ(jstest::first_error("`\\x`"), "Bad escape sequence in untagged template literal");
}

TEST(JsLexer, RegexFlagsAndPatterns) {
  struct Case { const char* src; const char* message; };
  // Most messages come from validating the pattern after the literal is scanned; first_error gives
  // "" when there is none.
  const Case cases[] = {
      {"/a/gg", "Duplicate regular expression flag"},
      {"/a/x", "Invalid regular expression flag"},
      {"/a/uv", "Invalid regular expression flag"},
      {"/(?<n>a)(?<n>b)/", "Invalid regular expression: Duplicate capture group name"},
      {"/a**/", "Invalid regular expression: Nothing to repeat"},
      {"/x{2,1}/", "Invalid regular expression: numbers out of order in {} quantifier"},
      {"/[z-a]/", "Invalid regular expression: Range out of order in character class"},
      {"/\\p{Foo}/u", "Invalid regular expression: Invalid property name"},
      {"/\\u{110000}/u", "Invalid regular expression: Invalid unicode escape"},
      {"/\\-/u", "Invalid regular expression: Invalid escape"},
      {"/{/u", "Invalid regular expression: Lone quantifier brackets"},
      {"/(?<a>.)\\k<b>/", "Invalid regular expression: Invalid named capture referenced"},
      {"/[^\\p{RGI_Emoji}]/v", "Invalid regular expression: Negated character class may contain strings"},
      {"/[a&&&b]/v", "Invalid regular expression: Invalid character in character class"},
      {"/(?i:a)/", "Invalid regular expression: Invalid group"},
      {"/\\1/u", "Invalid regular expression: Invalid escape"},
  };
  for (const auto& c : cases) EXPECT_EQ(jstest::first_error(c.src), c.message) << c.src;
  // Annex B forms without the u flag, and valid unicode-mode forms.
  for (const char* ok : {"/]/", "/{/", "/a{1,/", "/\\1/", "/\\8/", "/\\c/", "/[\\d-a]/",
                         "/(?=a)*/", "/\\k/", "/\\p{Script=Greek}/u", "/[\\q{abc|d}]/v",
                         "/\\p{Basic_Emoji}/v", "/(?<\\u{1d49c}>.)/", "/[/]/", "/a/dgimsy"})
    EXPECT_EQ(jstest::first_error(ok), "") << ok;
}

// Group names past the few compared one by one: the same errors, over the whole literal, and
// the first one the pattern meets (a duplicate during the scan, a missing reference after it).
TEST(JsLexer, RegexNamedGroupsAtEverySize) {
  const std::string dup = "Invalid regular expression: Duplicate capture group name";
  const std::string missing = "Invalid regular expression: Invalid named capture referenced";
  const std::string unmatched = "Invalid regular expression: Unmatched ')'";
  // The sizes run past 16 and up to 3000, so both the few names compared one by one and the many
  // found through an index are covered.
  for (int n : {1, 15, 16, 17, 18, 40, 3000}) {
    std::string groups, refs;
    for (int i = 0; i < n; ++i) {
      groups += "(?<g" + std::to_string(i) + ">x)";
      refs += "\\k<g" + std::to_string(i) + ">";
    }
    // The name of the last group, used to repeat the final name of the run.
    const std::string last = velto::testing::concat("g", std::to_string(n - 1));
    struct Case { std::string pattern; std::string message; };
    const Case cases[] = {
        {groups + refs, ""},
        {refs + groups, ""},  // a reference may come before its group
        {groups + "(?<" + last + ">y)", dup},
        {groups + "(?<g0>y)", dup},
        {"(?<" + last + ">y)" + groups, dup},
        {groups + "\\k<missing>", missing},
        {groups + "\\k<G0>", missing},
        {"\\k<missing>" + groups + "(?<g0>y)", dup},
        {groups + "(?<g0>y)" + ")", dup},
        {"\\k<missing>" + groups + ")", unmatched},
    };
    for (const auto& c : cases) {
      for (const char* flags : {"", "u"}) {
        // The literal starts at offset 4, after "x = ", and ends before the trailing ';', so each
        // error must span exactly [4, size - 1).
        const std::string src = "x = /" + c.pattern + "/" + flags + ";";
        auto tree = velto::jssyntax::parse_module(src);
        ASSERT_TRUE(tree.ok());
        const auto& errors = tree->errors;
        if (c.message.empty()) {
          EXPECT_TRUE(errors.empty()) << n << " " << c.pattern.substr(0, 80);
          continue;
        }
        // Exactly one error per literal. When a missing reference and a duplicate both occur, the
        // duplicate met during the scan wins, and an unmatched ')' wins over a missing reference.
        ASSERT_EQ(errors.size(), 1u) << n << " " << c.pattern.substr(0, 80);
        EXPECT_EQ(errors[0].message, c.message) << n << " " << c.pattern.substr(0, 80);
        EXPECT_EQ(errors[0].start, 4u);
        EXPECT_EQ(errors[0].end, src.size() - 1);
      }
    }
  }
}

}  // namespace
