#include <gtest/gtest.h>

#include "pysyntax/tokenizer.hpp"

TEST(Tokenizer, Placeholder) {}
