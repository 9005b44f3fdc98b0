#include "i18n/catalog/resolve.hpp"

#include "i18n/catalog/bundle.hpp"
#include "i18n/catalog/list_text.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/quoted.hpp"
#include "support/short_text.hpp"
#include "support/thread_held.hpp"

#include "support/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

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
  bool printable = false;  // the value is known to be printable ASCII (no bidi control, no boundary)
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

// check_argument's verdict without its wording, from the source type's code: true where it
// passes (check_argument words the failures).
bool argument_passes(SourceType source, const ArgView& arg) {
  // Each tag compared as a constant, which the compiler does in place.
  SourceType check = source;
  switch (source) {
    case SourceType::Str:
      if (arg.type != "str") return false;
      break;
    case SourceType::Int:
      if (arg.type != "int") return false;
      break;
    case SourceType::Decimal:
      if (arg.type != "decimal") return false;
      break;
    case SourceType::Datetime:
      if (arg.type != "datetime") return false;
      break;
    case SourceType::Slot:
      if (arg.type != "slot") return false;
      break;
    case SourceType::Scalar:
      if (arg.type == "str") {
        check = SourceType::Str;
      } else if (arg.type == "int") {
        check = SourceType::Int;
      } else if (arg.type == "decimal") {
        check = SourceType::Decimal;
      } else {
        return false;
      }
      break;
    case SourceType::Other:
      return false;
  }
  if (!arg.printable && !is_plain_line_text(arg.value)) return false;
  switch (check) {
    case SourceType::Int: return is_canonical_integer(arg.value);
    case SourceType::Decimal: return is_plain_decimal_text(arg.value);
    case SourceType::Datetime: return is_offset_datetime(arg.value);
    case SourceType::Slot: return is_slot_marker(arg.value);
    default: return true;
  }
}


// The usual form of the arguments' JSON in one pass, without building anything: an object
// of {"type": ..., "value": ...} objects (either order), strings without escapes, at most
// kPlainArgs names, in the order given. Anything else gives false and read_tagged_args
// decides: it reads everything this accepts to the same values and words every error.
constexpr size_t kPlainArgs = 16;

// Printable ASCII other than '"' and '\\': bytes a string takes without a second look.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[size_t(c)] = c != '"' && c != '\\';
  return plain;
}();

// Room for kPlainArgs arguments, left unset (the reader sets those it reads): zeroing all of
// them would cost more than reading the usual few.
struct PlainArgs {
  union {
    ArgView items[kPlainArgs];
  };
  PlainArgs() {}
  ArgView& add(size_t i) { return *new (&items[i]) ArgView(); }
};
static_assert(std::is_trivially_destructible_v<ArgView>);

