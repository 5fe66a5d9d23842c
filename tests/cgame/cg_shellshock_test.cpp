// Shell shock on the client: look control in and out of its fade, the view
// kick's noise path (its start point from the duration, a negative rate),
// the blur and flash screen steps with their two-frame capture hand-off,
// the view-kick rotation and the save value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_player_state.h"
#include "bgame/bg_shock.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_public.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "renderer/r_standin.h"

namespace {

// Drives the client's shell shock for local client 0 with made-up times and parameters and checks
// the numbers it produces. A test writes a shock into the predicted player state with give(), runs
// CG_UpdateShellShock, then reads the shock state, the hand-off values and the speeds a hook
// stores in these two globals. Screen effects are a separate step: screenStep() records the
// renderer commands of one CG_UpdateShockScreen call. The update has to come first, since the
// screen step works from the shock it selected. The start value -1 matches no expected speed, so a
// hook that was not called cannot pass for a limit of 0.
float g_pitchSpeed = -1.0f, g_yawSpeed = -1.0f;

// Every test starts from the same slot 1 parameters at client time 10000 and changes just the ones
// it is about. The helpers return references into the live client state, so a write through them
// takes effect on the next update.
class ShellShockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CG_SetClientHooks(nullptr);
    // Static because the client game is handed its address, which must stay valid until TearDown
    // takes the hooks away. The lambda captures nothing, so it reports through the globals.
    static const CgHandOffHooks HOOKS = [] {
      CgHandOffHooks h{};
      h.setLookControlSpeeds = [](int32_t, float p, float y) {
        g_pitchSpeed = p;
        g_yawSpeed = y;
      };
      return h;
    }();
    CG_SetHandOffHooks(&HOOKS);
    CG_ResetSnapshotState();
    CG_ResetShellShock(0);
    CG_ResetShellHandOff();
    CG_GetFrameState()->thermalActive = false;
    // Late enough that a start time of now minus 2000 is still positive.
    cgs().time = 10000;
    params() = ShockParams{};
    // The blur holds its full amount, blurBlendTime, until 400 ms remain and then shrinks linearly
    // to nothing.
    params().blurBlendFadeTime = 400;
    params().blurBlendTime = 200;
    params().flashWhiteFadeTime = 1000;
    params().flashShotFadeTime = 500;
    params().screenType = SHOCK_SCREEN_BLURRED;
    params().viewKickFadeTime = 300;
    // Noise points per millisecond: 150 ms of shock move 1.5 points along the table.
    params().viewKickRate = 0.01f;
    params().viewKickRadius = 2.0f;
    params().lookControl = 1;
    params().lookControlFadeTime = 500;
    params().lookControlSensitivityScale = 0.5f;
    params().lookControlMaxPitchSpeed = 10.0f;
    params().lookControlMaxYawSpeed = 20.0f;
  }
  void TearDown() override {
    // The hooks, the shock slot and the recorder are global, so they are put back for whatever
    // test runs next in this process.
    CG_SetHandOffHooks(nullptr);
    *BG_GetShockParams(1) = ShockParams{};
    R_StandInRecorder().enable(false);
    R_StandInRecorder().clear();
  }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  static ShockParams& params() { return *BG_GetShockParams(1); }
  static CgShellShockState& shock() { return *CG_GetShellShockState(0); }
  // The server's shock in the player state: slot 1.
  static void give(int32_t start, int32_t duration, int32_t second = -1) {
    // This fills the player state alone; the shock state follows at the next CG_UpdateShellShock.
    PlayerState& ps = cgs().predictedPlayerState;
    ps.shockIndex = 1;
    ps.shockStartTime = start;
    ps.shockDuration[0] = uint16_t(duration);
    // A negative second duration means "same as the first". Durations are stored in 16 bits, so
    // values above 65535 would wrap.
    ps.shockDuration[1] = uint16_t(second < 0 ? duration : second);
  }
  // The screen step's renderer commands of one frame.
  static std::vector<std::string> screenStep() {
    // Cleared before and enabled just around the call, so the lines belong to this one step. They
    // are returned as a copy, which the next clear leaves intact.
    StandInRecorder& r = R_StandInRecorder();
    r.clear();
    r.enable(true);
    CG_UpdateShockScreen(0);
    r.enable(false);
    return r.lines();
  }
};

