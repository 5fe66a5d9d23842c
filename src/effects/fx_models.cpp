// Effect models into the renderer's scene.
#include "effects/fx_models.h"

#include <cstring>

#include "core/math/math_quat.h"
#include "effects/fx_draw.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_system.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_scene_ent.h"

namespace {

// The renderer keeps a model's lighting in the slot between frames; the
// slot belongs to the element's pool position.
uint16_t g_lightingHandles[FX_ELEM_LIMIT];

}  // namespace

uint16_t* FX_GetElemLightingHandleSlot(int32_t localClientNum, uint32_t elemHandle) {
  if (localClientNum != 0) return nullptr;  // one effect system
  const uint32_t index = elemHandle / 12;  // handles count in twelfths of a pool record
  if (index >= FX_ELEM_LIMIT) return nullptr;
  return &g_lightingHandles[index];
}

void FX_DrawModel(FxDrawState* ds) {
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FX_GetElemWorldOrigin(ds, ds->elem->origin);
  FX_SetupElemVisualState(ds);
  FX_SampleVisStateScale(&ds->sampler, &ds->visState);
  if (ds->visState.scale == 0.0f) return;
  const FxElemDef* def = ds->elemDef;
  const bool tinted = (def->flags2 & FX_ELEM2_MODEL_TINTED) != 0;
  // Only tinted models are faded by their alpha; the test also lights them.
  if (tinted && FX_CullElemByAlpha(ds)) return;

  float axis[3][3];
  FX_GetDrawStateAxis(ds, axis);
  GfxFxModelPlacement placement{};
  AxisToQuat(axis, placement.quat);
  std::memcpy(placement.origin, ds->origin, sizeof(placement.origin));
  placement.scale = ds->visState.scale;
  if ((def->flags & FX_ELEM_USE_MODEL_PHYSICS) && ds->elem->physObject) {
    // A gone object leaves the placement as it was.
    const auto state = FX_GetPhysicsHooks().objGetInterpolatedState;
    if (state) state(1, ds->elem->physObject, placement.origin, placement.quat);
  }

  const FxVisual* visual = FX_GetElemVisual(def, ds->randomSeed);
  if (!visual || !visual->model) return;
  uint32_t flags = FX_MODEL_RENDER_FLAGS_BASE;
  if (!(def->flags2 & FX_ELEM2_MODEL_NO_SHADOW)) flags |= FX_MODEL_RENDER_FLAG_SHADOWS;
  if (def->flags & FX_ELEM_MODEL_RENDER_FLAG_1) flags |= FX_MODEL_RENDER_FLAG_1;
  const float* color = nullptr;
  if (tinted) flags |= FX_MODEL_RENDER_FLAG_TINTED, color = ds->visState.color;
  float lightColor[3];
  FX_GetLightColor(ds, lightColor);
  // The light colour, the colour and the tint are the model's three
  // lighting vectors (3, 4 and 4 floats).
  R_AddEffectModel(visual->model, &placement, flags, nullptr, lightColor, color, tinted ? ds->tint : nullptr,
                   FX_GetElemLightingHandleSlot(static_cast<int32_t>(ds->system->localClientNum), ds->elemHandle));
}

void FX_RegisterModelDrawer() { FX_SetElemDrawRoutine(FX_ELEM_TYPE_MODEL, FX_DrawModel); }
