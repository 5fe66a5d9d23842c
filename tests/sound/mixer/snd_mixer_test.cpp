// The mixer's passes over voices fed by the test PCM source, on the test's
// own thread in place of the mix thread: the settings pool, the copy and
// resampling paths, the pre-roll rules, stops, ramps, the reverb return and
// the menu flag, the limiter, the LFE downmix, the cinematic tracks and the
// conversion to the device rate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pcm_source.h"
#include "sound/mixer/snd_mixer.h"

namespace {

struct MixerFixture : ::testing::Test {
  std::vector<float> out = std::vector<float>(SND_MIX_MAX_OUTPUT_FRAMES * SND_MIX_CHANNELS, 0.0f);

  void SetUp() override {
    SND_MixerInit();
    SND_MixVoicePoolInit();
  }
  void TearDown() override { SND_StopAllMixVoices(); }

  // Publishes settings: defaults with the given changes.
  template <typename F>
  void publish(F&& change) {
    SndMixSettings* s = SND_AcquireMixSettings();
    ASSERT_NE(s, nullptr);
    SND_MixSettingsDefaults(s);
    change(*s);
    SND_PublishMixSettings(s);
  }
  void publishDefaults() {
    publish([](SndMixSettings&) {});
  }
  // One period as the mix thread runs it.
  int32_t period() {
    SND_ReleaseStoppedMixVoices();
    SND_RefillMixVoices();
    const int32_t frames = SND_MixPass(out.data());
    SND_ReleaseStoppedMixVoices();
    return frames;
  }
  float at(int32_t frame, int32_t channel) const { return out[static_cast<size_t>(frame * SND_MIX_CHANNELS + channel)]; }
  int32_t start(SoundTestPcm& pcm, uint32_t rate = 48000, int32_t fade = 0) {
    return SND_StartMixVoiceSource(SoundTestPcm_Source(&pcm), pcm.channels, rate, fade);
  }
};

TEST_F(MixerFixture, TheSettingsPoolHasFourRecordsAndAReplacedPendingOneReturnsToIt) {
  SndMixSettings* r[SND_MIX_SETTINGS_POOL];
  for (SndMixSettings*& s : r) ASSERT_NE(s = SND_AcquireMixSettings(), nullptr);
  EXPECT_EQ(SND_AcquireMixSettings(), nullptr) << "a frame's settings are dropped when none is free";
  SND_PublishMixSettings(nullptr);
  SND_PublishMixSettings(r[0]);
  SND_PublishMixSettings(r[1]);  // r[0] was pending: back to the pool
  EXPECT_EQ(SND_AcquireMixSettings(), r[0]);
  EXPECT_EQ(SND_MixPass(out.data()), SND_MIX_BLOCK_FRAMES);  // takes r[1]
  SND_PublishMixSettings(r[2]);
  EXPECT_EQ(SND_MixPass(out.data()), SND_MIX_BLOCK_FRAMES);  // takes r[2], frees r[1]
  EXPECT_EQ(SND_AcquireMixSettings(), r[1]);
}

TEST_F(MixerFixture, NothingIsWrittenBeforeAnySettingsArePublished) {
  out.assign(out.size(), 7.0f);
  EXPECT_EQ(SND_MixPass(out.data()), 0);
  EXPECT_EQ(out[0], 7.0f);
}

TEST_F(MixerFixture, APitchWithinAThousandthIsCopiedAndOneBeyondIsResampled) {
  publishDefaults();
  struct Case {
    float pitch;
    bool copied;
  };
  for (const Case c : {Case{1.0f, true}, Case{1.0009f, true}, Case{0.9991f, true}, Case{1.002f, false},
                       Case{0.5f, false}}) {
    SoundTestPcm pcm;
    pcm.samples = SoundTestPcm_Ramp(4000, 1);
    const int32_t slot = start(pcm);
    ASSERT_GE(slot, 0);
    SndMixVoiceParams p = SoundTestPcm_FrontParams(1.0f);
    p.pitch = c.pitch;
    SND_PublishMixVoiceParams(slot, p);
    ASSERT_EQ(period(), SND_MIX_BLOCK_FRAMES);
    bool exact = true;
    for (int32_t i = 0; i < SND_MIX_BLOCK_FRAMES; ++i)
      exact = exact && at(i, SND_MIX_FL) == static_cast<float>(i) / 32767.0f;
    EXPECT_EQ(exact, c.copied) << "pitch " << c.pitch;
    SND_RequestMixVoiceStop(slot, true);
    period();
    EXPECT_TRUE(SND_IsMixVoiceSlotFree(slot));
  }
}

TEST_F(MixerFixture, TheResamplerInterpolatesAtItsFifteenBitStep) {
  publishDefaults();
  SoundTestPcm pcm;
  pcm.samples = SoundTestPcm_Ramp(4000, 1);
  const int32_t slot = start(pcm);
  SndMixVoiceParams p = SoundTestPcm_FrontParams(1.0f);
  p.pitch = 0.5f;  // step 16384: every output half a frame on
  SND_PublishMixVoiceParams(slot, p);
  period();
  for (int32_t i = 0; i < 8; ++i) {
    const float w = (i % 2) ? 16384.0f / 32767.0f : 0.0f;
    EXPECT_NEAR(at(i, SND_MIX_FL), (static_cast<float>(i / 2) + w) / 32767.0f, 1e-7) << i;
  }
  // A 44100-Hz source at pitch 1 is resampled by 44100 / 48000.
  SND_RequestMixVoiceStop(slot, true);
  period();
  SoundTestPcm other;
  other.samples = SoundTestPcm_Ramp(4000, 1);
  const int32_t s2 = start(other, 44100);
  SND_PublishMixVoiceParams(s2, SoundTestPcm_FrontParams(1.0f));
  period();
  const uint32_t step = static_cast<uint32_t>(44100.0f / 48000.0f * 32768.0f);
  EXPECT_NEAR(at(100, SND_MIX_FL) * 32767.0f, 100.0 * step / 32768.0, 2e-3);
}

struct PrerollCase {
  uint32_t frames;
  bool complete;
  bool mixes;
};

TEST_F(MixerFixture, AFirstBlockWaitsForNineHundredSixtyFramesOrFourHundredEightyOneOfACompleteSource) {
  publishDefaults();
  const PrerollCase cases[] = {
      {959, false, false}, {960, false, true}, {480, true, false}, {481, true, true}, {2000, true, true},
  };
  for (const PrerollCase& c : cases) {
    SoundTestPcm pcm;
    pcm.samples = SoundTestPcm_Constant(16000, c.frames, 1);
    pcm.completes = c.complete;
    const int32_t slot = start(pcm);
    SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.0f));
    period();
    EXPECT_EQ(SND_GetMixVoiceBlocksMixed(slot), c.mixes ? 1u : 0u) << c.frames << " frames, complete " << c.complete;
    EXPECT_EQ(at(0, SND_MIX_FL) != 0.0f, c.mixes);
    SND_RequestMixVoiceStop(slot, true);
    period();
    period();
    EXPECT_TRUE(SND_IsMixVoiceSlotFree(slot));
  }
}

