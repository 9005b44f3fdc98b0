// Link-unit records: reading with validation, writing, the revision, the layout mask and the
// bidi check of linked catalogs.
#include "i18n/compiler/link_records.hpp"

#include "fluent/json_form.hpp"
#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/pattern_compile.hpp"
#include "i18n/compiler/state.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/quoted.hpp"
#include "support/depth_guard.hpp"
#include "support/utf8.hpp"

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::I18nResult;
using format::Unit;
using format::contains_bidi_control;
using format::json_error_diagnostic;
using format::plain_diagnostic;
using format::sha256_hex;

namespace json = support::json;
using json::Reader;
using json::read_list;
using json::RecordShape;
using support::make_err;

namespace {

// The position of each name is the field index passed to the matching read_record callback, so the
// switch cases below must follow this order.
constexpr std::string_view kUnitFields[] = {"schema_version", "compiler_version", "revision", "packages", "catalogs"};
constexpr std::string_view kCatalogFields[] = {"path",   "package", "locale", "source_digest", "diagnostic_layout",
                                               "missing_param_type", "parsed"};
constexpr std::string_view kParsedFields[] = {"digest", "messages", "terms"};
// read_enum yields an index that is cast straight to MissingParamType, so the word at position i
// becomes enumerator value i.
constexpr std::string_view kMissingWords[] = {"ignore", "warning", "error"};
// Each mask has one bit per listed field, all set. Only the parsed-catalog shape skips unknown
// keys; the other two use the reader's default.
constexpr RecordShape kUnit{"LinkUnit", kUnitFields, 0b11111};
constexpr RecordShape kCatalog{"LinkCatalog", kCatalogFields, 0b1111111};
constexpr RecordShape kParsed{"ParsedCatalog", kParsedFields, 0b111, json::UnknownKeys::Skip};

// The end of the text counts as a boundary, and any offset past it does not. Otherwise the byte at
// the offset must not be a UTF-8 continuation byte.
bool on_char_boundary(std::string_view text, uint32_t offset) {
  return offset == text.size() || (offset < text.size() && !support::is_utf8_continuation(text[offset]));
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Requires an ASCII letter first, then only ASCII letters, digits, '_' or '-'. "a-1" passes; "1a"
// and "" fail.
bool is_identifier(std::string_view text) {
  if (text.empty() || !is_ascii_letter(text[0])) return false;
  for (char c : text.substr(1)) {
    if (!is_ascii_letter(c) && !is_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// Accepts an optional '-', at least one digit, then optionally '.' followed by at least one digit.
// "-12.5" passes; "1.", "-" and ".5" fail.
bool is_number_literal(std::string_view text) {
  size_t i = text.starts_with('-') ? 1 : 0;
  const size_t digits = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == digits) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  const size_t fraction = ++i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > fraction && i == text.size();
}

// An empty string passes, so callers must check the length themselves.
bool is_hex_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The raw text the parser takes between quotes: a lone CR is a character of the literal; a
// line feed (alone or after a CR) ends the line and so cannot be inside one.
bool is_string_literal(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"' || c == '\n') return false;
    if (c != '\\') continue;
    if (i + 1 >= raw.size()) return false;
    const char e = raw[++i];
    if (e == '"' || e == '\\') continue;
    const size_t width = e == 'u' ? 4 : e == 'U' ? 6 : 0;
    if (width == 0 || raw.size() - (i + 1) < width || !is_hex_digits(raw.substr(i + 1, width))) return false;
    i += width;
  }
  return true;
}

// Validates one tree against its layout; the walk's depth is that of the JSON just read,
// which the reader bounds.
class LinkTreeCheck {
 public:
  // Only a view of the layout is stored, so the layout string must outlive the check.
  // validate_link_message and validate_link_term use a temporary for one call.
  explicit LinkTreeCheck(std::string_view layout) : layout_(layout) {}

  // The walk visits the id, the value, the attributes and then the comment. A message with neither
  // a value nor attributes fails. An empty result means the message is valid.
  std::string message(const fluent::Message& message) {
    identifier(message.id);
    if (message.value) pattern(*message.value);
    if (!message.value && message.attributes.empty()) fail("invalid compiled Fluent pattern");
    attributes(message.attributes);
    if (message.comment) comment(*message.comment);
    return error_;
  }

  // A term always carries a value, so it is always checked as a pattern.
  std::string term(const fluent::Term& term) {
    identifier(term.id);
    pattern(term.value);
    attributes(term.attributes);
    if (term.comment) comment(*term.comment);
    return error_;
  }

 private:
  // Only the first failure is kept, so the result names the earliest bad node in walk order. The
  // walk itself continues to the end.
  void fail(const char* message) {
    if (error_.empty()) error_ = message;
  }

  // Both ends must lie within the layout and on character boundaries. The layout keeps the
  // source's byte widths, so these are the offsets the source would accept.
  void slice(const SourceSlice& slice) {
    const uint32_t start = slice.start();
    const uint32_t end = slice.end();
    if (end > layout_.size() || !on_char_boundary(layout_, start) || !on_char_boundary(layout_, end)) {
      fail("compiled Fluent source range outside the diagnostic layout");
    }
  }

  void identifier(const fluent::Identifier& id) {
    slice(id.name);
    if (!is_identifier(id.name.view())) fail("invalid compiled Fluent identifier");
  }

  void comment(const fluent::Comment& comment) {
    for (const SourceSlice& line : comment.content) slice(line);
  }

  void attributes(const std::vector<fluent::Attribute>& attributes) {
    for (const fluent::Attribute& attribute : attributes) {
      identifier(attribute.id);
      pattern(attribute.value);
    }
  }

  // An empty element list fails. A placeable without an expression fails, and the walk continues
  // with the next element.
  void pattern(const fluent::Pattern& pattern) {
    if (pattern.elements.empty()) fail("invalid compiled Fluent pattern");
    for (const fluent::PatternElement& element : pattern.elements) {
      if (element.is_placeable) {
        if (!element.expression) {
          fail("invalid compiled Fluent pattern");
          continue;
        }
        expression(*element.expression);
        continue;
      }
      slice(element.text);
      // Line-start characters are escaped by the compiler, wherever a line starts.
      if (!text_element_is_safe(element.text.view(), false)) fail("invalid compiled Fluent text element");
    }
  }

  // A select must have exactly one default variant. Each variant key is checked as a number
  // literal or an identifier, according to its flag.
  void expression(const fluent::Expression& expression) {
    inline_expression(expression.inline_expression);
    if (!expression.is_select) return;
    size_t defaults = 0;
    for (const fluent::Variant& variant : expression.variants) {
      slice(variant.key.value);
      std::string_view key = variant.key.value.view();
      if (variant.key.is_number ? !is_number_literal(key) : !is_identifier(key)) {
        fail(variant.key.is_number ? "invalid compiled Fluent number literal" : "invalid compiled Fluent identifier");
      }
      defaults += variant.is_default ? 1 : 0;
      pattern(variant.value);
    }
    if (defaults != 1) fail("invalid compiled Fluent pattern");
  }

  void arguments(const fluent::CallArguments& arguments) {
    for (const fluent::InlineExpression& argument : arguments.positional) inline_expression(argument);
    for (const fluent::NamedArgument& argument : arguments.named) {
      identifier(argument.name);
      inline_expression(argument.value);
    }
  }

  // A function reference must carry arguments, while message and term references may omit them. A
  // nested placeable must hold an expression.
  void inline_expression(const fluent::InlineExpression& expression) {
    using Kind = fluent::InlineExpression::Kind;
    switch (expression.kind) {
      case Kind::StringLiteral:
        slice(expression.value);
        if (!is_string_literal(expression.value.view())) fail("invalid compiled Fluent string literal");
        return;
      case Kind::NumberLiteral:
        slice(expression.value);
        if (!is_number_literal(expression.value.view())) fail("invalid compiled Fluent number literal");
        return;
      case Kind::FunctionReference:
        identifier(expression.id);
        if (expression.arguments) arguments(*expression.arguments);
        else fail("invalid compiled Fluent pattern");
        return;
      case Kind::MessageReference:
      case Kind::TermReference:
        identifier(expression.id);
        if (expression.attribute) identifier(*expression.attribute);
        if (expression.arguments) arguments(*expression.arguments);
        return;
      case Kind::VariableReference:
        identifier(expression.id);
        return;
      case Kind::Placeable:
        if (expression.expression) this->expression(*expression.expression);
        else fail("invalid compiled Fluent pattern");
        return;
    }
  }

  std::string_view layout_;
  std::string error_;
};

// The map is cleared first so it holds only this JSON's entries. insert_or_assign lets a repeated
// key, if the reader passes one, replace the earlier node.
template <class Node>
bool read_node_map(Reader& r, std::map<std::string, Node>& out, bool (*read_node)(Reader&, Node&)) {
  out.clear();
  return r.read_map("a map", [&](Reader& r, std::string_view key) {
    std::string id(key);  // the key view is invalidated by the next read
    Node node;
    if (!read_node(r, node)) return false;
    out.insert_or_assign(std::move(id), std::move(node));
    return true;
  });
}

bool read_parsed_catalog(Reader& r, ParsedCatalog& out) {
  return r.read_record(kParsed, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_string(out.digest);
      case 1: return read_node_map(r, out.messages, fluent::json_form::read_message);
      default: return read_node_map(r, out.terms, fluent::json_form::read_term);
    }
  });
}

// The parsed catalog is read into a local and validated only after the whole record is read. This
// way the diagnostic layout is present whatever the order of keys in the JSON.
bool read_link_catalog(Reader& r, LinkCatalog& out) {
  ParsedCatalog parsed;
  bool ok = r.read_record(kCatalog, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_string(out.path);
      case 1: return r.read_string(out.package);
      case 2: return r.read_string(out.locale);
      case 3: return r.read_string(out.source_digest);
      case 4: return r.read_string(out.diagnostic_layout);
      case 5: {
        size_t index = 0;
        if (!r.read_enum(kMissingWords, index)) return false;
        out.missing_param_type = static_cast<MissingParamType>(index);
        return true;
      }
      default: return read_parsed_catalog(r, parsed);
    }
  });
  if (!ok) return false;
  // Messages are checked in id order, then terms. The first invalid node fails the whole read with
  // the checker's message.
  for (const auto& [id, message] : parsed.messages) {
    if (std::string error = validate_link_message(message, out.diagnostic_layout); !error.empty()) {
      return r.fail(std::move(error));
    }
  }
  for (const auto& [id, term] : parsed.terms) {
    if (std::string error = validate_link_term(term, out.diagnostic_layout); !error.empty()) {
      return r.fail(std::move(error));
    }
  }
  // Attributes are indexed before the catalog is frozen behind a shared const pointer, after which
  // it is never modified.
  index_attributes(parsed);
  out.parsed = std::make_shared<const ParsedCatalog>(std::move(parsed));
  return true;
}

