// Catalog intake of the compile driver, cold and cached: `catalog_intake_bench <locales>
// <repeat>` with FTL sources on stdin, separated by NUL bytes. Every source becomes one
// catalog per locale (a multi-locale project); a cold run parses them all into a fresh cache,
// a cached run finds every digest unchanged. Prints {"catalogs":..,"bytes":..,"cold_ms":..,
// "cached_ms":..} with the best time of `repeat` runs each.

#include "i18n/compiler/driver_stages.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace c = velto::i18n::compiler;

int main(int argc, char** argv) {
  int locales = argc > 1 ? std::atoi(argv[1]) : 4;
  int repeat = argc > 2 ? std::atoi(argv[2]) : 20;
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<c::CatalogSpec> catalogs;
  size_t bytes = 0;
  const char* names[] = {"en", "de", "fr", "ja", "ar", "pt-BR", "zh-Hans", "ru"};
  size_t start = 0;
  int index = 0;
  while (start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    std::string source = input.substr(start, end - start);
    if (!source.empty()) {
      for (int l = 0; l < locales; ++l) {
        c::CatalogSpec s;
        s.path = std::string(names[l % 8]) + "/" + std::to_string(index) + ".ftl";
        s.package = "app";
        s.layer = "base";
        s.locale = names[l % 8];
        s.source = source;
        bytes += source.size();
        catalogs.push_back(std::move(s));
      }
      ++index;
    }
    start = end + 1;
  }
  auto time = [&](bool cached) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
      c::CatalogCache cache;
      if (cached && !c::intake_catalogs(catalogs, {}, cache).ok()) return -1.0;
      auto t0 = std::chrono::steady_clock::now();
      auto r = c::intake_catalogs(catalogs, {}, cache);
      auto t1 = std::chrono::steady_clock::now();
      if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        return -1.0;
      }
      best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
  };
  double cold = time(false);
  double cached = time(true);
  std::printf("{\"catalogs\":%zu,\"bytes\":%zu,\"cold_ms\":%.3f,\"cached_ms\":%.3f}\n", catalogs.size(), bytes, cold,
              cached);
  return cold < 0 || cached < 0;
}
