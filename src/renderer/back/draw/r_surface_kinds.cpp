// Surface kinds of merged drawing: cursors, packed forms, keys, heads and
// the batch of each kind.
#include "renderer/back/draw/r_surface_kinds.h"

#include <array>
#include <cstring>
#include <utility>

#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_merge.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_sort_drawsurfs.h"
#include "renderer/back/draw/r_technique_select.h"
#include "renderer/back/material/r_material.h"

namespace {

// Inline forms of the packers and the sort-byte read: the heads call them
// once per batch, and the exported names go through the library's
// indirection.
inline uint64_t packRecord(uint64_t w, uint32_t k) {
  // The source word keeps the object number in bits 8-25, the sorted material index in bits 26-38
  // and a 16-bit sort value in bits 43-58. The packed form moves them to bits 13-30, 34-46 and
  // 48-63, with the type in bits 7-12. With object 5, index 3 and k 2 the result holds 2<<7, 5<<13
  // and 3<<34.
  const uint64_t object = (w >> 8) & 0x3FFFF;
  uint64_t p = uint64_t(k & 0x3F) << 7 | ((w >> 26) & 0x1FFF) << 34 | ((w >> 43) & 0xFFFF) << 48;
  // Object 255 with low byte 127, so low 26 bits of 0xFF7F, is a marker and not an object number.
  // It sets bit 32 and leaves the object bits zero. R_LitMergeKey does not read bit 32, so such a
  // surface gets the lit key of object 0, yet the comparison in skipKind still keeps the two in
  // separate batches.
  if (object == 255 && (w & 0xFF) == 127)
    p |= uint64_t(1) << 32;
  else
    p |= object << 13;
  return p;
}
inline uint64_t packWorld(uint64_t w, uint16_t depth, uint32_t type) {
  // Yields the same layout as packRecord from a world sort word, whose object number is in bits
  // 46-63 and whose material index is in bits 30-42. The depth comes from outside the word and
  // fills bits 48-63.
  return uint64_t(type & 0x3F) << 7 | ((w >> 46) & 0x3FFFF) << 13 | ((w >> 30) & 0x1FFF) << 34 |
         uint64_t(depth) << 48;
}
inline uint8_t sortByteOf(const GfxMergeEnv* env, uint32_t sortedIndex) {
  // An index past the table sorts as 0 and reads neither source. Below that limit a table supplied
  // by the environment takes precedence over the global material lookup.
  if (sortedIndex >= R_SORT_BYTE_TABLE_SIZE) return 0;
  if (env && env->sortBytes) return env->sortBytes[sortedIndex];
  return R_GetSortedMaterialSortByte(sortedIndex);
}

uint64_t readWord(const uint8_t* p) {
  uint64_t w;
  // The copy makes no assumption about alignment, since variable-length records are walked in byte
  // steps.
  std::memcpy(&w, p, sizeof(w));
  return w;
}

const GfxWorldRunEntry* runEntry(const uint8_t* p) { return reinterpret_cast<const GfxWorldRunEntry*>(p); }

// The world sort record of a surface (zeros past the table).
uint64_t worldSortWord(const GfxMergeCursors* c, uint32_t surface, int word) {
  const GfxMergeFrame* f = c->env ? c->env->frame : nullptr;
  // Without a frame or table, or with a surface number past the count, the word is zero, so keys
  // and packed forms still compute.
  if (!f || !f->worldSort || surface >= f->worldSortCount) return 0;
  // The table holds two words per surface: word 1 of surface 3 is element 7.
  return f->worldSort[size_t(surface) * 2 + size_t(word)];
}

uint16_t worldDepth(const GfxMergeCursors* c, uint32_t kind) {
  const uint16_t* d = c->depth[kind];
  if (!d) return 0;
  // The depth array runs parallel to the run entries, so the index is the distance from begin.
  // Begin must therefore stay at the start of the array while current moves; without a depth array
  // every run has depth 0.
  return d[(c->current[kind] - c->begin[kind]) / sizeof(GfxWorldRunEntry)];
}

// The next run's first entry (or the end).
const uint8_t* nextRun(const uint8_t* p, const uint8_t* end) {
  // Steps at least one entry, then passes the entries that continue the same run. The caller must
  // have p below end.
  p += sizeof(GfxWorldRunEntry);
  while (p < end && !(runEntry(p)->flags & R_WORLD_RUN_FIRST)) p += sizeof(GfxWorldRunEntry);
  return p;
}

// The record at p, clamped to the array: a length past its end ends it.
const uint8_t* nextRecord(const uint8_t* p, const uint8_t* end) {
  // A tail too short for the eight-byte header cannot give a length, so it ends the walk.
  if (size_t(end - p) < sizeof(uint64_t)) return end;
  const uint32_t bytes = R_SurfaceRecordBytes(readWord(p));
  return size_t(end - p) <= bytes ? end : p + bytes;
}

uint64_t worldPacked(const GfxMergeCursors* c, uint32_t kind, uint32_t type) {
  const uint32_t surface = runEntry(c->current[kind])->surface;
  return packWorld(worldSortWord(c, surface, 0), worldDepth(c, kind), type);
}

// Current position's packed surface of kinds with a fixed form.
uint64_t packedAt(const GfxMergeCursors* c, uint32_t kind, uint32_t typeOrK) {
  const uint8_t* p = c->current[kind];
  // The type argument matters only to world runs and records, whose stored data has no type. Draw
  // surfaces and short surfaces derive theirs from their own words or kind, and the default kinds
  // already store the packed form as their first word.
  switch (kind) {
    case R_KIND_WORLD_RUNS:
    case R_KIND_LIT_WORLD_RUNS:
      return worldPacked(c, kind, typeOrK);
    case R_KIND_RECORDS_2:
    case R_KIND_RECORDS_3:
    case R_KIND_RECORDS_6:
    case R_KIND_RECORDS_7:
      return packRecord(readWord(p), typeOrK);
    case R_KIND_DRAW_SURFS:
      return R_PackDrawSurf(readWord(p), readWord(p + 8));
    case R_KIND_SHORT:
      return R_PackShortSurf(readWord(p), false);
    case R_KIND_SHORT_18:
      return R_PackShortSurf(readWord(p), true);
    default:
      return readWord(p);
  }
}

// ---- keys ----

enum Flavor { UNLIT, UNLIT_DEPTH, LIT, LIT_DEPTH };

template <uint32_t K, uint32_t T, Flavor F>
uint64_t keyOf(const GfxMergeCursors* c) {
  const uint8_t* p = c->current[K];
  const GfxMergeEnv* env = c->env;
  // The kind tests here and in skipKind compare the constants as numbers: a kind numbered between
  // R_KIND_RECORDS_2 and R_KIND_RECORDS_7 is decoded as a variable-length record.
  if constexpr (K == R_KIND_WORLD_RUNS || K == R_KIND_LIT_WORLD_RUNS) {
    const uint32_t surface = runEntry(p)->surface;
    // Bits 6-21 of the second sort word, the same place R_PackDrawSurf takes its top 16 bits from
    // in w1.
    if constexpr (F == UNLIT) return (worldSortWord(c, surface, 1) >> 6) & 0xFFFF;
    if constexpr (F == UNLIT_DEPTH) return worldDepth(c, K);
    const uint64_t packed = packWorld(worldSortWord(c, surface, 0), worldDepth(c, K), T);
    return R_LitMergeKey(packed, sortByteOf(env, uint32_t(packed >> 34) & 0x3FFF), F == LIT_DEPTH);
  } else if constexpr (K >= R_KIND_RECORDS_2 && K <= R_KIND_RECORDS_7) {
    const uint64_t w = readWord(p);
    if constexpr (F == UNLIT) return sortByteOf(env, uint32_t(w >> 26) & 0x1FFF);
    if constexpr (F == UNLIT_DEPTH) return (w >> 43) & 0xFFFF;
    const uint64_t packed = packRecord(w, T);
    return R_LitMergeKey(packed, sortByteOf(env, uint32_t(packed >> 34) & 0x3FFF), F == LIT_DEPTH);
  } else if constexpr (K == R_KIND_DRAW_SURFS) {
    const uint64_t w0 = readWord(p), w1 = readWord(p + 8);
    // Draw surfaces carry their sort value themselves, so both unlit flavours give one key and
    // both lit flavours give another; no sort byte is looked up.
    if constexpr (F == UNLIT || F == UNLIT_DEPTH) return (w1 >> 6) & 0xFFFF;
    return R_LitDrawSurfKey(w0, w1);
  } else if constexpr (K == R_KIND_SHORT || K == R_KIND_SHORT_18) {
    const uint64_t s = readWord(p);
    if constexpr (F == UNLIT || F == UNLIT_DEPTH) return sortByteOf(env, uint32_t(s & 0xFFFF));
    const uint64_t packed = R_PackShortSurf(s, K == R_KIND_SHORT_18);
    const uint64_t top = F == LIT_DEPTH ? (s >> 32) & 0xFFFF : sortByteOf(env, uint32_t(s & 0x3FFF));
    // The same layout as R_LitMergeKey with the object bits left zero, as a short surface has
    // none. Type 18, index 3 and sort byte 10 give 3<<11, 18<<43 and 10<<48.
    return (packed >> 34 & 0x1FFF) << 11 | ((packed >> 7) & 0x1F) << 43 | top << 48;
  } else {
    const uint64_t s = readWord(p);
    const uint8_t sortByte = sortByteOf(env, uint32_t(s >> 34) & 0x3FFF);
    if constexpr (F == UNLIT || F == UNLIT_DEPTH) return sortByte;
    return R_LitMergeKey(s, sortByte, F == LIT_DEPTH);
  }
}

template <uint32_t K, uint32_t T>
int32_t drawOf(GfxDrawContext context, GfxMergeCursors* c) {
  // The packed surface is taken from the cursor before the draw moves it, and type T also picks
  // the routine, so both describe the same batch.
  return R_DrawKindBatch(context, c, K, R_KindPackedSurface(c, K, T), R_KindRoutine(K, T));
}

template <uint32_t K>
int32_t skipKind(GfxMergeCursors* c);
template <uint32_t K>
int32_t skipOf(GfxMergeCursors* c) {
  return skipKind<K>(c);
}

template <uint32_t K, uint32_t T, Flavor F>
void addHead(GfxSurfaceSeq* heads, uint32_t* count, GfxMergeCursors* c, uint32_t tie) {
  // An empty kind adds no head and leaves the count alone, so the heads stay contiguous and keyOf
  // never reads at an end pointer. The caller's array needs room for one more head per non-empty
  // kind.
  if (R_KindEmpty(c, K)) return;
  GfxSurfaceSeq& h = heads[(*count)++];
  h.tie = R_SeqTie(tie);
  h.key = keyOf<K, T, F>(c);
  h.nextKey = &keyOf<K, T, F>;
  h.drawBatch = &drawOf<K, T>;
  // Only the plain unlit flavour offers a skip; on heads of the other flavours this is null and
  // must be tested before a call.
  h.skipBatch = F == UNLIT ? &skipOf<K> : nullptr;
  // The head keeps a pointer, not a copy: the cursors must outlive it, and each draw or skip
  // advances the shared position that nextKey then reads.
  h.cursors = c;
}

}  // namespace

