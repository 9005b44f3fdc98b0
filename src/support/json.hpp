#pragma once
// The one JSON reader and writer of the translation side: compile requests, link units,
// format registries, compiled artifacts, the Fluent syntax tree's JSON form, diagnostics and
// browser artifacts all go through it.
//
// Contract of the reader
// - Strict JSON (RFC 8259) over UTF-8: no comments, no trailing commas, no NaN, no leading
//   zeros, no control characters in strings, no lone surrogate escapes, no malformed UTF-8.
//   Whitespace is space, tab, LF and CR.
// - Arrays and objects nest at most kMaxDepth (127) levels; opening the 128th level fails with
//   "recursion limit exceeded". Skipped values count too, so hostile nesting is refused
//   everywhere, and no walk recurses deeper than that.
// - Pull style with a sticky error: every reading call returns false once the reader has
//   failed, and the first error is kept (`error()`, `take_error()`). A caller reads its
//   document front to back and stops at the first false.
// - Errors carry serde_json's texts and positions, the wording the formats' messages use:
//     "EOF while parsing a value" (an empty or blank text), "trailing characters",
//     "invalid type: {found}, expected {expected}", "invalid value: integer `{}`, expected {}",
//     "unknown field `{}`, expected {fields}" / "unknown field `{}`, there are no fields",
//     "duplicate field `{}`", "missing field `{}`", "invalid length {}, expected {}",
//     "unknown variant `{}`, expected {words}", "recursion limit exceeded",
//   plus the syntax texts ("expected `:`", "expected `,` or `}`", "key must be a string",
//   "trailing comma", "invalid number", "invalid escape", "lone leading surrogate in hex
//   escape", "unexpected end of hex escape", "EOF while parsing a string", ...).
//   `Error::to_string()` appends " at line {L} column {C}": L is 1-based; C counts the bytes
//   after the last LF before the position (so it is 0 at a line start). The position is
//   the last byte consumed, or the offending byte itself (1-based) for syntax faults:
//     - after a scalar that has the wrong type or range (after `null`, after `5`);
//     - before `[` or `{` found where a scalar was expected;
//     - after the key's closing quote for "unknown field" and "duplicate field" (whitespace
//       after the key is skipped first);
//     - after the closing `}` for "missing field" and after `]` for "invalid length";
//     - after the closing quote of the word for "unknown variant";
//     - at the offending `[`/`{` (1-based) for "recursion limit exceeded" and at the first
//       offending byte for "trailing characters", "expected value" and the other syntax faults.
// - Integers are exact: a number without fraction or exponent is an integer of any size
//   ("-0" is the integer 0), and reading it into a fixed-width type checks the range
//   ("invalid value: integer `2147483648`, expected i32"). A number with a fraction or an
//   exponent is a float and is refused where an integer is expected ("invalid type: floating
//   point `1.5`, expected i32"); a float beyond the double range is "number out of range".
// - Descriptions of a value of the wrong type: "null", "boolean `true`", "integer `5`",
//   "floating point `1.5`" (shortest round trip, positional, ".0" added when integral),
//   "string " and the text in quoted form (support/quoted.hpp), "sequence", "map".
// - Records (read_record) are objects with their keys in any order, or arrays of their
//   field values in declared order. Each record chooses whether unknown keys are refused or
//   skipped (their values are still checked for well-formedness). A repeated key is refused
//   even when its first value was null. Missing required fields are reported in declared
//   order after the closing brace; in the array form the index in "invalid length" is that
//   of the first required field without an element, and elements beyond the last field
//   fail with "trailing characters". Defaults are the caller's: fields not given are simply
//   never visited, so a caller initialises its record with the defaults first.
// - Enumerations (read_enum) are a string holding one of the words, or an object with the
//   word as its only key and null as its value ({"short":null}).
// - Maps (read_map) are objects with any string keys; the caller decides what a repeated key
//   does (the formats keep the later value).
// - Texts handed out as std::string_view point into the input or into the reader's scratch
//   buffer: they stay valid until the next call on the reader. Copy them before reading on.
// - Inputs longer than 4 GiB are refused with "JSON text is too long".
//
// Contract of the writer
// - Compact output, no whitespace, appended to a caller's std::string. Keys are written in
//   the order the caller gives them; sorting maps is the caller's job (std::map<std::string>
//   already iterates in byte order).
// - Strings: `"` and `\` get a backslash; U+0008, U+0009, U+000A, U+000C, U+000D are \b \t \n
//   \f \r; other bytes below 0x20 are \u00XX with lower-case hex digits; everything else
//   ("/", DEL, U+2028, U+2029, bidi marks, all non-ASCII) is written as its UTF-8 bytes.
//   These bytes are hashed into revisions, so they are part of the formats.
// - Integers in decimal, "-" only before a negative value; booleans; null. No floats.
// - The writer never produces what the reader refuses: nesting past kMaxDepth fails with
//   "recursion limit exceeded" and a string that is not valid UTF-8 fails with "string is
//   not valid UTF-8". Its errors have no position (line 0). After an error, further calls do
//   nothing; test `ok()` once at the end.

