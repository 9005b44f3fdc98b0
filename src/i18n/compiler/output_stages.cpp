/*
 * Turns the driver's compiled lines into per-locale bundle texts and a source map, then packages
 * everything into a CompileResult. store_emitted_line files each line under locale and internal
 * id. assemble_artifact_texts concatenates the lines and records where each one starts.
 * convert_source_operations uses those offsets to move pattern-relative operation ranges into
 * bundle positions with lines and columns. assemble_compile_result hashes the serialized content
 * into the revision. The recorded offsets describe only the texts built in the same assembly, so
 * conversion must use that same AssembledArtifacts.
 */
#include "i18n/compiler/output_stages.hpp"

#include "i18n/compiler/source.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/line_index.hpp"
#include "support/quoted.hpp"
#include "support/utf8.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace velto::i18n::compiler {

using format::internal_json_diagnostic;
using format::plain_diagnostic;
using format::sha256_hex;

I18nResult<Unit> store_emitted_line(EmittedTexts& emitted, const std::string& bundle_locale,
                                    const std::string& internal_id, std::string line, bool term) {
  auto& lines = emitted[bundle_locale];
  auto found = lines.find(internal_id);
  // Identical text under an existing id is accepted and simply rewritten; only differing text
  // under one id is an error.
  if (found != lines.end() && found->second != line) {
    std::string message = term ? "internal term ID " + support::quoted(internal_id) + " identifies different terms"
                               : "internal ID " + support::quoted(internal_id) + " identifies different messages";
    return support::make_err(plain_diagnostic("I18N_INTERNAL_ID_COLLISION", std::move(message)));
  }
  lines[internal_id] = std::move(line);
  return Unit{};
}

AssembledArtifacts assemble_artifact_texts(EmittedTexts emitted) {
  AssembledArtifacts out;
  for (auto& [locale, lines] : emitted) {
    std::string text;
    // The inner map iterates ids in byte order, so each text is in id order; lines "a = x\n" and
    // "b = y\n" start at offsets 0 and 6.
    for (auto& [id, line] : lines) {
      out.line_starts[{locale, id}] = static_cast<uint32_t>(text.size());
      text += line;
    }
    out.texts.emplace(locale, std::move(text));
  }
  return out;
}

