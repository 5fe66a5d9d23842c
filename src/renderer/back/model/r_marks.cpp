// Mark meshes. The write phase belongs to one thread (a flag taken by
// compare-and-swap), so the counts need no lock while it is open; they are
// written back into the buffer record when it closes and picked up again
// by the next phase of the same frame.
#include "renderer/back/model/r_marks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/static_state.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"

namespace {

// Gathers mark geometry and surface records between R_BeginMarkMeshes and R_EndMarkMeshes, then
// hands each list out in draw order through sortList, which also empties it. Begin loads the
// counts of the mesh record and of the last closed phase, the reserve functions and
// R_AddMarkSurface move them on, and End stores them for the next phase. All of this works on the
// one g_marks state. R_MarkModelFragments stands apart: it filters a query's hits and passes them
// to the registered generators.
struct MarkState {
  GfxMarkSurface lists[R_MARK_LISTS][R_MARK_MAX_SURFS];
  uint32_t listCount[R_MARK_LISTS];
  uint32_t savedCount[R_MARK_LISTS];
  // 0 when free, 1 while a phase is open; the acquire and release orders make one phase's counts
  // visible to the next.
  std::atomic<uint32_t> busy;
  GfxDynamicMesh* mesh;
  uint32_t vertexCount;
  uint32_t indexCount;
  uint8_t* vertexBase;
  uint16_t* indexBase;
  uint32_t sortCategory;
  const GfxMarkFragmentGenerators* generators;
};
constinit StaticState<MarkState> g_marks;

constexpr uint64_t LIGHT_FIELD_MASK = 0xFFFu;

// A null material or one without templates counts as sorted index 0.
uint32_t sortedIndexOf(const Material* material) {
  const RMaterialTemplates* t = material ? R_GetMaterialTemplates(material) : nullptr;
  return t ? uint32_t((t->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT) : 0;
}

void sortList(int32_t list, GfxSortedMarks* out, uint32_t maxCount) {
  MarkState& s = g_marks.value;
  const uint32_t count = std::min(maxCount, s.listCount[list]);
  if (out) {
    const uint32_t start = R_GetMaterialCategoryStart(s.sortCategory);
    // The category ends where the next one starts.
    const uint32_t end = R_GetMaterialCategoryStart(s.sortCategory + 1);
    if (out->surfs) R_SortMarkRecords(s.lists[list], count, start, end, out->surfs);
    out->count = out->surfs ? count : 0;
  }
  // Both counts go: if savedCount stayed, the next Begin would bring the sorted records back.
  // Records past maxCount are dropped with the rest.
  s.listCount[list] = 0;
  s.savedCount[list] = 0;
}

}  // namespace

bool R_BeginMarkMeshes() {
  MarkState& s = g_marks.value;
  if (!R_GetCreatedContext()) return false;
  uint32_t expected = 0;
  if (!s.busy.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
  GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_MARK_MESH_SLOT);
  if (!mesh || !mesh->vertexBuffer.buffer || !mesh->indexBuffer) {
    // The flag was already taken above, so this failure must give it back or no later phase could
    // open.
    s.busy.store(0, std::memory_order_release);
    return false;
  }
  R_MapDynamicBuffer(mesh);
  s.mesh = mesh;
  s.listCount[0] = s.savedCount[0];
  s.listCount[1] = s.savedCount[1];
  // The record counts bytes, this state counts vertices: 440 bytes used means the next vertex is
  // number 10.
  s.vertexCount = mesh->vertexBuffer.used / R_MARK_VERT_BYTES;
  s.indexCount = mesh->usedIndices;
  s.vertexBase = mesh->vertexWrite;
  s.indexBase = mesh->indexWrite;
  return true;
}

void R_EndMarkMeshes() {
  MarkState& s = g_marks.value;
  if (s.busy.load(std::memory_order_acquire) == 0) return;
  s.savedCount[0] = s.listCount[0];
  s.savedCount[1] = s.listCount[1];
  if (s.mesh) {
    s.mesh->vertexBuffer.used = s.vertexCount * R_MARK_VERT_BYTES;
    s.mesh->usedIndices = s.indexCount;
  }
  // Last, so the next owner of the flag finds the counts already stored.
  s.busy.fetch_sub(1, std::memory_order_acq_rel);
}

bool R_ReserveMarkIndices(uint32_t count, uint16_t** outIndices) {
  MarkState& s = g_marks.value;
  // Comparing with the room left avoids a wrapping sum: with 36860 indices used, 4 more fit and 6
  // do not. A null base, before the first Begin or after a reset, also refuses.
  if (!s.indexBase || count > R_MARK_MAX_INDICES - s.indexCount) {
    R_WarnOncePerFrame(R_WARN_MARK_INDICES);
    return false;
  }
  *outIndices = s.indexBase + s.indexCount;
  s.indexCount += count;
  return true;
}

bool R_ReserveMarkVertsAndIndices(uint32_t vertexCount, uint16_t* outFirstVertex, uint32_t indexCount,
                                  uint16_t** outIndices) {
  MarkState& s = g_marks.value;
  if (!s.vertexBase || vertexCount > R_MARK_MAX_VERTS - s.vertexCount) {
    R_WarnOncePerFrame(R_WARN_MARK_VERTS);
    return false;
  }
  if (!s.indexBase || indexCount > R_MARK_MAX_INDICES - s.indexCount) {
    R_WarnOncePerFrame(R_WARN_MARK_INDICES);
    return false;
  }
  *outFirstVertex = uint16_t(s.vertexCount);
  *outIndices = s.indexBase + s.indexCount;
  s.vertexCount += vertexCount;
  s.indexCount += indexCount;
  return true;
}

// Takes the same buffer-wide number that outFirstVertex reports; the bound is the buffer's
// capacity, not the count reserved.
uint8_t* R_GetMarkVertex(uint32_t vertex) {
  MarkState& s = g_marks.value;
  if (!s.vertexBase || vertex >= R_MARK_MAX_VERTS) return nullptr;
  return s.vertexBase + uint64_t(vertex) * R_MARK_VERT_BYTES;
}

void R_AddMarkSurface(const Material* material, const GfxMarkDesc* desc, const uint16_t* firstIndex,
                      uint32_t indexCount) {
  MarkState& s = g_marks.value;
  if (!desc) return;
  const bool model = desc->kind == 3 && desc->owner > 127;
  const int32_t list = model ? R_MARKS_MODEL : R_MARKS_WORLD;
  if (s.listCount[list] >= R_MARK_MAX_SURFS) {
    R_WarnOncePerFrame(R_WARN_MARK_SURFS);
    return;
  }
  GfxMarkSurface& r = s.lists[list][s.listCount[list]++];
  // The masks keep each value inside its field: 18 bits of object from bit 13, 13 bits of material
  // from bit 34, where R_SortMarkRecords reads it back.
  r.packed = (model ? R_MARK_PACKED_MODEL : 0) | (uint64_t(R_MARK_SURF_TYPE) << R_MARK_PACKED_TYPE_SHIFT) |
             (uint64_t(desc->objectValue & 0x3FFFFu) << R_MARK_PACKED_OBJECT_SHIFT) |
             (uint64_t(sortedIndexOf(material) & 0x1FFFu) << R_MARK_PACKED_MATERIAL_SHIFT);
  r.firstIndex = firstIndex;
  // Whole triangles, capped at 65535: 7 indices give 2.
  r.triCount = uint16_t(std::min<uint32_t>(indexCount / 3, 0xFFFFu));
  r.kind = desc->kind;
  r.zero = 0;
  r.param = desc->param;
  r.ownerByte = uint8_t(desc->owner & 0xFFu);
  r.extra = desc->extra;
}

// Sorts 64-bit keys instead of the records, then copies by key. With the range [10, 20), materials
// 25, 12, 5, 11 come out as input positions 2, 1, 3, 0: below the range first, the range in input
// order, above it last. The output must not overlap the input, which is still read while the
// output is written.
void R_SortMarkRecords(const GfxMarkSurface* in, uint32_t count, uint32_t rangeStart, uint32_t rangeEnd,
                       GfxMarkSurface* out) {
  if (!in || !out || count == 0) return;
  // Per-thread scratch on the heap: the keys of at most one list.
  thread_local std::unique_ptr<std::vector<uint64_t>> scratch;
  if (!scratch) scratch = std::make_unique<std::vector<uint64_t>>();
  std::vector<uint64_t>& keys = *scratch;
  keys.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t m = (in[i].packed >> R_MARK_PACKED_MATERIAL_SHIFT) & 0x1FFFu;
    if (m >= rangeStart && m < rangeEnd)
      keys[i] = (1ull << 62) + i;
    else if (m < rangeStart)
      keys[i] = (m << 30) + i;
    else
      keys[i] = (1ull << 63) + (m << 30) + i;
  }
  // The input position in the low 30 bits makes each key unique, so equal materials keep their
  // order although std::sort is not stable.
  std::sort(keys.begin(), keys.end());
  for (uint32_t i = 0; i < count; ++i) out[i] = in[keys[i] & ((1u << 30) - 1)];
}

