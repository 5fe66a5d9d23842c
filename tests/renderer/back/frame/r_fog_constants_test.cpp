// The fog constants of a view: defaults, the distance, sun and height
// model, the atmospheric model and their floors, and the colour scale's
// calibration guard.
#include "renderer/back/frame/r_fog_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "renderer/r_public.h"

namespace {

// Radians per degree, pi / 180: the settings hold angles in degrees, the results are in radians or
// their cosines.
constexpr float DEG = 0.017453292f;

// Bytes in memory: blue, green, red, alpha.
uint32_t packBgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {b, g, r, a};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

// The standard sRGB decoding curve, linear near black and a power above. The byte 128 is 0.502 as
// gamma and about 0.216 as linear.
float srgb(float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// A test changes the settings, the view or the switches, calls run() and reads the constants
// through c(). Expected values in the tests follow from the numbers in SetUp.
struct FogFixture : ::testing::Test {
  std::unique_ptr<GfxCodeInput> input = std::make_unique<GfxCodeInput>();
  GfxFogSettings fog{};
  GfxFogView view{};
  GfxFogSwitches sw{};
  // Tests also call this to begin another case. It clears the constants but touches only the
  // fields it names: the view, the colour EV and the sky tweaks keep what an earlier case gave
  // them.
  void SetUp() override {
    *input = GfxCodeInput{};
    sw.fog = sw.postFx = true;
    sw.combinePostOpaqueFx = true;
    sw.depthHackScale = 1.0f;
    fog.startDist = 100.0f;
    fog.opacity = 0.25f;
    fog.density = 0.002f;
    fog.color = packBgra(255, 128, 0, 255);
    fog.sunFogColor = packBgra(64, 64, 255, 128);
    fog.sunFogStartAngle = 10.0f;
    fog.sunFogEndAngle = 40.0f;
    fog.sunFogScale = 2.0f;
    // The direction has length 5 on purpose, so a normalised result of 0.6 and 0.8 can be told
    // from a plain copy.
    fog.sunFogDir[0] = 3.0f;
    fog.sunFogDir[1] = 4.0f;
    fog.skyFogStartAngle = 5.0f;
    fog.skyFogEndAngle = 25.0f;
    fog.skyFogIntensity = 0.5f;
    fog.heightFogBaseHeight = 50.0f;
    fog.heightFogDensity = 0.01f;
  }
  const float* c(uint32_t id) const { return input->consts[id]; }
  // Writes into the same constants the test may have filled beforehand, which is how the tests see
  // what the computation leaves alone.
  void run(float calibration = 1.0f) { R_ComputeViewFogConstants(fog, view, sw, calibration, input->consts); }
};

TEST_F(FogFixture, OffByAnySwitchWritesDefaultsAndKeepsTheRest) {
  struct Case {
    bool fog, postFx, fogOff;
  };
  // Each case turns the fog off through one switch while the other two allow it.
  const Case cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
  for (const Case& k : cases) {
    SetUp();
    sw.fog = k.fog;
    sw.postFx = k.postFx;
    view.fogOff = k.fogOff;
    // A marked value the defaults do not contain; finding it again shows that this constant was
    // not written.
    input->consts[CONST_SRC_CODE_FOG_SUN_DIR][0] = 7.0f;
    run();
    // With 1 here and 0 in the third component the distance fog has no effect; compare 1 - opacity
    // and -density in the next test.
    EXPECT_EQ(c(CONST_SRC_CODE_FOG)[1], 1.0f);
    EXPECT_EQ(c(CONST_SRC_CODE_FOG)[2], 0.0f);
    EXPECT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_2)[3], 0.0f);
    EXPECT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_0)[0], 1.0f);
    for (uint32_t id = CONST_SRC_CODE_ATMOS_FOG_PARMS_3; id <= CONST_SRC_CODE_ATMOS_FOG_PARMS_6; ++id)
      EXPECT_EQ(c(id)[3], 1.0f);
    EXPECT_EQ(c(CONST_SRC_CODE_FOG_SUN_DIR)[0], 7.0f);  // left alone
  }
}

