// The test262 parser-test corpus under the module goal: pass/ must parse and analyse without
// error, fail/ and early/ must each give an error. Files valid only as scripts (or whose verdict
// a later edition changed) are listed in corpus_exclusions.cpp with their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "corpus_exclusions.hpp"
#include "testdata.hpp"
#include "test_util.hpp"

using namespace jstest;
namespace fs = std::filesystem;

namespace {

// Files where this parser is known to disagree with the corpus, with the reason. Empty: every
// non-excluded file gets the corpus verdict.
const CorpusExclusion kKnownFailures[] = {{nullptr, nullptr}};

fs::path corpus_dir() { return velto::testing::testdata_dir() / "test262-parser-tests"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> names(const CorpusExclusion* list, size_t n) {
  std::set<std::string> out;
  for (size_t i = 0; i < n; ++i)
    if (list[i].file) out.insert(list[i].file);
  return out;
}

void run_dir(const std::string& dir, bool expect_error) {
  VELTO_REQUIRE_TESTDATA(corpus_dir() / dir);
  const auto excluded = names(kCorpusExclusions, kCorpusExclusionCount);
  const auto known = names(kKnownFailures, std::size(kKnownFailures));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus_dir() / dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  size_t checked = 0;
  std::string wrong, stale;
  for (const auto& p : files) {
    const std::string rel = dir + "/" + p.filename().string();
    const std::string err = first_error(read_file(p));
    const bool got_error = !err.empty();
    if (excluded.count(rel)) {
      // An exclusion stays honest only while the file really behaves as its reason says.
      if (got_error == expect_error) stale += "\n  " + rel;
      continue;
    }
    if (known.count(rel)) continue;
    ++checked;
    if (got_error != expect_error) wrong += "\n  " + rel + (got_error ? ": " + err : ": no error");
  }
  EXPECT_TRUE(wrong.empty()) << "files with the wrong verdict:" << wrong;
  EXPECT_TRUE(stale.empty()) << "exclusions that no longer apply:" << stale;
  EXPECT_GT(checked, 0u);
}

TEST(JsCorpus, PassParsesWithoutError) { run_dir("pass", false); }
TEST(JsCorpus, FailGivesAnError) { run_dir("fail", true); }
TEST(JsCorpus, EarlyGivesAnError) { run_dir("early", true); }

TEST(JsCorpus, EveryExclusionHasAReason) {
  for (size_t i = 0; i < kCorpusExclusionCount; ++i) {
    EXPECT_GT(std::string(kCorpusExclusions[i].reason).size(), 10u) << kCorpusExclusions[i].file;
    EXPECT_TRUE(fs::exists(corpus_dir() / kCorpusExclusions[i].file) || !fs::exists(corpus_dir()))
        << kCorpusExclusions[i].file;
  }
}

}  // namespace
