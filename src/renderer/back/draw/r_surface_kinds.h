// Surface kinds of merged drawing. A draw list holds its surfaces in twelve
// arrays, one per kind, each already in draw order. Merged drawing visits
// the arrays through sequence heads (r_merge.h); per kind this module sets a
// head up (only for a non-empty array, with the key of its first batch),
// reads the next key, draws one batch and skips one batch.
//
// Unlit heads (shadow, prepass, model lists) carry short keys: the
// material's sort byte or a 16-bit depth. Lit heads (decal and translucent
// lists) carry full 64-bit merge keys, in a normal and a depth-sorted form.
//
// Every kind turns its batch into one packed draw surface before drawing:
// bits 7-12 surface type, 13-30 object field, 32 the "no object" mark, 33
// flag bit, 34-47 material sorted index, 48-63 depth value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxLightingView;
struct GfxMergeFrame;
struct GfxLightDef;
struct GfxSurfaceSeq;

// ---- the twelve kinds ----

enum GfxSurfaceKind : uint32_t {
  R_KIND_WORLD_RUNS = 0,      // A0: 8-byte run entries
  R_KIND_LIT_WORLD_RUNS = 1,  // A1: a second run-entry array
  R_KIND_RECORDS_2 = 2,       // A2-A5: variable-length surface records
  R_KIND_RECORDS_3 = 3,
  R_KIND_RECORDS_6 = 4,
  R_KIND_RECORDS_7 = 5,
  R_KIND_DRAW_SURFS = 6,  // A6: 16-byte draw surfaces (typed)
  R_KIND_PACKED_32 = 7,   // A7: 32-byte code-mesh records
  R_KIND_PACKED_24 = 8,   // A8: 24-byte impact-mark records
  R_KIND_PACKED_32B = 9,  // A9: 32-byte glass records
  R_KIND_SHORT = 10,      // A10: 8-byte particle-cloud words
  R_KIND_SHORT_18 = 11,   // A11: 8-byte spark words, type 18
  R_SURFACE_KIND_COUNT = 12,
};
// Bytes of one element (0: variable-length records).
inline constexpr uint32_t R_KIND_ELEMENT_BYTES[R_SURFACE_KIND_COUNT] = {8, 8, 0, 0, 0, 0, 16, 32, 24, 32, 8, 8};

// A world run entry, one of the front end's run pairs: the number of
// surfaces of the indexed draw minus one, and bit 0 of the flags (bit 16 of
// the first word) marking the first entry of a run of one key, which the
// front end sets where a list's key changes.
struct GfxWorldRunEntry {
  uint16_t countLess1;
  uint8_t flags;
  uint8_t pad;
  uint32_t surface;  // the first world surface
};
static_assert(sizeof(GfxWorldRunEntry) == 8);
static_assert(offsetof(GfxWorldRunEntry, flags) == 2);
static_assert(offsetof(GfxWorldRunEntry, surface) == 4);
inline constexpr uint8_t R_WORLD_RUN_FIRST = 0x01;

// The front end's side of a list: per kind its first element and its
// count (bytes for the record kinds; for the world kinds the entries
// including the one that closes the last run, with one depth value each).
struct GfxMergeList {
  const void* begin[R_SURFACE_KIND_COUNT];
  uint32_t count[R_SURFACE_KIND_COUNT];
  const uint16_t* worldDepth[2];
  uint32_t lightIndex;  // the list's own light
  uint32_t lightSet;    // the list's own light set (0: the current lights stay)
  const GfxLightDef* lightDef;
};

// What the kinds' routines read beside the arrays: the lighting of the
// view, the technique type drawn, the frame's data and the sort-byte table
// (null: the material sort's own).
struct GfxMergeEnv {
  const GfxLightingView* lighting;
  uint32_t techniqueType;
  const GfxMergeFrame* frame;
  const uint8_t* sortBytes;  // R_SORT_BYTE_TABLE_SIZE entries
};
inline constexpr uint32_t R_SORT_BYTE_TABLE_SIZE = 1u << 14;

// Cursor set of one list: per kind the first element, the current one and
// the end (the kind is empty when current equals end).
struct GfxMergeCursors {
  const uint8_t* begin[R_SURFACE_KIND_COUNT];
  const uint8_t* current[R_SURFACE_KIND_COUNT];
  const uint8_t* end[R_SURFACE_KIND_COUNT];
  const uint16_t* depth[2];  // parallel to the world kinds' begin
  const GfxMergeEnv* env;
};
// The normal builder: every kind, begin to begin + count; the world kinds
// end at their closing entry and are empty with fewer than two entries.
void R_BuildMergeCursors(GfxMergeCursors* cursors, const GfxMergeList* list, const GfxMergeEnv* env);
// The builder of the lightmap lists: the world runs and the kinds those
// lists draw (A2, A3, A7, A9); the others are empty.
void R_BuildMergeCursorsAlternate(GfxMergeCursors* cursors, const GfxMergeList* list, const GfxMergeEnv* env);
bool R_KindEmpty(const GfxMergeCursors* cursors, uint32_t kind);