TEST_F(MixerFixture, ACompleteSourceGivesAPartialLastBlockAndTheVoiceEnds) {
  publishDefaults();
  SoundTestPcm pcm;
  pcm.samples = SoundTestPcm_Constant(16000, 700, 1);
  const int32_t slot = start(pcm);
  SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.0f));
  period();
  EXPECT_NE(at(479, SND_MIX_FL), 0.0f);
  period();
  // 220 frames were left: 219 come out (one stays, as the copy keeps one),
  // the rest of the block is silence.
  EXPECT_NE(at(218, SND_MIX_FL), 0.0f);
  EXPECT_EQ(at(219, SND_MIX_FL), 0.0f);
  period();
  period();
  EXPECT_TRUE(SND_IsMixVoiceSlotFree(slot));
}

TEST_F(MixerFixture, AVoiceStoppedBeforeItsFirstBlockIsReleasedSilently) {
  publishDefaults();
  SoundTestPcm pcm;
  pcm.samples = SoundTestPcm_Constant(16000, 4000, 1);
  pcm.released = 100;  // the decoder has not caught up
  const int32_t slot = start(pcm);
  SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.0f));
  SND_RequestMixVoiceStop(slot, false);
  period();
  for (float v : out) ASSERT_EQ(v, 0.0f);
  period();
  EXPECT_TRUE(SND_IsMixVoiceSlotFree(slot));
  // Paused voices too: mixed nothing, released on the stop.
  pcm.position = 0;
  pcm.released = UINT32_MAX;
  const int32_t paused = start(pcm);
  SndMixVoiceParams p = SoundTestPcm_FrontParams(1.0f);
  p.paused = 1;
  SND_PublishMixVoiceParams(paused, p);
  period();
  EXPECT_EQ(SND_GetMixVoiceBlocksMixed(paused), 0u);
  SND_RequestMixVoiceStop(paused, false);
  period();
  period();
  EXPECT_TRUE(SND_IsMixVoiceSlotFree(paused));
}

