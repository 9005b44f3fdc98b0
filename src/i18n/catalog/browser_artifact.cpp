/*
 * Builds the browser artifact JSON for one locale of a loaded catalog. build_browser_artifact
 * reads the request, turns outputs and message ids into a sorted set of manifest keys, and groups
 * their internal ids by bundle locale. It then cuts each bundle's compiled Fluent text down with
 * cut_browser_bundle. The reduced texts and message entries are written twice through
 * BrowserFields: once as a compact revision array that is hashed, and once as the manifest object
 * that carries that hash. Every collection is an ordered map or set, so output order does not
 * depend on request order.
 */
#include "i18n/catalog/browser_artifact.hpp"

#include "fluent/parser.hpp"
#include "i18n/compiler/fluent_walk.hpp"
#include "i18n/catalog/list_text.hpp"
#include "support/quoted.hpp"
#include "support/sha256.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace velto::i18n::catalog {

using format::I18nDiagnostic;
using format::internal_json_diagnostic;
using format::json_error_diagnostic;
using format::plain_diagnostic;

namespace {

namespace json = support::json;
using compiler::ManifestEntry;
using support::quoted;
using IdSet = std::set<std::string, std::less<>>;

constexpr std::string_view kRequestFields[] = {"outputs", "messages"};
// A required mask of 0 makes both fields optional, and UnknownKeys::Reject fails the read on any
// other key.
constexpr json::RecordShape kRequestShape{"BrowserArtifactRequest", kRequestFields, 0, json::UnknownKeys::Reject};

I18nDiagnostic bundle_error(std::string message) { return plain_diagnostic("I18N_BROWSER_BUNDLE", std::move(message)); }

// One message of a parsed bundle: the byte range of its chunk in the compiled text and the message
// ids it references. internal_id is a view returned by the parser, so records are used only while
// the parse result lives.
struct BundleMessage {
  std::string_view internal_id;
  uint32_t start = 0;
  uint32_t end = 0;
  IdSet references;
};

using MessageEntries = std::map<std::string, const ManifestEntry*>;

// Keys come out in the map's byte order. Only bundle_locale, internal_id and contract of each
// entry are written.
void write_browser_messages(const MessageEntries& messages, json::Writer& w) {
  w.begin_object();
  for (const auto& [key, entry] : messages) {
    w.key(key);
    w.begin_object();
    w.key("bundle_locale");
    w.string(entry->bundle_locale);
    w.key("internal_id");
    w.string(entry->internal_id);
    w.key("contract");
    compiler::write_string_map_entries(entry->contract, w);
    w.end_object();
  }
  w.end_object();
}

struct BrowserFields {
  const LoadedCatalog& catalog;
  std::string_view locale;
  const MessageEntries& messages;
  const compiler::StringMap& bundles;
};

// The leading 1 matches schema_version in write_browser_manifest. The revision is not part of this
// content, so it can be hashed before the manifest is written.
json::Result<std::string> write_browser_revision_content(const BrowserFields& f) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  w.u64(1);
  w.string(kBrowserRuntime);
  w.string(f.catalog.revision);
  w.string(f.catalog.formats_revision);
  w.string(f.locale);
  write_browser_messages(f.messages, w);
  compiler::write_string_map_entries(f.bundles, w);
  w.end_array();
  if (!w.ok()) return support::make_err(w.take_error());
  return out;
}

json::Result<std::string> write_browser_manifest(const BrowserFields& f, std::string_view revision) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("schema_version");
  w.u64(1);
  w.key("runtime");
  w.string(kBrowserRuntime);
  w.key("catalog_revision");
  w.string(f.catalog.revision);
  w.key("formats_revision");
  w.string(f.catalog.formats_revision);
  w.key("requested_locale");
  w.string(f.locale);
  w.key("messages");
  write_browser_messages(f.messages, w);
  w.key("bundles");
  compiler::write_string_map_entries(f.bundles, w);
  w.key("revision");
  w.string(revision);
  w.end_object();
  if (!w.ok()) return support::make_err(w.take_error());
  return out;
}

}  // namespace

