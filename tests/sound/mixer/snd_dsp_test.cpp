// The mixer's DSP units against closed-form expectations: band activity and
// gains from the cookbook formulas, the stage weights, the history rule,
// the lowpass clamp, the envelope steps and the reverb's matrices, fades,
// sizes and output level.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "sound/mixer/snd_dsp.h"

namespace {

constexpr float RATE = 48000.0f;
constexpr double PI = 3.14159265358979323846;

// Builds an enabled band; gain in dB comes before frequency in Hz.
SndEqBand band(uint32_t type, float gain, float frequency, float q) {
  return SndEqBand{type, gain, frequency, q, 1};
}

// The section's gain at frequency f from its coefficients: |H(e^jw)|.
double responseAt(const SndBiquad& b, double f, double rate) {
  // Evaluates the section at z = e^jw. The powers of 1/z give the negative sines, and the leading
  // 1.0 of the denominator means that the coefficients are already divided by a0. At half the rate
  // w is pi, and the numerator becomes b0 - b1 + b2.
  const double w = 2.0 * PI * f / rate;
  const double cr = std::cos(w), ci = -std::sin(w), c2r = std::cos(2 * w), c2i = -std::sin(2 * w);
  const double nr = b.b0 + b.b1 * cr + b.b2 * c2r, ni = b.b1 * ci + b.b2 * c2i;
  const double dr = 1.0 + b.a1 * cr + b.a2 * c2r, di = b.a1 * ci + b.a2 * c2i;
  return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

// For amplitudes, not powers: a factor of 2 is about 6.02 dB.
double db(double gain) { return 20.0 * std::log10(gain); }

// Starts at phase 0 and is always sampled at RATE. At 1000 Hz a period is 48 frames, so its crest
// falls exactly on a sample and the measured peak is the true amplitude.
std::vector<float> sine(double f, int32_t frames, double amplitude = 0.5) {
  std::vector<float> s(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) s[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * PI * f * i / RATE));
  return s;
}

// Skips the first samples, where a filter is still settling from empty history.
double peakOfTail(const std::vector<float>& s, size_t from) {
  double p = 0;
  for (size_t i = from; i < s.size(); ++i) p = std::max(p, static_cast<double>(std::fabs(s[i])));
  return p;
}

// ---------------------------------------------------------------------------
// EQ bands
// ---------------------------------------------------------------------------

struct ActivityCase {
  uint32_t type;
  float frequency;
  float rate;
  bool active;
};

TEST(SoundDsp, LowpassAndHighShelfBandsAtTheTopOfTheRangeAreInactive) {
  // The limit is the lower of 20000 Hz and half the rate, and reaching it already switches the
  // band off: at rate 16000, 8000 Hz is inactive and 7999 Hz active. The last four rows show that
  // the other types have no such limit.
  const ActivityCase cases[] = {
      {SND_FILTER_LOWPASS, 20000.0f, 48000.0f, false},   {SND_FILTER_LOWPASS, 25000.0f, 96000.0f, false},
      {SND_FILTER_LOWPASS, 19999.0f, 48000.0f, true},    {SND_FILTER_LOWPASS, 8000.0f, 16000.0f, false},
      {SND_FILTER_LOWPASS, 7999.0f, 16000.0f, true},     {SND_FILTER_HIGHSHELF, 20000.0f, 48000.0f, false},
      {SND_FILTER_HIGHSHELF, 11025.0f, 22050.0f, false}, {SND_FILTER_HIGHSHELF, 10000.0f, 48000.0f, true},
      {SND_FILTER_BELL, 20000.0f, 48000.0f, true},       {SND_FILTER_HIGHPASS, 21000.0f, 48000.0f, true},
      {SND_FILTER_LOWSHELF, 8000.0f, 16000.0f, true},    {SND_FILTER_BANDPASS, 22000.0f, 48000.0f, true},
  };
  for (const ActivityCase& c : cases) {
    SndEqState eq;
    SND_EqReset(&eq);
    // The remaining bands are zeroed and so disabled, which makes anyActive depend on the first
    // band alone.
    SndEqBand bands[SND_EQ_BANDS] = {band(c.type, 6.0f, c.frequency, 1.0f)};
    SND_EqSetup(&eq, bands, c.rate);
    EXPECT_EQ(eq.bands[0].active != 0, c.active) << "type " << c.type << " at " << c.frequency << " Hz, rate " << c.rate;
    EXPECT_EQ(eq.anyActive != 0, c.active);
  }
}

struct GainCase {
  SndEqBand band;
  double at;         // Hz
  double expectDb;   // closed form
};

TEST(SoundDsp, BandCoefficientsGiveTheCookbookGains) {
  // Bell: the full gain at its centre; shelves: the full gain far inside
  // the shelf and none far outside; bandpass with gain A: A at the centre;
  // lowpass/highpass: unity in the pass band, -3 dB-ish at the corner is
  // not asserted, but the far stop band is well below.
  const GainCase cases[] = {
      {band(SND_FILTER_BELL, 6.0f, 1000.0f, 1.0f), 1000.0, 6.0},
      {band(SND_FILTER_BELL, -12.0f, 250.0f, 2.0f), 250.0, -12.0},
      {band(SND_FILTER_LOWSHELF, 9.0f, 200.0f, 0.707f), 1.0, 9.0},
      {band(SND_FILTER_LOWSHELF, 9.0f, 200.0f, 0.707f), 20000.0, 0.0},
      {band(SND_FILTER_HIGHSHELF, -6.0f, 4000.0f, 0.707f), 23999.0, -6.0},
      {band(SND_FILTER_HIGHSHELF, -6.0f, 4000.0f, 0.707f), 1.0, 0.0},
      {band(SND_FILTER_BANDPASS, 0.0f, 1000.0f, 1.0f), 1000.0, 0.0},
      {band(SND_FILTER_BANDPASS, 6.0f, 1000.0f, 1.0f), 1000.0, 3.0},  // A = 10^(6/40)
      {band(SND_FILTER_LOWPASS, 0.0f, 1000.0f, 1.0f), 1.0, 0.0},
      {band(SND_FILTER_HIGHPASS, 0.0f, 1000.0f, 0.707f), 23999.0, 0.0},
      {band(7, 12.0f, 1000.0f, 1.0f), 1000.0, 0.0},  // other types pass unchanged
  };
  // The shelves and passes are probed at 1 Hz and 23999 Hz, just inside 0 and half the rate, where
  // the closed-form gain is reached within the 0.05 dB allowed.
  for (const GainCase& c : cases) {
    SndBiquad b{};
    ASSERT_EQ(SND_EqBandCoefficients(&b, c.band, RATE), 1);
    EXPECT_NEAR(db(responseAt(b, c.at, RATE)), c.expectDb, 0.05) << "type " << c.band.type << " at " << c.at;
  }
  SndBiquad lp{};
  SND_EqBandCoefficients(&lp, band(SND_FILTER_LOWPASS, 0.0f, 1000.0f, 1.0f), RATE);
  // 10 kHz lies more than three octaves above the corner; a second-order lowpass is down by about
  // 43 dB there, which leaves the bound ample room.
  EXPECT_LT(db(responseAt(lp, 10000.0, RATE)), -30.0);
}

TEST(SoundDsp, TheLowpassBandReadsItsQAsOctavesOfBandwidth) {
  // The cookbook's bandwidth form: alpha = sin w0 sinh(ln2/2 BW w0/sin w0).
  const float f = 2000.0f, bw = 2.0f;
  SndBiquad b{};
  SND_EqBandCoefficients(&b, band(SND_FILTER_LOWPASS, 0.0f, f, bw), RATE);
  const double w0 = 2 * PI * f / RATE;
  // w0 = 0.2618 gives alpha of about 0.197. Reading the 2 as a plain Q would give sin(w0) / 4,
  // about 0.065, so the two readings cannot be confused within the tolerance.
  const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * bw * w0 / std::sin(w0));
  const double a0 = 1 + alpha;
  EXPECT_NEAR(b.b0, (1 - std::cos(w0)) / 2 / a0, 1e-6);
  EXPECT_NEAR(b.a2, (1 - alpha) / a0, 1e-6);
}

