// Draw-surface sort, batch skip and the modified-dvar test.
#include "renderer/back/draw/r_sort_drawsurfs.h"

#include <utility>

#include "core/dvars/dvar.h"

namespace {

inline bool greater(const DrawSurf& a, const DrawSurf& b) {
  return a.sortKey > b.sortKey || (a.sortKey == b.sortKey && a.fields > b.fields);
}
inline bool less(const DrawSurf& a, const DrawSurf& b) {
  return a.sortKey < b.sortKey || (a.sortKey == b.sortKey && a.fields < b.fields);
}

// Repeatedly moves the greatest of lo..hi (the first of equal keys) to hi.
void selectionSort(DrawSurf* s, int32_t lo, int32_t hi) {
  while (hi > lo) {
    int32_t top = lo;
    for (int32_t i = lo + 1; i <= hi; ++i)
      if (greater(s[i], s[top])) top = i;
    std::swap(s[top], s[hi]);
    --hi;
  }
}

struct Range {
  int32_t lo, hi;
};

}  // namespace

void R_SortDrawSurfs(DrawSurf* s, int32_t count) {
  if (!s || count < 2) return;
  // The smaller part is always sorted next, so a pending range is at least
  // twice the size of the one above it: 30 entries cover any int32 count.
  Range stack[R_DRAWSURF_SORT_STACK];
  int32_t depth = 0;
  int32_t lo = 0, hi = count - 1;
  for (;;) {
    const int32_t size = hi - lo + 1;
    if (size <= R_DRAWSURF_SELECTION_LIMIT) {
      selectionSort(s, lo, hi);
    } else {
      std::swap(s[lo + size / 2], s[lo]);
      const DrawSurf pivot = s[lo];
      int32_t lower = lo, upper = hi + 1;
      for (;;) {
        do ++lower;
        while (lower <= hi && !greater(s[lower], pivot));
        do --upper;
        while (upper > lo && !less(s[upper], pivot));
        if (upper < lower) break;
        std::swap(s[lower], s[upper]);
      }
      std::swap(s[lo], s[upper]);
      // lo..upper-1 holds no key above the pivot, upper+1..hi none below.
      Range left{lo, upper - 1}, right{upper + 1, hi};
      const int32_t leftSize = left.hi - left.lo + 1, rightSize = right.hi - right.lo + 1;
      Range smaller = leftSize <= rightSize ? left : right;
      const Range larger = leftSize <= rightSize ? right : left;
      const int32_t largerSize = leftSize <= rightSize ? rightSize : leftSize;
      const int32_t smallerSize = leftSize <= rightSize ? leftSize : rightSize;
      if (largerSize >= 2) {
        if (smallerSize < 2) {
          lo = larger.lo, hi = larger.hi;
          continue;
        }
        if (depth < R_DRAWSURF_SORT_STACK) {
          stack[depth++] = larger;
        } else {
          // Unreachable by the halving argument above; sorting the larger
          // part by selection keeps the result right all the same.
          selectionSort(s, larger.lo, larger.hi);
        }
      }
      if (smallerSize >= 2) {
        lo = smaller.lo, hi = smaller.hi;
        continue;
      }
    }
    if (depth == 0) return;
    const Range next = stack[--depth];
    lo = next.lo, hi = next.hi;
  }
}

void R_SkipDrawSurfBatch(GfxDrawSurfIter* iter) {
  if (!iter || !iter->current || iter->current >= iter->end) return;
  const uint64_t w0 = iter->current->fields & R_UNLIT_BATCH_MASK_WORD0;
  const uint64_t w1 = iter->current->sortKey & R_UNLIT_BATCH_MASK_WORD1;
  ++iter->current;
  while (iter->current < iter->end && (iter->current->fields & R_UNLIT_BATCH_MASK_WORD0) == w0 &&
         (iter->current->sortKey & R_UNLIT_BATCH_MASK_WORD1) == w1)
    ++iter->current;
}

bool R_CheckDvarModified(dvar* var) {
  if (!var || !var->modified) return false;
  Dvar_ClearModified(var);
  return true;
}
