#pragma once
// Rich message resolution: Slots located in the resolved text. Each required Slot gets a
// fresh random marker (16 bytes from the operating system), the message resolves with the
// markers as its Slot arguments, and the text is cut at them. The result never depends on
// which markers were drawn.
//
// Contract
// - Order of checks: the manifest entry ("I18N_OUTPUT_MISSING"), the Slot-name set's JSON
//   ("I18N_SLOT_NAMES_JSON"), the set against the contract's "Slot" names ("I18N_SLOT_SET",
//   names in quoted form), the arguments' JSON, a name shared by an argument and a Slot
//   ("I18N_SLOT_ARGUMENT_COLLISION"), the markers ("I18N_RANDOM",
//   "I18N_SLOT_MARKER_COLLISION" after 32 colliding draws), the plain resolution's checks,
//   and last that every Slot occurs ("I18N_REQUIRED_SLOT_MISSING", first name in byte order).
// - A marker: "__VELTO_SLOT_" + 32 hex digits of the random bytes + "_" + sha256_hex of the
//   name + "__" (112 characters). It collides when it occurs in the catalog's compiled text
//   or in any argument value (earlier markers included).

#include "i18n/catalog/catalog.hpp"
#include "i18n/catalog/error.hpp"
#include "i18n/catalog/resolve.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::catalog {

using format::I18nResult;
using format::Unit;

struct RichSegment {
  bool is_slot = false;
  std::string text;  // the text piece (never empty), or the Slot's name
  bool operator==(const RichSegment&) const = default;
};

// Fills the 16 bytes, or gives the source's error (kind Random, its description as message).
using RandomSource = CatalogResult<Unit> (*)(uint8_t (&bytes)[16]);
// The kernel's random-bytes call (retried when interrupted, continued after short reads),
// or the system random device where the call is unavailable.
CatalogResult<Unit> os_random_bytes(uint8_t (&bytes)[16]);

std::string slot_marker(const uint8_t (&bytes)[16], std::string_view name);

// `markers`: Slot name -> marker.
I18nResult<std::vector<RichSegment>> check_required_slots(std::string_view text,
                                                          const std::map<std::string, std::string>& markers);

// The JSON text of `resolve_rich_json`.
I18nResult<std::string> resolve_rich_message(const LoadedCatalog& catalog, std::string_view locale,
                                             std::string_view message_id, std::string_view args_json,
                                             std::string_view slot_names_json,
                                             std::optional<std::string_view> attribute,
                                             RandomSource random = os_random_bytes);

I18nResult<std::string> write_rich_resolution(const std::vector<RichSegment>& segments,
                                              const MessageResolution& resolution);

}  // namespace velto::i18n::catalog
