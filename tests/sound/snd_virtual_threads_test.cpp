// Virtual voices under load through the engine's start-up: on the test
// level the main thread keeps 200 long 3D tones asked for, stops real voices
// and lets virtual ones come back, while the mix thread (its device taking
// every period at once) plays the real voices for 5,000 periods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "sound/frontend/snd_virtual.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

TEST(SoundVirtualThreads, VoicesMoveBetweenRealAndVirtualWhileTheMixThreadPlays) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.channels = 6;
  script.pacing = SHIM_AUDIO_CAPTURE_PACE_NONE;
  script.logLimit = 0;
  ShimAudioCapture_Install(script);

  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    // The level's sounds fade in (the test level's scripts leave them faded
    // out after the load): silent voices are never revived.
    for (int i = 0; i < 40 && SND_GetLevelFade()->value < 1.0f; ++i) {
      SND_FadeLevelSounds(1.0f, 0);
      ShimClock_AdvanceMs(50);
      Com_Frame();
    }
    const SoundAlias* tone = SND_PickSoundAliasByName(TEST_LEVEL_TONE_3D_LONG, 0);
    ASSERT_NE(tone, nullptr);
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    const uint32_t start = SND_GetMixPeriodCount();
    int32_t mostVirtual = 0, revivals = 0, frames = 0;
    // At least 100 frames: a virtual voice waits 60 ms of sound time (two
    // frames) before it may come back.
    while ((SND_GetMixPeriodCount() - start < 5000 || frames < 100) && frames < 20000) {
      // 200 requests a frame, from near and far: louder ones push quieter
      // ones into virtual voices.
      for (int i = 0; i < 200; ++i) {
        const float at[3] = {50.0f + float(next(1500)), float(next(400)) - 200.0f, 0.0f};
        SND_PlaySoundAliasAtOrigin(tone, SND_ID_WORLD, at, 0, 1, 0);
      }
      mostVirtual = std::max(mostVirtual, SND_CountVirtualVoices());
      {
        CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
        for (int i = 0; i < 6; ++i) SND_StopVoiceNow(SND_VOICES_3D_FIRST + int32_t(next(SND_VOICES_3D_COUNT)));
      }
      std::vector<int32_t> virtualHandles;
      for (int32_t s = SND_VOICES_VIRTUAL_FIRST; s < SND_VOICE_COUNT; ++s)
        if (!SND_IsVoiceFree(s)) virtualHandles.push_back(static_cast<int32_t>(SND_GetVoice(s)->handle));
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      for (int32_t h : virtualHandles) {
        const int32_t now = SND_FindVoiceByHandle(h);
        if (now >= 0 && now < SND_VOICES_VIRTUAL_FIRST) ++revivals;
      }
      ASSERT_LE(SND_CountVirtualVoices(), SND_VOICES_VIRTUAL_COUNT);
      ++frames;
    }
    EXPECT_GE(SND_GetMixPeriodCount() - start, 5000u) << frames << " frames";
    EXPECT_EQ(mostVirtual, SND_VOICES_VIRTUAL_COUNT) << "the load fills the virtual voices";
    EXPECT_GT(revivals, 0) << "and freed real voices take them back";
    SND_StopSounds(0);
    Com_Frame();
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
