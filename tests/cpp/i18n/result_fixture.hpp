#pragma once
// The value or the diagnostic of an i18n result a test expects to succeed or to fail; on the
// other outcome the test fails and an empty value stands in, so the test can go on.

#include "i18n/format/diagnostic.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace velto::test {

template <class T>
T ok_value(i18n::I18nResult<T> r, std::string_view label) {
  EXPECT_TRUE(r.ok()) << label << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : T{};
}

template <class T>
i18n::I18nDiagnostic error_value(i18n::I18nResult<T> r, std::string_view label) {
  EXPECT_FALSE(r.ok()) << label;
  return r.ok() ? i18n::I18nDiagnostic{} : std::move(r).error();
}

}  // namespace velto::test
