// The "resolve" mode of the test driver. Input: one command per line, fields separated by
// tabs, with "\\", "\t", "\n" and "\r" escaped by a backslash:
//   bundle <locale> <isolating 0|1>      start a new bundle
//   function <NAME>                      register a test function (IDENTITY, CONCAT, SUM,
//                                        NUMBER, PLATFORM)
//   resource <source>                    parse and add a resource
//   format <id> <attribute or empty> <has attribute 0|1> {<name> <s|n> <value>}...
// Output: one JSON object per command.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fluent/parser.hpp"
#include "fluent/resolver.hpp"
#include "support/json.hpp"

using namespace velto::fluent;

// Malformed bytes in a slice come out as U+FFFD, so every output line stays JSON.
constexpr auto json_string = &velto::support::json::append_string_lossy;

namespace {

// The result always has at least one field, so f[0] exists even for an empty line; a backslash
// followed by any character other than t, n or r yields that character, and a lone backslash at
// the end of the line is kept as is.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      fields.back().push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e);
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// Only strings are converted; numbers and errors pass through unchanged.
FluentValue as_number(const FluentValue& v) {
  if (v.kind == FluentValue::Kind::String) return FluentValue::number_from_text(v.text);
  return v;
}

// Every function ignores its named arguments; SUM returns an error as soon as one positional
// argument does not convert to a number, and an unknown name yields an empty function, which the
// caller reports.
FluentFunction test_function(const std::string& name) {
  if (name == "IDENTITY")
    return [](std::span<const FluentValue> pos, NamedValues) { return pos.empty() ? FluentValue::error() : pos[0]; };
  if (name == "CONCAT")
    return [](std::span<const FluentValue> pos, NamedValues) {
      std::string s;
      for (const FluentValue& v : pos) s += v.text;
      return FluentValue::string(std::move(s));
    };
  if (name == "SUM")
    return [](std::span<const FluentValue> pos, NamedValues) {
      double sum = 0;
      for (const FluentValue& v : pos) {
        FluentValue n = as_number(v);
        if (n.kind != FluentValue::Kind::Number) return FluentValue::error();
        sum += n.number;
      }
      return FluentValue::number_from_double(sum);
    };
  if (name == "PLATFORM")
    return [](std::span<const FluentValue>, NamedValues) { return FluentValue::string("linux"); };
  if (name == "NUMBER")
    return [](std::span<const FluentValue> pos, NamedValues) {
      FluentValue n = pos.empty() ? FluentValue::error() : as_number(pos[0]);
      return n.kind == FluentValue::Kind::Number ? n : FluentValue::error();
    };
  return nullptr;
}

// Writes the items as a JSON array of strings, with malformed bytes replaced as json_string does.
void string_list(std::string& o, const std::vector<std::string>& items) {
  o += "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) o += ",";
    json_string(o, items[i]);
  }
  o += "]";
}

}  // namespace

// Writes exactly one output line per input line; the bundle carries over from one command to the
// next, and any command other than "bundle" that comes before the first bundle reports "bad
// command".
int resolve_main(const std::string& input) {
  std::unique_ptr<Bundle> bundle;
  size_t from = 0;
  while (from < input.size()) {
    size_t to = input.find('\n', from);
    if (to == std::string::npos) to = input.size();
    std::vector<std::string> f = split_fields(input.substr(from, to - from));
    // Skips the newline; after a last line with no newline, from becomes size + 1 and the loop
    // ends, so a final "\n" adds no empty command.
    from = to + 1;
    std::string o;
    const std::string& cmd = f[0];
    if (cmd == "bundle" && f.size() >= 3) {
      auto id = parse_language_id(f[1]);
      // A bad locale leaves any earlier bundle in place; a failed plural-rule load is reported,
      // but the new bundle stays installed.
      if (!id) {
        o = "{\"error\":";
        json_string(o, id.error().message);
        o += "}";
      } else {
        bundle = std::make_unique<Bundle>(std::move(id.value()));
        bundle->set_use_isolating(f[2] == "1");
        auto loaded = bundle->load_plural_rules();
        o = loaded ? "{}" : "{\"error\":\"plural rules\"}";
      }
    } else if (cmd == "function" && f.size() >= 2 && bundle) {
      FluentFunction fn = test_function(f[1]);
      std::vector<std::string> errors;
      if (!fn) errors.push_back("unknown test function");
      else if (auto added = bundle->add_function(f[1], std::move(fn)); !added) errors.push_back(added.error().message);
      o = "{\"errors\":";
      string_list(o, errors);
      o += "}";
    } else if (cmd == "resource" && f.size() >= 2 && bundle) {
      auto resource = std::make_shared<Resource>();
      // Parse errors are only counted; the resource, including any junk, is still added, and
      // add_resource's messages are listed.
      ParseResult parsed = parse(f[1]);
      *resource = std::move(parsed.resource);
      std::vector<std::string> errors = bundle->add_resource(resource);
      o = "{\"parse_errors\":" + std::to_string(parsed.errors.size()) + ",\"errors\":";
      string_list(o, errors);
      o += "}";
    } else if (cmd == "format" && f.size() >= 4 && bundle) {
      FluentArgs args;
      // Arguments are read in triples from field 4, and an incomplete triple at the end is
      // dropped: with 9 fields only i = 4 runs, since 7 + 2 is not less than 9.
      for (size_t i = 4; i + 2 < f.size(); i += 3)
        args.set(f[i], f[i + 1] == "n" ? FluentValue::number_from_text(f[i + 2]) : FluentValue::string(f[i + 2]));
      const Message* m = bundle->get_message(f[1]);
      const Pattern* pattern = nullptr;
      if (m && f[3] == "1") {
        // The loop does not stop at the first match, so the last attribute with that name wins.
        for (const Attribute& a : m->attributes)
          if (a.id.name.view() == f[2]) pattern = &a.value;
      } else if (m && m->value) {
        pattern = &*m->value;
      }
      if (!pattern) {
        // "missing" is true only when the message does not exist; an existing message with no
        // value, or without the requested attribute, gives a null value.
        o = m ? "{\"missing\":false,\"value\":null}" : "{\"missing\":true}";
      } else {
        std::vector<ResolverError> errors;
        std::string text = bundle->format_pattern(*pattern, &args, errors);
        o = "{\"missing\":false,\"value\":";
        json_string(o, text);
        o += ",\"errors\":[";
        for (size_t i = 0; i < errors.size(); ++i) {
          if (i) o += ",";
          // Each error's kind is written as the integer value of its enum.
          o += "{\"kind\":" + std::to_string(static_cast<int>(errors[i].kind)) + ",\"desc\":";
          json_string(o, errors[i].text);
          o += "}";
        }
        o += "]}";
      }
    } else {
      o = "{\"error\":\"bad command\"}";
    }
    std::cout << o << "\n";
  }
  return 0;
}