TEST(SoundDsp, AFilteredBlockHasTheBandsGainOnASine) {
  SndEqState eq;
  SND_EqReset(&eq);
  SndEqParams params;
  SND_EqParamsReset(&params);
  params.bands[0] = band(SND_FILTER_BELL, 6.0f, 1000.0f, 1.0f);
  // Weight 1 sends stage 0 through path A alone, so the bell in slot 0 is heard in full: the
  // amplitude 0.5 becomes about 0.998.
  params.stageWeight[0] = 1.0f;
  SND_EqSetup(&eq, params.bands, RATE);
  std::vector<float> s = sine(1000.0, 4800);
  SND_EqProcess(&eq, params, s.data(), 4800, 1);
  // Only the second half of the block is measured, after the filter has settled.
  EXPECT_NEAR(db(peakOfTail(s, 2400) / 0.5), 6.0, 0.05);
}

struct WeightCase {
  float weight;
  bool runsA;
  bool runsB;
  double expectDb;  // at 1 kHz: path A +12 dB, path B -12 dB
};

TEST(SoundDsp, StageWeightsRunOnlyThePathsThatAreHeard) {
  // +12 dB is a factor of about 3.98 and -12 dB about 0.251. A bell does not shift the phase at
  // its centre, so the two paths add as plain numbers: at weight 0.5 the sum is (3.98 + 0.251) / 2
  // = 2.116, about 6.5 dB.
  const double a = std::pow(10.0, 12.0 / 20.0), b = 1.0 / a;
  const WeightCase cases[] = {
      {1.0f, true, false, 12.0},
      {0.0f, false, true, -12.0},
      {0.0009f, false, true, db(0.0009 * 1.0 + 0.9991 * b)},  // A passes unfiltered, weighted
      {0.9991f, true, false, db(0.9991 * a + 0.0009 * 1.0)},
      {0.5f, true, true, db(0.5 * a + 0.5 * b)},
  };
  for (const WeightCase& c : cases) {
    SndEqState eq;
    SND_EqReset(&eq);
    SndEqParams params;
    SND_EqParamsReset(&params);
    // Slots 0 and 2 are paths A and B of stage 0, mixed as weight x A + (1 - weight) x B.
    params.bands[0] = band(SND_FILTER_BELL, 12.0f, 1000.0f, 1.0f);
    params.bands[2] = band(SND_FILTER_BELL, -12.0f, 1000.0f, 1.0f);
    params.stageWeight[0] = c.weight;
    SND_EqSetup(&eq, params.bands, RATE);
    std::vector<float> s = sine(1000.0, 9600);
    SND_EqProcess(&eq, params, s.data(), 9600, 1);
    // A path that was never filtered keeps its zero history, so y1 tells whether its band ran.
    // Close to 0 or 1 the faint path skips its filter, but its input still goes into the mix.
    EXPECT_EQ(eq.bands[0].y1[0] != 0.0f, c.runsA) << "weight " << c.weight;
    EXPECT_EQ(eq.bands[2].y1[0] != 0.0f, c.runsB) << "weight " << c.weight;
    EXPECT_NEAR(db(peakOfTail(s, 4800) / 0.5), c.expectDb, 0.05) << "weight " << c.weight;
  }
}