TEST_F(MixerFixture, AStopFadesOverTenBlocksOrFiveFromTheShortStart) {
  publishDefaults();
  for (int32_t fadeStart : {0, 5}) {
    SoundTestPcm pcm;
    pcm.samples = SoundTestPcm_Constant(32767, 48000, 1);
    const int32_t slot = start(pcm, 48000, fadeStart);
    SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.0f));
    period();
    SND_RequestMixVoiceStop(slot, false);
    // Counter c gives (9 - c) / 10; the block that reaches 10 is silent and
    // the voice is released after it.
    int32_t blocks = 0;
    for (int32_t counter = fadeStart; !SND_IsMixVoiceSlotFree(slot) && blocks < 20; ++counter) {
      period();
      ++blocks;
      const float f = counter < 10 ? static_cast<float>(9 - counter) / 10.0f : 0.0f;
      EXPECT_NEAR(at(479, SND_MIX_FL), f, 1e-5) << "counter " << counter;
    }
    EXPECT_EQ(blocks, 10 - fadeStart) << "fade start " << fadeStart;
  }
}

TEST_F(MixerFixture, GainsRampAcrossTheBlockAndInaudibleSpeakersAreSkipped) {
  std::vector<float> src(480, 1.0f), bus(SND_MIX_BLOCK_SAMPLES, 0.0f);
  const float g0[6] = {0, 1, 0, 0, 0, 0}, g1[6] = {1, 1, 0, 0, 0, 1e-6f};
  src[10] = NAN;  // would poison any speaker that is computed
  SND_MixRampChannel(src.data(), bus.data(), g0, g1);
  EXPECT_FLOAT_EQ(bus[479], 1.0f);
  EXPECT_FLOAT_EQ(bus[240], 240.0f / 479.0f);
  EXPECT_FLOAT_EQ(bus[0], 0.0f);
  EXPECT_FLOAT_EQ(bus[480 + 300], 1.0f);
  for (int32_t ch = 2; ch < 6; ++ch)
    for (int32_t i = 0; i < 480; ++i) ASSERT_EQ(bus[static_cast<size_t>(ch * 480 + i)], 0.0f) << ch;
}

TEST_F(MixerFixture, AVoicesFirstBlockDoesNotRampAndStereoSourcesUseTheirOwnGains) {
  publishDefaults();
  SoundTestPcm pcm;
  pcm.channels = 2;
  pcm.samples.resize(4000 * 2);
  for (size_t i = 0; i < 4000; ++i) {
    pcm.samples[2 * i] = 16384;
    pcm.samples[2 * i + 1] = -8192;
  }
  const int32_t slot = start(pcm);
  SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.0f, true));
  period();
  EXPECT_FLOAT_EQ(at(0, SND_MIX_FL), 16384.0f / 32767.0f);
  EXPECT_FLOAT_EQ(at(0, SND_MIX_FR), -8192.0f / 32767.0f);
  // A new gain ramps from the old one over the next block.
  SndMixVoiceParams p = SoundTestPcm_FrontParams(0.0f, true);
  SND_PublishMixVoiceParams(slot, p);
  period();
  EXPECT_FLOAT_EQ(at(0, SND_MIX_FL), 16384.0f / 32767.0f);
  EXPECT_NEAR(at(240, SND_MIX_FL), 16384.0f / 32767.0f * (1.0f - 240.0f / 479.0f), 1e-6);
  EXPECT_EQ(at(479, SND_MIX_FL), 0.0f);
}

