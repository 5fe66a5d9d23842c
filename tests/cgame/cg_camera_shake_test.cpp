// Camera shake: the slot choice, the evaluation's falloff and fades, the
// two waves, the strongest-only rule and the save block's restore.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_camera_shake.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/memory/memfile.h"

namespace {

// Shakes are started for local client 0 on a clock the tests set by hand, then evaluated or
// applied at a later time and checked through the four slots or the view angles. The slot set, its
// phase and the client state are shared globals, so the fixture resets the snapshot state and puts
// the clock at 1000 before each test. Evaluation writes fade and strength into the shake it is
// given; the wave and the strongest-only choice build on those results.
class CameraShakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CG_SetClientHooks(nullptr);
    CG_ResetSnapshotState();
    cgs().time = 1000;
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  CameraShakeSet& set() { return *CG_GetCameraShakeSet(0); }
  // A full-strength shaped shake of the given scale, everywhere, no fades.
  void startShaped(float scale, int32_t duration = 1000) {
    const float origin[3] = {0, 0, 0};
    CG_StartShakeCameraFull(0, duration, -1, origin, 0.0f, scale, scale, scale, 1, 1, 1, 0, 0, 1.0f, 0);
  }
};

TEST_F(CameraShakeTest, AFifthShakeDisplacesOnlyAStrictlyWeakerSlot) {
  const float origin[3] = {0, 0, 0};
  // Four shakes of strengths 0.8, 0.4, 0.6, 0.4 (radius 100; view at the
  // distances that give them).
  const float distances[] = {20, 60, 40, 60};
  for (float d : distances) {
    const float at[3] = {d, 0, 0};
    CG_StartShakeCameraFull(0, 1000, -1, at, 100.0f, 1, 1, 1, 1, 1, 1, 0, 0, 1.0f, 0);
  }
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(set().shakes[i].strength, 1.0f - distances[i] / 100.0f, 1e-5f);

  struct Case {
    float distance;  // of the fifth
    int32_t slotTaken;  // -1: dropped
  };
  // Equally strong as the weakest: dropped. Stronger: the first weakest slot.
  const Case cases[] = {{60.0f, -1}, {90.0f, -1}, {50.0f, 1}};
  // The weakest live strength is 0.4, held by slots 1 and 3. Distance 60 only ties it and 90 gives
  // 0.1, so both are dropped; 50 gives 0.5 and takes slot 1, the lower index. That case comes last
  // because it changes the set.
  for (const Case& c : cases) {
    CameraShakeSet before = set();
    const float at[3] = {c.distance, 0, 0};
    CG_StartShakeCameraFull(0, 777, -1, at, 100.0f, 1, 1, 1, 1, 1, 1, 0, 0, 1.0f, 0);
    for (int32_t i = 0; i < 4; ++i) {
      if (i == c.slotTaken) {
        // The first four shakes last 1000 ms, so a duration of 777 marks the fifth.
        EXPECT_EQ(set().shakes[i].duration, 777.0f) << c.distance;
      } else {
        EXPECT_EQ(std::memcmp(&set().shakes[i], &before.shakes[i], sizeof(CameraShake)), 0) << c.distance << " " << i;
      }
    }
  }
  (void)origin;
}

TEST_F(CameraShakeTest, ARunOutOrFutureSlotIsReusedFirst) {
  for (int32_t i = 0; i < 4; ++i) startShaped(1.0f, 100 + i);
  // Both started at 1000, so 101 ms have passed: a shake whose elapsed time equals its duration is
  // already over. Slot 2 lasts 102 ms and is still live.
  cgs().time = 1101;  // slot 0 (100 ms) and slot 1 (101 ms) have run out
  startShaped(0.01f, 500);
  EXPECT_EQ(set().shakes[0].duration, 500.0f);
  EXPECT_EQ(set().shakes[1].duration, 101.0f);
}

