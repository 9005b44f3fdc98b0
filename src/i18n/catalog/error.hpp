#pragma once
// catalog::Error: the error of the catalog library's operations that fail with a plain text
// rather than a diagnostic (TextCatalog, the system's random source). The binding raises
// `message` as it stands (ValueError), or it goes into a diagnostic.
//
// Contract
// - `kind` says what was refused; `message` is the English text, worded by the site.
// - These errors carry no position.

#include "support/result.hpp"

#include <cstdint>
#include <string>

namespace velto::i18n::catalog {

enum class ErrorKind : uint8_t {
  Locale,   // a TextCatalog locale refused
  Source,   // a TextCatalog source refused (syntax, entries, installation)
  Message,  // a TextCatalog message that is missing, lacks the part asked for, or fails
  Random,   // the system's random source failed
};

struct Error {
  ErrorKind kind = ErrorKind::Source;
  std::string message;
};

template <class T>
using CatalogResult = support::Result<T, Error>;

inline support::Err<Error> catalog_error(ErrorKind kind, std::string message) {
  return support::make_err(Error{kind, std::move(message)});
}

}  // namespace velto::i18n::catalog