void R_SortWorldMarks(GfxSortedMarks* out, uint32_t maxCount) { sortList(R_MARKS_WORLD, out, maxCount); }
void R_SortModelMarks(GfxSortedMarks* out, uint32_t maxCount) { sortList(R_MARKS_MODEL, out, maxCount); }

void R_SetMarkSortCategory(uint32_t category) { g_marks.value.sortCategory = category; }

const GfxMarkSurface* R_GetMarkSurfaces(int32_t list, uint32_t* outCount) {
  MarkState& s = g_marks.value;
  if (list < 0 || list >= R_MARK_LISTS) return nullptr;
  if (outCount) *outCount = s.listCount[list];
  return s.lists[list];
}

void R_ResetFrameMarks(int32_t record) {
  MarkState& s = g_marks.value;
  GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(record, R_MARK_MESH_SLOT);
  if (mesh) {
    R_UnmapDynamicBuffer(mesh);
    R_ResetDynamicElements(mesh);
  }
  if (s.busy.load(std::memory_order_acquire)) return;
  s.savedCount[0] = s.savedCount[1] = 0;
  s.listCount[0] = s.listCount[1] = 0;
  s.vertexBase = nullptr;
  s.indexBase = nullptr;
  s.mesh = nullptr;
}

// Keeps the pointer, so the table must outlive its use here.
void R_SetMarkFragmentGenerators(const GfxMarkFragmentGenerators* generators) { g_marks.value.generators = generators; }