TEST_F(CameraShakeTest, AShakeBeyondItsRadiusKeepsItsSlotButNeverActs) {
  // At 500 units with a radius of 100 the linear falloff would be 1 - 5 = -4; the stored strength
  // stops at 0.
  const float far[3] = {500, 0, 0};
  CG_StartShakeCamera(0, 1.0f, 1000, far, 100.0f);
  EXPECT_EQ(set().shakes[0].strength, 0.0f);
  EXPECT_EQ(set().shakes[0].duration, 1000.0f);
  // The slot is not free until it runs out.
  startShaped(0.5f);
  EXPECT_EQ(set().shakes[1].duration, 1000.0f);
  EXPECT_EQ(set().shakes[1].simple, 0);
  // Emptying slot 1 leaves the zero-strength shake as the only one that could move the angles.
  std::memset(set().shakes + 1, 0, sizeof(CameraShake));
  // 200 of 1000 ms have passed, so slot 0 is still running and only its strength keeps it from
  // acting.
  cgs().time = 1200;
  cgs().viewAngles[0] = cgs().viewAngles[1] = cgs().viewAngles[2] = 0.0f;
  CG_ApplyCameraShake(0);
  EXPECT_EQ(cgs().viewAngles[0], 0.0f);
  EXPECT_EQ(cgs().viewAngles[2], 0.0f);
}

TEST_F(CameraShakeTest, ASimpleShakeFadesLinearlyToNothing) {
  const float origin[3] = {0, 0, 0};
  CG_StartShakeCamera(0, 0.5f, 1000, origin, 0.0f);
  const CameraShake& s = set().shakes[0];
  // Scales are stored in hundredths: 0.5 becomes 50.
  EXPECT_EQ(s.scale1, 50);
  EXPECT_EQ(s.freq2, 100);
  EXPECT_EQ(s.entityNum, -1);
  EXPECT_EQ(s.exponent, 1);
  EXPECT_EQ(s.simple, 1);
  struct Case {
    int32_t elapsed;
    bool active;
    float fade;
  };
  // The fade is 1 - elapsed / 1000, so 250 ms gives 0.75. The end is exclusive, and a start still
  // ahead of the clock is not active.
  const Case cases[] = {{0, true, 1.0f}, {250, true, 0.75f}, {500, true, 0.5f}, {999, true, 0.001f},
                        {1000, false, 0.0f}, {-1, false, 0.0f}};
  for (const Case& c : cases) {
    // Evaluation overwrites fade and strength, so each case works on a fresh copy of the slot.
    CameraShake copy = s;
    cgs().time = 1000 + c.elapsed;
    EXPECT_EQ(CG_EvaluateShakeCamera(0, &cgs(), &copy), c.active) << c.elapsed;
    if (!c.active) continue;
    EXPECT_NEAR(copy.fade, c.fade, 1e-5f) << c.elapsed;
    float a[3], w[3];
    CG_GetShakeCameraWave(&copy, a, w);
    // Half the scale gives a quarter of the 18 peak, and the fade counts twice: at 500 ms this is
    // 18 x 0.25 x 0.5 x 0.5 = 1.125.
    EXPECT_NEAR(a[0], 18.0f * 0.25f * c.fade * c.fade, 1e-4f) << c.elapsed;  // fade x strength (= fade)
    EXPECT_EQ(w[1], 15.0f);
  }
}

TEST_F(CameraShakeTest, AStartTimeFarFromNowIsNeverLive) {
  // Restored slots carry any start time: the distance to now must not wrap.
  const float origin[3] = {0, 0, 0};
  CG_StartShakeCamera(0, 0.5f, 1000, origin, 0.0f);
  CameraShake s = set().shakes[0];
  cgs().time = 500;
  // 500 - (INT32_MIN + 1) is 2147484147, 500 more than an int32_t can hold.
  s.startTime = INT32_MIN + 1;
  EXPECT_FALSE(CG_EvaluateShakeCamera(0, &cgs(), &s));
  cgs().time = -500;
  // The same overflow in the other direction: -500 - INT32_MAX is below INT32_MIN.
  s.startTime = INT32_MAX;
  EXPECT_FALSE(CG_EvaluateShakeCamera(0, &cgs(), &s));
}

TEST_F(CameraShakeTest, FadeInRampsUpAndStrengthAboveOneIsCapped) {
  CameraShake shake{};
  shake.startTime = 1000;
  shake.duration = 1000;
  shake.fadeInTime = 200;
  shake.fadeOutTime = 0;
  shake.entityNum = -1;
  cgs().time = 1100;
  ASSERT_TRUE(CG_EvaluateShakeCamera(0, &cgs(), &shake));
  EXPECT_NEAR(shake.fade, 0.5f, 1e-6f);

  CameraShake strong{};
  // Uncapped, a strength of 4 would give 72 instead of 18.
  strong.strength = 4.0f;
  strong.fade = 1.0f;
  strong.scale1 = 100;
  strong.simple = 1;
  float a[3], w[3];
  CG_GetShakeCameraWave(&strong, a, w);
  EXPECT_FLOAT_EQ(a[0], 18.0f);
  strong.simple = 0;
  // With fade 1 and strength capped at 1, even this exponent leaves the amplitudes at the scales
  // divided by 100.
  strong.exponent = 200;
  strong.scale2 = 200;
  strong.scale3 = 300;
  CG_GetShakeCameraWave(&strong, a, w);
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  EXPECT_FLOAT_EQ(a[1], 3.0f);  // yaw takes the third scale
  EXPECT_FLOAT_EQ(a[2], 2.0f);
}

