// HUD effects: the recording operations' limits and ids, the breach words'
// order, and the constants each full-screen draw is given (ping phase and
// fade, the highlight chosen and its fade, the scene copy).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "renderer/back/post/r_hudfx.h"

namespace {

constexpr float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Three different components, so that a swapped axis would show in the draw constants.
constexpr float ORIGIN[3] = {10.0f, 20.0f, 30.0f};

class HudFx : public ::testing::Test {
 protected:
  // Clears both the ids, which live outside the state, and the state itself. Tests with a table of
  // cases call it again for each case to start from an empty state.
  void SetUp() override {
    R_ResetHudFxIds();
    std::memset(&state, 0, sizeof(state));
    state.enabled = 1;
    state.time = 10000;
  }
  HudFxState state;
  // R_BuildHudFxDraws is given no length, so the array has to hold the largest number of draws.
  GfxHudFxDraw draws[R_HUDFX_MAX_DRAWS];
};

TEST_F(HudFx, AFifthPingAndASixthHighlightAreRefusedWithoutTakingAnId) {
  // Ids start at 1, which leaves 0 free to mean a refusal.
  for (uint32_t i = 1; i <= R_HUDFX_MAX_PINGS; ++i)
    EXPECT_EQ(R_AddHudFxPing(&state, WHITE, ORIGIN, 100.0f, 50.0f, 1.0f, 0), i);
  EXPECT_EQ(R_AddHudFxPing(&state, WHITE, ORIGIN, 100.0f, 50.0f, 1.0f, 0), 0u);
  EXPECT_EQ(state.pingCount, R_HUDFX_MAX_PINGS);
  // Highlights count from 1 again: their ids come from a counter separate from the pings'.
  for (uint32_t i = 1; i <= R_HUDFX_MAX_HIGHLIGHTS; ++i) EXPECT_EQ(R_AddHudFxHighlight(&state, WHITE, 1.0f, 0), i);
  EXPECT_EQ(R_AddHudFxHighlight(&state, WHITE, 1.0f, 0), 0u);
  EXPECT_EQ(state.highlightCount, R_HUDFX_MAX_HIGHLIGHTS);
  // The counters did not move on the refusals: the next effects of another
  // client's state take the very next ids.
  HudFxState other{};
  // This state is empty, yet its first ping does not get id 1, because the counter is shared by
  // all states.
  EXPECT_EQ(R_AddHudFxPing(&other, WHITE, ORIGIN, 1.0f, 1.0f, 1.0f, 0), R_HUDFX_MAX_PINGS + 1);
  EXPECT_EQ(R_AddHudFxHighlight(&other, WHITE, 1.0f, 0), R_HUDFX_MAX_HIGHLIGHTS + 1);
  // Clearing the highlights makes room again.
  R_ClearHudFxHighlights(&state);
  EXPECT_NE(R_AddHudFxHighlight(&state, WHITE, 1.0f, 250), 0u);
  // The delay is in milliseconds and is added to the current time: 10000 + 250.
  EXPECT_EQ(state.highlights[0].startTime, 10250u);
}

TEST_F(HudFx, BreachWordsAreStoredYMXNAndDrawnYXMN) {
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // The arguments come as x, y, m, n. All four values differ, so a wrong order shows in both the
  // stored words and the draw.
  R_SetHudFxBreach(&state, colour, 1.5f, 2.5f, 7u, 9u);
  float y, x;
  // The stored words are integers that carry the bits of floats; a plain conversion would give a
  // number, not 2.5.
  std::memcpy(&y, &state.breachParms[0], 4);
  std::memcpy(&x, &state.breachParms[2], 4);
  EXPECT_EQ(y, 2.5f);
  EXPECT_EQ(state.breachParms[1], 7u);
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(state.breachParms[3], 9u);
  ASSERT_EQ(R_BuildHudFxDraws(&state, draws), 1u);
  EXPECT_EQ(draws[0].material, R_HUDFX_BREACH);
  EXPECT_TRUE(draws[0].readsScene);
  uint32_t m, n;
  // In the draw it is the other way round: float slots carry the bits of integers. The bits of 7
  // read as a float are a tiny denormal, so they are copied out before the comparison.
  std::memcpy(&m, &draws[0].parms[2], 4);
  std::memcpy(&n, &draws[0].parms[3], 4);
  EXPECT_EQ(draws[0].parms[0], 2.5f);
  EXPECT_EQ(draws[0].parms[1], 1.5f);
  EXPECT_EQ(m, 7u);
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(std::memcmp(draws[0].parms2, colour, sizeof(colour)), 0);
}

TEST_F(HudFx, PingPhaseAndFade) {
  struct Case {
    const char* name;
    uint32_t elapsedMs;
    float radius, fade, period;
    float phase, fadeFactor;
  };
  // The phase is fmod(t / period, period) with t in seconds, and the ring stands at radius *
  // phase. The fade factor is the distance left over the fade distance, clamped to 0..1 and
  // squared. With radius 100 and phase 0.75 the ring is at 75, leaving 25 of 400. With phase 1.5
  // it is at 150, past the radius, so the factor is 0.
  const Case cases[] = {
      {"period 1: the fractional seconds", 2750, 100.0f, 400.0f, 1.0f, 0.75f, (25.0f / 400.0f) * (25.0f / 400.0f)},
      {"period 1 at a whole second", 3000, 100.0f, 400.0f, 1.0f, 0.0f, 0.0625f},
      {"period 2: fmod(t / 2, 2)", 3000, 100.0f, 10.0f, 2.0f, 1.5f, 0.0f},
      {"fade clamped to 1", 500, 100.0f, 1.0f, 1.0f, 0.5f, 1.0f},
      {"period 0: no phase, no NaN", 1234, 100.0f, 50.0f, 0.0f, 0.0f, 1.0f},
      {"negative period: no phase", 1234, 100.0f, 50.0f, -1.0f, 0.0f, 1.0f},
      {"fade distance 0: no fading", 2750, 100.0f, 0.0f, 1.0f, 0.75f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the pings of earlier cases would stay in the state, and exactly one draw is
    // expected.
    SetUp();
    const float colour[3] = {0.5f, 1.0f, 0.25f};
    ASSERT_NE(R_AddHudFxPing(&state, colour, ORIGIN, c.radius, c.fade, c.period, 0), 0u);
    state.time += c.elapsedMs;
    ASSERT_EQ(R_BuildHudFxDraws(&state, draws), 1u);
    const GfxHudFxDraw& d = draws[0];
    EXPECT_EQ(d.material, R_HUDFX_PING);
    EXPECT_FALSE(d.readsScene);
    EXPECT_NEAR(d.parms2[3], c.phase, 1e-5f);
    EXPECT_EQ(d.parms[0], ORIGIN[0]);
    EXPECT_EQ(d.parms[2], ORIGIN[2]);
    EXPECT_NEAR(d.parms[3], c.radius * c.phase, 1e-3f);
    EXPECT_NEAR(d.parms2[0], 0.5f * c.fadeFactor, 1e-5f);
    EXPECT_NEAR(d.parms2[1], 1.0f * c.fadeFactor, 1e-5f);
    // Periods and fade distances of zero are divisors, so every word is checked for an infinity or
    // a NaN.
    for (float f : d.parms2) EXPECT_TRUE(std::isfinite(f));
  }
}

TEST_F(HudFx, TheHighlightDrawnIsTheLaterEndingOrTheNonFadingOne) {
  // One channel for each highlight, so the colour drawn tells which one was chosen.
  const float red[3] = {1.0f, 0.0f, 0.0f}, green[3] = {0.0f, 1.0f, 0.0f}, blue[3] = {0.0f, 0.0f, 1.0f};
  struct Case {
    const char* name;
    float d0, d1, d2;
    int32_t delay1;
    uint32_t want;  // 0 red, 1 green, 2 blue
  };
  // The candidates are compared one after another in the order they were added. In the last case
  // green replaces red because its duration is negative, and blue with 9000 does not take its
  // place afterwards.
  const Case cases[] = {
      {"the second ends later", 1000.0f, 3000.0f, 2000.0f, 0, 1},
      {"a later start ends later", 2000.0f, 1500.0f, 100.0f, 1000, 1},
      {"the first ends latest", 5000.0f, 1000.0f, 2000.0f, 0, 0},
      {"a non-fading one always replaces", 5000.0f, -1.0f, 9000.0f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    R_AddHudFxHighlight(&state, red, c.d0, 0);
    R_AddHudFxHighlight(&state, green, c.d1, c.delay1);
    R_AddHudFxHighlight(&state, blue, c.d2, 0);
    ASSERT_EQ(R_BuildHudFxDraws(&state, draws), 1u);
    EXPECT_EQ(draws[0].material, R_HUDFX_HIGHLIGHT);
    const float* want = c.want == 0 ? red : c.want == 1 ? green : blue;
    // Only zero against non-zero is compared, because the fade scales the colour.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(draws[0].parms2[i] > 0.0f, want[i] > 0.0f) << i;
  }
}

TEST_F(HudFx, AHighlightFadesOverItsDurationAndANonFadingOneStaysFull) {
  const float colour[3] = {1.0f, 1.0f, 1.0f};
  // The duration is in seconds and the clock in milliseconds: after 1000 ms of 4 s, 1 - 1 / 4 =
  // 0.75 is left.
  R_AddHudFxHighlight(&state, colour, 4.0f, 0);
  state.time += 1000;
  ASSERT_EQ(R_BuildHudFxDraws(&state, draws), 1u);
  EXPECT_NEAR(draws[0].parms2[0], 0.75f, 1e-6f);
  EXPECT_NEAR(draws[0].parms2[3], 1.0f, 1e-6f);
  state.time += 10000;
  R_BuildHudFxDraws(&state, draws);
  // 11 s into a highlight of 4 s the fade is held at 0 instead of going negative. The draw is
  // still written; otherwise the 0.75 of the previous build would remain here.
  EXPECT_EQ(draws[0].parms2[0], 0.0f) << "past its end";
  // Duration 0 is over at once, not 0 / 0.
  R_ClearHudFxHighlights(&state);
  R_AddHudFxHighlight(&state, colour, 0.0f, 0);
  R_BuildHudFxDraws(&state, draws);
  EXPECT_EQ(draws[0].parms2[0], 0.0f);
  R_ClearHudFxHighlights(&state);
  R_AddHudFxHighlight(&state, colour, -1.0f, 0);
  state.time += 5000;
  R_BuildHudFxDraws(&state, draws);
  EXPECT_EQ(draws[0].parms2[0], 1.0f);
  EXPECT_EQ(draws[0].parms2[3], 0.0f);
}

TEST_F(HudFx, TheDrawsComeInOrderAndOnlyWhenEnabled) {
  R_SetHudFxSonar(&state, 1.0f, 2.0f, 3.0f);
  R_AddHudFxPing(&state, WHITE, ORIGIN, 10.0f, 10.0f, 1.0f, 0);
  R_AddHudFxPing(&state, WHITE, ORIGIN, 10.0f, 10.0f, 1.0f, 0);
  R_AddHudFxHighlight(&state, WHITE, 1.0f, 0);
  R_SetHudFxBreach(&state, WHITE, 0.0f, 0.0f, 0, 0);
  // Each ping gets a draw of its own: one sonar, two pings, one highlight and one breach.
  ASSERT_EQ(R_BuildHudFxDraws(&state, draws), 5u);
  const uint32_t order[5] = {R_HUDFX_SONAR, R_HUDFX_PING, R_HUDFX_PING, R_HUDFX_HIGHLIGHT, R_HUDFX_BREACH};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(draws[i].material, order[i]) << i;
  EXPECT_EQ(draws[0].parms2[0], 1.0f);
  EXPECT_EQ(draws[0].parms2[2], 3.0f);
  EXPECT_EQ(draws[0].parms[0], 0.0f);
  EXPECT_TRUE(R_HudFxNeedsSceneCopy(&state));
  EXPECT_STREQ(R_HudFxMaterialName(R_HUDFX_SONAR), "sonar_vision_hss");
  EXPECT_STREQ(R_HudFxMaterialName(R_HUDFX_PING), "radar_ping_hss_slf");
  R_ClearHudFxSonar(&state);
  R_ClearHudFxBreach(&state);
  // The pings and the highlight are still recorded, so on their own they do not ask for a scene
  // copy.
  EXPECT_FALSE(R_HudFxNeedsSceneCopy(&state));
  EXPECT_EQ(R_BuildHudFxDraws(&state, draws), 3u);
  // Switching the state off suppresses the draws while the three remaining effects stay recorded.
  state.enabled = 0;
  EXPECT_EQ(R_BuildHudFxDraws(&state, draws), 0u);
}

}  // namespace