class PlainArgsReader {
 public:
  explicit PlainArgsReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), fits_(support::fits_offsets(text)) {}

  bool read(PlainArgs& out, size_t& count) {
    count = 0;
    if (!fits_ || !eat('{')) return false;
    if (eat('}')) return at_end();
    do {
      if (count == kPlainArgs) return false;
      ArgView& arg = out.add(count++);
      if (!string(arg.name)) return false;
      if (compact_record(arg)) continue;
      if (!eat(':') || !eat('{')) return false;
      bool have_type = false, have_value = false;
      for (int field = 0; field < 2; ++field) {
        if (field == 1 && !eat(',')) return false;
        Key key = member_key();
        if (key == Key::Type && !have_type) {
          have_type = true;
          if (!string(arg.type)) return false;
        } else if (key == Key::Value && !have_value) {
          have_value = true;
          if (!string(arg.value, &arg.printable)) return false;
        } else {
          return false;
        }
      }
      if (!eat('}')) return false;
    } while (eat(','));
    return eat('}') && at_end();
  }

 private:
  enum class Key { Type, Value, Other };
  const char* p_;
  const char* end_;
  bool fits_;

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }
  bool eat(char c) {
    if (p_ == end_ || *p_ != c) {  // compact JSON has the byte right here
      skip_ws();
      if (p_ == end_ || *p_ != c) return false;
    }
    ++p_;
    return true;
  }
  // A member's key and its ":"; the usual keys, written compactly, in one comparison of
  // fixed length each.
  Key member_key() {
    if (end_ - p_ >= 8) {
      if (std::memcmp(p_, "\"value\":", 8) == 0) {
        p_ += 8;
        return Key::Value;
      }
      if (std::memcmp(p_, "\"type\":", 7) == 0) {
        p_ += 7;
        return Key::Type;
      }
    }
    std::string_view key;
    if (!string(key) || !eat(':')) return Key::Other;
    return key == "type" ? Key::Type : key == "value" ? Key::Value : Key::Other;
  }
  bool at_end() {
    skip_ws();
    return p_ == end_;
  }
  // `printable`, when given, says whether every byte was printable ASCII.
  bool literal(std::string_view text) {
    if (static_cast<size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0) return false;
    p_ += text.size();
    return true;
  }
  // `:{"type":"...","value":"..."}` after a name, written compactly (the form a serializer
  // writes), with constant comparisons for the punctuation and keys; false, having read
  // nothing, for any other form.
  bool compact_record(ArgView& arg) {
    const char* start = p_;
    if (literal(":{\"type\":\"") && body(arg.type) && literal(",\"value\":\"") && body(arg.value, &arg.printable) &&
        literal("}"))
      return true;
    p_ = start;
    return false;
  }
  bool string(std::string_view& out, bool* printable = nullptr) { return eat('"') && body(out, printable); }
  // A string's characters and its closing quote.
  bool body(std::string_view& out, bool* printable = nullptr) {
    const char* start = p_;
    bool ascii = true;
    for (;;) {
      while (p_ != end_ && kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x80) return false;  // a control character or an escape
      ascii = false;
      ++p_;
    }
    out = std::string_view(start, static_cast<size_t>(p_++ - start));
    if (printable) *printable = ascii;
    return ascii || support::is_valid_utf8(out);
  }
};

// The arguments in the contract's order when their names are exactly the contract's (each
// once); false for a missing, extra or repeated name.
bool match_contract(const CatalogOutput& output, std::span<const ArgView> args, const ArgView** ordered) {
  const auto& params = output.params;
  if (args.size() != params.size()) return false;
  uint32_t used = 0;
  static_assert(kPlainArgs <= 32);
  for (size_t i = 0; i < params.size(); ++i) {
    std::string_view name = params[i].name;
    size_t j = i;  // the usual order is the contract's
    if ((used >> j & 1) || !support::same_text(args[j].name, name)) {
      for (j = 0; j < args.size(); ++j)
        if (!(used >> j & 1) && support::same_text(args[j].name, name)) break;
      if (j == args.size()) return false;
    }
    used |= uint32_t(1) << j;
    ordered[i] = &args[j];
  }
  return true;
}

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

I18nResult<const CatalogOutput*> find_output(const LoadedCatalog& catalog, std::string_view locale,
                                             std::string_view output_key) {
  if (const CatalogOutput* output = catalog.outputs.find(locale, output_key)) return output;
  return support::make_err(
      plain_diagnostic("I18N_OUTPUT_MISSING", "no compiled output " + quoted(output_key) + " for " + quoted(locale)));
}

