#pragma once
// One interpreter for the whole test binary: initialised before the first test, finalised
// after the last. Include it from exactly one file of each test binary.

#include <Python.h>
#include <gtest/gtest.h>

// Under LeakSanitizer: the interpreter keeps some allocations past Py_FinalizeEx, and the
// process-wide type objects are kept on purpose.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }

namespace velto::test {

class EmbeddedInterpreter : public ::testing::Environment {
 public:
  void SetUp() override { Py_Initialize(); }
  void TearDown() override { Py_FinalizeEx(); }
};
inline const auto* const kEmbeddedInterpreter = ::testing::AddGlobalTestEnvironment(new EmbeddedInterpreter);

}  // namespace velto::test
