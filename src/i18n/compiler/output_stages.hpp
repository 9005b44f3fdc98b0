#pragma once
// The driver's filing of compiled lines, the assembly of the bundle texts, the conversion of
// pending source operations into source maps and the assembly of the result.
//
// Contract
// - EmittedTexts: bundle locale -> internal id -> line ("id = pattern\n"). Storing a line
//   under an id that holds a different line fails with "I18N_INTERNAL_ID_COLLISION"
//   "internal ID {quoted id} identifies different messages" (terms: "internal term ID {}
//   identifies different terms"); an equal line is stored again.
// - assemble_artifact_texts concatenates each locale's lines in id order and records, for
//   every (locale, id), the offset at which the line starts, so an entry is never found by
//   searching the text.
// - convert_source_operations: per pending operation in order, `check` (the format check of
//   stages.hpp, given by the driver) first, then the merge of repeats (same internal id, path,
//   bundle locale, kind, authored and relative ranges), then the generated range = line start
//   + len(id) + 3 + relative range, checked ("I18N_INTERNAL_SOURCE_MAP" "generated operation
//   range {s}..{e} is invalid"), then lines and columns (authored against the entry's source,
//   generated against the bundle text). A missing entry is `missing(id)`. The list is then
//   sorted stably by (generated_locale, internal_id, authored_path, authored_start,
//   generated_start).
// - assemble_compile_result writes the revision content and hashes it; a writer failure is
//   "I18N_INTERNAL_JSON".

#include "i18n/compiler/stages.hpp"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velto::i18n::compiler {

using format::FormatRegistrySpec;
using format::I18nDiagnostic;
using format::I18nResult;
using format::Unit;

using EmittedTexts = std::map<std::string, std::map<std::string, std::string>>;

I18nResult<Unit> store_emitted_line(EmittedTexts& emitted, const std::string& bundle_locale,
                                    const std::string& internal_id, std::string line, bool term);

struct AssembledArtifacts {
  StringMap texts;  // bundle locale -> compiled Fluent text
  std::map<std::pair<std::string, std::string>, uint32_t> line_starts;  // (locale, id) -> offset
};

AssembledArtifacts assemble_artifact_texts(EmittedTexts emitted);

using OperationCheck = std::function<I18nResult<Unit>(const PatternOperation&)>;
using MissingEntry = std::function<I18nDiagnostic(std::string_view internal_id)>;
// The catalog entry at a position (the program's entries).
using EntryAt = std::function<const CatalogEntry&(uint32_t position)>;

I18nResult<std::vector<SourceMapEntry>> convert_source_operations(const std::vector<SourceOperation>& pending,
                                                                  const EntryAt& entry_at,
                                                                  const AssembledArtifacts& artifacts,
                                                                  const OperationCheck& check,
                                                                  const MissingEntry& missing);

void sort_source_map_entries(std::vector<SourceMapEntry>& entries);

I18nResult<CompileResult> assemble_compile_result(AssembledArtifacts artifacts, ManifestMap manifest,
                                                  std::vector<SourceMapEntry> source_maps, CompileStats stats,
                                                  FormatRegistrySpec formats, std::string formats_revision,
                                                  std::vector<CompilerDiagnostic> diagnostics);

}  // namespace velto::i18n::compiler
