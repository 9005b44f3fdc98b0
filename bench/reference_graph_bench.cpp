// Whole compiles over reference graphs that a visit per path would make exponential:
// `reference_graph_bench <depth> <repeat>`. The diamond has a{i} = { a{i+1} } { a{i+1} } with
// one Slot and one int parameter at the bottom, so interfaces, selections and slot counts all
// walk it; the chain has one reference per level. Prints {"depth":..,"bytes":..,
// "diamond_ms":..,"chain_ms":..} with the best time of `repeat` compiles each, in two locales.
// A diamond of more than 4 levels resolves more placeables than the resolver takes: its compile
// runs every walk over the graph and ends in that refusal, which is timed as its result.

#include "i18n/compiler/driver.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace c = velto::i18n::compiler;

namespace {

c::CompileRequest request(const std::string& source) {
  c::CompileRequest r;
  r.schema_version = 1;
  r.active_locales = {"en", "fr"};
  r.packages.push_back({"app", "en", {}});
  c::CatalogSpec spec;
  spec.path = "en.ftl";
  spec.package = "app";
  spec.layer = "base";
  spec.locale = "en";
  spec.source = source;
  r.catalogs.push_back(spec);
  r.formats.number["decimal"] = {};
  return r;
}

bool placeable_refusal(const velto::i18n::format::I18nDiagnostic& d) {
  return std::string_view(d.code) == "I18N_REFERENCE_DEPTH" && d.message.find("placeables") != std::string::npos;
}

double best_ms(const std::string& source, int repeat, bool may_be_refused) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    c::CatalogCache cache;
    auto t0 = std::chrono::steady_clock::now();
    auto r = c::compile_catalogs(request(source), cache);
    auto t1 = std::chrono::steady_clock::now();
    if (!r.ok() && !(may_be_refused && placeable_refusal(r.error()))) {
      std::fprintf(stderr, "%s: %s\n", r.error().code, r.error().message.c_str());
      return -1;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 30;
  const int repeat = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string diamond;
  std::string chain;
  for (int i = 0; i < depth; ++i) {
    const std::string name = std::string("a").append(std::to_string(i));
    const std::string next = std::string("a").append(std::to_string(i + 1));
    diamond.append(name).append(" = { ").append(next).append(" }{ ").append(next).append(" }\n");
    chain.append(name).append(" = x { ").append(next).append(" }\n");
  }
  const std::string bottom = "# @param {Slot} $s\n# @param {int} $n\na" + std::to_string(depth) +
                             " = { $s } { NUMBER($n, profile: \"decimal\") }\n";
  diamond += bottom;
  chain += bottom;
  const double d = best_ms(diamond, repeat, true);
  const double k = best_ms(chain, repeat, false);
  std::printf("{\"depth\":%d,\"bytes\":%zu,\"diamond_ms\":%.3f,\"chain_ms\":%.3f}\n", depth, diamond.size(), d, k);
  return d < 0 || k < 0;
}