void R_MarkModelFragments(void* fx, const void* mark, const GfxMarkModelQuery* q, const void* clip,
                          uint32_t primaryLight) {
  const GfxMarkFragmentGenerators* g = g_marks.value.generators;
  if (!q || !g) return;
  // Missing flags read as light 0; flags 0x500 give light 5, which passes a limit of 6 but not of
  // 5.
  auto light = [](const uint32_t* flags, uint32_t i) { return uint32_t((flags ? flags[i] : 0) >> 8) & LIGHT_FIELD_MASK; };
  if (g->staticModel && q->staticModelHits) {
    for (uint32_t i = 0; i < q->staticModelCount; ++i) {
      if (!(q->staticModelHits[i] & 1)) continue;
      // The primary model takes the caller's light and skips the limit test.
      if (int32_t(i) == q->primaryStaticModel)
        g->staticModel(fx, mark, clip, i, primaryLight);
      else if (light(q->staticModelFlags, i) < q->lightLimit)
        g->staticModel(fx, mark, clip, i, light(q->staticModelFlags, i));
    }
  }
  if (g->entity && q->entityHits) {
    for (uint32_t i = 0; i < q->entityCount; ++i) {
      if (!(q->entityHits[i] & 1) || !q->entityModels || !q->entityModels[i]) continue;
      if (light(q->entityFlags, i) < q->lightLimit) g->entity(fx, mark, clip, i, light(q->entityFlags, i));
    }
  }
  if (g->brushModel && q->brushHits) {
    for (uint32_t i = 0; i < q->brushCount; ++i) {
      if ((q->brushHits[i] & 1) && light(q->brushFlags, i) < q->lightLimit)
        g->brushModel(fx, mark, clip, i, light(q->brushFlags, i));
    }
  }
}