TEST_F(ShellShockTest, LookControlScalesAndLimitsByTheFadeOfTheRemainingTime) {
  // With f = remaining / 500, capped at 1, the scale is 1 - 0.5 f and the speed limits are 10 / f
  // and 20 / f. Half way, 250 ms remain: f = 0.5, scale 0.75, limits 20 and 40. Outside the shock
  // the scale is 1 and both limits are 0.
  struct Case {
    const char* what;
    int32_t duration, elapsed;
    bool lookControl;
    float scale, pitch, yaw;
  };
  const Case cases[] = {
      // Shorter than the fade: the first frame is already in the fade
      // (f = 200 / 500), and the speeds are divided by f.
      {"shorter than its fade", 200, 0, true, 0.8f, 25.0f, 50.0f},
      {"remaining equal to the fade is not faded", 1500, 1000, true, 0.5f, 10.0f, 20.0f},
      {"well before the fade", 3000, 100, true, 0.5f, 10.0f, 20.0f},
      {"half way through the fade", 1250, 1000, true, 0.75f, 20.0f, 40.0f},
      {"nothing remains", 1000, 1000, true, 1.0f, 0.0f, 0.0f},
      {"without look control", 3000, 100, false, 1.0f, 0.0f, 0.0f},
      {"not started yet", 3000, -5, true, 1.0f, 0.0f, 0.0f},
  };
  // The cases share one state without a reset, so the later rows also show that an update replaces
  // the previous scale and limits.
  for (const Case& c : cases) {
    params().lookControl = c.lookControl ? 1 : 0;
    give(cgs().time - c.elapsed, c.duration);
    CG_UpdateShellShock(0);
    EXPECT_FLOAT_EQ(shock().sensitivityScale, c.scale) << c.what;
    EXPECT_FLOAT_EQ(CG_GetShellHandOff(0)->shockSensitivityScale, c.scale) << c.what;
    EXPECT_FLOAT_EQ(g_pitchSpeed, c.pitch) << c.what;
    EXPECT_FLOAT_EQ(g_yawSpeed, c.yaw) << c.what;
  }
}

TEST_F(ShellShockTest, TheLongerOfTheTwoDurationsDrivesTheLookAndTheNoisePath) {
  // At 600 ms the 500 ms duration is over while the 2000 ms one has 1400 ms left, more than the
  // 500 ms fade, hence the unfaded scale 0.5.
  give(cgs().time - 600, 500, 2000);
  CG_UpdateShellShock(0);
  EXPECT_FLOAT_EQ(shock().sensitivityScale, 0.5f) << "the second duration keeps the look control";
  EXPECT_NE(shock().viewKick[0], 0.0f);
  EXPECT_TRUE(CG_IsShockActive(0) == false) << "the first duration has ended";
}

// The kick the formula gives for a start point and fraction.
float expectedKick(int32_t k, float s, int32_t c, float amplitude) {
  const float (*t)[2] = CG_GetShockNoiseTable();
  // Four neighbouring points shape a cubic between the middle two: s = 0 gives c1 and s = 1 gives
  // c2, so the path is continuous from one start point to the next.
  const float c0 = t[k][c], c1 = t[k + 1][c], c2 = t[k + 2][c], c3 = t[k + 3][c];
  const float A = c3 - c2 + c1 - c0;
  return (((c0 - c1 - A + A * s) * s + (c2 - c0)) * s + c1) * amplitude;
}

TEST_F(ShellShockTest, TheNoiseTableStartsWithItsFixedPointsAndRepeatsTheFirstThree) {
  const float (*t)[2] = CG_GetShockNoiseTable();
  EXPECT_FLOAT_EQ(t[0][0], -0.5636f);
  EXPECT_FLOAT_EQ(t[1][1], -0.7579f);
  EXPECT_FLOAT_EQ(t[3][0], 0.5279f);
  // A start point of up to 127 reads as far as row 130, so rows 128 to 130 must equal rows 0 to 2
  // for the path to wrap without a jump.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t[128 + i][0], t[i][0]);
    EXPECT_EQ(t[128 + i][1], t[i][1]);
  }
  for (int32_t i = 0; i < CG_SHOCK_NOISE_TABLE_SIZE; ++i) {
    EXPECT_LE(std::fabs(t[i][0]), 1.0f);
    EXPECT_LE(std::fabs(t[i][1]), 1.0f);
  }
}

