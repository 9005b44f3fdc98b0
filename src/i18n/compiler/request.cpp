/*
 * Reads a compile request text into CompileRequest through table-driven records. Each RecordShape
 * pairs a type name, its field names and a required mask, and read_record hands each field's index
 * to a lambda whose switch fills the matching member. Lists reuse the per-record readers, and
 * read_package_spec and write_package_spec pair up for the link-unit form. JSON failures become
 * one I18N_REQUEST_JSON diagnostic.
 */
#include "i18n/compiler/request.hpp"

namespace velto::i18n::compiler {

using format::json_error_diagnostic;
using format::read_format_profiles;

namespace json = support::json;
using json::Reader;
using json::read_list;
using json::read_string_list;
using json::RecordShape;

namespace {

constexpr std::string_view kRequestFields[] = {"schema_version", "active_locales", "fallbacks", "packages",
                                               "catalogs",       "link_units",     "formats"};
constexpr std::string_view kPackageFields[] = {"name", "source_locale", "exports"};
constexpr std::string_view kCatalogFields[] = {"path",   "package", "layer",
                                               "precedence", "locale", "source", "missing_param_type"};
constexpr std::string_view kLinkFields[] = {"artifact_json", "layer", "precedence"};
// Indexed by MissingParamType's value in both directions (read_catalog casts the index, word looks
// it up), so the order must stay Ignore, Warning, Error.
constexpr std::string_view kMissingWords[] = {"ignore", "warning", "error"};

// Bit i marks field i required: 0b0011011 sets schema_version, active_locales, packages and
// catalogs, leaving fallbacks, link_units and formats optional.
constexpr RecordShape kRequest{"CompileRequest", kRequestFields, 0b0011011};
constexpr RecordShape kPackage{"PackageSpec", kPackageFields, 0b011};
// 0b0111111 requires the first six fields; only missing_param_type, bit 6, may be absent, and it
// then keeps its Warning default.
constexpr RecordShape kCatalog{"CatalogSpec", kCatalogFields, 0b0111111};
constexpr RecordShape kLink{"LinkUnitInput", kLinkFields, 0b111};

bool read_catalog(Reader& r, CatalogSpec& out) {
  // Field indexes follow kCatalogFields, so the default case is index 6, missing_param_type.
  return r.read_record(kCatalog, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_string(out.path);
      case 1: return r.read_string(out.package);
      case 2: return r.read_string(out.layer);
      case 3: return r.read_i32(out.precedence);
      case 4: return r.read_string(out.locale);
      case 5: return r.read_string(out.source);
      default: {
        size_t index = 0;
        if (!r.read_enum(kMissingWords, index)) return false;
        out.missing_param_type = static_cast<MissingParamType>(index);
        return true;
      }
    }
  });
}

bool read_link_input(Reader& r, LinkUnitInput& out) {
  return r.read_record(kLink, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_string(out.artifact_json);
      case 1: return r.read_string(out.layer);
      default: return r.read_i32(out.precedence);
    }
  });
}

}  // namespace

// Valid only for the three enumerators; the value indexes kMissingWords directly.
std::string_view word(MissingParamType value) { return kMissingWords[static_cast<size_t>(value)]; }

bool read_package_spec(Reader& r, PackageSpec& out) {
  return r.read_record(kPackage, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_string(out.name);
      case 1: return r.read_string(out.source_locale);
      default: return read_string_list(r, out.exports);
    }
  });
}

// Keys are written in kPackageFields order with every field present, so read_package_spec reads
// the result back.
void write_package_spec(json::Writer& w, const PackageSpec& package) {
  w.begin_object();
  w.key("name");
  w.string(package.name);
  w.key("source_locale");
  w.string(package.source_locale);
  w.key("exports");
  w.begin_array();
  for (const auto& e : package.exports) w.string(e);
  w.end_array();
  w.end_object();
}

json::Result<CompileRequest> read_compile_request(std::string_view text) {
  Reader r(text);
  CompileRequest request;
  bool ok = r.read_record(kRequest, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_u32(request.schema_version);
      case 1: return read_string_list(r, request.active_locales);
      case 2:
        request.fallbacks.clear();
        return r.read_map("a map", [&](Reader& r, std::string_view key) {
          std::string locale(key);  // the key view is invalidated by the next read
          std::vector<std::string> targets;
          if (!read_string_list(r, targets)) return false;
          request.fallbacks[std::move(locale)] = std::move(targets);  // a repeat keeps the later list
          return true;
        });
      case 3: return read_list(r, request.packages, read_package_spec);
      case 4: return read_list(r, request.catalogs, read_catalog);
      case 5: return read_list(r, request.link_units, read_link_input);
      default: return read_format_profiles(r, request.formats);
    }
  });
  // A record failure or any non-whitespace after the record drops the partly filled request and
  // returns only the reader's error.
  if (!ok || !r.finish()) return support::make_err(r.take_error());
  return request;
}

I18nDiagnostic request_json_diagnostic(json::Error error) {
  return json_error_diagnostic("I18N_REQUEST_JSON", "invalid compile request: ", std::move(error));
}

}  // namespace velto::i18n::compiler
