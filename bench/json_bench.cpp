// JSON reading throughput (MB/s) on a compile-request-shaped document of about 1 MB: our
// reader walking the request's records (the way the compiler reads it), our reader building
// a document tree, and Python's json.loads on the same text, with the ratios.
//
//   cmake --build build --target json_bench && build/bench/json_bench [megabytes]
//   (PYTHON selects the interpreter; default /usr/bin/python3)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/json.hpp"

namespace {

using namespace velto::support::json;

// A request with packages and FTL catalogs: long strings with escapes and non-ASCII text.
std::string request(size_t bytes) {
  const char* ftl =
      "# @param $count int Number of items\\n"
      "items-count = { $count ->\\n    [one] One item\\n   *[other] { $count } items\\n}\\n"
      "welcome = Welcome, { $name }! \\u00c9t\\u00e9 \\\"quoted\\\" \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x98\x80\\n"
      "    .title = Greeting\\n"
      "login-button = Sign in\\n\\ttab\\n";
  std::string out = R"({"schema_version":1,"active_locales":["en","de","fr-CA"],"fallbacks":{"fr-CA":["fr","en"]},"packages":[)";
  // Creates fifty packages, pkg0 to pkg49, which the catalogs' package names cycle through with i
  // % 50.
  for (int i = 0; i < 50; ++i) {
    if (i) out += ',';
    out += R"({"name":"pkg)" + std::to_string(i) + R"(","source_locale":"en","exports":["welcome","items-count","login-button"]})";
  }
  out += R"(],"catalogs":[)";
  // Appends whole catalogs until the text reaches the target, so it overshoots by less than one
  // catalog; a target smaller than the header and package list gives no catalogs. Precedence i % 7
  // - 3 runs from -3 to 3 (i = 1 gives -2), and locale alternates between en and de.
  for (int i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += R"({"path":"pkg)" + std::to_string(i % 50) + "/locales/" + (i % 2 ? "de" : "en") +
           R"(.ftl","package":"pkg)" + std::to_string(i % 50) + R"(","layer":"app","precedence":)" +
           std::to_string(i % 7 - 3) + R"(,"locale":")" + (i % 2 ? "de" : "en") + R"(","source":")";
    // Eight copies of the FTL text make each source a long string full of escapes.
    for (int k = 0; k < 8; ++k) out += ftl;
    out += R"(","missing_param_type":"warning"})";
  }
  // read_request never decodes the formats object: its field index 6 falls through to skip_value.
  out += R"(],"formats":{"number":{"n":{"input":{"notation":"decimal"}}},"date":{"d":["short",["strict_text",1950]]}}})";
  return out;
}

// A field's position in each list is the index the reader passes to the callbacks, and the
// switches below rely on it, so reordering a list means renumbering its cases.
constexpr std::string_view kRequestFields[] = {"schema_version", "active_locales", "fallbacks", "packages",
                                               "catalogs",       "link_units",     "formats"};
constexpr std::string_view kPackageFields[] = {"name", "source_locale", "exports"};
constexpr std::string_view kCatalogFields[] = {"path",   "package", "layer", "precedence",
                                               "locale", "source",  "missing_param_type"};
// read_enum stores the matched index, so Catalog::missing defaults to 1, the position of
// "warning".
constexpr std::string_view kMissing[] = {"ignore", "warning", "error"};

struct Catalog {
  std::string path, package, layer, locale, source;
  int32_t precedence = 0;
  size_t missing = 1;
};

bool strings(Reader& r, std::vector<std::string>& out) {
  // Each element is emplaced first and then read in place, so out gains one entry per element.
  return r.read_seq("a sequence", [&](Reader& r, size_t) { return r.read_string(out.emplace_back()); });
}

// Reads the request into owned records, as the compiler does.
bool read_request(std::string_view text, size_t& catalogs) {
  Reader r(text);
  uint32_t version = 0;
  std::vector<std::string> locales;
  std::vector<std::vector<std::string>> packages;
  std::vector<Catalog> list;
  // The mask 0b11011 has bits 0, 1, 3 and 4 set, matching schema_version, active_locales, packages
  // and catalogs by their index in kRequestFields; fallbacks and link_units have clear bits.
  bool ok = r.read_record({"CompileRequest", kRequestFields, 0b11011}, [&](Reader& r, size_t f) {
    switch (f) {
      case 0: return r.read_u32(version);
      case 1: return strings(r, locales);
      case 3:
        return r.read_seq("a sequence", [&](Reader& r, size_t) {
          // Name and source_locale go into p[0] and p[1]. The reference stays usable because the
          // inner record finishes before the next emplace_back can reallocate packages.
          std::vector<std::string>& p = packages.emplace_back(3);
          std::vector<std::string> exports;
          return r.read_record({"PackageSpec", kPackageFields, 0b011}, [&](Reader& r, size_t g) {
            return g < 2 ? r.read_string(p[g]) : strings(r, exports);
          });
        });
      case 4:
        return r.read_seq("a sequence", [&](Reader& r, size_t) {
          // Follows the same ordering as packages: c points into list and is filled completely
          // before the next emplace_back can move the vector's elements.
          Catalog& c = list.emplace_back();
          return r.read_record({"CatalogSpec", kCatalogFields, 0b0111111}, [&](Reader& r, size_t g) {
            switch (g) {
              case 0: return r.read_string(c.path);
              case 1: return r.read_string(c.package);
              case 2: return r.read_string(c.layer);
              case 3: return r.read_i32(c.precedence);
              case 4: return r.read_string(c.locale);
              case 5: return r.read_string(c.source);
              // Index 6, missing_param_type, is the only catalog field outside the 0b0111111 mask.
              default: return r.read_enum(kMissing, c.missing);
            }
          });
        });
      // Fields 2, 5 and 6 (fallbacks, link_units and formats) are skipped without building values.
      default: return r.skip_value();
    }
  });
  // The count is stored even when reading failed. main checks the return value only once, before
  // timing.
  catalogs = list.size();
  return ok && r.finish();
}

