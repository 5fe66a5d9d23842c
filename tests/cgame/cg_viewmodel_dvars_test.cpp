// The swim drag hand (update, clamp and weights) and the anim suppression
// scale on the view model's own records, with the dvars' defaults.
#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_player_state.h"
#include "cgame/cg_viewmodel_dvars.h"

namespace {

// Forward, left, up along the world axes; the player at the origin, so the
// hand's target T lies 64 (L) straight up.
constexpr float AXIS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr float L = 64.0f;

void setDrag(float x, float y, float z) {
  float* p = CG_GetSwimDragPoint(0);
  p[0] = x;
  p[1] = y;
  p[2] = z;
}

TEST(SwimDragHand, APointTwoLengthsAwayIsClampedAndGivesFullWeights) {
  struct Case {
    const char* name;
    float x, y, up;
    float weights[4];  // left (b+), forward (a+), right (b-), back (a-)
  };
  // Pulled to L first, then the up part is dropped.
  const float upped = 2 * L / std::sqrt(4 * L * L + 100.0f);
  const Case cases[] = {
      {"forward", 2 * L, 0, 0, {0, 1, 0, 0}},
      {"back", -2 * L, 0, 0, {0, 0, 0, 1}},
      {"left", 0, 2 * L, 0, {1, 0, 0, 0}},
      {"right", 0, -2 * L, 0, {0, 0, 1, 0}},
      {"half forward", L / 2, 0, 0, {0, 0.5f, 0, 0}},
      {"forward and up", 2 * L, 0, 10, {0, upped, 0, 0}},
  };
  PlayerState ps{};
  for (const Case& c : cases) {
    setDrag(c.x, c.y, L + c.up);
    CG_ClampSwimDragHand(0, &ps, AXIS);
    const float* p = CG_GetSwimDragPoint(0);
    const float dx = p[0], dy = p[1], dz = p[2] - L;
    EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), L + 1e-3f) << c.name;
    EXPECT_FLOAT_EQ(dz, 0.0f) << c.name << ": the up component is dropped";
    float w[4];
    CG_GetSwimDragHandWeights(nullptr, 0, &ps, AXIS, w);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-3f) << c.name << " weight " << i;
  }
}

TEST(SwimDragHand, AimingDownTheSightsSuppressesTheWeights) {
  struct Case {
    float ads;
    float limit;
  };
  const Case cases[] = {{0.0f, 1.0f}, {0.4f, 0.5f}, {0.8f, 0.0f}, {1.0f, 0.0f}};
  PlayerState ps{};
  for (const Case& c : cases) {
    ps.adsFraction = c.ads;
    setDrag(L, 0, L);
    float w[4];
    CG_GetSwimDragHandWeights(nullptr, 0, &ps, AXIS, w);
    EXPECT_NEAR(w[1], c.limit, 1e-5f) << c.ads;
    EXPECT_FLOAT_EQ(CG_GetAnimSuppressScale(nullptr, c.ads, CG_SWIM_DRAG_SUPPRESSION, CG_SWIM_DRAG_SUPPRESSION_ROWS),
                    c.limit)
        << c.ads;
  }
}

TEST(SwimDragHand, TheHandFollowsTheTargetByItsFriction) {
  PlayerState ps{};
  // Full ADS snaps to the target.
  setDrag(30, 0, L);
  CG_UpdateSwimDragHand(0, 1.0f, 0.05f, &ps, AXIS);
  EXPECT_FLOAT_EQ(CG_GetSwimDragPoint(0)[0], 0.0f);
  // At L the friction is the maximum (87 per second): 0.1 s pulls 8.7 in.
  setDrag(L, 0, L);
  CG_UpdateSwimDragHand(0, 0.0f, 0.1f, &ps, AXIS);
  EXPECT_NEAR(CG_GetSwimDragPoint(0)[0], L - 8.7f, 1e-3f);
  // A step past the target lands on it.
  setDrag(0.5f, 0, L);
  CG_UpdateSwimDragHand(0, 0.0f, 1.0f, &ps, AXIS);
  EXPECT_FLOAT_EQ(CG_GetSwimDragPoint(0)[0], 0.0f);
}

}  // namespace
