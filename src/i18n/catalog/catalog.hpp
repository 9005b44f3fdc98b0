#pragma once
// The loaded, checked and immutable form of a compiled artifact.
//
// Contract
// - load_compiled_artifact checks, in this order, and reports the first failure only: the
//   text reads as a CompileResult ("I18N_ARTIFACT_JSON"); schema 1 ("I18N_ARTIFACT_VERSION");
//   compiler version "0.1.0" byte for byte ("I18N_COMPILER_VERSION"); the registry's checks
//   and its revision ("I18N_FORMAT_REVISION"); the semantic revision recomputed from the
//   values read ("I18N_ARTIFACT_REVISION"); every requested locale canonical, then per entry
//   its bundle, contract and ownership ("I18N_LOCALE_*", "I18N_ARTIFACT_MANIFEST",
//   "I18N_ARTIFACT_INTERFACE"); one bundle per artifact locale ("I18N_ARTIFACT_LOCALE",
//   "I18N_PLURAL_DATA", "I18N_ARTIFACT_SOURCE", "I18N_ARTIFACT_CONFLICT"); and last that
//   every entry's internal id is a message with a value ("I18N_ARTIFACT_MANIFEST").
// - Its own diagnostics carry a code and a message only; caller values in them are quoted.
// - Nothing survives a failure. The caller sets `artifact_json` on the catalog it gets.
// - A catalog never changes after loading: every reader takes it by const reference, and
//   any number of threads may read one catalog at once.

#include "fluent/resolver.hpp"
#include "i18n/compiler/records.hpp"
#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velto::i18n::catalog {

using format::FormatRegistrySpec;
using format::I18nResult;

// A contract parameter's source type, as the check of each call reads it.
enum class SourceType : uint8_t { Str, Int, Decimal, Datetime, Slot, Scalar, Other };

// What a call needs of one output, found at load: its manifest entry, the bundle and the
// message it selects (null where missing, which loading refuses) and its contract's
// parameters in the contract's (byte) order.
struct CatalogOutput {
  struct Param {
    std::string_view name, source_type;  // views of the entry's contract
    SourceType source;
  };
  // A step of a message written without the resolver: a text, or a placeable that calls
  // VELTO_TEXT or SLOT (`call`, see bundle.hpp) on the parameter at `param`.
  struct Step {
    std::string_view text;
    uint32_t param = 0;
    uint8_t call = 0;  // a PlainCall; 0 (None) for a text
  };
  const compiler::ManifestEntry* entry = nullptr;
  const fluent::Bundle* bundle = nullptr;
  const fluent::Message* message = nullptr;
  std::vector<Param> params;
  // The message's value as steps, when it is made of nothing else (without isolation); the
  // resolver writes the same text. Empty `has_plan`: the resolver formats it.
  std::vector<Step> plan;
  bool has_plan = false;
};

// The manifest's entries by locale and output key, for the lookup of every call without
// building key strings: an open-addressed table of hashes over the outputs. It holds views of
// the manifest's keys and pointers to its entries and to the bundles: a move of the manifest
// and of the bundle map keeps their nodes, a copy would not, so the index only moves.
class OutputIndex {
 public:
  OutputIndex() = default;
  OutputIndex(OutputIndex&&) noexcept = default;
  OutputIndex& operator=(OutputIndex&&) noexcept = default;
  OutputIndex(const OutputIndex&) = delete;
  OutputIndex& operator=(const OutputIndex&) = delete;

  void build(const compiler::ManifestMap& manifest, const std::map<std::string, fluent::Bundle, std::less<>>& bundles);
  const CatalogOutput* find(std::string_view locale, std::string_view key) const;

 private:
  struct Item {
    std::string_view locale, key;
    CatalogOutput output;
  };
  struct Slot {
    uint64_t hash = 0;
    size_t item = 0;  // 1 + the index in items_; 0 for an empty slot
  };
  // Keys are short (an id, a locale): eight bytes a step, mixed by a multiplication, cost a
  // fraction of the library's byte hash.
  static uint64_t mix(uint64_t h, std::string_view text) noexcept {
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    uint64_t tail = n;
    if (n >= 4) {  // two loads of four bytes, overlapping for fewer than eight
      uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      tail ^= (uint64_t(last) << 32 | first) << 3;
    } else {
      for (; n; --n) tail = (tail << 8) | static_cast<unsigned char>(*p++);
    }
    h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }
  static uint64_t hash(std::string_view locale, std::string_view key) noexcept {
    return mix(mix(key.size(), key), locale);
  }
  std::vector<Item> items_;
  std::vector<Slot> slots_;  // a power of two of them, at most half taken
};

struct LoadedCatalog {
  std::string artifact_json;  // the text exactly as loaded (set by the caller)
  std::string revision;
  std::string compiled_text;  // the artifact texts in key order, joined by "\n"
  std::string formats_revision;
  FormatRegistrySpec formats;
  compiler::ManifestMap manifest;
  OutputIndex outputs;  // of `manifest` and `bundles`, built by load_compiled_artifact
  compiler::StringMap artifacts;
  std::map<std::string, fluent::Bundle, std::less<>> bundles;  // under the keys of `artifacts`
};

I18nResult<LoadedCatalog> load_compiled_artifact(std::string_view text);

}  // namespace velto::i18n::catalog
