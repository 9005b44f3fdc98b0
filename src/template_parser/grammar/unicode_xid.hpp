#pragma once
// XID_Start / XID_Continue for fill-data names. The ranges come from a generated table
// (tools/gen_xid_table.mjs) because names follow a newer Unicode version than ICU offers.

#include <cstddef>
#include <cstdint>

namespace velto::template_parser::grammar {

struct CodePointRange {
  char32_t first;
  char32_t last;  // inclusive
};

namespace xid_data {
const CodePointRange* xid_start_ranges(size_t& count);
const CodePointRange* xid_continue_ranges(size_t& count);
}  // namespace xid_data

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

}  // namespace velto::template_parser::grammar
