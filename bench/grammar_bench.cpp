// Throughput of the template grammar (MB/s) on a large realistic template and on hostile
// inputs that repeat unterminated constructs. Each hostile input is timed at two sizes: equal
// throughput at both shows that the run stays linear.
//
//   cmake --build build --target grammar_bench && build/bench/grammar_bench [megabytes]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "template_parser/grammar/run_grammar.hpp"

namespace {

using velto::template_parser::grammar::GrammarRule;
using velto::template_parser::grammar::run_template_grammar;

// Repeats the card until the text reaches at least `bytes`, so it overshoots by less than one
// card. The card mixes expressions in attributes and text, template and HTML comments, script,
// style and y-raw bodies, a filter, a call with a dict literal, and an expression whose trailing
// comment runs onto the next line.
std::string realistic(size_t bytes) {
  const char* card = R"(<article class="card {{ 'is-active' if item.active else '' }}" #y-key={{ item.id }}>
  {# a card per item; the header repeats the title #}
  <header>
    <h2 title="{{ item.title }}">{{ item.title | upper }}</h2>
    <y-if condition="{{ item.tags }}">
      <ul>
        <y-for each="tag in item.tags"><li data-tag='{{ tag }}'>{{ tag }}</li></y-for>
      </ul>
    </y-if>
  </header>
  <p>{{ format_price(item.price, {"currency": "EUR", "digits": 2}) }} &mdash; in stock: {{ item.stock }}</p>
  <input type="checkbox" name="select-{{ item.id }}" disabled />
  <!-- rendered on the server; the script below only wires events -->
  <script>
    document.querySelector("#card-{{ item.id }}").addEventListener("click", (e) => {
      if (e.target.dataset.tag) { select({{ item.id }}, e.target.dataset.tag); }
    });
  </script>
  <style>.card { padding: 1rem } .card > header { display: flex }</style>
  <y-raw>{{ not an expression }} <b>kept as is</b></y-raw>
  <y-fill slot="footer" data="{ root_attrs, **rest }"><footer {# note #} id="f">{{ rest.note # trailing comment
  }}</footer></y-fill>
</article>
)";
  std::string out;
  // The extra 4096 bytes leave room for the last append, so the loop does not reallocate as long
  // as the card stays shorter than that.
  out.reserve(bytes + 4096);
  while (out.size() < bytes) out += card;
  return out;
}

std::string repeat(const std::string& unit, size_t bytes) {
  std::string out;
  // Follows the same overshoot rule as realistic: the result ends on a whole unit and exceeds
  // bytes by less than unit.size(), which this reservation covers.
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// Best of several runs, in seconds.
double time_run(const std::string& text, bool& ok, size_t& nodes) {
  double best = 1e30;
  // Keeps the fastest of five runs. ok and nodes report only the last run, and nodes is 0 when
  // that run failed.
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = run_template_grammar(GrammarRule::template_, text);
    auto t1 = std::chrono::steady_clock::now();
    ok = r.ok();
    nodes = ok ? r->node_count() : 0;
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

void report(const char* name, const std::string& text) {
  bool ok = false;
  size_t nodes = 0;
  double s = time_run(text, ok, nodes);
  // Sizes print in decimal megabytes while main sizes inputs in mebibytes, so an argument of 8
  // gives 8,388,608 bytes, shown as 8.39 MB.
  double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("%-34s %8.2f MB %10.1f MB/s  %s, %zu nodes (%.2f a byte)\n", name, mb, mb / s,
              ok ? "matched" : "failed", nodes, static_cast<double>(nodes) / text.size());
  // Flushes each line so that it appears while the slower hostile runs are still going.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  // A zero or unparsable argument falls back to 8, and the shift turns 8 into 8 << 20 = 8,388,608
  // bytes.
  if (mb == 0) mb = 8;
  const size_t bytes = mb << 20;
  std::printf("template grammar throughput (best of 5 runs)\n");
  report("realistic component template", realistic(bytes));

  // Each unit is repeated whole. The deep-brace unit is 3 + 999 + 1 + 999 + 3 = 2005 bytes and
  // nests braces 999 levels deep inside one expression.
  struct Hostile {
    const char* name;
    std::string unit;
  } hostile[] = {
      {"unterminated <script> repeated", "<script>var a = 1 < 2;"},
      {"unterminated <y-raw> repeated", "<y-raw>raw text "},
      {"<script> with expressions, no end", "<script>{{ a }} x "},
      {"almost-closed end tags in comments", "<style>a<!-- </style {# c #} x=1 = -->"},
      {"<!-- without --> (directives)", "<!-- x >"},
      {"escaped quotes, none closing", "{{ x \"\\\"\\ }}"},
      {"deep braces (999 levels)", "{{ " + std::string(999, '{') + "x" + std::string(999, '}') + " }}"},
  };
  for (const auto& h : hostile) {
    // With linear parsing both sizes report about the same MB/s. A quadratic run would take 16
    // times as long on the text that is 4 times larger, and so show a quarter of the small
    // throughput.
    std::string small = repeat(h.unit, bytes / 4);
    std::string large = repeat(h.unit, bytes);
    std::string label_small = std::string(h.name) + " (1/4)";
    report(label_small.c_str(), small);
    report(h.name, large);
  }
  return 0;
}
