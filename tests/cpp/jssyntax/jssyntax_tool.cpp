// Command-line driver of the JavaScript syntax layer, used by the differential tests and the
// benchmark:
//   jssyntax_tool check FILE...       one line per file: "ok" or "error\t<start>\t<message>"
//   jssyntax_tool unresolved FILE...  one JSON line per file: ok flag and unresolved references
//   jssyntax_tool spans FILE...       one JSON line per file: every node's kind and span
//   jssyntax_tool bench REPEAT FILE... parses and analyses every file REPEAT times and prints
//                                     the total bytes and seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jssyntax/parser.hpp"
#include "jssyntax/semantic.hpp"

using namespace velto::jssyntax;

static std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

static std::string json_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out;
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
    // One JSON object per file: {"file": ..., "ok": ..., "unresolved": [[name, start, end]...]}
    for (int i = 2; i < argc; ++i) {
      std::string src = read_file(argv[i]);
      auto tree = parse_module(src);
      bool ok = tree.ok() && tree->ok();
      std::string refs;
      if (ok) {
        Semantic sem = analyze(*tree);
        ok = sem.ok();
        for (const auto& u : sem.unresolved)
          for (uint32_t r : u.references) {
            if (!refs.empty()) refs += ",";
            refs += "[\"" + json_escape(u.name) + "\"," + std::to_string(sem.references[r].start()) +
                    "," + std::to_string(sem.references[r].end()) + "]";
          }
      }
      std::printf("{\"file\":\"%s\",\"ok\":%s,\"unresolved\":[%s]}\n", json_escape(argv[i]).c_str(),
                  ok ? "true" : "false", ok ? refs.c_str() : "");
    }
    return 0;
  }
  if (mode == "spans") {
    // One JSON line per file: every node as [kind, start, end], in walk order.
    for (int i = 2; i < argc; ++i) {
      std::string src = read_file(argv[i]);
      auto tree = parse_module(src);
      std::string out;
      if (tree.ok() && tree->ok()) {
        std::vector<const Node*> stack{tree->program};
        while (!stack.empty()) {
          const Node* n = stack.back();
          stack.pop_back();
          if (!out.empty()) out += ",";
          out += "[\"" + std::string(node_kind_name(n->kind)) + "\"," + std::to_string(n->start) + "," +
                 std::to_string(n->end) + "]";
          std::vector<const Node*> kids;
          for_each_child(*n, [&](const Node* c) { kids.push_back(c); });
          stack.insert(stack.end(), kids.rbegin(), kids.rend());
        }
      }
      std::printf("{\"file\":\"%s\",\"ok\":%s,\"nodes\":[%s]}\n", json_escape(argv[i]).c_str(),
                  tree.ok() && tree->ok() ? "true" : "false", out.c_str());
    }
    return 0;
  }
  if (mode == "bench" && argc >= 4) {
    const int repeat = std::atoi(argv[2]);
    std::vector<std::string> sources;
    size_t bytes = 0;
    for (int i = 3; i < argc; ++i) {
      sources.push_back(read_file(argv[i]));
      bytes += sources.back().size();
    }
    size_t checksum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r)
      for (const auto& src : sources) {
        auto tree = parse_module(src);
        if (!tree.ok()) continue;
        Semantic sem = analyze(*tree);
        checksum += sem.references.size() + tree->errors.size();
      }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("{\"bytes\":%zu,\"seconds\":%.6f,\"checksum\":%zu}\n", bytes * repeat, secs, checksum);
    return 0;
  }
  return 2;
}
