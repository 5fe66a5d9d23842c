// The fog records' blend (R_LerpFog and the client blend through the
// timed settings slots), the thermal and skinned-cache gates and the
// scene's sound-update request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "renderer/device/r_exposure.h"
#include "renderer/front/r_client_services.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/r_public.h"

namespace {

// Field numbers count from 1, so field N lives in values[N - 1]. The four bytes replace the whole
// 32-bit slot, which is how colours, flags and the mode share the block with the floats.
void setBytes(GfxFogBlock* f, int32_t field, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t v[4] = {a, b, c, d};
  std::memcpy(&f->values[field - 1], v, 4);
}
uint8_t byteAt(const GfxFogBlock& f, int32_t field, int i) {
  uint8_t v[4];
  std::memcpy(v, &f.values[field - 1], 4);
  return v[i];
}
// The start and end times are kept as integer bits in their slots. Writing 1000 with R_SetFogFloat
// instead would store the bit pattern of 1000.0f, which reads back as a huge time.
void setInt(GfxFogBlock* f, int32_t field, int32_t v) { std::memcpy(&f->values[field - 1], &v, 4); }

// Leaves the mode byte at 0 and gives the listed float fields one common value, so a blend's
// weight can be read straight from field 1: simple(0) towards simple(1) at 0.25 gives 0.25.
// Strength is separate because the blend across modes scales it alone.
GfxFogBlock simple(float value, float strength) {
  GfxFogBlock f{};
  for (int32_t field : {1, 2, 4, 5, 6, 7, 35}) R_SetFogFloat(&f, field, value);
  R_SetFogFloat(&f, R_FOG_FIELD_SIMPLE_STRENGTH, strength);
  setBytes(&f, R_FOG_FIELD_SIMPLE_COLOR_A, 10, 20, 30, 40);
  return f;
}
// Mode byte 1 marks the atmospheric group. The caller's sun must point to three floats.
GfxFogBlock atmospheric(float value, float strength, const float* sun) {
  GfxFogBlock f{};
  setBytes(&f, R_FOG_FIELD_MODE, 1, 0, 0, 0);
  for (int32_t field : {17, 18, 25, 29, 36, 37}) R_SetFogFloat(&f, field, value);
  R_SetFogFloat(&f, R_FOG_FIELD_ATMOS_STRENGTH, strength);
  for (int k = 0; k < 3; ++k) R_SetFogFloat(&f, R_FOG_FIELD_SUN_DIR + k, sun[k]);
  setBytes(&f, R_FOG_FIELD_ATMOS_COLOR_A, 0, 100, 200, 255);
  return f;
}

TEST(FogLerp, EachModePairBlendsItsOwnGroup) {
  // Perpendicular unit vectors: their midpoint is shorter than 1, so a blend that forgot to
  // normalise would show.
  const float up[3] = {0, 0, 1}, east[3] = {1, 0, 0};
  const GfxFogBlock s0 = simple(0.0f, 0.8f), s1 = simple(1.0f, 0.4f);
  const GfxFogBlock a0 = atmospheric(2.0f, 0.6f, up), a1 = atmospheric(4.0f, 0.2f, east);

  // The ends are copies.
  GfxFogBlock out{};
  EXPECT_EQ(std::memcmp(R_LerpFog(&out, &s0, &a1, 1.0f), &a1, sizeof(a1)), 0);
  EXPECT_EQ(std::memcmp(R_LerpFog(&out, &s0, &a1, 0.0f), &s0, sizeof(s0)), 0);

  // Simple into simple: floats, the either-flag, the colour bytes truncated.
  GfxFogBlock s0Flag = s0;
  // Only the source record carries the flag, so finding it set at a quarter of the way shows that
  // either record is enough.
  setBytes(&s0Flag, R_FOG_FIELD_FLAGS, 1, 0, 0, 0);
  GfxFogBlock s1Colour = s1;
  setBytes(&s1Colour, R_FOG_FIELD_SIMPLE_COLOR_A, 11, 20, 35, 0);
  out = GfxFogBlock{};
  R_SetFogFloat(&out, 20, 9.0f);  // the other group keeps what the output held
  R_LerpFog(&out, &s0Flag, &s1Colour, 0.25f);
  EXPECT_FLOAT_EQ(R_FogFloat(out, 1), 0.25f);
  // 0.8 + 0.25 * (0.4 - 0.8) = 0.7.
  EXPECT_FLOAT_EQ(R_FogFloat(out, R_FOG_FIELD_SIMPLE_STRENGTH), 0.7f);
  EXPECT_EQ(byteAt(out, R_FOG_FIELD_FLAGS, 0), 1);
  EXPECT_EQ(byteAt(out, R_FOG_FIELD_SIMPLE_COLOR_A, 0), 10);  // 10.25 truncated
  EXPECT_EQ(byteAt(out, R_FOG_FIELD_SIMPLE_COLOR_A, 2), 31);  // 31.25
  EXPECT_EQ(byteAt(out, R_FOG_FIELD_SIMPLE_COLOR_A, 3), 30);  // 40 -> 0 at a quarter
  EXPECT_FLOAT_EQ(R_FogFloat(out, 20), 9.0f);
  EXPECT_EQ(byteAt(out, R_FOG_FIELD_MODE, 0), 0);

  // Atmospheric into atmospheric: floats and a normalised sun direction.
  R_LerpFog(&out, &a0, &a1, 0.5f);
  EXPECT_EQ(byteAt(out, R_FOG_FIELD_MODE, 0), 1);
  EXPECT_FLOAT_EQ(R_FogFloat(out, 17), 3.0f);
  EXPECT_FLOAT_EQ(R_FogFloat(out, R_FOG_FIELD_ATMOS_STRENGTH), 0.4f);
  // Half-way between the two directions is (0.5, 0, 0.5), of length 0.7071. Normalised, x and z
  // are each 0.7071 and not 0.5.
  EXPECT_NEAR(R_FogFloat(out, R_FOG_FIELD_SUN_DIR), std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(R_FogFloat(out, R_FOG_FIELD_SUN_DIR + 2), std::sqrt(0.5f), 1e-6f);

  // Across modes the nearer record fades: simple into atmospheric at 0.25
  // is the simple record at half strength, and at 0.75 the atmospheric one.
  R_LerpFog(&out, &s0, &a0, 0.25f);
  GfxFogBlock want = s0;
  R_SetFogFloat(&want, R_FOG_FIELD_SIMPLE_STRENGTH, 0.4f);
  // The whole block is compared, so nothing of the other mode's record, nor of what out held from
  // the blend before, may remain.
  EXPECT_EQ(std::memcmp(&out, &want, sizeof(want)), 0);
  R_LerpFog(&out, &s0, &a0, 0.75f);
  want = a0;
  // 0.75 is half-way from the midpoint to the atmospheric end, so half of the strength 0.6 is
  // left.
  R_SetFogFloat(&want, R_FOG_FIELD_ATMOS_STRENGTH, 0.3f);
  EXPECT_EQ(std::memcmp(&out, &want, sizeof(want)), 0);
}

// The fog records are shared renderer state that outlives a test, so SetUp clears client 0's
// before each one. Otherwise a thermal or overlay record set by one test would blend into the
// next.
class ClientFog : public ::testing::Test {
 protected:
  void SetUp() override {
    R_ClearSettingsSlots();
    for (RClientFogRecord r : {R_CLIENT_FOG_THERMAL, R_CLIENT_FOG_BLENDED, R_CLIENT_FOG_OVERLAY})
      *R_GetClientFog(0, r) = GfxFogBlock{};
  }
  // Pass real records only: the lookup returns null for R_CLIENT_FOG_RECORDS, and this helper
  // dereferences the result unchecked.
  static GfxFogBlock& rec(RClientFogRecord r) { return *R_GetClientFog(0, r); }
};

TEST_F(ClientFog, TheTransitionTheThermalFogAndTheOverlayBlendInTurn) {
  // The same address, not just equal contents: the current fog is the settings slot itself.
  ASSERT_EQ(R_GetClientFog(0, R_CLIENT_FOG_CURRENT), R_GetSettingsSlots(0)->slots + R_SETTINGS_CURRENT);
  rec(R_CLIENT_FOG_SOURCE) = simple(0.0f, 1.0f);
  rec(R_CLIENT_FOG_TARGET) = simple(1.0f, 1.0f);
  setInt(&rec(R_CLIENT_FOG_TARGET), R_FOG_FIELD_START_TIME, 1000);
  setInt(&rec(R_CLIENT_FOG_TARGET), R_FOG_FIELD_END_TIME, 2000);
  // The weight is (t - 1000) / 1000 held between 0 and 1: 500 would give -0.5 and becomes 0, 1250
  // gives 0.25, and 5000 would give 4 and becomes 1.
  struct Case {
    int32_t t;
    float want;
  } cases[] = {{500, 0.0f}, {1250, 0.25f}, {1999, 0.999f}, {2000, 1.0f}, {5000, 1.0f}};
  for (const Case& c : cases) {
    R_BlendClientFogAt(0, c.t, false, false);
    EXPECT_NEAR(R_FogFloat(rec(R_CLIENT_FOG_CURRENT), 1), c.want, 1e-6f) << c.t;
    EXPECT_NEAR(R_FogFloat(*R_GetFrameFog(), 1), c.want, 1e-6f) << c.t;
  }
  // Thermal fog rising half-way, then the overlay at weight 0.5.
  rec(R_CLIENT_FOG_THERMAL) = simple(3.0f, 1.0f);
  setInt(&rec(R_CLIENT_FOG_THERMAL), R_FOG_FIELD_START_TIME, 4000);
  setInt(&rec(R_CLIENT_FOG_THERMAL), R_FOG_FIELD_END_TIME, 6000);
  // The first flag turns the thermal blend on, the second picks its direction. The weight leads
  // from the thermal fog towards the current one: (5000 - 4000) / 2000 = 0.5, and 3 + 0.5 * (1 -
  // 3) = 2.
  R_BlendClientFogAt(0, 5000, true, true);
  EXPECT_FLOAT_EQ(R_FogFloat(*R_GetFrameFog(), 1), 2.0f);  // thermal 3 towards current 1 at 0.5
  // With the second flag false the weight is one minus the elapsed part: 1 - 1500 / 2000 = 0.25,
  // and 3 + 0.25 * (1 - 3) = 2.5.
  R_BlendClientFogAt(0, 5500, true, false);
  EXPECT_FLOAT_EQ(R_FogFloat(*R_GetFrameFog(), 1), 2.5f);  // falling: weight 0.25
  rec(R_CLIENT_FOG_OVERLAY) = simple(5.0f, 1.0f);
  // In the overlay this field holds a weight, not a time: 50000 stands for 0.5.
  setInt(&rec(R_CLIENT_FOG_OVERLAY), R_FOG_FIELD_START_TIME, 50000);
  // With the first flag false the thermal record is passed over, although it is still set. Blended
  // in, it would have given 3 before the overlay and 4 after it.
  R_BlendClientFogAt(0, 9000, false, false);
  EXPECT_FLOAT_EQ(R_FogFloat(*R_GetFrameFog(), 1), 3.0f);  // current 1 towards overlay 5 at 0.5
}

TEST_F(ClientFog, EqualStartAndEndTimesDivideByOne) {
  rec(R_CLIENT_FOG_SOURCE) = simple(0.0f, 1.0f);
  rec(R_CLIENT_FOG_TARGET) = simple(1.0f, 1.0f);
  setInt(&rec(R_CLIENT_FOG_TARGET), R_FOG_FIELD_START_TIME, 1000);
  setInt(&rec(R_CLIENT_FOG_TARGET), R_FOG_FIELD_END_TIME, 1000);
  R_BlendClientFogAt(0, 999, false, false);
  EXPECT_FLOAT_EQ(R_FogFloat(rec(R_CLIENT_FOG_CURRENT), 1), 0.0f);
  // Both strengths are 1, so an infinite weight from a division by zero would multiply a
  // difference of 0 and leave NaN here.
  EXPECT_TRUE(std::isfinite(R_FogFloat(rec(R_CLIENT_FOG_CURRENT), R_FOG_FIELD_SIMPLE_STRENGTH)));
  // The elapsed time is 0 here, so the quotient alone would give 0. Reaching the end time has to
  // count as a finished blend.
  R_BlendClientFogAt(0, 1000, false, false);
  EXPECT_FLOAT_EQ(R_FogFloat(rec(R_CLIENT_FOG_CURRENT), 1), 1.0f);
  // A thermal fog with equal times as well.
  rec(R_CLIENT_FOG_THERMAL) = simple(3.0f, 1.0f);
  setInt(&rec(R_CLIENT_FOG_THERMAL), R_FOG_FIELD_START_TIME, 1000);
  setInt(&rec(R_CLIENT_FOG_THERMAL), R_FOG_FIELD_END_TIME, 1000);
  // (999 - 1000) / 1 = -1 is held at 0, so the blend has not yet left the thermal fog.
  R_BlendClientFogAt(0, 999, true, true);
  EXPECT_FLOAT_EQ(R_FogFloat(*R_GetFrameFog(), 1), 3.0f);
}

TEST_F(ClientFog, TheScenesFogStartsAsNoFog) {
  R_BlendClientFogAt(0, 0, false, false);
  R_ResetSceneFog();
  GfxFogBlock want{};
  R_SetFogFloat(&want, R_FOG_FIELD_NO_FOG, 1.0f);
  EXPECT_EQ(std::memcmp(R_GetFrameFog(), &want, sizeof(want)), 0);
  // Client 1 has no records, and R_CLIENT_FOG_RECORDS is the number of records, one past the last
  // valid one. Both give null.
  EXPECT_EQ(R_GetClientFog(1, R_CLIENT_FOG_CURRENT), nullptr);
  EXPECT_EQ(R_GetClientFog(0, R_CLIENT_FOG_RECORDS), nullptr);
}

bool g_restorePending = false;

TEST(ClientGates, ThermalSkinCacheAndSoundRequest) {
  // A made-up address that is only compared here. It must not be dereferenced.
  const Material* body = reinterpret_cast<const Material*>(0x40);
  R_SetThermalVision(true, true, body);
  RThermalState t = R_GetThermalVision();
  EXPECT_TRUE(t.on && t.secondFlag);
  EXPECT_EQ(t.bodyMaterial, body);
  R_SetThermalVision(false, false, nullptr);
  t = R_GetThermalVision();
  EXPECT_STREQ(t.bodyMaterialName, "m/thermalbody_default");

  R_SetSkinCacheFrame(77, 1);
  EXPECT_EQ(R_GetSkinCacheFrame(), 77u);
  EXPECT_EQ(R_GetSkinCacheFrameFlag(), 1);

  // Drops a request that may be left from before, so that the checks below see only their own.
  R_TakeSceneSoundUpdateRequest();
  R_SetSoundRestorePendingQuery([] { return g_restorePending; });
  g_restorePending = true;
  R_RequestSceneSoundUpdate();
  EXPECT_FALSE(R_TakeSceneSoundUpdateRequest()) << "a pending restore asks for nothing";
  g_restorePending = false;
  R_RequestSceneSoundUpdate();
  EXPECT_TRUE(R_TakeSceneSoundUpdateRequest());
  EXPECT_FALSE(R_TakeSceneSoundUpdateRequest()) << "taken once";
  R_SetSoundRestorePendingQuery(nullptr);
}

}  // namespace
