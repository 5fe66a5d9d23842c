// The motion tracker on its own: pings by the sweep (in front only, once
// per sweep), the pong's pitch by distance and enemies on screen and only
// for the first enemy of a sweep, the segment budget, the blips' fade-in and
// fade-out, the arc smear while turning, the screen drawn from the three
// tags into the code-mesh buffer, and what stops the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cgame/cg_event_services.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "cg_codemesh_quads.h"
#include "renderer/r_standin.h"

namespace {

CgCompassActor g_actors[CG_COMPASS_ACTORS];
bool g_screen = true;
bool g_enabled = true;
bool g_tags = true;
std::vector<float> g_pongs;

const CgMotionTrackerHooks HOOKS = {
    [](int32_t) -> const CgCompassActor* { return g_actors; },
    [](int32_t) { return g_screen; },
    [](int32_t) { return g_enabled; },
    [](int32_t, float tl[3], float bl[3], float br[3]) {
      if (!g_tags) return false;
      // A screen 1 wide and 1 high standing in the x-z plane.
      const float t[3] = {0, 0, 1}, b[3] = {0, 0, 0}, r[3] = {-1, 0, 0};
      for (int32_t i = 0; i < 3; ++i) {
        tl[i] = t[i];
        bl[i] = b[i];
        br[i] = r[i];
      }
      return true;
    },
    [](int32_t) { return 100; },
    [](int32_t, const float*, float pitch) { g_pongs.push_back(pitch); },
};

void setDvar(const char* name, float value) { Dvar_SetFloat(Dvar_FindVar(name), value); }

class MotionTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterMotionTrackerDvars();
    for (CgCompassActor& a : g_actors) a = CgCompassActor{};
    g_screen = g_enabled = g_tags = true;
    g_pongs.clear();
    setDvar("motionTrackerRange", 1300.0f);
    setDvar("motionTrackerSweepInterval", 3.5f);
    setDvar("motionTrackerSweepSpeed", 2000.0f);
    setDvar("motionTrackerPingFadeTime", 3.0f);
    setDvar("motionTrackerPingSize", 0.2f);
    setDvar("motionTrackerCenterX", 0.0f);
    setDvar("motionTrackerCenterY", -0.37f);
    setDvar("motionTrackerPingPitchBase", 1.0f);
    setDvar("motionTrackerPingPitchNearby", 2.0f);
    setDvar("motionTrackerPingPitchAddPerEnemy", 0.0f);
    CG_SetMotionTrackerHooks(&HOOKS);
    CG_MotionTrackerReset();
    cgs = CG_GetClientGameState(0);
    ASSERT_NE(cgs, nullptr);
    cgs->time = 1000;
    cgs->frameTime = 50;
    for (float& v : cgs->refdef.origin) v = 0.0f;
    for (float& v : cgs->viewAngles) v = 0.0f;
    R_StandInRecorder().clear();
    R_StandInRecorder().enable(false);
    setCapacity(-1);
  }
  void TearDown() override {
    CG_MotionTrackerReset();
    CG_SetMotionTrackerHooks(nullptr);
    R_StandInRecorder().enable(false);
    R_StandInRecorder().clear();
    setCapacity(-1);
  }
  // Room for that many quads in the translucent buffer (-1: its own limits).
  static void setCapacity(int32_t quads) {
    static int32_t limits[R_CODE_MESH_BUFFER_COUNT][4];
    for (auto& row : limits)
      for (int32_t& l : row) l = -1;
    if (quads >= 0) {
      limits[R_CODE_MESH_TRANSLUCENT][0] = quads;
      limits[R_CODE_MESH_TRANSLUCENT][1] = 4 * quads;
      limits[R_CODE_MESH_TRANSLUCENT][2] = 6 * quads;
    }
    RCodeMeshTestControls controls{};
    controls.limits = limits;
    R_SetCodeMeshTestControls(&controls);
  }
  // Frames of 50 ms; the compass refreshes every actor it has.
  void frames(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      cgs->time += cgs->frameTime;
      for (CgCompassActor& a : g_actors)
        if (a.lastUpdate) a.lastUpdate = cgs->time;
      CG_MotionTrackerUpdate(0);
    }
  }
  static void actor(int32_t slot, float x, float y, bool enemy) {
    g_actors[slot] = CgCompassActor{1, {x, y}, enemy ? CG_COMPASS_ACTOR_ENEMY : 0u};
  }
  const CgMotionTrackerBlip& blip(int32_t slot, int32_t which = 0) { return CG_GetMotionTracker(0)->blips[slot][which]; }
  // The code-mesh quads of one draw (those of the blip material, or all).
  static std::vector<std::string> drawnQuads() {
    R_BeginCodeMeshFrame();
    CG_MotionTrackerDraw(0);
    return CgTest_TranslucentQuads();
  }
  static float alphaOf(const std::string& quad) {
    // "R_AddCodeMeshQuad buffer x y z w h alpha"
    int32_t buffer;
    float x, y, z, w, h, a;
    EXPECT_EQ(std::sscanf(quad.c_str(), "R_AddCodeMeshQuad %d %f %f %f %f %f %f", &buffer, &x, &y, &z, &w, &h, &a), 7)
        << quad;
    return a;
  }
  ClientGameState* cgs = nullptr;
};

