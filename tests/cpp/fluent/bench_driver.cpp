// The "bench" mode of the test driver: `fluent_tool bench <repeat>` with FTL sources on
// stdin, separated by NUL bytes. Times parsing all sources `repeat` times, then formatting
// every message value and attribute of every source (one bundle per source, isolation off,
// every variable given the string "Var", PLATFORM() registered) `repeat` times, and prints
// {"bytes":..,"parse_seconds":..,"resolutions":..,"resolve_seconds":..,"checksum":..}.

#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fluent/parser.hpp"
#include "fluent/resolver.hpp"

using namespace velto::fluent;

namespace {

// Forward declaration: variants inside inline expressions hold patterns, so the two collectors
// recurse into each other.
void collect_variables(const Pattern& p, std::set<std::string>& out);

// Adds the variable named by a variable reference, then walks call arguments (positional and
// named) and any nested placeable: its selector and every variant pattern. The set drops duplicate
// names.
void collect_inline(const InlineExpression& e, std::set<std::string>& out) {
  if (e.kind == InlineExpression::Kind::VariableReference) out.emplace(e.id.name.view());
  if (e.arguments) {
    for (const auto& a : e.arguments->positional) collect_inline(a, out);
    for (const auto& a : e.arguments->named) collect_inline(a.value, out);
  }
  if (e.expression) {
    collect_inline(e.expression->inline_expression, out);
    for (const auto& v : e.expression->variants) collect_variables(v.value, out);
  }
}

void collect_variables(const Pattern& p, std::set<std::string>& out) {
  for (const auto& el : p.elements) {
    // Text elements hold no variables.
    if (!el.is_placeable) continue;
    collect_inline(el.expression->inline_expression, out);
    for (const auto& v : el.expression->variants) collect_variables(v.value, out);
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int bench_main(const std::string& input, int repeat) {
  std::vector<std::string> sources;
  size_t from = 0;
  for (;;) {
    size_t to = input.find('\0', from);
    // Splits on NUL; empty input gives one empty source and a trailing NUL gives an empty last
    // source.
    sources.push_back(input.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  // checksum adds entry counts and output lengths, so a change in what is parsed or formatted
  // shows in the printed number.
  size_t bytes = 0, checksum = 0;
  for (const auto& s : sources) bytes += s.size();
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r)
    for (const auto& s : sources) checksum += parse(s).resource.body.size();
  double parse_seconds = seconds_since(t0);

  struct Prepared {
    std::unique_ptr<Bundle> bundle;
    std::vector<const Pattern*> patterns;
    FluentArgs args;
  };
  std::vector<Prepared> prepared;
  for (const auto& s : sources) {
    Prepared p;
    // One bundle per source, built outside the timed loop; the results of the setup calls are
    // ignored.
    p.bundle = std::make_unique<Bundle>(parse_language_id("en-US").value());
    p.bundle->set_use_isolating(false);
    (void)p.bundle->load_plural_rules();
    (void)p.bundle->add_function("PLATFORM", [](std::span<const FluentValue>, NamedValues) { return FluentValue::string("linux"); });
    // Parsed again, untimed; the Pattern pointers taken below point into this resource, so they
    // stay valid only as long as the bundle keeps it.
    auto resource = std::make_shared<Resource>(parse(s).resource);
    (void)p.bundle->add_resource(resource);
    std::set<std::string> names;
    for (const Entry& e : resource->body) {
      const Message* m = std::get_if<Message>(&e);
      if (!m) continue;
      if (m->value) p.patterns.push_back(&*m->value);
      for (const auto& a : m->attributes) p.patterns.push_back(&a.value);
    }
    for (const Pattern* pat : p.patterns) collect_variables(*pat, names);
    // Every variable named anywhere in the source gets the string "Var", so one argument set
    // serves all its patterns.
    for (const auto& n : names) p.args.set(n, FluentValue::string("Var"));
    prepared.push_back(std::move(p));
  }
  size_t resolutions = 0;
  t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r)
    for (const auto& p : prepared)
      for (const Pattern* pat : p.patterns) {
        // Resolver errors are collected per call and discarded.
        std::vector<ResolverError> errors;
        checksum += p.bundle->format_pattern(*pat, &p.args, errors).size();
        ++resolutions;
      }
  double resolve_seconds = seconds_since(t0);
  // bytes is the total parsed across all repeats; resolutions counts every pattern formatted in
  // every repeat.
  std::cout << "{\"bytes\":" << bytes * repeat << ",\"parse_seconds\":" << parse_seconds
            << ",\"resolutions\":" << resolutions << ",\"resolve_seconds\":" << resolve_seconds
            << ",\"checksum\":" << checksum << "}\n";
  return 0;
}
