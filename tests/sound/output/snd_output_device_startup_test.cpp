// The sound output through the engine's real start-up with the capture
// device at 44100 Hz and six channels: a 1-kHz tone on one 2D voice reaches
// the device's front pair and nothing else, 441 frames per period; the
// stereo setting folds it; a disconnect reopens the device, a second one
// waits for a new device and leaves the output closed while the mix thread
// keeps its 10-ms pace; default-device changes reopen at the new format
// (192000, 200000 Hz, 16-bit with the clamp); 24-bit integer and 64-bit
// float formats are refused. Waits are bounded by real time; no assertion
// depends on how fast a loaded machine runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "pcm_source.h"
#include "platform/shim/audio/audio.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/output/snd_output.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits (real time, up to five seconds) for `periods` more mix periods.
bool waitForPeriods(uint32_t periods) {
  const uint32_t start = SND_GetMixPeriodCount();
  for (int i = 0; i < 500; ++i) {
    if (SND_GetMixPeriodCount() - start >= periods) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

template <typename F>
bool waitFor(F&& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ShimAudioCaptureScript script(int32_t rate, int32_t channels, int32_t bits, bool isFloat) {
  ShimAudioCaptureScript s = ShimAudioCapture_DefaultScript();
  s.rate = rate;
  s.channels = channels;
  s.bitsPerSample = bits;
  s.isFloat = isFloat;
  s.bufferFrames = static_cast<uint32_t>(rate / 25);  // 40 ms
  s.logLimit = 100000;
  return s;
}

double rms(const std::vector<float>& s) {
  double e = 0;
  for (float v : s) e += static_cast<double>(v) * v;
  return s.empty() ? 0.0 : std::sqrt(e / static_cast<double>(s.size()));
}

// The last `frames` frames the device received, joined.
std::vector<float> lastFrames(int32_t channels, size_t frames) {
  std::vector<ShimAudioCapturePeriod> log = ShimAudioCapture_TakeLog();
  std::vector<float> joined;
  for (const ShimAudioCapturePeriod& p : log) joined.insert(joined.end(), p.samples.begin(), p.samples.end());
  const size_t want = frames * static_cast<size_t>(channels);
  if (joined.size() > want) joined.erase(joined.begin(), joined.end() - static_cast<ptrdiff_t>(want));
  return joined;
}

void publishSettings() { SND_UpdateMixSettings(); }

TEST(SoundOutputDeviceStartup, TheMixReachesTheDeviceThroughEveryFormatAndDeviceChange) {
  ShimAudioCapture_Install(script(44100, 6, 32, true));
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(SND_IsOutputRunning());
    ShimAudioFormat format{};
    ASSERT_TRUE(SND_GetOutputDeviceFormat(&format));
    EXPECT_EQ(format.rate, 44100);
    EXPECT_EQ(SND_GetOutputRate(), 44100);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    Com_Frame();
    publishSettings();
    EXPECT_EQ(Dvar_GetIntByName("snd_detectedSpeakerConfig"), 6);

    // ---- a 1-kHz tone on one 2D voice ----
    SoundTestPcm tone;
    tone.samples = SoundTestPcm_Tone(1000.0, 48000, 48000, 0.5, 1);
    tone.loop = true;
    const int32_t slot = SND_StartMixVoiceSource(SoundTestPcm_Source(&tone), 1, 48000, 0);
    ASSERT_GE(slot, 0);
    SND_PublishMixVoiceParams(slot, SoundTestPcm_FrontParams(1.0f));
    ASSERT_TRUE(waitFor([slot] { return SND_GetMixVoiceBlocksMixed(slot) >= 1; }));
    ShimAudioCapture_TakeLog();
    ASSERT_TRUE(waitForPeriods(20));
    {
      std::vector<ShimAudioCapturePeriod> log = ShimAudioCapture_TakeLog();
      ASSERT_GE(log.size(), 10u);
      for (const ShimAudioCapturePeriod& p : log) EXPECT_EQ(p.frames, 441u);
      std::vector<float> frames;
      for (size_t i = log.size() - 10; i < log.size(); ++i)
        frames.insert(frames.end(), log[i].samples.begin(), log[i].samples.end());
      const double want = 0.5 / std::sqrt(2.0);
      for (int32_t ch : {0, 1})
        EXPECT_NEAR(20 * std::log10(rms(SoundCapture_Channel(frames, 6, ch)) / want), 0.0, 0.5) << "channel " << ch;
      for (int32_t ch = 2; ch < 6; ++ch) EXPECT_EQ(rms(SoundCapture_Channel(frames, 6, ch)), 0.0) << "channel " << ch;
    }

    // ---- "snd_speakerConfig" 50: the stereo fold on a six-channel device ----
    Dvar_SetIntByName("snd_speakerConfig", SND_SPEAKER_CONFIG_STEREO);
    ASSERT_TRUE(waitForPeriods(3));
    ShimAudioCapture_TakeLog();
    ASSERT_TRUE(waitForPeriods(5));
    {
      const std::vector<float> frames = lastFrames(6, 441 * 4);
      EXPECT_GT(rms(SoundCapture_Channel(frames, 6, 0)), 0.3);
      for (int32_t ch = 2; ch < 6; ++ch) EXPECT_EQ(rms(SoundCapture_Channel(frames, 6, ch)), 0.0);
    }
    Dvar_SetIntByName("snd_speakerConfig", 0);

    // ---- the wake and the sync: two periods pass ----
    {
      const uint32_t before = SND_GetMixPeriodCount();
      SND_SyncMixThread();
      EXPECT_GE(SND_GetMixPeriodCount() - before, 1u);
    }

    // ---- a disconnect: the device is reopened at once (one is there) ----
    ShimAudioCaptureStats stats = ShimAudioCapture_GetStats();
    ShimAudio_InjectDisconnectForTest();
    ASSERT_TRUE(waitFor([&] { return ShimAudioCapture_GetStats().opens == stats.opens + 1; }));
    EXPECT_EQ(ShimAudioCapture_GetStats().closes, stats.closes + 1);
    ASSERT_TRUE(waitForPeriods(5));

    // ---- a second one, with no device to come: the reopen waits up to
    //      500 ms, then the output stays closed and keeps its pace ----
    stats = ShimAudioCapture_GetStats();
    ShimAudioCapture_SetOpenFails(true);
    const Clock::time_point lost = Clock::now();
    ShimAudio_InjectDisconnectForTest();
    ASSERT_TRUE(waitFor([&] { return ShimAudioCapture_GetStats().failedOpens > stats.failedOpens; }));
    EXPECT_GE(Clock::now() - lost, std::chrono::milliseconds(450)) << "the reopen waited for a new device";
    EXPECT_EQ(ShimAudioCapture_GetStats().openNow, 0u);
    EXPECT_FALSE(SND_GetOutputDeviceFormat(&format));
    ASSERT_TRUE(waitForPeriods(20)) << "one period per 10 ms without a device";
    ShimAudioCapture_SetOpenFails(false);
    ASSERT_TRUE(waitFor([] { return ShimAudioCapture_GetStats().openNow == 1; }));

    // ---- default-device changes reopen at the new format ----
    struct Change {
      ShimAudioCaptureScript next;
      int32_t rate;
      uint32_t frames;
    };
    const Change changes[] = {{script(192000, 2, 16, false), 192000, 1920},
                              {script(200000, 6, 32, true), 192000, 1920},
                              {script(48000, 8, 16, false), 48000, 480}};
    for (const Change& c : changes) {
      ShimAudioCapture_InjectDefaultChange(c.next);
      ASSERT_TRUE(waitFor([&] {
        ShimAudioFormat f{};
        return SND_GetOutputDeviceFormat(&f) && f.rate == c.next.rate && f.channels == c.next.channels;
      })) << c.next.rate;
      EXPECT_EQ(SND_GetOutputRate(), c.rate);
      ASSERT_TRUE(waitForPeriods(3));
      ShimAudioCapture_TakeLog();
      ASSERT_TRUE(waitForPeriods(3));
      for (const ShimAudioCapturePeriod& p : ShimAudioCapture_TakeLog()) EXPECT_EQ(p.frames, c.frames) << c.next.rate;
    }
    publishSettings();
    EXPECT_EQ(Dvar_GetIntByName("snd_detectedSpeakerConfig"), 8);

    // ---- 16-bit output clamps: a 1.5 sample writes 32767 ----
    Dvar_SetFromStringByName("snd_peakLimiterCompression", "0");  // the limiter would hold it at 1
    publishSettings();
    SND_RequestMixVoiceStop(slot, true);
    SoundTestPcm loud;
    loud.samples = SoundTestPcm_Constant(32767, 4800, 1);
    loud.loop = true;
    const int32_t loudSlot = SND_StartMixVoiceSource(SoundTestPcm_Source(&loud), 1, 48000, 0);
    ASSERT_GE(loudSlot, 0);
    SND_PublishMixVoiceParams(loudSlot, SoundTestPcm_FrontParams(1.5f));
    ASSERT_TRUE(waitFor([loudSlot] { return SND_GetMixVoiceBlocksMixed(loudSlot) >= 2; }));
    ShimAudioCapture_TakeLog();
    ASSERT_TRUE(waitForPeriods(3));
    {
      const std::vector<float> frames = lastFrames(8, 480);
      ASSERT_EQ(frames.size(), 480u * 8);
      for (size_t i = 0; i < 480; ++i) {
        EXPECT_EQ(frames[i * 8 + 0], 1.0f) << i;
        EXPECT_EQ(frames[i * 8 + 1], 1.0f) << i;
      }
    }
    SND_RequestMixVoiceStop(loudSlot, true);
    Dvar_SetFromStringByName("snd_peakLimiterCompression", "1");
    publishSettings();

    // ---- silence after it: once the mixer writes its silent blocks
    //      without the chain, the periods are all zero, none keeps the
    //      loud samples of the 16-bit buffer ----
    {
      const uint64_t silentBefore = SND_GetMixSilentPasses();
      ASSERT_TRUE(waitFor([&] { return SND_GetMixSilentPasses() - silentBefore >= 3; }))
          << "the tail never came to rest";
      ShimAudioCapture_TakeLog();
      ASSERT_TRUE(waitForPeriods(3));
      const std::vector<ShimAudioCapturePeriod> log = ShimAudioCapture_TakeLog();
      ASSERT_FALSE(log.empty());
      for (const ShimAudioCapturePeriod& p : log) {
        EXPECT_EQ(p.frames, 480u);
        ASSERT_EQ(p.samples.size(), 480u * 8);
        for (size_t i = 0; i < p.samples.size(); ++i) ASSERT_EQ(p.samples[i], 0.0f) << "sample " << i;
      }
    }

    // ---- formats the output cannot write are refused; the thread goes on ----
    for (const ShimAudioCaptureScript& refused : {script(48000, 2, 24, false), script(48000, 2, 64, true)}) {
      stats = ShimAudioCapture_GetStats();
      ShimAudioCapture_InjectDefaultChange(refused);
      ASSERT_TRUE(waitFor([&] { return ShimAudioCapture_GetStats().failedOpens > stats.failedOpens; }))
          << refused.bitsPerSample;
      EXPECT_FALSE(SND_GetOutputDeviceFormat(&format)) << refused.bitsPerSample;
      ASSERT_TRUE(waitForPeriods(10));
      ShimAudioCapture_Install(script(44100, 6, 32, true));
      ASSERT_TRUE(waitFor([] { return ShimAudioCapture_GetStats().openNow == 1; }));
    }

    // ---- the stop: the thread and the device end, a start brings them back ----
    const Clock::time_point stopAt = Clock::now();
    SND_StopOutput();
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt).count();
    RecordProperty("stop_ms", static_cast<int>(stopMs));
    EXPECT_LT(stopMs, 2000);
    EXPECT_TRUE(SND_HasMixThreadExited());
    EXPECT_EQ(Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_MIX), nullptr);
    EXPECT_EQ(ShimAudioCapture_GetStats().openNow, 0u);
    SND_StartOutput();
    EXPECT_TRUE(SND_IsOutputRunning());
    ASSERT_TRUE(waitForPeriods(3));
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
