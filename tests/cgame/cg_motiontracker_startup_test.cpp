// The motion tracker through the engine's real start-up on the built-in
// test level: once the level gives the player its motion-tracker weapon
// (whose arms carry the tracker's screen), an actor the compass keeps in
// front of the player is pinged once per sweep by the client-game frame,
// its blip fades over "motionTrackerPingFadeTime", and the frame's draw
// fills the translucent code-mesh buffer with the background on the arms'
// screen tags, the blip and the sweep ring, which the view's draw-list
// stage moves into draw list 16 in drawing order. Nothing here installs
// the tracker's hooks: the engine's start-up does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "cg_codemesh_quads.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

int32_t g_walk = 0;

// The compass sees an enemy 400 units in front of the view, stepping
// across it a little each frame (as the entity pass would record it).
void walkActor() {
  const ClientGameState* cgs = CG_GetClientGameState(0);
  CgCompassActorRecord* a = CG_GetCompassActor(0, 5);
  ASSERT_NE(a, nullptr);
  const float yaw = cgs->viewAngles[1] * 3.14159265f / 180.0f;
  const float side = float(g_walk++ % 40 - 20) * 2.0f;
  a->lastPos[0] = cgs->refdef.origin[0] + std::cos(yaw) * 400.0f + std::sin(yaw) * side;
  a->lastPos[1] = cgs->refdef.origin[1] + std::sin(yaw) * 400.0f - std::cos(yaw) * side;
  a->lastPos[2] = cgs->refdef.origin[2];
  a->lastUpdate = cgs->time;
  a->flags = CG_COMPASS_FLAG_ENEMY;
}

void runFrame() {
  ASSERT_NO_FATAL_FAILURE(walkActor());
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
}

int32_t gameTime() { return CG_GetClientGameState(0)->time; }

// The quads of draw list 16 of the frame the backend took last, checked to
// be in drawing order (keys ascending).
std::vector<std::string> list16Quads() {
  std::vector<std::string> out;
  const GfxBackEndData* frame = R_GetExecutingFrameData();
  const GfxViewInfo* view = frame ? frame->views[0] : nullptr;
  if (!view) return out;
  const GfxDrawList& list = view->drawLists.lists[16];
  for (uint32_t i = 0; i < list.codeMeshCount; ++i) {
    if (i > 0) {
      EXPECT_LE(list.codeMeshSurfs[i - 1].sortKey, list.codeMeshSurfs[i].sortKey) << "drawing order";
    }
    out.push_back(CgTest_QuadLine(list.codeMeshSurfs[i]));
  }
  return out;
}

TEST(MotionTrackerStartup, AnActorInFrontIsPingedOncePerSweepAndTheFrameDrawsItsBlip) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);
    Dvar_SetFloat(Dvar_FindVar("motionTrackerSweepInterval"), 1.0f);
    Dvar_SetFloat(Dvar_FindVar("motionTrackerPingFadeTime"), 0.6f);
    const CgMotionTrackerHooks& hooks = CG_GetMotionTrackerHooks();
    ASSERT_NE(hooks.hasTrackerScreen, nullptr) << "the start-up installed the tracker's hooks";
    EXPECT_FALSE(CG_MotionTrackerIsActive(0)) << "no tracker before the level arms the player";

    // The level gives the player its tracker weapon.
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_GIVE_TRACKER_DVAR + " 1\n").c_str());
    const ClientGameState* cgs = CG_GetClientGameState(0);
    for (int32_t i = 0; i < 100 && BG_GetWeaponIndex(cgs->predictedPlayerState.weapon) == 0; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    const uint32_t tracker = BG_FindWeaponByName(TEST_LEVEL_TRACKER);
    ASSERT_NE(tracker, 0u) << "the level's tracker weapon is registered";
    ASSERT_EQ(BG_GetWeaponIndex(cgs->predictedPlayerState.weapon), tracker) << "the level armed the player";
    for (int32_t i = 0; i < 20 && !CG_MotionTrackerIsActive(0); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(CG_MotionTrackerIsActive(0)) << "the arms carry the tracker's screen";
    float tl[3], bl[3], br[3];
    ASSERT_TRUE(hooks.screenTags(0, tl, bl, br)) << "hand 0's screen tags";
    float h = 0.0f, w = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
      h += (tl[i] - bl[i]) * (tl[i] - bl[i]);
      w += (bl[i] - br[i]) * (bl[i] - br[i]);
    }
    EXPECT_NEAR(std::sqrt(h), TEST_LEVEL_TRACKER_SCREEN_SIZE, 1e-3f);
    EXPECT_NEAR(std::sqrt(w), TEST_LEVEL_TRACKER_SCREEN_SIZE, 1e-3f);

    // Watch the pings over three sweeps of game time.
    const CgMotionTracker* t = CG_GetMotionTracker(0);
    std::vector<int32_t> pings;
    const int32_t start = gameTime();
    for (int32_t i = 0; i < 400 && gameTime() - start < 3000; ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrame());
      const int32_t at = t->blips[5][0].pingTime;
      if (at != 0 && (pings.empty() || pings.back() != at)) pings.push_back(at);
    }
    EXPECT_TRUE(t->active);
    ASSERT_GE(pings.size(), 2u);
    EXPECT_LE(pings.size(), 4u);
    for (size_t i = 1; i < pings.size(); ++i)
      EXPECT_NEAR(pings[i] - pings[i - 1], 1000, 150) << "one ping per sweep";

    // The frame's draw: the background, the blip while it lives, the ring.
    bool sawBlip = false, sawFadedOut = false, sawBackground = false, sawRing = false;
    for (int32_t i = 0; i < 400 && !(sawBlip && sawFadedOut); ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrame());
      const int32_t age = gameTime() - t->blips[5][0].pingTime;
      int32_t blips = 0, quads = 0;
      for (const std::string& line : list16Quads()) {
        ++quads;
        if (line.find(" 0.8 0.8 ") != std::string::npos) ++blips;  // ping size 0.2 of a screen 4 high
        if (line.find(" 4 4 ") != std::string::npos) sawBackground = true;
      }
      if (quads > 1 + blips) sawRing = true;
      if (age > 150 && age < 450) sawBlip = sawBlip || blips > 0;
      if (age >= 600 && age < 1000) {
        EXPECT_EQ(blips, 0) << "faded out after the fade time, age " << age;
        sawFadedOut = true;
      }
    }
    EXPECT_TRUE(sawBackground);
    EXPECT_TRUE(sawBlip);
    EXPECT_TRUE(sawFadedOut);
    EXPECT_TRUE(sawRing);

    // A weapon that shows no arms takes the screen away.
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_GIVE_RIFLE_DVAR + " 1\n").c_str());
    const uint32_t rifle = BG_FindWeaponByName(TEST_LEVEL_RIFLE);
    for (int32_t i = 0; i < 100 && BG_GetWeaponIndex(cgs->predictedPlayerState.weapon) != rifle; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(BG_GetWeaponIndex(cgs->predictedPlayerState.weapon), rifle);
    EXPECT_FALSE(CG_MotionTrackerIsActive(0)) << "the rifle carries no tracker";

    SV_WaitServer();
    Dvar_SetFloat(Dvar_FindVar("motionTrackerSweepInterval"), 3.5f);
    Dvar_SetFloat(Dvar_FindVar("motionTrackerPingFadeTime"), 3.0f);
  });
}

}  // namespace
