#pragma once
// The browser artifact: one requested locale of a loaded catalog cut down to the outputs a
// page asks for, with per bundle locale a reduced compiled text that holds only the
// internal messages those outputs reach through message references.
//
// Contract
// - Request: {"outputs":[...],"messages":[...]} or [outputs, messages], both optional lists
//   of strings; unknown or repeated keys, other shapes and trailing text fail with
//   "I18N_BROWSER_REQUEST_JSON" "invalid browser artifact request: {reader error}".
// - Steps, first failure only: request; locale looked up byte for byte
//   ("I18N_BROWSER_LOCALE"); outputs, empty or repeated ("I18N_BROWSER_OUTPUT"); messages,
//   empty or repeated or matching no key ("I18N_BROWSER_MESSAGE"); every selected key in
//   byte order against the locale's manifest ("I18N_BROWSER_OUTPUT"); then per bundle
//   locale in byte order the cut ("I18N_BROWSER_BUNDLE"). Caller values in messages are
//   in quoted form; diagnostics carry code and message only.
// - A message id selects its own key and "id.attr" keys, never a longer id it prefixes.
// - Cut: a message's chunk runs from the first byte of its identifier to the first byte of
//   the next message's identifier (the last one to the end of the text); the reduced text is
//   the chunks of the closure of the requested ids over message references, in text order.
//   The bytes are copied as compiled, so the browser's runtime reads the same Fluent text.
// - The artifact and its revision content are compact JSON in the artifact's writing form;
//   revision = sha256_hex of [1,runtime,catalog revision,formats revision,locale,messages,
//   bundles]. Equal selections give byte-identical artifacts whatever the request order.

#include "fluent/ast.hpp"
#include "i18n/catalog/catalog.hpp"
#include "i18n/format/diagnostic.hpp"
#include "support/json.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::catalog {

using format::I18nResult;

inline constexpr std::string_view kBrowserRuntime = "@fluent/bundle@0.19.1";

struct BrowserArtifactRequest {
  std::vector<std::string> outputs;
  std::vector<std::string> messages;
};

support::json::Result<BrowserArtifactRequest> read_browser_artifact_request(std::string_view text);

// The keys of a locale's manifest, in key order, that equal `message_id` or begin with it
// followed by ".".
std::vector<std::string_view> expand_browser_message(const std::map<std::string, compiler::ManifestEntry>& manifest,
                                                     std::string_view message_id);

// Add the id of every message reference reachable from the pattern or expression (through
// placeables, selectors, variants and call arguments). Iterative: nesting never grows the
// C stack.
void collect_pattern_message_references(const fluent::Pattern& pattern, std::set<std::string, std::less<>>& out);
void collect_expression_message_references(const fluent::InlineExpression& expression,
                                           std::set<std::string, std::less<>>& out);

// The reduced compiled text of `text` for the closure of `requested` over message
// references, or "I18N_BROWSER_BUNDLE".
I18nResult<std::string> cut_browser_bundle(std::string_view text, const std::set<std::string, std::less<>>& requested);

I18nResult<std::string> build_browser_artifact(const LoadedCatalog& catalog, std::string_view locale,
                                               std::string_view request_json);

}  // namespace velto::i18n::catalog
