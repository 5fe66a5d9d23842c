// Scene entities in visible cells.
#include "renderer/front/r_entity_cells_vis.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "renderer/device/r_mdao.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"

namespace {

// The client game keeps its per-entity marks in plain bytes; jobs of
// several cells can test the same animated model at once, so its calls
// are made one at a time (drawn always wins over culled either way).
std::mutex g_clientMarkLock;

// Worker jobs of other cells and views read and write the same bytes.
inline bool marked(const uint8_t* b) { return __atomic_load_n(b, __ATOMIC_RELAXED) != 0; }
inline void markSeen(uint8_t* b) { __atomic_store_n(b, R_ENTITY_VIS_SEEN, __ATOMIC_RELAXED); }

bool sphereOutside(const DpvsPlane* planes, int32_t count, const float* centre, float radius) {
  for (int32_t i = 0; i < count; ++i) {
    const DpvsPlane& p = planes[i];
    if (centre[0] * p.normal[0] + centre[1] * p.normal[1] + centre[2] * p.normal[2] + p.dist + radius <= 0.0f)
      return true;
  }
  return false;
}

// Calls visit(e) for every entity bit of a client's row part, most
// significant bit first.
template <typename Visit>
void forEachBit(const uint32_t* row, uint32_t words, Visit&& visit) {
  for (uint32_t word = 0; word < words; ++word) {
    const uint32_t bits = __atomic_load_n(&row[word], __ATOMIC_RELAXED);
    for (uint32_t m = bits; m; m &= ~(0x80000000u >> __builtin_clz(m)))
      visit(word * 32 + static_cast<uint32_t>(__builtin_clz(m)));
  }
}

}  // namespace

void R_CellSceneEntJob(const void* record) {
  GfxCellDynCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  const GfxWorldFront* w = R_GetWorld();
  uint8_t* vis = R_GetSceneEntVisBytes(cmd.viewKind);
  if (!w || !vis || cmd.cell >= w->cellCount || !R_SceneBuffersReady()) return;
  const int32_t k = R_GetSceneLocalClient();
  const uint32_t words = uint32_t(R_GetSceneBufferParms().entityCount) / 32;
  const int32_t count = std::min<int32_t>(cmd.planeCount, R_CELL_CULL_MAX_PLANES);
  const int32_t skip = std::min<int32_t>(cmd.skipCount, count);
  const DpvsPlane* tested = cmd.planes ? cmd.planes + skip : nullptr;
  const int32_t testedCount = tested ? count - skip : 0;
  const uint16_t* dobjMap = R_GetEntitySceneDObjMap();
  const uint16_t* modelMap = R_GetEntitySceneModelMap();
  GfxSceneEntity* dobjs = R_GetSceneDObjs();
  const GfxSceneModel* models = R_GetSceneModels();

  if (const uint32_t* row = R_GetEntityCellRow(k, cmd.cell)) {
    forEachBit(row, words, [&](uint32_t e) {
      if (marked(&vis[e])) return;
      if (dobjMap[e] < R_MAX_SCENE_DOBJS) {
        GfxSceneEntity* ent = &dobjs[dobjMap[e]];
        if (!ent->obj) return;
        // The DObj's pose and bounds were made as it was added, so its
        // test runs here rather than through the queue.
        const GfxDpvsEntCmd dpvs{ent, cmd.planes, uint16_t(count), uint16_t(cmd.cell), cmd.viewKind, 0, vis};
        R_CullSceneDObjForCell(&dpvs);
      } else if (modelMap[e] < R_MAX_SCENE_MODELS) {
        const GfxSceneModel& m = models[modelMap[e]];
        if (sphereOutside(tested, testedCount, m.origin, R_GetEntityLinkRadius(k, int32_t(e)))) return;
        if (cmd.viewKind == 0) {
          const uint32_t index = R_GetMdaoGatherIndex();
          R_AddMdaoModelVolumes(R_GetMdaoFrame(index), R_GetMdaoFrameView(index),
                                const_cast<GfxSceneModel*>(&m));
        }
        markSeen(&vis[e]);
      }
    });
  }
  if (const uint32_t* row = R_GetEntityCellRow(k, w->cellCount + cmd.cell)) {
    forEachBit(row, words, [&](uint32_t e) {
      if (marked(&vis[e])) return;
      const float* box = R_GetEntityLinkBox(k, int32_t(e));
      if (!box) return;
      if (testedCount > 0 && R_BoxOutsidePlanes(box, box + 3, tested, testedCount, ~0u, nullptr)) return;
      markSeen(&vis[e]);
    });
  }
}

void R_CullSceneDObjForCell(const void* record) {
  GfxDpvsEntCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  if (!cmd.ent || !cmd.ent->obj || !cmd.vis) return;
  const GfxSceneEntity& ent = *cmd.ent;
  const uint32_t e = R_SceneEntityNum(ent.packed);
  const float box[6] = {ent.cullCentre[0],   ent.cullCentre[1],   ent.cullCentre[2],
                        ent.cullHalfSize[0], ent.cullHalfSize[1], ent.cullHalfSize[2]};
  const int32_t count = std::min<int32_t>(cmd.planeCount, R_CELL_CULL_MAX_PLANES);
  const bool outside = cmd.planes && count > 0 && R_BoxOutsidePlanes(box, box + 3, cmd.planes, count, ~0u, nullptr);
  const bool visible = !outside && R_BoxTouchesCell(nullptr, cmd.cell, box);
  const RClientGameHooks hooks = R_GetClientGameHooks();
  const int32_t k = R_GetSceneLocalClient();
  // Posed and described once a frame, whichever view sees it first.
  if (visible) R_PoseAndDescribeSceneDObj(static_cast<uint32_t>(cmd.ent - R_GetSceneDObjs()));
  // The camera's animated models are occluders whether or not they are
  // seen (their posed bones only).
  if (cmd.viewKind == 0) {
    const uint32_t index = R_GetMdaoGatherIndex();
    R_AddMdaoDObjOccluders(R_GetMdaoFrame(index), R_GetMdaoFrameView(index), ent.obj, cmd.ent);
  }
  std::lock_guard<std::mutex> hold(g_clientMarkLock);
  if (visible) {
    if (hooks.markEntityDrawn) hooks.markEntityDrawn(k, int32_t(e));
    markSeen(&cmd.vis[e]);
  } else if (hooks.markEntityCulled) {
    hooks.markEntityCulled(k, int32_t(e));
  }
}