TEST(SoundDsp, UnchangedBandParametersKeepTheirHistoryAndAnyChangeClearsIt) {
  SndEqState eq;
  SND_EqReset(&eq);
  SndEqParams params;
  SND_EqParamsReset(&params);
  params.bands[0] = band(SND_FILTER_BELL, 6.0f, 1000.0f, 1.0f);
  params.stageWeight[0] = 1.0f;
  SND_EqSetup(&eq, params.bands, RATE);
  // 700 Hz is off the centre of the band; what matters here is only that the block leaves a
  // history that is not zero.
  std::vector<float> s = sine(700.0, 480);
  SND_EqProcess(&eq, params, s.data(), 480, 1);
  const float y1 = eq.bands[0].y1[0];
  ASSERT_NE(y1, 0.0f);
  // Setup may therefore be called again with the same parameters without a break in the sound.
  SND_EqSetup(&eq, params.bands, RATE);
  EXPECT_EQ(eq.bands[0].y1[0], y1);

  // The bands are applied one after another, so setup compares each with the entry before it; only
  // the first is compared with the original band.
  const SndEqBand changes[] = {band(SND_FILTER_BELL, 6.5f, 1000.0f, 1.0f), band(SND_FILTER_BELL, 6.0f, 1001.0f, 1.0f),
                               band(SND_FILTER_BELL, 6.0f, 1000.0f, 1.1f), band(SND_FILTER_LOWSHELF, 6.0f, 1000.0f, 1.0f)};
  for (const SndEqBand& changed : changes) {
    // The previous setup cleared the history, so it has to be filled again before the next change
    // can be seen to clear it.
    SND_EqProcess(&eq, params, s.data(), 480, 1);
    ASSERT_NE(eq.bands[0].y1[0], 0.0f);
    params.bands[0] = changed;
    SND_EqSetup(&eq, params.bands, RATE);
    EXPECT_EQ(eq.bands[0].y1[0], 0.0f) << "type " << changed.type << " gain " << changed.gain;
    EXPECT_EQ(eq.bands[0].x1[0], 0.0f);
  }
}

