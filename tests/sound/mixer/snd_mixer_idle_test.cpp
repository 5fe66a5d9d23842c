// The idle mixer: a pass with nothing to mix writes its silence without the
// chain, and must give exactly the bits the whole chain gives. Each scenario
// runs twice from the same initial state, once with the skip and once with
// every pass through the chain, and the two outputs are compared bit for bit.
#include <gtest/gtest.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "pcm_source.h"
#include "sound/mixer/snd_mixer.h"

namespace {

struct MixRun {
  std::vector<std::vector<float>> blocks;  // each pass's output, as written
  std::vector<bool> skipped;               // whether the pass wrote silence without the chain
  std::vector<bool> reportedSilence;       // whether the mixer said the pass wrote exact silence
  uint64_t silentPasses = 0;
};

struct Scenario {
  SndMixSettings settings;
  std::vector<int16_t> tone = SoundTestPcm_Tone(440.0, 48000, 1500, 0.5, 1);
  SndMixVoiceParams voice;
  int32_t passesBefore = 40;   // silent passes before the voice starts
  int32_t passesAfter = 60;    // passes from its start on
  // Passes after which the settings are published again with this change.
  int32_t changeAt = 20;
  std::function<void(SndMixSettings&)> change = [](SndMixSettings& s) {
    s.reverb.rotation = 0.2f;
    s.reverb.lateSize = 2.0f;
    s.reverb.smoothing = 0.9f;
  };
  // Stop when this many passes in a row were skipped (0: run them all).
  int32_t stopAfterSkips = 0;
};

void publish(const SndMixSettings& values) {
  SndMixSettings* s = SND_AcquireMixSettings();
  ASSERT_NE(s, nullptr);
  const uint32_t busy = s->busy;
  *s = values;
  s->busy = busy;
  SND_PublishMixSettings(s);
}

MixRun runScenario(const Scenario& sc, bool skip) {
  SND_MixerInit();
  SND_MixVoicePoolInit();
  SND_SetMixSilenceSkip(skip);
  SND_SetMixOutputRate(static_cast<int32_t>(sc.settings.outputRate));
  MixRun run;
  std::vector<float> out(SND_MIX_MAX_OUTPUT_FRAMES * SND_MIX_CHANNELS, 0.0f);
  SoundTestPcm pcm;
  pcm.samples = sc.tone;
  publish(sc.settings);
  int32_t skipsInARow = 0;
  for (int32_t pass = 0; pass < sc.passesBefore + sc.passesAfter; ++pass) {
    if (pass == sc.changeAt) {
      SndMixSettings changed = sc.settings;
      sc.change(changed);
      publish(changed);
    }
    if (pass == sc.passesBefore) {
      const int32_t slot = SND_StartMixVoiceSource(SoundTestPcm_Source(&pcm), 1, 48000, 0);
      EXPECT_GE(slot, 0);
      SND_PublishMixVoiceParams(slot, sc.voice);
    }
    const uint64_t before = SND_GetMixSilentPasses();
    SND_ReleaseStoppedMixVoices();
    SND_RefillMixVoices();
    const int32_t frames = SND_MixPass(out.data());
    SND_ReleaseStoppedMixVoices();
    run.blocks.emplace_back(out.begin(), out.begin() + frames * SND_MIX_CHANNELS);
    const bool skipped = SND_GetMixSilentPasses() != before;
    run.skipped.push_back(skipped);
    run.reportedSilence.push_back(SND_LastMixPassWroteSilence());
    skipsInARow = skipped ? skipsInARow + 1 : 0;
    if (sc.stopAfterSkips && skipsInARow == sc.stopAfterSkips) break;
  }
  run.silentPasses = SND_GetMixSilentPasses();
  SND_StopAllMixVoices();
  return run;
}

// Bit for bit, so that -0.0 against +0.0 counts.
void expectSameBits(const MixRun& skipped, const MixRun& full, size_t passes) {
  ASSERT_GE(skipped.blocks.size(), passes);
  ASSERT_GE(full.blocks.size(), passes);
  for (size_t p = 0; p < passes; ++p) {
    ASSERT_EQ(skipped.blocks[p].size(), full.blocks[p].size()) << "pass " << p;
    ASSERT_EQ(std::memcmp(skipped.blocks[p].data(), full.blocks[p].data(), skipped.blocks[p].size() * sizeof(float)),
              0)
        << "pass " << p << (skipped.skipped[p] ? " (skipped)" : "");
  }
}

bool silent(const std::vector<float>& block) {
  for (const float v : block)
    if (v != 0.0f) return false;
  return true;
}

SndMixVoiceParams sendingVoice() {
  SndMixVoiceParams p = SoundTestPcm_FrontParams(0.5f);
  for (int32_t s : {SND_MIX_FL, SND_MIX_FR, SND_MIX_SL, SND_MIX_SR}) p.sendGains[s] = 0.7f;
  p.dryGains[SND_MIX_LFE] = 0.3f;
  return p;
}

struct SettingsCase {
  const char* name;
  std::function<void(SndMixSettings&)> apply;
  bool skips;  // whether silence may be written without the chain here
};

class MixerIdleSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(MixerIdleSettings, ASkippedPassGivesTheChainsBitsAndTheStatesItWouldLeave) {
  Scenario sc;
  SND_MixSettingsDefaults(&sc.settings);
  GetParam().apply(sc.settings);
  sc.voice = sendingVoice();
  const MixRun skipped = runScenario(sc, true);
  const MixRun full = runScenario(sc, false);
  EXPECT_EQ(full.silentPasses, 0u);
  if (GetParam().skips)
    EXPECT_GT(skipped.silentPasses, 0u);
  else
    EXPECT_EQ(skipped.silentPasses, 0u);
  // The passes after the voice starts show that the skipped ones moved the
  // reverb's smoothing, its write position and the limiter as the chain did.
  expectSameBits(skipped, full, static_cast<size_t>(sc.passesBefore + sc.passesAfter));
  // A pass reported as silence is +0 in every sample, as the chain writes
  // it, so the output may write zeros for it without folding the block.
  // Every skipped pass copied at the mix rate or a multiple is reported; a
  // resampled one never is.
  const uint32_t rate = sc.settings.outputRate;
  const bool copied = rate == SND_MIX_RATE || rate == 2 * SND_MIX_RATE || rate == 4 * SND_MIX_RATE;
  for (size_t p = 0; p < skipped.blocks.size(); ++p) {
    EXPECT_EQ(skipped.reportedSilence[p], skipped.skipped[p] && copied) << "pass " << p;
    EXPECT_FALSE(full.reportedSilence[p]) << "pass " << p;
    if (!skipped.reportedSilence[p]) continue;
    const std::vector<float> zeros(full.blocks[p].size(), 0.0f);
    EXPECT_FALSE(full.blocks[p].empty());
    EXPECT_EQ(std::memcmp(full.blocks[p].data(), zeros.data(), zeros.size() * sizeof(float)), 0) << "pass " << p;
  }
  bool heard = false;
  for (size_t p = static_cast<size_t>(sc.passesBefore); p < skipped.blocks.size(); ++p) heard |= !silent(skipped.blocks[p]);
  if (sc.settings.masterGain != 0.0f) {
    EXPECT_TRUE(heard);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixerIdleSettings,
    ::testing::Values(
        SettingsCase{"Defaults", [](SndMixSettings&) {}, true},
        SettingsCase{"Limiter",
                     [](SndMixSettings& s) {
                       s.limiterPreGain = 1.5f;
                       s.limiterRelease = 1.0 / 4800.0;
                       s.limiterHold = 960;
                     },
                     true},
        SettingsCase{"LimiterWithoutRelease",
                     [](SndMixSettings& s) {
                       s.limiterPreGain = 4.0f;
                       s.limiterRelease = 0.0;
                       s.limiterHold = 480;
                     },
                     true},
        SettingsCase{"LfeDownmix",
                     [](SndMixSettings& s) {
                       s.lfeBleed = 0.5f;
                       s.lfeLevel = 0.5f;
                     },
                     true},
        SettingsCase{"MenuAndZeroGain",
                     [](SndMixSettings& s) {
                       s.menuActive = 1;
                       s.masterGain = 0.0f;
                     },
                     true},
        SettingsCase{"TimedReverbFade", [](SndMixSettings& s) { s.reverb.fadeTime = 500; }, true},
        SettingsCase{"OutputAt44100", [](SndMixSettings& s) { s.outputRate = 44100; }, true},
        SettingsCase{"OutputAt96000", [](SndMixSettings& s) { s.outputRate = 96000; }, true},
        // Zero times a negative gain is -0.0: the chain must run.
        SettingsCase{"NegativeMasterGain", [](SndMixSettings& s) { s.masterGain = -0.5f; }, false},
        SettingsCase{"NegativeZeroMasterGain", [](SndMixSettings& s) { s.masterGain = -0.0f; }, false},
        SettingsCase{"NegativeLfeLevel", [](SndMixSettings& s) { s.lfeLevel = -1.0f; }, false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

TEST(MixerIdle, AStoppedVoicesTailPlaysOutUntilTheStateIsZeroThenTheSkipBegins) {
  Scenario sc;
  SND_MixSettingsDefaults(&sc.settings);
  sc.settings.limiterPreGain = 1.0f;
  sc.settings.limiterRelease = 1.0 / 4800.0;
  sc.settings.limiterHold = 3840;
  sc.voice = sendingVoice();
  sc.passesBefore = 3;
  sc.changeAt = -1;
  sc.passesAfter = 60000;  // ten minutes of audio at most
  sc.stopAfterSkips = 50;
  // As on the mix thread: without flushing, a decaying feedback loop can
  // hold the smallest subnormals for ever and never come to rest.
  const unsigned int mxcsr = _mm_getcsr();
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
  const MixRun skipped = runScenario(sc, true);
  ASSERT_EQ(skipped.skipped.size() >= 50 && skipped.skipped.back(), true) << "the reverb never came to rest";
  size_t firstSkip = 0;
  for (size_t p = static_cast<size_t>(sc.passesBefore); p < skipped.skipped.size(); ++p)
    if (skipped.skipped[p]) {
      firstSkip = p;
      break;
    }
  ASSERT_GT(firstSkip, static_cast<size_t>(sc.passesBefore + 4));  // the tone lasts four blocks
  // Once the voice started nothing was skipped until the end: the tail rang
  // on and every pass after it is skipped.
  for (size_t p = static_cast<size_t>(sc.passesBefore); p < skipped.skipped.size(); ++p)
    EXPECT_EQ(skipped.skipped[p], p >= firstSkip) << "pass " << p;
  EXPECT_FALSE(silent(skipped.blocks[static_cast<size_t>(sc.passesBefore + 6)])) << "no tail after the tone";

  sc.stopAfterSkips = 0;
  sc.passesAfter = static_cast<int32_t>(skipped.blocks.size()) - sc.passesBefore;
  const MixRun full = runScenario(sc, false);
  _mm_setcsr(mxcsr);
  expectSameBits(skipped, full, skipped.blocks.size());
}

TEST(MixerIdle, AVoiceStartedWhileIdleIsMixedAtTheNextPass) {
  Scenario sc;
  SND_MixSettingsDefaults(&sc.settings);
  sc.voice = SoundTestPcm_FrontParams(1.0f);
  sc.passesBefore = 5;
  sc.passesAfter = 1;
  const MixRun run = runScenario(sc, true);
  for (int32_t p = 0; p < sc.passesBefore; ++p) EXPECT_TRUE(run.skipped[static_cast<size_t>(p)]) << p;
  EXPECT_FALSE(run.skipped.back());
  EXPECT_FALSE(silent(run.blocks.back()));
}

}  // namespace
