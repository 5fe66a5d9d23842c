// The swim drag hand (update, clamp and weights), the anim suppression
// scale and the ADS angles and offset on the view model's own records,
// with the dvars' defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "bgame/bg_player_state.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"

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

// A weapon "has ADS view fractions" when its hand-0 list carries the ADS
// up anim (slot 128); any non-null entry will do for the test.
const XAnim* const FAKE_ANIM = reinterpret_cast<const XAnim*>(&AXIS);

std::unique_ptr<ClientGameState> adsState(bool fractions, float ads) {
  auto cgs = std::make_unique<ClientGameState>();
  PlayerState& ps = cgs->predictedPlayerState;
  ps.weapon = 1;
  ps.adsFraction = ads;
  ps.weaponAnimTables[0][128] = fractions ? FAKE_ANIM : nullptr;
  return cgs;
}

TEST(AdsViewModel, TheAnglesBecomeARotationAndAreStoredOnlyWhileAimed) {
  struct Case {
    const char* name;
    bool fractions;
    float ads;
    float angles[3];
    float base[2];
    float stored[2];    // pitch, yaw stored afterwards
    bool anglesTaken;   // the angles are replaced by the rotation's
  };
  const Case cases[] = {
      {"no ADS view fractions", false, 1.0f, {10, 30, 0}, {3, 4}, {3, 4}, false},
      {"not aiming", true, 0.0f, {10, 30, 0}, {3, 4}, {3, 4}, false},
      {"aiming: negative angles wrap", true, 0.5f, {-10, -30, 0}, {0, 0}, {350, 330}, true},
      {"aiming: base yaw adds", true, 1.0f, {0, 30, 0}, {0, 10}, {0, 40}, true},
      {"no weapon anims at all", false, 0.0f, {0, 0, 0}, {0, 0}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    auto cgs = adsState(c.fractions, c.ads);
    CgAdsViewModelState* st = CG_GetAdsViewModelState(0);
    ASSERT_NE(st, nullptr);
    *st = CgAdsViewModelState{};
    st->baseAngles[0] = c.base[0];
    st->baseAngles[1] = c.base[1];
    float angles[3] = {c.angles[0], c.angles[1], c.angles[2]};
    float q[4];
    CG_UpdateAdsViewModelAngles(cgs.get(), angles, q);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f) << c.name << ": a unit rotation";
    // The rotation is the angles' axis turned by the base angles.
    Axis got, a, b, want;
    UnitQuatToAxis(q, got);
    AnglesToAxis(c.angles, a);
    const float base[3] = {c.base[0], c.base[1], 0};
    AnglesToAxis(base, b);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k) want[r][k] = a[r][0] * b[0][k] + a[r][1] * b[1][k] + a[r][2] * b[2][k];
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(got[r][k], want[r][k], 1e-4f) << c.name << " axis " << r << k;
    EXPECT_NEAR(st->storedAngles[0], c.stored[0], 1e-3f) << c.name;
    EXPECT_NEAR(st->storedAngles[1], c.stored[1], 1e-3f) << c.name;
    if (!c.anglesTaken) {
      for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(angles[i], c.angles[i]) << c.name << ": the angles are kept";
    }
  }
  EXPECT_EQ(CG_GetAdsViewModelState(1), nullptr) << "one local client";
}

TEST(AdsViewModel, TheOffsetFollowsTheAdsFractionOfAWeaponWithViewFractions) {
  struct Case {
    const char* name;
    bool fractions;
    float ads;
    float offset[3];
  };
  // The position lies (8, 16, 24) from the view origin.
  const Case cases[] = {
      {"half aimed", true, 0.5f, {4, 8, 12}},
      {"fully aimed", true, 1.0f, {8, 16, 24}},
      {"not aimed", true, 0.0f, {0, 0, 0}},
      {"no ADS view fractions", false, 1.0f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto cgs = adsState(c.fractions, c.ads);
    cgs->refdef.origin[0] = 2;
    cgs->refdef.origin[1] = 4;
    cgs->refdef.origin[2] = 6;
    CgAdsViewModelState* st = CG_GetAdsViewModelState(0);
    for (float& v : st->adsOffset) v = 99.0f;
    const float position[3] = {10, 20, 30};
    CG_UpdateAdsViewModelOffset(cgs.get(), position);
    for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(st->adsOffset[i], c.offset[i]) << c.name << " " << i;
  }
}

}  // namespace