TEST(SoundDsp, TheEqOffsetKeepsSilentHistoryOutOfTheDenormalRange) {
  SndEqState eq;
  SND_EqReset(&eq);
  SndEqParams params;
  SND_EqParamsReset(&params);
  params.bands[0] = band(SND_FILTER_LOWPASS, 0.0f, 500.0f, 1.0f);
  params.stageWeight[0] = 1.0f;
  SND_EqSetup(&eq, params.bands, RATE);
  // One second of silence, long enough for a 500 Hz lowpass to settle on the constant offset.
  std::vector<float> s(48000, 0.0f);
  SND_EqProcess(&eq, params, s.data(), 48000, 1);
  // The lowpass passes DC: silence comes out as the offset itself.
  EXPECT_NEAR(s.back(), SND_EQ_DENORMAL_OFFSET, 1e-12);
  // FP_NORMAL rules out both zero and the subnormal numbers, which are slow to compute with on
  // many processors.
  EXPECT_EQ(std::fpclassify(eq.bands[0].y1[0]), FP_NORMAL);
}

TEST(SoundDsp, ResetsLeaveEveryBandInactiveAtTheNeutralParameters) {
  SndEqParams params;
  SND_EqParamsReset(&params);
  for (const SndEqBand& b : params.bands) {
    // The neutral band is off twice over: enabled is 0, and a lowpass at 20000 Hz is inactive at
    // this rate anyway.
    EXPECT_EQ(b.type, SND_FILTER_LOWPASS);
    EXPECT_EQ(b.frequency, 20000.0f);
    EXPECT_EQ(b.enabled, 0);
  }
  EXPECT_EQ(params.lowpassCutoff, SND_LOWPASS_OFF);
  SndEqState eq;
  SND_EqReset(&eq);
  SND_EqSetup(&eq, params.bands, RATE);
  EXPECT_EQ(eq.anyActive, 0);
  std::vector<float> s = sine(1000.0, 480), copy = s;
  SND_EqProcess(&eq, params, s.data(), 480, 1);
  // An exact comparison: with no active band the samples pass through untouched, without even the
  // denormal offset added.
  EXPECT_EQ(s, copy);
}

// ---------------------------------------------------------------------------
// Lowpass and envelope follower
// ---------------------------------------------------------------------------