TEST_F(MotionTrackerTest, TheSweepPingsAnActorAheadOncePerSweepAndNeverOneBehind) {
  actor(0, 500, 0, false);   // ahead
  actor(1, -500, 0, false);  // directly behind
  actor(2, 400, 800, false);  // 63 degrees to the left: inside 70
  actor(3, 100, 800, false);  // 83 degrees: outside
  int32_t pings0 = 0, last0 = 0;
  for (int32_t i = 0; i < 2 * 70 + 2; ++i) {  // a little over two sweeps of 3.5 s
    frames(1);
    if (blip(0).pingTime != last0) {
      ++pings0;
      last0 = blip(0).pingTime;
    }
  }
  EXPECT_EQ(pings0, 2) << "one ping per sweep";
  EXPECT_EQ(blip(1).pingTime, 0) << "behind the player";
  EXPECT_NE(blip(2).pingTime, 0);
  EXPECT_EQ(blip(3).pingTime, 0);
  EXPECT_NE(blip(0, 1).pingTime, 0) << "the second ping keeps the first as the previous blip";
  EXPECT_NEAR(blip(0).distance, 500.0f, 1e-3f);
  EXPECT_NEAR(blip(2).yaw, std::atan2(800.0f, 400.0f) * 180.0f / 3.14159265f, 1e-3f);
}

TEST_F(MotionTrackerTest, StaleAndHiddenActorsAreNotPinged) {
  actor(0, 300, 0, true);
  g_actors[0].flags |= CG_COMPASS_ACTOR_HIDDEN;
  actor(1, 300, 10, true);
  frames(10);
  EXPECT_EQ(blip(0).pingTime, 0);
  EXPECT_NE(blip(1).pingTime, 0);
  // The compass saw the actor 800 ms ago (pinged) or 801 (not).
  for (const int32_t age : {800, 801}) {
    CG_MotionTrackerReset();
    for (CgCompassActor& a : g_actors) a = CgCompassActor{};
    g_actors[2] = CgCompassActor{cgs->time - age, {200, 0}, CG_COMPASS_ACTOR_ENEMY};
    CG_MotionTrackerSweepPings(0, 0.0f, 0.5f);
    EXPECT_EQ(blip(2).pingTime != 0, age == 800) << age;
  }
}

