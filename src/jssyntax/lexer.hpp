#pragma once
// Tokenizer of module code. The parser drives it token by token; a `/` or `/=` in operand
// position is rescanned as a regular expression, a `}` that closes a template substitution is
// rescanned as the next template piece.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jssyntax/ast.hpp"
#include "jssyntax/parser.hpp"

namespace velto::jssyntax {

enum class Tok : uint8_t {
  Eof, Name, PrivateName, Number, BigInt, String, Template, Regex,
  LBrace, RBrace, LParen, RParen, LBracket, RBracket, Dot, Ellipsis, Semi, Comma, Colon,
  Question, QuestionDot, Arrow,
  // operators, grouped so that ranges can be tested
  Lt, Gt, LtEq, GtEq, Eq, NotEq, StrictEq, StrictNotEq, Plus, Minus, Star, Slash, Percent,
  StarStar, PlusPlus, MinusMinus, Shl, Sar, Shr, Amp, Pipe, Caret, Bang, Tilde, AmpAmp,
  PipePipe, QuestionQuestion,
  Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign, StarStarAssign,
  ShlAssign, SarAssign, ShrAssign, AmpAssign, PipeAssign, CaretAssign, AmpAmpAssign,
  PipePipeAssign, QuestionQuestionAssign,
};

// Reserved and contextual words recognised on Name tokens written without escapes.
enum class Kw : uint8_t {
  None,
  // reserved words
  Await, Break, Case, Catch, Class, Const, Continue, Debugger, Default, Delete, Do, Else, Enum,
  Export, Extends, False, Finally, For, Function, If, Import, In, Instanceof, New, Null, Return,
  Super, Switch, This, Throw, True, Try, Typeof, Var, Void, While, With, Yield,
  // reserved in strict mode code
  Implements, Interface, Let, Package, Private, Protected, Public, Static,
  // contextual words
  As, Async, From, Get, Meta, Of, Set, Target, Eval, Arguments, Constructor, Prototype,
};

inline bool is_reserved_word(Kw k) { return k >= Kw::Await && k <= Kw::Static; }

struct Token {
  Tok type = Tok::Eof;
  Kw kw = Kw::None;        // keyword of the decoded name (also set when escaped)
  bool newline_before = false;
  bool escaped = false;     // the name or string was written with escapes
  bool tail = false;        // template piece ends with a backtick
  bool invalid_escape = false;  // template piece without a cooked value
  bool lone_surrogate = false;  // string with an unpaired surrogate escape
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t octal_pos = UINT32_MAX;  // legacy octal escape in a string
  std::string_view value;   // decoded name, string value, cooked template, regex pattern
  std::string_view raw;     // template raw text, regex flags
  double number = 0;
  uint32_t invalid_escape_pos = 0;
};

class Lexer {
 public:
  Lexer(std::string_view src, Arena& arena, std::vector<SyntaxError>& errors);

  // Scans the next token after `pos_`. Fatal lexical errors are thrown as FatalError.
  Token next();
  Token rescan_regex(const Token& slash);
  Token rescan_template_continuation(const Token& rbrace);

  uint32_t pos() const { return pos_; }
  void reset(uint32_t pos) { pos_ = pos; }
  std::string_view source() const { return src_; }

  void error(uint32_t start, uint32_t end, std::string msg);
  [[noreturn]] void fatal(uint32_t start, uint32_t end, std::string msg);

 private:
  bool skip_space();  // returns whether a line terminator was crossed
  Token scan_name(uint32_t start, bool is_private);
  Token scan_number(uint32_t start);
  Token scan_string(uint32_t start, char quote);
  Token scan_template(uint32_t start);
  Token punct(Tok t, uint32_t start, uint32_t len);
  char32_t peek_cp(size_t at, size_t& len) const;
  bool read_identifier_escape(std::string& out, bool start);
  int hex_value(size_t at) const;
  char32_t read_code_point_escape(uint32_t esc_start, bool& ok);
  enum class EscapeKind { Done, Invalid, Digit };
  EscapeKind read_escape(bool& lone_surrogate);

  std::string_view src_;
  Arena& arena_;
  std::vector<SyntaxError>& errors_;
  uint32_t pos_ = 0;
  std::string buf_;
};

struct FatalError {};

bool is_id_start(char32_t c);
bool is_id_continue(char32_t c);
bool is_line_terminator(char32_t c);
Kw keyword_of(std::string_view name);

}  // namespace velto::jssyntax
