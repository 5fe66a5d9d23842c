// A gun without an anim tree through the engine's real start-up on the
// built-in test level: the level spawns the gun's script model, the game
// makes it a turret aiming a quarter round, and the client game hands it to
// the scene without posing it; the renderer's pose of the scene model runs
// the turret's controller from the values the client game kept then, and
// the model is drawn with its pivot turned by the aim. The engine starts
// once a process: one program per case (ENGINE_CASE).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "database/records/db_records.h"
#include "cg_level_frames.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "core/commands/cmd.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

constexpr float AIM_YAW = 90.0f;
constexpr int32_t PIVOT = 3;  // "tag_aim_pivot": the turret's yaw bone

bool isGun(const DObj* obj) {
  const XModel* model = obj && DObjGetNumModels(obj) > 0 ? DObjGetModel(obj, 0) : nullptr;
  return model && std::strcmp(model->name, TEST_LEVEL_TURRET_MODEL) == 0;
}

// The entity whose client model is the level's gun (-1: none).
int32_t findGun() {
  for (int32_t e = 0; e < 1024; ++e)
    if (isGun(Com_GetClientDObj(e, 0))) return e;
  return -1;
}

int32_t sceneIndexOf(int32_t entityNum) {
  for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i)
    if (int32_t(R_SceneEntityNum(R_GetSceneDObjs()[i].packed)) == entityNum) return int32_t(i);
  return -1;
}

// The game's side: the gun is a turret aiming straight, a quarter round,
// and sent to the client or not.
void makeTurret(int32_t entityNum, bool sent) {
  SV_WaitServer();
  GameEntity* ent = G_GetEntity(uint32_t(entityNum));
  ASSERT_NE(ent, nullptr);
  // The game's own type: the snapshot sends it.
  ent->eType = CG_CONTROLLED_TURRET;
  const float aim[2] = {0.0f, AIM_YAW};  // pitch, yaw
  std::memcpy(ent->s.typeData, aim, sizeof(aim));
  if (sent)
    ent->svFlags &= ~SVF_NOCLIENT;
  else
    ent->svFlags |= SVF_NOCLIENT;
}

// The level's gun spawned and brought into the snapshots as a turret at
// its aim, one frame run since.
void bringGunAsTurret(int32_t* outGun) {
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLACE_TURRET_MODEL_DVAR + " 1\n").c_str());
    int32_t gun = -1;
    for (int32_t i = 0; i < 100 && (gun = findGun()) < 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_GE(gun, 0) << "the level spawned the gun";
    ASSERT_EQ(Com_GetClientDObj(gun, 0)->tree, nullptr);

    // The client game takes a turret's bones when the entity comes into
    // its snapshots as one: the gun leaves them and comes back a turret at
    // its aim (a loaded machine may take a while).
    const ClientEntity* cent = CG_GetEntity(gun);
    ASSERT_NE(cent, nullptr);
    for (int32_t i = 0; i < 100 && (cent->flags & CG_ENT_IN_SNAPSHOT); ++i) {
      ASSERT_NO_FATAL_FAILURE(makeTurret(gun, false));
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    }
    ASSERT_FALSE(cent->flags & CG_ENT_IN_SNAPSHOT) << "the gun left the snapshots";
    for (int32_t i = 0; i < 100 && !((cent->flags & CG_ENT_IN_SNAPSHOT) && cent->turretBones[2] == PIVOT &&
                                     std::fabs(cent->turretAngles[1] - AIM_YAW) < 1e-3f);
         ++i) {
      ASSERT_NO_FATAL_FAILURE(makeTurret(gun, true));
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    }
    ASSERT_EQ(cent->nextState.eType, CG_CONTROLLED_TURRET) << "the gun came back a turret";
    ASSERT_EQ(cent->turretBones[2], PIVOT) << "with its pivot found";
    ASSERT_NEAR(cent->turretAngles[1], AIM_YAW, 1e-3f);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    *outGun = gun;
}

// The gun's client model, the frame's skeleton stamp and the controller
// values the client game kept for it when it went to this frame's scene.
void keptControlsOf(int32_t gun, DObj** outObj, uint32_t* outStamp, CgControlledEntity* kept) {
  DObj* obj = Com_GetClientDObj(gun, 0);
  ASSERT_NE(obj, nullptr);
  uint32_t stamp = 0;
  ASSERT_TRUE(CG_GetSkelTimeStamp(&stamp));
  ASSERT_TRUE(CG_GetSceneControls(obj, stamp, kept)) << "the aim was kept when the gun went to the scene";
  *outObj = obj;
  *outStamp = stamp;
}

