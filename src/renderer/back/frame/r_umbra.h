// Visibility from the occlusion runtime: four query objects with their
// work memory, the map's tome bound when its occlusion data loads, the
// query job that the front end splits into parts on the renderer's worker
// threads, the results turned into a view's visibility bits, and the merge
// into the world's visibility once the last part of a view finishes.
//
// A view's bits are the front end's occlusion masks of its view index:
// set A the static models ((count + 1) bits), set B the surfaces. A set
// bit means visible; bits run from the most significant bit of each word.
// Parts of one view write them only through atomic OR, and the view's
// finished-part counter picks exactly one job, the last, for the merge.
#pragma once

#include <cstdint>

inline constexpr uint32_t R_UMBRA_QUERY_SLOTS = 4;
inline constexpr uint32_t R_UMBRA_WORK_BYTES = 0x40000;
inline constexpr uint32_t R_UMBRA_FETCH_IDS = 4096;
inline constexpr float R_UMBRA_DEFAULT_FAR = 5000000.0f;
// Ids with these flag bits map through the set-A table; the id proper is
// the low 24 bits.
inline constexpr uint32_t R_UMBRA_SET_A_FLAGS = 0x30000000u;
inline constexpr uint32_t R_UMBRA_ID_MASK = 0x00FFFFFFu;

// One part of a view's query, as the front end fills it.
struct GfxUmbraQueryJob {
  float axis[3][3];  // forward, left, up
  float origin[3];
  float tanHalfFovX;
  float tanHalfFovY;
  float zNear;
  float farDistance;  // the cull distance or far plane the dispatch chose; 0: R_UMBRA_DEFAULT_FAR
  uint32_t viewIndex;
  uint32_t partIndex;
  uint32_t partsX;
  uint32_t partsY;
  float accurateDistance;  // handed to the query only inside 0..1
  uint32_t queryFlags;
  uint32_t skip;       // non-zero: marked all-visible without a query
  uint32_t exclusive;  // "r_umbraExclusive" as the dispatch read it
};

// The asset loader's binding of a map's occlusion data (null: the slot is
// cleared). The tome is stored in *tomeSlot; every query object takes it.
void R_InitUmbraQueries(void** tomeSlot, const void* data, uint32_t size);
// The tome the world was given (null: none).
const void* R_GetUmbraTome();
// The maps from runtime ids to bit indices of set A and set B (the world's
// own; null tables map nothing).
void R_SetUmbraRemapTables(const uint32_t* tableA, uint32_t countA, const uint32_t* tableB, uint32_t countB);

// A view's split clamped to the query slots it may use (4 minus its view
// index, at least 1); a product of 0 counts as 1 x 1.
void R_UmbraClampParts(uint32_t viewIndex, uint32_t* partsX, uint32_t* partsY);
// Starts a view's query for this frame: its finished-part counter to 0.
void R_UmbraBeginView(uint32_t viewIndex);

// One part, on a worker thread.
void R_UmbraQueryJob(const GfxUmbraQueryJob* job);
// Sets the bits of the visible ids of objectCount result lists of a query
// slot in the view's sets; the number of visible ids.
uint32_t R_UmbraApplyResults(uint32_t slot, uint32_t objectCount, uint32_t viewIndex);
// Both of the view's sets to all ones.
void R_UmbraMarkAllVisible(uint32_t viewIndex);
// The last part's step: the main view's bits into the world's arrays when
// the query stands alone, every other view all-visible.
void R_FinishUmbraView(const GfxUmbraQueryJob* job);
// "r_umbraExclusive" is set and the view is the main one (main thread).
bool R_UmbraExclusive(int32_t viewIndex);

// Tests and diagnostics: a view's finished parts, merges into the world,
// and a slot's query object.
uint32_t R_GetUmbraFinishedParts(uint32_t viewIndex);
uint32_t R_GetUmbraMergeCount();
struct OcclusionQueryObject;
OcclusionQueryObject* R_GetUmbraQueryObject(uint32_t slot);
// Releases the query objects and forgets the tome (renderer shutdown).
void R_ShutdownUmbraQueries();
