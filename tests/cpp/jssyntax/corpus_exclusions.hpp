#pragma once
#include <cstddef>

namespace jstest {

struct CorpusExclusion {
  const char* file;    // "pass/NAME.js" or "fail/NAME.js"
  const char* reason;
};

extern const CorpusExclusion kCorpusExclusions[];
extern const size_t kCorpusExclusionCount;

}  // namespace jstest