TEST(SoundDsp, TheVoiceLowpassCutoffIsHeldAtTwentyKilohertzAndHalfTheRate) {
  SndBiquad at24{}, at20{}, atHalf{}, atNyquist{};
  // Exact equality is meant: 24000 Hz is held at 20000 Hz before the coefficients are computed, so
  // both calls work on the same number.
  SND_LowpassSetCutoff(&at24, 24000.0f, 48000.0f);
  SND_LowpassSetCutoff(&at20, 20000.0f, 48000.0f);
  EXPECT_EQ(at24.b0, at20.b0);
  EXPECT_EQ(at24.a1, at20.a1);
  SND_LowpassSetCutoff(&atHalf, 8000.0f, 16000.0f);
  // At rate 16000 half the rate, 8000 Hz, is the lower limit, and 12000 Hz is brought down to it.
  SND_LowpassSetCutoff(&atNyquist, 12000.0f, 16000.0f);
  EXPECT_EQ(atHalf.b0, atNyquist.b0);
  SndBiquad lp{};
  SND_LowpassSetCutoff(&lp, 1000.0f, RATE);
  EXPECT_NEAR(responseAt(lp, 1.0, RATE), 1.0, 1e-4);
  EXPECT_LT(db(responseAt(lp, 12000.0, RATE)), -40.0);
  // Stereo runs each channel with its own history.
  std::vector<float> block(960, 0.0f);
  // The channels lie one after the other: samples 0 to 479 are the first, held at 1, and 480 to
  // 959 the second, left silent. The first settles at the gain for DC, close to 1; the second must
  // be exactly 0, so nothing leaks across through shared history.
  for (int i = 0; i < 480; ++i) block[static_cast<size_t>(i)] = 1.0f;
  SND_LowpassProcess(&lp, block.data(), 480, 2);
  EXPECT_GT(block[479], 0.99f);
  EXPECT_EQ(block[480 + 479], 0.0f);
}

TEST(SoundDsp, TheEnvelopeFollowerMovesByItsStepsAndReadsStereoAtMinusThreeDb) {
  SndEnvFollower env{};
  // The times are in milliseconds: 10 ms at 48000 Hz is 480 samples, hence a step of 1/480 per
  // sample. The release step is negative because it is added to the level.
  SND_EnvFollowerSetTimes(&env, 10.0f, 100.0f, RATE);
  EXPECT_FLOAT_EQ(env.attackStep, 1.0f / 480.0f);
  EXPECT_FLOAT_EQ(env.releaseStep, -1.0f / 4800.0f);
  std::vector<float> ones(240, 1.0f), zeros(480, 0.0f);
  // 240 samples x 1/480 raise the level to 0.5; the 480 silent samples then take off 480 / 4800 =
  // 0.1.
  SND_EnvFollowerMono(&env, ones.data(), 240);
  EXPECT_NEAR(SND_EnvFollowerLevel(&env), 0.5f, 1e-5);
  SND_EnvFollowerMono(&env, zeros.data(), 480);
  EXPECT_NEAR(SND_EnvFollowerLevel(&env), 0.5f - 0.1f, 1e-5);
  SndEnvFollower st{};
  SND_EnvFollowerSetTimes(&st, 0.0f, 0.0f, RATE);  // follows at once
  // The channels have opposite signs, so a signed sum would cancel to 0. The expected level is the
  // sum of the magnitudes, 1.0, times 10^(-3/20), about 0.708.
  std::vector<float> l(4, 0.5f), r(4, -0.5f);
  SND_EnvFollowerStereo(&st, l.data(), r.data(), 4);
  EXPECT_NEAR(SND_EnvFollowerLevel(&st), 0.70794576f, 1e-6);
}

// ---------------------------------------------------------------------------
// Reverb
// ---------------------------------------------------------------------------

struct ReverbFixture : ::testing::Test {
  // The delay lines' memory, one run of floats on the heap. The fixture owns it, and it has to
  // outlive every use of reverb.
  std::unique_ptr<float[]> lines{new float[SND_REVERB_LINES * SND_REVERB_LINE_SAMPLES]};
  SndReverb reverb{};
  // The settings that a test asks for; reverb.current holds those in force, which move towards
  // them from block to block.
  SndReverbSettings target{};
  float bus[4][480]{};  // FL, FR, SL, SR

