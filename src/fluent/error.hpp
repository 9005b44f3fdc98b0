#pragma once
// The error of the fluent library's fallible setup calls (language ids, plural rules, bundle
// functions). Parse errors (parser.hpp: ParseError) and resolution errors (resolver.hpp:
// ResolverError) have their own records.
//
// Contract: `message` is the text a caller shows as it stands; `kind` tells the failures
// apart without reading it. None of these errors has a source position.

#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace velto::fluent {

struct FluentError {
  enum class Kind : uint8_t {
    InvalidLanguageSubtag,   // "The given language subtag is invalid"
    InvalidSubtag,           // "Invalid subtag": a variant subtag malformed or repeated
    PluralRulesUnavailable,  // ICU's error name ("U_MISSING_RESOURCE_ERROR", ...)
    FunctionExists,          // "Attempt to override an existing function: NAME"
  };
  Kind kind;
  std::string message;
};

template <class T>
using FluentResult = support::Result<T, FluentError>;

}  // namespace velto::fluent
