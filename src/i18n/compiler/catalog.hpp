#pragma once
// Catalog parsing: one authored catalog (its path and FTL source) to a ParsedCatalog (digest,
// messages and terms keyed by id), or the first diagnostic it earns; plus the routines that
// place diagnostics in a catalog.
//
// Contract
// - Checks, in order, the first failure ending the parse: a prohibited bidi control anywhere in
//   the raw source (I18N_BIDI_CONTROL_CATALOG, on the character); a source too large for
//   32-bit offsets (I18N_FTL_SYNTAX); the parser's first error (I18N_FTL_SYNTAX with the
//   bound text of its kind, placed on its range; nesting deeper than 127 levels is such an
//   error); Junk (I18N_FTL_JUNK, no position); then per entry in source order the decoded
//   string-literal bidi check and the duplicate id check; last the SHA-256 digest.
// - Caller values in messages are written in quoted form (support/quoted.hpp): the catalog
//   path of I18N_FTL_JUNK, the message id ("message \"hello\" is defined twice") and the term
//   id with its hyphen ("term \"-brand\" is defined twice").
// - Messages and terms are separate maps (a message `brand` and a term `-brand` coexist);
//   terms are keyed without "-". Standalone, group and resource comments are dropped; a
//   comment attached to a message stays in it.
// - Every slice of the tree points into one shared copy of the source (absolute offsets).
// - Lines and columns are 1-based, only LF ends a line, columns count characters.

#include "fluent/ast.hpp"
#include "support/line_index.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/format/diagnostic.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::I18nResult;
using format::RelatedSpan;
using format::Unit;

struct ParsedCatalog {
  std::string digest;  // sha256_hex of the source bytes
  std::map<std::string, fluent::Message> messages;
  std::map<std::string, fluent::Term> terms;  // keyed without the "-"
  // "id.attr" -> position of the message's first attribute of that name, so that finding an
  // output's pattern does not scan the attributes. A catalog without it (built by hand) is
  // searched; index_attributes fills it.
  std::map<std::string, uint32_t> attribute_index;
};

void index_attributes(ParsedCatalog& parsed);

// Shared, never changed once built: the compile cache and running compiles hold it at once.
using SharedParsedCatalog = std::shared_ptr<const ParsedCatalog>;

I18nResult<ParsedCatalog> parse_catalog(const CatalogSpec& catalog);

// (line, column) of `offset` (clamped to the text's length); an offset inside a multi-byte
// character is an invariant failure. Only LF ends a line; columns count code points. One
// call scans the text: for many offsets of one text use the index form.
std::pair<uint32_t, uint32_t> line_column(std::string_view text, uint32_t offset);
// The same from `lines`, an LfOnly index of `text`.
std::pair<uint32_t, uint32_t> line_column(const support::LineIndex& lines, std::string_view text, uint32_t offset);

// Sets path (replacing any), start, end and line/column of start; message_id and related stay.
I18nDiagnostic place_diagnostic(I18nDiagnostic diagnostic, std::string_view path, std::string_view source,
                                uint32_t start, uint32_t end);
I18nDiagnostic with_message_id(I18nDiagnostic diagnostic, std::string_view message_id);
I18nDiagnostic with_related(I18nDiagnostic diagnostic, RelatedSpan span);
// "previous definition is here" on `id` of the catalog at `path` with text `source`.
RelatedSpan previous_definition(std::string_view path, std::string_view source, const fluent::Identifier& id);

// The first string literal of the pattern (document order) whose decoded text holds a bidi
// control: "I18N_BIDI_CONTROL_CATALOG" "decoded Fluent string contains a prohibited
// bidi-control character", placed on the literal with its quotes (catalog path and source),
// with message_id = `message_id`.
I18nResult<Unit> check_string_literal_bidi(const fluent::Pattern& pattern, const CatalogSpec& catalog,
                                           std::string_view message_id);

// True when the raw literal text holds a bidi control, or a \uXXXX / \UXXXXXX escape of one
// (no tracking of escaped backslashes).
bool string_literal_has_bidi_control(std::string_view raw);

MessagePositions build_message_positions(const std::map<std::string, fluent::Message>& messages);

}  // namespace velto::i18n::compiler