TEST_F(CameraShakeTest, OnlyTheStrongestShakeMovesTheAngles) {
  startShaped(0.5f);
  startShaped(2.0f);
  set().phase = 0.25f;
  cgs().time = 1300;
  cgs().viewAngles[0] = cgs().viewAngles[1] = cgs().viewAngles[2] = 10.0f;
  CG_ApplyCameraShake(0);
  // The wave runs on the client's absolute time, not on the time since the shake began. Here the
  // sine is about 0.699, so each angle goes from 10 to about 11.397; adding both shakes would give
  // more.
  const float t = 1300.0f / 600.0f;
  const float expected = 10.0f + std::sin(float(M_PI) * 1.0f * t + 0.25f) * 2.0f;
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(cgs().viewAngles[i], expected, 1e-4f) << i;
  // A live shake keeps its phase, otherwise the wave would jump from frame to frame.
  EXPECT_EQ(set().phase, 0.25f);
}

TEST_F(CameraShakeTest, WithNoShakeThePhaseIsRedrawnInRange) {
  for (int32_t i = 0; i < 20; ++i) {
    set().phase = 99.0f;
    // The 99 set before each call lies outside the range, so a phase left untouched fails the
    // checks below.
    CG_ApplyCameraShake(0);
    EXPECT_GE(set().phase, -float(M_PI));
    EXPECT_LT(set().phase, float(M_PI));
  }
}

TEST_F(CameraShakeTest, AShakeOnAnEntityFollowsItsCurrentOrigin) {
  ClientEntity* cent = CG_GetEntity(12);
  cent->lerpOrigin[0] = 50.0f;
  const float ignored[3] = {9999, 9999, 9999};
  CG_StartShakeCameraFull(0, 1000, 12, ignored, 100.0f, 1, 1, 1, 1, 1, 1, 0, 0, 1.0f, 0);
  CameraShake& s = set().shakes[0];
  // With an entity given, the passed point is not stored; the strength comes from the entity's
  // distance, 1 - 50 / 100.
  EXPECT_EQ(s.origin[0], 0.0f);
  EXPECT_NEAR(s.strength, 0.5f, 1e-6f);
  cent->lerpOrigin[0] = 10.0f;
  ASSERT_TRUE(CG_EvaluateShakeCamera(0, &cgs(), &s));
  EXPECT_NEAR(s.strength, 0.9f, 1e-6f);
}

TEST_F(CameraShakeTest, SaveAndRestoreRoundTripAndMendEntityNumbers) {
  startShaped(1.0f);
  set().phase = 0.5f;
  const CameraShakeSet saved = set();

  struct Case {
    int32_t entityNum;
    int32_t restored;
  };
  // -1 means no entity and 0 to 3999 are kept; anything else comes back as -1, so a damaged save
  // cannot index past the entities.
  const Case cases[] = {{-1, -1}, {0, 0}, {3999, 3999}, {4000, -1}, {-2, -1}, {INT32_MIN, -1}};
  for (const Case& c : cases) {
    set() = saved;
    set().shakes[0].entityNum = c.entityNum;
    uint8_t buffer[1024];
    MemFile out{};
    MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
    CG_SaveShakeCamera(0, &out);
    MemFile_StartSegment(&out, -1);

    // Clearing the set and zeroing the phase make sure the values checked after loading came from
    // the buffer.
    CG_ClearShakeCamera(0);
    EXPECT_EQ(set().shakes[0].duration, 0.0f);
    EXPECT_EQ(set().phase, 0.5f);  // clearing keeps the phase
    set().phase = 0.0f;

    MemFile in{};
    MemFile_InitForReading(&in, out.size, buffer, false);
    CG_LoadShakeCamera(0, &in);
    MemFile_MoveToSegment(&in, -1);
    MemFile_Reset();
    EXPECT_EQ(set().shakes[0].entityNum, c.restored) << c.entityNum;
    EXPECT_EQ(set().shakes[0].duration, 1000.0f);
    EXPECT_EQ(set().phase, 0.5f);
  }
}

}  // namespace
