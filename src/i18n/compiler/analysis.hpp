#pragma once
// Source analysis for editors: one FTL source checked as the parse stage and the parameter
// checks would, and the places where messages, attributes and terms are defined and where
// messages and terms are referenced.
//
// Contract
// - Result: {"schema_version":1,"definitions":[...],"references":[...]}, compact; each record
//   {"kind","token","start","end"} (byte offsets into the source).
// - Definitions: "message" (id), "attribute" ("id.attr", the attribute name's range), "term"
//   ("-id", the id's range without "-"); term attributes are not definitions. References:
//   "message" ("id" or "id.attr", id start to attribute end), "term" ("-id", the id alone).
// - Messages are visited in id order (their @param declarations read and the unused check run,
//   the first failure returned), then terms in id order; both lists are then sorted stably by
//   (start, end, token).
// - Touches no compiler state.

#include "i18n/format/diagnostic.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::compiler {

using format::I18nResult;

I18nResult<std::string> analyze_source(std::string_view path, std::string_view source);

}  // namespace velto::i18n::compiler
