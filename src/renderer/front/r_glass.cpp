// Glass surfaces: the pass state of the "glass verts" job (one command at
// a time), the two surface lists, and their copies into the view lists.
#include "renderer/front/r_glass.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/memory/static_state.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// The frame's glass buffers as the backend maps them (vertex, index).
struct GlassBufferPair {
  void* vertexBuffer;
  void* indexBuffer;
};

// State shared by the whole pass. R_BeginGlassSurfaces loads the working counts from the published
// ones, the reserve and add calls advance them, and R_EndGlassSurfaces publishes them again. The
// copy functions read only the published counts.
struct GlassState {
  GfxGlassVertex verts[R_GLASS_VERT_LIMIT];
  uint16_t indices[R_GLASS_INDEX_LIMIT];
  GlassSurf lists[2][R_GLASS_SURF_LIMIT];
  uint32_t lightEntries[R_GLASS_LIGHT_ENTRIES];
  GlassBufferPair pair;
  // The frame's counts.
  uint32_t frameVertBytes;
  uint32_t frameIndexCount;
  uint32_t published[2];
  // The pass being built.
  uint32_t vertCount;
  uint32_t indexCount;
  uint32_t listCount[2];
  GfxGlassVertex* vertexData;
  uint16_t* indexData;
  // The grouping's table of distinct materials with their first and last
  // record, in ascending order of the material field.
  struct Group {
    uint32_t material, first, last;
  } groups[R_GLASS_SURF_LIMIT];
  GlassSurf scratch[R_GLASS_SURF_LIMIT];
};
constinit StaticState<GlassState> g_glass;
GlassState& gs() { return g_glass.value; }

// Reads 14 bits from bit 34, one more than R_AddGlassSurface fills, so bit 47 is 0 in records
// built there and the sort value above it never leaks in.
uint32_t materialField(const GlassSurf& s) { return uint32_t(s.key >> 34) & 0x3FFF; }

// Copying consumes the list: the published count drops to 0 even when out is null or maxCount cuts
// the copy short, so a second call returns 0 until a pass publishes again.
uint32_t copyList(int32_t list, GlassSurf* out, uint32_t maxCount, bool depthSort) {
  GlassState& g = gs();
  const uint32_t count = std::min(g.published[list], R_GLASS_SURF_LIMIT);
  uint32_t written = 0;
  if (!out) {
  } else if (!depthSort) {
    written = R_GroupGlassSurfsByMaterial(g.lists[list], count, out, maxCount);
  } else {
    // By sort value (bytes 6-7 of the key), then the whole key, then the
    // record's place (equal keys keep their order).
    const GlassSurf* base = g.lists[list];
    // The sort moves 4-byte indices instead of 32-byte records. The scratch records lend their
    // storage for them, so no allocation is needed.
    uint32_t* order = reinterpret_cast<uint32_t*>(g.scratch);
    static_assert(sizeof(g.scratch) >= sizeof(uint32_t) * R_GLASS_SURF_LIMIT);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order, order + count, [base](uint32_t a, uint32_t b) {
      const uint16_t sa = uint16_t(base[a].key >> 48), sb = uint16_t(base[b].key >> 48);
      if (sa != sb) return sa < sb;
      if (base[a].key != base[b].key) return base[a].key < base[b].key;
      return a < b;
    });
    written = std::min(count, maxCount);
    for (uint32_t i = 0; i < written; ++i) out[i] = base[order[i]];
  }
  g.published[list] = 0;
  return written;
}

}  // namespace

// Continues behind the counts published last instead of starting from zero, so several passes can
// append to one frame. After a list was copied, its records start again at 0 while vertices and
// indices still append behind the earlier ones, until R_ClearGlassSurfaces.
void R_BeginGlassSurfaces() {
  GlassState& g = gs();
  // The frame's glass buffers are written through the backend's mapping,
  // which uses the immediate context.
  R_LockGfxContext();
  R_MapFlareBuffer(&g.pair);
  R_UnlockGfxContext();
  // The frame keeps its vertices as bytes: 3200 bytes at 32 each resume at vertex 100.
  g.vertCount = g.frameVertBytes / uint32_t(sizeof(GfxGlassVertex));
  g.indexCount = g.frameIndexCount;
  g.vertexData = g.verts;
  g.indexData = g.indices;
  g.listCount[0] = g.published[0];
  g.listCount[1] = g.published[1];
}

