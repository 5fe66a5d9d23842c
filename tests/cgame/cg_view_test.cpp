// The view calculation on the client-game state alone: the prediction-error
// decay, the dead view, landing, the eye's floor, the remote-missile shake's
// speed range, the published view dvars and the fall-back of a remote
// missile whose tag cannot be found.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "bgame/bg_trajectory.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/dvars/dvar.h"
#include "localchan/lchan.h"
#include "script/scr_stringlist.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_player_state.h"
#include <algorithm>

namespace {

// Each test fills the client-game state of local client 0 by hand, calls one view function and
// reads the result back from the refdef, the view state or the dvars. The accessors return
// references to state that outlives a test, so SetUp resets the snapshot state and tests put back
// what they change elsewhere. With the player's origin at 0 and the view height at 60, the
// undisturbed eye is at (0, 0, 60).
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dvars and script strings live for the whole process, so an earlier test may already have set
    // them up; the guards keep a second initialisation from happening.
    if (!Dvar_IsInitialized()) Dvar_Init();
    // Script strings first: the view's registration holds a string dvar.
    if (!ScrString_IsInitialized()) ScrString_Init();
    CG_RegisterViewDvars();
    // The shared movement dvars the bob and the missile steering read.
    if (!Dvar_FindVar("missileRemoteSteerYawRate")) BG_RegisterDvars();
    // The range reaches below zero so that the -5 case of the decay test can be stored as it is.
    errorDecay = Dvar_RegisterFloat("cg_errordecay", 100.0f, -1000.0f, 1000.0f, 0);
    CG_SetClientHooks(nullptr);
    CG_ResetSnapshotState();
    // The clock and the player values come after the reset, so every test starts at time 1000 with
    // a frame of 50 ms.
    cgs().time = 1000;
    cgs().frameTime = 50;
    // Standing on nothing lets the prediction error through; a ground entity such as number 12
    // would suppress it.
    ps().groundEntityNum = uint16_t(ENTITYNUM_NONE);
    ps().viewHeightCurrent = 60.0f;
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  PlayerState& ps() { return cgs().predictedPlayerState; }
  CgViewState& vs() { return *CG_GetViewState(0); }
  dvar* errorDecay = nullptr;
};

TEST_F(ViewTest, PredictionErrorDecaysOverTheDecayTimeThenClears) {
  struct Case {
    float decay;
    int32_t errorTime;
    uint16_t ground;
    float added;        // of an error of 10 along x
    int32_t timeAfter;  // the error time afterwards
  };
  // The share of the error still shown is 1 - (time - errorTime) / decay. At time 1000 with an
  // error time of 950 and a decay of 100 it is 0.5, so 5 of the 10 units remain. Only a share
  // strictly between 0 and 1 is added; at either end the error time is cleared to 0. Where the
  // decay is not positive or the player rides an entity, the error time is left at 950.
  const Case cases[] = {
      {100.0f, 950, uint16_t(ENTITYNUM_NONE), 5.0f, 950},  // half way
      {100.0f, 1000, uint16_t(ENTITYNUM_NONE), 0.0f, 0},   // fraction exactly 1
      {100.0f, 900, uint16_t(ENTITYNUM_NONE), 0.0f, 0},    // fraction exactly 0
      {0.0f, 950, uint16_t(ENTITYNUM_NONE), 0.0f, 950},    // no decay: never added
      {-5.0f, 950, uint16_t(ENTITYNUM_NONE), 0.0f, 950},
      {100.0f, 950, 12, 0.0f, 950},                        // standing on an entity
      {100.0f, 950, 3998, 5.0f, 950},                      // ...but not the world
  };
  for (const Case& c : cases) {
    Dvar_SetFloat(errorDecay, c.decay);
    cgs().predictionError[0] = 10.0f;
    vs().predictionErrorTime = c.errorTime;
    ps().groundEntityNum = c.ground;
    CG_ComputeView(0);
    // The player's origin is 0 along x, so the eye's x is the added error and nothing else.
    EXPECT_FLOAT_EQ(cgs().refdef.origin[0], c.added) << c.decay << " " << c.errorTime << " " << c.ground;
    EXPECT_EQ(vs().predictionErrorTime, c.timeAfter) << c.decay << " " << c.errorTime;
  }
}