// Messages and terms are written in map key order, so equal catalogs give byte-equal JSON and
// therefore equal revisions.
void write_parsed_catalog(json::Writer& w, const ParsedCatalog& parsed) {
  w.begin_object();
  w.key("digest");
  w.string(parsed.digest);
  w.key("messages");
  w.begin_object();
  for (const auto& [id, message] : parsed.messages) {
    w.key(id);
    fluent::json_form::write_message(w, message);
  }
  w.end_object();
  w.key("terms");
  w.begin_object();
  for (const auto& [id, term] : parsed.terms) {
    w.key(id);
    fluent::json_form::write_term(w, term);
  }
  w.end_object();
  w.end_object();
}

void write_link_catalog(json::Writer& w, const LinkCatalog& catalog) {
  w.begin_object();
  w.key("path");
  w.string(catalog.path);
  w.key("package");
  w.string(catalog.package);
  w.key("locale");
  w.string(catalog.locale);
  w.key("source_digest");
  w.string(catalog.source_digest);
  w.key("diagnostic_layout");
  w.string(catalog.diagnostic_layout);
  w.key("missing_param_type");
  w.string(word(catalog.missing_param_type));
  w.key("parsed");
  // A null parsed catalog is written as an empty one, so the "parsed" field is always present and
  // readable.
  if (catalog.parsed) write_parsed_catalog(w, *catalog.parsed);
  else write_parsed_catalog(w, ParsedCatalog{});
  w.end_object();
}