// ---- cursors ----

bool R_KindEmpty(const GfxMergeCursors* c, uint32_t kind) { return c->current[kind] == c->end[kind]; }

void R_BuildMergeCursors(GfxMergeCursors* c, const GfxMergeList* list, const GfxMergeEnv* env) {
  // Zeroing makes current equal to end for each kind, so a kind without data, or a null list,
  // reads as empty.
  std::memset(c, 0, sizeof(*c));
  c->env = env;
  if (!list) return;
  for (uint32_t k = 0; k < R_SURFACE_KIND_COUNT; ++k) {
    const uint8_t* b = static_cast<const uint8_t*>(list->begin[k]);
    if (!b) continue;
    const uint32_t n = list->count[k];
    if (k <= R_KIND_LIT_WORLD_RUNS) {
      // The last entry closes the last run: fewer than two is no run.
      if (n < 2) continue;
      c->begin[k] = c->current[k] = b;
      // End points at the closing entry itself, which is never drawn: 5 entries give at most 4
      // runs. Stopping there leaves that entry readable as the bound of the last run.
      c->end[k] = b + size_t(n - 1) * sizeof(GfxWorldRunEntry);
      c->depth[k] = list->worldDepth[k];
      continue;
    }
    // A zero in the table marks a kind without a fixed element size; its count is then in bytes.
    const uint32_t elem = R_KIND_ELEMENT_BYTES[k] ? R_KIND_ELEMENT_BYTES[k] : 1;
    c->begin[k] = c->current[k] = b;
    c->end[k] = b + size_t(n) * elem;
  }
}