// The dead view replaces pitch and roll by -15 and 40 and takes its yaw from deathYaw, whatever
// the player's own angles are. The eye stays at origin plus view height, 100 + 60.
TEST_F(ViewTest, ADeadPlayerLooksAtTheFixedDeathAngles) {
  ps().pmType = 5;
  ps().viewAngles[0] = 30.0f;
  ps().viewAngles[1] = 50.0f;
  ps().viewAngles[2] = 5.0f;
  ps().origin[2] = 100.0f;
  ps().deathYaw = 123;
  // For a living player, 100 ms after a landing of -10 the eye would be lowered by 100 / 150 * 10,
  // about 6.7 units, so an exact 160 shows that the dip was skipped.
  vs().landTime = 900;  // no landing dip for the dead
  vs().landChange = -10.0f;
  CG_ComputeView(0);
  EXPECT_FLOAT_EQ(cgs().viewAngles[0], -15.0f);
  EXPECT_FLOAT_EQ(cgs().viewAngles[1], 123.0f);
  EXPECT_FLOAT_EQ(cgs().viewAngles[2], 40.0f);
  EXPECT_FLOAT_EQ(cgs().refdef.origin[2], 160.0f);
}

TEST_F(ViewTest, LandingDipsOverTwoRampsAndTheEyeStaysAboveTheFeet) {
  struct Case {
    int32_t sinceLanding;
    float viewHeight;
    float eye;
  };
  // The dip grows over the first 150 ms and fades over the next 300. At 75 ms it is 75 / 150 * 10
  // = 5, at 300 ms (450 - 300) / 300 * 10 = 5, and at 450 ms it is gone. In the last case 12 - 10
  // would put the eye at 2, so the floor lifts it to 8.
  const Case cases[] = {
      {0, 60.0f, 60.0f},     {75, 60.0f, 55.0f}, {150, 60.0f, 50.0f},  // t = 150: second ramp, full change
      {300, 60.0f, 55.0f},   {449, 60.0f, 60.0f - 10.0f / 300.0f},     {450, 60.0f, 60.0f},
      {150, 12.0f, 8.0f},  // the floor: feet + 8
  };
  for (const Case& c : cases) {
    vs().landChange = -10.0f;
    vs().landTime = cgs().time - c.sinceLanding;
    ps().viewHeightCurrent = c.viewHeight;
    CG_ComputeView(0);
    EXPECT_NEAR(cgs().refdef.origin[2], c.eye, 1e-4f) << c.sinceLanding;
  }
}

