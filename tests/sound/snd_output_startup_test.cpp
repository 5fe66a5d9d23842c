// The sound output through the engine's real start-up with the capture
// audio device installed: "map test_level" plays on, the device is opened
// once at start-up and fed by the mix thread at its pace, and "quit" ends
// the mix, decode and stream threads and closes the device once. The WAV
// file the device wrote holds every frame it received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "capture_reader.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "sound/snd_standin.h"

namespace {

namespace fs = std::filesystem;

// Waits (real time, up to two seconds) until the mix thread has completed
// `periods` more periods.
bool waitForPeriods(uint32_t periods) {
  const uint32_t start = SND_StandInGetMixPeriods();
  for (int i = 0; i < 200; ++i) {
    if (SND_StandInGetMixPeriods() - start >= periods) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SoundOutputStartup, TheTestLevelPlaysThroughTheDeviceOpenedAndClosedOnce) {
  const fs::path folder = fs::temp_directory_path() / ("q7_snd_output_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  setenv(SHIM_AUDIO_CAPTURE_DIR_ENV, folder.c_str(), 1);
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.logLimit = 100000;
  ShimAudioCapture_Install(script);

  TestRunInStartedEngine([&script](const TestInstallFolder&) {
    EXPECT_TRUE(SND_StandInIsOutputRunning());
    ShimAudioCaptureStats stats = ShimAudioCapture_GetStats();
    EXPECT_EQ(stats.opens, 1u);
    EXPECT_EQ(stats.openNow, 1u);
    ShimAudioFormat format{};
    ASSERT_TRUE(SND_StandInGetOutputFormat(&format));
    EXPECT_EQ(format.rate, script.rate);
    EXPECT_EQ(format.channels, script.channels);
    for (int32_t slot : {THREAD_CONTEXT_STREAM, THREAD_CONTEXT_SOUND_MIX, THREAD_CONTEXT_SOUND_DECODE})
      EXPECT_NE(Sys_GetThreadHandle(slot), nullptr) << Sys_GetThreadName(slot);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 10; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    // The mix thread keeps the device's pace: ten periods in 100 ms of the
    // device's clock (whatever the engine's virtual clock says).
    EXPECT_TRUE(waitForPeriods(10));
    EXPECT_GE(ShimAudioCapture_GetStats().writes, 10u);
  });

  // After the quit: closed once, no sound thread left.
  const ShimAudioCaptureStats stats = ShimAudioCapture_GetStats();
  EXPECT_EQ(stats.opens, 1u);
  EXPECT_EQ(stats.closes, 1u);
  EXPECT_EQ(stats.openNow, 0u);
  EXPECT_FALSE(SND_StandInIsOutputRunning());
  for (int32_t slot : {THREAD_CONTEXT_STREAM, THREAD_CONTEXT_SOUND_MIX, THREAD_CONTEXT_SOUND_DECODE})
    EXPECT_EQ(Sys_GetThreadHandle(slot), nullptr) << Sys_GetThreadName(slot);

  // What the device received, in its log and in its WAV file: one 10-ms
  // period per write, every sample within full scale (the level's beeps
  // among them).
  const std::vector<ShimAudioCapturePeriod> log = ShimAudioCapture_TakeLog();
  ASSERT_EQ(log.size(), stats.writes);
  std::vector<float> frames;
  ASSERT_TRUE(SoundCapture_Join(log, script.channels, &frames));
  for (const ShimAudioCapturePeriod& p : log) EXPECT_EQ(p.frames, static_cast<uint32_t>(script.rate / 100));
  for (float v : frames) ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
  SoundCaptureWav wav;
  std::string error;
  ASSERT_TRUE(SoundCapture_ReadWav(ShimAudioCapture_LastWavPath(), &wav, &error)) << error;
  EXPECT_EQ(wav.rate, script.rate);
  EXPECT_EQ(wav.channels, script.channels);
  EXPECT_TRUE(wav.isFloat);
  EXPECT_EQ(wav.samples.size(), static_cast<size_t>(stats.frames) * static_cast<size_t>(script.channels));
  EXPECT_EQ(SoundCapture_FirstMismatch(wav.samples, frames, 0.0f), -1);

  ShimAudioCapture_Uninstall();
  unsetenv(SHIM_AUDIO_CAPTURE_DIR_ENV);
  fs::remove_all(folder);
}

}  // namespace
