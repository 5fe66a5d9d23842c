// The environment stack and the virtual voices through the engine's real
// start-up with the capture device: the virtual-voice settings registered
// with their defaults, the code zone's "default" reverb preset found; on the
// test level the "test_hall" environment at priority 2 adds a reverb tail
// to "test_beep3d" on the device and clearing it takes the tail away; 40
// long 3D tones keep 32 real voices and 8 virtual ones, which come back as
// real voices free; the local player's walking step plays its surface
// table's sound through the client game.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_movement.h"
#include "sound/frontend/snd_virtual.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t CHANNELS = 6;
constexpr int32_t RATE = 48000;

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

std::vector<float> takeFrames() {
  std::vector<float> joined;
  for (const ShimAudioCapturePeriod& p : ShimAudioCapture_TakeLog())
    joined.insert(joined.end(), p.samples.begin(), p.samples.end());
  return joined;
}

// Frames and mix periods until the device has had time to play out.
std::vector<float> playOut(int frames) {
  std::vector<float> got;
  for (int i = 0; i < frames; ++i) {
    frame();
    waitForPeriods(5);
    const std::vector<float> more = takeFrames();
    got.insert(got.end(), more.begin(), more.end());
  }
  return got;
}

// The energy of what the device received from 150 ms after the first
// sound on: the beep itself lasts 100 ms, what follows is reverb.
double tailEnergy(const std::vector<float>& got) {
  size_t onset = got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::fabs(got[i]) > 1e-4f) {
      onset = i - i % CHANNELS;
      break;
    }
  }
  double e = 0.0;
  for (size_t i = onset + size_t(RATE) * 150 / 1000 * CHANNELS; i < got.size(); ++i) e += double(got[i]) * got[i];
  return e;
}

double beepTail() {
  const SoundAlias* beep = SND_PickSoundAliasByName(TEST_LEVEL_BEEP_3D, 0);
  EXPECT_NE(beep, nullptr);
  if (!beep) return 0.0;
  takeFrames();
  const float ahead[3] = {150.0f, 0.0f, 0.0f};
  EXPECT_GT(SND_PlaySoundAliasAtOrigin(beep, SND_ID_WORLD, ahead, 0, 1, 0), 0);
  return tailEnergy(playOut(14));
}

void settle() {
  SND_StopSounds(SND_STOP_KEEP_ENVIRONMENT);
  playOut(40);  // two seconds: any reverb rings out
  takeFrames();
}

int32_t usedIn(int32_t first, int32_t count) {
  int32_t n = 0;
  for (int32_t s = first; s < first + count; ++s) n += !SND_IsVoiceFree(s);
  return n;
}