void R_BuildMergeCursorsAlternate(GfxMergeCursors* c, const GfxMergeList* list, const GfxMergeEnv* env) {
  R_BuildMergeCursors(c, list, env);
  // Equal null pointers make these kinds empty, so the set-up routines add no heads for them.
  for (uint32_t k : {R_KIND_LIT_WORLD_RUNS, R_KIND_RECORDS_6, R_KIND_RECORDS_7, R_KIND_DRAW_SURFS,
                     R_KIND_PACKED_24, R_KIND_SHORT, R_KIND_SHORT_18})
    c->begin[k] = c->current[k] = c->end[k] = nullptr;
}

// ---- packed forms and keys ----

uint64_t R_PackRecordSurface(uint64_t w, uint32_t k) { return packRecord(w, k); }

uint64_t R_PackDrawSurf(uint64_t w0, uint64_t w1) {
  // Takes a five-bit type from w1 bits 1-5, and the object, a flag bit and the material index from
  // w0. With w1 = (9<<6) | (3<<1) the type is 3 and the top 16 bits hold 9.
  return ((w1 >> 1) & 0x1F) << 7 | ((w0 >> 46) & 0x3FFFF) << 13 | ((w0 >> 45) & 1) << 33 |
         ((w0 >> 30) & 0x1FFF) << 34 | ((w1 >> 6) & 0xFFFF) << 48;
}

