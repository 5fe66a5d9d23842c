// The cinematic player's track table over the mixer's track rings; no
// threads.
#include <gtest/gtest.h>

#include <vector>

#include "sound/mixer/snd_mixer.h"
#include "sound/snd_public.h"

namespace {

class CinematicTracks : public ::testing::Test {
 protected:
  void SetUp() override {
    SND_MixerInit();
    SND_CinematicAudioReset();
  }
  void TearDown() override { SND_CinematicAudioClear(); }
};

// A buffer is taken whole while the ring has room, and its third word
// comes back; a buffer that does not fit gives back the third word of the
// one taken last; an unknown track gives back the caller's.
TEST_F(CinematicTracks, SubmitTakesWholeBuffersOnly) {
  ASSERT_TRUE(SND_CinematicAudioOpen(0, 48000, 2));
  ASSERT_TRUE(SND_CinematicAudioOpen(3, 48000, 1));
  EXPECT_EQ(SND_CinematicAudioTrackCount(), 2);
  std::vector<int16_t> block(4096 * 2, 100);
  const uint64_t bytes = block.size() * 2;
  uint64_t position = 0, taken = 0;
  for (int i = 0; i < 8; ++i) {
    const uint64_t back = SND_CinematicAudioSubmit(0, block.data(), bytes, position + bytes, position);
    if (back == position + bytes) ++taken;
    position = back;
  }
  // The stereo ring holds 16383 frames: three blocks of 4096.
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(position, 3 * bytes);
  EXPECT_EQ(SND_CinematicAudioSubmit(7, block.data(), bytes, 1234, 0), 1234u);
  // The mono track is separate and empty.
  EXPECT_EQ(SND_CinematicAudioSubmit(3, block.data(), 4096 * 2, 99, 0), 99u);
}

// Gains go to the track of that number; the mixer hears the track through
// them, scaled by the cinematic volume; paused or cleared, nothing plays.
TEST_F(CinematicTracks, GainsPauseAndClear) {
  ASSERT_TRUE(SND_CinematicAudioOpen(5, 48000, 1));
  float gains[6] = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
  SND_CinematicAudioSetGains(5, gains, 6);
  std::vector<int16_t> block(960, 16384);
  SND_CinematicAudioSubmit(5, block.data(), block.size() * 2, 1, 0);
  ASSERT_TRUE(SND_GatherCinematicAudio());
  std::vector<float> out(SND_MIX_BLOCK_SAMPLES, 0.0f);
  SND_MixCinematicAudio(out.data());
  const float s = 16384.0f / 32767.0f;
  EXPECT_NEAR(out[0], 0.5f * s, 1e-5f);
  EXPECT_NEAR(out[5], 0.25f * s, 1e-5f);
  EXPECT_EQ(out[1], 0.0f);
  SND_CinematicAudioPause(true);
  EXPECT_FALSE(SND_GatherCinematicAudio());
  SND_CinematicAudioPause(false);
  EXPECT_TRUE(SND_GatherCinematicAudio());
  SND_CinematicAudioClear();
  EXPECT_EQ(SND_CinematicAudioTrackCount(), 0);
  EXPECT_FALSE(SND_GatherCinematicAudio());
  // Four tracks at most.
  SND_CinematicAudioReset();
  for (int32_t t = 0; t < 4; ++t) EXPECT_TRUE(SND_CinematicAudioOpen(t, 48000, 2));
  EXPECT_FALSE(SND_CinematicAudioOpen(4, 48000, 2));
  EXPECT_FALSE(SND_CinematicAudioOpen(9, 48000, 3));
}

}  // namespace