// Reserves all of the range or nothing: on failure neither the count nor the output changes. The
// 64-bit sum keeps a huge count from wrapping past the test, and the limit of 8448 vertices lets
// the first vertex fit its 16 bits.
bool R_ReserveGlassVerts(uint32_t count, uint16_t* firstVertexOut) {
  GlassState& g = gs();
  if (uint64_t(g.vertCount) + count > R_GLASS_VERT_LIMIT) {
    R_WarnOncePerFrame(R_WARN_GLASS_VERT_LIMIT);
    return false;
  }
  if (firstVertexOut) *firstVertexOut = static_cast<uint16_t>(g.vertCount);
  g.vertCount += count;
  return true;
}

bool R_ReserveGlassIndices(uint32_t count, uint16_t** indicesOut) {
  GlassState& g = gs();
  if (uint64_t(g.indexCount) + count > R_GLASS_INDEX_LIMIT) {
    R_WarnOncePerFrame(R_WARN_GLASS_INDEX_LIMIT);
    return false;
  }
  // The caller receives a pointer into the shared index array, not an offset, and fills the range
  // itself.
  if (indicesOut) *indicesOut = g.indices + g.indexCount;
  g.indexCount += count;
  return true;
}

// Takes vertices back from the end of the reserved range, so only the latest reservations can be
// returned, newest first. The clamp stops the unsigned count from wrapping below zero.
void R_ReleaseGlassVerts(uint32_t count) {
  GlassState& g = gs();
  g.vertCount -= std::min(count, g.vertCount);
}

void R_ReleaseGlassIndices(uint32_t count) {
  GlassState& g = gs();
  g.indexCount -= std::min(count, g.indexCount);
}

// The bound is the array's capacity, not the reserved count, so an address inside the array says
// nothing about whether that vertex was reserved.
GfxGlassVertex* R_GlassVertexAddress(uint32_t vertex) {
  return vertex < R_GLASS_VERT_LIMIT ? &gs().verts[vertex] : nullptr;
}

void R_AddGlassSurface(const GlassPieceDesc* piece) {
  if (!piece) return;
  GlassState& g = gs();
  // The limit covers both lists together, and each array has room for the full 768, so one list
  // may take every piece without a check of its own.
  if (g.listCount[0] + g.listCount[1] >= R_GLASS_SURF_LIMIT) {
    R_WarnOncePerFrame(R_WARN_GLASS_SURF_LIMIT);
    return;
  }
  const int32_t list = piece->list ? 1 : 0;
  GlassSurf& s = g.lists[list][g.listCount[list]++];
  // The masks keep each field inside its bits: a surface index of 0x40001 is stored as 1, and a
  // material index cannot spill into the sort value, which decides the depth order.
  s.key = (uint64_t(piece->sortValue) << 48) | (uint64_t(R_CodeMeshMaterialIndex(piece->material) & 0x1FFF) << 34) |
          (uint64_t(piece->surfaceIndex & 0x3FFFF) << 13) | (uint64_t(1) << 11);
  s.zero = 0;
  s.param = piece->param;
  // Whole triangles only: 24 indices give 8, and a remainder is dropped.
  s.triCount = static_cast<uint16_t>(piece->indexCount / 3);
  s.drawArg = piece->drawArg;
  s.firstVertex = piece->firstVertex;
  // Parameter 7 and first vertex 300 give the entry 0x012C0701. An unlit or dropped piece writes
  // nothing, so its entry keeps its value until R_ClearGlassSurfaces. Relaxed order is enough for
  // a reader that needs only this one word, but it orders no other data.
  if (piece->lit && piece->pieceNumber < R_GLASS_LIGHT_ENTRIES)
    // The marks pass reads the entries from its own worker job.
    std::atomic_ref<uint32_t>(g.lightEntries[piece->pieceNumber])
        .store(1u | (uint32_t(piece->param) << 8) | (uint32_t(piece->firstVertex) << 16), std::memory_order_relaxed);
}

// Makes the pass visible to the copy functions and to the next begin. Whatever was reserved or
// added without this call is forgotten when R_BeginGlassSurfaces reloads the counts.
void R_EndGlassSurfaces() {
  GlassState& g = gs();
  g.published[0] = g.listCount[0];
  g.published[1] = g.listCount[1];
  g.frameVertBytes = g.vertCount * uint32_t(sizeof(GfxGlassVertex));
  g.frameIndexCount = g.indexCount;
}