TEST_F(ViewTest, TheMissileShakeScalesWithSpeedInItsRange) {
  ClientEntity missile{};
  // A linear trajectory has trDelta as its velocity at all times, so the case's speed is the speed
  // the shake sees.
  missile.currentState.pos.trType = TR_LINEAR;
  missile.currentState.pos.trTime = 0;
  struct Case {
    float lo, hi, speed, k;
  };
  // The factor k is the speed clamped to the range, divided by the upper bound: 2000 / 4000 gives
  // 0.5, and 10 is raised to 1000, giving 0.25.
  const Case cases[] = {
      {0, 0, 1, 1.0f},          // (0, 0): the upper bound becomes 1
      {0, 0, 5000, 1.0f},
      {0, 0, 0.5f, 0.5f},
      {1000, 4000, 2000, 0.5f},
      {1000, 4000, 10, 0.25f},  // clamped up to the lower bound
      {1000, 4000, 9000, 1.0f},
  };
  dvar* range = Dvar_FindVar("cameraShakeRemoteMissile_SpeedRange");
  const float* angles = Dvar_FindVar("cameraShakeRemoteMissile_Angles")->current.vector;
  const float* freqs = Dvar_FindVar("cameraShakeRemoteMissile_Freqs")->current.vector;
  // The shake's phase runs on the refdef's time, in seconds times pi, and not on the client-game
  // time, which stays at 1000 here.
  cgs().refdef.time = 1234;
  const float t = 1.234f * float(M_PI);
  for (const Case& c : cases) {
    DvarValue v{};
    v.vector[0] = c.lo;
    v.vector[1] = c.hi;
    Dvar_SetVariant(range, v, DVAR_SOURCE_CODE);
    missile.currentState.pos.trDelta[0] = c.speed;
    // The shake adds to the angles, so they start from zero in each case or the previous shake
    // would be counted too.
    cgs().viewAngles[0] = cgs().viewAngles[1] = cgs().viewAngles[2] = 0.0f;
    CG_ShakeRemoteMissileView(&cgs(), &missile);
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_NEAR(cgs().viewAngles[i], std::sin(t * freqs[i]) * angles[i] * c.k, 1e-5f) << c.speed << " " << i;
  }
  // The range dvar outlives the test and goes back to its default for the others.
  Dvar_Reset(range, DVAR_SOURCE_CODE);
}

// The published order is yaw, pitch, 0. The roll of 30 is not published.
TEST_F(ViewTest, ThePublishedViewAnglesAreYawFirst) {
  cgs().refdef.origin[0] = 1.0f;
  cgs().refdef.origin[1] = 2.0f;
  cgs().refdef.origin[2] = 3.0f;
  cgs().viewAngles[0] = 10.0f;
  cgs().viewAngles[1] = 20.0f;
  cgs().viewAngles[2] = 30.0f;
  CG_UpdateViewPositionDvars(&cgs());
  const float* ang = Dvar_FindVar("viewangNow")->current.vector;
  EXPECT_EQ(ang[0], 20.0f);
  EXPECT_EQ(ang[1], 10.0f);
  EXPECT_EQ(ang[2], 0.0f);
  const float* pos = Dvar_FindVar("viewposNow")->current.vector;
  EXPECT_EQ(pos[2], 3.0f);
}

TEST_F(ViewTest, ARemoteMissileWithoutItsTagShowsTheOrdinaryView) {
  // Entity, type, number and flag all describe a missile in flight under the player's control, so
  // the tag lookup is what makes the camera fail.
  ClientEntity* missile = CG_GetEntity(40);
  missile->inUse = 1;
  missile->currentState.eType = ET_MISSILE;
  ps().missileEntityNum = 40;
  ps().otherFlags = 1u << 1;
  ps().viewAngles[1] = 77.0f;
  // Index 0: an empty configstring; 400: a configstring past the table.
  for (uint16_t index : {uint16_t(0), uint16_t(400), uint16_t(65535)}) {
    ps().cameraTagIndex = index;
    EXPECT_FALSE(CG_ComputeRemoteMissileView(0)) << index;
    CG_ComputeView(0);
    EXPECT_FLOAT_EQ(cgs().refdef.origin[2], 60.0f) << index;
    EXPECT_FLOAT_EQ(cgs().viewAngles[1], 77.0f) << index;
    EXPECT_EQ(vs().missileCameraActive, 0) << index;
    EXPECT_FLOAT_EQ(cgs().refdef.zNear, 100.0f);  // the missile flag still forces the near plane
  }
}

TEST_F(ViewTest, TheAxisFollowsTheViewAnglesAndAShakeAddsToThem) {
  ps().viewAngles[0] = 0.0f;
  ps().viewAngles[1] = 90.0f;
  CG_ComputeView(0);
  EXPECT_NEAR(cgs().refdef.axis[0][0], 0.0f, 1e-5f);
  EXPECT_NEAR(cgs().refdef.axis[0][1], 1.0f, 1e-5f);
  const float origin[3] = {0, 0, 0};
  CG_StartShakeCamera(0, 1.0f, 1000, origin, 0.0f);
  // 100 ms into a shake of 1000 ms it is still running. The player's pitch is 0, so a pitch other
  // than 0 comes from the shake.
  cgs().time = 1100;
  CG_ComputeView(0);
  EXPECT_NE(cgs().viewAngles[0], 0.0f);
}

