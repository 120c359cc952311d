// Shell sort of a name table, gaps halved to the nearest integer (halves to
// even).
//
// Each gap's series of bubble passes compares only entries one gap apart and
// exchanges them only when the earlier one is strictly greater, so it leaves
// every chain of entries one gap apart sorted with equal names in their old
// order: a stable sort of each chain. Bubble passes take quadratic time on
// some tables (names of a directory listed interleaved need millions of
// passes), so each chain is sorted here with a stable merge sort instead and
// the result put in place by exchanges. The table, and any parallel table
// that follows the exchanges, ends up exactly as the bubble passes would
// leave it, in O(n log^2 n) time.
//
// When no two names are equal there is only one sorted table, and each value
// of a parallel table goes where its name goes: one std::sort gives it all.
// That is the usual case (the names of one directory), so it is tried first;
// the gap by gap sort is kept for tables with equal names, whose order among
// themselves the passes decide.
#include "toolkit/namesort.h"

#include <algorithm>
#include <cstddef>

namespace qn {
namespace {

// Byte order with bytes taken as unsigned; a prefix before the longer name.
bool greater(const std::string& a, const std::string& b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x > y;
  }
  return a.size() > b.size();
}

// True when no entry is greater than the one a gap after it.
bool gap_sorted(const std::vector<std::string>& names, std::size_t n, std::size_t gap) {
  for (std::size_t j = 0; j + gap < n; ++j) {
    if (greater(names[j], names[j + gap])) return false;
  }
  return true;
}

// Puts the entry from position source[k] at position k for every k, by
// exchanges along the cycles of the permutation, each reported.
void permute(std::vector<std::string>& names, const std::vector<std::size_t>& source,
             void (*exchange)(void* ctx, std::size_t i, std::size_t j), void* ctx) {
  std::vector<bool> placed(source.size(), false);
  for (std::size_t start = 0; start < source.size(); ++start) {
    if (placed[start]) continue;
    std::size_t j = start;
    for (;;) {
      placed[j] = true;
      std::size_t k = source[j];
      if (k == start) break;
      std::swap(names[j], names[k]);
      if (exchange) exchange(ctx, j, k);
      j = k;
    }
  }
}

// Sorts a table of distinct names with std::sort and has the parallel table
// follow by exchanges along the cycles of the permutation. False, with the
// table untouched, when two names are equal.
bool sort_distinct(std::vector<std::string>& names, std::size_t n,
                   void (*exchange)(void* ctx, std::size_t i, std::size_t j), void* ctx) {
  if (!exchange) {
    // Equal names cannot be told apart: the one sorted table is the result.
    std::sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n));
    return true;
  }
  // std::string orders by unsigned bytes, a prefix first: the order wanted.
  std::vector<std::pair<std::string, std::size_t>> keyed(n);
  for (std::size_t i = 0; i < n; ++i) keyed[i] = {std::move(names[i]), i};
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  bool distinct = true;
  for (std::size_t i = 1; i < n && distinct; ++i) distinct = keyed[i - 1].first != keyed[i].first;
  if (!distinct) {
    for (auto& k : keyed) names[k.second] = std::move(k.first);
    return false;
  }
  std::vector<std::size_t> source(n);
  for (std::size_t i = 0; i < n; ++i) {
    names[i] = std::move(keyed[i].first);
    source[i] = keyed[i].second;
  }
  std::vector<bool> placed(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    if (placed[start]) continue;
    for (std::size_t j = start;;) {
      placed[j] = true;
      std::size_t k = source[j];
      if (k == start) break;
      exchange(ctx, j, k);
      j = k;
    }
  }
  return true;
}

}  // namespace

int next_gap(int gap) {
  if (gap % 2 == 0) return gap / 2;
  int k = gap / 2;
  return k % 2 == 0 ? k : k + 1;
}

void sort_names(std::vector<std::string>& names, std::size_t n,
                void (*exchange)(void* ctx, std::size_t i, std::size_t j), void* ctx) {
  if (n > names.size()) n = names.size();
  if (sort_distinct(names, n, exchange, ctx)) return;
  std::vector<std::size_t> source;
  std::vector<std::size_t> chain;
  for (int gap = static_cast<int>(n / 2); gap > 0; gap = next_gap(gap)) {
    auto g = static_cast<std::size_t>(gap);
    if (gap_sorted(names, n, g)) continue;  // one pass without exchanges
    source.resize(n);
    for (std::size_t first = 0; first < g; ++first) {
      chain.clear();
      for (std::size_t j = first; j < n; j += g) chain.push_back(j);
      std::vector<std::size_t> order = chain;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return greater(names[b], names[a]); });
      for (std::size_t k = 0; k < chain.size(); ++k) source[chain[k]] = order[k];
    }
    permute(names, source, exchange, ctx);
  }
}

}  // namespace qn
