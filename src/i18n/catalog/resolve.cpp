#include "i18n/catalog/resolve.hpp"

#include "i18n/catalog/bundle.hpp"
#include "i18n/catalog/list_text.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/quoted.hpp"

#include "support/utf8.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velto::i18n::catalog {

using format::Unit;
using format::contains_bidi_control;
using format::internal_json_diagnostic;
using format::is_plain_decimal_text;
using format::json_error_diagnostic;
using format::plain_diagnostic;

namespace json = support::json;

namespace {

using support::quoted;

constexpr std::string_view kTaggedArgFields[] = {"type", "value"};


// A canonical integer: optional "-", digits without a leading zero unless exactly "0";
// "-0" is refused.
bool is_canonical_integer(std::string_view text) {
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return !(text.starts_with('-') && digits == "0");
}

// ASCII with a "T", and either a final "Z" or a "+" or "-" after the first "T".
bool is_offset_datetime(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  size_t t = text.find('T');
  if (t == std::string_view::npos) return false;
  return text.ends_with('Z') || text.find_first_of("+-", t + 1) != std::string_view::npos;
}

bool value_passes(std::string_view kind, std::string_view value) {
  if (kind == "int") return is_canonical_integer(value);
  if (kind == "decimal" || kind == "Decimal") return is_plain_decimal_text(value);
  if (kind == "datetime") return is_offset_datetime(value);
  if (kind == "Slot") return is_slot_marker(value);
  return true;  // "str"
}

// The wire tag a source type takes; nothing for "scalar" (three tags) and unknown types.
std::optional<std::string_view> wire_tag(std::string_view source_type) {
  if (source_type == "str" || source_type == "int" || source_type == "datetime") return source_type;
  if (source_type == "Decimal") return "decimal";
  if (source_type == "Slot") return "slot";
  return std::nullopt;
}

// One argument as read: views into the arguments' JSON or into a TaggedArgs map.
struct ArgView {
  std::string_view name, type, value;
};

I18nResult<Unit> check_argument(std::string_view name, std::string_view source_type, const ArgView& arg) {
  auto param = [name] { return std::string("$").append(name); };  // built for a failure's message only
  std::string_view check = source_type;
  if (source_type == "scalar") {
    if (arg.type != "decimal" && arg.type != "str" && arg.type != "int")
      return support::make_err(plain_diagnostic("I18N_ARGUMENT_TAG", param() + " expects a safe scalar wire type, got " + quoted(arg.type)));
    check = arg.type;
  } else {
    std::optional<std::string_view> tag = wire_tag(source_type);
    if (!tag)
      return support::make_err(plain_diagnostic("I18N_ARGUMENT_TYPE_UNSUPPORTED",
                                       "unsupported source type " + quoted(source_type) + " for " + param()));
    if (arg.type != *tag)
      return support::make_err(plain_diagnostic("I18N_ARGUMENT_TAG",
                                       param() + " expects wire type " + quoted(*tag) + ", got " + quoted(arg.type)));
  }
  if (!is_plain_line_text(arg.value)) {
    if (contains_bidi_control(arg.value))
      return support::make_err(plain_diagnostic("I18N_ARGUMENT_BIDI", param() + " contains a prohibited bidi-control character"));
    return support::make_err(plain_diagnostic("I18N_ARGUMENT_PARAGRAPH", param() + " contains a paragraph boundary"));
  }
  if (!value_passes(check, arg.value))
    return support::make_err(
        plain_diagnostic("I18N_ARGUMENT_VALUE", param() + " has an invalid " + std::string(source_type) + " wire value"));
  return Unit{};
}


// The usual form of the arguments' JSON in one pass, without building anything: an object
// of {"type": ..., "value": ...} objects (either order), strings without escapes, at most
// kPlainArgs distinct names. Anything else gives false and read_tagged_args decides: it
// reads everything this accepts to the same values and words every error.
constexpr size_t kPlainArgs = 16;

// Printable ASCII other than '"' and '\\': bytes a string takes without a second look.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[size_t(c)] = c != '"' && c != '\\';
  return plain;
}();

class PlainArgsReader {
 public:
  explicit PlainArgsReader(std::string_view text) : s_(text) {}

