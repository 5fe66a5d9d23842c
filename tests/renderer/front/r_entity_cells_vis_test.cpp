// Scene entities in visible cells on the calling thread: the sphere- and
// box-linked rows of a cell against planes, the skipped planes of the
// eye's cell, entities already marked, and the animated models' test with
// the client game's marks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_cells_vis.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

struct FakeDObj {
  int32_t models = 1;
};
FakeDObj* fake(const DObj* obj) { return reinterpret_cast<FakeDObj*>(const_cast<DObj*>(obj)); }
// Zeroed model bytes: the model code reads its level records.
alignas(16) unsigned char g_fakeModel[0x400];
float g_pos[64][3];
std::map<int32_t, uint8_t> g_marks;  // the client game's per-entity marks

void installHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj* o) { return fake(o)->models; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_fakeModel); };
  d.hasTree = [](const DObj*) { return false; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj*) { return 10.0f; };
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj*, float* box) {
    const float b[6] = {0, 0, 0, 10, 10, 10};
    std::memcpy(box, b, sizeof(b));
  };
  d.modelRadius = [](const XModel*) { return 5.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  c.placement = [](const void*, int32_t e, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    std::memcpy(origin, g_pos[e], sizeof(g_pos[e]));
    std::memcpy(prevOrigin, g_pos[e], sizeof(g_pos[e]));
    std::memset(angles, 0, 3 * sizeof(float));
    std::memset(prevAngles, 0, 3 * sizeof(float));
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
  static const RClientGameHooks game = [] {
    RClientGameHooks h{};
    h.markEntityDrawn = [](int32_t, int32_t e) { g_marks[e] = 2; };
    h.markEntityCulled = [](int32_t, int32_t e) {
      if (g_marks[e] == 0) g_marks[e] = 1;
    };
    return h;
  }();
  R_SetClientGameHooks(&game);
}

constexpr int32_t MODEL_ENT = 5, BOX_ENT = 6, DOBJ_ENT = 7, FAR_DOBJ_ENT = 8;

class CellSceneEntTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    Dvar_SetIntByName("r_delayAddSceneModels", 0);
    char error[160];
    ASSERT_TRUE(R_CheckWorld(world_.front(), error, sizeof(error))) << error;
    R_SetWorld(world_.front());
    R_InitSceneBuffers(nullptr);
    installHooks();
    R_ResetSceneEntities();
    R_ResetLocalClientLinks(0);
    R_BeginScene(0);
    R_ClearScene();
    R_ResetEntityIndexMaps();
    g_marks.clear();
    // Cell 1 holds a static model, a box and an animated model; the far
    // animated model is linked into cell 1 but stands in cell 3.
    const auto c1 = world_.cellCentre(1), c3 = world_.cellCentre(3);
    std::memcpy(g_pos[MODEL_ENT], c1.data(), sizeof(float) * 3);
    std::memcpy(g_pos[DOBJ_ENT], c1.data(), sizeof(float) * 3);
    std::memcpy(g_pos[FAR_DOBJ_ENT], c3.data(), sizeof(float) * 3);
    const float lighting[3] = {};
    R_AddDObjToScene(reinterpret_cast<const DObj*>(&model_), nullptr, MODEL_ENT, 0, lighting, 0.0f, 0);
    R_AddDObjToScene(reinterpret_cast<const DObj*>(&dobj_), nullptr, DOBJ_ENT, RF_ALWAYS_SCENE_DOBJ, lighting, 0.0f, 0);
    R_AddDObjToScene(reinterpret_cast<const DObj*>(&dobj_), nullptr, FAR_DOBJ_ENT, RF_ALWAYS_SCENE_DOBJ, lighting,
                     0.0f, 0);
    ASSERT_EQ(R_GetSceneModelCount(), 1u);
    ASSERT_EQ(R_GetSceneDObjCount(), 2u);
    R_LinkEntitySphere(0, MODEL_ENT, c1.data(), 5.0f);
    R_LinkEntitySphere(0, DOBJ_ENT, c1.data(), 10.0f);
    R_LinkEntitySphere(0, FAR_DOBJ_ENT, c1.data(), 10.0f);
    box_[0] = c1[0], box_[1] = c1[1] + 20.0f, box_[2] = c1[2];
    box_[3] = box_[4] = box_[5] = 8.0f;
    R_LinkEntityBox(0, BOX_ENT, box_);
    R_ClearEntityVisibility();
  }
  void TearDown() override {
    R_ResetSceneEntities();
    R_SetClientGameHooks(nullptr);
    R_SetSceneDObjHooks(nullptr);
    R_SetSceneClientHooks(nullptr);
    R_FreeSceneBuffers();
    R_SetWorld(nullptr);
    Dvar_Shutdown();
  }
  static void Run(const std::vector<DpvsPlane>& planes, uint8_t skip, uint16_t viewKind = 0) {
    const GfxCellDynCmd cmd{planes.data(), 1, uint8_t(planes.size()), skip, viewKind};
    R_CellSceneEntJob(&cmd);
  }
  TestWorld world_;
  FakeDObj model_, dobj_;
  float box_[6];
};

