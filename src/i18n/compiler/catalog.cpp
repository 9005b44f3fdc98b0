/*
 * Turns one authored catalog into a ParsedCatalog and places diagnostics in its source.
 * parse_catalog scans the raw bytes for bidi controls and parses a shared copy. It then checks
 * each message's and term's decoded string literals and duplicate ids, and moves it into a map
 * keyed by id. Last it computes the digest and the attribute index. The placement helpers turn
 * byte offsets into 1-based lines and character columns, LF being the only line break, and attach
 * message ids and related spans by value so that calls chain.
 */
#include "i18n/compiler/catalog.hpp"

#include "fluent/parser.hpp"
#include "i18n/compiler/fluent_walk.hpp"
#include "i18n/compiler/source.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/ascii.hpp"
#include "support/line_index.hpp"
#include "support/quoted.hpp"
#include "support/utf8.hpp"

namespace velto::i18n::compiler {

using format::contains_bidi_control;
using format::plain_diagnostic;
using format::sha256_hex;

namespace {

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The first string literal of the pattern that holds a bidi control once decoded.
const fluent::InlineExpression* find_bidi_literal(const fluent::Pattern& pattern) {
  const fluent::InlineExpression* found = nullptr;
  // Keeps a string literal whose raw text holds a bidi control; the callback returns false once
  // one is found.
  walk_fluent(pattern, [&](const fluent::InlineExpression& e) {
    if (e.kind == fluent::InlineExpression::Kind::StringLiteral && string_literal_has_bidi_control(e.value.view()))
      found = &e;
    return !found;
  });
  return found;
}

// A message's value is optional, while a term's is always present. The value is checked before the
// attributes, in their order, and the first failure returns.
template <class Entry>
I18nResult<Unit> check_entry_literals(const Entry& entry, const CatalogSpec& catalog, std::string_view id) {
  if constexpr (std::is_same_v<Entry, fluent::Message>) {
    if (entry.value) {
      auto r = check_string_literal_bidi(*entry.value, catalog, id);
      if (!r) return r;
    }
  } else {
    auto r = check_string_literal_bidi(entry.value, catalog, id);
    if (!r) return r;
  }
  for (const auto& attribute : entry.attributes) {
    auto r = check_string_literal_bidi(attribute.value, catalog, id);
    if (!r) return r;
  }
  return Unit{};
}

}  // namespace

namespace {

// An offset equal to the text size, or one on an ASCII or lead byte, passes. For example, offset 1
// into the two-byte "é" lands on a continuation byte and fails.
void check_char_boundary(std::string_view text, size_t end) {
  if (end < text.size() && support::is_utf8_continuation(static_cast<unsigned char>(text[end]))) {
    invariant_failure("diagnostic offset is not on a character boundary");
  }
}

}  // namespace

std::pair<uint32_t, uint32_t> line_column(const support::LineIndex& lines, std::string_view text, uint32_t offset) {
  check_char_boundary(text, std::min<size_t>(offset, text.size()));
  return lines.line_col(offset);
}

void index_attributes(ParsedCatalog& parsed) {
  // Clearing first lets the index be rebuilt. emplace does not overwrite, so if a message repeats
  // an attribute name, the first position is kept (attributes title, title give "id.title" -> 0).
  parsed.attribute_index.clear();
  for (const auto& [id, message] : parsed.messages) {
    for (uint32_t i = 0; i < message.attributes.size(); ++i) {
      parsed.attribute_index.emplace(id + "." + std::string(message.attributes[i].id.name.view()), i);
    }
  }
}

std::pair<uint32_t, uint32_t> line_column(std::string_view text, uint32_t offset) {
  size_t end = std::min<size_t>(offset, text.size());
  check_char_boundary(text, end);
  return support::advance_line_col({1, 1}, text.substr(0, end), support::LineBreaks::LfOnly);
}

I18nDiagnostic place_diagnostic(I18nDiagnostic d, std::string_view path, std::string_view source, uint32_t start,
                                uint32_t end) {
  // Line and column describe start only; end is stored as a byte offset.
  auto [line, column] = line_column(source, start);
  d.path = std::string(path);
  d.start = start;
  d.end = end;
  d.line = line;
  d.column = column;
  return d;
}

I18nDiagnostic with_message_id(I18nDiagnostic d, std::string_view message_id) {
  d.message_id = std::string(message_id);
  return d;
}

RelatedSpan previous_definition(std::string_view path, std::string_view source, const fluent::Identifier& id) {
  auto [line, column] = line_column(source, id.name.start());
  return RelatedSpan{"previous definition is here", std::string(path), id.name.start(), id.name.end(), line, column};
}

I18nDiagnostic with_related(I18nDiagnostic d, RelatedSpan span) {
  d.related.push_back(std::move(span));
  return d;
}

namespace {

// `what` ("message", "term") `id` defined again at `later`, pointing back at `earlier`.
I18nDiagnostic duplicate_definition(const char* code, std::string_view what, const std::string& id,
                                    std::string_view path, std::string_view source, const fluent::Identifier& later,
                                    const fluent::Identifier& earlier) {
  // Placed on the later identifier, with a related span back at the first. The id passed in,
  // hyphenated for terms, also becomes the message_id.
  auto d = place_diagnostic(plain_diagnostic(code, std::string(what) + " " + support::quoted(id) + " is defined twice"),
                            path, source, later.name.start(), later.name.end());
  d = with_message_id(std::move(d), id);
  return with_related(std::move(d), previous_definition(path, source, earlier));
}

}  // namespace

bool string_literal_has_bidi_control(std::string_view raw) {
  // A raw bidi character anywhere in the literal is enough; otherwise escapes are decoded.
  if (contains_bidi_control(raw)) return true;
  size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'u' || raw[i + 1] == 'U')) {
      size_t wanted = raw[i + 1] == 'u' ? 4 : 6;
      size_t from = i + 2;
      size_t to = from;
      size_t count = 0;
      while (count < wanted && to < raw.size()) {
        size_t next = to + support::utf8_sequence_length(static_cast<unsigned char>(raw[to]));
        to = std::min(next, raw.size());
        ++count;
      }
      if (count == wanted && to - from == wanted) {
        uint32_t value = 0;
        bool hex = true;
        for (size_t k = from; k < to; ++k) {
          int h = support::hex_digit_value(static_cast<unsigned char>(raw[k]));
          if (h < 0) {
            hex = false;
            break;
          }
          value = value * 16 + static_cast<uint32_t>(h);
        }
        // Values above 0x10FFFF or in the surrogate range are not code points and never count.
        if (hex && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) && is_bidi_control(value)) {
          return true;
        }
      }
      // The scan resumes after the escape's characters whether they decoded or not, so its digits
      // are not examined again.
      i = to;
      continue;
    }
    ++i;
  }
  return false;
}

