// Stand-in for the later compile stages: a program that keeps its entries and has no
// outputs, and a link-unit reader that refuses every text. Everything else must not be
// reached by these tests and aborts.
#include "i18n/compiler/stages.hpp"

#include <cstdlib>

namespace velto::i18n::compiler {

struct CompileProgram {
  std::vector<CatalogEntry> entries;
};
struct MessageCompileContext {};

// Pairs with the plain new in build_compile_program.
void CompileProgramDeleter::operator()(CompileProgram* program) const { delete program; }

// Ignores the request and keeps the intake entries as they are, in order.
I18nResult<CompileProgramPtr> build_compile_program(const CompileRequest&, std::vector<CatalogEntry> entries) {
  return CompileProgramPtr(new CompileProgram{std::move(entries)});
}
// at() throws when the position is past the stored entries.
const CatalogEntry& program_entry(const CompileProgram& program, uint32_t position) {
  return program.entries.at(position);
}
// Reports no parameter diagnostics for any program.
I18nResult<std::vector<CompilerDiagnostic>> check_message_parameters(const CompileProgram&) {
  return std::vector<CompilerDiagnostic>{};
}
// With no outputs, a driver run yields empty artifacts, source maps and manifests for each locale.
std::vector<CompileOutput> list_outputs(const CompileProgram&) { return {}; }

support::json::Result<LinkUnit> read_link_unit_json(std::string_view) {
  return support::make_err(support::json::Error{"refused by the stand-in reader", 1, 1});
}

// Aborting ends the whole test binary, so reaching any of the functions below cannot pass quietly.
[[noreturn]] static void unreachable() { std::abort(); }
// Writing a compile result or a link unit, sorting catalogs and building link catalogs are all
// unreachable here.
support::json::Result<std::string> write_compile_result_json(const CompileResult&) { unreachable(); }
support::json::Result<std::string> write_link_unit_json(const LinkUnit&) { unreachable(); }
void sort_catalogs_by_cache_key(std::vector<CatalogSpec>&) { unreachable(); }
I18nResult<LinkCatalog> build_link_catalog(const CatalogSpec&, const std::map<std::string, SharedParsedCatalog>&) {
  unreachable();
}
I18nResult<std::string> link_unit_revision(const std::vector<PackageSpec>&, const std::vector<LinkCatalog>&) {
  unreachable();
}
I18nDiagnostic link_unit_json_diagnostic(support::json::Error) { unreachable(); }
I18nResult<Unit> check_link_catalog_bidi(const LinkCatalog&) { unreachable(); }
// The per-output checks and pattern compilation run only when list_outputs returns outputs, and
// here it returns none.
I18nResult<ParameterInterface> output_source_interface(const CompileProgram&, const CompileOutput&) { unreachable(); }
StringMap interface_contract(const ParameterInterface&) { unreachable(); }
I18nResult<OutputSelection> select_output(const CompileProgram&, std::string_view, const CompileOutput&) {
  unreachable();
}
I18nResult<Unit> check_translation_references(const CompileProgram&, const CompileOutput&, const OutputSelection&,
                                              const StringMap&) {
  unreachable();
}
I18nResult<Unit> check_output_required_slots(const CompileProgram&, const CompileOutput&, const OutputSelection&,
                                             const StringMap&) {
  unreachable();
}
I18nResult<MessageCompileContextPtr> message_compile_context(const CompileProgram&, std::string_view) { unreachable(); }
const fluent::Pattern* find_output_pattern(const ParsedCatalog&, const CompileOutput&) { unreachable(); }
const fluent::Term* find_parsed_term(const std::map<std::string, fluent::Term>&, std::string_view) { unreachable(); }
I18nResult<CompiledPattern> compile_pattern(const fluent::Pattern&, const CompileOutput&, uint32_t,
                                            const OutputSelection&, const CompileProgram&,
                                            const MessageCompileContextPtr&) {
  unreachable();
}
// Internal ids, source-operation records and output ownership also abort if they are reached.
std::string message_internal_id(std::string_view, std::string_view, const CatalogEntry&) { unreachable(); }
std::string term_internal_id(std::string_view, std::string_view, const CatalogEntry&) { unreachable(); }
void record_source_operations(std::vector<SourceOperation>&, std::string_view, std::string_view, uint32_t,
                              std::string_view, const std::vector<PatternOperation>&) {
  unreachable();
}
I18nResult<uint32_t> output_definition(const CompileProgram&, const CompileOutput&) { unreachable(); }
std::pair<uint32_t, uint32_t> definition_range(const ParsedCatalog&, const CompileOutput&) { unreachable(); }
const PackageSpec& output_owner(const CompileProgram&, std::string_view) { unreachable(); }
I18nResult<Unit> check_format_operation(const FormatRegistrySpec&, std::string_view, const std::optional<std::string>&) {
  unreachable();
}
// A missing generated entry aborts rather than producing a diagnostic.
I18nDiagnostic generated_entry_missing(std::string_view) { unreachable(); }

}  // namespace velto::i18n::compiler