TEST_F(MixerFixture, TheReverbReturnIsMutedNotStoppedUnderTheMenuFlag) {
  bool menu = false;
  auto settings = [&menu](SndMixSettings& s) {
    s.menuActive = menu ? 1u : 0u;
    s.reverb.smoothing = 1.0f;  // hold the defaults
  };
  publish(settings);
  SoundTestPcm pcm;
  pcm.samples = SoundTestPcm_Constant(16000, 1200, 1);
  const int32_t slot = start(pcm);
  SndMixVoiceParams p;
  SND_MixVoiceParamsDefaults(&p);
  p.sendGains[SND_MIX_FL] = 1.0f;
  SND_PublishMixVoiceParams(slot, p);
  period();
  period();
  period();  // the source is out; what follows is the tail alone
  auto energy = [this] {
    double e = 0;
    for (int32_t i = 0; i < SND_MIX_BLOCK_SAMPLES; ++i) e += static_cast<double>(out[static_cast<size_t>(i)]) * out[static_cast<size_t>(i)];
    return e;
  };
  period();
  EXPECT_GT(energy(), 0.0);
  menu = true;
  publish(settings);
  for (int i = 0; i < 3; ++i) {
    period();
    EXPECT_EQ(energy(), 0.0);
  }
  menu = false;
  publish(settings);
  period();
  EXPECT_GT(energy(), 0.0) << "the tail kept ringing under the menu";
}

TEST(SoundMixerLimiter, APeakOfTwoIsHeldThirtyEightHundredFortySamplesThenReleasedByOneIn4800) {
  // Compression 1, decay 10, sustain 8: release 1 / 4800, hold 3840.
  SndPeakLimiter lim{};
  const int32_t frames = 6000;
  std::vector<float> buf(static_cast<size_t>(frames) * 6, 0.5f);
  for (int c = 0; c < 6; ++c) buf[static_cast<size_t>(c)] = 0.0f;
  buf[0] = 2.0f;
  SND_PeakLimit(&lim, buf.data(), frames, 1.0f, 1.0 / 4800.0, 3840);
  EXPECT_FLOAT_EQ(buf[0], 1.0f);
  EXPECT_FLOAT_EQ(buf[6 * 3840 + 1], 0.25f) << "still held";
  // The 3840 frames after the peak are held at 2; from frame 3841 the
  // envelope falls by 1/4800 per frame.
  for (int32_t f : {3841, 4000, 5000}) {
    const double env = 2.0 - (f - 3840) / 4800.0;
    EXPECT_NEAR(buf[static_cast<size_t>(6 * f + 1)], 0.5 / env, 1e-6) << f;
  }
  EXPECT_NEAR(lim.envelope, 2.0 - (frames - 3840) / 4800.0, 1e-9);
}

TEST_F(MixerFixture, TheLimiterIsBypassedBelowACompressionOfOne) {
  for (float preGain : {0.0f, 0.99f, 1.0f}) {
    SetUp();
    publish([preGain](SndMixSettings& s) {
      s.limiterPreGain = preGain;
      s.limiterRelease = 1.0 / 4800.0;
      s.limiterHold = 3840;
    });
    SoundTestPcm pcm;
    pcm.samples = SoundTestPcm_Constant(32767, 2000, 1);
    const int32_t slot = start(pcm);
    SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.5f));
    period();
    EXPECT_FLOAT_EQ(at(100, SND_MIX_FL), preGain >= 1.0f ? 1.0f : 1.5f) << "pre-gain " << preGain;
    SND_StopAllMixVoices();
  }
}

