// Mark meshes of the frame. Only the thread holding the flag reserves or
// emits, so the counts need no lock of their own; the flag is taken with a
// compare-and-swap so that a second producer skips its pass instead of
// waiting.
#include "renderer/front/r_markmesh.h"

#include <atomic>
#include <cstring>

#include "core/memory/static_state.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_warnings.h"

namespace {

struct MarkMeshState {
  uint8_t vertices[GFX_MARK_SURF_VERT_LIMIT][GFX_MARK_VERTEX_SIZE];
  uint16_t indices[GFX_MARK_SURF_INDEX_LIMIT];
  GfxMarkMeshSurf surfs[R_MARK_LIST_COUNT][GFX_MARK_SURF_LIMIT];
  uint32_t surfCount[R_MARK_LIST_COUNT];
  uint32_t vertexCount;
  uint32_t indexCount;
  std::atomic<uint32_t> busy;
  std::atomic<bool> disabled;
};
constinit StaticState<MarkMeshState> g_state;
constinit std::atomic<RSetupMarksDrawContextFn> g_setupHook{nullptr};
constinit std::atomic<RFxClientStageFn> g_impactMarkSurfsHook{nullptr};
constinit std::atomic<RFxClientStageFn> g_swapMarkListsHook{nullptr};

constexpr uint32_t LIGHTING_SORT_BITS = (1u << 18) - 1;

}  // namespace

bool R_BeginMarkMeshFill() {
  MarkMeshState& s = g_state.value;
  if (s.disabled.load(std::memory_order_acquire)) return false;
  uint32_t expected = 0;
  return s.busy.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

void R_EndMarkMeshFill() { g_state.value.busy.store(0, std::memory_order_release); }

void R_BeginMarkMeshFrame() {
  MarkMeshState& s = g_state.value;
  s.vertexCount = 0;
  s.indexCount = 0;
  s.surfCount[0] = s.surfCount[1] = 0;
}

void R_SetMarkMeshesEnabled(bool enabled) { g_state.value.disabled.store(!enabled, std::memory_order_release); }

bool R_ReserveMarkMeshVerts(uint32_t vertexCount, uint16_t* outBase, uint32_t indexCount, uint16_t** outIndices) {
  MarkMeshState& s = g_state.value;
  if (vertexCount > GFX_MARK_SURF_VERT_LIMIT - s.vertexCount) {
    R_WarnOncePerFrame(R_WARN_MARK_VERT_LIMIT);
    return false;
  }
  if (indexCount > GFX_MARK_SURF_INDEX_LIMIT - s.indexCount) {
    R_WarnOncePerFrame(R_WARN_MARK_INDEX_LIMIT);
    return false;
  }
  *outBase = static_cast<uint16_t>(s.vertexCount);
  *outIndices = &s.indices[s.indexCount];
  s.vertexCount += vertexCount;
  s.indexCount += indexCount;
  return true;
}

bool R_ReserveMarkMeshIndices(uint32_t count, uint16_t** outIndices) {
  MarkMeshState& s = g_state.value;
  if (count > GFX_MARK_SURF_INDEX_LIMIT - s.indexCount) {
    R_WarnOncePerFrame(R_WARN_MARK_INDEX_LIMIT);
    return false;
  }
  *outIndices = &s.indices[s.indexCount];
  s.indexCount += count;
  return true;
}

uint8_t* R_GetMarkMeshVertex(uint32_t index) {
  return index < GFX_MARK_SURF_VERT_LIMIT ? g_state.value.vertices[index] : nullptr;
}

void R_EmitMarkMeshDrawSurf(const Material* material, const void* context, const uint16_t* firstIndex,
                            uint32_t indexCount) {
  MarkMeshState& s = g_state.value;
  if (!context || !firstIndex || firstIndex < s.indices || firstIndex >= s.indices + GFX_MARK_SURF_INDEX_LIMIT)
    return;
  uint8_t bytes[12];
  std::memcpy(bytes, context, sizeof(bytes));
  const int32_t list = bytes[0] == 3 && bytes[4] > 127 ? R_MARK_LIST_VIEW_MODEL : R_MARK_LIST_WORLD;
  if (s.surfCount[list] >= GFX_MARK_SURF_LIMIT) {
    R_WarnOncePerFrame(R_WARN_MARK_SURF_LIMIT);
    return;
  }
  GfxMarkMeshSurf& surf = s.surfs[list][s.surfCount[list]++];
  surf.material = material;
  std::memcpy(surf.context, bytes, sizeof(bytes));
  surf.firstIndex = static_cast<uint32_t>(firstIndex - s.indices);
  surf.triCount = indexCount / 3;
  surf.pad = 0;
  uint32_t lighting;
  std::memcpy(&lighting, bytes + 8, sizeof(lighting));
  // The material's sort bits are its place among the sorted materials;
  // until the mark lists are sorted with the rest the address stands in.
  surf.sortKey = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(material) & 0xFFFFFFFFu) << 18) |
                 (lighting & LIGHTING_SORT_BITS);
}

