// The mech suit's client effects on the client-game state alone: the flash
// registration, the shakes and their rumbles, the code footsteps, the
// field-of-view blend, the limp, the view tilt, the view-model blends, the
// offhand effect kinds, the tracked missile and the save block.
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"
#include "cg_fx_register_log.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_snapshot.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "effects/fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"
#include "sound/snd_test_requests.h"

namespace {

using Lines = std::vector<std::string>;

// Every test starts inside the suit, on a blank client game state with 100 ms frames, an empty
// shake set and emptied recorders, so it sets only what it varies. The functions under test are
// called directly, with no frame loop running, and each call counts as one frame wherever a timer
// or blend is involved.
class MechSuit : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();  // the error path tells the threads apart
    ScrString_Init();
    // The dvar system must be up before the two register calls below add the suit's dvars to it.
    Dvar_Init();
    Mech_RegisterDvars();
    CG_RegisterMechDvars();
    CG_ResetMechState(0);
    // The pointer stays good after the reset below, which overwrites the state in place; ps()
    // reads through it.
    cgs = CG_GetClientGameState(0);
    *cgs = ClientGameState{};
    cgs->frameTime = 100;
    // Set after the state is blanked, since the assignment above would wipe the flag again.
    ps().pmFlags = PMF_MECH;
    ps().clientNum = 0;
    *CG_GetCameraShakeSet(0) = CameraShakeSet{};
    CG_EventStandInRecorder().clear();
    CG_EventStandInRecorder().enable(true);
    // Emptied before recording is switched on, so entries left by an earlier test cannot show up
    // in this one.
    CallLog_Clear();
    SND_StandInRecorder().clear();
    CallLog_Enable(true);
    CgTest_RecordSounds(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    CG_EventStandInRecorder().enable(false);
    Dvar_Shutdown();
  }
  PlayerState& ps() { return cgs->predictedPlayerState; }
  // Keeps only the recorded lines that begin with CG_RumbleOp: rfind with position 0 can match at
  // the start alone. Other recorded events therefore don't disturb a rumble check.
  static Lines rumbles() {
    Lines out;
    for (const std::string& l : CG_EventStandInRecorder().lines())
      if (l.rfind("CG_RumbleOp", 0) == 0) out.push_back(l);
    return out;
  }
  // Puts the call's name before each recorded play, so "0 mech_walk_plr" compares equal to the
  // full call text in the case tables.
  static Lines sounds() {
    Lines out;
    for (const std::string& l : CgTest_AssetPlays()) out.push_back("CG_PlaySoundAssetByName " + l);
    return out;
  }
  ClientGameState* cgs = nullptr;
};

TEST_F(MechSuit, OnlyTheExactValueNoneRegistersNoFlash) {
  struct Case {
    const char* value;
    const char* registered;  // null: nothing
  };
  // The comparison is exact: "none" with a trailing space counts as an effect name and is
  // registered under vfx/ like any other.
  const Case cases[] = {{"none", nullptr}, {"none ", "FX_Register vfx/none "}, {"rocket_flash", "FX_Register vfx/rocket_flash"},
                        {"", "FX_Register vfx/"}};
  for (const Case& c : cases) {
    Dvar_SetStringByName("mechFxLethalFlash", c.value);
    CallLog_Clear();
    SND_StandInRecorder().clear();
    CgTestFxRegisterLog effects;
    CG_RegisterMechEffects(0);
    Lines want;
    if (c.registered) want.push_back(c.registered);
    // The whole log is compared, so an extra registration fails too, and a null case demands an
    // empty log.
    EXPECT_EQ(CallLog_Entries(), want) << '"' << c.value << '"';
  }
  Dvar_SetStringByName("mechFxLethalFlash", "none");
}