TEST_F(ShellShockTest, TheViewKickStartsAtTheDurationsNoisePointAndANegativeRateWrapsIntoTheTable) {
  // For the plain shock 150 x 0.01 = 1.5 gives point 1 and fraction 0.5, and 1000 x 61 mod 128 is
  // 72, so it starts at 73. With the negative rate, -1.5 floors to -2, not -1: the start is 70 and
  // the fraction stays 0.5.
  struct Case {
    const char* what;
    float rate;
    int32_t duration, elapsed;
    int32_t start;  // (floor(elapsed x rate) + duration x 61) mod 128, Euclidean
    float fraction;
  };
  const Case cases[] = {
      {"a plain shock", 0.01f, 1000, 150, (1 + 72) % 128, 0.5f},
      {"the same rate, another duration", 0.01f, 1001, 150, (1 + 72 + 61) % 128, 0.5f},
      {"a negative rate", -0.01f, 1000, 150, 70, 0.5f},
      // -200 + 122 is -78: the start point is 50, not an index before the table.
      {"a negative rate past the duration's offset", -200.0f, 2, 1, 50, 0.0f},
  };
  params().viewKickFadeTime = 1;  // full amplitude
  std::vector<float> pitches;
  for (const Case& c : cases) {
    params().viewKickRate = c.rate;
    give(cgs().time - c.elapsed, c.duration);
    CG_UpdateShellShock(0);
    EXPECT_NEAR(shock().viewKick[0], expectedKick(c.start, c.fraction, 0, 2.0f), 1e-4f) << c.what;
    EXPECT_NEAR(shock().viewKick[1], expectedKick(c.start, c.fraction, 1, 2.0f), 1e-4f) << c.what;
    pitches.push_back(shock().viewKick[0]);
  }
  EXPECT_NE(pitches[0], pitches[1]) << "one rate, different durations: different noise paths";

  // Past the end the kick stops.
  give(cgs().time - 2000, 1000);
  CG_UpdateShellShock(0);
  EXPECT_EQ(shock().viewKick[0], 0.0f);
  EXPECT_EQ(shock().viewKick[1], 0.0f);
}

TEST_F(ShellShockTest, TheBlurCapturesOnTheFirstFrameAndBlursFromTheSecond) {
  // 900 ms remain, well before the 400 ms fade, so the blur has its full amount of 200.
  give(cgs().time - 100, 1000);
  CG_UpdateShellShock(0);
  EXPECT_EQ(CG_GetShockBlurTime(0), 200);
  EXPECT_EQ(screenStep(), std::vector<std::string>{"R_AddCmdCaptureScene 0"});
  EXPECT_TRUE(shock().sceneCaptured);
  // The blur uses the scene captured one frame earlier, then captures again for the next frame;
  // that is why the first frame could only capture.
  EXPECT_EQ(screenStep(), (std::vector<std::string>{"R_AddCmdBlurScreen 200 0 0 1 1 0", "R_AddCmdCaptureScene 0"}));

  // The HUD captured the scene itself: blurred, marked, no capture of ours.
  CG_SetShockHudCaptured(0, true);
  EXPECT_EQ(screenStep(), std::vector<std::string>{"R_AddCmdBlurScreen 200 0 0 1 1 0"});
  EXPECT_TRUE(shock().blurApplied);

  // Within the blur fade the amount shrinks: 100 of 400 ms left of 200.
  cgs().time += 800;
  EXPECT_EQ(CG_GetShockBlurTime(0), 50);
  // Over: the hand-off flags drop.
  cgs().time += 200;
  EXPECT_EQ(screenStep(), std::vector<std::string>{});
  EXPECT_FALSE(shock().blurApplied);
  EXPECT_FALSE(shock().sceneCaptured);
}

TEST_F(ShellShockTest, ScreenTypesBlurFlashOrNeitherAndLookControlStaysForEach) {
  struct Case {
    int32_t screenType;
    std::vector<std::string> second;  // the second frame's commands
  };
  const Case cases[] = {
      {SHOCK_SCREEN_BLURRED, {"R_AddCmdBlurScreen 200 0 0 1 1 0", "R_AddCmdCaptureScene 0"}},
      // 900 of 1000 ms left: white (sin(0.4 pi) + 1) / 2, shot full.
      {SHOCK_SCREEN_FLASHED, {"R_AddCmdFlashScreen 0.975528 1 0 0 1 1"}},
      {SHOCK_SCREEN_NONE, {}},
      {7, {}},
  };
  for (const Case& c : cases) {
    // Forgets the scene captured by the previous case; each case has to begin with its own capture
    // frame.
    CG_ResetShellShock(0);
    params().screenType = c.screenType;
    give(cgs().time - 100, 1000);
    CG_UpdateShellShock(0);
    const std::vector<std::string> first = screenStep();
    if (c.second.empty()) {
      EXPECT_EQ(first, std::vector<std::string>{}) << c.screenType;
    } else {
      EXPECT_EQ(first, std::vector<std::string>{"R_AddCmdCaptureScene 0"}) << c.screenType;
    }
    // Blur captures anew every frame, while the flash goes on drawing the scene it captured first
    // and records no second capture.
    EXPECT_EQ(screenStep(), c.second) << c.screenType;
    EXPECT_FLOAT_EQ(shock().sensitivityScale, 0.5f) << c.screenType;
    EXPECT_NE(shock().viewKick[0], 0.0f) << c.screenType;
    EXPECT_EQ(CG_GetShockFlashTime(0), c.screenType == SHOCK_SCREEN_FLASHED ? 900 : 0) << c.screenType;
  }
}

