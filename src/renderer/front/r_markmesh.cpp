// The walk over the scene entries that carry marks, and the hook of the
// worker command that writes them.
#include "renderer/front/r_markmesh.h"

#include <atomic>

#include "core/hook_records.h"
#include "renderer/front/r_scene_ent.h"

namespace {

// Passes the frame's animated, rigid and brush scene entries to a table of drawer callbacks, and
// keeps three hook pointers that other code installs. Entries without an object are skipped in the
// two lists that carry one, and a kind whose callback is null is not drawn. The hooks are atomics
// stored with release and loaded with acquire, so what the installing thread wrote before the
// store is visible to the thread that calls the hook. With no hook set, the two stage calls do
// nothing.
constinit std::atomic<RSetupMarksDrawContextFn> g_setupHook{nullptr};
constinit std::atomic<RFxClientStageFn> g_impactMarkSurfsHook{nullptr};
constinit std::atomic<RFxClientStageFn> g_swapMarkListsHook{nullptr};

// The stage hooks are two atomics: the check reads them as one record.
struct FxStageHooks {
  RFxClientStageFn generateImpactMarkSurfs;
  RFxClientStageFn swapMarkLists;
};

const HookRecordRegistration R_SET_MARKS_DRAW_CONTEXT_HOOK_RECORD{
    "R_SetMarksDrawContextHook", [] {
      // Static thread-local storage keeps the snapshot alive after the lambda returns and gives
      // each thread its own copy.
      static thread_local RSetupMarksDrawContextFn now;
      now = g_setupHook.load(std::memory_order_acquire);
      return hookRecord(&now);
    },
    HOOK_POINTER(RSetupMarksDrawContextFn, hook, HOOK_USE_NEEDED)};
const HookRecordRegistration R_SET_FX_STAGE_HOOKS_RECORD{
    "R_SetFxStageHooks", [] {
      static thread_local FxStageHooks now;
      now = {g_impactMarkSurfsHook.load(std::memory_order_acquire), g_swapMarkListsHook.load(std::memory_order_acquire)};
      return hookRecord(&now);
    },
    HOOK_MEMBERS(FxStageHooks, HOOK_NEEDED(generateImpactMarkSurfs), HOOK_NEEDED(swapMarkLists))};

}  // namespace

void R_AddEntityMarkMeshes(const RMarkEntityDrawers* drawers, void* ctx, int32_t viewModelSlot) {
  if (!drawers) return;
  const GfxSceneEntity* dobjs = R_GetSceneDObjs();
  const uint32_t dobjCount = R_GetSceneDObjCount();
  const int32_t viewModel = R_GetPrimaryViewModel();
  for (uint32_t i = 0; i < dobjCount && dobjs; ++i) {
    const GfxSceneEntity& e = dobjs[i];
    if (!e.obj) continue;
    const int32_t entityNum = static_cast<int32_t>(R_SceneEntityNum(e.packed));
    // The index is compared as signed, so a negative view model index matches no entry. The view
    // model's entry does not fall through to entityModel, even when the viewModel callback is
    // null.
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
  // The hooks are stored one after the other, not as a pair; each stage call loads just the one it
  // needs.
  g_impactMarkSurfsHook.store(generateImpactMarkSurfs, std::memory_order_release);
  g_swapMarkListsHook.store(swapMarkLists, std::memory_order_release);
}
void R_FxGenerateImpactMarkSurfs(int32_t localClientNum) {
  // One load serves both the test and the call, so a null stored in between cannot be called.
  if (RFxClientStageFn hook = g_impactMarkSurfsHook.load(std::memory_order_acquire)) hook(localClientNum);
}
void R_FxSwapMarkLists(int32_t localClientNum) {
  if (RFxClientStageFn hook = g_swapMarkListsHook.load(std::memory_order_acquire)) hook(localClientNum);
}