TEST_F(MotionTrackerTest, ThePongPitchRisesWithClosenessAndEnemiesOnScreen) {
  // An enemy straight ahead at distance 0: the nearby pitch, scaled by the
  // enemies on screen.
  struct Case {
    float x;
    int32_t extraEnemies;
    float addPerEnemy;
    float pitch;
  };
  // The corner distance with the default centre: sqrt(0.87^2 + 0.5^2).
  const float corner = std::sqrt(0.87f * 0.87f + 0.5f * 0.5f);
  const float f = 300.0f / (corner * 1300.0f);
  const Case cases[] = {
      {0, 0, 0.0f, 2.0f},
      {0, 1, 0.5f, 3.0f},
      {0, 2, 0.25f, 3.0f},
      {300, 0, 0.0f, (1 - f) * 2.0f + f * 1.0f},
  };
  for (const Case& c : cases) {
    CG_MotionTrackerReset();
    g_pongs.clear();
    for (CgCompassActor& a : g_actors) a = CgCompassActor{};
    setDvar("motionTrackerPingPitchAddPerEnemy", c.addPerEnemy);
    actor(0, c.x, 0, true);
    for (int32_t e = 0; e < c.extraEnemies; ++e) actor(1 + e, 200, float(e * 20), true);
    g_actors[0].lastUpdate = g_actors[1].lastUpdate = g_actors[2].lastUpdate = cgs->time;
    CG_MotionTrackerPing(0, 0);
    ASSERT_EQ(g_pongs.size(), 1u) << c.x;
    EXPECT_NEAR(g_pongs[0], c.pitch, 1e-4f) << c.x << " " << c.extraEnemies;
  }
}

TEST_F(MotionTrackerTest, OnlyTheFirstEnemyPingOfASweepPongsAndFriendsNever) {
  actor(0, 200, 0, false);
  actor(1, 300, 0, true);
  actor(2, 600, 0, true);
  actor(3, 900, 0, true);
  frames(70);  // one whole sweep
  EXPECT_NE(blip(3).pingTime, 0);
  EXPECT_EQ(g_pongs.size(), 1u);
  frames(70);
  EXPECT_EQ(g_pongs.size(), 2u) << "the next sweep pongs again";
  for (CgCompassActor& a : g_actors) a.flags = 0;
  frames(70);
  EXPECT_EQ(g_pongs.size(), 2u) << "friendly pings are silent";
}

TEST_F(MotionTrackerTest, TheSegmentBudgetSharesTheBufferAmongLiveBlips) {
  struct Case {
    int32_t blips;
    int32_t segments;
  };
  const Case cases[] = {{0, 32}, {1, 32}, {275, 32}, {276, 31}, {300, 29}, {8826, 1}};
  for (const Case& c : cases) EXPECT_EQ(CG_MotionTrackerSegmentsPerBlip(c.blips), c.segments) << c.blips;
}

TEST_F(MotionTrackerTest, ABlipFadesInOverItsFirst100MsAndOutOverTheFadeTime) {
  actor(0, 600, 0, true);
  CgMotionTracker* t = CG_GetMotionTracker(0);
  t->active = 1;
  t->changeTime = 0;  // the screen long faded in
  CG_MotionTrackerPing(0, 0);
  const int32_t pinged = cgs->time;
  struct Case {
    int32_t age;
    float scale;  // of the alpha at full strength
  };
  // A point blip: one segment of no length (no edge), its alpha the fade.
  const Case cases[] = {{0, 0.0f}, {25, 0.25f * (1 - 25 / 3000.0f)}, {50, 0.5f * (1 - 50 / 3000.0f)},
                        {1500, 0.5f}, {2999, 1 / 3000.0f}, {3000, -1}};
  for (const Case& c : cases) {
    cgs->time = pinged + c.age;
    std::vector<float> blipAlphas;
    for (const std::string& q : drawnQuads())
      if (q.find(" 0.2 0.2 ") != std::string::npos) blipAlphas.push_back(alphaOf(q));
    if (c.scale < 0) {
      EXPECT_TRUE(blipAlphas.empty()) << "a blip past the fade time is not drawn";
      continue;
    }
    ASSERT_EQ(blipAlphas.size(), 1u) << c.age;
    EXPECT_NEAR(blipAlphas[0], c.scale, 2e-4f) << c.age;
  }
}

