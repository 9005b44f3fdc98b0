// Parse throughput of the pysyntax parser: expressions per second and MB/s over a mix of
// template-style expressions, and the same for printing and the comparable form.
//
//   build/tests/cpp/pysyntax/pysyntax_bench [seconds-per-measurement]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pysyntax/parser.hpp"
#include "pysyntax/printer.hpp"
#include "pysyntax/render.hpp"

using namespace velto::pysyntax;

namespace {

// Lists fifteen short expressions covering attribute access, filters, f- and t-strings,
// comprehensions, lambdas, the walrus operator, chained comparisons and implicit string
// concatenation, then appends one long list last, which main splits off by position.
std::vector<std::string> corpus() {
  std::vector<std::string> v = {
      "user.name",
      "items[0].title | default",
      "price * quantity + shipping - discount",
      "f\"Hello {user.first_name!r:>{width}} and {len(items)} items\"",
      "t\"{greeting}, {name:^20}!\"",
      "[item.name for item in items if item.visible and not item.deleted]",
      "{key: value for key, value in mapping.items() if key not in excluded}",
      "format_date(post.published_at, 'YYYY-MM-DD', locale=request.locale, **options)",
      "a if condition else b if other_condition else (c, d, *rest)",
      "lambda x, y=1, *args, key=None, **kw: (x + y) * key(args)",
      "(\n  first_value  # the first one\n  + second_value\n  + compute(third, fourth=[1, 2, 3])\n)",
      "'plain' \"concatenated\" '''triple''' r'raw\\d+'",
      "obj.method(arg)[1:10:2].attr ** -2 // 3 % 4 << 5 >> 6 & 7 ^ 8 | 9",
      "x < y <= z != w is not None and v not in collection",
      "(total := sum(order.amount for order in orders)) > threshold",
  };
  // A long expression, as in a large attribute value.
  std::string big = "[";
  // Builds two hundred dict entries, each with an f-string and a comparison, leaving a trailing
  // comma before the closing bracket.
  for (int i = 0; i < 200; ++i) big += "{'id': " + std::to_string(i) + ", 'label': f'item {i}', 'on': i % 2 == 0}, ";
  big += "]";
  v.push_back(big);
  return v;
}

template <class F>
void measure(const char* what, const std::vector<std::string>& inputs, double seconds, F&& op) {
  // Bytes per round count each input's characters, so MB/s is rounds times this value over the
  // elapsed seconds.
  size_t bytes_per_round = 0;
  for (const auto& s : inputs) bytes_per_round += s.size();
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  size_t rounds = 0;
  size_t sink = 0;
  double elapsed = 0;
  // The do-while runs at least one round even when seconds is 0 or negative, so every measurement
  // has a round to divide by.
  do {
    // Summing op's results into sink, which prints as sink % 10, keeps each result in use.
    for (const auto& s : inputs) sink += op(s);
    ++rounds;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  const double exprs = static_cast<double>(rounds * inputs.size());
  const double mb = static_cast<double>(rounds * bytes_per_round) / 1e6;
  std::printf("%-26s %12.0f expressions/s %9.2f MB/s   (%zu rounds, check %zu)\n", what, exprs / elapsed,
              mb / elapsed, rounds, sink % 10);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  const auto inputs = corpus();
  for (const auto& s : inputs) {
    // Inputs are checked once here because the timed lambdas dereference parse results without
    // testing them.
    if (!parse_expression(s).ok()) {
      std::fprintf(stderr, "benchmark input does not parse: %s\n", s.c_str());
      return 1;
    }
  }
  // small holds every input but the last, and large holds only the last, which is the long list
  // built by corpus.
  std::vector<std::string> small(inputs.begin(), inputs.end() - 1);
  std::vector<std::string> large(inputs.end() - 1, inputs.end());
  measure("parse (small expressions)", small, seconds, [](const std::string& s) {
    return parse_expression(s)->tokens().size();
  });
  measure("parse (one large list)", large, seconds, [](const std::string& s) {
    return parse_expression(s)->tokens().size();
  });
  measure("parse + print", inputs, seconds, [](const std::string& s) {
    auto t = parse_expression(s);
    // Printing and the comparable form are timed together with their parse, so these rows include
    // the parse cost.
    return print_expression(*t, *t->root())->size();
  });
  measure("parse + comparable form", inputs, seconds, [](const std::string& s) {
    auto t = parse_expression(s);
    return comparable_form(*t, *t->root())->size();
  });
  return 0;
}
