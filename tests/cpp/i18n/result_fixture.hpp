#pragma once
// The value or the diagnostic of an i18n result a test expects to succeed or to fail; on the
// other outcome the test fails and an empty value stands in, so the test can go on.

#include "i18n/format/diagnostic.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace velto::test {

template <class T>
T ok_value(i18n::format::I18nResult<T> r, std::string_view label) {
  EXPECT_TRUE(r.ok()) << label << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : T{};
}

template <class T>
i18n::format::I18nDiagnostic error_value(i18n::format::I18nResult<T> r, std::string_view label) {
  EXPECT_FALSE(r.ok()) << label;
  return r.ok() ? i18n::format::I18nDiagnostic{} : std::move(r).error();
}

// The one related span of `d`: "previous definition is here" at `path` [start, end) on `line`.
inline void expect_previous_definition(const i18n::format::I18nDiagnostic& d, std::string_view path, uint32_t start,
                                       uint32_t end, uint32_t line) {
  ASSERT_EQ(d.related.size(), 1u);
  EXPECT_EQ(d.related[0].message, "previous definition is here");
  EXPECT_EQ(d.related[0].path, path);
  EXPECT_EQ(d.related[0].range.start, start);
  EXPECT_EQ(d.related[0].range.end, end);
  EXPECT_EQ(d.related[0].line, line);
}

}  // namespace velto::test
