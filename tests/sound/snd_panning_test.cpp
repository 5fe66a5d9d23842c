// The panning: the ring of five speakers, the stereo spread by distance, the
// centre and low-frequency split, and the three vector pannings.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/frontend/snd_panning.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float TOL = 1e-5f;

struct Set6 {
  float g[6];
};

void expectSet(const float* got, const Set6& want, const char* what) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want.g[i], TOL) << what << " speaker " << i;
}

struct AngleCase {
  const char* what;
  float theta;
  Set6 want;
};

TEST(SoundPanning, AnglePanningSharesTheGainBetweenTheTwoRingSpeakersAround) {
  const float c = std::cos(PI / 4.0f);
  const AngleCase cases[] = {
      {"straight ahead: all to the centre", 0.0f, {{0, 0, 1, 0, 0, 0}}},
      {"front right", PI / 4.0f, {{0, 1, 0, 0, 0, 0}}},
      {"half-way between front right and surround right", PI / 2.0f, {{0, c, 0, 0, 0, c}}},
      {"behind: between the surrounds", PI, {{0, 0, 0, 0, c, c}}},
      {"front left, given below zero", -PI / 4.0f, {{1, 0, 0, 0, 0, 0}}},
      {"two turns on", 4.0f * PI + PI / 4.0f, {{0, 1, 0, 0, 0, 0}}},
  };
  for (const AngleCase& k : cases) {
    float gains[6] = {};
    SND_PanByAngle(k.theta, 1.0f, gains);
    expectSet(gains, k.want, k.what);
  }
  // Gains add to what a set holds, each share clamped to 0..1 first.
  float gains[6] = {0, 0, 0.5f, 0, 0, 0};
  SND_PanByAngle(0.0f, 3.0f, gains);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_CENTER], 1.5f);
}

TEST(SoundPanning, TheCentreAndLowFrequencySplitMovesCornerGainIntoTheCentre) {
  float gains[6] = {0.8f, 0.4f, 0.0f, 0.1f, 0.2f, 0.0f};
  SND_ApplyCenterAndLfe(gains, 0.5f, 0.25f);
  // The centre takes a quarter of each corner; the corners keep the rest.
  EXPECT_NEAR(gains[SND_SPEAKER_CENTER], 0.25f * (0.8f + 0.4f + 0.2f), TOL);
  EXPECT_NEAR(gains[SND_SPEAKER_FRONT_LEFT], 0.6f, TOL);
  EXPECT_NEAR(gains[SND_SPEAKER_FRONT_RIGHT], 0.3f, TOL);
  EXPECT_NEAR(gains[SND_SPEAKER_SURROUND_LEFT], 0.15f, TOL);
  // The low channel: the loudest unscaled corner times the lfe share.
  EXPECT_NEAR(gains[SND_SPEAKER_LFE], 0.8f * 0.5f, TOL);
  float full[6] = {1, 1, 0.9f, 0, 1, 1};
  SND_ApplyCenterAndLfe(full, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(full[SND_SPEAKER_CENTER], 1.0f) << "clamped";
  EXPECT_FLOAT_EQ(full[SND_SPEAKER_FRONT_LEFT], 0.0f);
}

TEST(SoundPanning, StereoSpreadIsFullNearNoneFarAndAStepWhenTheyMeet) {
  struct Case {
    float nearDist, farDist, d, wantDegrees;
  } cases[] = {
      {100, 500, 50, 90},   {100, 500, 100, 90}, {100, 500, 300, 45}, {100, 500, 900, 0},
      {500, 100, 300, 45},  {500, 100, 50, 0},   {200, 200, 100, 90}, {200, 200, 200, 0},
  };
  for (const Case& k : cases) {
    const float s = SND_StereoSpread(90.0f, k.nearDist, k.farDist, k.d);
    EXPECT_NEAR(s, k.wantDegrees * PI / 180.0f * 0.5f, TOL) << k.nearDist << " " << k.farDist << " " << k.d;
  }
}

TEST(SoundPanning, TheSpeakerAnglesAreInSpeakerOrder) {
  const float* a = SND_GetSpeakerAngles();
  const float want[6] = {7 * PI / 4, PI / 4, 0, 0, 5 * PI / 4, 3 * PI / 4};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], want[i], TOL);
}