template <class F>
double best_seconds(F&& f, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

// Python's json.loads on the same text, best of `rounds`, in MB/s (0 when unavailable).
double python_mb_per_s(const std::string& text, int rounds) {
  // A fresh file in the system's temporary folder ($TMPDIR or its default).
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // A failure to get a temporary folder or file returns 0, which main prints as unavailable.
  if (ec) return 0;
  // mkstemp replaces the trailing XXXXXX in place, so the name is copied into a writable,
  // NUL-terminated buffer.
  std::string name = (dir / "velto_json_bench_XXXXXX").string();
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  int fd = mkstemp(path.data());
  if (fd < 0) return 0;
  FILE* f = fdopen(fd, "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  const char* python = std::getenv("PYTHON");
  // The script sits in double quotes with literal newlines and reads the same file as UTF-8. It
  // divides the encoded byte length by the best of rounds parse times, so its MB/s uses the same
  // 1e6-byte megabyte as the C++ figures.
  std::string command = std::string(python && *python ? python : "/usr/bin/python3") +
                        " -c \"import json,sys,time\n"
                        "t=open(sys.argv[1],encoding='utf-8').read()\n"
                        "b=1e9\n"
                        "for _ in range(" + std::to_string(rounds) + "):\n"
                        "    s=time.perf_counter(); json.loads(t); b=min(b,time.perf_counter()-s)\n"
                        "print(len(t.encode())/b/1e6)\" " + path.data();
  FILE* p = popen(command.c_str(), "r");
  double mbps = 0;
  if (p) {
    // If the first output is not a number, for example when the interpreter is missing, the result
    // stays 0.
    if (std::fscanf(p, "%lf", &mbps) != 1) mbps = 0;
    pclose(p);
  }
  std::remove(path.data());
  return mbps;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::string text = request(static_cast<size_t>(megabytes * 1e6));
  const int rounds = 20;
  double mb = static_cast<double>(text.size()) / 1e6;
  size_t catalogs = 0;
  // One untimed read confirms that the request reads; the timed calls below ignore the result.
  if (!read_request(text, catalogs)) {
    std::fprintf(stderr, "request did not read\n");
    return 1;
  }
  double records = best_seconds([&] { read_request(text, catalogs); }, rounds);
  double tree = best_seconds([&] {
    auto v = parse(text);
    if (!v) std::abort();
  }, rounds);
  double python = python_mb_per_s(text, rounds);
  std::printf("compile request: %.2f MB, %zu catalogs\n", mb, catalogs);
  std::printf("  records (pull reader)   %8.1f MB/s\n", mb / records);
  std::printf("  document tree (Value)   %8.1f MB/s\n", mb / tree);
  if (python > 0) {
    std::printf("  python json.loads       %8.1f MB/s\n", python);
    // Ratios divide our MB/s by Python's; for example, 400 MB/s against 100 MB/s prints 4.00x.
    std::printf("  ratio records/python    %8.2fx\n", mb / records / python);
    std::printf("  ratio tree/python       %8.2fx\n", mb / tree / python);
  } else {
    std::printf("  python json.loads       unavailable\n");
  }
  // Linear time: equal throughput at n, 4n and 16n, also for escape-heavy strings.
  for (int factor : {1, 4, 16}) {
    std::string big = request(static_cast<size_t>(megabytes * 1e6) * factor);
    std::string escapes = "\"" ;
    while (escapes.size() < big.size()) escapes += "\\u00e9\\ud83d\\ude00\\n";
    escapes += '"';
    double a = best_seconds([&] { read_request(big, catalogs); }, 5);
    double b = best_seconds([&] {
      // Reads the whole escape string as one value and aborts if it does not read.
      Reader r(escapes);
      std::string out;
      if (!r.read_string(out)) std::abort();
    }, 5);
    std::printf("  %2dx: records %8.1f MB/s   escape-only string %8.1f MB/s\n", factor,
                static_cast<double>(big.size()) / 1e6 / a, static_cast<double>(escapes.size()) / 1e6 / b);
  }
  return 0;
}