TEST_F(MotionTrackerTest, TheScreenDrawsTheBackgroundTheBlipsAndTheRingsIntoTheTranslucentBuffer) {
  actor(0, 600, 0, true);
  frames(2);  // activates; the ring has not reached the actor
  CgMotionTracker* t = CG_GetMotionTracker(0);
  ASSERT_TRUE(t->active);
  frames(8);  // 500 ms: faded in, the actor pinged
  ASSERT_NE(blip(0).pingTime, 0);
  cgs->time += 200;
  const std::vector<std::string> quads = drawnQuads();
  // The draw gave its claim back.
  CodeMeshBuffer* held = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &held));
  R_UnlockCodeMeshBuffer(held);
  // The background of the whole screen at its centre, the blip, and two
  // rings while the sweep is in its first quarter.
  ASSERT_GE(quads.size(), 3u);
  EXPECT_EQ(quads.front().substr(0, 36), "R_AddCodeMeshQuad 0 -0.5 0 0.5 1 1 1");
  EXPECT_EQ(t->aspect, 1.0f);
  int32_t blips = 0;
  for (const std::string& q : quads)
    if (q.find(" 0.2 0.2 ") != std::string::npos) ++blips;
  EXPECT_EQ(blips, 1);
  const size_t rings = quads.size() - 1 - size_t(blips);
  EXPECT_EQ(rings, CG_MotionTrackerSweepFraction() < 0.25f ? 2u : 1u);
}

TEST_F(MotionTrackerTest, MissingTagsAHeldBufferOrAFullMeshStopTheDrawing) {
  actor(0, 600, 0, true);
  CG_GetMotionTracker(0)->active = 1;
  CG_MotionTrackerPing(0, 0);
  cgs->time += 500;
  g_tags = false;
  EXPECT_TRUE(drawnQuads().empty());
  g_tags = true;
  R_SetCodeMeshOwnerForTest(R_CODE_MESH_TRANSLUCENT, 7);
  EXPECT_TRUE(drawnQuads().empty());
  R_SetCodeMeshOwnerForTest(R_CODE_MESH_TRANSLUCENT, 0);
  setCapacity(0);
  EXPECT_TRUE(drawnQuads().empty()) << "no room for the background";
  setCapacity(1);
  EXPECT_EQ(drawnQuads().size(), 1u) << "only the background";
  setCapacity(-1);
  EXPECT_GE(drawnQuads().size(), 3u);
  // The claim was given back each time.
  EXPECT_GE(drawnQuads().size(), 3u);
}

TEST_F(MotionTrackerTest, TurningSmearsTheBlipOverTheAnglesItCovered) {
  actor(0, 600, 0, true);
  CG_MotionTrackerPing(0, 0);
  EXPECT_FLOAT_EQ(blip(0).arcStart, 0.0f);
  EXPECT_FLOAT_EQ(blip(0).arcEnd, 0.0f);
  cgs->viewAngles[1] = 30.0f;  // the blip is now 330 degrees from the view
  CG_MotionTrackerUpdateBlipArcs(0);
  EXPECT_FLOAT_EQ(std::fmod(blip(0).arcStart + 360.0f, 360.0f), 330.0f);
  EXPECT_FLOAT_EQ(blip(0).arcEnd, 0.0f);
  cgs->viewAngles[1] = -20.0f;  // 20 degrees: past the end
  CG_MotionTrackerUpdateBlipArcs(0);
  EXPECT_FLOAT_EQ(blip(0).arcEnd, 20.0f);
}

TEST_F(MotionTrackerTest, TheTrackerFadesOutFor500MsAfterItIsNoLongerAllowedThenRestartsItsSweep) {
  frames(4);
  CgMotionTracker* t = CG_GetMotionTracker(0);
  ASSERT_TRUE(t->active);
  const float running = CG_MotionTrackerSweepFraction();
  EXPECT_GT(running, 0.0f);
  g_enabled = false;
  frames(1);
  EXPECT_FALSE(t->active);
  EXPECT_GT(CG_MotionTrackerSweepFraction(), running) << "still sweeping while it fades";
  const float fading = CG_MotionTrackerSweepFraction();
  frames(12);  // past 500 ms
  const float stopped = CG_MotionTrackerSweepFraction();
  EXPECT_GT(stopped, fading);
  frames(5);
  EXPECT_EQ(CG_MotionTrackerSweepFraction(), stopped) << "no longer updated";
  g_enabled = true;
  frames(1);
  EXPECT_TRUE(t->active);
  EXPECT_NEAR(CG_MotionTrackerSweepFraction(), 50.0f / 3500.0f, 1e-6f) << "restarted at 0 on activation";
}

}  // namespace