TEST(SoundEnvStartup, TheHallAddsAReverbTailAndVirtualVoicesComeBack) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.rate = RATE;
  script.channels = CHANNELS;
  script.logLimit = 100000;
  ShimAudioCapture_Install(script);

  TestRunInStartedEngine([](const TestInstallFolder&) {
    // ---- start-up ----
    struct Setting {
      const char* name;
      const char* value;
    } settings[] = {{"snd_virtualMinPri", "0"},
                    {"snd_virtualMinDur", "0.5"},
                    {"snd_virtualReviveVoices", "1"},
                    {"snd_virtualWaitToReviveTime", "60"},
                    {"snd_virtualMinTimeLeftToRevive", "100"}};
    for (const Setting& s : settings) {
      ASSERT_NE(Dvar_FindVar(s.name), nullptr) << s.name;
      EXPECT_STREQ(Dvar_GetStringByName(s.name), s.value) << s.name;
    }
    EXPECT_NE(SND_FindReverbPreset("default"), nullptr) << "the code zone's preset";
    EXPECT_EQ(SND_GetCurrentEnvironment(), 0);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NE(SND_FindReverbPreset(TEST_LEVEL_REVERB_HALL), nullptr) << "the level's preset";
    for (int i = 0; i < 40 && SND_GetLevelFade()->value < 1.0f; ++i) {
      SND_FadeLevelSounds(1.0f, 0);
      frame();
    }
    ASSERT_TRUE(SND_AnyListenerActive());
    settle();

    // ---- the reverb tail ----
    const double dry = beepTail();
    settle();
    SND_SetEnvironment(2, TEST_LEVEL_REVERB_HALL, 1.0f, 1.0f, 0);
    EXPECT_TRUE(SND_IsEnvironmentActive(2));
    EXPECT_EQ(SND_GetCurrentEnvironment(), 2);
    EXPECT_FLOAT_EQ(SND_GetReverbSettings().lateSize, 8.0f) << "the hall's preset reached the output";
    frame();
    const double hall = beepTail();
    SND_ClearEnvironment(2, 0);
    EXPECT_EQ(SND_GetCurrentEnvironment(), 0);
    settle();
    const double cleared = beepTail();
    EXPECT_GT(hall, 1e-3) << "the hall rings on after the beep";
    EXPECT_LT(dry, hall * 1e-3) << "without it nothing follows the beep";
    EXPECT_LT(cleared, hall * 1e-3) << "clearing the hall takes its tail away";
    settle();

    // ---- 40 long tones at once: 32 real, 8 virtual, and back ----
    const SoundAlias* tone = SND_PickSoundAliasByName(TEST_LEVEL_TONE_3D_LONG, 0);
    ASSERT_NE(tone, nullptr);
    const float at[3] = {200.0f, 0.0f, 0.0f};
    std::vector<int32_t> handles;
    for (int i = 0; i < 40; ++i) handles.push_back(SND_PlaySoundAliasAtOrigin(tone, SND_ID_WORLD, at, 0, 1, 0));
    for (int32_t h : handles) EXPECT_GT(h, 0) << "none is dropped";
    EXPECT_EQ(usedIn(SND_VOICES_3D_FIRST, SND_VOICES_3D_COUNT), 32);
    EXPECT_EQ(SND_CountVirtualVoices(), 8);
    {
      CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
      for (int32_t s = SND_VOICES_3D_FIRST; s < SND_VOICES_3D_FIRST + 8; ++s) SND_StopVoiceNow(s);
    }
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(SND_CountVirtualVoices(), 0) << "revived once they waited 60 ms";
    EXPECT_EQ(usedIn(SND_VOICES_3D_FIRST, SND_VOICES_3D_COUNT), 32);
    int32_t alive = 0;
    for (int32_t h : handles) alive += SND_IsHandlePlaying(h);
    EXPECT_EQ(alive, 32) << "the revived tones kept their handles";
    settle();

    // ---- a walking step of the local player through the client game ----
    const SndMovementHooks& move = SND_GetMovementHooks();
    ASSERT_NE(move.surfaceTypeName, nullptr) << "the client game names the surfaces";
    EXPECT_STREQ(move.surfaceTypeName(0), "default");
    EXPECT_NE(SND_GetFoleyHooks().notify, nullptr) << "the server game takes the foley notices";
    SND_PlayMovementSound(0, 0, 151, 0, true, 0, false);
    int32_t steps = 0;
    for (int32_t s = SND_VOICES_3D_FIRST; s < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT; ++s) {
      const SoundVoice* v = SND_GetVoice(s);
      steps += !SND_IsVoiceFree(s) && std::strcmp(v->alias->aliasName, TEST_LEVEL_STEP_WALK) == 0;
    }
    EXPECT_EQ(steps, 1) << "the surface table's fallback step plays on the player";
    // The other foot's bank has its own fallback step.
    SND_PlayMovementSound(0, 0, 151, 0, true, 1, false);
    int32_t leftSteps = 0;
    for (int32_t s = SND_VOICES_3D_FIRST; s < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT; ++s) {
      const SoundVoice* v = SND_GetVoice(s);
      leftSteps += !SND_IsVoiceFree(s) && std::strcmp(v->alias->aliasName, TEST_LEVEL_STEP_WALK_LEFT) == 0;
    }
    EXPECT_EQ(leftSteps, 1) << "the left foot's step plays on the player";
    // A pending step on the player raises "foley" through the game, once.
    SndFoleyState foley{};
    SND_RecordMovementEvent(&foley, 151, 1);
    SND_NotifyFoley(0, &foley);
    EXPECT_EQ(foley.pendingEvent, 0u);
    frame();
    settle();
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
