/*
 * Tests the shared temporal formatter cache. It checks that formatters and their learned layouts
 * are shared per key, and that cached layouts match ones built afresh from an uncached formatter.
 * It checks that eight threads reading the cache at once get the same text as a single-threaded
 * build. It also tests the per-thread memo: remember_temporal_formatter fills it and
 * recent_temporal_formatter reads it, keyed on the raw locale text, kind and length. The last test
 * relies on that memo being bounded, so eight later entries push the first one out.
 */
#include <gtest/gtest.h>

#include "i18n/format/temporal_cache.hpp"

#include <string>
#include <thread>
#include <vector>

using namespace velto::i18n::format;

namespace {

// The result is dereferenced without a check, so every tag passed here must be one
// format_icu_locale accepts.
icu::Locale locale(const char* tag) { return *format_icu_locale(tag); }

// Converts ICU's UTF-16 text to UTF-8 so results compare as std::string.
std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

TEST(TemporalCache, SharesOneFormatterAndLayoutPerKey) {
  auto a = cached_temporal_formatter(locale("en-US"), TemporalKind::Date, TemporalLength::Medium);
  // "EN-us" differs from "en-US" only in case, and the test expects the same pointer back. The
  // -u-ca-buddhist keyword changes the calendar, so it must get a separate entry whose
  // calendar_type reports "buddhist".
  auto b = cached_temporal_formatter(locale("EN-us"), TemporalKind::Date, TemporalLength::Medium);
  auto c = cached_temporal_formatter(locale("en-US-u-ca-buddhist"), TemporalKind::Date, TemporalLength::Medium);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_NE(a->get(), c->get());
  EXPECT_EQ((*c)->calendar_type(), "buddhist");

  auto layout = (*a)->layout(ascii_digits(), "p");
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout->get(), (*(*a)->layout(ascii_digits(), "q")).get());
  // the same as learning it afresh
  auto fresh_formatter = build_temporal_formatter(locale("en-US"), TemporalKind::Date, TemporalLength::Medium);
  // The reference is a formatter built without the cache and a layout learned from
  // layout_sample(); the cached layout's fields, separators and month names must equal it.
  auto fresh = build_temporal_layout(*fresh_formatter, layout_sample(), ascii_digits(), "p");
  EXPECT_EQ((*layout)->fields, fresh->fields);
  EXPECT_EQ((*layout)->separators, fresh->separators);
  EXPECT_EQ((*layout)->month_names, *collect_month_names(*fresh_formatter));
  // A date-only layout carries no day periods; the time layout below is the reverse, with AM and
  // PM and no month names.
  EXPECT_TRUE((*layout)->day_periods.empty());

  auto time = cached_temporal_formatter(locale("en-US"), TemporalKind::Time, TemporalLength::Short);
  auto time_layout = (*time)->layout(ascii_digits(), "t");
  ASSERT_TRUE(time_layout.ok());
  // The test pins both the order and the flag of each DayPeriodName: AM first with false, PM
  // second with true.
  EXPECT_EQ((*time_layout)->day_periods, (std::vector<DayPeriodName>{{"AM", false}, {"PM", true}}));
  EXPECT_TRUE((*time_layout)->month_names.empty());

}

// The expected strings are built before any thread starts, through the uncached builder, so the
// threads compare against text the cache never touched.
TEST(TemporalCache, SameResultsFromSeveralThreads) {
  const char* locales[] = {"en-US", "de-DE", "fa-IR", "th-TH", "ar-SA", "ja-JP"};
  std::vector<std::string> expected;
  for (const char* tag : locales) {
    auto f = build_temporal_formatter(locale(tag), TemporalKind::DateTime, TemporalLength::Long);
    expected.push_back(utf8(*format_temporal(*f, layout_sample(), nullptr)));
  }
  std::vector<std::thread> threads;
  // Each thread counts only into its own slot mismatches[t], so no two threads write the same
  // element.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value so each thread keeps its own index; locales, expected and mismatches
    // are shared by reference.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < std::size(locales); ++i) {
          auto f = cached_temporal_formatter(locale(locales[i]), TemporalKind::DateTime, TemporalLength::Long);
          auto text = (*f)->format(layout_sample());
          auto layout = (*f)->layout(ascii_digits(), "p");
          // A failed format or a failed layout counts as a mismatch too, so an error under
          // contention fails the test just as wrong text does.
          if (!text || utf8(*text) != expected[i] || !layout) ++mismatches[t];
        }
      }
    });
  }
  // All threads are joined before the counts are read, so every count is final.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(TemporalCache, RemembersLocaleTextShapesPerThread) {
  auto en = cached_temporal_formatter(locale("en"), TemporalKind::Date, TemporalLength::Medium);
  ASSERT_TRUE(en.ok());
  // Before anything is remembered, the memo has no entry for this shape.
  EXPECT_EQ(recent_temporal_formatter("en-x-memo", TemporalKind::Date, TemporalLength::Medium), nullptr);
  const CachedTemporalFormatter* kept =
      remember_temporal_formatter("en-x-memo", TemporalKind::Date, TemporalLength::Medium, *en);
  // remember_temporal_formatter returns the pointer it stored, which is the shared formatter's own
  // object.
  EXPECT_EQ(kept, en->get());
  EXPECT_EQ(recent_temporal_formatter("en-x-memo", TemporalKind::Date, TemporalLength::Medium), en->get());
  // the text, the kind and the length are each part of the shape
  EXPECT_EQ(recent_temporal_formatter("EN-x-memo", TemporalKind::Date, TemporalLength::Medium), nullptr);
  // Changing only the kind, or only the length on the next line, misses as well.
  EXPECT_EQ(recent_temporal_formatter("en-x-memo", TemporalKind::Time, TemporalLength::Medium), nullptr);
  EXPECT_EQ(recent_temporal_formatter("en-x-memo", TemporalKind::Date, TemporalLength::Long), nullptr);
  // elsewhere starts non-null, so a null after the join shows that the other thread looked the
  // shape up and missed.
  const CachedTemporalFormatter* elsewhere = en->get();
  // A new thread starts with its own empty memo, so the entry remembered on this thread is not
  // visible there.
  std::thread([&] {
    elsewhere = recent_temporal_formatter("en-x-memo", TemporalKind::Date, TemporalLength::Medium);
  }).join();
  EXPECT_EQ(elsewhere, nullptr);
  // bounded: later shapes push out the oldest
  for (int i = 0; i < 8; ++i)
    remember_temporal_formatter("en-x-other" + std::to_string(i), TemporalKind::Date, TemporalLength::Medium, *en);
  // After eight further shapes on this thread the first one is gone, so the test relies on the
  // memo keeping at most eight shapes.
  EXPECT_EQ(recent_temporal_formatter("en-x-memo", TemporalKind::Date, TemporalLength::Medium), nullptr);
}
