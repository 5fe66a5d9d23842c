// "add scene ent" for 512 visible animated models of two surfaces each
// (an opaque and a translucent one), four dynamic lights; target under
// 300 us per job.
// Run a Release build: ./q7_renderer_scene_ent_lists_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

// Times R_AddSceneEntSurfacesCamera over a scene of 512 fake animated models. Hooks stand in for
// the model system and answer with constants or with positions worked out from an address or
// entity number. The set-up adds the models, then fills in by hand what the job reads: level of
// detail, pose and visibility. One trial pass checks that surfaces reach the list of region 0, and
// the timed loop then empties the lists and fills them again.
constexpr uint32_t MODELS = 512;
// Only the addresses of these matter: each serves as a DObj handle, and the bounds hook turns it
// back into an index.
int g_dobjs[MODELS];
int g_fakeModel;

RModelSurfaceMaterial material(const char* name, uint8_t region, uint32_t sortedIndex, uint8_t sortByte) {
  RModelSurfaceMaterial m{};
  m.name = name;
  m.drawTemplate = R_BuildMaterialDrawSurf(sortedIndex, sortByte, 0, 1);
  m.cameraRegion = region;
  m.sortByte = sortByte;
  return m;
}
const RModelSurfaceMaterial g_opaque = material("opaque", 0, 10, 4);
const RModelSurfaceMaterial g_translucent = material("glass", 3, 11, 48);
const uint8_t g_boneList[1] = {0};
const float g_basePose[8] = {0, 0, 0, 1, 0, 0, 0, 1};
// Keeps the pointer to the material, so the material has to outlive the surface; here both are
// globals.
RDObjSurface surface(const RModelSurfaceMaterial* m) {
  RDObjSurface s{};
  s.material = m;
  s.boneList = g_boneList;
  s.boneListCount = 1;
  return s;
}
const RDObjSurface g_surfaces[2] = {surface(&g_opaque), surface(&g_translucent)};

void installHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj*) { return 1; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_fakeModel); };
  d.hasTree = [](const DObj*) { return false; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj*) { return 10.0f; };
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj* obj, float* box) {
    // The distance from the start of the array is the model's index: &g_dobjs[3] gives x = 24.
    const float x = 8.0f * float(reinterpret_cast<const int*>(obj) - g_dobjs);
    const float b[6] = {x, 0, 0, 10, 10, 10};
    std::memcpy(box, b, sizeof(b));
  };
  d.modelRadius = [](const XModel*) { return 5.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  c.placement = [](const void*, int32_t e, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    // The previous placement is the same as the current one, so every entity is at rest.
    const float at[3] = {8.0f * float(e), 0.0f, 0.0f};
    std::memcpy(origin, at, sizeof(at));
    std::memcpy(prevOrigin, at, sizeof(at));
    std::memset(angles, 0, 3 * sizeof(float));
    std::memset(prevAngles, 0, 3 * sizeof(float));
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
  // Static, so that the table is still there after this function returns.
  static const RDObjSurfaceHooks surfaces{
      [](const DObj*, int32_t slot, int32_t, RDObjModelSurfaces* out) {
        // Each DObj has a single model, so slot 0 alone has surfaces: the opaque and the
        // translucent one.
        if (slot != 0) return false;
        *out = RDObjModelSurfaces{0, 1, g_basePose, g_surfaces, 2, false};
        return true;
      },
      nullptr, nullptr, nullptr};
  R_SetDObjSurfaceHooks(&surfaces);
  static const RSceneEntListHooks lists{[](const float*, uint8_t, uint32_t, uint16_t* out) {
                                          *out = 1;
                                          return true;
                                        },
                                        nullptr, nullptr, nullptr};
  R_SetSceneEntListHooks(&lists);
}

void BM_AddSceneEntCamera512(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  R_RegisterDvars();
  Dvar_SetIntByName("r_delayAddSceneModels", 0);
  // Static because the world stays set when the function returns, and the function may be entered
  // again.
  static TestWorld world;
  R_SetWorld(world.front());
  R_InitSceneBuffers(nullptr);
  R_InitSceneSurfaceLists();
  R_InitWorkerCmdQueues();
  installHooks();
  // Clears what an earlier entry of this function added; otherwise the models would pile up.
  R_ResetSceneEntities();
  R_ResetEntityIndexMaps();
  // Entity numbers run from 1 to 512, one above the index into g_dobjs.
  for (uint32_t i = 0; i < MODELS; ++i) {
    const float at[3] = {8.0f * float(i + 1), 0.0f, 0.0f};
    R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_dobjs[i]), nullptr, int32_t(i + 1), RF_ALWAYS_SCENE_DOBJ, at,
                     0.0f, 0);
  }
  // One bone, as a rotation with w = 1 and a zero translation; all the models share it.
  std::vector<float> pose(8, 0.0f);
  pose[3] = 1.0f;
  for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i) {
    // Bytes of 0xFF read as -1 in a signed integer of any width; the next line then gives the one
    // model there is level 0.
    std::memset(R_GetSceneDObjs()[i].lods, -1, sizeof(R_GetSceneDObjs()[i].lods));
    R_GetSceneDObjs()[i].lods[0] = 0;
    R_ClaimSceneDObjPose(i);
    R_MarkSceneDObjPosed(i);
    R_DescribeSceneDObj(i, pose.data());
    // This array is indexed by entity number and the next by scene index. The i + 1 holds because
    // the models were added in order, entity 1 first.
    R_GetSceneEntVisBytes(0)[i + 1] = 1;
    // The camera reads the byte the merge makes of the entities' marks.
    R_GetSceneDObjVis(0)[i] = R_SCENE_VIS_BIT;
  }
  // The models stand in a row along x from 8 to 4096, and all four lights lie within that stretch.
  const RSceneDynLight lights[4] = {{{100, 0, 0}, 50}, {{1000, 0, 0}, 200}, {{2000, 5, 0}, 30}, {{3000, 0, 9}, 400}};
  R_SetSceneDynLights(lights, 4);
  GfxViewInfo view{};
  GfxSceneEntRecord record{};
  record.viewInfo = &view;
  record.dobjCount = R_GetSceneDObjCount();
  // A pass that lists no model measures nothing.
  R_ResetSceneSurfaceListCounts();
  R_AddSceneEntSurfacesCamera(&record);
  // The trial pass ran with the same record as the timed ones, so an empty list here means the
  // set-up failed, and the benchmark ends with an error instead of a meaninglessly low time.
  if (R_GetSceneSurfaceListCount(R_SceneListForCameraRegion(0)) == 0) {
    state.SkipWithError("no model reached region 0");
    return;
  }
  for (auto _ : state) {
    // Without this the lists would grow with each iteration, and later passes would not do the
    // same work as the first.
    R_ResetSceneSurfaceListCounts();
    R_AddSceneEntSurfacesCamera(&record);
    benchmark::ClobberMemory();
  }
  state.counters["models"] = double(R_GetSceneDObjCount());
  // The lists were emptied before each pass, so this is the count of one job, not the sum over the
  // iterations.
  state.counters["region0"] = double(R_GetSceneSurfaceListCount(R_SceneListForCameraRegion(0)));
}
BENCHMARK(BM_AddSceneEntCamera512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