uint64_t R_PackWorldRun(uint64_t w, uint16_t depth, uint32_t type) { return packWorld(w, depth, type); }

uint64_t R_PackShortSurf(uint64_t s, bool type18) {
  // Type 18 is forced for its own kind, whatever bits 24-29 hold. The index is 14 bits wide here
  // and ends at bit 47, just below the sort value.
  const uint64_t type = type18 ? 18 : (s >> 24) & 0x3F;
  return type << 7 | (s & 0x3FFF) << 34 | ((s >> 32) & 0xFFFF) << 48;
}

uint64_t R_LitMergeKey(uint64_t s, uint8_t sortByte, bool depthSorted) {
  // Compared as an integer, the key orders by the top 16 bits, then type, object, flag bit 33 and
  // material index; the low eleven bits stay zero. Type 2, object 5, index 3 and sort byte 10 give
  // 10<<48, 2<<43, 5<<25 and 3<<11. Only five type bits fit.
  const uint64_t top = depthSorted ? (s >> 48) & 0xFFFF : sortByte;
  return ((s >> 34) & 0x1FFF) << 11 | ((s >> 33) & 1) << 24 | ((s >> 13) & 0x3FFFF) << 25 | ((s >> 7) & 0x1F) << 43 |
         top << 48;
}

uint64_t R_LitDrawSurfKey(uint64_t a, uint64_t b) {
  // Equal to R_LitMergeKey over R_PackDrawSurf(a, b) with depthSorted true, but done in three
  // moves because neighbouring fields are already in order. A change to either layout must be made
  // here too.
  return ((a >> 30) & 0x1FFF) << 11 | ((a >> 45) & 0x7FFFF) << 24 | ((b >> 1) & 0x1FFFFF) << 43;
}

uint8_t R_MergeSortByte(const GfxMergeEnv* env, uint32_t sortedIndex) { return sortByteOf(env, sortedIndex); }

uint64_t R_KindPackedSurface(const GfxMergeCursors* c, uint32_t kind, uint32_t typeOrK) {
  return packedAt(c, kind, typeOrK);
}

// ---- the batch ----

bool R_TechniqueHasSecondPass(const GfxDeviceState* device) {
  const auto* technique = static_cast<const GfxTechnique*>(device->technique);
  // No technique means no second pass; any pass count other than one means there is one.
  return technique && technique->passCount != 1;
}