I18nResult<Unit> check_string_literal_bidi(const fluent::Pattern& pattern, const CatalogSpec& catalog,
                                           std::string_view message_id) {
  const fluent::InlineExpression* found = find_bidi_literal(pattern);
  if (!found) return Unit{};
  const auto& value = found->value;
  // A literal always has its quotes; one whose range cannot be formed is passed over.
  if (value.start() == 0 || static_cast<size_t>(value.end()) + 1 > catalog.source.size()) return Unit{};
  // The range widens by one byte on each side to cover the quotes: a value at 10..15 is placed on
  // 9..16.
  auto d = place_diagnostic(
      plain_diagnostic("I18N_BIDI_CONTROL_CATALOG", "decoded Fluent string contains a prohibited bidi-control character"),
      catalog.path, catalog.source, value.start() - 1, value.end() + 1);
  return support::make_err(with_message_id(std::move(d), message_id));
}

MessagePositions build_message_positions(const std::map<std::string, fluent::Message>& messages) {
  MessagePositions positions;
  for (const auto& [id, message] : messages) positions.emplace(id, std::make_pair(message.id.name.start(), message.id.name.end()));
  return positions;
}

I18nResult<ParsedCatalog> parse_catalog(const CatalogSpec& catalog) {
  const std::string& source = catalog.source;
  // 1. Authored bidi controls, on the raw text.
  if (contains_bidi_control(source)) {
    size_t pos = 0;
    // The loop runs only once contains_bidi_control has found a control, to locate its first one.
    // The diagnostic covers that character's bytes, at to pos.
    while (pos < source.size()) {
      size_t at = pos;
      char32_t c = support::decode_utf8(source, pos);
      if (is_bidi_control(c)) {
        auto d = plain_diagnostic("I18N_BIDI_CONTROL_CATALOG", "authored catalog contains a prohibited bidi-control character");
        return support::make_err(place_diagnostic(std::move(d), catalog.path, source, static_cast<uint32_t>(at),
                                                  static_cast<uint32_t>(pos)));
      }
    }
  }
  // Offsets are 32-bit: a larger source is refused before it is copied.
  if (!support::fits_offsets(source)) {
    // A ParseError of kind SourceTooLarge supplies the syntax text; the diagnostic is placed at
    // 0..0.
    fluent::ParseError e;
    e.kind = fluent::ErrorKind::SourceTooLarge;
    return support::make_err(
        place_diagnostic(plain_diagnostic("I18N_FTL_SYNTAX", fluent::error_text(e)), catalog.path, source, 0, 0));
  }
  // 2. Parse over one shared copy.
  fluent::ParseResult parsed = fluent::parse(new_source_slice(source));
  // 3. The first syntax error.
  if (!parsed.errors.empty()) {
    // Only the first parser error is reported, on its own range.
    const auto& e = parsed.errors.front();
    return support::make_err(
        place_diagnostic(plain_diagnostic("I18N_FTL_SYNTAX", fluent::error_text(e)), catalog.path, source, e.start, e.end));
  }
  // 4. Entries in source order.
  ParsedCatalog out;
  for (auto& entry : parsed.resource.body) {
    if (std::holds_alternative<fluent::Junk>(entry)) {
      // The Junk diagnostic carries no position; only the quoted path in its text locates it.
      return support::make_err(plain_diagnostic(
          "I18N_FTL_JUNK", "catalog " + support::quoted(catalog.path) + " contains an unparsed Junk entry"));
    }
    if (auto* message = std::get_if<fluent::Message>(&entry)) {
      std::string id(message->id.name.view());
      // The literal check runs before the duplicate check, so a repeated message whose literal
      // holds a bidi control reports the bidi control.
      auto checked = check_entry_literals(*message, catalog, id);
      if (!checked) return support::make_err(std::move(checked).error());
      auto found = out.messages.find(id);
      if (found != out.messages.end()) {
        return support::make_err(duplicate_definition("I18N_DUPLICATE_MESSAGE", "message", id, catalog.path, source,
                                                      message->id, found->second.id));
      }
      // The message is moved out of the parsed tree, and the first definition keeps the key.
      out.messages.emplace(std::move(id), std::move(*message));
    } else if (auto* term = std::get_if<fluent::Term>(&entry)) {
      std::string id(term->id.name.view());
      // Term diagnostics use "-id" as message id and in their text, while the map key has no
      // hyphen.
      std::string hyphenated = "-" + id;
      auto checked = check_entry_literals(*term, catalog, hyphenated);
      if (!checked) return support::make_err(std::move(checked).error());
      auto found = out.terms.find(id);
      if (found != out.terms.end()) {
        return support::make_err(duplicate_definition("I18N_DUPLICATE_TERM", "term", hyphenated, catalog.path, source,
                                                      term->id, found->second.id));
      }
      out.terms.emplace(std::move(id), std::move(*term));
    }
    // Standalone, group and resource comments are dropped.
  }
  // 5. Digest of the bytes as passed in.
  out.digest = sha256_hex(source);
  // The index is built once every message is in the map.
  index_attributes(out);
  return out;
}

}  // namespace velto::i18n::compiler