  bool read(std::array<ArgView, kPlainArgs>& out, size_t& count) {
    count = 0;
    if (!support::fits_offsets(s_) || !eat('{')) return false;
    if (eat('}')) return at_end();
    do {
      if (count == kPlainArgs) return false;
      ArgView& arg = out[count++];
      if (!string(arg.name) || !eat(':') || !eat('{')) return false;
      bool have_type = false, have_value = false;
      for (int field = 0; field < 2; ++field) {
        std::string_view key;
        if ((field == 1 && !eat(',')) || !member_key(key)) return false;
        if (key == "type" && !have_type) {
          have_type = true;
          if (!string(arg.type)) return false;
        } else if (key == "value" && !have_value) {
          have_value = true;
          if (!string(arg.value)) return false;
        } else {
          return false;
        }
      }
      if (!eat('}')) return false;
    } while (eat(','));
    if (!eat('}') || !at_end()) return false;
    // Sorted by name; a repeated name (the later one wins) is left to the full reader.
    for (size_t i = 1; i < count; ++i)
      for (size_t j = i; j > 0 && out[j].name < out[j - 1].name; --j) std::swap(out[j], out[j - 1]);
    for (size_t i = 1; i < count; ++i)
      if (out[i].name == out[i - 1].name) return false;
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;

  void skip_ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }
  bool eat(char c) {
    if (pos_ >= s_.size() || s_[pos_] != c) {  // compact JSON has the byte right here
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != c) return false;
    }
    ++pos_;
    return true;
  }
  // A member's key and its ":"; the usual keys, written compactly, in one comparison.
  bool member_key(std::string_view& key) {
    for (std::string_view usual : {std::string_view("\"type\":"), std::string_view("\"value\":")}) {
      if (s_.substr(pos_).starts_with(usual)) {
        key = s_.substr(pos_ + 1, usual.size() - 3);
        pos_ += usual.size();
        return true;
      }
    }
    return string(key) && eat(':');
  }
  bool at_end() {
    skip_ws();
    return pos_ == s_.size();
  }
  bool string(std::string_view& out) {
    if (!eat('"')) return false;
    size_t start = pos_;
    bool ascii = true;
    for (;;) {
      while (pos_ < s_.size() && kPlainByte[static_cast<unsigned char>(s_[pos_])]) ++pos_;
      if (pos_ >= s_.size()) return false;
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') break;
      if (c < 0x80) return false;  // a control character or an escape
      ascii = false;
      ++pos_;
    }
    out = s_.substr(start, pos_++ - start);
    return ascii || support::is_valid_utf8(out);
  }
};
}  // namespace

json::Result<TaggedArgs> read_tagged_args(std::string_view text) {
  json::Reader r(text);
  TaggedArgs out;
  json::RecordShape shape{"TaggedArg", kTaggedArgFields, 0b11, json::UnknownKeys::Reject};
  bool ok = r.read_map("a map", [&](json::Reader& r, std::string_view key) {
    std::string name(key);
    TaggedArg arg;
    if (!r.read_record(shape, [&](json::Reader& r, size_t f) {
          return f == 0 ? r.read_string(arg.type) : r.read_string(arg.value);
        }))
      return false;
    out.insert_or_assign(std::move(name), std::move(arg));
    return true;
  });
  if (!ok || !r.finish()) return support::make_err(r.take_error());
  return out;
}

json::Result<std::string> write_tagged_args(const TaggedArgs& args) {
  std::string text;
  json::Writer w(text);
  w.begin_object();
  for (const auto& [name, arg] : args) {
    w.key(name);
    w.begin_object();
    w.key("type");
    w.string(arg.type);
    w.key("value");
    w.string(arg.value);
    w.end_object();
  }
  w.end_object();
  if (!w.ok()) return support::make_err(w.take_error());
  return text;
}

std::string catalog_output_key(std::string_view message_id, std::optional<std::string_view> attribute) {
  std::string key(message_id);
  if (attribute) key.append(".").append(*attribute);
  return key;
}

std::string name_set_text(const std::vector<std::string_view>& names) {
  return bracketed(names, '{', '}', [](std::string_view name) { return quoted(name); });
}

I18nResult<const compiler::ManifestEntry*> find_output(const LoadedCatalog& catalog, std::string_view locale,
                                                       std::string_view output_key) {
  if (const compiler::ManifestEntry* entry = catalog.outputs.find(locale, output_key)) return entry;
  return support::make_err(
      plain_diagnostic("I18N_OUTPUT_MISSING", "no compiled output " + quoted(output_key) + " for " + quoted(locale)));
}