TEST_F(ShellShockTest, TheViewKickTurnsTheForwardAxisAndKeepsTheAxisOrthonormal) {
  float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // A local state, independent of the client's, since the function works on what it is passed.
  CgShellShockState s{};
  CG_ApplyShockViewKick(&s, axis);
  EXPECT_EQ(axis[0][0], 1.0f) << "no kick: untouched";
  s.viewKick[0] = 0.1f;
  s.viewKick[1] = -0.2f;
  CG_ApplyShockViewKick(&s, axis);
  // The kick is added to the forward axis as (1, 0.1, -0.2), which is then divided by its length,
  // the root of 1.05.
  const float n = std::sqrt(1.0f + 0.01f + 0.04f);
  EXPECT_NEAR(axis[0][0], 1.0f / n, 1e-6f);
  EXPECT_NEAR(axis[0][1], 0.1f / n, 1e-6f);
  EXPECT_NEAR(axis[0][2], -0.2f / n, 1e-6f);
  // Turning forward alone would leave the other two axes askew, so all nine dot products are
  // checked against the identity.
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t b = 0; b < 3; ++b) {
      const float dot = axis[a][0] * axis[b][0] + axis[a][1] * axis[b][1] + axis[a][2] * axis[b][2];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << " " << b;
    }
}

TEST_F(ShellShockTest, WithoutASlotTheFallbackShockApplies) {
  // Index 0 means the server gives no shock, so start and duration come from the fallback fields
  // instead.
  cgs().predictedPlayerState.shockIndex = 0;
  shock().fallbackStartTime = cgs().time - 10;
  shock().fallbackDuration = 400;
  CG_UpdateShellShock(0);
  EXPECT_EQ(shock().slot, 0);
  EXPECT_EQ(shock().duration, 400);
  EXPECT_TRUE(CG_IsShockActive(0));
  EXPECT_FLOAT_EQ(shock().sensitivityScale, 1.0f) << "slot 0 is never filled: no look control";
}

TEST_F(ShellShockTest, TheSaveValueIsTheFallbackStartTime) {
  shock().fallbackStartTime = 4321;
  uint8_t buffer[1024];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  CG_ArchiveShellShock(0, &out);
  // Closes the written data before its size is taken for reading.
  MemFile_StartSegment(&out, -1);
  // Wiped so that 4321 can only come back out of the buffer.
  shock().fallbackStartTime = 0;
  MemFile in{};
  MemFile_InitForReading(&in, out.size, buffer, false);
  CG_ArchiveShellShock(0, &in);
  MemFile_MoveToSegment(&in, -1);
  MemFile_Reset();
  EXPECT_EQ(shock().fallbackStartTime, 4321);
}

}  // namespace

namespace {

// The scene blur the renderer asks for before it builds a view: the forced
// thermal's factor while thermal vision is on, nothing otherwise (and
// nothing outside the local clients).
TEST_F(ShellShockTest, TheThermalSceneBlurFollowsThermalVisionAndTheForcedThermal) {
  // Needed when this test runs alone; an earlier test in the process may already have set up the
  // dvars.
  if (!Dvar_IsInitialized()) Dvar_Init();
  // The two factors get different values, so the expected 300 shows that the no-scope one is used.
  Dvar_SetInt(Dvar_RegisterInt("thermalBlurFactorScope", 250, 0, 10000, 0x44), 100);
  Dvar_SetInt(Dvar_RegisterInt("thermalBlurFactorNoScope", 250, 0, 10000, 0x44), 300);
  struct Case {
    bool thermalOn;
    bool forced;
    int32_t blur;
  };
  const Case CASES[] = {{false, false, 0}, {false, true, 0}, {true, false, 0}, {true, true, 300}};
  for (const Case& c : CASES) {
    CG_GetFrameState()->thermalActive = c.thermalOn;
    cgs().predictedPlayerState.otherFlags = c.forced ? POF_THERMAL : 0u;
    CG_SetThermalSceneBlur(0);
    EXPECT_EQ(CG_GetThermalSceneBlur(0), c.blur) << "thermal " << c.thermalOn << " forced " << c.forced;
  }
  CG_SetThermalSceneBlur(5);
  EXPECT_EQ(CG_GetThermalSceneBlur(5), 0);
  // The loop's last case left a blur of 300, which gives the reset something to clear.
  CG_ResetShellShock(0);
  EXPECT_EQ(CG_GetThermalSceneBlur(0), 0) << "a map start forgets the last blur";
  cgs().predictedPlayerState.otherFlags = 0;
}

}  // namespace