json::Result<BrowserArtifactRequest> read_browser_artifact_request(std::string_view text) {
  json::Reader r(text);
  BrowserArtifactRequest request;
  bool ok = r.read_record(kRequestShape, [&](json::Reader& r, size_t field) {
    // Field 0 is outputs and field 1 is messages, following kRequestFields.
    return json::read_string_list(r, field == 0 ? request.outputs : request.messages);
  });
  if (!ok || !r.finish()) return support::make_err(r.take_error());
  return request;
}

std::vector<std::string_view> expand_browser_message(const std::map<std::string, ManifestEntry>& manifest,
                                                     std::string_view message_id) {
  std::vector<std::string_view> keys;
  // Every key that begins with the id sorts at or after it, and they are contiguous.
  for (auto it = manifest.lower_bound(std::string(message_id)); it != manifest.end(); ++it) {
    std::string_view key = it->first;
    // Example with keys a, a-b, a.b and ab: for id a the scan starts at a and keeps a and a.b. It
    // passes over a-b and ab because the byte after the id is not '.', and it stops at the first
    // key that does not begin with a.
    if (!key.starts_with(message_id)) break;
    if (key.size() == message_id.size() || key[message_id.size()] == '.') keys.push_back(key);
  }
  return keys;
}

template <class Node>
void collect_message_references(const Node& root, IdSet& out) {
  // Only message references are collected; every other expression kind is passed over.
  compiler::walk_fluent(root, [&](const fluent::InlineExpression& e) {
    if (e.kind == fluent::InlineExpression::Kind::MessageReference) out.emplace(e.id.name.view());
  });
}

void collect_pattern_message_references(const fluent::Pattern& pattern, IdSet& out) {
  collect_message_references(pattern, out);
}

void collect_expression_message_references(const fluent::InlineExpression& expression, IdSet& out) {
  collect_message_references(expression, out);
}

I18nResult<std::string> cut_browser_bundle(std::string_view text, const IdSet& requested) {
  fluent::ParseResult parsed = fluent::parse(text);
  // The input is a compiled bundle, so any parse error is reported as a bundle failure, with all
  // parser errors listed.
  if (!parsed.errors.empty())
    return support::make_err(bundle_error("could not parse checked browser bundle: " +
                                          bracketed(parsed.errors, '[', ']', fluent::error_text)));
  std::vector<BundleMessage> records;
  records.reserve(parsed.resource.body.size());
  for (const fluent::Entry& entry : parsed.resource.body) {
    const auto* message = std::get_if<fluent::Message>(&entry);
    // Chunks are cut only for messages, so any other entry fails the cut.
    if (!message) return support::make_err(bundle_error("checked browser bundle contains a non-message entry"));
    BundleMessage record;
    record.internal_id = message->id.name.view();
    record.start = message->id.name.start();
    if (message->value) collect_pattern_message_references(*message->value, record.references);
    for (const fluent::Attribute& attribute : message->attributes)
      collect_pattern_message_references(attribute.value, record.references);
    records.push_back(std::move(record));
  }
  // Chunks are bounded by the next identifier start, so records are put in text order first.
  // Example: starts 0, 12 and 30 in a 45-byte text give chunks [0,12), [12,30) and [30,45). Bytes
  // before the first identifier belong to no chunk.
  std::stable_sort(records.begin(), records.end(),
                   [](const BundleMessage& a, const BundleMessage& b) { return a.start < b.start; });
  for (size_t i = 0; i < records.size(); ++i)
    records[i].end = i + 1 < records.size() ? records[i + 1].start : static_cast<uint32_t>(text.size());

  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < records.size(); ++i) index[records[i].internal_id] = i;  // a later repeat wins

  std::vector<std::string_view> work(requested.begin(), requested.end());
  std::unordered_set<std::string_view> visited;
  // Depth-first closure with an explicit stack. visited stops cycles and repeats, and any
  // requested or referenced id with no message fails the whole cut.
  while (!work.empty()) {
    std::string_view id = work.back();
    work.pop_back();
    if (!visited.insert(id).second) continue;
    auto found = index.find(id);
    if (found == index.end())
      return support::make_err(bundle_error("browser bundle closure refers to missing internal message " + quoted(id)));
    // The pushed views point into the records' reference sets, which are not changed again before
    // the function returns.
    for (const std::string& ref : records[found->second].references) work.push_back(ref);
  }
  std::string reduced;
  // Records are walked in text order, so the output keeps compiled order. When two messages share
  // an id that was reached, both chunks are copied.
  for (const BundleMessage& record : records)
    if (visited.count(record.internal_id)) reduced.append(text.substr(record.start, record.end - record.start));
  return reduced;
}