TEST_F(ViewTest, ViewTangentsAreThoseOfAFourByThreeScreen) {
  cgs().refdef.width = 1280;
  cgs().refdef.height = 720;
  CG_SetViewTangents(0, 65.0f);
  // Half of 65 degrees has a tangent of about 0.637. The vertical tangent is 0.75 of that, about
  // 0.478, and the horizontal one is the vertical times the real 16:9 aspect, about 0.849.
  const float t = std::tan(32.5f * float(M_PI) / 180.0f);
  EXPECT_NEAR(cgs().refdef.tanHalfFovY, t * 0.75f, 1e-6f);
  EXPECT_NEAR(cgs().refdef.tanHalfFovX, t * 0.75f * 16.0f / 9.0f, 1e-5f);
  EXPECT_NEAR(vs().zoomRatio, 1.0f, 1e-5f);
  // A running scale lerp counts down by the frame time and lands on its target.
  vs().fovScaleLerpRemaining = 70;
  // With frames of 50 ms the 70 ms left become 20. The next frame would go below zero, so it stops
  // at 0 and the current scale becomes exactly the target.
  vs().fovScaleTarget = 0.5f;
  CG_SetViewTangents(0, 65.0f);
  EXPECT_EQ(vs().fovScaleLerpRemaining, 20);
  CG_SetViewTangents(0, 65.0f);
  EXPECT_EQ(vs().fovScaleLerpRemaining, 0);
  EXPECT_EQ(vs().fovScaleCurrent, 0.5f);
}

TEST_F(ViewTest, TheBlurIsTheLengthOfTheScriptedPauseAndShockBlurs) {
  struct Case {
    float scripted, shock, radius;
  };
  // The two blurs combine as the root of the sum of their squares, so 3 and 4 give 5, and one
  // alone keeps its own radius.
  const Case cases[] = {{3, 4, 5}, {0, 0, 0}, {0, 2, 2}, {6, 0, 6}};
  for (const Case& c : cases) {
    CG_SetScriptedViewBlur(0, c.scripted);
    CG_SetShockViewBlur(0, c.shock);
    CG_ComputeView(0);
    EXPECT_FLOAT_EQ(cgs().refdef.blurRadius, c.radius) << c.scripted << " " << c.shock;
    EXPECT_EQ(cgs().refdef.blurFromPause, 0);
  }
  CG_SetScriptedViewBlur(0, 0);
  CG_SetShockViewBlur(0, 0);
}

TEST_F(ViewTest, ACubeMapFaceIsTakenFromTheEyeAndNothingElseRuns) {
  struct Case {
    int32_t face;
    float forward[3];
  };
  const Case cases[] = {{1, {1, 0, 0}}, {2, {-1, 0, 0}}, {3, {0, 1, 0}}, {4, {0, -1, 0}}, {5, {0, 0, 1}}, {6, {0, 0, -1}}};
  ps().origin[2] = 10.0f;
  ps().pmType = 2;  // no view offsets: the angles stay the player's
  ps().viewAngles[1] = 33.0f;
  for (const Case& c : cases) {
    CG_SetCubeMapCapture(0, c.face, 256);
    // The player's yaw is 33, which the ordinary view would write here; a yaw still at 0
    // afterwards shows that the cube path returned before that.
    cgs().viewAngles[1] = 0.0f;
    CG_ComputeView(0);
    EXPECT_FLOAT_EQ(cgs().refdef.origin[2], 70.0f) << c.face;
    EXPECT_EQ(cgs().refdef.width, 256);
    EXPECT_EQ(cgs().refdef.height, 256);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(cgs().refdef.axis[0][i], c.forward[i]) << c.face << " " << i;
    EXPECT_EQ(cgs().viewAngles[1], 0.0f) << "the view's angles are left alone";
  }
  // Face 0 (or a number past the six faces): the ordinary view.
  for (int32_t face : {0, 7, -1}) {
    CG_SetCubeMapCapture(0, face, 256);
    CG_ComputeView(0);
    EXPECT_FLOAT_EQ(cgs().viewAngles[1], 33.0f) << face;
  }
}

