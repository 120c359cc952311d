// Sorting a name table in place (Shell sort, halving gaps), with an
// optional parallel table kept in step.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qn {

// The gap that follows `gap`: halves, rounding to the nearest integer with an
// exact half going to the even neighbour.
int next_gap(int gap);

// Sorts names[0..n) ascending by unsigned bytes (a prefix before the longer
// name). `exchange(i, j)` is called for every exchange so that a parallel
// table can follow; it may be empty.
void sort_names(std::vector<std::string>& names, std::size_t n,
                void (*exchange)(void* ctx, std::size_t i, std::size_t j), void* ctx);

// Sorts the first n names.
inline void NAMESORT(std::vector<std::string>& names, std::size_t n) {
  sort_names(names, n, nullptr, nullptr);
}
// Sorts the first n names and keeps `values` in step.
template <typename T>
void NAMESORT(std::vector<std::string>& names, std::size_t n, std::vector<T>& values) {
  sort_names(
      names, n, [](void* ctx, std::size_t i, std::size_t j) {
        auto& v = *static_cast<std::vector<T>*>(ctx);
        std::swap(v[i], v[j]);
      },
      &values);
}

}  // namespace qn