TEST_F(MixerFixture, TheLfeIsBledIntoTheMainSpeakersAndScaledAndTheMasterGainScalesAll) {
  publish([](SndMixSettings& s) {
    s.lfeBleed = 0.5f;
    s.lfeLevel = 0.25f;
    s.masterGain = 0.5f;
  });
  SoundTestPcm pcm;
  pcm.samples = SoundTestPcm_Constant(16384, 2000, 1);
  const int32_t slot = start(pcm);
  SndMixVoiceParams p;
  SND_MixVoiceParamsDefaults(&p);
  p.dryGains[SND_MIX_LFE] = 1.0f;
  p.dryGains[SND_MIX_C] = 1.0f;
  SND_PublishMixVoiceParams(slot, p);
  period();
  const float x = 16384.0f / 32767.0f;
  for (int32_t c : {SND_MIX_FL, SND_MIX_FR, SND_MIX_SL, SND_MIX_SR}) EXPECT_FLOAT_EQ(at(10, c), 0.5f * 0.5f * x);
  EXPECT_FLOAT_EQ(at(10, SND_MIX_C), 0.5f * x);
  EXPECT_FLOAT_EQ(at(10, SND_MIX_LFE), 0.5f * 0.25f * x);
}

struct RateCase {
  int32_t rate;
  int32_t frames;
};

TEST_F(MixerFixture, TheBlockIsConvertedToTheOutputRate) {
  const RateCase cases[] = {{48000, 480}, {96000, 960}, {192000, 1920}, {44100, 441}, {8000, 80},
                            {22050, 220}, {200000, 1920}, {4000, 80}};
  for (const RateCase& c : cases) {
    SetUp();
    SND_SetMixOutputRate(c.rate);
    publishDefaults();
    SoundTestPcm pcm;
    pcm.samples = SoundTestPcm_Constant(16384, 48000, 1);
    const int32_t slot = start(pcm);
    SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.0f));
    period();
    EXPECT_EQ(period(), c.frames) << c.rate;
    // A constant stays constant through the conversion.
    for (int32_t i = 0; i < c.frames; ++i) ASSERT_NEAR(at(i, SND_MIX_FL), 16384.0f / 32767.0f, 1e-6) << c.rate << " " << i;
    SND_StopAllMixVoices();
  }
}

TEST(SoundMixerResample, TheOutputResamplerCarriesTheLastFrameAndPhaseAcrossBlocks) {
  SndOutputResampler rs{};
  std::vector<float> in(480 * 6), out(1920 * 6);
  // A ramp over two blocks: the interpolated output rises steadily.
  std::vector<float> joined;
  for (int b = 0; b < 2; ++b) {
    for (int i = 0; i < 480; ++i)
      for (int c = 0; c < 6; ++c) in[static_cast<size_t>(i * 6 + c)] = static_cast<float>(b * 480 + i) / 960.0f;
    const int32_t n = SND_ResampleOutput(&rs, in.data(), out.data(), 44100);
    ASSERT_EQ(n, 441);
    for (int i = 0; i < n; ++i) joined.push_back(out[static_cast<size_t>(i * 6)]);
  }
  for (size_t i = 442; i < joined.size(); ++i)
    EXPECT_NEAR(joined[i] - joined[i - 1], 48000.0 / 44100.0 / 960.0, 2e-5) << i;
}

TEST_F(MixerFixture, CinematicTracksAreMixedWithTheirGainsAndAdvanceByWhatWasUsed) {
  publishDefaults();
  ASSERT_TRUE(SND_CinematicAudioOpenTrack(0, 1));
  EXPECT_FALSE(SND_CinematicAudioOpenTrack(4, 1));
  EXPECT_FALSE(SND_CinematicAudioOpenTrack(1, 3));
  float gains[12] = {0.5f, 0, 0, 0, 0, 1.0f};
  SND_CinematicAudioSetGains(0, gains);
  const std::vector<int16_t> frames = SoundTestPcm_Constant(16384, 700, 1);
  EXPECT_EQ(SND_CinematicAudioWrite(0, frames.data(), 700), 700u);
  period();
  const float x = 16384.0f / 32767.0f;
  EXPECT_FLOAT_EQ(at(479, SND_MIX_FL), 0.5f * x);
  EXPECT_FLOAT_EQ(at(479, SND_MIX_SR), x);
  period();  // 220 frames left
  EXPECT_FLOAT_EQ(at(219, SND_MIX_FL), 0.5f * x);
  EXPECT_EQ(at(220, SND_MIX_FL), 0.0f);
  SND_CinematicAudioSetPaused(true);
  EXPECT_EQ(SND_CinematicAudioWrite(0, frames.data(), 100), 100u);
  period();
  EXPECT_EQ(at(0, SND_MIX_FL), 0.0f);
  SND_CinematicAudioSetPaused(false);
  SND_CinematicAudioSetVolume(2.0f);
  period();
  EXPECT_FLOAT_EQ(at(0, SND_MIX_FL), 2.0f * 0.5f * x);
}

