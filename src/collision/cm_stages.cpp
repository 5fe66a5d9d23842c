// The map's stages for the renderer: the area records loaded with the
// collision map (a u8 count, stage 0 the whole map) and the point test of
// a stage's shape, which is the area's trigger model.
#include "collision/cm_local.h"
#include "renderer/back/model/r_stages.h"

static_assert(sizeof(CmArea) == sizeof(GfxStageRecord));
static_assert(offsetof(CmArea, origin) == offsetof(GfxStageRecord, origin));
static_assert(offsetof(CmArea, triggerModel) == offsetof(GfxStageRecord, shape));

uint32_t CM_GetStageCount() { return g_cm.map.areas ? g_cm.map.areaCount : 0; }

const CmArea* CM_GetStage(uint32_t index) { return index < CM_GetStageCount() ? &g_cm.map.areas[index] : nullptr; }

bool CM_PointInShape(uint32_t shape, const float* point) {
  // A shape the map does not have holds no point (the map's check refuses
  // such stages at load; this keeps a lookup from raising an error).
  if (!point || shape >= g_cm.map.areaTriggers.modelCount) return false;
  return CM_PointInAreaTrigger(shape, point);
}

void CM_InstallRendererHooks() {
  static const GfxStageHooks hooks{
      CM_GetStageCount,
      [] { return reinterpret_cast<const GfxStageRecord*>(g_cm.map.areas); },
      CM_PointInShape,
  };
  R_SetStageHooks(&hooks);
}
