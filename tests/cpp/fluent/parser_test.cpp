#include <gtest/gtest.h>
#include "fluent/parser.hpp"
TEST(FluentParser, Empty) { EXPECT_TRUE(velto::fluent::parse(std::string_view("")).errors.empty()); }
