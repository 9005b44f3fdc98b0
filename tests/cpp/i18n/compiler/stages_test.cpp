// The seam header compiles on its own and its inline helpers behave.
#include "i18n/compiler/stages.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;

TEST(Stages, OutputKey) {
  EXPECT_EQ(c::output_key({"hello", std::nullopt}), "hello");
  EXPECT_EQ(c::output_key({"hello", "title"}), "hello.title");
}

TEST(Stages, ResultDefaults) {
  c::CompileResult result;
  EXPECT_EQ(result.schema_version, 1u);
  EXPECT_EQ(result.compiler_version, "0.1.0");
  EXPECT_EQ(result.stats, c::CompileStats{});
}
