// The sound system's start-up, the test level's frames and the quit with
// the null audio device: no error anywhere, the frames run with a listener
// and the quit leaves no sound thread.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "sound/snd_public.h"

namespace {

TEST(SoundMainNullStartup, TheTestLevelRunsWithTheNullDevice) {
  setenv(SHIM_AUDIO_DEVICE_ENV, "null", 1);
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(SND_IsDriverStarted());
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    SND_FadeLevelSounds(1.0f, 0);
    for (int i = 0; i < 20; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    EXPECT_TRUE(SND_AnyListenerActive());
    Dvar_SetIntByName("cl_paused", 1);
    ShimClock_AdvanceMs(50);
    Com_Frame();
    EXPECT_TRUE(SND_IsPaused());
    Dvar_SetIntByName("cl_paused", 0);
    ShimClock_AdvanceMs(50);
    Com_Frame();
    EXPECT_FALSE(SND_IsPaused());
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  });
  EXPECT_FALSE(SND_IsDriverStarted());
  for (int32_t slot : {THREAD_CONTEXT_STREAM, THREAD_CONTEXT_SOUND_MIX, THREAD_CONTEXT_SOUND_DECODE})
    EXPECT_EQ(Sys_GetThreadHandle(slot), nullptr) << Sys_GetThreadName(slot);
  unsetenv(SHIM_AUDIO_DEVICE_ENV);
}

}  // namespace