// ---- packed forms and keys ----

// Length in bytes of the record whose first word is w.
constexpr uint32_t R_SurfaceRecordBytes(uint64_t w) { return (uint32_t((w >> 39) & 0xF) + 5) * 2; }
// The packed draw surface of a record's first word under kind number k;
// object field 255 with low byte 127 gives object 0 and bit 32.
uint64_t R_PackRecordSurface(uint64_t w, uint32_t k);
// The packed surface of a 16-byte draw surface.
uint64_t R_PackDrawSurf(uint64_t w0, uint64_t w1);
// The packed surface of a world run: material and object from the world
// sort record's first word, the entry's depth, the type.
uint64_t R_PackWorldRun(uint64_t sortWord0, uint16_t depth, uint32_t type);
// The packed surface of a short word (A10 with its own type, A11 type 18).
uint64_t R_PackShortSurf(uint64_t s, bool type18);
// The lit merge key of a packed surface: top 16 bits the sort byte
// (normal) or the depth value (depth-sorted).
uint64_t R_LitMergeKey(uint64_t packed, uint8_t sortByte, bool depthSorted);
// The lit key of a 16-byte draw surface (the same in both forms).
uint64_t R_LitDrawSurfKey(uint64_t w0, uint64_t w1);
uint8_t R_MergeSortByte(const GfxMergeEnv* env, uint32_t sortedIndex);

// ---- head set-up ----

// Each adds a head with tie `tie` (in bits 32-63) at heads[*count] when its
// kind is not empty, and advances *count.
using GfxSeqSetup = void (*)(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);

void R_AddWorldRunSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddWorldRunLightmapSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddShortSurfSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddPackedSurf32Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddTypedDrawSurfSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddPackedSurf32bSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddPackedSurf24Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup2Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup3Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup6Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup7Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfLightmapGroup2Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfLightmapGroup3Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddShortSurf18Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
// Depth-keyed (no skip).
void R_AddWorldRunDepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddTypedDrawSurfDepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup2DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup3DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup6DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddDrawSurfGroup7DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
// Lit, normal.
void R_AddLitWorldRunSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitWorldRun2Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup2Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup3Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup6Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup7Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitTypedDrawSurfSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitPackedSurf32Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitPackedSurf24Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitPackedSurf32bSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitShortSurfSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitShortSurf18Seq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
// Lit, depth-sorted.
void R_AddLitWorldRunDepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitWorldRun2DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup2DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup3DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup6DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitDrawSurfGroup7DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitPackedSurf32DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitPackedSurf24DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitPackedSurf32bDepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitShortSurfDepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);
void R_AddLitShortSurf18DepthSeq(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* cursors, uint32_t tie);

// The kind sets of the variants, in the order they are added.
struct GfxSeqSetupEntry {
  GfxSeqSetup setup;
  uint32_t tie;
};
inline constexpr uint32_t R_LIT_KINDS_PER_GROUP = 12;
extern const GfxSeqSetupEntry R_LIGHTMAP_LIST_KINDS[5];
extern const GfxSeqSetupEntry R_PREPASS_LIST_KINDS[6];
extern const GfxSeqSetupEntry R_PREPASS_DEPTH_LIST_KINDS[6];
extern const GfxSeqSetupEntry R_SHADOW_LIST_KINDS[11];
extern const GfxSeqSetupEntry R_WORLD_LIST_KINDS[1];
extern const GfxSeqSetupEntry R_MODEL_LIST_KINDS[10];
// The lit kinds (the tie is the group number).
extern const GfxSeqSetup R_LIT_KINDS[R_LIT_KINDS_PER_GROUP];
extern const GfxSeqSetup R_LIT_DEPTH_KINDS[R_LIT_KINDS_PER_GROUP];

// ---- the batch ----

// Whether the technique current on the device draws a second pass.
bool R_TechniqueHasSecondPass(const GfxDeviceState* device);
// What the batch functions draw with: a kind's draw routine draws the run
// from the kind's current position on and leaves it past what it drew.
using GfxKindRoutine = void (*)(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
// The batch of a kind: opened with R_BeginSurfaceBatch (refused or
// streaming: skipped), drawn by `routine`, drawn again from the same
// position with pass 1 when the technique has more than one pass. Answers
// non-zero while the kind has elements left.
int32_t R_DrawKindBatch(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed,
                        GfxKindRoutine routine);
// The surface type of the batch this thread draws through R_DrawKindBatch
// (0 outside one).
uint32_t R_CurrentBatchSurfaceType();
// Moves the kind's current position past one batch (as its batch rule
// defines); answers whether elements remain.
int32_t R_SkipKindBatch(GfxMergeCursors* cursors, uint32_t kind);
// The packed surface of the kind's current batch (world runs: the type of
// the head, 0 or 1; records: the kind number k).
uint64_t R_KindPackedSurface(const GfxMergeCursors* cursors, uint32_t kind, uint32_t typeOrK);
