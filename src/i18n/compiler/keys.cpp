// Catalog keys and orders, the fallback cycle check and internal ids.
#include "i18n/compiler/keys.hpp"

#include "i18n/compiler/state.hpp"
#include "support/quoted.hpp"
#include "support/sha256.hpp"

#include <algorithm>
#include <tuple>

namespace velto::i18n::compiler {

using format::plain_diagnostic;

namespace {

// Byte-wise (unsigned) comparison: std::string_view compares through char_traits<char>,
// whose lt is unsigned.
int compare_bytes(std::string_view a, std::string_view b) { return a.compare(b); }

// Joins the pieces with a NUL byte between neighbours and none before the first, so {"ab", "c"}
// and {"a", "bc"} give different keys ("ab\0c" vs "a\0bc"). An empty list gives an empty string.
std::string joined_key(std::initializer_list<std::string_view> pieces) {
  std::string key;
  bool first = true;
  for (std::string_view piece : pieces) {
    if (!first) key.push_back('\0');
    key.append(piece);
    first = false;
  }
  return key;
}

// The id is the prefix followed by the first 20 hex digits (80 bits) of the key's SHA-256. For
// example, "velto-" gives a 26-character id.
std::string hashed_id(std::string_view prefix, const std::string& key) {
  return std::string(prefix) + support::sha256_hex(key).substr(0, 20);
}

}  // namespace

// Compares the cache-key strings with std::string's operator<. Specs with equal cache keys compare
// false both ways.
bool catalog_key_less(const CatalogSpec& a, const CatalogSpec& b) { return catalog_cache_key(a) < catalog_cache_key(b); }

// Precedence decides first, as a signed number: a spec of precedence 1 loses to one of precedence
// 2 whatever their layers. Layer and then path are compared byte-wise only on a tie.
bool definition_less(const CatalogSpec& a, const CatalogSpec& b) {
  if (a.precedence != b.precedence) return a.precedence < b.precedence;
  if (int c = compare_bytes(a.layer, b.layer)) return c < 0;
  return compare_bytes(a.path, b.path) < 0;
}

// A stable sort keeps the input order among specs whose cache keys are equal.
void sort_catalogs_by_cache_key(std::vector<CatalogSpec>& catalogs) {
  std::stable_sort(catalogs.begin(), catalogs.end(), catalog_key_less);
}

namespace {

// The graph is walked with an explicit stack so that a long fallback chain cannot exhaust the
// thread's stack; each frame is a locale and the position of its next successor.
I18nResult<Unit> visit_fallback_locale(const std::string& root, const FallbackGraph& fallbacks,
                                       std::set<std::string>& done) {
  // `locale` points at a key or successor string held by the graph, which the walk never modifies.
  // `successors` is null for a locale with no entry of its own, so that locale is a leaf.
  struct Frame {
    const std::string* locale;
    const std::vector<std::string>* successors;
    size_t next = 0;
  };
  // Holds the locales on the current search path only. It stores views into strings owned by the
  // graph.
  std::set<std::string_view> visiting;
  std::vector<Frame> stack;
  // Inserting into `visiting` comes first, so meeting a locale already on the path reports the
  // cycle. A locale finished by an earlier search leaves the path again at once and pushes no
  // frame, because its successors were already checked.
  auto enter = [&](const std::string& locale) -> I18nResult<Unit> {
    if (!visiting.insert(locale).second) {
      return support::make_err(
          plain_diagnostic("I18N_FALLBACK_CYCLE", "fallback graph contains a cycle through " + support::quoted(locale)));
    }
    if (done.count(locale)) {
      visiting.erase(locale);
      return Unit{};
    }
    auto found = fallbacks.find(locale);
    stack.push_back({&locale, found == fallbacks.end() ? nullptr : &found->second});
    return Unit{};
  };
  // The root may already be done from an earlier key. Then nothing is pushed and the loop below
  // does not run.
  if (auto entered = enter(root); !entered) return entered;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // `next` is advanced before `enter` because enter's push_back may reallocate the stack and
    // invalidate `frame`. When the successor's frame is popped, this frame resumes at the
    // following successor.
    if (frame.successors && frame.next < frame.successors->size()) {
      const std::string& successor = (*frame.successors)[frame.next++];
      if (auto entered = enter(successor); !entered) return entered;
      continue;
    }
    // All successors are checked: the locale leaves the path and is marked done so later searches
    // skip it. For example, with {a: [b], b: [a]}, a and then b are entered, and b's successor a
    // is still in `visiting`, which gives the cycle error through "a".
    visiting.erase(*frame.locale);
    done.insert(*frame.locale);
    stack.pop_back();
  }
  return Unit{};
}

}  // namespace

// The shared done set means each locale's successors are expanded at most once across all roots.
// Locales that appear only as successors are reached through the locales that refer to them.
I18nResult<Unit> check_fallback_cycles(const FallbackGraph& fallbacks) {
  std::set<std::string> done;
  for (const auto& [locale, successors] : fallbacks) {
    if (auto visited = visit_fallback_locale(locale, fallbacks, done); !visited) return visited;
  }
  return Unit{};
}

// The pieces are a version tag, the bundle locale, the output key, and the entry's package, layer
// and path. The same output key taken from two different entries therefore gets two different ids.
std::string message_internal_id(std::string_view bundle_locale, std::string_view output_key, const CatalogEntry& entry) {
  return hashed_id("velto-", joined_key({"v1", bundle_locale, output_key, entry.spec.package, entry.spec.layer,
                                         entry.spec.path}));
}

// A distinct tag and prefix keep a term's id apart from a message id built from the same pieces.
std::string term_internal_id(std::string_view bundle_locale, std::string_view term_id, const CatalogEntry& entry) {
  return hashed_id("velto-term-", joined_key({"v1-term", bundle_locale, term_id, entry.spec.package,
                                              entry.spec.layer, entry.spec.path}));
}

}  // namespace velto::i18n::compiler