void write_package_list(json::Writer& w, const std::vector<PackageSpec>& packages) {
  w.begin_array();
  for (const PackageSpec& package : packages) write_package_spec(w, package);
  w.end_array();
}

void write_catalog_list(json::Writer& w, const std::vector<LinkCatalog>& catalogs) {
  w.begin_array();
  for (const LinkCatalog& catalog : catalogs) write_link_catalog(w, catalog);
  w.end_array();
}

// Checks text elements and recurses only into the variants of select expressions. The first text
// holding a bidi control fails, placed at its byte range in entry.source. Every nesting level
// shares the one depth counter, and exceeding it is an invariant failure.
I18nResult<Unit> check_pattern_text_bidi(const fluent::Pattern& pattern, const CatalogSpec& entry,
                                         std::string_view message_id, support::DepthCounter& depth) {
  support::DepthGuard guard(depth);
  if (!guard.ok()) invariant_failure("linked pattern nesting exceeds the reader's limit");
  for (const fluent::PatternElement& element : pattern.elements) {
    if (!element.is_placeable) {
      if (contains_bidi_control(element.text.view())) {
        I18nDiagnostic d = place_diagnostic(
            plain_diagnostic("I18N_BIDI_CONTROL_CATALOG", "compiled Fluent text contains a prohibited bidi-control character"),
            entry.path, entry.source, element.text.start(), element.text.end());
        return make_err(with_message_id(std::move(d), message_id));
      }
      continue;
    }
    if (!element.expression || !element.expression->is_select) continue;
    for (const fluent::Variant& variant : element.expression->variants) {
      if (auto r = check_pattern_text_bidi(variant.value, entry, message_id, depth); !r) return r;
    }
  }
  return Unit{};
}

