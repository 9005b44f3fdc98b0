// Command-line driver of the JavaScript syntax layer, used by the differential tests and the
// benchmark:
//   jssyntax_tool check FILE...       one line per file: "ok" or "error\t<start>\t<message>"
//   jssyntax_tool unresolved FILE     one line per unresolved reference: name, start, end
//   jssyntax_tool bench REPEAT FILE... parses and analyses every file REPEAT times and prints
//                                     the total bytes and seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "jssyntax/parser.hpp"
#include "jssyntax/semantic.hpp"

using namespace velto::jssyntax;

static std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: jssyntax_tool check|unresolved|bench ...\n");
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "check") {
    for (int i = 2; i < argc; ++i) {
      std::string src = read_file(argv[i]);
      auto tree = parse_module(src);
      if (!tree.ok()) {
        std::printf("%s\terror\t0\t%s\n", argv[i], tree.error().message.c_str());
        continue;
      }
      auto errs = tree->errors;
      if (errs.empty()) errs = analyze(*tree).errors;
      if (errs.empty()) std::printf("%s\tok\n", argv[i]);
      else std::printf("%s\terror\t%u\t%s\n", argv[i], errs[0].start, errs[0].message.c_str());
    }
    return 0;
  }
  if (mode == "unresolved") {
    std::string src = read_file(argv[2]);
    auto tree = parse_module(src);
    if (!tree.ok() || !tree->ok()) return 1;
    Semantic sem = analyze(*tree);
    for (const auto& u : sem.unresolved)
      for (uint32_t r : u.references)
        std::printf("%.*s\t%u\t%u\n", static_cast<int>(u.name.size()), u.name.data(),
                    sem.references[r].start(), sem.references[r].end());
    return 0;
  }
  return 2;
}