TEST_F(ViewTest, TheNewestCommandSteersTheMissileCamera) {
  LChan_Init();
  struct Case {
    int8_t yawStick;
    float direction;  // of the yaw change
  };
  // A stick to the positive side turns the yaw down. The extremes are 127 and -127 because both
  // can be negated within int8_t for the older command.
  const Case cases[] = {{127, -1.0f}, {-127, 1.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    // An older command turning the other way is not the one read.
    UserCmd older{};
    older.remoteYaw = int8_t(-c.yawStick);
    LChan_QueueUserCmd(0, older);
    UserCmd newest{};
    newest.remoteYaw = c.yawStick;
    LChan_QueueUserCmd(0, newest);
    // Steering adds to the angles it finds, so each case starts from zero.
    vs().missileAngles[0] = vs().missileAngles[1] = vs().missileAngles[2] = 0.0f;
    CG_SteerMissileCamera(0);
    // Wrapped to -180..180, a small turn to the negative side reads as such even if the angle is
    // stored as 359.
    const float yaw = std::remainder(vs().missileAngles[1], 360.0f);
    if (c.direction == 0.0f) {
      EXPECT_NEAR(yaw, 0.0f, 1e-4f);
    } else {
      EXPECT_GT(yaw * c.direction, 0.0f) << int(c.yawStick);
    }
  }
  LChan_Shutdown();
}

TEST_F(ViewTest, AKickTurnsTheViewAndSettlesBackToRest) {
  ps().viewAngles[0] = 0.0f;
  const float velocity[3] = {-200.0f, 50.0f, 0.0f};
  const float speeds[2] = {10.0f, 10.0f};
  CG_AddViewKick(0, velocity, speeds);
  CG_ComputeView(0);
  EXPECT_LT(cgs().viewAngles[0], 0.0f);
  EXPECT_GT(cgs().viewAngles[1], 0.0f);
  // The clock stands still, so the kick settles by the frame time of each call: 200 frames of 50
  // ms, or ten seconds.
  for (int32_t frame = 0; frame < 200; ++frame) CG_ComputeView(0);
  EXPECT_NEAR(cgs().viewAngles[0], 0.0f, 1e-3f);
  EXPECT_NEAR(cgs().viewAngles[1], 0.0f, 1e-3f);
}

TEST_F(ViewTest, TheExtraViewTurnComposesWithTheViewAngles) {
  ps().pmType = 2;  // no first-person offsets
  struct Case {
    float extra[3];
    float view[3];
    float expected[3];
  };
  const Case cases[] = {
      {{0, 30, 0}, {0, 10, 0}, {0, 40, 0}},
      {{0, 0, 20}, {0, 0, 0}, {0, 0, 20}},
      {{0, 0, 0}, {15, 25, 0}, {15, 25, 0}},  // none: the angles stay
  };
  for (const Case& c : cases) {
    std::memcpy(ps().extraViewAngles, c.extra, sizeof(c.extra));
    std::memcpy(ps().viewAngles, c.view, sizeof(c.view));
    CG_ComputeView(0);
    // The difference is wrapped before it is compared, so 359.9999 and 0 count as the same angle.
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_NEAR(std::remainder(cgs().viewAngles[i] - c.expected[i], 360.0f), 0.0f, 1e-3f) << i;
  }
  std::memset(ps().extraViewAngles, 0, sizeof(ps().extraViewAngles));
}

}  // namespace