namespace {

// The skip of one kind, resolved at compile time on the heads' paths.
template <uint32_t K>
int32_t skipKind(GfxMergeCursors* c) {
  // This must be a reference: worldPacked reads the position from the cursors, so the loop below
  // compares the new run only because moving p moves c->current.
  const uint8_t*& p = c->current[K];
  const uint8_t* end = c->end[K];
  if (p == end) return 0;
  if constexpr (K == R_KIND_WORLD_RUNS || K == R_KIND_LIT_WORLD_RUNS) {
    // Type 0 is enough on both sides, since the type is fixed within a kind. The depth is part of
    // the comparison, so equal surfaces at different depths form separate batches.
    const uint64_t packed = worldPacked(c, K, 0);
    do {
      p = nextRun(p, end);
    } while (p < end && worldPacked(c, K, 0) == packed);
  } else if constexpr (K >= R_KIND_RECORDS_2 && K <= R_KIND_RECORDS_7) {
    const uint64_t packed = packRecord(readWord(p), 0);
    do {
      p = nextRecord(p, end);
    } while (size_t(end - p) >= sizeof(uint64_t) && packRecord(readWord(p), 0) == packed);
    // A leftover shorter than a header is dropped by moving to the end; otherwise R_KindEmpty
    // would report data that cannot be read.
    if (size_t(end - p) < sizeof(uint64_t)) p = end;
  } else if constexpr (K == R_KIND_DRAW_SURFS) {
    GfxDrawSurfIter it{reinterpret_cast<const DrawSurf*>(p), reinterpret_cast<const DrawSurf*>(end)};
    R_SkipDrawSurfBatch(&it);
    p = reinterpret_cast<const uint8_t*>(it.current);
  } else {
    // A batch of fixed-size elements is the stretch whose first eight bytes are equal. A kind with
    // a zero element size must not reach this branch, because p would never advance.
    constexpr uint32_t elem = R_KIND_ELEMENT_BYTES[K];
    const uint64_t first = readWord(p);
    do {
      p += elem;
    } while (p < end && readWord(p) == first);
  }
  // Non-zero means the kind still has surfaces, the same convention as R_DrawKindBatch.
  return p != end;
}

template <uint32_t... K>
constexpr std::array<int32_t (*)(GfxMergeCursors*), sizeof...(K)> skipTable(std::integer_sequence<uint32_t, K...>) {
  return {&skipKind<K>...};
}
// Entry k is skipKind<k>, so a kind known only at run time reaches the code compiled for it.
constexpr auto SKIPS = skipTable(std::make_integer_sequence<uint32_t, R_SURFACE_KIND_COUNT>{});

}  // namespace

int32_t R_SkipKindBatch(GfxMergeCursors* c, uint32_t kind) {
  // A kind number past the table moves nothing and reports that nothing is left.
  return kind < R_SURFACE_KIND_COUNT ? SKIPS[kind](c) : 0;
}

namespace {
// The selector callback receives only a context and a key, so R_DrawKindBatch passes the
// environment through this variable. Being per thread, it lets threads draw batches with different
// environments.
thread_local const GfxMergeEnv* t_batchEnv = nullptr;
thread_local uint32_t t_batchSurfaceType = 0;

bool mergedSelector(GfxDrawContext context, uint64_t key) {
  const GfxMergeEnv* env = t_batchEnv;
  // Without an environment the choice is made with no lighting and technique type 0.
  const GfxTechniqueBatch batch{context, env ? env->lighting : nullptr, env ? env->techniqueType : 0};
  return R_SelectSurfaceTechnique(&batch, key);
}
}  // namespace

// Returns the type of the batch being drawn on the calling thread; it is 0 when no batch is open.
uint32_t R_CurrentBatchSurfaceType() { return t_batchSurfaceType; }

void R_InstallMergedSurfaceSelector() { R_SetSurfaceTechniqueSelector(mergedSelector); }

