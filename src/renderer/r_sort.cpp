// The sort of draw surfaces: by the two key words as one unsigned 128-bit
// number, the second word more significant; quicksort with the middle
// element as pivot above 8 entries, insertion sort below.
#include <utility>

#include "renderer/r_backend.h"

namespace {

constexpr int32_t INSERTION_LIMIT = 8;

bool less(const DrawSurf& a, const DrawSurf& b) {
  return a.sortKey < b.sortKey || (a.sortKey == b.sortKey && a.fields < b.fields);
}

void insertionSort(DrawSurf* s, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const DrawSurf v = s[i];
    int32_t j = i - 1;
    while (j >= 0 && less(v, s[j])) {
      s[j + 1] = s[j];
      --j;
    }
    s[j + 1] = v;
  }
}

}  // namespace

void R_SortDrawSurfs(DrawSurf* surfs, int32_t count) {
  // The smaller side is sorted by recursion, the larger by the loop, so the
  // stack stays within log2(count) frames.
  while (surfs && count > INSERTION_LIMIT) {
    const DrawSurf pivot = surfs[count / 2];
    int32_t i = 0, j = count - 1;
    while (i <= j) {
      while (less(surfs[i], pivot)) ++i;
      while (less(pivot, surfs[j])) --j;
      if (i <= j) std::swap(surfs[i++], surfs[j--]);
    }
    // [0, j] holds no entry above the pivot, [i, count) none below it.
    if (j + 1 < count - i) {
      R_SortDrawSurfs(surfs, j + 1);
      surfs += i;
      count -= i;
    } else {
      R_SortDrawSurfs(surfs + i, count - i);
      count = j + 1;
    }
  }
  if (surfs && count > 1) insertionSort(surfs, count);
}