  void SetUp() override {
    SND_ReverbInit(&reverb, lines.get());
    SND_ReverbSettingsDefaults(&target);
  }
  // Works in place: the buffers are the input and afterwards hold the output. A test that wants
  // silent input must call clearBus() first, or the last output is fed in again. A block of 480
  // frames is 10 ms at 48000 Hz.
  void block() { SND_ReverbProcess(&target, &reverb, 480, bus[0], bus[1], bus[2], bus[3]); }
  // The sum of the squares over all four channels; it is checked against exactly 0 for silence.
  double energy() const {
    double e = 0;
    for (const auto& ch : bus)
      for (float v : ch) e += static_cast<double>(v) * v;
    return e;
  }
  void clearBus() {
    for (auto& ch : bus)
      for (float& v : ch) v = 0.0f;
  }
};

TEST_F(ReverbFixture, TheEarlyMatrixFollowsTheDecaysButNeverTheFirst) {
  // Defaults (0.5): g = 0.707, 0.707 - 0.5 x 0.3535 k.
  const float g[4] = {0.707f, 0.707f - 0.17675f, 0.707f - 0.3535f, 0.707f - 0.53025f};
  // The first row is g0, g3, g2, g1, so each column past the first uses another decay; row 3
  // starts with g1.
  EXPECT_FLOAT_EQ(reverb.earlyMatrix[0][0], g[0]);
  EXPECT_FLOAT_EQ(reverb.earlyMatrix[0][1], g[3]);
  EXPECT_FLOAT_EQ(reverb.earlyMatrix[0][2], g[2]);
  EXPECT_FLOAT_EQ(reverb.earlyMatrix[0][3], g[1]);
  EXPECT_FLOAT_EQ(reverb.earlyMatrix[3][0], g[1]);
  SndReverb copy = reverb;
  // With smoothing 0 each update covers a tenth of the distance left. After 200 updates 0.9^200,
  // less than a billionth, remains, so the new decay has fully arrived and still leaves the matrix
  // as it was.
  target.smoothing = 0.0f;
  target.earlyDecay[0] = 0.0f;
  for (int i = 0; i < 200; ++i) SND_ReverbUpdateParams(&target, &reverb, 480);
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(reverb.earlyMatrix[k][j], copy.earlyMatrix[k][j]);
  target.earlyDecay[3] = 0.0f;  // g3 = max(0, 0.707 - 1.0605) = 0
  for (int i = 0; i < 400; ++i) SND_ReverbUpdateParams(&target, &reverb, 480);
  EXPECT_NEAR(reverb.earlyMatrix[0][1], 0.0f, 1e-6);
}

TEST_F(ReverbFixture, APresetFadeOfNMsReachesItsTargetAfterTheFirstBlockAndNOverTenMore) {
  // 100 ms are ten blocks of 10 ms. The changed generation is what starts the fade, and the block
  // that brings it does not move the values yet: earlyGain is still at its default 0.8.
  target.fadeTime = 100;
  target.generation = 7;
  target.earlyGain = 0.2f;
  target.outputLevel = 3.0f;
  SND_ReverbUpdateParams(&target, &reverb, 480);  // the block that carries the new generation
  EXPECT_FLOAT_EQ(reverb.current.earlyGain, 0.8f);
  // Block b moves by t = b / 10: the distance left shrinks by 1 - b / 10,
  // faster and faster.
  double left = 0.6;
  // The distance 0.6 shrinks to 0.54, then 0.432, and so on; at b = 10 the factor is 0 and the
  // target is met exactly.
  for (int b = 1; b <= 10; ++b) {
    SND_ReverbUpdateParams(&target, &reverb, 480);
    left *= 1.0 - b / 10.0;
    EXPECT_NEAR(reverb.current.earlyGain - 0.2f, left, 1e-5) << "block " << b;
    // Guards against arriving early: after block 9 about 0.00022 is left, still above the 0.0001
    // asked for here.
    if (b < 10) {
      EXPECT_GT(reverb.current.earlyGain, 0.2f + 1e-4f) << "block " << b;
    }
  }
  EXPECT_FLOAT_EQ(reverb.current.earlyGain, 0.2f);
  EXPECT_FLOAT_EQ(reverb.current.outputLevel, 3.0f);
}

