// Reactive motion: the impulse list with its bound and its expiry, the
// effector table's order and bound, the helicopter limit, the wind and the
// renderer's copy.
#include "cgame/cg_reactive_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"

namespace {

// Envelope amplitude, frequency, oscillation amplitude, exponent, duration.
constexpr float ONE_SECOND[5] = {1.0f, 2.0f, 0.5f, 2.0f, 1.0f};

// The motion state lives in the module under a client index, not in this object, so client 0 is
// reset both before and after a test. Otherwise impulses left by one test would use up places in
// the next.
class ReactiveMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    CG_ResetReactiveMotion(0);
    std::memset(&view, 0, sizeof(view));
  }
  void TearDown() override {
    CG_ResetReactiveMotion(0);
    Dvar_Shutdown();
  }
  // Adds an impulse for client 0 and passes on whether it got a place. Start times are in
  // milliseconds while the updates take seconds, so 1000 here is 1.0 there. Just x varies, which
  // lets a test tell impulses apart by origin[0].
  bool impulse(float x, int32_t startMs, const float* values = ONE_SECOND) {
    const float origin[3] = {x, 0.0f, 0.0f};
    return CG_AddReactiveMotionImpulse(0, origin, startMs, 10.0f, values);
  }
  // A failed ASSERT in a helper ends the helper alone, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. Any values past the eight given are zero.
  void actor(float x) {
    float values[CG_REACTIVE_ACTOR_VALUES] = {x, 0.0f, 0.0f, 40.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    ASSERT_TRUE(CG_AddReactiveMotionActor(0, values));
  }
  ViewDefinition view;
};

TEST_F(ReactiveMotion, AFourthImpulseIsDroppedAndImpulsesExpireOutsideTheirSpan) {
  EXPECT_TRUE(impulse(1.0f, 1000));
  EXPECT_TRUE(impulse(2.0f, 1000));
  EXPECT_TRUE(impulse(3.0f, 1000));
  EXPECT_FALSE(impulse(4.0f, 1000)) << "a fourth in the same second";
  ASSERT_EQ(CG_GetReactiveMotionImpulseCount(0), 3);
  // Half-way: b = 0.5, value = cos(1) * 0.5 * 0.5 + 0.25 * 1 * 10.
  CG_UpdateReactiveMotionAt(0, 1.5f, 0.05f, &view);
  const ReactiveMotionImpulse* p = CG_GetReactiveMotionImpulse(0, 0);
  ASSERT_NE(p, nullptr);
  // The impulse is 0.5 s old: the cosine takes frequency 2 times 0.5, the oscillation amplitude
  // 0.5 is scaled by b = 0.5, and the envelope is 0.5 squared times 1 times the 10 that impulse()
  // passes, about 2.635 together.
  EXPECT_NEAR(p->value, std::cos(1.0f) * 0.25f + 2.5f, 1e-5f);
  const ReactiveMotionState* s = CG_GetReactiveMotionState(0);
  EXPECT_EQ(s->effectorCount, 4) << "the player and three impulses";
  EXPECT_FLOAT_EQ(s->effectors[1][0], 1.0f);
  EXPECT_FLOAT_EQ(s->effectors[1][3], p->value);
  // Past their duration all three go in one frame.
  CG_UpdateReactiveMotionAt(0, 2.5f, 0.05f, &view);
  EXPECT_EQ(CG_GetReactiveMotionImpulseCount(0), 0);
  // The add is accepted although its start, 3.0 s, lies after the last update at 2.5 s: a future
  // start is weeded out by the next update, not by the add.
  EXPECT_TRUE(impulse(4.0f, 3000));
}

TEST_F(ReactiveMotion, ImpulsesThatCannotRunAreRemovedAtOnce) {
  struct Case {
    const char* name;
    int32_t startMs;
    float duration;
  };
  // The update runs at 1.0 s. The first case starts 4 s after that; the other three are exactly 0
  // s old, so their duration is what must get them removed.
  const Case cases[] = {
      {"a future impulse", 5000, 1.0f},
      {"a zero duration", 1000, 0.0f},
      {"a negative duration", 1000, -1.0f},
      {"a duration that is not a number", 1000, NAN},
  };
  for (const Case& c : cases) {
    CG_ResetReactiveMotion(0);
    const float values[5] = {1.0f, 2.0f, 0.5f, 2.0f, c.duration};
    impulse(1.0f, c.startMs, values);
    CG_UpdateReactiveMotionAt(0, 1.0f, 0.05f, &view);
    EXPECT_EQ(CG_GetReactiveMotionImpulseCount(0), 0) << c.name;
    // The slot is free again for a good impulse.
    EXPECT_TRUE(impulse(2.0f, 1000)) << c.name;
    EXPECT_TRUE(impulse(3.0f, 1000)) << c.name;
    EXPECT_TRUE(impulse(4.0f, 1000)) << c.name;
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(CG_GetReactiveMotionImpulse(0, i)->startSeconds));
  }
}