I18nResult<std::vector<SourceMapEntry>> convert_source_operations(const std::vector<SourceOperation>& pending,
                                                                  const EntryAt& entry_at,
                                                                  const AssembledArtifacts& artifacts,
                                                                  const OperationCheck& check,
                                                                  const MissingEntry& missing) {
  using Seen = std::tuple<std::string, std::string, std::string, std::string, uint32_t, uint32_t, uint32_t, uint32_t>;
  // Keys of operations already converted; a repeat with the same id, path, locale, kind and ranges
  // is skipped, but only after `check` has run on it.
  std::set<Seen> converted;
  std::vector<SourceMapEntry> out;
  // One line index per text, so positions cost a binary search each.
  std::map<std::string, support::LineIndex> bundle_lines;
  std::map<uint32_t, support::LineIndex> source_lines;
  auto index_of = [](auto& cache, const auto& key, std::string_view text) -> const support::LineIndex& {
    auto found = cache.find(key);
    if (found == cache.end()) found = cache.emplace(key, support::LineIndex(text, support::LineBreaks::LfOnly)).first;
    return found->second;
  };
  for (const auto& op : pending) {
    auto checked = check(op.operation);
    if (!checked) return support::make_err(std::move(checked).error());
    const CatalogEntry& entry = entry_at(op.entry);
    const auto& o = op.operation;
    if (!converted
             .insert({op.internal_id, entry.spec.path, op.bundle_locale, o.kind, o.authored_start, o.authored_end,
                      o.relative_start, o.relative_end})
             .second) {
      continue;
    }
    auto text = artifacts.texts.find(op.bundle_locale);
    auto start = artifacts.line_starts.find({op.bundle_locale, op.internal_id});
    if (text == artifacts.texts.end() || start == artifacts.line_starts.end()) {
      return support::make_err(missing(op.internal_id));
    }
    const std::string& bundle = text->second;
    // Skips the "id = " prefix of the line: the id's bytes plus three for " = ". A line at offset
    // 10 with id "greet" gives base 18, so relative range 0..4 becomes 18..22.
    uint64_t base = uint64_t{start->second} + op.internal_id.size() + 3;
    uint64_t gen_start = base + o.relative_start;
    uint64_t gen_end = base + o.relative_end;
    // The end of the text counts as a boundary; a UTF-8 continuation byte means the position falls
    // inside a multi-byte character.
    auto boundary = [&](uint64_t at) {
      return at >= bundle.size() || !support::is_utf8_continuation(static_cast<unsigned char>(bundle[at]));
    };
    // gen_end is compared with the text size before either boundary test reads a byte, and
    // gen_start <= gen_end then keeps both in range.
    if (gen_start > gen_end || gen_end > bundle.size() || !boundary(gen_start) || !boundary(gen_end)) {
      return support::make_err(plain_diagnostic("I18N_INTERNAL_SOURCE_MAP", "generated operation range " +
                                                                                std::to_string(gen_start) + ".." +
                                                                                std::to_string(gen_end) + " is invalid"));
    }
    // Only a start inside the source is tested; landing on a continuation byte is treated as an
    // invariant failure rather than a diagnostic.
    if (o.authored_start < entry.spec.source.size() &&
        support::is_utf8_continuation(static_cast<unsigned char>(entry.spec.source[o.authored_start]))) {
      invariant_failure("authored operation start is not on a character boundary");
    }
    // Line indexes are built lazily, one per entry position and one per bundle locale, and count
    // LF as the only line break.
    auto [a_line, a_column] = index_of(source_lines, op.entry, entry.spec.source).line_col(o.authored_start);
    auto [g_line, g_column] =
        index_of(bundle_lines, op.bundle_locale, bundle).line_col(static_cast<uint32_t>(gen_start));
    out.push_back(SourceMapEntry{op.output, op.internal_id, entry.spec.path, o.authored_start, o.authored_end, a_line,
                                 a_column, op.bundle_locale, static_cast<uint32_t>(gen_start),
                                 static_cast<uint32_t>(gen_end), g_line, g_column, o.kind, o.detail});
  }
  // Sorting after the loop keeps the merge of repeats independent of the final order.
  sort_source_map_entries(out);
  return out;
}

void sort_source_map_entries(std::vector<SourceMapEntry>& entries) {
  // The sort is stable, so entries equal on all five keys, such as ones differing only in kind or
  // authored_end, keep the order of the pending list.
  std::stable_sort(entries.begin(), entries.end(), [](const SourceMapEntry& a, const SourceMapEntry& b) {
    return std::tie(a.generated_locale, a.internal_id, a.authored_path, a.authored_start, a.generated_start) <
           std::tie(b.generated_locale, b.internal_id, b.authored_path, b.authored_start, b.generated_start);
  });
}

I18nResult<CompileResult> assemble_compile_result(AssembledArtifacts artifacts, ManifestMap manifest,
                                                  std::vector<SourceMapEntry> source_maps, CompileStats stats,
                                                  FormatRegistrySpec formats, std::string formats_revision,
                                                  std::vector<CompilerDiagnostic> diagnostics) {
  // The serialized content covers the compiler version, texts, manifest, source maps, diagnostics
  // and format registry, so a change in any of them changes the revision.
  auto content = write_artifact_content_json(kCompilerVersion, artifacts.texts, manifest, source_maps, diagnostics,
                                             formats, formats_revision);
  if (!content) return support::make_err(internal_json_diagnostic(std::move(content).error()));
  CompileResult result;
  result.revision = sha256_hex(*content);
  // The texts are moved only after the content has been written from them.
  result.artifacts = std::move(artifacts.texts);
  result.manifest = std::move(manifest);
  result.source_maps = std::move(source_maps);
  result.stats = stats;
  result.formats = std::move(formats);
  result.formats_revision = std::move(formats_revision);
  result.diagnostics = std::move(diagnostics);
  return result;
}

}  // namespace velto::i18n::compiler