int32_t R_DrawKindBatch(GfxDrawContext context, GfxMergeCursors* c, uint32_t kind, uint64_t packed,
                        GfxKindRoutine routine) {
  if (R_KindEmpty(c, kind)) return 0;
  // Set before R_BeginSurfaceBatch, so that a technique selection during the batch finds this
  // environment.
  t_batchEnv = c->env;
  // A batch that cannot be drawn is still consumed. Without the skip the cursor would stay put and
  // the same batch would come up again.
  if (!routine || !R_BeginSurfaceBatch(context, packed)) return R_SkipKindBatch(c, kind);
  // Kept for two uses: to notice a routine that did not advance, and to rewind for the second
  // pass.
  const uint8_t* start = c->current[kind];
  context.device->passIndex = 0;
  struct TypeScope {
    // Saves the outer value when the scope object is created, so the object must come before the
    // assignment below. The destructor restores it on every way out, which also keeps a nested
    // batch from losing the outer type.
    uint32_t saved = t_batchSurfaceType;
    ~TypeScope() { t_batchSurfaceType = saved; }
  } scope;
  t_batchSurfaceType = uint32_t(packed >> 7) & 0x3F;
  routine(context, c, kind, packed);
  // A routine that drew nothing still leaves its batch behind.
  if (c->current[kind] == start) R_SkipKindBatch(c, kind);
  if (R_TechniqueHasSecondPass(context.device)) {
    // Taken after the possible skip, so it lies past the batch even if the first pass drew
    // nothing.
    const uint8_t* after = c->current[kind];
    // The second pass draws the same surfaces again, so the routine has to start from the same
    // place.
    c->current[kind] = start;
    R_NextSurfaceBatchPass(context);
    context.device->passIndex = 1;
    routine(context, c, kind, packed);
    // The first pass alone decides where the batch ends; however far the second pass moved the
    // cursor, it returns there.
    c->current[kind] = after;
  }
  return !R_KindEmpty(c, kind);
}

// ---- head set-up routines ----

void R_AddWorldRunSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_WORLD_RUNS, 0, UNLIT>(h, n, c, t);
}
void R_AddWorldRunLightmapSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  // Same cursor and same key as R_AddWorldRunSeq; only the type bits of the packed surface, and
  // with them the routine, change to 1.
  addHead<R_KIND_WORLD_RUNS, 1, UNLIT>(h, n, c, t);
}
void R_AddShortSurfSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  // For short, packed and draw-surface kinds the type 0 reaches only R_KindRoutine, as their
  // packed forms ignore it.
  addHead<R_KIND_SHORT, 0, UNLIT>(h, n, c, t);
}
void R_AddPackedSurf32Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_PACKED_32, 0, UNLIT>(h, n, c, t);
}
void R_AddTypedDrawSurfSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_DRAW_SURFS, 0, UNLIT>(h, n, c, t);
}
void R_AddPackedSurf32bSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_PACKED_32B, 0, UNLIT>(h, n, c, t);
}
void R_AddPackedSurf24Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_PACKED_24, 0, UNLIT>(h, n, c, t);
}
void R_AddDrawSurfGroup2Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_2, 2, UNLIT>(h, n, c, t);
}
void R_AddDrawSurfGroup3Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_3, 3, UNLIT>(h, n, c, t);
}
void R_AddDrawSurfGroup6Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_6, 6, UNLIT>(h, n, c, t);
}
void R_AddDrawSurfGroup7Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_7, 7, UNLIT>(h, n, c, t);
}
void R_AddDrawSurfLightmapGroup2Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  // Reads the same records as R_AddDrawSurfGroup2Seq but draws them as type 4. Both heads would
  // move one cursor, so a list uses one or the other.
  addHead<R_KIND_RECORDS_2, 4, UNLIT>(h, n, c, t);
}
void R_AddDrawSurfLightmapGroup3Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_3, 5, UNLIT>(h, n, c, t);
}
void R_AddShortSurf18Seq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_SHORT_18, 0, UNLIT>(h, n, c, t);
}
void R_AddWorldRunDepthSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  // Ordered by the run's depth instead of the sort word, and without a skip callback.
  addHead<R_KIND_WORLD_RUNS, 0, UNLIT_DEPTH>(h, n, c, t);
}
void R_AddTypedDrawSurfDepthSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  // The key is the same as in the plain unlit form; the difference is that this head has no skip
  // callback.
  addHead<R_KIND_DRAW_SURFS, 0, UNLIT_DEPTH>(h, n, c, t);
}
void R_AddDrawSurfGroup2DepthSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_2, 2, UNLIT_DEPTH>(h, n, c, t);
}
void R_AddDrawSurfGroup3DepthSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_3, 3, UNLIT_DEPTH>(h, n, c, t);
}
void R_AddDrawSurfGroup6DepthSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_6, 6, UNLIT_DEPTH>(h, n, c, t);
}
void R_AddDrawSurfGroup7DepthSeq(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) {
  addHead<R_KIND_RECORDS_7, 7, UNLIT_DEPTH>(h, n, c, t);
}

