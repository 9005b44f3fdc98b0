#include "i18n/compiler/records.hpp"

namespace velto::i18n::compiler {

namespace json = support::json;
using json::Reader;
using json::RecordShape;
using json::Writer;

namespace {

constexpr std::string_view kDeclarationFields[] = {"path", "start", "end", "line", "column", "description", "annotated"};
constexpr std::string_view kMetadataFields[] = {"type_name", "direct", "declarations"};
constexpr std::string_view kManifestFields[] = {
    "owner",         "owner_source_locale", "definition_path", "definition_start", "definition_end",
    "definition_line", "definition_column", "bundle_locale",  "internal_id",      "contract",
    "interface",     "selected_layer",      "selected_path"};
constexpr std::string_view kSourceMapFields[] = {
    "output",           "internal_id",     "authored_path", "authored_start",  "authored_end",
    "authored_line",    "authored_column", "generated_locale", "generated_start", "generated_end",
    "generated_line",   "generated_column", "kind",         "detail"};
constexpr std::string_view kDiagnosticFields[] = {"code", "severity", "message", "path",      "start",
                                                  "end",  "line",     "column",  "message_id"};

constexpr uint64_t all_bits(size_t n) { return (uint64_t{1} << n) - 1; }

// A record of the artifact: every field required in the array form; in the object form the
// optional field (if any) may be left out.
bool read_artifact_record(Reader& r, std::string_view name, std::span<const std::string_view> fields,
                          int optional_field, json::FunctionRef<bool(Reader&, size_t)> field) {
  uint64_t required = all_bits(fields.size());
  bool array = r.peek() == json::Token::Array;
  if (r.failed()) return false;
  if (!array && optional_field >= 0) required &= ~(uint64_t{1} << optional_field);
  RecordShape shape{name, fields, required, json::UnknownKeys::Skip};
  return r.read_record(shape, field);
}

void optional_string(Writer& w, const std::optional<std::string>& value) {
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

template <class T, class F>
bool read_vector(Reader& r, std::vector<T>& out, F one) {
  out.clear();
  return r.read_seq("a sequence", [&](Reader& r, size_t) {
    T value;
    if (!one(r, value)) return false;
    out.push_back(std::move(value));
    return true;
  });
}

}  // namespace

void write_parameter_interface(const ParameterInterface& interface, Writer& w) {
  w.begin_object();
  for (const auto& [name, meta] : interface) {
    w.key(name);
    w.begin_object();
    w.key("type_name");
    w.string(meta.type_name);
    w.key("direct");
    w.boolean(meta.direct);
    w.key("declarations");
    w.begin_array();
    for (const auto& d : meta.declarations) {
      w.begin_object();
      w.key("path");
      w.string(d.path);
      w.key("start");
      w.u64(d.start);
      w.key("end");
      w.u64(d.end);
      w.key("line");
      w.u64(d.line);
      w.key("column");
      w.u64(d.column);
      w.key("description");
      optional_string(w, d.description);
      w.key("annotated");
      w.boolean(d.annotated);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
}

void write_manifest_entry(const ManifestEntry& e, Writer& w) {
  w.begin_object();
  w.key("owner");
  w.string(e.owner);
  w.key("owner_source_locale");
  w.string(e.owner_source_locale);
  w.key("definition_path");
  w.string(e.definition_path);
  w.key("definition_start");
  w.u64(e.definition_start);
  w.key("definition_end");
  w.u64(e.definition_end);
  w.key("definition_line");
  w.u64(e.definition_line);
  w.key("definition_column");
  w.u64(e.definition_column);
  w.key("bundle_locale");
  w.string(e.bundle_locale);
  w.key("internal_id");
  w.string(e.internal_id);
  w.key("contract");
  write_string_map_entries(e.contract, w);
  w.key("interface");
  write_parameter_interface(e.interface, w);
  w.key("selected_layer");
  w.string(e.selected_layer);
  w.key("selected_path");
  w.string(e.selected_path);
  w.end_object();
}

void write_manifest_map(const ManifestMap& manifest, Writer& w) {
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

void write_source_map_entry(const SourceMapEntry& e, Writer& w) {
  w.begin_object();
  w.key("output");
  w.string(e.output);
  w.key("internal_id");
  w.string(e.internal_id);
  w.key("authored_path");
  w.string(e.authored_path);
  w.key("authored_start");
  w.u64(e.authored_start);
  w.key("authored_end");
  w.u64(e.authored_end);
  w.key("authored_line");
  w.u64(e.authored_line);
  w.key("authored_column");
  w.u64(e.authored_column);
  w.key("generated_locale");
  w.string(e.generated_locale);
  w.key("generated_start");
  w.u64(e.generated_start);
  w.key("generated_end");
  w.u64(e.generated_end);
  w.key("generated_line");
  w.u64(e.generated_line);
  w.key("generated_column");
  w.u64(e.generated_column);
  w.key("kind");
  w.string(e.kind);
  w.key("detail");
  optional_string(w, e.detail);
  w.end_object();
}

void write_source_map_list(const std::vector<SourceMapEntry>& entries, Writer& w) {
  w.begin_array();
  for (const auto& e : entries) write_source_map_entry(e, w);
  w.end_array();
}

void write_compiler_diagnostic(const CompilerDiagnostic& d, Writer& w) {
  w.begin_object();
  w.key("code");
  w.string(d.code);
  w.key("severity");
  w.string(d.severity);
  w.key("message");
  w.string(d.message);
  w.key("path");
  w.string(d.path);
  w.key("start");
  w.u64(d.start);
  w.key("end");
  w.u64(d.end);
  w.key("line");
  w.u64(d.line);
  w.key("column");
  w.u64(d.column);
  w.key("message_id");
  w.string(d.message_id);
  w.end_object();
}

void write_compiler_diagnostic_list(const std::vector<CompilerDiagnostic>& diagnostics, Writer& w) {
  w.begin_array();
  for (const auto& d : diagnostics) write_compiler_diagnostic(d, w);
  w.end_array();
}

bool read_optional_string(Reader& r, std::optional<std::string>& out) {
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
  out.clear();
  return r.read_map("a map", [&](Reader& r, std::string_view key) {
    std::string k(key);
    std::string value;
    if (!r.read_string(value)) return false;
    out[std::move(k)] = std::move(value);
    return true;
  });
}

bool read_parameter_declaration(Reader& r, ParameterDeclarationMetadata& out) {
  return read_artifact_record(r, "ParameterDeclarationMetadata", kDeclarationFields, 5, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_string(out.path);
      case 1: return r.read_u32(out.start);
      case 2: return r.read_u32(out.end);
      case 3: return r.read_u32(out.line);
      case 4: return r.read_u32(out.column);
      case 5: return read_optional_string(r, out.description);
      default: return r.read_bool(out.annotated);
    }
  });
}

bool read_parameter_declarations(Reader& r, std::vector<ParameterDeclarationMetadata>& out) {
  return read_vector(r, out, read_parameter_declaration);
}

bool read_parameter_metadata(Reader& r, ParameterMetadata& out) {
  return read_artifact_record(r, "ParameterMetadata", kMetadataFields, -1, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_string(out.type_name);
      case 1: return r.read_bool(out.direct);
      default: return read_parameter_declarations(r, out.declarations);
    }
  });
}

bool read_parameter_interface(Reader& r, ParameterInterface& out) {
  out.clear();
  return r.read_map("a map", [&](Reader& r, std::string_view key) {
    std::string k(key);
    ParameterMetadata meta;
    if (!read_parameter_metadata(r, meta)) return false;
    out[std::move(k)] = std::move(meta);
    return true;
  });
}

bool read_manifest_entry(Reader& r, ManifestEntry& out) {
  return read_artifact_record(r, "ManifestEntry", kManifestFields, -1, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_string(out.owner);
      case 1: return r.read_string(out.owner_source_locale);
      case 2: return r.read_string(out.definition_path);
      case 3: return r.read_u32(out.definition_start);
      case 4: return r.read_u32(out.definition_end);
      case 5: return r.read_u32(out.definition_line);
      case 6: return r.read_u32(out.definition_column);
      case 7: return r.read_string(out.bundle_locale);
      case 8: return r.read_string(out.internal_id);
      case 9: return read_string_map(r, out.contract);
      case 10: return read_parameter_interface(r, out.interface);
      case 11: return r.read_string(out.selected_layer);
      default: return r.read_string(out.selected_path);
    }
  });
}