TEST_F(MechSuit, EachShakeKindScalesTheBaseAndTheLandingsRumble) {
  Dvar_SetBoolByName("mechUseCodeRumble", true);
  struct Case {
    int32_t kind;
    float factor;
    const char* rumble;
  };
  // The factor multiplies a base scale of 0.3. The small shake gives no rumble even though code
  // rumble is on.
  const Case cases[] = {{CG_MECH_SHAKE_SMALL, 0.75f, nullptr},
                        {CG_MECH_SHAKE_MED, 1.0f, "CG_RumbleOp 0 damage_light 0"},
                        {CG_MECH_SHAKE_LARGE, 1.25f, "CG_RumbleOp 0 damage_heavy 0"},
                        {CG_MECH_SHAKE_LARGE_LAND, 1.7f, "CG_RumbleOp 0 damage_heavy 0"}};
  const float origin[3] = {1, 2, 3};
  for (const Case& c : cases) {
    *CG_GetCameraShakeSet(0) = CameraShakeSet{};
    CG_EventStandInRecorder().clear();
    CG_MechLandShake(0, &ps(), c.kind, origin);
    // The set was emptied for this case, so the new shake must be in the first slot.
    const CameraShake& s = CG_GetCameraShakeSet(0)->shakes[0];
    // The scale is held in whole hundredths with the fraction cut off: the large shake gives 0.3 *
    // 1.25 * 100 = 37.5, stored as 37.
    EXPECT_EQ(s.scale1, int16_t(0.3f * c.factor * 100.0f)) << c.kind;
    EXPECT_EQ(s.duration, 300.0f);
    EXPECT_EQ(s.radius, CG_MECH_SHAKE_RADIUS);
    EXPECT_EQ(s.origin[2], 3.0f);
    EXPECT_EQ(rumbles(), c.rumble ? Lines{c.rumble} : Lines{}) << c.kind;
  }
  // Outside the suit the landing shake does nothing.
  *CG_GetCameraShakeSet(0) = CameraShakeSet{};
  ps().pmFlags = 0;
  CG_MechLandShake(0, &ps(), CG_MECH_SHAKE_LARGE, origin);
  EXPECT_EQ(CG_GetCameraShakeSet(0)->shakes[0].duration, 0.0f);
}

