// The name sort: gap sequences, byte order, and the bubble-pass result.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/namesort.h"

namespace {

TEST(NameSort, GapSequences) {
  struct Case {
    int n;
    std::vector<int> gaps;
  } cases[] = {
      {2, {1}}, {3, {1}}, {4, {2, 1}}, {5, {2, 1}}, {6, {3, 2, 1}}, {7, {3, 2, 1}}, {10, {5, 2, 1}},
      {11, {5, 2, 1}}, {23, {11, 6, 3, 2, 1}}, {100, {50, 25, 12, 6, 3, 2, 1}},
      {1000, {500, 250, 125, 62, 31, 16, 8, 4, 2, 1}},
  };
  for (const auto& c : cases) {
    std::vector<int> gaps;
    for (int g = c.n / 2; g > 0; g = qn::next_gap(g)) gaps.push_back(g);
    EXPECT_EQ(gaps, c.gaps) << c.n;
  }
}

TEST(NameSort, ByteOrderWithAParallelTable) {
  std::vector<std::string> names = {"_A.TXT", "AB.TXT", "A.TXT", "\xC4.TXT", "A-B.TXT", "1.TXT", "AB", "Z.TXT", "KEEP"};
  std::vector<int> values = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  qn::NAMESORT(names, 8, values);  // the ninth entry is beyond the count
  EXPECT_EQ(names, (std::vector<std::string>{"1.TXT", "A-B.TXT", "A.TXT", "AB", "AB.TXT", "Z.TXT", "_A.TXT",
                                             "\xC4.TXT", "KEEP"}));
  EXPECT_EQ(values, (std::vector<int>{5, 4, 2, 6, 1, 7, 0, 3, 8}));
  std::vector<std::string> one = {"B"}, none;
  qn::NAMESORT(one, 1);
  qn::NAMESORT(none, 0);
  EXPECT_EQ(one, std::vector<std::string>{"B"});
}

// The sort as the bubble passes do it: for each gap, passes over pairs one gap
// apart, each pass ending where the previous one made its last exchange.
void bubble_pass_sort(std::vector<std::string>& names, std::vector<int>& values) {
  long n = static_cast<long>(names.size());
  for (int gap = static_cast<int>(n / 2); gap > 0; gap = qn::next_gap(gap)) {
    long limit = n - gap;
    while (limit > 0) {
      long last = 0;
      for (long j = 0; j < limit; ++j) {
        if (names[j] > names[j + gap]) {  // std::string compares bytes unsigned
          std::swap(names[j], names[j + gap]);
          std::swap(values[j], values[j + gap]);
          last = j + 1;
        }
      }
      limit = last;
    }
  }
}

// True when NAMESORT leaves the names and their parallel table as the bubble
// passes do.
testing::AssertionResult sorts_as_bubble_passes(std::vector<std::string> names, std::vector<int> values) {
  std::vector<std::string> expected_names = names;
  std::vector<int> expected_values = values;
  bubble_pass_sort(expected_names, expected_values);
  qn::NAMESORT(names, names.size(), values);
  if (names != expected_names) return testing::AssertionFailure() << "names differ";
  if (values != expected_values) return testing::AssertionFailure() << "the parallel table differs";
  return testing::AssertionSuccess();
}

TEST(NameSort, LeavesEqualNamesAndTheParallelTableAsBubblePassesDo) {
  // Few distinct names, so that equal names meet; sizes around the gap changes.
  const std::vector<std::string> alphabet = {"A", "AB", "A.TXT", "B", "\xC4", "_", "1"};
  std::mt19937 random(7);
  for (std::size_t n : {2u, 3u, 7u, 16u, 31u, 64u, 100u, 125u, 257u, 1000u}) {
    for (int round = 0; round < 5; ++round) {
      std::vector<std::string> names;
      std::vector<int> values;
      for (std::size_t i = 0; i < n; ++i) {
        names.push_back(alphabet[random() % alphabet.size()]);
        values.push_back(static_cast<int>(i));
      }
      ASSERT_TRUE(sorts_as_bubble_passes(names, values)) << n;
    }
  }
}

TEST(NameSort, DistinctNamesAndTheParallelTableAsBubblePassesLeaveThem) {
  std::mt19937 random(11);
  for (std::size_t n : {2u, 3u, 64u, 257u, 1000u}) {
    std::vector<std::string> names;
    std::vector<int> values;
    for (std::size_t i = 0; i < n; ++i) {
      names.push_back("F" + std::to_string(100000 + (i * 7919) % 100003) + (random() % 2 ? ".TXT" : ""));
      values.push_back(static_cast<int>(i));
    }
    ASSERT_TRUE(sorts_as_bubble_passes(names, values)) << n;
  }
}

TEST(NameSort, InterleavedTableTakesFewExchanges) {
  // Small names at odd places, large ones at even places: bubble passes with
  // halving gaps of a power of two need about n*n/8 exchanges for this.
  const std::size_t n = 65536;
  std::vector<std::string> names(n);
  for (std::size_t i = 0; i < n / 2; ++i) {
    names[2 * i] = "F" + std::to_string(100000 + n / 2 + i);
    names[2 * i + 1] = "F" + std::to_string(100000 + i);
  }
  std::size_t exchanges = 0;
  qn::sort_names(names, n, [](void* ctx, std::size_t, std::size_t) { ++*static_cast<std::size_t*>(ctx); },
                 &exchanges);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_LE(exchanges, 16 * n);  // at most n per gap
}

}  // namespace
