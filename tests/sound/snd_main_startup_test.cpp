// The sound system through the engine's real start-up with the capture
// device: every setting registered with its default, the health values read
// from the code zone's "soundtables/sp_defaults.csv"; on the test level the
// level script's first beeps reach the device on the front pair, a 3D beep
// to the player's left is louder on the left, "cl_paused" holds a pausable
// sound, four threads queue 10,000 sounds through the client game while the
// main loop runs the sound frame and the mix thread plays them, and "quit"
// leaves no sound thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "cgame/cg_sound_play.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t CHANNELS = 6;

bool waitForPeriods(uint32_t periods) {
  const uint32_t start = SND_GetMixPeriodCount();
  for (int i = 0; i < 300; ++i) {
    if (SND_GetMixPeriodCount() - start >= periods) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

double rms(const std::vector<float>& s) {
  double e = 0;
  for (float v : s) e += static_cast<double>(v) * v;
  return s.empty() ? 0.0 : std::sqrt(e / static_cast<double>(s.size()));
}

// Everything the device received since the last take, joined.
std::vector<float> takeFrames() {
  std::vector<float> joined;
  for (const ShimAudioCapturePeriod& p : ShimAudioCapture_TakeLog())
    joined.insert(joined.end(), p.samples.begin(), p.samples.end());
  return joined;
}

// The level's voices end (their sounds are 100 ms long) and the device
// receives silence again.
void settle() {
  for (int i = 0; i < 6; ++i) {
    frame();
    waitForPeriods(5);
  }
  SND_StopSounds(0);
  frame();
  waitForPeriods(5);
  takeFrames();
}

TEST(SoundMainStartup, TheTestLevelsBeepsReachTheDeviceAndQuitLeavesNoSoundThread) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.rate = 48000;
  script.channels = CHANNELS;
  script.logLimit = 100000;
  ShimAudioCapture_Install(script);

  TestRunInStartedEngine([](const TestInstallFolder&) {
    // ---- start-up ----
    ASSERT_TRUE(SND_IsDriverStarted());
    EXPECT_EQ(SND_GetOutputChannels(), 6);
    struct Setting {
      const char* name;
      const char* value;
    } settings[] = {{"snd_volume", "1"},           {"snd_loadFadeTime", "500"},  {"snd_draw3D", "Off"},
                    {"snd_levelFadeTime", "250"},  {"snd_enableEq", "1"},        {"snd_cinematicVolumeScale", "0.85"},
                    {"snd_occlusionDelay", "150"}, {"snd_dopplerPitchMax", "4"}, {"snd_peakLimiterSustainFrames", "8"},
                    {"snd_announcerVoicePrefix", ""}, {"snd_musicDisabledForCustomSoundtrack", "0"}};
    for (const Setting& s : settings) {
      ASSERT_NE(Dvar_FindVar(s.name), nullptr) << s.name;
      EXPECT_STREQ(Dvar_GetStringByName(s.name), s.value) << s.name;
    }
    const SndHealthFxParams health = SND_GetHealthFxParams();
    EXPECT_FLOAT_EQ(health.deathsDoorHPCeil, 0.1f) << "the table's 10, over 100";
    EXPECT_FLOAT_EQ(health.normalHPChunkSize, 25.0f);
    EXPECT_FLOAT_EQ(health.deathsDoorHPChunkSize, 2.0f);
    EXPECT_NE(SND_GetShellHooks().waitServer, nullptr);

    // ---- the level script's first beeps, on the front pair ----
    // The test level's scripts do not fade the level's sounds in after the
    // client's load faded them out; the test does. The script plays its
    // beeps (100 ms) within the map command, once the client game's map
    // start is over: faded in only after the command, a loaded machine can
    // mix them whole in silence first. So the fade comes at the map start's
    // last step, and again each frame until the beeps are heard.
    CG_SetStepObserver([](const char* step) {
      if (std::strcmp(step, "CG_MapStartSnapshots") == 0) SND_FadeLevelSounds(1.0f, 0);
    });
    takeFrames();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    CG_SetStepObserver(nullptr);
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    double front = 0.0, rest = 0.0;
    for (int i = 0; i < 60 && front == 0.0; ++i) {
      if (SND_GetLevelFade()->value < 1.0f) SND_FadeLevelSounds(1.0f, 0);
      frame();
      waitForPeriods(6);
      const std::vector<float> got = takeFrames();
      front = rms(SoundCapture_Channel(got, CHANNELS, 0)) + rms(SoundCapture_Channel(got, CHANNELS, 1));
      for (int32_t ch = 2; ch < CHANNELS; ++ch) rest += rms(SoundCapture_Channel(got, CHANNELS, ch));
    }
    EXPECT_GT(front, 0.0) << "the script's 2D beeps reach the front pair";
    EXPECT_EQ(rest, 0.0) << "and nothing else";
    ASSERT_TRUE(SND_AnyListenerActive());
    settle();

    // ---- a 3D beep 200 units to the player's left (+y) ----
    const SoundAlias* beep3d = SND_PickSoundAliasByName(TEST_LEVEL_BEEP_3D, 0);
    ASSERT_NE(beep3d, nullptr);
    const float left[3] = {0.0f, 200.0f, 0.0f};
    ASSERT_GT(SND_PlaySoundAliasAtOrigin(beep3d, SND_ID_WORLD, left, 0, 1, 0), 0);
    std::vector<float> got;
    for (int i = 0; i < 4; ++i) {
      frame();
      waitForPeriods(6);
      const std::vector<float> more = takeFrames();
      got.insert(got.end(), more.begin(), more.end());
    }
    const double l = rms(SoundCapture_Channel(got, CHANNELS, 0)) + rms(SoundCapture_Channel(got, CHANNELS, 4));
    const double r = rms(SoundCapture_Channel(got, CHANNELS, 1)) + rms(SoundCapture_Channel(got, CHANNELS, 5));
    EXPECT_GT(l, 0.0);
    EXPECT_GT(l, 1.5 * r) << "louder on the left channels";
    settle();

    // ---- "cl_paused" holds a pausable sound and silences the device ----
    SoundAlias* beep = const_cast<SoundAlias*>(SND_PickSoundAliasByName(TEST_LEVEL_BEEP, 0));
    ASSERT_NE(beep, nullptr);
    const uint32_t flags = beep->flags;
    beep->flags |= SND_FLAG_PAUSABLE | SND_FLAG_LOOPING;
    SND_PlaySoundAliasAtOrigin(beep, 0, nullptr, 0, 1, 0);
    int32_t slot = -1;
    for (int32_t s = 0; s < SND_VOICES_2D_COUNT; ++s)
      if (SND_GetVoice(s)->alias == beep) slot = s;
    ASSERT_GE(slot, 0);
    SND_UpdateNewVoices();
    Dvar_SetIntByName("cl_paused", 1);
    frame();
    EXPECT_TRUE(SND_IsPaused());
    EXPECT_EQ(SND_GetVoice(slot)->paused, 1);
    waitForPeriods(4);
    takeFrames();
    waitForPeriods(10);
    EXPECT_EQ(rms(takeFrames()), 0.0) << "a paused loop mixes nothing";
    EXPECT_FALSE(SND_IsVoiceFree(slot)) << "and keeps its voice";
    Dvar_SetIntByName("cl_paused", 0);
    frame();
    EXPECT_FALSE(SND_IsPaused());
    EXPECT_EQ(SND_GetVoice(slot)->paused, 0);
    beep->flags = flags;
    settle();

    // ---- four threads queue 10,000 sounds through the client game while
    // the frames run ----
    const SoundAliasList* list3d = SND_FindAliasList(TEST_LEVEL_BEEP_3D);
    ASSERT_NE(list3d, nullptr);
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([&done, list3d, t] {
        for (int i = 0; i < 2500; ++i) {
          const float at[3] = {float(100 + t * 10), float(i % 50), 0.0f};
          // The client game's queue for threads other than the main one:
          // effects' sound elements reach the sound system this way.
          CG_QueueSoundAliasAt(0, at, list3d, CG_CurrentTime());
          if (i % 64 == 0) std::this_thread::yield();
        }
        done.fetch_add(1);
      });
    const auto played3d = [] {
      int32_t n = 0;
      for (int32_t s = SND_VOICES_3D_FIRST; s < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT; ++s)
        n += !SND_IsVoiceFree(s);
      return n;
    };
    int frames = 0;
    int32_t most = 0;
    while (done.load() < 4 && frames < 2000) {
      frame();
      ++frames;
      most = std::max(most, played3d());
    }
    for (std::thread& w : workers) w.join();
    frame();
    most = std::max(most, played3d());
    EXPECT_TRUE(SND_GetQueuedSounds().empty()) << "every frame takes the whole queue";
    EXPECT_GT(most, 0) << "the queued sounds played";
    settle();
  });

  // ---- after the quit: closed, no sound thread left ----
  EXPECT_FALSE(SND_IsDriverStarted());
  EXPECT_FALSE(SND_IsOutputRunning());
  const ShimAudioCaptureStats stats = ShimAudioCapture_GetStats();
  EXPECT_EQ(stats.openNow, 0u);
  for (int32_t slot : {THREAD_CONTEXT_STREAM, THREAD_CONTEXT_SOUND_MIX, THREAD_CONTEXT_SOUND_DECODE})
    EXPECT_EQ(Sys_GetThreadHandle(slot), nullptr) << Sys_GetThreadName(slot);
  ShimAudioCapture_Uninstall();
}

}  // namespace
