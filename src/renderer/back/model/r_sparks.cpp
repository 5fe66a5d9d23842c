// Sparks. Records are claimed with one atomic add on the count, vertices
// with one on the mesh's used bytes; only the mesh's map and its users are
// under critical section 22.
#include "renderer/back/model/r_sparks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/static_state.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"

namespace {

struct SparkState {
  GfxSparkSurface surfs[R_SPARK_MAX_SURFS];
  GfxSparkKey keys[R_SPARK_MAX_SURFS];
  std::atomic<uint32_t> count;
  int32_t users;
  int32_t maxUsers;
  uint32_t layer;
  // 1 while the first user maps the mesh, outside the section: the map
  // waits for the graphics context, which the render thread holds through
  // whole command lists, and the users behind it wait asleep on this word
  // rather than spinning on the section all that while.
  std::atomic<uint32_t> mapping;
};
constinit StaticState<SparkState> g_sparks;

// Sparks draw in the effect pass.
constexpr uint32_t SPARK_TECHNIQUE = TECHNIQUE_LIST_LIT;
constexpr uint8_t NON_EFFECT_FLAG = 0x02;

GfxDynamicMesh* sparkMesh() { return R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_SPARK_MESH_SLOT); }

uint16_t sortValueOf(const Material* material) {
  const RMaterialTemplates* t = material ? R_GetMaterialTemplates(material) : nullptr;
  return t ? uint16_t((t->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT) : 0;
}

}  // namespace

void R_BeginSparkMesh() {
  SparkState& s = g_sparks.value;
  for (;;) {
    {
      CriticalSectionScope hold(CRITSECT_SPARK_MESH);
      // Acquire: a map just ended happens before this user draws.
      if (s.mapping.load(std::memory_order_acquire) == 0) {
        ++s.users;
        s.maxUsers = std::max(s.maxUsers, s.users);
        if (s.users > 1) return;
        // The first user maps; counted already, so that the frame's reset
        // leaves the mesh alone meanwhile.
        s.mapping.store(1, std::memory_order_relaxed);
        break;
      }
    }
    s.mapping.wait(1, std::memory_order_acquire);
  }
  // Ended however the map ends (an error unwinds through it too).
  struct Mapped {
    std::atomic<uint32_t>& word;
    ~Mapped() {
      word.store(0, std::memory_order_release);
      word.notify_all();
    }
  } mapped{s.mapping};
  GfxDynamicMesh* mesh = sparkMesh();
  if (mesh && mesh->vertexBuffer.buffer && R_GetCreatedContext()) R_MapDynamicBuffer(mesh);
}

void R_EndSparkMeshUse() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  if (g_sparks.value.users > 0) --g_sparks.value.users;
}

int32_t R_GetSparkMeshUseCount() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  return g_sparks.value.users;
}

int32_t R_GetSparkMeshMaxUseCount() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  return g_sparks.value.maxUsers;
}

bool R_ReserveSparkVertices(uint32_t count, uint32_t* outFirstVertex) {
  GfxDynamicMesh* mesh = sparkMesh();
  if (!mesh || !R_AllocDynamicElements(mesh, count, outFirstVertex)) {
    R_WarnOncePerFrame(R_WARN_SPARK_VERTS);
    return false;
  }
  return true;
}

uint8_t* R_GetSparkVertex(uint32_t vertex) {
  GfxDynamicMesh* mesh = sparkMesh();
  return mesh && vertex < R_SPARK_MAX_VERTS ? R_GetDynamicElement(mesh, vertex) : nullptr;
}

