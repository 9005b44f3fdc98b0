#pragma once
// The commonest expressions of templates, read without the parser: names, attribute chains,
// calls with positional arguments, subscripts and decimal integers (`user.name`,
// `f(a, b)[0].c`). Such an expression can fail no check of the sandbox, and each name that
// starts a chain is one name read, so its records come from one scan of the text.

#include <string>
#include <string_view>
#include <vector>

#include "safe_eval/records.hpp"

namespace velto::safe_eval {

// True when `source` has that shape; `used` then holds the records
// analyze_safe_expression_records gives for it (line 1, texts viewing `source`). False for
// any other text (`used` then holds nothing to use): it takes the parser's road, which is
// the one that reports every failure.
bool plain_expression_records(std::string_view source, std::vector<TextRecord>& used);

// A loop header `target in iterable [if condition]...` of one clause, read by
// plain_loop_header: positions are those of the header, on its line 1.
struct PlainLoopHeader {
  TextRecord target;
  std::vector<TextRecord> names;  // read by the iterable, then by the conditions, in text order
  size_t iterable_names = 0;      // how many of `names` the iterable reads
  bool filtered = false;          // an `if` condition follows the iterable
};
// True when `each` is such a header whose target is one name and whose iterable and
// conditions have the shape plain_expression_records reads; false for any other text.
bool plain_loop_header(std::string_view each, PlainLoopHeader& out);

// True when `source` is a name with trailers (attributes, calls with positional arguments,
// subscripts with one index) whose arguments and indexes have that shape too or are decimal
// integers; `out` is then replaced by the text safe_eval_source gives. False for any other
// text, `out` then left as it was.
bool print_plain_expression(std::string_view source, std::string& out);

}  // namespace velto::safe_eval
