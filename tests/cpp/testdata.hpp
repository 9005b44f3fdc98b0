#pragma once
// The shared test corpora, read in place from VELTO_TESTDATA_DIR (../shared/testdata).
// A test that needs a missing corpus fails under CI (CI=true), so that a CI run cannot stay
// green while a corpus silently shrinks; in a plain checkout it is skipped with a message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace velto::testing {

inline std::filesystem::path testdata_dir() { return VELTO_TESTDATA_DIR; }

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace velto::testing

// Returns from the calling test (or void helper) when `where` does not exist: a failure under
// CI, a skip elsewhere.
#define VELTO_REQUIRE_TESTDATA(where)                                                       \
  do {                                                                                      \
    const std::filesystem::path velto_required_ = (where);                                  \
    if (!std::filesystem::exists(velto_required_)) {                                        \
      if (::velto::testing::under_ci())                                                     \
        FAIL() << "test data missing under CI: " << velto_required_;                        \
      GTEST_SKIP() << "test data not present: " << velto_required_;                         \
    }                                                                                       \
  } while (0)