TEST(SoundPanning, VectorPanningOfOneChannel) {
  const float ahead[3] = {1, 0, 0};
  float gains[6] = {9, 9, 9, 9, 9, 9};
  SND_PanVector(ahead, gains, 1.0f);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_FRONT_LEFT], 0.70710677f);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_FRONT_RIGHT], 0.70710677f);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_SURROUND_LEFT], 0.0f);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_SURROUND_RIGHT], 0.0f);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_CENTER], 0.0f);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_LFE], 0.0f);
  // A sound to the left (+y) at half gain: the left pair, not the right.
  const float left[3] = {0, 2, 0};
  SND_PanVector(left, gains, 0.5f);
  EXPECT_NEAR(gains[SND_SPEAKER_FRONT_LEFT], 0.5f * 0.70710677f, TOL);
  EXPECT_NEAR(gains[SND_SPEAKER_SURROUND_LEFT], 0.5f * 0.70710677f, TOL);
  EXPECT_FLOAT_EQ(gains[SND_SPEAKER_FRONT_RIGHT], 0.0f);
  // To the right the side floor lifts every speaker to k * 1 at least.
  const float right[3] = {0, -1, 0};
  SND_PanVector(right, gains, 1.0f);
  EXPECT_NEAR(gains[SND_SPEAKER_FRONT_LEFT], SND_PAN_MINUS_3DB, TOL);
  EXPECT_NEAR(gains[SND_SPEAKER_FRONT_RIGHT], 0.70794576f, TOL) << "max(cos 45, k)";
  // A zero direction counts as length 1 and writes silence, not NaN.
  const float zero[3] = {0, 0, 0};
  SND_PanVector(zero, gains, 1.0f);
  for (float g : gains) EXPECT_FLOAT_EQ(g, 0.0f);
}

TEST(SoundPanning, The45DegreeSpreadIsTheStandardStereoPair) {
  const float dirs[][3] = {{1, 0, 0}, {0.3f, 0.7f, 0.1f}, {-0.5f, -0.5f, 0.5f}, {0, -1, 0}};
  for (const auto& p : dirs) {
    float stereo[12], spread[12];
    SND_PanVectorStereo(p, stereo, 0.8f);
    SND_PanVectorSpread(p, spread, 45.0f, 0.8f);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(spread[i], stereo[i], TOL) << i;
  }
  // Straight ahead: left source channel on front left (its 0-degree speaker)
  // at -3 dB, right on front right (0 degrees too).
  const float ahead[3] = {1, 0, 0};
  float g[12];
  SND_PanVectorStereo(ahead, g, 1.0f);
  EXPECT_NEAR(g[0], 0.70794576f, TOL);
  EXPECT_NEAR(g[7], 0.70794576f, TOL);
  EXPECT_NEAR(g[1], 0.0f, TOL);
}

TEST(SoundPanning, SpreadFloorAndGainFactorsFollowTheSpreadAngle) {
  // Straight up: every gain is the floor k times the gain factor.
  const float up[3] = {0, 0, -1};  // the panning flips z: this points up
  struct Case {
    float spread;
    float k;
    float factor;
  } cases[] = {
      {45.0f, 0.3548134f, 0.70794576f},
      {0.0f, 0.5011872f, 0.70794576f * 0.70794576f},
      {-30.0f, 0.5011872f, 0.70794576f * 0.70794576f},  // w above 45 is 45
      {180.0f, 0.5011872f, 0.70794576f * 0.70794576f},  // w = -135: x = 1
      {270.0f, 0.5011872f, 0.70794576f * 0.70794576f},  // taken as 180
  };
  for (const Case& c : cases) {
    float g[12];
    SND_PanVectorSpread(up, g, c.spread, 1.0f);
    for (int i : {0, 1, 4, 5, 6, 7, 10, 11}) EXPECT_NEAR(g[i], c.k * c.factor, 2e-6f) << c.spread << " " << i;
    for (int i : {2, 3, 8, 9}) EXPECT_FLOAT_EQ(g[i], 0.0f);
  }
  // The widest spreads stay within the formula's range at every direction.
  const float dirs[][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0.2f, -0.9f, 0.3f}};
  for (float spread : {181.0f, 270.0f, 1e9f}) {
    for (const auto& p : dirs) {
      float g[12], widest[12];
      SND_PanVectorSpread(p, g, spread, 1.0f);
      SND_PanVectorSpread(p, widest, 180.0f, 1.0f);
      for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(g[i], widest[i]) << spread;
        EXPECT_GE(g[i], 0.0f);
        EXPECT_LE(g[i], 1.0f);
      }
    }
  }
}

}  // namespace
