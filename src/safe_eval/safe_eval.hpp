#pragma once
// The safe-expression layer in one include:
//   safe_eval_source, safe_eval_source_into (safe_expression.hpp)
//                                   source -> one line of Python with every read, call and
//                                   access made a sandbox call, or Error
//   transform_safe_expression, analyze_safe_expression, analyze_safe_expression_records,
//   analyze_node_used_variables     the rewritten tree and its records, or the records alone
//   parse_wrapped_expression        a caller's text parsed inside a wrapper, positions moved
//   Error, ErrorKind                a failure: the message Python raises ("Parse error: ",
//                                   "Validation Error: ", "SyntaxError: ") and, for a parse
//                                   error, its support::ByteRange in the caller's text
//   Token, Comment, TextRecord (records.hpp)
//                                   names read and bound and `#` comments, with byte offsets
//                                   and 1-based (line, column in characters)
//   plain_expression_records, plain_loop_header, print_plain_expression (plain_expression.hpp)
//                                   the commonest shapes read without the parser
// Every entry is safe to call from several threads; none throws, and nesting beyond the
// limits is an ordinary error.

#include "safe_eval/plain_expression.hpp"
#include "safe_eval/records.hpp"
#include "safe_eval/safe_expression.hpp"