// The text check, then the decoded string literals, for one pattern.
I18nResult<Unit> check_compiled_pattern_bidi(const fluent::Pattern& pattern, const CatalogSpec& entry,
                                             std::string_view message_id) {
  // Each pattern gets its own budget of 256 nested levels.
  support::DepthCounter depth(256);
  if (auto r = check_pattern_text_bidi(pattern, entry, message_id, depth); !r) return r;
  return check_string_literal_bidi(pattern, entry, message_id);
}

// The value, if any, is checked first, then each attribute in order. Failures carry the given
// message id.
template <class Node>
I18nResult<Unit> check_node_bidi(const Node& node, const fluent::Pattern* value, const CatalogSpec& entry,
                                 std::string_view message_id) {
  if (value) {
    if (auto r = check_compiled_pattern_bidi(*value, entry, message_id); !r) return r;
  }
  for (const fluent::Attribute& attribute : node.attributes) {
    if (auto r = check_compiled_pattern_bidi(attribute.value, entry, message_id); !r) return r;
  }
  return Unit{};
}

}  // namespace

// Returns an empty string when the message is valid, else the first failure in walk order.
std::string validate_link_message(const fluent::Message& message, std::string_view layout) {
  return LinkTreeCheck(layout).message(message);
}

std::string validate_link_term(const fluent::Term& term, std::string_view layout) {
  return LinkTreeCheck(layout).term(term);
}

// ASCII bytes other than line feed, CR, parentheses, quote and backslash become spaces. Each
// multibyte sequence becomes a fixed sequence of the same width. Byte offsets and character
// boundaries of the source are therefore kept while its text is hidden. For example, "x = (y)\n"
// becomes "    ( )\n".
std::string mask_source_layout(std::string_view source) {
  std::string layout;
  layout.reserve(source.size());
  for (size_t i = 0; i < source.size();) {
    const auto byte = static_cast<unsigned char>(source[i]);
    if (byte < 0x80) {
      const char c = source[i];
      const bool kept = c == '\n' || c == '\r' || c == '(' || c == ')' || c == '"' || c == '\\';
      layout.push_back(kept ? c : ' ');
      ++i;
      continue;
    }
    // The width comes from the lead byte only: 0xF0 and above gives 4, 0xE0 and above gives 3,
    // anything else gives 2.
    const size_t width = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
    layout.append(width == 2 ? "\xc3\xa9" : width == 3 ? "\xe2\x82\xac" : "\xf0\x90\x80\x80");
    i += width;
  }
  return layout;
}

