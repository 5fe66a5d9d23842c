// Merged surface drawing. A draw list's surfaces sit in several sorted
// sequences, one per kind (r_surface_kinds.h); drawing the list is a k-way
// merge that gives the batches in ascending order of their keys across
// kinds, which keeps state changes low. Beside the merge: its lit form (one
// group of sequences per dynamic light, each with a scissor rectangle),
// the sequential form of shadow maps, the counting form that splits a list
// among worker records, and the entries the list passes call.
//
// All state lives in the caller's frame; many lists merge at once on
// different threads, each on its own draw context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_surface_kinds.h"

struct GfxLightDef;
struct GfxLightingView;
struct GfxViewParms;

// ---- sequence heads ----

using GfxSeqNextKey = uint64_t (*)(const GfxMergeCursors* cursors);
using GfxSeqDrawBatch = int32_t (*)(GfxDrawContext context, GfxMergeCursors* cursors);
using GfxSeqSkipBatch = int32_t (*)(GfxMergeCursors* cursors);

struct GfxSurfaceSeq {
  uint64_t tie;  // bits 32-63 the sequence's tie number
  uint64_t key;  // the sort key of the sequence's next batch
  GfxSeqNextKey nextKey;
  GfxSeqDrawBatch drawBatch;
  GfxSeqSkipBatch skipBatch;  // null: the head cannot be counted
  GfxMergeCursors* cursors;   // the cursor set of the head's group
};

// a is at most b: key first, then tie, both unsigned.
constexpr bool R_SeqAtMost(const GfxSurfaceSeq& a, const GfxSurfaceSeq& b) {
  return a.key < b.key || (a.key == b.key && a.tie <= b.tie);
}
constexpr uint64_t R_SeqTie(uint32_t tie) { return uint64_t(tie) << 32; }

inline constexpr uint32_t R_MERGE_MAX_HEADS = 12;
inline constexpr uint32_t R_MERGE_LIGHT_GROUPS = 9;  // group 0 and up to 8 lights
inline constexpr uint32_t R_MERGE_MAX_LIT_HEADS = R_MERGE_LIGHT_GROUPS * R_LIT_KINDS_PER_GROUP;

struct GfxMergeContext {
  uint32_t first;
  uint32_t count;
  GfxMergeCursors cursors;
  GfxSurfaceSeq heads[R_MERGE_MAX_HEADS];
};

struct GfxLitMergeGroup {
  GfxMergeCursors cursors;
  int16_t scissor[4];
  bool fullScissor;
  uint32_t lightIndex;
  const GfxLightDef* lightDef;
};
struct GfxLitMergeContext {
  uint32_t first;
  uint32_t count;
  uint32_t groupCount;
  GfxLitMergeGroup groups[R_MERGE_LIGHT_GROUPS];
  GfxSurfaceSeq heads[R_MERGE_MAX_LIT_HEADS];
};
// What the lit loop hands each group's draws.
struct GfxLightGroupRecord {
  GfxDrawContext context;
  uint32_t lightIndex;
  const GfxLightDef* lightDef;
};

// ---- sorted-array operations ----

// Insertion sort, from the second-to-last entry back to the first; equal
// heads keep their order.
void R_SortSurfaceSequences(GfxSurfaceSeq* heads, uint32_t count);
// After the first head's key changed: moved right past every smaller head,
// so among equal heads it goes first.
void R_ReinsertSurfaceSequence(GfxSurfaceSeq* heads, uint32_t count);

// ---- the merges ----

void R_DrawMergedSurfaces(GfxDrawContext context, GfxMergeContext* merge);
void R_DrawMergedLitSurfaces(const GfxLightGroupRecord* groups, GfxLitMergeContext* merge);
// Passes the batches in merge order without drawing; the counter rule is
// the one R_SplitDrawList relies on. A limit of 0 is never reached.
uint32_t R_CountMergedBatches(GfxMergeContext* merge, uint32_t limit);
// Sequential drawing: every head to its end in the order they were added.
void R_DrawSequentialSurfaces(GfxDrawContext context, GfxMergeContext* merge);

// Heads of a kind set over the context's cursors.
void R_AddSurfaceSequences(GfxMergeContext* merge, const GfxSeqSetupEntry* kinds, uint32_t kindCount);

// ---- the variant entries ----

// What a variant needs beside the list: the lighting and technique type of
// its batches and the frame's data.
struct GfxMergeListDraw {
  const GfxMergeList* list;
  GfxMergeEnv env;
};
void R_DrawMergedDrawList(GfxDrawContext context, const GfxMergeListDraw* draw);
void R_DrawMergedPrepassList(GfxDrawContext context, const GfxMergeListDraw* draw);
void R_DrawMergedPrepassListDepthSorted(GfxDrawContext context, const GfxMergeListDraw* draw);
void R_DrawSequentialShadowList(GfxDrawContext context, const GfxMergeListDraw* draw);
void R_DrawSequentialWorldList(GfxDrawContext context, const GfxMergeListDraw* draw);
void R_DrawSequentialModelList(GfxDrawContext context, const GfxMergeListDraw* draw);
// One surface list of any kind (a camera list, a shadow list): every kind
// of the shadow set merged by key, under the list's own light set (decoded
// against the draw's lighting view), with the view committed first and the
// common epilogue after.
void R_DrawSurfaceList(GfxDrawContext context, const GfxMergeListDraw* draw);

// One dynamic light's own surfaces for the lit merge.
struct GfxMergeLightList {
  const GfxMergeList* list;
  uint32_t lightIndex;
  const GfxLightDef* lightDef;
  float origin[3];
  float radius;
};
struct GfxLitListView {
  const GfxViewParms* viewParms;
  int16_t viewport[4];  // the view's viewport (x, y, w, h)
  int16_t scissor[4];   // the view's scissor rectangle
  const GfxMergeLightList* lights;
  uint32_t lightCount;  // at most R_MERGE_LIGHT_GROUPS - 1 are used
  bool depthSortEnable;  // the frame's copy of r_depthSortEnable
};
// Mode 0 draws the decal list (with light groups), 1 the translucent list.
void R_DrawLitDrawList(const GfxLitListView* view, GfxDrawContext context, const GfxMergeListDraw* draw,
                       int32_t mode);

// ---- splitting and scissors ----

// Spreads records[0] (a list of the lightmap kinds) over n records in
// merge order: records 0 .. n-2 end where their share ends, record n-1
// keeps the rest. n = 1 only counts. Answers the whole list's count.
uint32_t R_SplitDrawList(GfxMergeList* records, uint32_t n, const GfxMergeEnv* env);

// The screen rectangle (x, y, w, h) of a light's sphere; the whole viewport
// when the eye is inside it or within one unit of its surface.
void R_ComputeLightScissor(const float* centre, float radius, const GfxViewParms* viewParms,
                           const int16_t* viewport, int16_t* out);

// Makes a list's or group's light current on the source state: the light
// index and definition the following draws read.
void R_SetMergeLight(GfxSourceState* source, uint32_t lightIndex, const GfxLightDef* lightDef,
                     const GfxLightingView* lighting);

// The epilogue every variant ends with: the per-draw scratch cleared, the
// depth hack off, the depth range back to what the source state asks.
void R_FinishMergedList(GfxDrawContext context);

// Scissor rectangles the lit merges of this thread set (tests).
uint32_t R_GetMergeScissorSets();