// Defines one lit set-up routine per line. Their flavour is never UNLIT, so these heads have no
// skip callback.
#define Q7_LIT_SETUP(name, kind, type, flavor)                                   \
  void name(GfxSurfaceSeq* h, uint32_t* n, GfxMergeCursors* c, uint32_t t) { \
    addHead<kind, type, flavor>(h, n, c, t);                                     \
  }
// The type is part of the lit key: at equal top bits, runs of type 0 compare below those of type 1
// from the lit world kind.
Q7_LIT_SETUP(R_AddLitWorldRunSeq, R_KIND_WORLD_RUNS, 0, LIT)
Q7_LIT_SETUP(R_AddLitWorldRun2Seq, R_KIND_LIT_WORLD_RUNS, 1, LIT)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup2Seq, R_KIND_RECORDS_2, 2, LIT)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup3Seq, R_KIND_RECORDS_3, 3, LIT)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup6Seq, R_KIND_RECORDS_6, 6, LIT)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup7Seq, R_KIND_RECORDS_7, 7, LIT)
Q7_LIT_SETUP(R_AddLitTypedDrawSurfSeq, R_KIND_DRAW_SURFS, 0, LIT)
Q7_LIT_SETUP(R_AddLitPackedSurf32Seq, R_KIND_PACKED_32, 0, LIT)
Q7_LIT_SETUP(R_AddLitPackedSurf24Seq, R_KIND_PACKED_24, 0, LIT)
Q7_LIT_SETUP(R_AddLitPackedSurf32bSeq, R_KIND_PACKED_32B, 0, LIT)
Q7_LIT_SETUP(R_AddLitShortSurfSeq, R_KIND_SHORT, 0, LIT)
Q7_LIT_SETUP(R_AddLitShortSurf18Seq, R_KIND_SHORT_18, 0, LIT)
Q7_LIT_SETUP(R_AddLitWorldRunDepthSeq, R_KIND_WORLD_RUNS, 0, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitWorldRun2DepthSeq, R_KIND_LIT_WORLD_RUNS, 1, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup2DepthSeq, R_KIND_RECORDS_2, 2, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup3DepthSeq, R_KIND_RECORDS_3, 3, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup6DepthSeq, R_KIND_RECORDS_6, 6, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitDrawSurfGroup7DepthSeq, R_KIND_RECORDS_7, 7, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitPackedSurf32DepthSeq, R_KIND_PACKED_32, 0, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitPackedSurf24DepthSeq, R_KIND_PACKED_24, 0, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitPackedSurf32bDepthSeq, R_KIND_PACKED_32B, 0, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitShortSurfDepthSeq, R_KIND_SHORT, 0, LIT_DEPTH)
Q7_LIT_SETUP(R_AddLitShortSurf18DepthSeq, R_KIND_SHORT_18, 0, LIT_DEPTH)
#undef Q7_LIT_SETUP

// ---- kind sets ----

// The lightmap lists: world runs (lightmap type), code meshes, the two
// lightmap record kinds that share one tie, glass.
const GfxSeqSetupEntry R_LIGHTMAP_LIST_KINDS[5] = {{R_AddWorldRunLightmapSeq, 0},
                                                   {R_AddPackedSurf32Seq, 1},
                                                   {R_AddDrawSurfLightmapGroup3Seq, 2},
                                                   {R_AddDrawSurfLightmapGroup2Seq, 2},
                                                   {R_AddPackedSurf32bSeq, 3}};