// Either a failed record read or a failed finish returns the error the reader recorded.
json::Result<LinkUnit> read_link_unit_json(std::string_view text) {
  Reader r(text);
  LinkUnit unit;
  bool ok = r.read_record(kUnit, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_u32(unit.schema_version);
      case 1: return r.read_string(unit.compiler_version);
      case 2: return r.read_string(unit.revision);
      case 3: return read_list(r, unit.packages, read_package_spec);
      default: return read_list(r, unit.catalogs, read_link_catalog);
    }
  });
  if (!ok || !r.finish()) return make_err(r.take_error());
  return unit;
}

json::Result<std::string> write_link_unit_json(const LinkUnit& unit) {
  auto revision = link_unit_revision(unit.packages, unit.catalogs);
  if (!revision) return make_err(json::Error{revision.error().message});
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("schema_version");
  w.u64(unit.schema_version);
  w.key("compiler_version");
  w.string(unit.compiler_version);
  w.key("revision");
  w.string(*revision);
  w.key("packages");
  write_package_list(w, unit.packages);
  w.key("catalogs");
  write_catalog_list(w, unit.catalogs);
  w.end_object();
  if (!w.ok()) return make_err(w.take_error());
  return out;
}

// Hashes a JSON array of the compiler version, the packages and the catalogs. A change to any of
// these changes the revision, while schema_version plays no part.
I18nResult<std::string> link_unit_revision(const std::vector<PackageSpec>& packages,
                                           const std::vector<LinkCatalog>& catalogs) {
  std::string content;
  json::Writer w(content);
  w.begin_array();
  w.string(kCompilerVersion);
  write_package_list(w, packages);
  write_catalog_list(w, catalogs);
  w.end_array();
  if (!w.ok()) return make_err(plain_diagnostic("I18N_LINK_UNIT_JSON", w.error().to_string()));
  return sha256_hex(content);
}

I18nDiagnostic link_unit_json_diagnostic(json::Error error) {
  return json_error_diagnostic("I18N_LINK_UNIT_JSON", "invalid compiled link unit: ", std::move(error));
}

// Diagnostics are placed in the masked layout, whose byte offsets match the source. Term ids get a
// leading "-". A catalog without a parsed tree passes.
I18nResult<Unit> check_link_catalog_bidi(const LinkCatalog& catalog) {
  CatalogSpec entry;
  entry.path = catalog.path;
  entry.source = catalog.diagnostic_layout;
  if (!catalog.parsed) return Unit{};
  for (const auto& [id, message] : catalog.parsed->messages) {
    const fluent::Pattern* value = message.value ? &*message.value : nullptr;
    if (auto r = check_node_bidi(message, value, entry, id); !r) return r;
  }
  for (const auto& [id, term] : catalog.parsed->terms) {
    if (auto r = check_node_bidi(term, &term.value, entry, "-" + id); !r) return r;
  }
  return Unit{};
}

// A missing or null cache entry fails with I18N_LINK_UNIT_CACHE. Otherwise the parsed tree is
// shared with the cache rather than rebuilt, and the digest is taken from it.
I18nResult<LinkCatalog> build_link_catalog(const CatalogSpec& catalog,
                                           const std::map<std::string, SharedParsedCatalog>& cache) {
  auto found = cache.find(catalog_cache_key(catalog));
  if (found == cache.end() || !found->second) {
    return make_err(plain_diagnostic("I18N_LINK_UNIT_CACHE",
                                     "checked catalog " + support::quoted(catalog.path) + " was not retained"));
  }
  LinkCatalog out;
  out.path = catalog.path;
  out.package = catalog.package;
  out.locale = catalog.locale;
  out.source_digest = found->second->digest;
  out.diagnostic_layout = mask_source_layout(catalog.source);
  out.missing_param_type = catalog.missing_param_type;
  out.parsed = found->second;
  return out;
}

}  // namespace velto::i18n::compiler