TEST_F(MechSuit, OnlyWalkAndRunFootstepsAreTheSuitsOwn) {
  struct Case {
    bool suit, codeSounds, codeRumble;
    uint32_t event;
    bool handled;
    const char* sound;
    const char* rumble;
  };
  const Case cases[] = {
      {true, true, false, EV_FOOTSTEP_WALK, true, "CG_PlaySoundAssetByName 0 mech_walk_plr", nullptr},
      {true, true, true, EV_FOOTSTEP_RUN, true, "CG_PlaySoundAssetByName 0 mech_run_plr", "CG_RumbleOp 0 damage_heavy 0"},
      {true, true, true, EV_FOOTSTEP_WALK, true, "CG_PlaySoundAssetByName 0 mech_walk_plr", "CG_RumbleOp 0 damage_light 0"},
      // A sprint step in the suit keeps the normal movement sound.
      {true, true, true, EV_FOOTSTEP_SPRINT, false, nullptr, nullptr},
      {true, false, true, EV_FOOTSTEP_RUN, false, nullptr, nullptr},
      {false, true, true, EV_FOOTSTEP_RUN, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ps().pmFlags = c.suit ? PMF_MECH : 0;
    Dvar_SetBoolByName("mechUseCodeSounds", c.codeSounds);
    Dvar_SetBoolByName("mechUseCodeRumble", c.codeRumble);
    CallLog_Clear();
    SND_StandInRecorder().clear();
    CG_EventStandInRecorder().clear();
    // A true result means the suit has taken the step over; false goes with no suit sound and no
    // rumble. Code sounds decide this: with them off, a run step is not handled even when code
    // rumble is on. With only rumble off, the step is still handled and just the rumble is
    // missing.
    EXPECT_EQ(CG_MechFootstep(0, &ps(), c.event), c.handled) << c.event;
    EXPECT_EQ(sounds(), c.sound ? Lines{c.sound} : Lines{}) << c.event;
    EXPECT_EQ(rumbles(), c.rumble ? Lines{c.rumble} : Lines{}) << c.event;
  }
}

TEST_F(MechSuit, TheFieldOfViewReachesTheAdjustmentAfterItsBlendTimeAndSnapsBack) {
  // 0.5 per second: two seconds of 100 ms frames.
  const float speed = Dvar_GetFloatByName("mechFovBlendSpeed");
  // At a speed of 0.5 this is 1 / 0.5 / 0.1 = 20 frames. Rounding matters, because a float
  // quotient just under 20 would be cut to 19.
  const int32_t frames = int32_t(std::lround(1.0f / speed / 0.1f));
  float fov = 0.0f;
  for (int32_t i = 0; i < frames; ++i) {
    // The call changes the value in place, so each frame starts again from 65; otherwise the
    // factors would compound. Progress is carried by fovBlend in the mech state.
    fov = 65.0f;
    CG_MechAdjustFov(0, &ps(), &fov);
    if (i + 1 < frames) {
      EXPECT_LT(fov, 65.0f * 1.23f - 1e-3f) << "frame " << i;
    }
  }
  EXPECT_NEAR(fov, 65.0f * Dvar_GetFloatByName("mechFOVAdj"), 1e-3f);
  fov = 65.0f;
  CG_MechAdjustFov(0, &ps(), &fov);
  EXPECT_NEAR(fov, 65.0f * 1.23f, 1e-3f) << "capped at the full adjustment";
  // Leaving the suit has no blend out: one call must give back the plain 65 and zero the stored
  // blend.
  ps().pmFlags = 0;
  fov = 65.0f;
  CG_MechAdjustFov(0, &ps(), &fov);
  EXPECT_EQ(fov, 65.0f);
  EXPECT_EQ(CG_GetMechState(0)->fovBlend, 0.0f);
}

TEST_F(MechSuit, TheLimpScalesTheForwardMoveInItsPhasesForAtMostTheMaxPause) {
  Dvar_SetIntByName("mechDamageState", 1);
  // Maps a phase of 0 to 1 onto the bob cycle's 0 to 65535, so 0.4 becomes 26214. Each call also
  // advances the pause timer by one frameTime, which makes the number and order of calls part of
  // the test.
  auto limp = [&](float phase, int8_t forward) {
    ps().bobCycle = int32_t(phase * 65535.0f);
    UserCmd cmd{};
    cmd.forwardMove = forward;
    CG_MechLimpCommand(0, &cmd);
    return cmd.forwardMove;
  };
  struct Case {
    float phase;
    int8_t want;
  };
  // 100 forward: 0.6 in the first phase, 0.7 in the second, whole elsewhere.
  const Case cases[] = {{0.2f, 100}, {0.4f, 60}, {0.6f, 100}, {0.97f, 70}};
  for (const Case& c : cases) EXPECT_EQ(limp(c.phase, 100), c.want) << c.phase;
  // -99 * 0.6 is -59.4, so rounding down would give -60. Backward movement limps as well.
  EXPECT_EQ(limp(0.4f, -99), -59) << "truncated toward zero";

  // 70 ms frames inside one phase: the max pause of 0.6 s ends the scaling
  // after eight frames (0.56 s), until the phase changes.
  cgs->frameTime = 70;
  // Steps out of the limp phase first, so the counted run below begins with a full pause.
  limp(0.6f, 100);
  int32_t scaled = 0;
  for (int32_t i = 0; i < 20; ++i)
    if (limp(0.4f, 100) != 100) ++scaled;
  // A ninth frame would bring the time to 0.63 s, past the 0.6 s limit.
  EXPECT_EQ(scaled, 8);
  EXPECT_LE(float(scaled) * 0.07f, Dvar_GetFloatByName("mechDamageMaxPause"));
  limp(0.6f, 100);
  EXPECT_EQ(limp(0.97f, 100), 70) << "a new phase limps again";

  // Sprinting, undamaged or outside the suit: nothing.
  ps().pmFlags = PMF_MECH | PMF_SPRINT;
  EXPECT_EQ(limp(0.6f, 100), 100);
  // The same phase gave 60 above with the suit flag alone, so the full 100 comes from the sprint
  // flag.
  EXPECT_EQ(limp(0.4f, 100), 100);
  ps().pmFlags = PMF_MECH;
  Dvar_SetIntByName("mechDamageState", 0);
  EXPECT_EQ(limp(0.4f, 100), 100);
}

TEST_F(MechSuit, ADamagedSuitTiltsTheViewByItsPitchAndRoll) {
  float angles[3] = {0, 0, 0};
  CG_MechDamageViewTilt(0, angles, &ps());
  EXPECT_EQ(angles[0], 0.0f) << "undamaged";
  Dvar_SetIntByName("mechDamageState", 1);
  CG_MechDamageViewTilt(0, angles, &ps());
  EXPECT_NEAR(angles[0], 3.0f, 1e-3f);
  // The remainder folds the yaw into -180 to 180, so a result near 360 passes as well as one near
  // 0.
  EXPECT_NEAR(std::remainder(angles[1], 360.0f), 0.0f, 1e-3f);
  EXPECT_NEAR(angles[2], 7.0f, 1e-3f);
}

TEST_F(MechSuit, TheSuitShortensTheRaiseAndOffhandBlendsAndGivesTheSettleTime) {
  struct Case {
    uint32_t pmFlags, weaponFlags, newAnim, oldAnim;
    float want;
  };
  // Animation 4 on either side of the change cuts the blend from 0.5 to 0.2. Animation 36 does so
  // only while the offhand flag is set. Outside the suit, or between other animations, the
  // incoming value is kept.
  const Case cases[] = {{PMF_MECH, 0, 4, 1, 0.2f},  {PMF_MECH, 0, 1, 4, 0.2f},
                        {PMF_MECH, 0, 36, 1, 0.5f}, {PMF_MECH, WF_OFFHAND_IN_USE, 36, 1, 0.2f},
                        {0, 0, 4, 1, 0.5f},         {PMF_MECH, 0, 2, 3, 0.5f}};
  for (const Case& c : cases) {
    ps().pmFlags = c.pmFlags;
    ps().weaponFlags = c.weaponFlags;
    float b = 0.5f;
    CG_MechViewModelBlendTime(&ps(), c.newAnim, c.oldAnim, &b);
    EXPECT_EQ(b, c.want) << c.newAnim << " " << c.oldAnim;
  }
  float settle = 0.02f;
  ps().pmFlags = 0;
  EXPECT_FALSE(BG_GetMechBlendTime(&ps(), &settle));
  // On a false result the caller's value is left alone.
  EXPECT_EQ(settle, 0.02f);
  ps().pmFlags = PMF_MECH;
  EXPECT_TRUE(BG_GetMechBlendTime(&ps(), &settle));
  EXPECT_EQ(settle, 0.5f);
  EXPECT_TRUE(CG_MechHidesViewWeapon(&ps()));
  Dvar_SetBoolByName("mechHide", false);
  EXPECT_FALSE(CG_MechHidesViewWeapon(&ps()));
  Dvar_SetBoolByName("mechHide", true);
}

TEST_F(MechSuit, AnUnknownFxKindIsARecoverableErrorAndOtherWeaponsFlashNothing) {
  std::string text;
  EXPECT_EQ(ExpectComError([] { CG_MechFxEvent(0, 3, 1); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Unhandled mech fx event 1");
  ps().offhandSecondary = 7;
  CG_MechFxEvent(0, 3, CG_MECH_FX_OFFHAND_FLASH);
  // The full event log is checked, not just rumbles, so neither the failed call nor the flash for
  // weapon 3 may have recorded anything.
  EXPECT_EQ(CG_EventStandInRecorder().lines(), Lines{});
}

TEST_F(MechSuit, TheTrackedMissileIsAnEntityOrNone) {
  CG_SetMechTrackedMissile(0, 120);
  EXPECT_TRUE(CG_IsMechTrackedMissile(0, 120));
  EXPECT_FALSE(CG_IsMechTrackedMissile(0, 121));
  // 4000 is one past the last accepted entity number, 3999, so the setter must not keep it.
  CG_SetMechTrackedMissile(0, 4000);
  EXPECT_FALSE(CG_IsMechTrackedMissile(0, 4000));
  EXPECT_FALSE(CG_IsMechTrackedMissile(0, 0)) << "none is no entity";
}

TEST_F(MechSuit, TheSaveKeepsTheFiveValuesAndAMissileOutsideTheEntitiesLoadsAsNone) {
  struct Case {
    uint16_t missile;
    uint16_t loaded;
  };
  const Case cases[] = {{120, 120}, {3999, 3999}, {4000, 0}, {65535, 0}};
  for (const Case& c : cases) {
    uint8_t buffer[256];
    MemFile out{};
    MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
    const float phase = 0.25f;
    // barrelPhase is compared as raw bits, so the float is copied byte for byte; a plain
    // conversion would turn 0.25 into 0.
    uint32_t phaseBits;
    std::memcpy(&phaseBits, &phase, 4);
    // The loader depends on this order and these widths: 4, 4, 2, 4 and 4 bytes, with the missile
    // number as the 2-byte value in the middle.
    MemFile_WriteData(&out, 4, &phaseBits);
    const float pause = 0.5f, blend = 0.75f, timer = 1.5f;
    MemFile_WriteData(&out, 4, &pause);
    MemFile_WriteData(&out, 2, &c.missile);
    MemFile_WriteData(&out, 4, &blend);
    MemFile_WriteData(&out, 4, &timer);
    MemFile_StartSegment(&out, -1);

    // Cleared so that the values checked below can only have come from the buffer, not from the
    // previous case.
    CG_ResetMechState(0);
    MemFile in{};
    MemFile_InitForReading(&in, out.size, buffer, false);
    CG_MechLoadState(&in);
    MemFile_MoveToSegment(&in, -1);
    MemFile_Reset();
    const CgMechState* s = CG_GetMechState(0);
    EXPECT_EQ(s->trackedMissile, c.loaded) << c.missile;
    EXPECT_EQ(s->barrelPhase, phaseBits);
    EXPECT_EQ(s->damagePauseTimer, 0.5f);
    EXPECT_EQ(s->fovBlend, 0.75f);
    EXPECT_EQ(s->rocketTrackTimer, 1.5f);

    // Written back: the same 18 bytes in the same order.
    uint8_t again[256];
    MemFile back{};
    MemFile_InitForWriting(&back, sizeof(again), again, true, false);
    CG_MechSaveState(&back);
    MemFile_StartSegment(&back, -1);
    // A replaced missile number is written back as 0, so its bytes rightly differ from the input;
    // only unchanged cases can match byte for byte.
    if (c.missile == c.loaded) {
      EXPECT_EQ(back.size, out.size);
      EXPECT_EQ(std::memcmp(again, buffer, size_t(out.size)), 0);
    }
  }
}

}  // namespace