namespace {

// The resolver's arguments of one call in a vector each thread keeps between calls (with the
// strings of its values, reused by the next call); a call made while another is in progress
// on the thread uses one of its own.
struct HeldArgs {
  support::ThreadHeld<fluent::FluentArgs> held;
  fluent::FluentArgs own;
  fluent::FluentArgs& args = held.get() ? *held.get() : own;
  bool keep = true;  // false: the values are dropped, not kept for the next call
  HeldArgs() = default;
  HeldArgs(const HeldArgs&) = delete;
  HeldArgs& operator=(const HeldArgs&) = delete;
  ~HeldArgs() {
    if (!keep) args.clear();
  }
};

// Argument text past this many bytes in all is not kept for the thread's next call.
constexpr size_t kKeptArgumentBytes = 4096;

// The output's plan written with the checked arguments: what the resolver writes, or false
// (with `out` to be rewritten) where a step's function would fail. The size is summed first so
// that the text is written in one piece rather than appended step by step.
bool write_plan(const CatalogOutput& output, std::span<const ArgView* const> ordered, std::string& out) {
  if (output.plan.size() == 1 && !output.plan[0].call) {  // a text alone
    out.clear();
    out.append(output.plan[0].text.data(), output.plan[0].text.size());
    return true;
  }
  size_t size = 0;
  for (const CatalogOutput::Step& step : output.plan) {
    if (!step.call) {
      size += step.text.size();
      continue;
    }
    const size_t n = plain_call_size(static_cast<PlainCall>(step.call), ordered[step.param]->value);
    if (n == kFailingPlainCall) return false;
    size += n;
  }
  out.clear();
  out.resize(size);
  char* at = out.data();
  for (const CatalogOutput::Step& step : output.plan) {
    if (!step.call) {
      at = support::copy_short_text(at, step.text);
    } else {
      const bool isolate = static_cast<PlainCall>(step.call) == PlainCall::Text;
      if (isolate) at = support::copy_short_text(at, kFirstStrongIsolate);
      at = support::copy_short_text(at, ordered[step.param]->value);
      if (isolate) at = support::copy_short_text(at, kPopDirectionalIsolate);
    }
  }
  return true;
}

// Past the arguments' JSON: `ordered` the arguments in the contract's order, one per
// parameter. The per-argument checks, the bundle, message and value guards, the format.
I18nResult<Unit> format_checked(const CatalogOutput& output, std::span<const ArgView* const> ordered, std::string& out) {
  size_t bytes = 0;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const CatalogOutput::Param& param = output.params[i];
    if (!argument_passes(param.source, *ordered[i])) {
      auto checked = check_argument(param.name, param.source_type, *ordered[i]);
      if (!checked) return support::make_err(std::move(checked.error()));
    }
    bytes += ordered[i]->value.size();
  }
  if (output.has_plan && output.bundle && output.message && output.message->value && write_plan(output, ordered, out))
    return Unit{};
  HeldArgs held;
  held.keep = bytes <= kKeptArgumentBytes;
  // Every value passed its check, which refuses bidi controls and paragraph boundaries.
  held.args.assign_strings(
      ordered.size(),
      [&](size_t i) { return std::pair<std::string_view, std::string_view>(output.params[i].name, ordered[i]->value); },
      true);

  if (!output.bundle) return support::make_err(plain_diagnostic("I18N_ARTIFACT_BUNDLE", "manifest points to a missing bundle"));
  const fluent::Message* message = output.message;
  if (!message) return support::make_err(plain_diagnostic("I18N_ARTIFACT_MESSAGE", "manifest points to a missing message"));
  if (!message->value) return support::make_err(plain_diagnostic("I18N_ARTIFACT_VALUE", "linked internal message has no value"));
  std::vector<fluent::ResolverError> errors;
  output.bundle->format_pattern_into(*message->value, &held.args, errors, out);
  if (!errors.empty())
    return support::make_err(plain_diagnostic("I18N_FORMAT", "message format failed: " +
                                                        bracketed(errors, '[', ']', [](const auto& e) { return e.text; })));
  return Unit{};
}

// `args` sorted by name, names distinct: the name sets compared ("I18N_ARGUMENT_SET"), then
// format_checked.
I18nResult<Unit> format_with_args(const CatalogOutput& output, std::string_view key, std::span<const ArgView> args,
                                  std::string& out) {
  const compiler::ManifestEntry& entry = *output.entry;
  bool same = std::equal(args.begin(), args.end(), entry.contract.begin(), entry.contract.end(),
                         [](const ArgView& a, const auto& c) { return a.name == c.first; });
  if (!same) {
    std::vector<std::string_view> expected, given;
    for (const auto& [name, type] : entry.contract) expected.push_back(name);
    for (const ArgView& arg : args) given.push_back(arg.name);
    return support::make_err(plain_diagnostic("I18N_ARGUMENT_SET", "message " + quoted(key) + " expected args " +
                                                              name_set_text(expected) + ", got " + name_set_text(given)));
  }
  std::vector<const ArgView*> ordered;
  ordered.reserve(args.size());
  for (const ArgView& arg : args) ordered.push_back(&arg);
  return format_checked(output, ordered, out);
}