// Builds the sorted material table first, then gathers the records of each material in turn.
// Materials 7, 3, 7, 5 give the groups 3, 5 and 7 and write records 1, 3, 0, 2. The table is
// shared state, so calls must not overlap in time, and in and out must be separate arrays.
uint32_t R_GroupGlassSurfsByMaterial(const GlassSurf* in, uint32_t count, GlassSurf* out, uint32_t maxCount) {
  if (!in || !out) return 0;
  GlassState& g = gs();
  count = std::min(count, R_GLASS_SURF_LIMIT);
  uint32_t groups = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t m = materialField(in[i]);
    uint32_t lo = 0, hi = groups;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (g.groups[mid].material < m)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < groups && g.groups[lo].material == m) {
      g.groups[lo].last = i;
      continue;
    }
    // Opens a gap at the insertion point. Fewer groups than records exist here, so at most 767 are
    // in the table and the shifted ones still fit.
    std::memmove(&g.groups[lo + 1], &g.groups[lo], (groups - lo) * sizeof(g.groups[0]));
    g.groups[lo] = {m, i, i};
    ++groups;
  }
  uint32_t written = 0;
  // Scanning from a group's first to its last record skips the rest of the list, but other
  // materials may lie between them, hence the test on each record.
  for (uint32_t k = 0; k < groups && written < maxCount; ++k)
    for (uint32_t i = g.groups[k].first; i <= g.groups[k].last && written < maxCount; ++i)
      if (materialField(in[i]) == g.groups[k].material) out[written++] = in[i];
  return written;
}

uint32_t R_CopyGlassSurfacesByMaterial(GlassSurf* out, uint32_t maxCount) { return copyList(1, out, maxCount, false); }
uint32_t R_CopyGlassSurfaces(GlassSurf* out, uint32_t maxCount) {
  return copyList(0, out, maxCount, R_IsDepthSortEnabled());
}

uint32_t R_GetGlassSurfCount(int32_t list) { return list == 0 || list == 1 ? gs().published[list] : 0; }
uint32_t R_GetGlassLightEntry(uint32_t pieceNumber) {
  return pieceNumber < R_GLASS_LIGHT_ENTRIES
             ? std::atomic_ref<uint32_t>(gs().lightEntries[pieceNumber]).load(std::memory_order_relaxed)
             : 0;
}
GfxGlassPieceRenderInfo R_GetGlassPieceRenderInfo(uint32_t slot) {
  // All three fields come from one load, so they belong to the same stored entry even if the glass
  // job writes a new one meanwhile.
  const uint32_t entry = R_GetGlassLightEntry(slot);
  return GfxGlassPieceRenderInfo{uint8_t(entry & 1), uint8_t(entry >> 8), uint16_t(entry >> 16)};
}
uint32_t R_GetGlassVertexBytes() { return gs().frameVertBytes; }
uint32_t R_GetGlassIndexCount() { return gs().frameIndexCount; }

void R_ClearGlassSurfaces() {
  GlassState& g = gs();
  g.frameVertBytes = g.frameIndexCount = 0;
  g.published[0] = g.published[1] = 0;
  g.vertCount = g.indexCount = 0;
  g.listCount[0] = g.listCount[1] = 0;
  // Without this, pieces that are no longer drawn would still read as visible through their old
  // entries.
  std::memset(g.lightEntries, 0, sizeof(g.lightEntries));
}

// ---- glass piece cell rows ------------------------------------------------------

void R_UnlinkGlassPiece(uint32_t slot, uint32_t* cellBits, uint32_t cellCount, uint32_t wordCount) {
  if (!cellBits || (slot >> 5) >= wordCount) return;
  // Slot 0 is the highest bit of its word: slot 35 is bit 0x10000000 of word 1.
  const uint32_t bit = 0x80000000u >> (slot & 31);
  for (uint32_t c = 0; c < cellCount; ++c) cellBits[size_t(c) * wordCount + (slot >> 5)] &= ~bit;
}

void R_LinkGlassPiece(uint32_t slot, const float* box, uint32_t* cellBits, uint32_t cellCount, uint32_t wordCount) {
  if (!cellBits || !box || (slot >> 5) >= wordCount) return;
  // Clears the old rows first, so a piece that moved does not stay listed in cells it has left. A
  // null box returns before this and leaves the old bits as they were.
  R_UnlinkGlassPiece(slot, cellBits, cellCount, wordCount);
  // The callback captures nothing and gets its data through the context pointer. This struct lives
  // on the stack, so it serves only during the call below.
  struct Rows {
    uint32_t* bits;
    uint32_t cellCount;
    uint32_t wordCount;
    uint32_t slot;
  } rows{cellBits, cellCount, wordCount, slot};
  R_ForEachCellTouchingBox(
      box,
      [](void* context, uint32_t cell) {
        const Rows& r = *static_cast<const Rows*>(context);
        if (cell >= r.cellCount) return;
        r.bits[size_t(cell) * r.wordCount + (r.slot >> 5)] |= 0x80000000u >> (r.slot & 31);
      },
      &rows);
}