TEST_F(ReverbFixture, ContinuousSmoothingMovesATenthOfOneMinusTheSmoothingPerBlock) {
  // The generation is unchanged, so no fade runs and the continuous smoothing applies: 0.1 x (1 -
  // 0.5) = 0.05 of the distance from 1 to 0.
  target.smoothing = 0.5f;
  target.lateLevel = 0.0f;
  SND_ReverbUpdateParams(&target, &reverb, 480);
  EXPECT_NEAR(reverb.current.lateLevel, 1.0f - 0.05f, 1e-6);
  // The sizes are not smoothed.
  target.earlySize = 2.0f;
  SND_ReverbUpdateParams(&target, &reverb, 480);
  // The delay doubles from 941 within a single update.
  EXPECT_EQ(reverb.earlyDelay[0], 941u * 2);
}

TEST_F(ReverbFixture, TheTailRingsOnUnderOutputLevelZeroAndReturnsWithTheLevel) {
  // Each change of the level below takes two blocks: one that carries the new generation and one
  // that makes the whole move.
  target.fadeTime = 10;  // one block
  target.generation = 1;
  // An impulse on both front channels fills the delay lines; the input is silent from here on.
  bus[0][0] = 1.0f;
  bus[1][0] = 1.0f;
  block();
  target.outputLevel = 0.0f;
  target.generation = 2;
  clearBus();
  block();  // no move yet
  clearBus();
  block();  // now 0
  for (int b = 0; b < 5; ++b) {
    clearBus();
    block();
    // Exactly zero, although sound is still running round in the lines: the level is applied to
    // the output and not to the feedback.
    EXPECT_EQ(energy(), 0.0) << "block " << b;
  }
  target.outputLevel = 1.0f;
  target.generation = 3;
  clearBus();
  block();
  clearBus();
  block();
  // The input has been silent since the first block, so this energy can come only from the lines.
  EXPECT_GT(energy(), 1e-6) << "the tail kept running";
}

TEST_F(ReverbFixture, SizesOfSixteenStayInsideTheLinesWithTheLongestTaps) {
  target.earlySize = 100.0f;  // clamped to 16
  target.lateSize = 16.0f;
  for (uint32_t tapSet : {0u, 1u}) {
    target.tapSet = tapSet;
    bus[0][0] = 1.0f;
    // 80 blocks are 38400 frames, more than the 1949 x 16 = 31184 samples of the feedback delay
    // checked below, so the impulse has time to come back through it.
    for (int b = 0; b < 80; ++b) {
      block();
      // A delay must be shorter than its line, or the read position would fall outside it.
      for (uint32_t d : reverb.earlyDelay) EXPECT_LT(d, SND_REVERB_LINE_SAMPLES);
      for (uint32_t d : reverb.feedbackDelay) EXPECT_LT(d, SND_REVERB_LINE_SAMPLES);
      for (const auto& ch : bus)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v));
      clearBus();
    }
    // Processing clamps the caller's own settings: the 100 has been overwritten with 16.
    EXPECT_EQ(target.earlySize, 16.0f);
    // The tap set chooses the base lengths and the size multiplies them: 1949 x 16 = 31184 for set
    // 0, 1663 x 16 = 26608 for set 1.
    EXPECT_EQ(reverb.feedbackDelay[11], (tapSet ? 1663u : 1949u) * 16);
    EXPECT_EQ(reverb.earlyDelay[0], (tapSet ? 587u : 941u) * 16);
  }
}

