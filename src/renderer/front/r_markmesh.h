// The front end's side of the impact marks: the walk over the scene
// entries that may carry marks and the record of the worker command that
// writes them. The marks themselves go into the frame's mapped mark
// buffer (renderer/back/model/r_marks.h).
#pragma once

#include <cstdint>

struct DObj;

// The walk over the frame's scene entries that may carry marks: the
// animated models (the view model apart), the rigid scene models and the
// brush models, each with its placement and the overrides of the batch
// context it carries (owner 0, parameter 127 and lighting 0 keep the
// mark's own).
struct RMarkEntityDrawers {
  void (*entityModel)(void* ctx, const DObj* obj, int32_t entityNum, uint16_t owner, uint8_t surfParam,
                      uint32_t lighting);
  void (*viewModel)(void* ctx, const DObj* obj, int32_t entityNum, int32_t slot, uint16_t owner, uint8_t surfParam,
                    uint32_t lighting);
  void (*sceneModel)(void* ctx, const DObj* obj, int32_t entityNum, const float* quat, const float* origin,
                     uint16_t owner, uint8_t surfParam, uint32_t lighting);
  void (*brushModel)(void* ctx, int32_t entityNum, const float* quat, const float* origin, uint16_t owner,
                     uint8_t surfParam, uint32_t lighting);
};
void R_AddEntityMarkMeshes(const RMarkEntityDrawers* drawers, void* ctx, int32_t viewModelSlot);

// The record of worker command 27 ("dyn mark verts"): the scene's static
// model visibility, then what the marks' owner fills in through its hook.
struct GfxDynMarkVertsCmd {
  const uint32_t* visibleStaticModels;  // one bit a static model, most significant first
  uint32_t staticModelCount;
  uint32_t visibleStaticModelCount;
  uint8_t owner[72];
};
static_assert(sizeof(GfxDynMarkVertsCmd) == 88);
using RSetupMarksDrawContextFn = void (*)(int32_t localClientNum, GfxDynMarkVertsCmd* record);
void R_SetMarksDrawContextHook(RSetupMarksDrawContextFn hook);
RSetupMarksDrawContextFn R_GetMarksDrawContextHook();
// What the front end's draw-list stages ask of the marks' owner: stage 2
// the local client's glass-mark surfaces, stage 3 the swap of its
// double-buffered sight-blocking points (R_FxGenerateImpactMarkSurfs and
// R_FxSwapMarkLists, which do nothing while none is set).
using RFxClientStageFn = void (*)(int32_t localClientNum);
void R_SetFxStageHooks(RFxClientStageFn generateImpactMarkSurfs, RFxClientStageFn swapMarkLists);
