// Formats modules for the differential tests (tests/python/test_pyformat_differential.py).
// Reads one JSON array per line on standard input, [module text, line width] or [module text,
// line width, "crlf" or "cr"], and prints one
// JSON object per line: {"ok":true,"out":...} or {"ok":false,"error":...}.

#include <cstdio>
#include <iostream>
#include <string>

#include "pyformat/pyformat.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

namespace {

// Reads a JSON string starting at s[i] == '"'; advances i past it.
bool read_string(const std::string& s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        auto hex4 = [&](uint32_t& v) {
          if (i + 4 > s.size()) return false;
          v = static_cast<uint32_t>(std::stoul(s.substr(i, 4), nullptr, 16));
          i += 4;
          return true;
        };
        uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
          i += 2;
          uint32_t lo;
          if (!hex4(lo)) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        velto::support::append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default: out.push_back(e); break;
    }
  }
  if (i >= s.size()) return false;
  ++i;
  return true;
}

std::string quote(const std::string& s) {
  std::string out;
  velto::support::json::append_string_lossy(out, s);
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t i = line.find('"');
    std::string text;
    if (i == std::string::npos || !read_string(line, i, text)) {
      std::cout << "{\"ok\":false,\"error\":\"bad input line\"}\n";
      continue;
    }
    size_t comma = line.find(',', i);
    uint32_t width = comma == std::string::npos ? 80 : static_cast<uint32_t>(std::stoul(line.substr(comma + 1)));
    // An optional third element names the line ending: "crlf" or "cr".
    auto newline = velto::pyformat::Newline::Lf;
    if (line.find("\"crlf\"", i) != std::string::npos) newline = velto::pyformat::Newline::CrLf;
    else if (line.find("\"cr\"", i) != std::string::npos) newline = velto::pyformat::Newline::Cr;
    auto r = velto::pyformat::format_module(text, width, newline);
    if (r) std::cout << "{\"ok\":true,\"out\":" << quote(r.value()) << "}\n";
    else std::cout << "{\"ok\":false,\"error\":" << quote(r.error().message) << "}\n";
  }
  return 0;
}
