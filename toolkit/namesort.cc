// Shell sort of a name table with bubble passes, gaps halved to the nearest
// integer (halves to even).
#include "toolkit/namesort.h"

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

}  // namespace

int next_gap(int gap) {
  if (gap % 2 == 0) return gap / 2;
  int k = gap / 2;
  return k % 2 == 0 ? k : k + 1;
}

void sort_names(std::vector<std::string>& names, std::size_t n,
                void (*exchange)(void* ctx, std::size_t i, std::size_t j), void* ctx) {
  if (n > names.size()) n = names.size();
  // Positions follow the one-based table: entry j is names[j - 1].
  auto count = static_cast<long>(n);
  long gap = count / 2;
  while (gap > 0) {
    long limit = count - gap;
    while (limit > 0) {
      long last = 0;
      for (long j = 1; j <= limit; ++j) {
        auto a = static_cast<std::size_t>(j - 1);
        auto b = static_cast<std::size_t>(j - 1 + gap);
        if (greater(names[a], names[b])) {
          std::swap(names[a], names[b]);
          if (exchange) exchange(ctx, a, b);
          last = j;
        }
      }
      limit = last;
    }
    gap = next_gap(static_cast<int>(gap));
  }
}

}  // namespace qn