TEST_F(MixerFixture, AVoicesEnvelopeLevelIsReadAfterEachBlock) {
  publishDefaults();
  SoundTestPcm pcm;
  pcm.samples = SoundTestPcm_Constant(16384, 4000, 1);
  const int32_t slot = start(pcm);
  SndMixVoiceParams p = SoundTestPcm_FrontParams(1.0f);
  p.attackMs = 0.0f;
  p.releaseMs = 100.0f;
  SND_PublishMixVoiceParams(slot, p);
  period();
  EXPECT_NEAR(SND_GetMixVoiceLevel(slot), 16384.0f / 32767.0f, 1e-6);
}

TEST_F(MixerFixture, VoicesThatCannotPlayAreRefusedAndEverySlotCanBeTaken) {
  SoundTestPcm pcm;
  pcm.samples = SoundTestPcm_Constant(1, 10, 1);
  EXPECT_EQ(SND_StartMixVoiceSource(SoundTestPcm_Source(&pcm), 1, 0, 0), -1) << "rate 0";
  EXPECT_EQ(SND_StartMixVoiceSource(SoundTestPcm_Source(&pcm), 3, 48000, 0), -1);
  EXPECT_EQ(SND_StartMixVoiceSource(SndMixSource{}, 1, 48000, 0), -1);
  for (int32_t i = 0; i < SND_MIX_VOICE_COUNT; ++i) ASSERT_EQ(start(pcm), i);
  EXPECT_EQ(start(pcm), -1);
}

TEST_F(MixerFixture, WithEveryParameterBlockHeldACopyIsSkippedAndTheVoiceKeepsItsParameters) {
  publishDefaults();
  ASSERT_EQ(SND_CountFreeMixParamBlocks(), SND_MIX_PARAM_BLOCKS);
  std::vector<SoundTestPcm> pcms(SND_MIX_VOICE_COUNT);
  std::vector<int32_t> slots;
  for (SoundTestPcm& pcm : pcms) {
    pcm.samples = SoundTestPcm_Constant(8000, 48000, 1);
    slots.push_back(start(pcm));
    ASSERT_GE(slots.back(), 0);
  }
  // Every voice mixes silently with one block and holds a newer silent one
  // the mix thread has not taken yet: the whole pool.
  for (int32_t s : slots) SND_PublishMixVoiceParams(s, SoundTestPcm_FrontParams(0.0f));
  ASSERT_EQ(period(), SND_MIX_BLOCK_FRAMES);
  for (int32_t s : slots) SND_PublishMixVoiceParams(s, SoundTestPcm_FrontParams(0.0f));
  ASSERT_EQ(SND_CountFreeMixParamBlocks(), 0);
  // One more copy finds no block: skipped, the voice stays silent.
  SND_PublishMixVoiceParams(slots[0], SoundTestPcm_FrontParams(1.0f));
  ASSERT_EQ(period(), SND_MIX_BLOCK_FRAMES);
  EXPECT_EQ(at(SND_MIX_BLOCK_FRAMES - 1, SND_MIX_FL), 0.0f) << "the skipped copy was not mixed";
  EXPECT_EQ(SND_CountFreeMixParamBlocks(), SND_MIX_VOICE_COUNT) << "each taken copy gave its old block back";
  // With blocks free again the copy goes through.
  SND_PublishMixVoiceParams(slots[0], SoundTestPcm_FrontParams(1.0f));
  ASSERT_EQ(period(), SND_MIX_BLOCK_FRAMES);
  EXPECT_GT(at(SND_MIX_BLOCK_FRAMES - 1, SND_MIX_FL), 0.1f);
  // Released voices give back every block, a pending one included.
  SND_PublishMixVoiceParams(slots[1], SoundTestPcm_FrontParams(1.0f));
  SND_StopAllMixVoices();
  EXPECT_EQ(SND_CountFreeMixParamBlocks(), SND_MIX_PARAM_BLOCKS);
}

}  // namespace
