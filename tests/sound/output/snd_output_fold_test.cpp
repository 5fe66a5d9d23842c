// The output's fold of the mixer's six channels to each device layout, its
// 16-bit conversion and its speaker classes; no device, no threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "sound/mixer/snd_mixer.h"
#include "sound/output/snd_output.h"

namespace {

constexpr float A = 0.70794576f, B = 0.5011872f, C = 0.3548134f;
// One mix frame with a distinct value per channel: L, R, C, LFE, Ls, Rs.
constexpr std::array<float, 6> MIX = {0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.07f};
constexpr float GUARD = 99.0f;

struct FoldCase {
  int32_t device;
  int32_t speakerConfig;
  std::vector<float> want;  // the whole device frame
};

TEST(SoundOutputFold, EachLayoutGetsItsFoldAndNothingOutsideTheFrame) {
  const float l = MIX[0], r = MIX[1], c = MIX[2], lfe = MIX[3], ls = MIX[4], rs = MIX[5];
  const float mono = A * l + A * r + 2 * C * c + B * ls + B * rs;
  const FoldCase cases[] = {
      // Mono: both fronts at -3 dB, the centre twice at -9 dB, the surrounds
      // at -6 dB, no LFE.
      {1, 0, {mono}},
      {2, 1, {mono, mono}},
      {2, 0, {l + B * c + A * ls, r + B * c + A * rs}},
      {3, 0, {l + B * c + A * ls, r + B * c + A * rs, 0}},
      {6, SND_SPEAKER_CONFIG_STEREO, {l + B * c + A * ls, r + B * c + A * rs, 0, 0, 0, 0}},
      // Four and five channels: the surround pair in the frame's last two.
      {4, 0, {l + B * c, r + B * c, ls, rs}},
      {5, 0, {l + B * c, r + B * c, 0, ls, rs}},
      {6, 4, {l + B * c, r + B * c, 0, 0, ls, rs}},
      {6, 0, {l, r, c, lfe, ls, rs}},
      {6, 8, {l, r, c, lfe, ls, rs}},
      // Seven channels: the eight-channel fold without its last channel.
      {7, 0, {l, r, c, lfe, B * (ls - rs), B * (rs - ls), B * (ls + rs)}},
      {8, 6, {l, r, c, lfe, 0, 0, ls, rs}},
      {8, 0, {l, r, c, lfe, B * (ls - rs), B * (rs - ls), B * (ls + rs), B * (ls + rs)}},
  };
  for (const FoldCase& fc : cases) {
    // Two frames, then guard values: a write past the frames would show.
    std::vector<float> mix(MIX.begin(), MIX.end());
    mix.insert(mix.end(), MIX.begin(), MIX.end());
    std::vector<float> out(static_cast<size_t>(2 * fc.device + 8), GUARD);
    SND_FoldOutput(mix.data(), 2, fc.device, fc.speakerConfig, out.data());
    for (int32_t f = 0; f < 2; ++f)
      for (int32_t ch = 0; ch < fc.device; ++ch)
        EXPECT_NEAR(out[static_cast<size_t>(f * fc.device + ch)], fc.want[static_cast<size_t>(ch)], 1e-6)
            << fc.device << " channels, config " << fc.speakerConfig << ", frame " << f << " ch " << ch;
    for (size_t i = static_cast<size_t>(2 * fc.device); i < out.size(); ++i)
      EXPECT_EQ(out[i], GUARD) << fc.device << " channels: written past the frames";
  }
}

TEST(SoundOutputFold, SixteenBitOutputIsClampedBeforeTheConversion) {
  const float in[] = {1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.25f, 0.0f, 40.0f, NAN};
  const int16_t want[] = {32767, -32767, 32767, -32767, 16383, -8191, 0, 32767, -32767};
  int16_t out[9];
  SND_FloatToInt16Output(in, out, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
}

TEST(SoundOutputFold, TheSpeakerClassOfEachChannelCount) {
  const int32_t want[] = {8, 1, 2, 2, 4, 6, 6, 8, 8};
  for (int32_t ch = 0; ch <= 8; ++ch) EXPECT_EQ(SND_SpeakerClassOfChannels(ch), want[ch]) << ch;
  EXPECT_TRUE(SND_OutputSampleKindAccepted(SHIM_AUDIO_SAMPLE_INT16));
  EXPECT_TRUE(SND_OutputSampleKindAccepted(SHIM_AUDIO_SAMPLE_FLOAT32));
  EXPECT_FALSE(SND_OutputSampleKindAccepted(7));
}

}  // namespace