TEST_F(FogFixture, DistanceSunAndHeightFog) {
  // The base height is 50, so the eye is 100 units above it.
  view.eyeHeight = 150.0f;
  view.worldUpInView[1] = 1.0f;
  run();
  const float* f = c(CONST_SRC_CODE_FOG);
  // These are 1 - 0.25 = 0.75 for the opacity, the negated density, and start distance times
  // density, 100 * 0.002 = 0.2.
  EXPECT_FLOAT_EQ(f[1], 0.75f);
  EXPECT_FLOAT_EQ(f[2], -0.002f);
  EXPECT_FLOAT_EQ(f[3], 0.2f);
  // Gamma colour is the unpacked bytes; linear is the sRGB curve times the
  // EV scale (EV 0: 2^-2.84).
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_FOG_COLOR_GAMMA)[0], 1.0f);
  EXPECT_NEAR(c(CONST_SRC_CODE_FOG_COLOR_GAMMA)[1], 128.0f / 255.0f, 1e-6f);
  const float e = std::exp2(-2.84f);
  EXPECT_NEAR(c(CONST_SRC_CODE_FOG_COLOR_LINEAR)[0], e, 1e-6f);
  EXPECT_NEAR(c(CONST_SRC_CODE_FOG_COLOR_LINEAR)[1], srgb(128.0f / 255.0f) * e, 1e-5f);
  EXPECT_EQ(c(CONST_SRC_CODE_FOG_COLOR_LINEAR)[2], 0.0f);
  EXPECT_NEAR(c(CONST_SRC_CODE_FOG_SUN_COLOR_GAMMA)[3], 128.0f / 255.0f, 1e-6f);
  const float c1 = std::cos(10.0f * DEG), c2 = std::cos(40.0f * DEG);
  const float* s = c(CONST_SRC_CODE_FOG_SUN_CONSTS);
  // The sun fog's density is the plain one times its scale, -0.002 * 2; the unscaled value sits in
  // the fourth component.
  EXPECT_FLOAT_EQ(s[0], -0.004f);
  EXPECT_FLOAT_EQ(s[1], c2);
  // The cosine falls as the angle grows, so the start's cosine is the larger one and the
  // reciprocal is positive: 1 / (0.985 - 0.766) is about 4.57.
  EXPECT_NEAR(s[2], 1.0f / (c1 - c2), 1e-4f);
  EXPECT_FLOAT_EQ(s[3], -0.002f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_FOG_SUN_DIR)[0], 0.6f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_FOG_SUN_DIR)[1], 0.8f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_FOG_SKY_DIR)[1], 1.0f);
  const float* sky = c(CONST_SRC_CODE_FOG_SKY_FOG);
  EXPECT_FLOAT_EQ(sky[0], 5.0f * DEG);
  // The reciprocal of the range from 5 to 25 degrees, in radians: 1 / 0.349, about 2.86.
  EXPECT_NEAR(sky[1], 1.0f / (20.0f * DEG), 1e-3f);
  // Sky intensity times fog opacity, 0.5 * 0.25.
  EXPECT_FLOAT_EQ(sky[2], 0.125f);
  const float* h = c(CONST_SRC_CODE_FOG_HEIGHT_FOG);
  // Base height minus eye height, 50 - 150. The next value is the falloff over those 100 units at
  // density 0.01, exp(-1) or about 0.37.
  EXPECT_FLOAT_EQ(h[0], -100.0f);
  EXPECT_FLOAT_EQ(h[1], std::exp(-0.01f * 100.0f));
  EXPECT_FLOAT_EQ(h[2], 0.01f);
}

TEST_F(FogFixture, DepthHackFogScalesTowardsNoFog) {
  sw.depthHackScale = 0.5f;
  run();
  const float* f = c(CONST_SRC_CODE_FOG);
  const float* d = c(CONST_SRC_CODE_FOG_DEPTHHACK);
  EXPECT_FLOAT_EQ(d[0], f[0] * 0.5f);
  // The second component moves towards 1 and not towards 0: 0.75 becomes 0.875 at half scale.
  EXPECT_FLOAT_EQ(d[1], (f[1] - 1.0f) * 0.5f + 1.0f);
  EXPECT_FLOAT_EQ(d[2], f[2] * 0.5f);
  EXPECT_FLOAT_EQ(d[3], f[3] * 0.5f);
  // Without the combined post-opaque pass neither is written.
  SetUp();
  sw.combinePostOpaqueFx = false;
  // Marks the constant, so that a write would be noticed.
  input->consts[CONST_SRC_CODE_FOG_DEPTHHACK][0] = 9.0f;
  run();
  EXPECT_EQ(c(CONST_SRC_CODE_FOG_DEPTHHACK)[0], 9.0f);
}