#if ENGINE_CASE == 1
TEST(ControllersSceneStartup, AGunWithoutATreeIsPosedByTheRendererUnderTheAimKeptWhenItWentToTheScene) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // Start-up gives the renderer's model poses the client game's.
    EXPECT_EQ(DObjGetSkelHooks().clientPose, &CG_ScenePose);
    int32_t gun = -1;
    ASSERT_NO_FATAL_FAILURE(bringGunAsTurret(&gun));

    // The frame's scene holds the gun as an animated model, the client game
    // kept its aim for it, and the renderer posed it with the pivot turned
    // by the aim (the script model stands unturned).
    DObj* obj = nullptr;
    uint32_t stamp = 0;
    CgControlledEntity kept;
    ASSERT_NO_FATAL_FAILURE(keptControlsOf(gun, &obj, &stamp, &kept));
    EXPECT_EQ(kept.type, CG_CONTROLLED_TURRET);
    EXPECT_EQ(kept.turret.yawBone, PIVOT);
    const int32_t si = sceneIndexOf(gun);
    ASSERT_GE(si, 0) << "the client game submitted the gun";
    const float* pose = R_GetSceneDObjPose(uint32_t(si));
    ASSERT_NE(pose, nullptr);
    const float* q = pose + 8 * PIVOT;
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    ASSERT_GT(len, 0.0f) << "the renderer posed the gun";
    EXPECT_NEAR(std::fabs(q[2]) / len, std::sqrt(0.5f), 1e-4f) << "the pivot turned a quarter about z";
    EXPECT_NEAR(std::fabs(q[3]) / len, std::sqrt(0.5f), 1e-4f);
    const float* root = pose;
    const float rootLen = std::sqrt(root[0] * root[0] + root[1] * root[1] + root[2] * root[2] + root[3] * root[3]);
    ASSERT_GT(rootLen, 0.0f);
    EXPECT_NEAR(std::fabs(root[3]) / rootLen, 1.0f, 1e-4f) << "the root stays unturned";
  });
}

#endif

#if ENGINE_CASE == 2
// The gun's frame skeleton is relative to the view origin its aim was kept
// with, and the renderer draws it where its entity stands: the drawn root
// at the entity's origin, the drawn pivot where the tag queries and the
// bone-matrix readers put it in the world.
TEST(ControllersSceneStartup, AGunWithoutATreeIsDrawnInTheWorldFromASkeletonRelativeToTheView) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    int32_t gun = -1;
    ASSERT_NO_FATAL_FAILURE(bringGunAsTurret(&gun));
    DObj* obj = nullptr;
    uint32_t stamp = 0;
    CgControlledEntity kept;
    ASSERT_NO_FATAL_FAILURE(keptControlsOf(gun, &obj, &stamp, &kept));
    ASSERT_TRUE(kept.placeRoots) << "the copy carries the view origin of its frame";
    const int32_t si = sceneIndexOf(gun);
    ASSERT_GE(si, 0);
    const float* drawn = R_GetSceneDObjPose(uint32_t(si));
    ASSERT_NE(drawn, nullptr);

    float offset[3] = {};
    DObjAnimMat root{}, pivot{};
    DObjLock(obj);
    const bool placed = DObjSkelIsValid(obj, stamp) && DObjSkelIsBoneUpToDate(obj, PIVOT) &&
                        DObjSkelGetPlacementOffset(obj, offset);
    if (placed) {
      root = DObjGetBoneMatrices(obj)[0];
      pivot = DObjGetBoneMatrices(obj)[PIVOT];
    }
    DObjUnlock(obj);
    ASSERT_TRUE(placed) << "the renderer's pose placed the roots";
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(offset[i], kept.viewOrigin[i]) << "against the kept view origin";
      EXPECT_NEAR(root.trans[i], kept.origin[i] - offset[i], 1e-3f) << "the root is view-relative";
      EXPECT_NEAR(drawn[4 + i], kept.origin[i], 1e-3f) << "and drawn at the entity's origin";
      EXPECT_NEAR(drawn[8 * PIVOT + 4 + i], offset[i] + pivot.trans[i], 1e-3f);
    }
    EXPECT_GT(std::fabs(offset[0]) + std::fabs(offset[1]) + std::fabs(offset[2]), 1.0f) << "a real view origin";

    // The other readers put the pivot where it is drawn.
    float tag[3];
    ASSERT_TRUE(CG_GetEntityTagPos(0, gun, "tag_aim_pivot", tag));
    DObjAnimMat model{};
    ASSERT_TRUE(DObjCalcBoneMatrix(obj, PIVOT, &model));
    CgModelPose pose;
    CG_ModelPoseFromAngles(kept.origin, kept.angles, &pose);
    float placedModel[3];
    CG_PlaceBoneMatrix(&pose, &model, nullptr, placedModel);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(tag[i], drawn[8 * PIVOT + 4 + i], 1e-3f) << "the tag query";
      EXPECT_NEAR(placedModel[i], drawn[8 * PIVOT + 4 + i], 1e-3f) << "the model-space bone matrix";
    }
  });
}
#endif

}  // namespace