TEST_F(ReverbFixture, ARotationOfZeroAndOneGivesThePlainAndSwappedFeedbackMatrix) {
  target.smoothing = 0.0f;
  target.rotation = 0.0f;
  // 300 updates at a tenth of the distance each bring the rotation to its target far within the
  // tolerance of 1e-5.
  for (int i = 0; i < 300; ++i) SND_ReverbUpdateParams(&target, &reverb, 480);
  EXPECT_NEAR(reverb.feedbackMatrix[0][0], 1.0f, 1e-5);
  EXPECT_NEAR(reverb.feedbackMatrix[0][1], 0.0f, 1e-5);
  EXPECT_NEAR(reverb.feedbackMatrix[1][1], -1.0f, 1e-5);
  target.rotation = 1.0f;
  for (int i = 0; i < 300; ++i) SND_ReverbUpdateParams(&target, &reverb, 480);
  // At 1 the weight has moved from the diagonal to the neighbouring element within each pair of
  // lanes.
  EXPECT_NEAR(reverb.feedbackMatrix[0][0], 0.0f, 1e-5);
  EXPECT_NEAR(reverb.feedbackMatrix[3][2], 1.0f, 1e-5);
}

TEST_F(ReverbFixture, ADirectLevelPassesTheInputLanesToTheirOutputSpeakers) {
  // Only the direct path: lane j's input comes out on lane j's speaker.
  target.fadeTime = 10;
  target.generation = 9;
  target.earlyLevel = 0.0f;
  target.lateLevel = 0.0f;
  target.directLevel = 1.0f;
  target.rearLevel = 0.5f;
  block();
  block();
  clearBus();
  bus[0][10] = 1.0f;  // front left: lane 0, out on surround left at rear level
  bus[1][20] = 1.0f;  // front right: lane 2, out on surround right at rear level
  bus[2][30] = 1.0f;  // surround left: lane 3, out on front left
  bus[3][40] = 1.0f;  // surround right: lane 1, out on front right
  block();
  // The sample positions match those of the input, so the direct path adds no delay. The rear
  // level halves only what comes out on the surround speakers.
  EXPECT_FLOAT_EQ(bus[2][10], 0.5f);
  EXPECT_FLOAT_EQ(bus[3][20], 0.5f);
  EXPECT_FLOAT_EQ(bus[0][30], 1.0f);
  EXPECT_FLOAT_EQ(bus[1][40], 1.0f);
  // The output replaces the input in the buffer and is not added to it, so the front-left impulse
  // is gone from its own channel.
  EXPECT_EQ(bus[0][10], 0.0f);
}

TEST(SoundDsp, ReverbSettingsAreClampedIntoTheirRanges) {
  SndReverbSettings s;
  SND_ReverbSettingsDefaults(&s);
  EXPECT_EQ(s.rate, 48000.0f);
  EXPECT_EQ(s.smoothing, 0.5f);
  EXPECT_EQ(s.earlyDecay[2], 0.5f);
  // Values past a limit land on that limit: 1 for the gain, 4 for the levels, 0.1 as the smallest
  // size.
  s.earlyGain = 2.0f;
  s.earlyLevel = 9.0f;
  s.laneLevel[1] = -1.0f;
  s.earlySize = 0.0f;
  // NaN compares false with everything, so a plain pair of limit checks could let it through; it
  // has to end at the lower limit, 0.1 for a size and 0 for the rotation. Infinity goes to the
  // upper limit.
  s.lateSize = NAN;
  s.rotation = NAN;
  s.outputLevel = INFINITY;
  SND_ReverbSettingsClamp(&s);
  EXPECT_EQ(s.earlyGain, 1.0f);
  EXPECT_EQ(s.earlyLevel, 4.0f);
  EXPECT_EQ(s.laneLevel[1], 0.0f);
  EXPECT_EQ(s.earlySize, 0.1f);
  EXPECT_EQ(s.lateSize, 0.1f);
  EXPECT_EQ(s.rotation, 0.0f);
  EXPECT_EQ(s.outputLevel, 4.0f);
}

}  // namespace
