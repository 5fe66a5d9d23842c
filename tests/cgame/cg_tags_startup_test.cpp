// Tag queries through the engine's real start-up and frame on the built-in
// test level: an entity of the server game with a client model is posed in
// the client's skeleton scratch (the hook the client installs at its
// start-up), once a frame, and its tag stands where the entity's placement
// puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_tags.h"
#include "client/cl_main.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "xmodel_builder.h"

namespace {

TEST(TagsStartup, AnEntitysTagIsPosedInTheClientsScratchOnceAFrame) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());

    XModelBuilder models;
    XModel* model = models.model("tags_startup", {"tag_origin", "tag_top", "tag_side"});
    const float top[3] = {0.0f, 0.0f, 64.0f};
    const float side[3] = {8.0f, 0.0f, 0.0f};
    XModelBuilder::setLocalPose(model, 1, top);
    XModelBuilder::setLocalPose(model, 2, side);
    XModelBuilder::computeBasePose(model);

    SV_WaitServer();
    const GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player && player->client);
    GameEntity* ent = G_Spawn();
    const int32_t num = int32_t(ent - G_GetEntity(0));
    ent->s.number = int16_t(num);
    const float at[3] = {player->currentOrigin[0] + 120.0f, player->currentOrigin[1] - 40.0f,
                         player->currentOrigin[2]};
    G_SetOrigin(ent, at);
    ent->pos.trType = TR_STATIONARY;
    std::memcpy(ent->pos.trBase, at, sizeof(at));
    ent->apos.trType = TR_STATIONARY;
    ent->apos.trBase[1] = 90.0f;
    G_LinkEntity(ent);
    DObjModelEntry entry{model, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, num), nullptr);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    const ClientEntity* cent = CG_GetEntity(num);
    ASSERT_NEAR(cent->lerpOrigin[0], at[0], 0.01f) << "the entity reached the client";

    // The side tag of a model turned 90 degrees: its forward is +y.
    const uint32_t usedBefore = CL_GetSkelUsed();
    float pos[3];
    ASSERT_TRUE(CG_GetEntityTagPos(0, num, "tag_side", pos));
    EXPECT_NEAR(pos[0], at[0], 0.01f);
    EXPECT_NEAR(pos[1], at[1] + 8.0f, 0.01f);
    EXPECT_NEAR(pos[2], at[2] + 64.0f, 0.01f);
    const uint32_t usedOnce = CL_GetSkelUsed();
    EXPECT_GT(usedOnce, usedBefore) << "the skeleton lives in the client's scratch";
    DObj* obj = Com_GetClientDObj(num, 0);
    EXPECT_TRUE(CG_DObjPrepareBone(obj, 2)) << "posed in this frame";
    ASSERT_TRUE(CG_GetEntityTagPos(0, num, "tag_top", pos));
    EXPECT_NEAR(pos[2], at[2] + 64.0f, 0.01f);
    EXPECT_EQ(CL_GetSkelUsed(), usedOnce) << "one skeleton a frame";
    uint8_t bone = 0;
    ASSERT_TRUE(CG_GetEntityTagBoneIndex(0, num, "tag_top", &bone));
    EXPECT_EQ(bone, 1);
    EXPECT_STREQ(ScrString_GetText(CG_GetEntityBoneName(0, num, bone)), "tag_top");

    // The next frame's scratch: the model is posed again when asked.
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_FALSE(CG_DObjPrepareBone(obj, 2)) << "a new frame starts unposed";
    ASSERT_TRUE(CG_GetEntityTagPos(0, num, "tag_side", pos));
    EXPECT_NEAR(pos[1], at[1] + 8.0f, 0.01f);

    SV_WaitServer();
    Com_SafeClientDObjFree(num);
    G_FreeEntity(ent);
  });
}

}  // namespace
