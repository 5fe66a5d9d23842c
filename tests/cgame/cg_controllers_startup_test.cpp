// The bone controllers through the engine's real start-up on the built-in
// test level: the level's actor, wearing its body, is planted as a corpse
// on a slope would be (pitch, roll and a height in its plant record); the
// plant travels to the client game, which turns and sinks the root of the
// actor's model on its own thread before the model is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_entity_state.h"
#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_tags.h"
#include "core/commands/cmd.h"
#include "game/ai/corpse.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

void setDvar(const char* name, int32_t value) {
  Cbuf_ExecuteText(0, 0, (std::string("set ") + name + " " + std::to_string(value) + "\n").c_str());
}

// The first actor with a client model (-1: none).
int32_t findActor() {
  for (int32_t e = 0; e < 1024; ++e) {
    const ClientEntity* cent = CG_GetEntity(e);
    if (cent && cent->currentState.eType == ET_ACTOR && Com_GetClientDObj(e, 0)) return e;
  }
  return -1;
}

TEST(ControllersStartup, APlantedActorsRootIsTurnedAndSunkBeforeItsModelIsDrawn) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    setDvar(TEST_LEVEL_ACTOR_MODEL_DVAR, 1);  // the actor spawns with its body
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    int32_t actor = -1;
    for (int32_t i = 0; i < 100 && (actor = findActor()) < 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_GE(actor, 0) << "the level's actor has a client model";
    setDvar(TEST_LEVEL_PLACE_ACTOR_DVAR, 1);  // before the player's view
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));

    constexpr float HEIGHT = -4.0f, PITCH = 20.0f, ROLL = 10.0f;
    SV_WaitServer();
    GameEntity* ent = G_GetEntity(uint32_t(actor));
    ASSERT_NE(ent, nullptr);
    auto* plant = const_cast<PlantRecord*>(Plant_OfEntity(ent));
    ASSERT_NE(plant, nullptr);
    plant->fade.holdFlags[0] = 1;  // a corpse plant: held at its values
    plant->fade.active = 1;
    plant->fade.duration = 0;
    plant->height = HEIGHT;
    plant->pitch = PITCH;
    plant->roll = ROLL;
    const ClientEntity* cent = CG_GetEntity(actor);
    for (int32_t i = 0; i < 100 && cent->actorFadeMode != 2; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(cent->actorFadeMode, 2) << "the plant reached the client game";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));

    // The frame's skeleton of the model, posed whole by the client game.
    DObj* obj = Com_GetClientDObj(actor, 0);
    ASSERT_NE(obj, nullptr);
    uint32_t stamp = 0;
    ASSERT_TRUE(CG_GetSkelTimeStamp(&stamp));
    DObjLock(obj);
    const DObjAnimMat* mats = DObjSkelIsValid(obj, stamp) ? DObjGetBoneMatrices(obj) : nullptr;
    // The skeleton of a model without a tree is placed in the world; the
    // root is read back in model space.
    DObjAnimMat root{};
    if (mats) DObjSkelBoneToModel(obj, &mats[0], &root);
    const bool rootPosed = mats && DObjSkelIsBoneUpToDate(obj, 0);
    DObjUnlock(obj);
    ASSERT_TRUE(rootPosed) << "the frame's skeleton holds the root";
    const float a = PITCH * 3.14159265f / 360.0f, b = ROLL * 3.14159265f / 360.0f;
    const float want[4] = {std::sin(b) * std::cos(a), std::cos(b) * std::sin(a), -std::sin(b) * std::sin(a),
                           std::cos(b) * std::cos(a)};
    const float len = std::sqrt(root.quat[0] * root.quat[0] + root.quat[1] * root.quat[1] +
                                root.quat[2] * root.quat[2] + root.quat[3] * root.quat[3]);
    ASSERT_GT(len, 0.0f);
    EXPECT_NEAR(std::fabs(want[0] * root.quat[0] + want[1] * root.quat[1] + want[2] * root.quat[2] +
                          want[3] * root.quat[3]) /
                    len,
                1.0f, 1e-4f)
        << "the root turned by the plant's pitch and roll";
    EXPECT_NEAR(root.trans[2], HEIGHT, 1e-3f) << "and sunk by its height";
  });
}

}  // namespace