I18nResult<std::string> build_browser_artifact(const LoadedCatalog& catalog, std::string_view locale,
                                               std::string_view request_json) {
  auto request = read_browser_artifact_request(request_json);
  if (!request)
    return support::make_err(json_error_diagnostic("I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: ",
                                                   std::move(request.error())));
  auto manifest = catalog.manifest.find(std::string(locale));
  if (manifest == catalog.manifest.end())
    return support::make_err(
        plain_diagnostic("I18N_BROWSER_LOCALE", "browser artifact locale " + quoted(locale) + " is not compiled"));
  const std::map<std::string, ManifestEntry>& entries = manifest->second;

  // Outputs are checked for repeats against this set before any message keys are added, so a
  // message's expansion may overlap an output without error.
  std::set<std::string, std::less<>> selected;
  for (const std::string& output : request->outputs)
    if (output.empty() || !selected.insert(output).second)
      return support::make_err(
          plain_diagnostic("I18N_BROWSER_OUTPUT", "browser output " + quoted(output) + " is empty or repeated"));
  std::set<std::string_view> seen_messages;
  for (const std::string& message : request->messages) {
    // seen_messages holds views into request->messages, which outlives this loop.
    if (message.empty() || !seen_messages.insert(message).second)
      return support::make_err(
          plain_diagnostic("I18N_BROWSER_MESSAGE", "browser message " + quoted(message) + " is empty or repeated"));
    std::vector<std::string_view> keys = expand_browser_message(entries, message);
    if (keys.empty())
      return support::make_err(plain_diagnostic(
          "I18N_BROWSER_MESSAGE", "unknown browser message " + quoted(message) + " for locale " + quoted(locale)));
    selected.insert(keys.begin(), keys.end());
  }

  MessageEntries messages;
  std::map<std::string, IdSet> plan;
  // Keys from message expansion were taken from entries, so only a key from outputs can be missing
  // here, which is why the output code is used.
  for (const std::string& key : selected) {
    auto entry = entries.find(key);
    if (entry == entries.end())
      return support::make_err(plain_diagnostic(
          "I18N_BROWSER_OUTPUT", "unknown browser output " + quoted(key) + " for locale " + quoted(locale)));
    // Grouping by bundle locale in an ordered map makes the bundles cut and written in byte order
    // of locale. messages keeps pointers into the catalog's manifest, so it is valid only while
    // the catalog is.
    plan[entry->second.bundle_locale].insert(entry->second.internal_id);
    messages.emplace(key, &entry->second);
  }

  compiler::StringMap bundles;
  for (const auto& [bundle_locale, ids] : plan) {
    auto text = catalog.artifacts.find(bundle_locale);
    if (text == catalog.artifacts.end())
      return support::make_err(bundle_error("browser partition refers to missing bundle " + quoted(bundle_locale)));
    auto reduced = cut_browser_bundle(text->second, ids);
    if (!reduced) return support::make_err(std::move(reduced.error()));
    bundles.emplace(bundle_locale, std::move(*reduced));
  }

  BrowserFields fields{catalog, locale, messages, bundles};
  // The manifest's revision is the SHA-256 hex of this content, so it covers every written field
  // except itself.
  auto content = write_browser_revision_content(fields);
  if (!content) return support::make_err(internal_json_diagnostic(std::move(content.error())));
  auto artifact = write_browser_manifest(fields, support::sha256_hex(*content));
  if (!artifact) return support::make_err(internal_json_diagnostic(std::move(artifact.error())));
  return std::move(*artifact);
}

}  // namespace velto::i18n::catalog
