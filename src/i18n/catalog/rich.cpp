/*
 * Resolves a message whose contract declares Slot arguments into JSON segments of plain text and
 * named slots. resolve_rich_message checks the caller's Slot names against the contract and gives
 * each Slot a random marker string as its argument. It formats the message through
 * resolve_output_message, then check_required_slots splits the text at those markers.
 * write_rich_resolution emits the segments together with the resolution's origin. Marker
 * randomness comes from the supplied RandomSource; os_random_bytes reads it from the operating
 * system.
 */
#include "i18n/catalog/rich.hpp"

#include "i18n/catalog/list_text.hpp"
#include "support/quoted.hpp"
#include "support/sha256.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/random.h>
#include <unistd.h>

namespace velto::i18n::catalog {

using format::internal_json_diagnostic;
using format::json_error_diagnostic;
using format::plain_diagnostic;

namespace json = support::json;

namespace {

// Per Slot, the number of fresh markers drawn before failing with I18N_SLOT_MARKER_COLLISION.
constexpr int kMarkerAttempts = 32;


// Fills all 16 bytes, looping over short reads and retrying EINTR; a zero-byte read fails with its
// own message instead of looping forever, and every exit path closes the descriptor.
CatalogResult<Unit> read_device(uint8_t (&bytes)[16]) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return catalog_error(ErrorKind::Random, std::strerror(errno));
  size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t n = ::read(fd, bytes + done, sizeof bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The errno text is taken before close, which may overwrite errno.
      std::string error = n < 0 ? std::strerror(errno) : "unexpected end of the random device";
      ::close(fd);
      return catalog_error(ErrorKind::Random, std::move(error));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return Unit{};
}

// Names in the set's byte order, each in quoted form, between braces; used in the I18N_SLOT_SET
// message.
std::string set_text(const std::set<std::string, std::less<>>& names) {
  return bracketed(names, '{', '}', [](const std::string& name) { return support::quoted(name); });
}

// A JSON sequence of strings; duplicates collapse, so ["a","a"] compares equal to the contract set
// {"a"}.
support::json::Result<std::set<std::string, std::less<>>> read_name_set(std::string_view text) {
  json::Reader r(text);
  std::set<std::string, std::less<>> names;
  bool ok = r.read_seq("a sequence", [&](json::Reader& r, size_t) {
    std::string name;
    if (!r.read_string(name)) return false;
    names.insert(std::move(name));
    return true;
  });
  if (!ok || !r.finish()) return support::make_err(r.take_error());
  return names;
}

}  // namespace

// Accumulates partial getrandom counts and retries EINTR; on ENOSYS it switches to read_device,
// which refills all 16 bytes from the start.
CatalogResult<Unit> os_random_bytes(uint8_t (&bytes)[16]) {
  size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) return read_device(bytes);
    if (n < 0) return catalog_error(ErrorKind::Random, std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  return Unit{};
}

// "__VELTO_SLOT_", 32 lowercase hex digits of the bytes, "_", the SHA-256 hex of the name, "__";
// the name's hash keeps markers of different Slots apart even for equal bytes.
std::string slot_marker(const uint8_t (&bytes)[16], std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string marker = "__VELTO_SLOT_";
  for (uint8_t b : bytes) {
    marker.push_back(kHex[b >> 4]);
    marker.push_back(kHex[b & 15]);
  }
  marker += '_';
  marker += support::sha256_hex(name);
  marker += "__";
  return marker;
}

// Each step takes the earliest occurrence of any marker (ties go to the first name in map order),
// emitting the text before it and then a slot segment; a Slot may occur repeatedly. Example:
// markers {a: M} and text "x M y" give text "x ", slot a, text " y". Afterwards the first name
// never seen, in name order, fails with I18N_REQUIRED_SLOT_MISSING; empty text fails whenever any
// marker exists.
I18nResult<std::vector<RichSegment>> check_required_slots(std::string_view text,
                                                          const std::map<std::string, std::string>& markers) {
  std::vector<RichSegment> segments;
  std::set<std::string_view> seen;
  while (!text.empty()) {
    size_t best = std::string_view::npos;
    const std::pair<const std::string, std::string>* found = nullptr;
    for (const auto& entry : markers) {
      size_t at = text.find(entry.second);
      if (at < best) {
        best = at;
        found = &entry;
      }
    }
    if (!found) {
      segments.push_back({false, std::string(text)});
      break;
    }
    if (best > 0) segments.push_back({false, std::string(text.substr(0, best))});
    segments.push_back({true, found->first});
    seen.insert(found->first);
    text.remove_prefix(best + found->second.size());
  }
  for (const auto& [name, marker] : markers)
    if (!seen.count(name))
      return support::make_err(
          plain_diagnostic("I18N_REQUIRED_SLOT_MISSING", "resolved rich message omitted required Slot $" + name));
  return segments;
}

// {"segments":[{"type":"text","value":…} or {"type":"slot","name":…}], then the origin members};
// writer errors surface only through the final ok check.
I18nResult<std::string> write_rich_resolution(const std::vector<RichSegment>& segments, const MessageResolution& r) {
  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("segments");
  w.begin_array();
  for (const RichSegment& s : segments) {
    w.begin_object();
    w.key("type");
    w.string(s.is_slot ? "slot" : "text");
    w.key(s.is_slot ? "name" : "value");
    w.string(s.text);
    w.end_object();
  }
  w.end_array();
  write_resolution_origin(r, w);
  w.end_object();
  if (!w.ok()) return support::make_err(internal_json_diagnostic(w.take_error()));
  return text;
}

// Checks run: output entry, Slot-name JSON, Slot set, arguments' JSON, name collision, markers,
// formatting, slot presence; the first failure returns.
I18nResult<std::string> resolve_rich_message(const LoadedCatalog& catalog, std::string_view locale,
                                             std::string_view message_id, std::string_view args_json,
                                             std::string_view slot_names_json,
                                             std::optional<std::string_view> attribute, RandomSource random) {
  std::string key = catalog_output_key(message_id, attribute);
  auto found = find_output(catalog, locale, key);
  if (!found) return support::make_err(std::move(found.error()));
  std::set<std::string, std::less<>> required;
  for (const auto& [name, type] : (*found)->entry->contract)
    if (type == "Slot") required.insert(name);
  auto given = read_name_set(slot_names_json);
  if (!given)
    return support::make_err(json_error_diagnostic("I18N_SLOT_NAMES_JSON", "invalid Slot-name set: ", std::move(given.error())));
  // Exact set equality, so a missing or an extra Slot name both fail.
  if (*given != required)
    return support::make_err(plain_diagnostic("I18N_SLOT_SET", "message " + support::quoted(key) + " expected Slots " +
                                                          set_text(required) + ", got " + set_text(*given)));
  auto args = read_tagged_args(args_json);
  if (!args)
    return support::make_err(json_error_diagnostic("I18N_ARGUMENT_JSON", "invalid message args: ", std::move(args.error())));
  // A scalar argument under a Slot's name is rejected, since the Slot's marker would overwrite it
  // below.
  for (const auto& [name, arg] : *args)
    if (required.count(name))
      return support::make_err(
          plain_diagnostic("I18N_SLOT_ARGUMENT_COLLISION", "Slot names must not also appear in scalar message arguments"));

  std::map<std::string, std::string> markers;
  for (const std::string& name : required) {
    std::optional<std::string> marker;
    for (int attempt = 0; attempt < kMarkerAttempts && !marker; ++attempt) {
      uint8_t bytes[16];
      auto drawn = random(bytes);
      if (!drawn) return support::make_err(plain_diagnostic("I18N_RANDOM", "could not create a Slot marker: " + drawn.error().message));
      std::string candidate = slot_marker(bytes, name);
      // A marker found in the compiled catalog or in any argument value is redrawn, so neither can
      // produce text mistaken for a Slot; args already holds earlier Slots' markers, so markers
      // also stay distinct.
      bool collides = catalog.compiled_text.find(candidate) != std::string::npos;
      for (auto it = args->begin(); !collides && it != args->end(); ++it)
        collides = it->second.value.find(candidate) != std::string::npos;
      if (!collides) marker = std::move(candidate);
    }
    if (!marker)
      return support::make_err(plain_diagnostic("I18N_SLOT_MARKER_COLLISION", "could not create a collision-free Slot marker"));
    (*args)[name] = TaggedArg{"slot", *marker};
    markers.emplace(name, std::move(*marker));
  }
  // Reuses the found output and key, so the manifest lookup is not repeated.
  auto resolution = resolve_output_message(catalog, locale, **found, key, *args);
  if (!resolution) return support::make_err(std::move(resolution.error()));
  auto segments = check_required_slots(resolution->text, markers);
  if (!segments) return support::make_err(std::move(segments.error()));
  return write_rich_resolution(*segments, *resolution);
}

}  // namespace velto::i18n::catalog