#include "support/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velto::support::json {

inline constexpr uint32_t kMaxDepth = 127;

struct Error {
  std::string message;  // the description, without position
  uint32_t line = 0;    // 1-based; 0 when the error has no position
  uint32_t column = 0;  // bytes after the last LF before the position

  // The message, followed by " at line {line} column {column}" when the line is not 0.
  std::string to_string() const;
};

template <class T>
using Result = support::Result<T, Error>;

// A non-owning reference to a callable, for the reader's callbacks (no allocation). Use it
// only as a parameter: it does not keep a temporary lambda alive beyond the call.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Message texts, for callers that raise the same errors themselves.
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`" (the words in the order given).
std::string one_of(std::span<const std::string_view> names);
std::string unknown_field_message(std::string_view key, std::span<const std::string_view> fields);
std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> words);
std::string invalid_length_message(size_t length, std::string_view expected);
std::string invalid_type_message(std::string_view found, std::string_view expected);
// Rust's Display form of a double as the deserializer prints it: shortest round trip,
// positional, with ".0" added when it has no fraction ("1.5", "-0.0", "100000000000000000000.0").
std::string float_text(double value);

enum class UnknownKeys : uint8_t {
  Reject,  // "unknown field `{}`, expected ..."
  Skip,    // the value is checked and dropped
};

// The shape of one record. `name` gives the texts "struct {name}" (the expectation of the
// object form) and "struct {name} with {n} element(s)" (that of the array form).
struct RecordShape {
  std::string_view name;
  std::span<const std::string_view> fields;  // declared order; at most 64
  uint64_t required = 0;                     // bit i: field i must be given
  UnknownKeys unknown = UnknownKeys::Reject;
};

// First byte class of the next value.
enum class Token : uint8_t {
  Null,
  Bool,
  Number,
  String,
  Array,
  Object,
  End,    // end of input
  Other,  // a byte that starts no value
  Error,  // the reader has failed
};

class Reader {
 public:
  explicit Reader(std::string_view text);

  bool failed() const { return failed_; }
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }
  // Bytes consumed so far.
  size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // After the document's value: only whitespace may follow ("trailing characters").
  bool finish();

  // Class of the next value (whitespace skipped, nothing consumed). After next_key() this
  // also reads the colon, so it may fail.
  Token peek();

  // Scalars. Each consumes one value; a value of another kind fails with "invalid type".
  bool read_null();                                       // expected "unit"
  bool read_bool(bool& out, std::string_view expected = "a boolean");
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_string_view(std::string_view& out, std::string_view expected = "a string");
  bool read_u32(uint32_t& out) { return read_unsigned(out, UINT32_MAX, "u32"); }
  bool read_u64(uint64_t& out);
  bool read_i32(int32_t& out);
  bool read_i64(int64_t& out);
  // The raw text of an integer (for values beyond 64 bits); a float fails as above.
  bool read_integer_text(std::string_view& out, std::string_view expected);
  // Any number, as its literal text.
  bool read_number(std::string_view& literal, std::string_view expected = "a number");
  // Any one value, checked and dropped.
  bool skip_value();

  // Enumerations: `out` is the index of the word in `words`.
  bool read_enum(std::span<const std::string_view> words, size_t& out);

  // A record: `field(reader, index)` is called for each field given, with the reader at its
  // value, and must consume exactly that value. Returns false on any failure.
  bool read_record(const RecordShape& shape, FunctionRef<bool(Reader&, size_t)> field);
  // An object with any keys: `entry(reader, key)` reads the value of each member in order.
  // `expected` is the text for a value that is no object ("a map").
  bool read_map(std::string_view expected, FunctionRef<bool(Reader&, std::string_view)> entry);
  // An array: `element(reader, index)` reads each element in order.
  bool read_seq(std::string_view expected, FunctionRef<bool(Reader&, size_t)> element);

  // Low-level container walk, for shapes the helpers above do not cover (tuples, tagged
  // unions). begin_* fail with "invalid type" when the value is no object/array.
  //   begin_array(); while (next_element()) { read one value } ; if (failed()) ...; end_array();
  //   begin_object(); while (next_key(k)) { read or skip one value }; ...; end_object();
  // next_* return false at the closing bracket (left for end_*) or on failure.
  bool begin_object(std::string_view expected);
  bool next_key(std::string_view& key);
  bool end_object();
  bool begin_array(std::string_view expected);
  bool next_element();
  bool end_array();

  // Raise an error of the caller's own. fail() places it at the current offset (after the
  // value just read). fail_in_container() places it as the record errors are placed: after
  // whitespace and, when the next byte closes a container, after that byte.
  bool fail(std::string message);
  bool fail_in_container(std::string message);

  // Look-ahead: save the state, read on, and return to it (for tagged unions).
  struct Checkpoint {
    size_t pos;
    uint32_t depth;
    bool colon_pending;
  };
  Checkpoint save() const { return {pos_, depth_, colon_pending_}; }
  void restore(const Checkpoint& c) {
    pos_ = c.pos;
    depth_ = c.depth;
    colon_pending_ = c.colon_pending;
  }

 private:
  bool read_unsigned(uint32_t& out, uint64_t max, std::string_view expected);
  bool read_integer(int64_t& out, int64_t min, int64_t max, std::string_view expected);
  int value_start();  // next byte of a value, -1 at the end, -2 on failure
  void skip_ws();
  bool eat_colon();
  bool enter();
  bool take_first();
  bool next_member(char close, const char* eof_message, const char* comma_message, char& c);
  bool ident(std::string_view rest);
  bool number(std::string_view& literal, bool& integral);
  bool string_body(std::string_view& out);
  bool escape(std::string& out);
  bool skip_string();
  bool invalid_type(std::string_view expected);
  bool integer_value(std::string_view literal, int64_t min, int64_t max, uint64_t umax,
                     std::string_view expected, int64_t* sout, uint64_t* uout);
  bool float_error(std::string_view literal, std::string_view expected);
  bool fail_at(size_t index, std::string message);
  bool fail_here(std::string message) { return fail_at(pos_, std::move(message)); }
  bool fail_peek(const char* message);
  bool fail_eof_or_peek(const char* eof_message, const char* message);

  std::string_view text_;
  size_t pos_ = 0;
  uint32_t depth_ = 0;
  bool colon_pending_ = false;
  bool failed_ = false;
  uint64_t first_[2] = {0, 0};  // bit d: the container at depth d has no member yet
  Error error_;
  std::string scratch_;
};

// An array ("a sequence") whose elements `read_one(reader, T&)` reads in turn; `out` is
// replaced by them.
template <class T, class F>
bool read_list(Reader& r, std::vector<T>& out, F read_one) {
  out.clear();
  return r.read_seq("a sequence", [&](Reader& r, size_t) {
    T value;
    if (!read_one(r, value)) return false;
    out.push_back(std::move(value));
    return true;
  });
}

// An array of strings; `out` is replaced.
inline bool read_string_list(Reader& r, std::vector<std::string>& out) {
  return read_list(r, out, [](Reader& r, std::string& s) { return r.read_string(s); });
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  bool ok() const { return !failed_; }
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Inside an object: the key of the next value.
  void key(std::string_view name);
  void string(std::string_view text);
  void u64(uint64_t value);
  void i64(int64_t value);
  void boolean(bool value);
  void null();
  // A number given as JSON text (a Value's literal); refused unless it is a JSON number.
  void number_literal(std::string_view literal);

 private:
  bool value_prefix();
  void open(char bracket);
  void close(char bracket);
  void fail(const char* message);

  std::string& out_;
  uint32_t depth_ = 0;
  bool after_key_ = false;
  bool failed_ = false;
  uint64_t first_[2] = {0, 0};  // bit d: the container at depth d has no member yet
  Error error_;
};

// Appends `text` as a JSON string with the writer's escaping. Returns false (and writes
// nothing) when `text` is not valid UTF-8.
bool append_string(std::string& out, std::string_view text);
// The same, never failing: malformed bytes are written as U+FFFD. For last-resort texts.
void append_string_lossy(std::string& out, std::string_view text);

// A parsed document, for consumers that need random access. Objects keep their members in
// source order, repeated keys included. Numbers keep their literal text.
struct Member;
struct Value {
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's contents, or a number's literal
  std::vector<Value> items;
  std::vector<Member> members;
  uint32_t offset = 0;  // byte offset of the value's first byte
};
struct Member {
  std::string key;
  Value value;
};

// One value at the reader's position.
bool read_value(Reader& reader, Value& out);
// A whole document: the value, then only whitespace.
Result<Value> parse(std::string_view text);
void write_value(Writer& writer, const Value& value);

}  // namespace velto::support::json
