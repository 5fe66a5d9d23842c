// Actors and lasers through the engine's real start-up and frame on the
// built-in test level: an actor entity of the server game (its state block
// written by the test while the AI writes none) with a client model of the
// spine, neck, head, eye and laser bones turns its head toward the player
// and back, and its laser draws one beam a frame from "tag_laser".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cg_level_frames.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/r_standin.h"
#include "server/sv_configstrings.h"
#include "server/sv_public.h"
#include "xmodel_builder.h"

namespace {

void setLookAt(GameEntity* ent, uint16_t n) { std::memcpy(ent->s.typeData + CG_ACTOR_LOOK_AT_OFFSET, &n, 2); }

// Frames until the condition holds, at most `limit` of them.
template <typename F>
bool runUntil(int32_t limit, F done) {
  for (int32_t i = 0; i < limit; ++i) {
    if (done()) return true;
    CgTest_RunFrames(1);
    if (::testing::Test::HasFatalFailure()) return false;
  }
  return done();
}

TEST(ActorStartup, AnActorTurnsItsHeadToThePlayerAndBackAndDrawsItsLaser) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    // The map start's table: the zone's default laser, no map lasers.
    ASSERT_NE(CG_GetLaser(0), nullptr);
    EXPECT_EQ(CG_GetLaser(1), nullptr) << "an empty configstring leaves no laser";

    XModelBuilder models;
    XModel* model = models.model("actor_startup", {"j_mainroot", "j_spinelower", "j_spineupper", "j_neck", "j_head",
                                                   "j_eyeball_le", "j_eyeball_ri", "tag_eye", "tag_laser"},
                                 1, {1, 1, 1, 1, 1, 2, 3, 7});
    const float poses[8][3] = {{0, 0, 40}, {0, 0, 10}, {0, 0, 10}, {0, 0, 6},
                               {2, 1, 2},  {2, -1, 2}, {3, 0, 2},  {20, 0, 10}};
    for (int32_t i = 0; i < 8; ++i) XModelBuilder::setLocalPose(model, i + 1, poses[i]);
    XModelBuilder::computeBasePose(model);

    SV_WaitServer();
    const GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player && player->client);
    GameEntity* actor = G_Spawn();
    const int32_t num = int32_t(actor - G_GetEntity(0));
    actor->s.number = int16_t(num);
    actor->eType = actor->s.eType = 13;
    actor->s.eFlags |= 0x10000;  // carries a laser
    setLookAt(actor, 3999);
    // Beside the player, facing along +x; the player stands at its right.
    const float at[3] = {player->currentOrigin[0] - 150.0f, player->currentOrigin[1] + 150.0f,
                         player->currentOrigin[2]};
    G_SetOrigin(actor, at);
    actor->pos.trType = TR_STATIONARY;
    std::memcpy(actor->pos.trBase, at, sizeof(at));
    G_LinkEntity(actor);
    DObjModelEntry entry{model, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, num), nullptr);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    const ClientEntity* cent = CG_GetEntity(num);
    {
      const ServerSnapshot* snap = CG_GetClientGameState(0)->snap;
      std::string list;
      for (int32_t i = 0; snap && i < snap->entityCount; ++i) list += std::to_string(snap->entities[i]) + " ";
      ASSERT_EQ(cent->nextState.eType, 13) << "the actor reached the client " << num << ": " << list
                                           << " linked " << int(actor->linkFlags) << " sv " << int(actor->svFlags);
    }
    EXPECT_EQ(cent->actorSlot, CG_HEAD_LOOK_NO_SLOT);

    // One beam a frame from the laser tag, along the model's forward axis.
    for (int32_t i = 0; i < 3; ++i) {
      FX_ClearBeams();
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      ASSERT_EQ(size_t(FX_GetBeams()->count), 1u) << "frame " << i;
    }
    const FxBeamList& beams = *FX_GetBeams();
    EXPECT_NEAR(beams.beams[0].start[0], at[0] + 20.0f, 0.5f);
    EXPECT_NEAR(beams.beams[0].start[2], at[2] + 40.0f + 10.0f, 0.5f);
    EXPECT_GT(beams.beams[0].end[0], beams.beams[0].start[0]);

    // Told to look at the player: the bones turn over the frames, each
    // within its limits around its parent, the head toward the player.
    SV_WaitServer();
    setLookAt(actor, 0);
    auto head = [&]() -> const CgHeadLook* { return CG_GetHeadLook(cent->actorSlot); };
    EXPECT_TRUE(runUntil(200, [&] { return head() && head()->bones[3].angles[1] < -30.0f; }))
        << "the head turned right";
    ASSERT_NE(head(), nullptr);
    float parent[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < CG_HEAD_LOOK_BONES; ++i) {
      for (int32_t a = 0; a < 3; ++a)
        EXPECT_LE(std::fabs(head()->bones[i].angles[a] - parent[a]), cg_headLookLimits[i].limit[a] + 1e-3f);
      std::memcpy(parent, head()->bones[i].angles, sizeof(parent));
    }
    // The bones' rotations follow at their turn speed.
    EXPECT_TRUE(runUntil(200, [&] { return head() && std::fabs(head()->bones[1].quat[3]) < 0.995f; }))
        << "the upper spine turned";

    // The look ends: back to rest and the slot is freed.
    SV_WaitServer();
    setLookAt(actor, 3999);
    EXPECT_TRUE(runUntil(200, [&] { return cent->actorSlot == CG_HEAD_LOOK_NO_SLOT; }));

    // The overhead icon: configstring 5359 + index names its material; an
    // index whose configstring lies past the table draws nothing.
    // Zeroed storage of a loaded material's size: the render thread's 2D pass
    // reads its texture table (none).
    alignas(16) static unsigned char iconMaterial[512];
    R_StandInSetMaterialLookup([](const char* name) -> Material* {
      return std::strcmp(name, "hud_icon_test") == 0 ? reinterpret_cast<Material*>(iconMaterial) : nullptr;
    });
    SV_WaitServer();
    SV_SetConfigstring(CS_ACTOR_ICONS + 1, "hud_icon_test");
    actor->s.typeData[CG_ACTOR_ICON_BYTE] = 1;
    actor->s.typeData[CG_ACTOR_ICON_MODE_BYTE] = CG_ACTOR_ICON_SHOWN;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    auto sprites = [] {
      FX_StandInRecorder().clear();
      FX_StandInRecorder().enable(true);
      CgTest_RunFrames(1);
      FX_StandInRecorder().enable(false);
      int32_t n = 0;
      for (const StandInCall& c : FX_StandInRecorder().calls())
        if (c.name == "FX_DrawSprite") ++n;
      return n;
    };
    EXPECT_EQ(sprites(), 1);
    const struct {
      uint8_t index, mode;
    } hidden[] = {{1, 1}, {0, 2}, {200, 2}, {255, 2}};
    for (const auto& h : hidden) {
      SV_WaitServer();
      actor->s.typeData[CG_ACTOR_ICON_BYTE] = h.index;
      actor->s.typeData[CG_ACTOR_ICON_MODE_BYTE] = h.mode;
      CgTest_RunFrames(1);
      EXPECT_EQ(sprites(), 0) << int(h.index) << " " << int(h.mode);
    }
    R_StandInSetMaterialLookup(nullptr);

    SV_WaitServer();
    Com_SafeClientDObjFree(num);
    G_FreeEntity(actor);
  });
}

}  // namespace