GfxMarkMeshFrame R_GetMarkMeshFrame() {
  const MarkMeshState& s = g_state.value;
  GfxMarkMeshFrame f{};
  f.vertexCount = s.vertexCount;
  f.indexCount = s.indexCount;
  for (int32_t i = 0; i < R_MARK_LIST_COUNT; ++i) {
    f.surfCount[i] = s.surfCount[i];
    f.surfs[i] = s.surfs[i];
  }
  f.indices = s.indices;
  f.vertices = s.vertices[0];
  return f;
}

void R_AddEntityMarkMeshes(const RMarkEntityDrawers* drawers, void* ctx, int32_t viewModelSlot) {
  if (!drawers) return;
  const GfxSceneEntity* dobjs = R_GetSceneDObjs();
  const uint32_t dobjCount = R_GetSceneDObjCount();
  const int32_t viewModel = R_GetPrimaryViewModel();
  for (uint32_t i = 0; i < dobjCount && dobjs; ++i) {
    const GfxSceneEntity& e = dobjs[i];
    if (!e.obj) continue;
    const int32_t entityNum = static_cast<int32_t>(R_SceneEntityNum(e.packed));
    if (static_cast<int32_t>(i) == viewModel) {
      if (drawers->viewModel) drawers->viewModel(ctx, e.obj, entityNum, viewModelSlot, 0, 127, 0);
    } else if (drawers->entityModel) {
      drawers->entityModel(ctx, e.obj, entityNum, 0, 127, 0);
    }
  }
  const GfxSceneModel* models = R_GetSceneModels();
  for (uint32_t i = 0; i < R_GetSceneModelCount() && models && drawers->sceneModel; ++i) {
    const GfxSceneModel& m = models[i];
    if (m.obj)
      drawers->sceneModel(ctx, m.obj, static_cast<int32_t>(R_SceneEntityNum(m.packed)), m.quat, m.origin, 0, 127, 0);
  }
  const GfxSceneBrush* brushes = R_GetSceneBrushes();
  for (uint32_t i = 0; i < R_GetSceneBrushCount() && brushes && drawers->brushModel; ++i) {
    const GfxSceneBrush& b = brushes[i];
    drawers->brushModel(ctx, b.entityNum, b.quat, b.origin, 0, 127, 0);
  }
}

void R_SetMarksDrawContextHook(RSetupMarksDrawContextFn hook) { g_setupHook.store(hook, std::memory_order_release); }
RSetupMarksDrawContextFn R_GetMarksDrawContextHook() { return g_setupHook.load(std::memory_order_acquire); }

void R_SetFxStageHooks(RFxClientStageFn generateImpactMarkSurfs, RFxClientStageFn swapMarkLists) {
  g_impactMarkSurfsHook.store(generateImpactMarkSurfs, std::memory_order_release);
  g_swapMarkListsHook.store(swapMarkLists, std::memory_order_release);
}
void R_FxGenerateImpactMarkSurfs(int32_t localClientNum) {
  if (RFxClientStageFn hook = g_impactMarkSurfsHook.load(std::memory_order_acquire)) hook(localClientNum);
}
void R_FxSwapMarkLists(int32_t localClientNum) {
  if (RFxClientStageFn hook = g_swapMarkListsHook.load(std::memory_order_acquire)) hook(localClientNum);
}