// A plane that everything in the grid is behind, and one all are in front of.
const DpvsPlane CULL_ALL{{1.0f, 0.0f, 0.0f}, -5000.0f};
const DpvsPlane PASS_ALL{{1.0f, 0.0f, 0.0f}, 5000.0f};

TEST_F(CellSceneEntTest, RowsAgainstPlanes) {
  struct Case {
    const char* what;
    std::vector<DpvsPlane> planes;
    uint8_t skip;
    uint8_t model, box, dobj;
    uint8_t dobjMark;
  };
  const Case cases[] = {
      {"every plane passed", {PASS_ALL}, 0, 1, 1, 1, 2},
      {"a plane culls all", {PASS_ALL, CULL_ALL}, 0, 0, 0, 0, 1},
      // The eye's cell: models and boxes take no plane test, animated
      // models are still tested against all the planes.
      {"skip count equal to the plane count", {PASS_ALL, CULL_ALL}, 2, 1, 1, 0, 1},
      {"skipping the culling plane only", {CULL_ALL, PASS_ALL}, 1, 1, 1, 0, 1},
      {"no planes", {}, 0, 1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearEntityVisibility();
    g_marks.clear();
    Run(c.planes, c.skip, 2);
    const uint8_t* vis = R_GetSceneEntVisBytes(2);
    EXPECT_EQ(vis[MODEL_ENT], c.model);
    EXPECT_EQ(vis[BOX_ENT], c.box);
    EXPECT_EQ(vis[DOBJ_ENT], c.dobj);
    EXPECT_EQ(g_marks[DOBJ_ENT], c.dobjMark);
    // Its box does not reach the cell it is linked into.
    EXPECT_EQ(vis[FAR_DOBJ_ENT], 0);
    EXPECT_EQ(g_marks[FAR_DOBJ_ENT], 1);
    // Other view kinds are not touched.
    EXPECT_EQ(R_GetSceneEntVisBytes(0)[MODEL_ENT], 0);
  }
}

TEST_F(CellSceneEntTest, AnEntityAlreadyMarkedIsNotProcessedAgain) {
  uint8_t* vis = R_GetSceneEntVisBytes(0);
  vis[MODEL_ENT] = R_ENTITY_VIS_OUTSIDE;
  vis[BOX_ENT] = R_ENTITY_VIS_OUTSIDE;
  vis[DOBJ_ENT] = R_ENTITY_VIS_SEEN;
  Run({PASS_ALL}, 0);
  EXPECT_EQ(vis[MODEL_ENT], R_ENTITY_VIS_OUTSIDE);
  EXPECT_EQ(vis[BOX_ENT], R_ENTITY_VIS_OUTSIDE);
  EXPECT_EQ(g_marks.count(DOBJ_ENT), 0u);  // the client game heard nothing
  EXPECT_EQ(g_marks[FAR_DOBJ_ENT], 1);
}

TEST_F(CellSceneEntTest, ACellWithoutLinksOrOutsideTheWorldMarksNothing) {
  const std::vector<DpvsPlane> planes{PASS_ALL};
  for (uint32_t cell : {0u, 2u, 3u, 1000u}) {
    const GfxCellDynCmd cmd{planes.data(), cell, 1, 0, 0};
    R_CellSceneEntJob(&cmd);
  }
  const uint8_t* vis = R_GetSceneEntVisBytes(0);
  for (int32_t e = 0; e < 64; ++e) EXPECT_EQ(vis[e], 0) << e;
  // An unlinked entity loses its row bits.
  R_UnlinkEntity(0, BOX_ENT);
  Run({PASS_ALL}, 0);
  EXPECT_EQ(vis[BOX_ENT], 0);
  EXPECT_EQ(vis[MODEL_ENT], 1);
}

}  // namespace