void R_AddSparkSurface(const Material* material, uint32_t firstVertex, uint32_t indexCount, const uint32_t* params,
                       uint16_t callerValue) {
  const GfxMaterialRecord* m = material ? R_MaterialRecord(material) : nullptr;
  const GfxTechniqueSet* set = m ? m->techniqueSet : nullptr;
  // As with the code meshes, a material whose techniques were never loaded
  // for drawing (no technique set) draws nothing anyway and is let through;
  // a loaded one must have the spark technique.
  if (!m || (set && !set->techniques[SPARK_TECHNIQUE]) || (m->sortFlags & NON_EFFECT_FLAG)) {
    R_WarnOncePerFrame(R_WARN_SPARK_NON_EFFECT, m && m->name ? m->name : "<none>", "<sparksurf>");
    return;
  }
  SparkState& s = g_sparks.value;
  const uint32_t i = s.count.fetch_add(1, std::memory_order_acq_rel);
  if (i >= R_SPARK_MAX_SURFS) {
    R_WarnOncePerFrame(R_WARN_SPARK_SURFS);
    return;
  }
  GfxSparkSurface& r = s.surfs[i];
  r.triCount = indexCount / 3;
  r.material = material;
  r.firstVertex = firstVertex;
  if (params) std::memcpy(r.params, params, sizeof(r.params));
  else std::memset(r.params, 0, sizeof(r.params));
  s.keys[i] = GfxSparkKey{uint16_t(sortValueOf(material) & 0x1FFF), uint16_t(i), callerValue, 0};
}

uint32_t R_GetSparkCount() { return std::min(g_sparks.value.count.load(std::memory_order_acquire), R_SPARK_MAX_SURFS); }
const GfxSparkSurface* R_GetSparkSurface(uint32_t index) {
  return index < R_GetSparkCount() ? &g_sparks.value.surfs[index] : nullptr;
}

uint32_t R_SortSparkKeysInRange(const GfxSparkKey* keys, uint32_t count, uint32_t lo, uint32_t hi, GfxSparkKey* out) {
  if (!keys || !out) return 0;
  count = std::min(count, R_SPARK_MAX_SURFS);
  uint64_t order[R_SPARK_MAX_SURFS];
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t v = keys[i].materialSort;
    if (v < lo) order[i] = (v << 30) | i;
    else if (v >= hi) order[i] = (v << 30) | (1ull << 63) | i;
    else order[i] = (1ull << 62) | i;
  }
  std::sort(order, order + count);
  for (uint32_t i = 0; i < count; ++i) out[i] = keys[order[i] & ((1u << 30) - 1)];
  return count;
}

uint32_t R_SortSparkKeys(const GfxSparkKey* keys, uint32_t count, uint32_t layer, GfxSparkKey* out) {
  return R_SortSparkKeysInRange(keys, count, R_GetMaterialCategoryStart(layer), R_GetMaterialCategoryStart(layer + 1),
                                out);
}

uint32_t R_SortSparkSurfaces(GfxSparkKey* out, uint32_t maxCount) {
  const uint32_t count = std::min(maxCount, R_GetSparkCount());
  return R_SortSparkKeys(g_sparks.value.keys, count, g_sparks.value.layer, out);
}

void R_SetSparkSortLayer(uint32_t layer) { g_sparks.value.layer = layer; }

void R_ResetFrameSparks(int32_t record) {
  SparkState& s = g_sparks.value;
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  if (s.users > 0) return;  // still written: the next frame start empties it
  if (GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(record, R_SPARK_MESH_SLOT)) {
    R_UnmapDynamicBuffer(mesh);
    R_ResetDynamicElements(mesh);
  }
  s.count.store(0, std::memory_order_release);
  s.maxUsers = 0;
}

void R_SkipSameSortKey(GfxSurfaceRecordCursor* c) {
  if (!c || !c->position || !c->sortKey || c->position >= c->end) return;
  auto words = [](const uint64_t* r) { return ptrdiff_t((((r[0] >> 39) & 0xF) + 5) * 2); };
  const uint64_t key = c->sortKey(c->position, 0);
  const uint64_t* p = c->position;
  for (;;) {
    const ptrdiff_t n = words(p);
    if (c->end - p < n) {
      p = c->end;
      break;
    }
    const uint64_t* next = p + n;
    p = next;
    if (next >= c->end) break;
    if (c->end - next < words(next) || c->sortKey(next, 0) != key) break;
  }
  c->position = p;
}

void R_SkipSameMaterialRecords(GfxMaterialRecordCursor* c) {
  if (!c || !c->position || c->position >= c->end) return;
  const uint16_t first = uint16_t(c->position[0] & 0xFFFF);
  const uint64_t* p = c->position;
  while (p < c->end && uint16_t(p[0] & 0xFFFF) == first) ++p;
  c->position = p;
}