bool read_manifest_map(Reader& r, ManifestMap& out) {
  out.clear();
  return r.read_map("a map", [&](Reader& r, std::string_view locale) {
    std::string l(locale);
    std::map<std::string, ManifestEntry> entries;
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

bool read_source_map_entry(Reader& r, SourceMapEntry& out) {
  return read_artifact_record(r, "SourceMapEntry", kSourceMapFields, 13, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_string(out.output);
      case 1: return r.read_string(out.internal_id);
      case 2: return r.read_string(out.authored_path);
      case 3: return r.read_u32(out.authored_start);
      case 4: return r.read_u32(out.authored_end);
      case 5: return r.read_u32(out.authored_line);
      case 6: return r.read_u32(out.authored_column);
      case 7: return r.read_string(out.generated_locale);
      case 8: return r.read_u32(out.generated_start);
      case 9: return r.read_u32(out.generated_end);
      case 10: return r.read_u32(out.generated_line);
      case 11: return r.read_u32(out.generated_column);
      case 12: return r.read_string(out.kind);
      default: return read_optional_string(r, out.detail);
    }
  });
}

bool read_source_map_list(Reader& r, std::vector<SourceMapEntry>& out) {
  return read_vector(r, out, read_source_map_entry);
}

bool read_compiler_diagnostic(Reader& r, CompilerDiagnostic& out) {
  return read_artifact_record(r, "CompilerDiagnostic", kDiagnosticFields, -1, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_string(out.code);
      case 1: return r.read_string(out.severity);
      case 2: return r.read_string(out.message);
      case 3: return r.read_string(out.path);
      case 4: return r.read_u32(out.start);
      case 5: return r.read_u32(out.end);
      case 6: return r.read_u32(out.line);
      case 7: return r.read_u32(out.column);
      default: return r.read_string(out.message_id);
    }
  });
}

bool read_compiler_diagnostic_list(Reader& r, std::vector<CompilerDiagnostic>& out) {
  return read_vector(r, out, read_compiler_diagnostic);
}

json::Result<std::string> write_artifact_content_json(std::string_view compiler_version, const StringMap& artifacts,
                                                      const ManifestMap& manifest,
                                                      const std::vector<SourceMapEntry>& source_maps,
                                                      const std::vector<CompilerDiagnostic>& diagnostics,
                                                      const FormatRegistrySpec& formats,
                                                      std::string_view formats_revision) {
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
  if (!w.ok()) return support::make_err(w.take_error());
  return text;
}

}  // namespace velto::i18n::compiler
