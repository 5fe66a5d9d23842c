// Draw-surface order: the in-place sort of the lists the front end builds
// (ascending 128-bit key, word 1 above word 0), the skip over one batch of
// draw surfaces that a caller has decided not to draw, and the one-shot
// test of a dvar's modified flag that several renderer modules share.
#pragma once

#include <cstdint>

#include "renderer/r_shared_records.h"

struct dvar;

// Sorts in place, allocating nothing: a non-recursive quicksort (middle
// pivot, smaller part first, at most R_DRAWSURF_SORT_STACK pending
// ranges), ranges of at most R_DRAWSURF_SELECTION_LIMIT finished by
// selection sort. Not stable. Counts below 2 return at once. (Also
// declared in renderer/r_backend.h for the front end.)
inline constexpr int32_t R_DRAWSURF_SELECTION_LIMIT = 8;
inline constexpr int32_t R_DRAWSURF_SORT_STACK = 30;
void R_SortDrawSurfs(DrawSurf* surfs, int32_t count);

// The bits that tell one unlit batch from the next: word 0 bit 24 and bits
// 30-63, word 1 bits 0-21.
inline constexpr uint64_t R_UNLIT_BATCH_MASK_WORD0 = (uint64_t(1) << 24) | (~uint64_t(0) << 30);
inline constexpr uint64_t R_UNLIT_BATCH_MASK_WORD1 = (uint64_t(1) << 22) - 1;

// A walk over an array of draw surfaces: the current one and one past the
// last.
struct GfxDrawSurfIter {
  const DrawSurf* current;
  const DrawSurf* end;
};
// Moves past the current draw surface and every following one whose masked
// words equal its own; stops at the end.
void R_SkipDrawSurfBatch(GfxDrawSurfIter* iter);

// True once after the dvar changed (its modified flag is cleared); false
// for a null dvar.
bool R_CheckDvarModified(dvar* var);