// Removing the first impulse shifts the second into index 0. A loop that stepped on after the
// removal would pass it by and leave its value stale for a frame.
TEST_F(ReactiveMotion, AnImpulseThatMovesDownIsUpdatedInTheSameFrame) {
  const float shortOne[5] = {1.0f, 2.0f, 0.5f, 2.0f, 0.1f};
  impulse(1.0f, 1000, shortOne);
  impulse(2.0f, 1000);
  CG_UpdateReactiveMotionAt(0, 1.5f, 0.05f, &view);
  ASSERT_EQ(CG_GetReactiveMotionImpulseCount(0), 1);
  const ReactiveMotionImpulse* p = CG_GetReactiveMotionImpulse(0, 0);
  EXPECT_FLOAT_EQ(p->origin[0], 2.0f);
  EXPECT_NE(p->value, 0.0f);
}

TEST_F(ReactiveMotion, NearerActorsAndImpulsesTakeTheFifteenEntries) {
  view.origin[2] = 60.0f;
  impulse(9.0f, 0);
  // 14 actors, given farthest first.
  for (int32_t i = 14; i >= 1; --i) ASSERT_NO_FATAL_FAILURE(actor(100.0f * float(i)));
  CG_UpdateReactiveMotionAt(0, 0.5f, 0.05f, &view);
  const ReactiveMotionState* s = CG_GetReactiveMotionState(0);
  // The player, one impulse and 14 actors are 16 candidates for 15 entries, so the actor at 1400
  // drops out and entry 14 holds the one at 1300.
  ASSERT_EQ(s->effectorCount, 15);
  // The player: at the view, raised by radius and offset, with its radius.
  EXPECT_FLOAT_EQ(s->effectors[0][2], 60.0f + 40.0f - 55.0f);
  EXPECT_FLOAT_EQ(s->effectors[0][3], 40.0f);
  EXPECT_FLOAT_EQ(s->effectors[1][0], 9.0f);
  for (int32_t e = 2; e < 15; ++e) EXPECT_FLOAT_EQ(s->effectors[e][0], 100.0f * float(e - 1)) << e;
  EXPECT_FLOAT_EQ(s->effectors[2][7], 4.0f) << "an actor's first eight values";
  // The actor list is cleared every frame.
  CG_UpdateReactiveMotionAt(0, 0.6f, 0.05f, &view);
  // The impulse is 0.6 s old and still runs, so it stays beside the player.
  EXPECT_EQ(s->effectorCount, 2);
}

TEST_F(ReactiveMotion, TheHelicopterLimitAndTheWind) {
  const float heli[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int32_t i = 0; i < 5; ++i) CG_AddReactiveMotionHelicopter(0, heli);
  CG_UpdateReactiveMotionAt(0, 0.0f, 0.05f, &view);
  const ReactiveMotionState* s = CG_GetReactiveMotionState(0);
  EXPECT_EQ(s->helicopterCount, 1) << "the default limit";
  EXPECT_FLOAT_EQ(s->helicopters[0][7], 8.0f);
  Dvar_RegisterInt("r_reactiveMotionHelicopterLimit", 0, 0, 4, 0);
  for (int32_t i = 0; i < 3; ++i) CG_AddReactiveMotionHelicopter(0, heli);
  CG_UpdateReactiveMotionAt(0, 0.0f, 0.05f, &view);
  EXPECT_EQ(s->helicopterCount, 0) << "a limit of 0 sends none";
  Dvar_SetIntByName("r_reactiveMotionHelicopterLimit", 4);
  for (int32_t i = 0; i < 3; ++i) CG_AddReactiveMotionHelicopter(0, heli);
  CG_UpdateReactiveMotionAt(0, 0.0f, 0.05f, &view);
  // Three is what was added since the last update, below the limit of 4. Had the updates not
  // emptied the list, earlier helicopters would have raised the count to 4.
  EXPECT_EQ(s->helicopterCount, 3);
  // The wind: the default direction normalised, the phase advanced.
  EXPECT_NEAR(s->windDir[0], 1.0f / std::sqrt(3.0f), 1e-6f);
  // Three updates of 0.05 s each. The time argument stayed at 0.0, so the phase follows the frame
  // length and not the clock.
  EXPECT_NEAR(s->windPhase, 0.15f, 1e-6f);
  // The renderer's copy is taken whole when it asks.
  EXPECT_EQ(CG_GetRendererReactiveMotion()->helicopterCount, 0);
  CG_CopyReactiveMotionForRenderer(0);
  EXPECT_EQ(std::memcmp(CG_GetRendererReactiveMotion(), s, sizeof(*s)), 0);
}

}  // namespace
