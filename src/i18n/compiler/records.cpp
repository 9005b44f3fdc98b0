/*
 * Writes and reads the compile artifact's records as JSON. Each record type has a Record<R>
 * specialization holding its name and an ordered list of (key, member pointer) fields.
 * write_record hands this list to json::write_fields, and read_record builds a RecordShape from it
 * that accepts either an array of values in field order or an object keyed by field name.
 * WriteValue and the read_value overloads cover the field types the generic JSON helpers do not,
 * which is how nested records such as declaration lists and parameter interfaces recurse.
 * write_artifact_content_json emits the whole artifact as one array in a fixed order.
 */
#include "i18n/compiler/records.hpp"

#include "support/json_fields.hpp"

#include <tuple>
#include <type_traits>

namespace velto::i18n::compiler {

using format::write_format_profile;

namespace json = support::json;
using json::Reader;
using json::RecordShape;
using json::Writer;
using json::field;

namespace {

// Picks out std::optional member types so optional_bits can mark the field that the object form
// may leave out.
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The field list of each record, in declared (and written) order. Its one optional member,
// if any, is the field the object form may leave out.
template <class R>
struct Record;

// The array form is read by position, so reordering, adding or removing a field in any of these
// lists changes the artifact format in both directions.
template <>
struct Record<ParameterDeclarationMetadata> {
  using R = ParameterDeclarationMetadata;
  static constexpr std::string_view kName = "ParameterDeclarationMetadata";
  static constexpr auto kFields =
      std::tuple{field("path", &R::path),     field("start", &R::start),
                 field("end", &R::end),       field("line", &R::line),
                 field("column", &R::column), field("description", &R::description),
                 field("annotated", &R::annotated)};
};

template <>
struct Record<ParameterMetadata> {
  using R = ParameterMetadata;
  static constexpr std::string_view kName = "ParameterMetadata";
  // declarations is a nested list of records: written by WriteValue's vector overload and read by
  // read_parameter_declarations.
  static constexpr auto kFields = std::tuple{field("type_name", &R::type_name), field("direct", &R::direct),
                                             field("declarations", &R::declarations)};
};

template <>
struct Record<ManifestEntry> {
  using R = ManifestEntry;
  static constexpr std::string_view kName = "ManifestEntry";
  // interface is written by write_parameter_interface and read back by read_parameter_interface,
  // through the overloads below.
  static constexpr auto kFields = std::tuple{field("owner", &R::owner),
                                             field("owner_source_locale", &R::owner_source_locale),
                                             field("definition_path", &R::definition_path),
                                             field("definition_start", &R::definition_start),
                                             field("definition_end", &R::definition_end),
                                             field("definition_line", &R::definition_line),
                                             field("definition_column", &R::definition_column),
                                             field("bundle_locale", &R::bundle_locale),
                                             field("internal_id", &R::internal_id),
                                             field("contract", &R::contract),
                                             field("interface", &R::interface),
                                             field("selected_layer", &R::selected_layer),
                                             field("selected_path", &R::selected_path)};
};

template <>
struct Record<SourceMapEntry> {
  using R = SourceMapEntry;
  static constexpr std::string_view kName = "SourceMapEntry";
  static constexpr auto kFields = std::tuple{field("output", &R::output),
                                             field("internal_id", &R::internal_id),
                                             field("authored_path", &R::authored_path),
                                             field("authored_start", &R::authored_start),
                                             field("authored_end", &R::authored_end),
                                             field("authored_line", &R::authored_line),
                                             field("authored_column", &R::authored_column),
                                             field("generated_locale", &R::generated_locale),
                                             field("generated_start", &R::generated_start),
                                             field("generated_end", &R::generated_end),
                                             field("generated_line", &R::generated_line),
                                             field("generated_column", &R::generated_column),
                                             field("kind", &R::kind),
                                             field("detail", &R::detail)};
};

template <>
struct Record<CompilerDiagnostic> {
  using R = CompilerDiagnostic;
  static constexpr std::string_view kName = "CompilerDiagnostic";
  static constexpr auto kFields =
      std::tuple{field("code", &R::code), field("severity", &R::severity), field("message", &R::message),
                 field("path", &R::path), field("start", &R::start),       field("end", &R::end),
                 field("line", &R::line), field("column", &R::column),     field("message_id", &R::message_id)};
};

// The key names come from the field list at compile time; read_record shifts 1 by their count to
// build its mask, so a record must have fewer than 64 fields.
template <class R>
inline constexpr auto kKeys = json::field_keys(Record<R>::kFields);

// The bit of the optional field, or 0.
template <class R>
constexpr uint64_t optional_bits() {
  // A comma fold over the fields sets bit i when field i's member type, without cv and reference,
  // is a std::optional. For a record whose only optional field is the third, the result is 0b100.
  return std::apply(
      [](const auto&... f) {
        uint64_t bits = 0;
        size_t i = 0;
        ((bits |= kIsOptional<std::remove_cvref_t<decltype(std::declval<R&>().*f.member)>> ? uint64_t{1} << i : 0,
          ++i),
         ...);
        return bits;
      },
      Record<R>::kFields);
}

// Declared ahead because WriteValue writes declaration lists with write_record, and write_record
// passes WriteValue to write_fields.
template <class R>
void write_record(const R& record, Writer& w);

// The record values beyond the writer's own.
struct WriteValue {
  void operator()(Writer& w, const StringMap& v) const { write_string_map_entries(v, w); }
  void operator()(Writer& w, const ParameterInterface& v) const { write_parameter_interface(v, w); }
  void operator()(Writer& w, const std::vector<ParameterDeclarationMetadata>& v) const {
    w.begin_array();
    for (const auto& d : v) write_record(d, w);
    w.end_array();
  }
  template <class T>
  void operator()(Writer& w, const T& v) const {
    json::write_field_value(w, v);
  }
};

template <class R>
void write_record(const R& record, Writer& w) {
  json::write_fields(w, record, Record<R>::kFields, WriteValue{});
}

// read_record picks one of these by the member's own type, so a record field needs a matching
// overload here.
bool read_value(Reader& r, std::string& v) { return r.read_string(v); }
bool read_value(Reader& r, uint32_t& v) { return r.read_u32(v); }
bool read_value(Reader& r, bool& v) { return r.read_bool(v); }
bool read_value(Reader& r, std::optional<std::string>& v) { return read_optional_string(r, v); }
bool read_value(Reader& r, StringMap& v) { return read_string_map(r, v); }
bool read_value(Reader& r, ParameterInterface& v) { return read_parameter_interface(r, v); }
bool read_value(Reader& r, std::vector<ParameterDeclarationMetadata>& v) {
  return read_parameter_declarations(r, v);
}

// A record of the artifact: every field required in the array form; in the object form the
// optional field (if any) may be left out.
template <class R>
bool read_record(Reader& r, R& out) {
  constexpr auto& keys = kKeys<R>;
  // Every field starts out required: with 7 fields the mask is 0x7F, bit i standing for field i.
  uint64_t required = (uint64_t{1} << keys.size()) - 1;
  // The peeked token decides the form; a failed peek is caught on the next line before the form is
  // used.
  bool array = r.peek() == json::Token::Array;
  if (r.failed()) return false;
  // Only the object form may leave out the optional field; the array form must hold all of them.
  if (!array) required &= ~optional_bits<R>();
  // Keys that are not in the field list are skipped in the object form.
  RecordShape shape{Record<R>::kName, keys, required, json::UnknownKeys::Skip};
  return r.read_record(shape, [&](Reader& r, size_t index) {
    // The reader hands over the field's index; visit_field turns that index into the member to
    // fill.
    return json::visit_field(Record<R>::kFields, index, [&](const auto& f) { return read_value(r, out.*f.member); });
  });
}

}  // namespace

void write_parameter_interface(const ParameterInterface& interface, Writer& w) {
  w.begin_object();
  // One key per parameter name, each mapped to its ParameterMetadata record, in the interface's
  // iteration order.
  for (const auto& [name, meta] : interface) {
    w.key(name);
    write_record(meta, w);
  }
  w.end_object();
}

void write_manifest_entry(const ManifestEntry& e, Writer& w) { write_record(e, w); }

void write_manifest_map(const ManifestMap& manifest, Writer& w) {
  // Nested objects: locale -> output key -> manifest entry record.
  w.begin_object();
  for (const auto& [locale, entries] : manifest) {
    w.key(locale);
    w.begin_object();
    for (const auto& [key, entry] : entries) {
      w.key(key);
      write_manifest_entry(entry, w);
    }
    w.end_object();
  }
  w.end_object();
}

void write_source_map_entry(const SourceMapEntry& e, Writer& w) { write_record(e, w); }

void write_source_map_list(const std::vector<SourceMapEntry>& entries, Writer& w) {
  w.begin_array();
  for (const auto& e : entries) write_source_map_entry(e, w);
  w.end_array();
}

void write_compiler_diagnostic(const CompilerDiagnostic& d, Writer& w) { write_record(d, w); }

void write_compiler_diagnostic_list(const std::vector<CompilerDiagnostic>& diagnostics, Writer& w) {
  w.begin_array();
  for (const auto& d : diagnostics) write_compiler_diagnostic(d, w);
  w.end_array();
}

bool read_optional_string(Reader& r, std::optional<std::string>& out) {
  // JSON null clears the value; any other token must be a string, and a failed read returns false
  // without changing the value.
  if (r.peek() == json::Token::Null) {
    out.reset();
    return r.read_null();
  }
  std::string s;
  if (!r.read_string(s)) return false;
  out = std::move(s);
  return true;
}

bool read_string_map(Reader& r, StringMap& out) {
  // Cleared first so the result holds only what the input has; a repeated key keeps its last
  // value, and a failed read leaves the entries read so far.
  out.clear();
  return r.read_map("a map", [&](Reader& r, std::string_view key) {
    std::string k(key);
    std::string value;
    if (!r.read_string(value)) return false;
    out[std::move(k)] = std::move(value);
    return true;
  });
}

bool read_parameter_declaration(Reader& r, ParameterDeclarationMetadata& out) { return read_record(r, out); }

bool read_parameter_declarations(Reader& r, std::vector<ParameterDeclarationMetadata>& out) {
  return json::read_list(r, out, read_parameter_declaration);
}

bool read_parameter_metadata(Reader& r, ParameterMetadata& out) { return read_record(r, out); }

bool read_parameter_interface(Reader& r, ParameterInterface& out) {
  // Same shape as read_string_map, with each value read as a ParameterMetadata record.
  out.clear();
  return r.read_map("a map", [&](Reader& r, std::string_view key) {
    std::string k(key);
    ParameterMetadata meta;
    if (!read_parameter_metadata(r, meta)) return false;
    out[std::move(k)] = std::move(meta);
    return true;
  });
}

bool read_manifest_entry(Reader& r, ManifestEntry& out) { return read_record(r, out); }

bool read_manifest_map(Reader& r, ManifestMap& out) {
  out.clear();
  return r.read_map("a map", [&](Reader& r, std::string_view locale) {
    std::string l(locale);
    std::map<std::string, ManifestEntry> entries;
    // A locale's entries are stored only after its whole inner map parses; the first failing entry
    // fails the whole read.
    bool ok = r.read_map("a map", [&](Reader& r, std::string_view key) {
      std::string k(key);
      ManifestEntry entry;
      if (!read_manifest_entry(r, entry)) return false;
      entries[std::move(k)] = std::move(entry);
      return true;
    });
    if (!ok) return false;
    out[std::move(l)] = std::move(entries);
    return true;
  });
}

bool read_source_map_entry(Reader& r, SourceMapEntry& out) { return read_record(r, out); }

bool read_source_map_list(Reader& r, std::vector<SourceMapEntry>& out) {
  return json::read_list(r, out, read_source_map_entry);
}

bool read_compiler_diagnostic(Reader& r, CompilerDiagnostic& out) { return read_record(r, out); }

bool read_compiler_diagnostic_list(Reader& r, std::vector<CompilerDiagnostic>& out) {
  return json::read_list(r, out, read_compiler_diagnostic);
}

json::Result<std::string> write_artifact_content_json(std::string_view compiler_version, const StringMap& artifacts,
                                                      const ManifestMap& manifest,
                                                      const std::vector<SourceMapEntry>& source_maps,
                                                      const std::vector<CompilerDiagnostic>& diagnostics,
                                                      const FormatRegistrySpec& formats,
                                                      std::string_view formats_revision) {
  // A fixed-position array: version, artifacts, manifest, source maps, diagnostics, format profile
  // and formats revision, so readers rely on each item's position.
  std::string text;
  Writer w(text);
  w.begin_array();
  w.string(compiler_version);
  write_string_map_entries(artifacts, w);
  write_manifest_map(manifest, w);
  write_source_map_list(source_maps, w);
  write_compiler_diagnostic_list(diagnostics, w);
  write_format_profile(formats, w);
  w.string(formats_revision);
  w.end_array();
  // Write errors are not checked after each call; the writer's ok flag is tested once here, and
  // its error becomes the result.
  if (!w.ok()) return support::make_err(w.take_error());
  return text;
}

}  // namespace velto::i18n::compiler
