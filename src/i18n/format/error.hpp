#pragma once
// format::Error: the error of the locale layer's building blocks below the diagnostic level
// (a locale identifier refused, an ICU call that failed). Callers put `message` into the
// diagnostic they report (or, for the locale entries of the module, raise it as it stands).
//
// Contract
// - `kind` says what failed; `message` is the text callers show, worded by the site that
//   makes it (an ICU failure's message is the status's name, "U_ILLEGAL_ARGUMENT_ERROR").
// - These errors carry no position: the texts they concern are short identifiers and values.

#include "support/result.hpp"

#include <unicode/utypes.h>

#include <cstdint>
#include <string>

namespace velto::i18n::format {

enum class ErrorKind : uint8_t {
  Locale,  // a locale identifier refused by our BCP 47 parser or by ICU
  Icu,     // ICU refused to build a formatter or to format a value
};

struct Error {
  ErrorKind kind = ErrorKind::Icu;
  std::string message;
};

template <class T>
using FormatResult = support::Result<T, Error>;

inline Error locale_error(std::string message) { return Error{ErrorKind::Locale, std::move(message)}; }
// The failure of an ICU call: its status's name as the message.
inline Error icu_status_error(UErrorCode status) { return Error{ErrorKind::Icu, u_errorName(status)}; }

}  // namespace velto::i18n::format