I18nResult<Unit> format_tagged(const CatalogOutput& output, std::string_view key, const TaggedArgs& args,
                               std::string& out) {
  std::vector<ArgView> views;
  views.reserve(args.size());
  for (const auto& [name, arg] : args) views.push_back({name, arg.type, arg.value});
  return format_with_args(output, key, views, out);
}

// The arguments' JSON read ("I18N_ARGUMENT_JSON") and the output formatted with them.
I18nResult<Unit> format_output(const CatalogOutput& output, std::string_view key, std::string_view args_json,
                               std::string& out) {
  PlainArgs read;
  ArgView* plain = read.items;
  size_t count = 0;
  if (PlainArgsReader(args_json).read(read, count)) {
    const ArgView* ordered[kPlainArgs];
    if (match_contract(output, std::span<const ArgView>(plain, count), ordered))
      return format_checked(output, std::span<const ArgView* const>(ordered, count), out);
    // Sorted by name for the name sets' message; a repeated name (the later one wins) is
    // left to the full reader.
    for (size_t i = 1; i < count; ++i)
      for (size_t j = i; j > 0 && plain[j].name < plain[j - 1].name; --j) std::swap(plain[j], plain[j - 1]);
    bool repeated = false;
    for (size_t i = 1; i < count; ++i) repeated |= plain[i].name == plain[i - 1].name;
    if (!repeated) return format_with_args(output, key, std::span<const ArgView>(plain, count), out);
  }
  auto args = read_tagged_args(args_json);
  if (!args) return support::make_err(json_error_diagnostic("I18N_ARGUMENT_JSON", "invalid message args: ", std::move(args.error())));
  return format_tagged(output, key, *args, out);
}

MessageResolution resolution_of(std::string_view locale, const compiler::ManifestEntry& entry, std::string text) {
  MessageResolution resolution;
  resolution.text = std::move(text);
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

I18nResult<Unit> format_catalog_message(const LoadedCatalog& catalog, std::string_view locale,
                                        std::string_view message_id, std::string_view args_json,
                                        std::optional<std::string_view> attribute, std::string& out) {
  std::string key_storage;  // built only for an attribute
  std::string_view key = attribute ? std::string_view(key_storage = catalog_output_key(message_id, attribute)) : message_id;
  if (const CatalogOutput* output = catalog.outputs.find(locale, key)) return format_output(*output, key, args_json, out);
  return support::make_err(std::move(find_output(catalog, locale, key).error()));
}

I18nResult<MessageResolution> resolve_catalog_message(const LoadedCatalog& catalog, std::string_view locale,
                                                      std::string_view message_id, std::string_view args_json,
                                                      std::optional<std::string_view> attribute) {
  std::string key_storage;  // built only for an attribute
  std::string_view key = attribute ? std::string_view(key_storage = catalog_output_key(message_id, attribute)) : message_id;
  auto found = find_output(catalog, locale, key);
  if (!found) return support::make_err(std::move(found.error()));
  std::string text;
  auto formatted = format_output(**found, key, args_json, text);
  if (!formatted) return support::make_err(std::move(formatted.error()));
  return resolution_of(locale, *(*found)->entry, std::move(text));
}

I18nResult<MessageResolution> resolve_output_message(const LoadedCatalog&, std::string_view locale,
                                                     const CatalogOutput& output, std::string_view key,
                                                     const TaggedArgs& args) {
  std::string text;
  auto formatted = format_tagged(output, key, args, text);
  if (!formatted) return support::make_err(std::move(formatted.error()));
  return resolution_of(locale, *output.entry, std::move(text));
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
