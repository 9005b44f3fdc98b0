// Writer and reader of the stored JSON form (see json_form.hpp).

#include "fluent/json_form.hpp"

#include <string>

namespace velto::fluent::json_form {

using support::json::Reader;
using support::json::RecordShape;
using support::json::Token;
using support::json::UnknownKeys;
using support::json::Writer;

namespace {

using K = InlineExpression::Kind;

// Writes an Identifier as an object whose only key is "name", holding the slice triple; an
// identifier "hello" at offsets 0..5 becomes {"name":["hello",0,5]}.
void write_identifier(Writer& w, const Identifier& id) {
  w.begin_object();
  w.key("name");
  write_slice(w, id.name);
  w.end_object();
}

// An absent identifier is written as JSON null, which read_optional_identifier recognises by
// peeking for Token::Null.
void write_optional_identifier(Writer& w, const std::optional<Identifier>& id) {
  if (id) write_identifier(w, *id);
  else w.null();
}

// Opens an object and writes "type" as its first key, then leaves the object open; each caller
// adds its own keys and must close it with end_object.
void write_tagged(Writer& w, std::string_view type) {
  w.begin_object();
  w.key("type");
  w.string(type);
}

void write_expression(Writer& w, const Expression& e);

void write_inline(Writer& w, const InlineExpression& e);

// The positional arguments go in one array and the named ones in another, in source order. Each
// NamedArgument is a tagged object closed inside the loop; the final end_object closes the
// CallArguments object opened by write_tagged.
void write_arguments(Writer& w, const CallArguments& a) {
  write_tagged(w, "CallArguments");
  w.key("positional");
  w.begin_array();
  for (const InlineExpression& p : a.positional) write_inline(w, p);
  w.end_array();
  w.key("named");
  w.begin_array();
  for (const NamedArgument& n : a.named) {
    write_tagged(w, "NamedArgument");
    w.key("name");
    write_identifier(w, n.name);
    w.key("value");
    write_inline(w, n.value);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Each case opens exactly one tagged object, and the single end_object after the switch closes it,
// so a new case must leave exactly one object open.
void write_inline(Writer& w, const InlineExpression& e) {
  switch (e.kind) {
    case K::StringLiteral:
    case K::NumberLiteral:
      // The two literal kinds have the same shape and differ only in their tag.
      write_tagged(w, e.kind == K::StringLiteral ? "StringLiteral" : "NumberLiteral");
      w.key("value");
      write_slice(w, e.value);
      break;
    case K::FunctionReference:
      write_tagged(w, "FunctionReference");
      w.key("id");
      write_identifier(w, e.id);
      w.key("arguments");
      // arguments is dereferenced without a check; the parser makes a FunctionReference only after
      // its call arguments have been read, so they are always set there.
      write_arguments(w, *e.arguments);
      break;
    case K::MessageReference:
      write_tagged(w, "MessageReference");
      w.key("id");
      write_identifier(w, e.id);
      w.key("attribute");
      write_optional_identifier(w, e.attribute);
      break;
    case K::TermReference:
      write_tagged(w, "TermReference");
      w.key("id");
      write_identifier(w, e.id);
      w.key("attribute");
      write_optional_identifier(w, e.attribute);
      w.key("arguments");
      // A term reference may have no call arguments, which is written as null.
      if (e.arguments) write_arguments(w, *e.arguments);
      else w.null();
      break;
    case K::VariableReference:
      write_tagged(w, "VariableReference");
      w.key("id");
      write_identifier(w, e.id);
      break;
    case K::Placeable:
      write_tagged(w, "Placeable");
      w.key("expression");
      // The nested expression may itself be a select expression, so this recurses through
      // write_expression.
      write_expression(w, *e.expression);
      break;
  }
  w.end_object();
}

// A plain expression is written as its inline expression with no wrapper. A select expression is
// an untagged object {selector, variants}, and the reader tells it apart from an inline expression
// by those two keys (see peek_tag).
void write_expression(Writer& w, const Expression& e) {
  if (!e.is_select) return write_inline(w, e.inline_expression);
  w.begin_object();
  w.key("selector");
  write_inline(w, e.inline_expression);
  w.key("variants");
  w.begin_array();
  for (const Variant& v : e.variants) {
    write_tagged(w, "Variant");
    w.key("key");
    // The key is a nested tagged object: number keys keep their text under "value" and identifier
    // keys under "name", e.g. {"type":"NumberLiteral","value":["1",40,41]}. The end_object below
    // closes the key; the one after "default" closes the Variant.
    write_tagged(w, v.key.is_number ? "NumberLiteral" : "Identifier");
    w.key(v.key.is_number ? "value" : "name");
    write_slice(w, v.key.value);
    w.end_object();
    w.key("value");
    write_pattern(w, v.value);
    w.key("default");
    w.boolean(v.is_default);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Finishes a Message or Term object that write_message or write_term opened: it writes attributes
// and comment, then closes that object, so those callers must not close it themselves.
void write_entry_tail(Writer& w, const std::vector<Attribute>& attributes, const std::optional<Comment>& comment) {
  w.key("attributes");
  w.begin_array();
  for (const Attribute& a : attributes) {
    w.begin_object();
    w.key("id");
    write_identifier(w, a.id);
    w.key("value");
    write_pattern(w, a.value);
    w.end_object();
  }
  w.end_array();
  w.key("comment");
  if (comment) {
    w.begin_object();
    w.key("content");
    w.begin_array();
    for (const SourceSlice& line : comment->content) write_slice(w, line);
    w.end_array();
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
}

// ---- reading ----

template <size_t N>
RecordShape shape(std::string_view name, const std::string_view (&fields)[N], uint64_t required) {
  // In every call here, `required` has one bit per field in kFields order (bit i for kFields[i]),
  // e.g. 0b110 for CallArguments requires "positional" and "named" but not "type". Unknown keys
  // are skipped, not rejected.
  return RecordShape{name, fields, required, UnknownKeys::Skip};
}

bool read_identifier(Reader& r, Identifier& out) {
  static constexpr std::string_view kFields[] = {"name"};
  // Identifier has a single field, so the field index passed to the lambda can be ignored.
  return r.read_record(shape("Identifier", kFields, 1), [&](Reader& r, size_t) { return read_slice(r, out.name); });
}

bool read_optional_identifier(Reader& r, std::optional<Identifier>& out) {
  // A null leaves `out` empty; anything else is read as an Identifier into a newly emplaced value.
  if (r.peek() == Token::Null) return r.read_null();
  out.emplace();
  return read_identifier(r, *out);
}

// Finds the "type" of a tagged object without consuming it; `select` tells whether the
// object has "selector" or "variants" keys.
bool peek_tag(Reader& r, std::string& tag, bool* select, std::string_view expected) {
  // The whole object is scanned and the reader is then restored to this checkpoint, so the typed
  // reader that follows reads the object again from its first key.
  Reader::Checkpoint start = r.save();
  if (!r.begin_object(expected)) return false;
  bool found = false;
  std::string_view key;
  while (r.next_key(key)) {
    // Only the first "type" key counts; a repeated one falls through to skip_value below.
    if (key == "type" && !found) {
      std::string_view value;
      if (!r.read_string_view(value)) return false;
      tag.assign(value);
      found = true;
    } else {
      if (select && (key == "selector" || key == "variants")) *select = true;
      if (!r.skip_value()) return false;
    }
  }
  if (r.failed()) return false;
  // A select expression has no "type", so a missing tag is accepted only when the caller asks
  // about select keys and one was seen.
  if (!found && !(select && *select)) return r.fail_in_container("missing field `type`");
  r.restore(start);
  return true;
}

bool unknown_tag(Reader& r, const std::string& tag, std::span<const std::string_view> words) {
  // Fails with the JSON layer's unknown-variant message, which lists the accepted tags in `words`.
  return r.fail(support::json::unknown_variant_message(tag, words));
}

bool read_inline(Reader& r, InlineExpression& out);
bool read_expression(Reader& r, Expression& out);

bool read_arguments(Reader& r, std::unique_ptr<CallArguments>& out) {
  static constexpr std::string_view kFields[] = {"type", "positional", "named"};
  static constexpr std::string_view kNamed[] = {"type", "name", "value"};
  // The CallArguments object is allocated before anything is read, so `out` is non-null even when
  // reading fails.
  out = std::make_unique<CallArguments>();
  CallArguments& a = *out;
  return r.read_record(shape("CallArguments", kFields, 0b110), [&](Reader& r, size_t f) {
    // The "type" value has already been checked by peek_tag, so here it is only skipped.
    if (f == 0) return r.skip_value();
    if (f == 1)
      return r.read_seq("a sequence", [&](Reader& r, size_t) { return read_inline(r, a.positional.emplace_back()); });
    return r.read_seq("a sequence", [&](Reader& r, size_t) {
      // Each named argument is appended before its record is read, so a failure leaves a partly
      // filled last element behind.
      NamedArgument& n = a.named.emplace_back();
      return r.read_record(shape("NamedArgument", kNamed, 0b110), [&](Reader& r, size_t g) {
        if (g == 0) return r.skip_value();
        if (g == 1) return read_identifier(r, n.name);
        return read_inline(r, n.value);
      });
    });
  });
}

bool read_inline(Reader& r, InlineExpression& out) {
  static constexpr std::string_view kTags[] = {"StringLiteral",    "NumberLiteral",    "FunctionReference",
                                               "MessageReference", "TermReference",    "VariableReference",
                                               "Placeable"};
  static constexpr std::string_view kLiteral[] = {"type", "value"};
  static constexpr std::string_view kFunction[] = {"type", "id", "arguments"};
  static constexpr std::string_view kMessage[] = {"type", "id", "attribute"};
  static constexpr std::string_view kTerm[] = {"type", "id", "attribute", "arguments"};
  static constexpr std::string_view kVariable[] = {"type", "id"};
  static constexpr std::string_view kPlaceable[] = {"type", "expression"};
  std::string tag;
  if (!peek_tag(r, tag, nullptr, "internally tagged enum InlineExpression")) return false;
  // The index into kTags is cast to Kind below, so kTags must list the tags in the same order as
  // the Kind enumerators.
  size_t kind = std::size(kTags);
  for (size_t i = 0; i < std::size(kTags); ++i)
    if (kTags[i] == tag) kind = i;
  if (kind == std::size(kTags)) return unknown_tag(r, tag, kTags);
  out.kind = static_cast<K>(kind);
  switch (out.kind) {
    case K::StringLiteral:
    case K::NumberLiteral:
      return r.read_record(shape(tag, kLiteral, 0b10), [&](Reader& r, size_t f) {
        return f == 0 ? r.skip_value() : read_slice(r, out.value);
      });
    case K::FunctionReference:
      return r.read_record(shape(tag, kFunction, 0b110), [&](Reader& r, size_t f) {
        return f == 0 ? r.skip_value() : f == 1 ? read_identifier(r, out.id) : read_arguments(r, out.arguments);
      });
    case K::MessageReference:
      // Only "id" is required; a missing "attribute" leaves the attribute empty, as a null does.
      return r.read_record(shape(tag, kMessage, 0b010), [&](Reader& r, size_t f) {
        return f == 0 ? r.skip_value() : f == 1 ? read_identifier(r, out.id) : read_optional_identifier(r, out.attribute);
      });
    case K::TermReference:
      return r.read_record(shape(tag, kTerm, 0b0010), [&](Reader& r, size_t f) {
        if (f == 0) return r.skip_value();
        if (f == 1) return read_identifier(r, out.id);
        if (f == 2) return read_optional_identifier(r, out.attribute);
        // Null arguments leave out.arguments empty, which matches what write_inline writes for a
        // term without a call.
        if (r.peek() == Token::Null) return r.read_null();
        return read_arguments(r, out.arguments);
      });
    case K::VariableReference:
      return r.read_record(shape(tag, kVariable, 0b10), [&](Reader& r, size_t f) {
        return f == 0 ? r.skip_value() : read_identifier(r, out.id);
      });
    case K::Placeable:
      // The target expression is allocated before the record is read, so read_expression always
      // has an object to fill.
      out.expression = std::make_unique<Expression>();
      return r.read_record(shape(tag, kPlaceable, 0b10), [&](Reader& r, size_t f) {
        return f == 0 ? r.skip_value() : read_expression(r, *out.expression);
      });
  }
  // Reached only if the switch matches no kind; every index below std::size(kTags) has a case.
  return false;
}

bool read_variant(Reader& r, Variant& out) {
  static constexpr std::string_view kFields[] = {"type", "key", "value", "default"};
  static constexpr std::string_view kKeyTags[] = {"Identifier", "NumberLiteral"};
  static constexpr std::string_view kIdentifierKey[] = {"type", "name"};
  static constexpr std::string_view kNumberKey[] = {"type", "value"};
  // "key", "value" and "default" are required; "type" is optional and its value is ignored.
  return r.read_record(shape("Variant", kFields, 0b1110), [&](Reader& r, size_t f) {
    if (f == 0) return r.skip_value();
    if (f == 2) return read_pattern(r, out.value);
    if (f == 3) return r.read_bool(out.is_default);
    std::string tag;
    // The key is a tagged object of its own, so its tag is looked up first to pick the field list.
    if (!peek_tag(r, tag, nullptr, "internally tagged enum VariantKey")) return false;
    if (tag != kKeyTags[0] && tag != kKeyTags[1]) return unknown_tag(r, tag, kKeyTags);
    out.key.is_number = tag == kKeyTags[1];
    // Both key shapes keep their text at field 1 ("name" or "value"), so one lambda reads either.
    return r.read_record(shape(tag, out.key.is_number ? kNumberKey : kIdentifierKey, 0b10), [&](Reader& r, size_t g) {
      return g == 0 ? r.skip_value() : read_slice(r, out.key.value);
    });
  });
}

bool read_expression(Reader& r, Expression& out) {
  static constexpr std::string_view kSelect[] = {"selector", "variants"};
  std::string tag;
  bool select = false;
  // Any non-object is passed to read_inline, which fails with the JSON reader's type error for an
  // inline expression.
  if (r.peek() != Token::Object) return read_inline(r, out.inline_expression);  // reports the type error
  if (!peek_tag(r, tag, &select, "an expression")) return false;
  // An object with a "type" and no select keys is an ordinary inline expression; peek_tag has
  // already restored the reader, so read_inline sees the whole object.
  if (!select) return read_inline(r, out.inline_expression);
  out.is_select = true;
  // Both "selector" and "variants" are required; each variant is appended before it is read.
  return r.read_record(shape("SelectExpression", kSelect, 0b11), [&](Reader& r, size_t f) {
    if (f == 0) return read_inline(r, out.inline_expression);
    return r.read_seq("a sequence", [&](Reader& r, size_t) { return read_variant(r, out.variants.emplace_back()); });
  });
}

bool read_element(Reader& r, PatternElement& out) {
  static constexpr std::string_view kTags[] = {"TextElement", "Placeable"};
  static constexpr std::string_view kText[] = {"type", "value"};
  static constexpr std::string_view kPlaceable[] = {"type", "expression"};
  std::string tag;
  if (!peek_tag(r, tag, nullptr, "internally tagged enum PatternElement")) return false;
  // The tag decides the element kind: a TextElement fills `text`, and a Placeable sets
  // is_placeable and allocates the expression before reading it.
  if (tag == kTags[0])
    return r.read_record(shape(tag, kText, 0b10), [&](Reader& r, size_t f) {
      return f == 0 ? r.skip_value() : read_slice(r, out.text);
    });
  if (tag != kTags[1]) return unknown_tag(r, tag, kTags);
  out.is_placeable = true;
  out.expression = std::make_unique<Expression>();
  return r.read_record(shape(tag, kPlaceable, 0b10), [&](Reader& r, size_t f) {
    return f == 0 ? r.skip_value() : read_expression(r, *out.expression);
  });
}

bool read_attributes(Reader& r, std::vector<Attribute>& out) {
  static constexpr std::string_view kFields[] = {"id", "value"};
  return r.read_seq("a sequence", [&](Reader& r, size_t) {
    Attribute& a = out.emplace_back();
    // Attributes are untagged records, and both "id" and "value" are required.
    return r.read_record(shape("Attribute", kFields, 0b11), [&](Reader& r, size_t f) {
      return f == 0 ? read_identifier(r, a.id) : read_pattern(r, a.value);
    });
  });
}

bool read_comment(Reader& r, std::optional<Comment>& out) {
  static constexpr std::string_view kFields[] = {"content"};
  // A null comment leaves `out` empty; otherwise a Comment is emplaced and its lines are appended
  // one by one.
  if (r.peek() == Token::Null) return r.read_null();
  out.emplace();
  return r.read_record(shape("Comment", kFields, 1), [&](Reader& r, size_t) {
    return r.read_seq("a sequence", [&](Reader& r, size_t) { return read_slice(r, out->content.emplace_back()); });
  });
}

}  // namespace

void write_slice(Writer& w, const SourceSlice& slice) {
  w.begin_array();
  w.string(slice.view());
  w.u64(slice.start());
  w.u64(slice.end());
  w.end_array();
}

// The Pattern object itself is untagged, but each element is tagged; the end_object inside the
// loop closes the element opened by write_tagged.
void write_pattern(Writer& w, const Pattern& pattern) {
  w.begin_object();
  w.key("elements");
  w.begin_array();
  for (const PatternElement& el : pattern.elements) {
    if (el.is_placeable) {
      write_tagged(w, "Placeable");
      w.key("expression");
      write_expression(w, *el.expression);
    } else {
      write_tagged(w, "TextElement");
      w.key("value");
      write_slice(w, el.text);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Opens the Message object that write_entry_tail closes; a message without a value writes null for
// "value".
void write_message(Writer& w, const Message& m) {
  w.begin_object();
  w.key("id");
  write_identifier(w, m.id);
  w.key("value");
  if (m.value) write_pattern(w, *m.value);
  else w.null();
  write_entry_tail(w, m.attributes, m.comment);
}

void write_term(Writer& w, const Term& t) {
  w.begin_object();
  w.key("id");
  write_identifier(w, t.id);
  w.key("value");
  // A term always has a value, so unlike write_message there is no null case.
  write_pattern(w, t.value);
  write_entry_tail(w, t.attributes, t.comment);
}

bool read_slice(Reader& r, SourceSlice& out) {
  // Reads exactly three elements. If the array runs out early, the error names how many were read
  // (n), and end_array fails when there are more than three.
  if (!r.begin_array("a tuple of size 3")) return false;
  std::string text;
  uint32_t start = 0, end = 0;
  size_t n = 0;
  for (; n < 3; ++n) {
    if (!r.next_element()) {
      if (r.failed()) return false;
      return r.fail_in_container(support::json::invalid_length_message(n, "a tuple of size 3"));
    }
    if (!(n == 0 ? r.read_string(text) : r.read_u32(n == 1 ? start : end))) return false;
  }
  if (!r.end_array()) return false;
  // Both offsets must describe exactly the stored text: ["hi",10,12] passes, while ["hi",10,13]
  // and ["hi",12,10] fail.
  if (end < start || end - start != text.size()) return r.fail("invalid compiled Fluent source range");
  // Each slice gets its own shared copy of its text, with base equal to start, so offsets
  // start..end index that text from its first byte.
  out = SourceSlice(std::make_shared<const std::string>(std::move(text)), start, end, start);
  return true;
}

bool read_pattern(Reader& r, Pattern& out) {
  static constexpr std::string_view kFields[] = {"elements"};
  return r.read_record(shape("Pattern", kFields, 1), [&](Reader& r, size_t) {
    return r.read_seq("a sequence", [&](Reader& r, size_t) { return read_element(r, out.elements.emplace_back()); });
  });
}

bool read_message(Reader& r, Message& out) {
  static constexpr std::string_view kFields[] = {"id", "value", "attributes", "comment"};
  return r.read_record(shape("Message", kFields, 0b0101), [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return read_identifier(r, out.id);
      case 1:
        // A null value leaves out.value empty, i.e. a message with attributes only.
        if (r.peek() == Token::Null) return r.read_null();
        out.value.emplace();
        return read_pattern(r, *out.value);
      case 2: return read_attributes(r, out.attributes);
      default: return read_comment(r, out.comment);
    }
  });
}

bool read_term(Reader& r, Term& out) {
  static constexpr std::string_view kFields[] = {"id", "value", "attributes", "comment"};
  // Unlike a Message, a Term requires its "value" field (bit 1 of the mask).
  return r.read_record(shape("Term", kFields, 0b0111), [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return read_identifier(r, out.id);
      case 1: return read_pattern(r, out.value);
      case 2: return read_attributes(r, out.attributes);
      default: return read_comment(r, out.comment);
    }
  });
}

}  // namespace velto::fluent::json_form
