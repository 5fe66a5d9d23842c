// The exposure conversions with their constants, the ramp of a start and
// end distance, and the timed settings slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "renderer/device/r_exposure.h"
#include "renderer/front/r_services.h"

namespace {

TEST(Exposure, TheConversionsOnTheirScale) {
  // A small offset goes in before the logarithm: 0.18 + 6.1e-5 is the 0.180061 here, log2 of it is
  // about -2.4734, and adding 2.84 gives the 0.3666 of the next check.
  EXPECT_NEAR(R_LuminanceToEv(0.18f), std::log2(0.180061f) + 2.84f, 1e-5f);
  EXPECT_NEAR(R_LuminanceToEv(0.18f), 0.3666f, 1e-3f);
  EXPECT_FLOAT_EQ(R_EvToScale(2.84f), 1.0f);
  EXPECT_FLOAT_EQ(R_EvToLuminance(1.0f), 0.36f);
  EXPECT_FLOAT_EQ(R_EvToScaleOrOne(-8.0f, 123.0f), 1.0f);
  // One step above 2.84 doubles the scale, so 2^(3.84 - 2.84) x 0.5 = 1. The -8 above is the other
  // case: it gives 1 whatever factor comes with it, here 123.
  EXPECT_FLOAT_EQ(R_EvToScaleOrOne(3.84f, 0.5f), 1.0f);
  // The exposure is 0.18 / (2^(ev - 2.84) x scale), so 0.18 / (1 x 2) = 0.09.
  EXPECT_FLOAT_EQ(R_EvToExposure(2.84f, 2.0f), 0.09f);
  EXPECT_FLOAT_EQ(R_EvToExposure(2.84f, 0.0f), 180.0f) << "a zero scale is 0.001";
  EXPECT_NEAR(R_ExposureToEv(R_EvToExposure(1.5f, 1.0f), 1.0f), 1.5f, 1e-3f);
  // A negative scale is raised to 0.001 just like zero, so the value inside the logarithm is 0.18
  // / (0.18 x 0.001) = 1000 plus the small offset.
  EXPECT_NEAR(R_ExposureToEv(0.18f, -1.0f), std::log2(1000.0f + 6.1e-5f) + 2.84f, 1e-4f);
  EXPECT_FLOAT_EQ(R_ApplyExposureScale(2.0f, 3.0f), 6.0f);
  EXPECT_FLOAT_EQ(R_ApplyExposureScale(2.0f, 0.0f), 0.002f);
  EXPECT_FLOAT_EQ(R_RemoveExposureScale(6.0f, 3.0f), 2.0f);
  EXPECT_FLOAT_EQ(R_RemoveExposureScale(2.0f, -5.0f), 2000.0f);
  EXPECT_FLOAT_EQ(R_LuminanceToGreyRatio(0.36f), 2.0f);
  EXPECT_FLOAT_EQ(R_Multiply(3.0f, 4.0f), 12.0f);
  // One square inch is 0.00064516 square metres, so the conversion divides by that number.
  EXPECT_FLOAT_EQ(R_PerSquareInchToPerSquareMetre(0.00064516f), 1.0f);
}

TEST(Exposure, RampsOfAStartAndEndDistance) {
  struct Case {
    float nearValue, farValue;
    int32_t mode;
    float scale, bias;
  };
  // Mode 0 reads as d x scale + bias: 10 to 20 gives 0.1 and -1, which is 0 at 10 and 1 at 20.
  // Mode 3 works on squared distances and has the opposite sign of bias: 1 / (400 - 100) = 1/300
  // and 100/300 = 1/3, to be subtracted. An end that is equal, nearer or only 0.0005 farther gives
  // a scale of 0, and the bias alone then makes the ramp a constant 1.
  const Case cases[] = {
      {10, 10, 0, 0.0f, 1.0f},  {10, 20, 0, 0.1f, -1.0f},        {10, 10.0005f, 0, 0.0f, 1.0f},
      {20, 10, 0, 0.0f, 1.0f},  {10, 20, 3, 1.0f / 300.0f, 1.0f / 3.0f}, {10, 10, 3, 0.0f, -1.0f},
  };
  for (const Case& c : cases) {
    // The same two floats carry the distances in and the scale and bias out, so a fresh pair is
    // needed for each case.
    float pair[2] = {c.nearValue, c.farValue};
    R_RangeToScaleBias(pair, c.mode);
    EXPECT_FLOAT_EQ(pair[0], c.scale) << c.nearValue << " " << c.farValue << " mode " << c.mode;
    EXPECT_FLOAT_EQ(pair[1], c.bias) << c.nearValue << " " << c.farValue << " mode " << c.mode;
  }
}

// The slots outlive a single test, so they are cleared on both sides of it.
class SettingsSlots : public ::testing::Test {
 protected:
  void SetUp() override { R_ClearSettingsSlots(); }
  void TearDown() override { R_ClearSettingsSlots(); }
  // The tag fills the time words too, so a test that expects 0 or a set time there also proves
  // that the transition overwrote them.
  static GfxFogBlock record(float tag) {
    GfxFogBlock r{};
    for (float& v : r.values) v = tag;
    return r;
  }
  // The time words hold integers in a float array. Copying the bytes reads them without converting
  // the value.
  static int32_t word(const GfxFogBlock* r, int32_t w) {
    int32_t v = 0;
    std::memcpy(&v, &r->values[w], sizeof(v));
    return v;
  }
};

TEST_F(SettingsSlots, ClearingSetsEveryScaleToOneAndTheActiveIndexToZero) {
  const GfxFogBlock r = record(7.0f);
  R_SetSettingsSlot(0, &r, 5);
  // Slot 5 and the active index are both made non-zero first, otherwise the checks after the clear
  // could pass on untouched memory.
  R_StartSettingsTransition(0, 5, 0, 0);
  R_ClearSettingsSlots();
  EXPECT_EQ(R_GetSettingsSlots(0)->activeSlots, 0u);
  for (int32_t s = 0; s < R_SETTINGS_SLOT_COUNT; ++s) {
    const GfxFogBlock* got = R_GetSettingsSlot(0, s);
    for (int32_t w = 0; w < 39; ++w) EXPECT_EQ(got->values[w], w == R_SETTINGS_WORD_SCALE ? 1.0f : 0.0f) << s << " " << w;
  }
}

TEST_F(SettingsSlots, ATransitionWithoutACurrentStateJumpsAtOnce) {
  const GfxFogBlock r = record(3.0f);
  R_SetSettingsSlot(0, &r, 1);
  // After a clear the current record is not in use, so there is nothing to blend from. Both ends
  // take slot 1's values and the requested 1000 and 500 are dropped for zeros.
  R_StartSettingsTransition(0, 1, 1000, 500);
  EXPECT_EQ(R_GetSettingsSlots(0)->activeSlots, 1u);
  EXPECT_EQ(R_GetSettingsSlot(0, R_SETTINGS_FROM)->values[0], 3.0f) << "from the slot itself";
  EXPECT_EQ(R_GetSettingsSlot(0, R_SETTINGS_TO)->values[0], 3.0f);
  EXPECT_EQ(word(R_GetSettingsSlot(0, R_SETTINGS_TO), R_SETTINGS_WORD_START_TIME), 0);
  EXPECT_EQ(word(R_GetSettingsSlot(0, R_SETTINGS_TO), R_SETTINGS_WORD_END_TIME), 0);
}

TEST_F(SettingsSlots, ATransitionFromTheCurrentStateTakesItsTimes) {
  // Record 2 in use by its mark, or by its second value.
  for (int32_t which : {0, 1}) {
    R_ClearSettingsSlots();
    GfxFogBlock current = record(0.0f);
    if (which == 0) {
      const uint32_t mark = 1;
      // The mark is an integer bit pattern. Assigning 1.0f to the word would store different bits.
      std::memcpy(&current.values[R_SETTINGS_WORD_IN_USE_MARK], &mark, sizeof(mark));
    } else {
      current.values[R_SETTINGS_WORD_IN_USE_VALUE] = 0.5f;
    }
    // The 9 tells the two outcomes apart: were the current record not seen as in use, the from
    // record would hold the 4 of slot 6, as in the jump above.
    current.values[0] = 9.0f;
    R_SetSettingsSlot(0, &current, R_SETTINGS_CURRENT);
    const GfxFogBlock next = record(4.0f);
    R_SetSettingsSlot(0, &next, 6);
    R_StartSettingsTransition(0, 6, 2000, 250);
    EXPECT_EQ(R_GetSettingsSlot(0, R_SETTINGS_FROM)->values[0], 9.0f) << which;
    EXPECT_EQ(R_GetSettingsSlot(0, R_SETTINGS_TO)->values[0], 4.0f) << which;
    EXPECT_EQ(word(R_GetSettingsSlot(0, R_SETTINGS_TO), R_SETTINGS_WORD_START_TIME), 2000) << which;
    // The last argument is a duration, not an end: 2000 + 250 = 2250.
    EXPECT_EQ(word(R_GetSettingsSlot(0, R_SETTINGS_TO), R_SETTINGS_WORD_END_TIME), 2250) << which;
  }
}

TEST_F(SettingsSlots, ASlotOrClientOutsideTheTableDoesNothing) {
  // This is a copy by value, so a stray write by one of the calls below shows up in the final byte
  // comparison.
  const GfxFogSlots before = *R_GetSettingsSlots(0);
  const GfxFogBlock r = record(5.0f);
  for (int32_t slot : {-1, 8, 1000}) {
    EXPECT_EQ(R_GetSettingsSlot(0, slot), nullptr) << slot;
    R_SetSettingsSlot(0, &r, slot);
    R_StartSettingsTransition(0, slot, 1, 1);
  }
  EXPECT_EQ(R_GetSettingsSlot(R_MAX_LOCAL_CLIENTS, 0), nullptr);
  R_SetSettingsSlot(-1, &r, 0);
  EXPECT_EQ(R_GetSettingsSlots(R_MAX_LOCAL_CLIENTS), nullptr);
  EXPECT_EQ(std::memcmp(R_GetSettingsSlots(0), &before, sizeof(before)), 0);
}

}  // namespace
