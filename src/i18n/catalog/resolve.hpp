#pragma once
// Message resolution: a requested locale, an output key and typed arguments to text,
// following the manifest's choice of bundle (no fallback walk here).
//
// Contract
// - Arguments (`args_json`): an object from name to TaggedArg {type, value} (object form
//   with exactly those two keys, or [type, value]); a repeated name keeps the later value.
// - resolve_catalog_message checks, first failure only: the manifest entry
//   ("I18N_OUTPUT_MISSING"), the arguments' JSON ("I18N_ARGUMENT_JSON"), the name sets
//   ("I18N_ARGUMENT_SET", names in quoted form), then per contract name in byte order the
//   source type, wire tag, bidi controls, paragraph boundaries and value form; then the
//   bundle, message and value guards and the format itself. Any error the resolver records
//   (a custom function's error value included) fails with "I18N_FORMAT"; placeholder text is
//   never returned.
// - Every argument reaches the resolver as a string value. Diagnostics carry code and message.

#include "i18n/catalog/catalog.hpp"
#include "i18n/format/diagnostic.hpp"
#include "support/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velto::i18n::catalog {

using format::I18nResult;
using format::Unit;

struct TaggedArg {
  std::string type;   // the wire tag
  std::string value;
  bool operator==(const TaggedArg&) const = default;
};
using TaggedArgs = std::map<std::string, TaggedArg, std::less<>>;

support::json::Result<TaggedArgs> read_tagged_args(std::string_view text);
support::json::Result<std::string> write_tagged_args(const TaggedArgs& args);

struct MessageResolution {
  std::string text;
  std::string_view requested_locale;  // the argument as given
  std::string_view selected_locale;   // views into the catalog's manifest entry
  std::string_view owner;
  std::string_view owner_source_locale;
  std::string_view selected_layer;
  std::string_view selected_path;
  bool used_fallback = false;
};

// The message id, or the id, "." and the attribute (an empty attribute gives "id.").
std::string catalog_output_key(std::string_view message_id, std::optional<std::string_view> attribute);

// The output (its manifest entry and what the entry selects), or "I18N_OUTPUT_MISSING".
I18nResult<const CatalogOutput*> find_output(const LoadedCatalog& catalog, std::string_view locale,
                                                       std::string_view output_key);

I18nResult<MessageResolution> resolve_catalog_message(const LoadedCatalog& catalog, std::string_view locale,
                                                      std::string_view message_id, std::string_view args_json,
                                                      std::optional<std::string_view> attribute);

// resolve_catalog_message's text alone, written into `out` (its contents replaced): the same
// checks in the same order, the same errors.
I18nResult<Unit> format_catalog_message(const LoadedCatalog& catalog, std::string_view locale,
                                        std::string_view message_id, std::string_view args_json,
                                        std::optional<std::string_view> attribute, std::string& out);

// The same past the arguments' JSON: `output` is find_output's for `key`.
I18nResult<MessageResolution> resolve_output_message(const LoadedCatalog& catalog, std::string_view locale,
                                                     const CatalogOutput& output, std::string_view key,
                                                     const TaggedArgs& args);

// The compact JSON of `resolve_json`: text, requested_locale, selected_locale, owner,
// owner_source_locale, selected_layer, selected_path, used_fallback.
I18nResult<std::string> write_message_resolution(const MessageResolution& resolution);

// The members after `text`: requested_locale ... used_fallback, inside an object being written.
void write_resolution_origin(const MessageResolution& resolution, support::json::Writer& writer);

// "{" + the names in quoted form, in the given order, joined by ", " + "}".
std::string name_set_text(const std::vector<std::string_view>& names);

}  // namespace velto::i18n::catalog
