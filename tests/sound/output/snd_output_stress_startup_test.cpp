// The hand-over between the main thread and the mix thread under load,
// through the engine's start-up: the main thread publishes mix settings
// and the parameters of 32 voices every pass, restarts voices, while the
// mix thread mixes them (half resampled, filtered, sent to the reverb) and
// the test injects two disconnects, for 3,000 periods. Run under
// ThreadSanitizer this must give no report; everywhere the device must
// only ever receive finite samples.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "pcm_source.h"
#include "platform/shim/audio/audio.h"
#include "q7sp/test_engine.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/output/snd_output.h"

namespace {

constexpr int32_t VOICES = 32;
constexpr uint32_t PERIODS = 3000;

SndMixVoiceParams voiceParams(int32_t v, uint32_t pass) {
  SndMixVoiceParams p = SoundTestPcm_FrontParams(0.05f + 0.01f * static_cast<float>(v % 5));
  p.generation = pass / 50;
  p.pitch = (v % 2) ? 1.0f : 0.75f + 0.01f * static_cast<float>(pass % 40);
  p.eq.bands[0] = SndEqBand{SND_FILTER_BELL, 6.0f, 500.0f + 10.0f * static_cast<float>(v), 1.0f, 1};
  p.eq.bands[2] = SndEqBand{SND_FILTER_HIGHPASS, 0.0f, 200.0f, 0.7f, 1};
  p.eq.stageWeight[0] = static_cast<float>(pass % 100) / 100.0f;
  p.eq.lowpassCutoff = (v % 3) ? 8000.0f : SND_LOWPASS_OFF;
  p.sendGains[SND_MIX_FL] = 0.2f;
  p.sendGains[SND_MIX_SR] = 0.2f;
  p.attackMs = 5.0f;
  p.releaseMs = 50.0f;
  return p;
}

TEST(SoundOutputStress, SettingsAndVoiceParametersHandedOverWhileTheDeviceIsLostTwice) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.rate = 48000;
  script.channels = 6;
  script.pacing = SHIM_AUDIO_CAPTURE_PACE_NONE;
  script.logLimit = 64;
  ShimAudioCapture_Install(script);
  TestRunInStartedEngine([](const TestInstallFolder&) {
    std::vector<std::unique_ptr<SoundTestPcm>> sources;
    int32_t slots[VOICES];
    auto startVoice = [&sources](int32_t v) {
      auto pcm = std::make_unique<SoundTestPcm>();
      pcm->channels = (v % 4 == 0) ? 2 : 1;
      pcm->samples = SoundTestPcm_Tone(220.0 + 40.0 * v, 48000, 9600, 0.5, pcm->channels);
      pcm->loop = true;
      const int32_t slot =
          SND_StartMixVoiceSource(SoundTestPcm_Source(pcm.get()), pcm->channels, (v % 3) ? 48000 : 44100, v % 2 ? 5 : 0);
      sources.push_back(std::move(pcm));  // kept until the end: a released voice's source may still be read
      return slot;
    };
    for (int32_t v = 0; v < VOICES; ++v) ASSERT_GE(slots[v] = startVoice(v), 0);

    const uint32_t first = SND_GetMixPeriodCount();
    int disconnects = 0;
    uint32_t pass = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (SND_GetMixPeriodCount() - first < PERIODS && std::chrono::steady_clock::now() < deadline) {
      ++pass;
      SND_UpdateMixSettings();
      for (int32_t v = 0; v < VOICES; ++v) SND_PublishMixVoiceParams(slots[v], voiceParams(v, pass));
      // Now and then a voice stops (faded or at once) and another starts.
      if (pass % 97 == 0) {
        const int32_t v = static_cast<int32_t>(pass / 97) % VOICES;
        SND_RequestMixVoiceStop(slots[v], (pass / 97) % 2 == 0);
        const int32_t slot = startVoice(v);
        if (slot >= 0) slots[v] = slot;
      }
      const uint32_t done = SND_GetMixPeriodCount() - first;
      if ((disconnects == 0 && done >= PERIODS / 3) || (disconnects == 1 && done >= 2 * PERIODS / 3)) {
        ShimAudio_InjectDisconnectForTest();
        ++disconnects;
      }
      for (const ShimAudioCapturePeriod& p : ShimAudioCapture_TakeLog())
        for (float s : p.samples) ASSERT_TRUE(std::isfinite(s));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GE(SND_GetMixPeriodCount() - first, PERIODS);
    EXPECT_EQ(disconnects, 2);
    EXPECT_GE(SND_GetOutputDeviceOpens(), 2u);
    SND_StopOutput();  // the sources outlive every read of them
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