TEST_F(FogFixture, EdgeCases) {
  // EV of exactly -8: scale 1 whatever the calibration.
  fog.colorEv = -8.0f;
  // With calibration 0 any other EV would be scaled by 0.001; the result here is the bare linear
  // colour.
  run(0.0f);
  EXPECT_NEAR(c(CONST_SRC_CODE_FOG_COLOR_LINEAR)[1], srgb(128.0f / 255.0f), 1e-5f);
  // Equal sun-fog angles: reciprocal 100.
  SetUp();
  fog.sunFogEndAngle = fog.sunFogStartAngle;
  run();
  // Equal angles make the difference of the cosines 0, and the fixed value takes the place of a
  // division by zero.
  EXPECT_EQ(c(CONST_SRC_CODE_FOG_SUN_CONSTS)[2], 100.0f);
  // A sky end angle not above the start: start + 0.01 radians.
  for (float end : {5.0f, 1.0f}) {
    SetUp();
    // One end angle equals the start of 5 degrees and the other lies below it. Both are replaced,
    // which gives 1 / 0.01 = 100.
    fog.skyFogEndAngle = end;
    run();
    EXPECT_NEAR(c(CONST_SRC_CODE_FOG_SKY_FOG)[1], 100.0f, 1e-2f);
  }
  // The tweaks replace the angles and the intensity.
  SetUp();
  sw.skyFogUseTweaks = true;
  sw.skyFogMinAngle = 30.0f;
  // The tweaked range is also upside down, with its end below its start; the start and the
  // intensity must still come from the tweaks, the latter as 2 * 0.25 = 0.5.
  sw.skyFogMaxAngle = 10.0f;
  sw.skyFogIntensity = 2.0f;
  run();
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_FOG_SKY_FOG)[0], 30.0f * DEG);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_FOG_SKY_FOG)[2], 0.5f);
  // An eye below the height-fog base: exp(0) = 1.
  SetUp();
  // The eye is 1050 units below the base. Without the limit at 0 the falloff would be exp(10.5),
  // in the tens of thousands, instead of 1.
  view.eyeHeight = -1000.0f;
  run();
  EXPECT_EQ(c(CONST_SRC_CODE_FOG_HEIGHT_FOG)[1], 1.0f);
}

TEST(FogColorScale, CalibrationNotAboveZeroCountsAsAThousandth) {
  struct Case {
    float ev, calibration, expected;
  };
  // The scale at EV 4 with calibration 1: 2^1.16, about 2.23.
  const float base = std::exp2(4.0f - 2.84f);
  const Case cases[] = {
      {-8.0f, 5.0f, 1.0f}, {-8.0f, 0.0f, 1.0f}, {4.0f, 2.0f, base * 2.0f},
      {4.0f, 0.0f, base * 0.001f}, {4.0f, -3.0f, base * 0.001f},
  };
  for (const Case& k : cases) EXPECT_FLOAT_EQ(R_FogColorScale(k.ev, k.calibration), k.expected) << k.ev;
}

TEST_F(FogFixture, ZeroCalibrationKeepsFogColoursPositive) {
  fog.colorEv = 4.0f;
  run(0.0f);
  EXPECT_GT(c(CONST_SRC_CODE_FOG_COLOR_LINEAR)[0], 0.0f);
  // The red byte is 255, which is 1 in linear too, so this channel shows the colour scale itself.
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_FOG_COLOR_LINEAR)[0], std::exp2(4.0f - 2.84f) * 0.001f);
}

// Adds the atmospheric settings to the base set and turns on that model. Its EV of -8 makes the
// colour scale 1, so expected colours need no further factor.
struct AtmosFixture : FogFixture {
  void SetUp() override {
    FogFixture::SetUp();
    fog.atmosMode = 1;
    fog.atmosBlend = 0.25f;
    fog.atmosIntensity = 2.0f;
    fog.atmosColor1 = packBgra(255, 255, 255, 255);
    fog.atmosColor2 = packBgra(255, 0, 0, 255);
    fog.atmosHazeSpread = 0.75f;
    fog.atmosHazeStrength = 3.0f;
    fog.atmosExtinction = 4.0f;
    fog.atmosInScatter = 5.0f;
    fog.atmosSunHalo = 6.0f;
    fog.atmosAngle1 = 30.0f;
    fog.atmosAngle2 = 60.0f;
    fog.atmosDir[2] = 2.0f;
    fog.atmosBaseHeight = 10.0f;
    fog.atmosHeightDensity = 0.1f;
    fog.atmosEv = -8.0f;
  }
};

TEST_F(AtmosFixture, AtmosphericModel) {
  view.eyeHeight = 20.0f;
  // Marks a constant of the distance model to show that the atmospheric one does not write it.
  input->consts[CONST_SRC_CODE_FOG][0] = 42.0f;
  run();
  EXPECT_EQ(c(CONST_SRC_CODE_FOG)[0], 42.0f);  // the other fog constants keep their values
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_0)[0], 1.5f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_0)[3], 5.0f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_1)[0], 0.5f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_1)[1], 0.0f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_1)[3], 0.5f);
  // The sum of the two colours channel by channel: red 1.5 + 0.5 = 2.0, green 1.5 + 0 = 1.5. The
  // constants after it hold the reciprocal, so red is 0.5 there.
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_2)[0], 2.0f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_2)[1], 1.5f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_2)[3], 3.0f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_3)[0], 0.5f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_3)[3], -4.0f);
  // The direction was given with length 2 and comes out normalised.
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_4)[2], 1.0f);
  EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_4)[3], 6.0f);
  // Both angles enter as sines: the first value is 1 / 0.866 and the second is -sin(30 degrees) /
  // 0.866, about -0.577.
  const float m = std::sin(60.0f * DEG);
  const float* p5 = c(CONST_SRC_CODE_ATMOS_FOG_PARMS_5);
  EXPECT_NEAR(p5[0], 1.0f / m, 1e-5f);
  EXPECT_NEAR(p5[1], -0.5f / m, 1e-5f);
  EXPECT_FLOAT_EQ(p5[2], 0.1f);
  // The eye is 10 units above the base and the density is 0.1, so the exponent is -1.
  EXPECT_NEAR(p5[3], std::exp(-1.0f), 1e-6f);
}

