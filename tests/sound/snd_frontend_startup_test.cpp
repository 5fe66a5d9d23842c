// The sound front end through the engine's real start-up: the bus and
// volume-mod files of the code zone are read at sound start-up, and on the
// test level its alias lists are found by name, picked and played into the
// voice slots, the mixer voice starting with the alias's volume and pitch;
// voices of the level stop when its zone goes (the database thread loads
// it again while the map command waits).
#include <gtest/gtest.h>

#include <set>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "test_level_content.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

TEST(SoundFrontEndStartup, TheTestLevelsAliasesPlayIntoTheVoiceSlots) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(SND_IsStarted());
    EXPECT_EQ(SND_GetDspBusCount(), 4);
    EXPECT_EQ(SND_GetDspBusIndex("voice"), 3);
    EXPECT_EQ(SND_GetDspBus(SND_GetDspBusIndex("music"))->policy, SND_BUS_POLICY_REPLACE_OLDEST);
    EXPECT_EQ(SND_GetVolModCount(), 4);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 5; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    SND_StandInClearMixVoices();
    const SoundAlias* beep = SND_PickSoundAliasByName(TEST_LEVEL_BEEP, 0);
    ASSERT_NE(beep, nullptr);
    const int32_t handle = SND_PlaySoundAliasAtOrigin(beep, 0, nullptr, 0, 1, 0);
    ASSERT_GT(handle, 0);
    const int32_t slot = SND_FindVoiceByHandle(handle);
    ASSERT_GE(slot, SND_VOICES_2D_FIRST);
    ASSERT_LT(slot, SND_VOICES_2D_FIRST + SND_VOICES_2D_COUNT);
    EXPECT_STREQ(SND_GetVoice(slot)->alias->aliasName, TEST_LEVEL_BEEP);
    EXPECT_EQ(SND_GetVoice(slot)->lengthMs, 100) << "4800 frames at 48000 Hz";
    const auto starts = SND_StandInMixVoiceStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].alias, beep);
    EXPECT_FLOAT_EQ(starts[0].volume, 0.75f);
    EXPECT_FLOAT_EQ(starts[0].pitch, 1.0f);

    // Four plays of the shuffled list name four different aliases.
    std::set<const SoundAlias*> shuffled;
    for (int i = 0; i < 4; ++i) {
      const SoundAlias* a = SND_PickSoundAliasByName(TEST_LEVEL_SHUFFLE, 0);
      ASSERT_NE(a, nullptr);
      EXPECT_GT(SND_PlaySoundAliasAtOrigin(a, 0, nullptr, 0, 1, 0), 0);
      shuffled.insert(a);
    }
    EXPECT_EQ(shuffled.size(), 4u);
    EXPECT_EQ(SND_PickSoundAliasByName("no_such_sound", 0), nullptr);

    // Voices playing the level's aliases when the level's zone goes and
    // comes back: they are stopped with their lists, none is left pointing
    // into the freed zone, and the reloaded lists play again.
    for (int round = 0; round < 3; ++round) {
      Cbuf_ExecuteText(0, 0, "map test_level\n");
      ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      // No voice survived the zone change with an alias of the old zone.
      const SoundAliasList* beep = SND_FindAliasList(TEST_LEVEL_BEEP);
      const SoundAliasList* shuffle = SND_FindAliasList(TEST_LEVEL_SHUFFLE);
      ASSERT_NE(beep, nullptr);
      ASSERT_NE(shuffle, nullptr);
      for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
        const SoundVoice* v = SND_GetVoice(slot);
        if (SND_IsVoiceFree(slot) || !v->alias) continue;
        const bool current = v->alias == beep->head || (v->alias >= shuffle->head && v->alias < shuffle->head + 4);
        EXPECT_TRUE(current) << "round " << round << " slot " << slot;
      }
      // Fill the 2D voices from the new lists, stopping every other one.
      for (int i = 0; i < 200; ++i) {
        const SoundAlias* a = SND_PickSoundAlias(i & 1 ? beep : shuffle, i & 15);
        ASSERT_NE(a, nullptr);
        const int32_t handle = SND_PlaySoundAliasAtOrigin(a, i & 15, nullptr, 0, 1, 0);
        if (i % 3 == 0 && handle > 0) {
          EXPECT_TRUE(SND_StopSoundByHandle(handle));
        }
      }
      EXPECT_GT(SND_GetDspBus(0)->voicesInUse, 0);
    }
  });
}

}  // namespace