// The number beside each routine is its tie value. Record groups 3 and 2 share one, as in the
// lightmap list.
const GfxSeqSetupEntry R_PREPASS_LIST_KINDS[6] = {{R_AddWorldRunSeq, 0},       {R_AddTypedDrawSurfSeq, 1},
                                                  {R_AddPackedSurf32Seq, 2},   {R_AddDrawSurfGroup3Seq, 3},
                                                  {R_AddDrawSurfGroup2Seq, 3}, {R_AddPackedSurf32bSeq, 4}};
// Here record groups 7 and 6 stand at the ties where the plain prepass list has the two packed 32
// kinds.
const GfxSeqSetupEntry R_PREPASS_DEPTH_LIST_KINDS[6] = {
    {R_AddWorldRunDepthSeq, 0},       {R_AddTypedDrawSurfDepthSeq, 1},  {R_AddDrawSurfGroup7DepthSeq, 2},
    {R_AddDrawSurfGroup3DepthSeq, 3}, {R_AddDrawSurfGroup2DepthSeq, 3}, {R_AddDrawSurfGroup6DepthSeq, 4}};
// Ties follow the kinds and not the positions in the array, so 5 is left out.
const GfxSeqSetupEntry R_SHADOW_LIST_KINDS[11] = {
    {R_AddWorldRunSeq, 0},       {R_AddTypedDrawSurfSeq, 1},  {R_AddPackedSurf32Seq, 2},
    {R_AddDrawSurfGroup3Seq, 3}, {R_AddDrawSurfGroup2Seq, 3}, {R_AddPackedSurf32bSeq, 4},
    {R_AddDrawSurfGroup6Seq, 6}, {R_AddDrawSurfGroup7Seq, 7}, {R_AddPackedSurf24Seq, 8},
    {R_AddShortSurfSeq, 9},      {R_AddShortSurf18Seq, 10}};
// This list and the model list together hold the entries of the shadow list with the same ties;
// keep the three in step when a kind is added.
const GfxSeqSetupEntry R_WORLD_LIST_KINDS[1] = {{R_AddWorldRunSeq, 0}};
const GfxSeqSetupEntry R_MODEL_LIST_KINDS[10] = {
    {R_AddTypedDrawSurfSeq, 1},  {R_AddPackedSurf32Seq, 2},   {R_AddDrawSurfGroup3Seq, 3}, {R_AddDrawSurfGroup2Seq, 3},
    {R_AddPackedSurf32bSeq, 4},  {R_AddDrawSurfGroup6Seq, 6}, {R_AddDrawSurfGroup7Seq, 7}, {R_AddPackedSurf24Seq, 8},
    {R_AddShortSurfSeq, 9},      {R_AddShortSurf18Seq, 10}};

// Both lit tables name the kinds in the same order and are sized by the constant; a table with too
// few entries would end in null pointers.
const GfxSeqSetup R_LIT_KINDS[R_LIT_KINDS_PER_GROUP] = {
    R_AddLitWorldRunSeq,       R_AddLitWorldRun2Seq,      R_AddLitDrawSurfGroup2Seq, R_AddLitDrawSurfGroup3Seq,
    R_AddLitDrawSurfGroup6Seq, R_AddLitDrawSurfGroup7Seq, R_AddLitTypedDrawSurfSeq,  R_AddLitPackedSurf32Seq,
    R_AddLitPackedSurf24Seq,   R_AddLitPackedSurf32bSeq,  R_AddLitShortSurfSeq,      R_AddLitShortSurf18Seq};
// Typed draw surfaces use the plain lit routine here as well, because their key already has their
// own sort value on top and does not depend on the flavour.
const GfxSeqSetup R_LIT_DEPTH_KINDS[R_LIT_KINDS_PER_GROUP] = {
    R_AddLitWorldRunDepthSeq,       R_AddLitWorldRun2DepthSeq,      R_AddLitDrawSurfGroup2DepthSeq,
    R_AddLitDrawSurfGroup3DepthSeq, R_AddLitDrawSurfGroup6DepthSeq, R_AddLitDrawSurfGroup7DepthSeq,
    R_AddLitTypedDrawSurfSeq,       R_AddLitPackedSurf32DepthSeq,   R_AddLitPackedSurf24DepthSeq,
    R_AddLitPackedSurf32bDepthSeq,  R_AddLitShortSurfDepthSeq,      R_AddLitShortSurf18DepthSeq};
