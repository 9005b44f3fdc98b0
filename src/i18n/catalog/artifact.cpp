/*
 * Reads and writes the compiled artifact document as JSON through the support JSON reader and
 * writer, and derives its revision hash. Reading walks the top-level record by field index and
 * hands each field to the compiler record readers; the stats record is read here. Writing emits
 * the same ten keys in the order of kResultFields, passing the nested maps and lists to the
 * compiler and format writers. artifact_revision does not reread any text: it serialises a chosen
 * subset of the values through write_artifact_content_json and hashes that.
 */
#include "i18n/catalog/artifact.hpp"

#include "i18n/format/registry.hpp"
#include "support/sha256.hpp"

namespace velto::i18n::catalog {

using format::read_format_profiles;
using format::write_format_registry;

namespace json = support::json;
using json::Reader;
using json::Writer;

namespace {

// Field names in the order read_record reports them as indices. The switch cases in
// read_compile_result_json rely on this order, so inserting a name shifts every later case.
constexpr std::string_view kResultFields[] = {"schema_version", "compiler_version", "revision", "artifacts",
                                              "manifest",       "source_maps",      "stats",    "formats",
                                              "formats_revision", "diagnostics"};
constexpr std::string_view kStatsFields[] = {"parsed_catalogs", "reused_catalogs", "invalidated_catalogs",
                                             "evicted_catalogs", "linked_outputs"};

// A mask with the low n bits set, passed as the required-field set so that every field is
// required. For example, n = 5 gives 0b11111 = 31 and n = 10 gives 1023. The shift is only defined
// for n below 64.
constexpr uint64_t all_bits(size_t n) { return (uint64_t{1} << n) - 1; }

bool read_stats(Reader& r, CompileStats& out) {
  json::RecordShape shape{"CompileStats", kStatsFields, all_bits(std::size(kStatsFields)), json::UnknownKeys::Skip};
  // The index f is the position in kStatsFields, so the default arm is index 4, linked_outputs.
  return r.read_record(shape, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_u32(out.parsed_catalogs);
      case 1: return r.read_u32(out.reused_catalogs);
      case 2: return r.read_u32(out.invalidated_catalogs);
      case 3: return r.read_u32(out.evicted_catalogs);
      default: return r.read_u32(out.linked_outputs);
    }
  });
}

}  // namespace

json::Result<CompileResult> read_compile_result_json(std::string_view text) {
  Reader r(text);
  CompileResult out;
  json::RecordShape shape{"CompileResult", kResultFields, all_bits(std::size(kResultFields)),
                          json::UnknownKeys::Skip};
  bool ok = r.read_record(shape, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_u32(out.schema_version);
      case 1: return r.read_string(out.compiler_version);
      case 2: return r.read_string(out.revision);
      case 3: return compiler::read_string_map(r, out.artifacts);
      case 4: return compiler::read_manifest_map(r, out.manifest);
      case 5: return compiler::read_source_map_list(r, out.source_maps);
      case 6: return read_stats(r, out.stats);
      case 7: return read_format_profiles(r, out.formats);
      case 8: return r.read_string(out.formats_revision);
      default: return compiler::read_compiler_diagnostic_list(r, out.diagnostics);
    }
  });
  // Either a field failed or text other than whitespace followed the record. Both leave their
  // error in the reader.
  if (!ok || !r.finish()) return support::make_err(r.take_error());
  return out;
}

void write_result_manifest(const compiler::ManifestMap& manifest, Writer& w) {
  w.key("manifest");
  compiler::write_manifest_map(manifest, w);
}

void write_result_source_maps(const std::vector<compiler::SourceMapEntry>& source_maps, Writer& w) {
  w.key("source_maps");
  compiler::write_source_map_list(source_maps, w);
}

void write_result_stats(const CompileStats& stats, Writer& w) {
  w.key("stats");
  w.begin_object();
  // Listed in the same order as kStatsFields, so each value lands under the key read_stats reads
  // it from.
  const uint32_t values[] = {stats.parsed_catalogs, stats.reused_catalogs, stats.invalidated_catalogs,
                             stats.evicted_catalogs, stats.linked_outputs};
  for (size_t i = 0; i < std::size(kStatsFields); ++i) {
    w.key(kStatsFields[i]);
    w.u64(values[i]);
  }
  w.end_object();
}

void write_result_formats(const FormatRegistrySpec& formats, Writer& w) {
  w.key("formats");
  write_format_registry(formats, w);
}

void write_result_diagnostics(const std::vector<compiler::CompilerDiagnostic>& diagnostics, Writer& w) {
  w.key("diagnostics");
  compiler::write_compiler_diagnostic_list(diagnostics, w);
}

json::Result<std::string> write_compile_result_json(const CompileResult& result) {
  std::string text;
  Writer w(text);
  w.begin_object();
  w.key("schema_version");
  w.u64(result.schema_version);
  w.key("compiler_version");
  w.string(result.compiler_version);
  w.key("revision");
  w.string(result.revision);
  w.key("artifacts");
  compiler::write_string_map_entries(result.artifacts, w);
  write_result_manifest(result.manifest, w);
  write_result_source_maps(result.source_maps, w);
  write_result_stats(result.stats, w);
  write_result_formats(result.formats, w);
  w.key("formats_revision");
  w.string(result.formats_revision);
  write_result_diagnostics(result.diagnostics, w);
  w.end_object();
  if (!w.ok()) return support::make_err(w.take_error());
  return text;
}

// The hashed content leaves out schema_version, revision and stats. Those can change without
// changing the revision, and the stored revision never feeds into itself.
json::Result<std::string> artifact_revision(const CompileResult& result) {
  auto content = compiler::write_artifact_content_json(result.compiler_version, result.artifacts, result.manifest,
                                                       result.source_maps, result.diagnostics, result.formats,
                                                       result.formats_revision);
  if (!content) return support::make_err(std::move(content.error()));
  return support::sha256_hex(*content);
}

}  // namespace velto::i18n::catalog