TEST_F(AtmosFixture, FloorsOfTheAngleTermAndTheColourSum) {
  struct Case {
    float angle2;
    float expectedFirst;
  };
  // 0: the 0.001 floor; 90 degrees: n = 1, sin(0) + 1; 135: sin(45) + 1.
  const Case cases[] = {{0.0f, 1000.0f}, {90.0f, 1.0f}, {135.0f, 1.0f / (std::sin(45.0f * DEG) + 1.0f)}};
  for (const Case& k : cases) {
    SetUp();
    fog.atmosAngle2 = k.angle2;
    run();
    // The tolerance follows the size of the expected value, since 1000 cannot be met as closely as
    // 1.
    EXPECT_NEAR(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_5)[0], k.expectedFirst, k.expectedFirst * 1e-4f) << k.angle2;
  }
  SetUp();
  // Two black colours add up to 0. The floor of 1e-9 keeps the reciprocal finite at 1e9.
  fog.atmosColor1 = fog.atmosColor2 = packBgra(0, 0, 0, 255);
  run();
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_2)[i], 1e-9f);
    EXPECT_TRUE(std::isfinite(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_3)[i]));
    EXPECT_FLOAT_EQ(c(CONST_SRC_CODE_ATMOS_FOG_PARMS_3)[i], 1e9f);
  }
}

TEST(FogSettings, ReadsTheFrontEndRecordInFieldOrder) {
  GfxFogBlock block{};
  block.values[9] = -8.0f;  // fog colour EV
  uint32_t mode = 1;
  // The block is an array of floats, but some fields hold integers. Copying the bytes keeps their
  // bit pattern, where an assignment would store 1.0f and the mode would read as a large number.
  std::memcpy(&block.values[15], &mode, 4);
  uint32_t colour = 0x11223344u;
  std::memcpy(&block.values[31], &colour, 4);
  block.values[32] = 0.5f;  // density
  const GfxFogSettings s = R_FogSettingsOf(block);
  EXPECT_EQ(s.colorEv, -8.0f);
  EXPECT_EQ(s.atmosMode, 1u);
  EXPECT_EQ(s.color, 0x11223344u);
  EXPECT_EQ(s.density, 0.5f);
}

TEST_F(FogFixture, SunDirectionFogFollowsTheRecordsFlagWhereFogIsDrawn) {
  // The flag as the client's fog records keep it: the first byte of the
  // third field, the rest of the word left as it was.
  GfxFogBlock block{};
  // On a little-endian machine the lowest byte comes first in memory, so 0x01 is the flag and the
  // other three bytes are the rest of the word.
  const uint32_t flagWord = 0xABCD0001u;
  std::memcpy(&block.values[2], &flagWord, 4);
  const GfxFogSettings flagged = R_FogSettingsOf(block);
  GfxFogBlock high{};
  // The same word with the flag byte at 0. Testing the whole word against 0 would wrongly report
  // the flag as set.
  const uint32_t highOnly = 0xABCD0000u;
  std::memcpy(&high.values[2], &highOnly, 4);
  const GfxFogSettings highBytes = R_FogSettingsOf(high);
  // A copy of the flagged settings that differs only in the model, so the mode alone must turn the
  // result to false.
  GfxFogSettings atmos = flagged;
  atmos.atmosMode = 1;
  struct Case {
    const char* name;
    const GfxFogSettings* fog;
    bool fogOn, postFx, viewFogOff;
    bool sun;
  } cases[] = {
      {"flag set", &flagged, true, true, false, true},
      {"no flag", &fog, true, true, false, false},
      {"only the word's other bytes", &highBytes, true, true, false, false},
      {"atmospheric model", &atmos, true, true, false, false},
      {"r_fog off", &flagged, false, true, false, false},
      {"post effects off", &flagged, true, false, false, false},
      {"the view draws without fog", &flagged, true, true, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The fixture's switches and view are shared by the cases, so all three are set for each one.
    sw.fog = k.fogOn;
    sw.postFx = k.postFx;
    view.fogOff = k.viewFogOff;
    EXPECT_EQ(R_SunDirectionFog(*k.fog, view, sw), k.sun);
  }
}

}  // namespace