namespace {

// The resolver's arguments of one call in a vector each thread keeps between calls; a call
// made while another is in progress on the thread starts with an empty one.
thread_local fluent::FluentArgs t_args;

struct ThreadArgs {
  fluent::FluentArgs args;
  bool taken;
  explicit ThreadArgs(bool take) : taken(take) {
    if (taken) std::swap(args, t_args);
  }
  ~ThreadArgs() {
    if (!taken) return;
    args.clear();
    std::swap(args, t_args);
  }
  ThreadArgs(const ThreadArgs&) = delete;
  ThreadArgs& operator=(const ThreadArgs&) = delete;
};

// Past the arguments' JSON: `args` sorted by name, names distinct.
I18nResult<MessageResolution> resolve_with_args(const LoadedCatalog& catalog, std::string_view locale,
                                                const compiler::ManifestEntry& entry, std::string_view key,
                                                std::span<const ArgView> args) {
  bool same = std::equal(args.begin(), args.end(), entry.contract.begin(), entry.contract.end(),
                         [](const ArgView& a, const auto& c) { return a.name == c.first; });
  if (!same) {
    std::vector<std::string_view> expected, given;
    for (const auto& [name, type] : entry.contract) expected.push_back(name);
    for (const ArgView& arg : args) given.push_back(arg.name);
    return support::make_err(plain_diagnostic("I18N_ARGUMENT_SET", "message " + quoted(key) + " expected args " +
                                                              name_set_text(expected) + ", got " + name_set_text(given)));
  }
  ThreadArgs held(!args.empty());
  fluent::FluentArgs& fluent_args = held.args;
  fluent_args.reserve(args.size());
  auto arg = args.begin();
  for (const auto& [name, source_type] : entry.contract) {
    auto checked = check_argument(name, source_type, *arg);
    if (!checked) return support::make_err(std::move(checked.error()));
    fluent_args.set_string(name, arg->value);
    ++arg;
  }

  auto bundle = catalog.bundles.find(entry.bundle_locale);
  if (bundle == catalog.bundles.end())
    return support::make_err(plain_diagnostic("I18N_ARTIFACT_BUNDLE", "manifest points to a missing bundle"));
  const fluent::Message* message = bundle->second.get_message(entry.internal_id);
  if (!message) return support::make_err(plain_diagnostic("I18N_ARTIFACT_MESSAGE", "manifest points to a missing message"));
  if (!message->value) return support::make_err(plain_diagnostic("I18N_ARTIFACT_VALUE", "linked internal message has no value"));
  std::vector<fluent::ResolverError> errors;
  MessageResolution resolution;
  resolution.text = bundle->second.format_pattern(*message->value, &fluent_args, errors);
  if (!errors.empty())
    return support::make_err(plain_diagnostic("I18N_FORMAT", "message format failed: " +
                                                        bracketed(errors, '[', ']', [](const auto& e) { return e.text; })));
  resolution.requested_locale = locale;
  resolution.selected_locale = entry.bundle_locale;
  resolution.owner = entry.owner;
  resolution.owner_source_locale = entry.owner_source_locale;
  resolution.selected_layer = entry.selected_layer;
  resolution.selected_path = entry.selected_path;
  resolution.used_fallback = locale != entry.bundle_locale;
  return resolution;
}

}  // namespace

I18nResult<MessageResolution> resolve_catalog_message(const LoadedCatalog& catalog, std::string_view locale,
                                                      std::string_view message_id, std::string_view args_json,
                                                      std::optional<std::string_view> attribute) {
  std::string key_storage;  // built only for an attribute
  std::string_view key = attribute ? std::string_view(key_storage = catalog_output_key(message_id, attribute)) : message_id;
  auto found = find_output(catalog, locale, key);
  if (!found) return support::make_err(std::move(found.error()));
  std::array<ArgView, kPlainArgs> plain;
  size_t count = 0;
  if (PlainArgsReader(args_json).read(plain, count))
    return resolve_with_args(catalog, locale, **found, key, std::span<const ArgView>(plain.data(), count));
  auto args = read_tagged_args(args_json);
  if (!args) return support::make_err(json_error_diagnostic("I18N_ARGUMENT_JSON", "invalid message args: ", std::move(args.error())));
  return resolve_output_message(catalog, locale, **found, key, *args);
}

I18nResult<MessageResolution> resolve_output_message(const LoadedCatalog& catalog, std::string_view locale,
                                                     const compiler::ManifestEntry& entry, std::string_view key,
                                                     const TaggedArgs& args) {
  std::vector<ArgView> views;
  views.reserve(args.size());
  for (const auto& [name, arg] : args) views.push_back({name, arg.type, arg.value});
  return resolve_with_args(catalog, locale, entry, key, views);
}

void write_resolution_origin(const MessageResolution& r, json::Writer& w) {
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"requested_locale", r.requested_locale},       {"selected_locale", r.selected_locale},
      {"owner", r.owner},                             {"owner_source_locale", r.owner_source_locale},
      {"selected_layer", r.selected_layer},           {"selected_path", r.selected_path}};
  for (const auto& [key, value] : fields) {
    w.key(key);
    w.string(value);
  }
  w.key("used_fallback");
  w.boolean(r.used_fallback);
}

I18nResult<std::string> write_message_resolution(const MessageResolution& r) {
  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("text");
  w.string(r.text);
  write_resolution_origin(r, w);
  w.end_object();
  if (!w.ok()) return support::make_err(internal_json_diagnostic(w.take_error()));
  return text;
}

}  // namespace velto::i18n::catalog
