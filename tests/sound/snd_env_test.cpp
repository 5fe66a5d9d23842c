// The environment stack, the music and ambient slots, the state strings and
// the doppler audition preset, on the sound frame without the output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
#include "snd_test_named_lists.h"
#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_voice.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

// Presets by name: each differs in its early size so a test can tell which
// one the output received.
SndReverbPresetRecord makePreset(const char* name, float earlySize) {
  // The values rise in steps of 0.01, so a setting read back tells which word it came from.
  SndReverbPresetRecord r{};
  r.name = name;
  for (int i = 0; i < 16; ++i) r.values[i] = 0.01f * static_cast<float>(i + 1);
  // The first stored value is word 2, so word w is at index w - 2; the early size, word 14,
  // replaces the 0.13 at index 12.
  r.values[14 - 2] = earlySize;
  return r;
}
SndReverbPresetRecord g_presets[] = {makePreset("default", 1.5f), makePreset("hall4", 4.0f),
                                     makePreset("room3", 3.0f), makePreset("two", 2.0f)};
// Turned off to make "default" unknown as well, which leaves the built-in settings as the last
// resort; SetUp turns it on again.
bool g_withDefault = true;
// Names compare with case, and the answer points into g_presets, which lives as long as the
// program.
const SndReverbPresetRecord* findPreset(const char* name) {
  for (const SndReverbPresetRecord& r : g_presets) {
    if (std::strcmp(r.name, name) != 0) continue;
    if (!g_withDefault && std::strcmp(name, "default") == 0) return nullptr;
    return &r;
  }
  return nullptr;
}
// The doppler test compares addresses, so it checks that this very object is handed back.
DopplerPreset g_doppler{"fast", 2000.0f, 0.1f, 0.5f, 2.0f, 4.0f, {}};
const DopplerPreset* findDoppler(const char* name) { return std::strcmp(name, "fast") == 0 ? &g_doppler : nullptr; }
const SndPresetSource PRESETS{findPreset, findDoppler};

class SoundEnv : public ::testing::Test {
 protected:
  // Time comes from a virtual clock that frame() moves on, so fades can be checked at exact
  // milliseconds.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ShimClock_InstallVirtual(1000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    SND_SetPresetSource(&PRESETS);
    g_withDefault = true;
    SND_StartForTest();
    SND_ClearStateStrings();
    SND_LoadVolModGroupTable("default,1\n", "test");
    SND_StandInClearMixVoices();
  }
  // The front end shuts down while its preset source is still set; only then is the source taken
  // away.
  void TearDown() override {
    SND_Shutdown();
    SND_SetPresetSource(nullptr);
    SND_StandInClearMixVoices();
  }
  // The clock moves first, so the update that follows sees ms milliseconds gone by.
  static void frame(int32_t ms) {
    ShimClock_AdvanceMs(ms);
    SND_Update();
  }
  static float earlySize() { return SND_GetReverbSettings().earlySize; }
  // The pointer is followed unchecked, so p must be a priority that has an entry.
  static const SndEnvironment& env(int32_t p) { return *SND_GetEnvironment(p); }
  // Gives null both for an empty slot, which answers -1, and for a slot whose voice is free. The
  // -1 is ruled out before it is used as a voice number.
  static const SoundVoice* slotVoice(int32_t slot) {
    const int32_t v = SND_GetSlotVoice(slot);
    return v >= 0 && !SND_IsVoiceFree(v) ? SND_GetVoice(v) : nullptr;
  }
  // Members are destroyed in reverse order, so named goes before the aliases whose lists it was
  // given.
  SndTestAliases aliases;
  SndTestNamedLists named;
};

// ---- the stack ----

TEST_F(SoundEnv, ALowerPriorityWaitsUnderAnActiveHigherOne) {
  // With a fade of 0 the new preset can be read back at once, with no frame in between.
  SND_SetEnvironment(4, "hall4", 1.0f, 0.5f, 0);
  ASSERT_EQ(SND_GetCurrentEnvironment(), 4);
  EXPECT_FLOAT_EQ(earlySize(), 4.0f);
  SND_SetEnvironment(3, "room3", 1.0f, 0.25f, 0);
  EXPECT_TRUE(SND_IsEnvironmentActive(3)) << "priority 3 is stored";
  EXPECT_EQ(SND_GetCurrentEnvironment(), 4) << "but 4 stays current";
  EXPECT_FLOAT_EQ(earlySize(), 4.0f) << "and keeps its preset";
  // Clearing the current entry hands over to the highest active one below it, here the 3 stored
  // earlier.
  SND_ClearEnvironment(4, 0);
  EXPECT_FALSE(SND_IsEnvironmentActive(4));
  EXPECT_EQ(SND_GetCurrentEnvironment(), 3);
  EXPECT_FLOAT_EQ(earlySize(), 3.0f) << "clearing 4 applies priority 3's preset";
  SND_ClearEnvironment(3, 0);
  EXPECT_EQ(SND_GetCurrentEnvironment(), 0) << "nothing active below: the base entry";
  EXPECT_FLOAT_EQ(earlySize(), 1.5f) << "the base entry has no name: the default preset";
}

TEST_F(SoundEnv, LevelsFadeLinearlyToTheirGoalsAndBackOnClearing) {
  // Dry goes from 1 to 0.5 and wet from 0 to 1 over 100 ms, so after 50 ms they are 0.75 and 0.5.
  SND_SetEnvironment(2, "two", 0.5f, 1.0f, 100);
  EXPECT_EQ(SND_GetReverbSettings().fadeTime, 100u) << "the preset changes over the same time";
  frame(50);
  EXPECT_NEAR(env(2).dry, 0.75f, 1e-5f);
  EXPECT_NEAR(env(2).wet, 0.5f, 1e-5f);
  // With a null alias the answer is the current environment's wet level.
  EXPECT_NEAR(SND_GetWetLevel(nullptr), 0.5f, 1e-5f);
  // 130 ms have passed in a 100 ms fade: the levels must stop at their goals, and a rate of 0
  // marks the fade as over.
  frame(80);
  EXPECT_FLOAT_EQ(env(2).dry, 0.5f) << "stops at the goal";
  EXPECT_FLOAT_EQ(env(2).wet, 1.0f);
  EXPECT_EQ(env(2).dryRate, 0.0f);
  // The base entry takes over 0.5 dry and 1 wet, then returns to 1 and 0 over 200 ms; halfway, at
  // 100 ms, it stands at 0.75 and 0.5.
  SND_ClearEnvironment(2, 200);
  ASSERT_EQ(SND_GetCurrentEnvironment(), 0);
  EXPECT_FLOAT_EQ(env(0).dry, 0.5f) << "the base starts from the cleared entry's levels";
  frame(100);
  EXPECT_NEAR(env(0).dry, 0.75f, 1e-5f);
  EXPECT_NEAR(env(0).wet, 0.5f, 1e-5f);
  frame(150);
  EXPECT_FLOAT_EQ(env(0).dry, 1.0f);
  EXPECT_FLOAT_EQ(env(0).wet, 0.0f);
}

TEST_F(SoundEnv, PresetsFallBackToDefaultThenToTheBuiltInSettings) {
  SndReverbSettings builtIn;
  // The last case compares with these values rather than with fixed numbers, so it holds if the
  // built-in settings change.
  SND_ReverbSettingsDefaults(&builtIn);
  struct Case {
    const char* name;
    bool withDefault;
    float earlySize;
    float earlyGain;
  } cases[] = {
      {"room3", true, 3.0f, 0.01f},       // found: word 2 is the first value
      {"missing", true, 1.5f, 0.01f},     // "default"
      {"", true, 1.5f, 0.01f},            // an empty name finds nothing either
      {"missing", false, builtIn.earlySize, builtIn.earlyGain},
  };
  for (const Case& c : cases) {
    g_withDefault = c.withDefault;
    // No frame runs before the checks: the settings show the new preset at once, although a time
    // of 20 is given.
    SND_ApplyEnvironmentPreset(c.name, 20);
    EXPECT_FLOAT_EQ(earlySize(), c.earlySize) << c.name << " " << c.withDefault;
    // Each preset has 0.01 as its first value, so this tells a preset from the built-in settings,
    // while the early size tells which preset it was.
    EXPECT_FLOAT_EQ(SND_GetReverbSettings().earlyGain, c.earlyGain) << c.name;
  }
  // The words the reverb does not read stay at the defaults.
  g_withDefault = true;
  SND_ApplyEnvironmentPreset("room3", 0);
  const SndReverbSettings& s = SND_GetReverbSettings();
  // Word 3 is the second value, 0.02; in the same way word 7 is value 5, or 0.01 * 6 = 0.06.
  EXPECT_FLOAT_EQ(s.feedbackGain, 0.02f);
  EXPECT_FLOAT_EQ(s.outputLevel, 0.06f) << "word 7";
  EXPECT_FLOAT_EQ(s.feedbackDamping, 0.10f) << "word 11";
  EXPECT_FLOAT_EQ(s.directLevel, 0.12f) << "word 13";
  EXPECT_FLOAT_EQ(s.rearLevel, 0.16f) << "word 17";
  // The lane levels and the rate do not come from a preset, so they must equal the built-in ones.
  EXPECT_FLOAT_EQ(s.laneLevel[0], builtIn.laneLevel[0]);
  EXPECT_FLOAT_EQ(s.rate, builtIn.rate);
}

TEST_F(SoundEnv, DryAndWetLevelsFollowTheAliasFlagsAndTheReverbSwitch) {
  // The switch is registered here if the start has not done so, since the test turns it off and on
  // below.
  if (!Dvar_FindVar("snd_enableReverb")) Dvar_RegisterBool("snd_enableReverb", true, 0);
  SND_SetEnvironment(1, "two", 0.4f, 3.0f, 0);
  frame(1);  // a change takes at least a millisecond
  SoundAlias plain{}, fullDry{}, boosted{};
  fullDry.flags = SND_FLAG_FULL_DRY;
  boosted.flags = SND_FLAG_REVERB_OVERRIDE;
  boosted.reverbOverride = 2.0f;
  // An alias without flags gets the environment's dry level; the full-dry flag gives 1 whatever
  // the environment says.
  EXPECT_FLOAT_EQ(SND_GetDryLevel(&plain), 0.4f);
  EXPECT_FLOAT_EQ(SND_GetDryLevel(&fullDry), 1.0f);
  // The wet level may exceed 1; the limit of 4 shows only in the boosted case below.
  EXPECT_FLOAT_EQ(SND_GetWetLevel(&plain), 3.0f);
  EXPECT_FLOAT_EQ(SND_GetWetLevel(&boosted), 4.0f) << "3 x 2 is held at 4";
  dvar* reverb = Dvar_FindVar("snd_enableReverb");
  ASSERT_NE(reverb, nullptr);
  Dvar_SetBool(reverb, false);
  EXPECT_FLOAT_EQ(SND_GetWetLevel(&plain), 0.0f);
  // Turned on again so that later tests find reverb enabled.
  Dvar_SetBool(reverb, true);
}

TEST_F(SoundEnv, StopsKeepTheStackOnlyWithTheirFlag) {
  SND_SetEnvironment(3, "room3", 1.0f, 0.5f, 0);
  // The keep flag leaves the stack as it is; the second stop, without flags, empties it and brings
  // the base entry back with no wet level.
  SND_StopSounds(SND_STOP_KEEP_ENVIRONMENT);
  EXPECT_EQ(SND_GetCurrentEnvironment(), 3);
  SND_StopSounds(0);
  EXPECT_FALSE(SND_IsEnvironmentActive(3));
  EXPECT_EQ(SND_GetCurrentEnvironment(), 0);
  EXPECT_FLOAT_EQ(env(0).wet, 0.0f);
}

TEST_F(SoundEnv, TheDopplerAuditionPresetIsFoundByNameAndClearedByNone) {
  SND_SetDopplerAuditionPreset("fast");
  EXPECT_EQ(SND_GetDopplerPreset(), &g_doppler);
  for (const char* clear : {"NONE", "", "missing"}) {
    // The preset is set again before each clearing name, so the null result can only come from
    // that name.
    SND_SetDopplerAuditionPreset("fast");
    SND_SetDopplerAuditionPreset(clear);
    EXPECT_EQ(SND_GetDopplerPreset(), nullptr) << clear;
  }
  SND_SetDopplerAuditionPreset("fast");
  SND_SetDopplerAuditionPreset(nullptr);
  EXPECT_EQ(SND_GetDopplerPreset(), nullptr);
}

// ---- music ----

TEST_F(SoundEnv, TheMusicPlayingAgainWithoutCrossfadeOnlyChangesItsVolume) {
  SoundAlias* music = aliases.make("music_a")->head;
  // Equal limits leave just one volume to choose, so the products below are exact.
  music->volMin = music->volMax = 0.5f;
  SND_PlayMusic(0, music, 1.0f, 0, 0, 0);
  const SoundVoice* v = slotVoice(1);
  ASSERT_NE(v, nullptr) << "both slots free: the music takes slot 1";
  // The voice number is kept to show that the second request goes on with the same voice.
  const int32_t voice = SND_GetSlotVoice(1);
  EXPECT_FLOAT_EQ(v->volumeFade.value, 0.5f) << "volume x the alias's chosen volume";
  EXPECT_TRUE(SND_IsMusicPlaying(music));
  const size_t starts = SND_StandInMixVoiceStarts().size();
  // The new goal is 0.5 * 0.5 = 0.25. Halfway through the 100 ms the volume has gone from 0.5 to
  // 0.375.
  SND_PlayMusic(0, music, 0.5f, 100, 0, 0);
  EXPECT_EQ(SND_GetSlotVoice(1), voice);
  EXPECT_EQ(SND_GetSlotVoice(0), -1);
  EXPECT_EQ(SND_StandInMixVoiceStarts().size(), starts) << "nothing starts";
  EXPECT_FLOAT_EQ(v->volumeFade.goal, 0.25f);
  frame(50);
  EXPECT_NEAR(v->volumeFade.value, 0.375f, 1e-5f) << "a linear change over 100 ms";
}

TEST_F(SoundEnv, StoppingMusicAtOnceOrWithAFade) {
  SoundAlias* a = aliases.make("music_a")->head;
  SoundAlias* b = aliases.make("music_b")->head;
  for (int32_t ms : {0, 500}) {
    // Without crossfade the second music does not stop the first, so both slots hold a voice.
    SND_PlayMusic(0, a, 1.0f, 0, 0, 0);
    SND_PlayMusic(0, b, 1.0f, 0, 0, 0);
    ASSERT_NE(slotVoice(0), nullptr) << ms;
    ASSERT_NE(slotVoice(1), nullptr) << ms;
    // The voice numbers are saved now because the slots no longer name them after the stop.
    const int32_t voices[2] = {SND_GetSlotVoice(0), SND_GetSlotVoice(1)};
    SND_StopMusic(ms);
    if (ms == 0) {
      EXPECT_TRUE(SND_IsVoiceFree(voices[0]) && SND_IsVoiceFree(voices[1])) << "stopped at once";
      continue;
    }
    // 250 of 500 ms brings the volume from 1 to 0.5.
    frame(250);
    EXPECT_NEAR(SND_GetVoice(voices[0])->volumeFade.value, 0.5f, 1e-5f) << "halfway down";
    EXPECT_FALSE(SND_IsVoiceFree(voices[1]));
    frame(250);
    // The volume reaches 0 in the frame before; one more frame gives the update a chance to free
    // the silent voices.
    frame(10);
    EXPECT_TRUE(SND_IsVoiceFree(voices[0]) && SND_IsVoiceFree(voices[1])) << "freed once silent";
    EXPECT_EQ(SND_GetSlotVoice(0), -1);
  }
}

TEST_F(SoundEnv, CrossfadingMusicAlternatesTheSlots) {
  SoundAlias* a = aliases.make("music_a")->head;
  SoundAlias* b = aliases.make("music_b")->head;
  // The first music takes slot 1 and the next one slot 0, so the old music can fade out while the
  // new one fades in.
  SND_PlayMusic(0, a, 1.0f, 0, 1, 0);
  EXPECT_EQ(SND_GetCurrentMusicSlot(), 1);
  SND_PlayMusic(0, b, 1.0f, 200, 1, 0);
  EXPECT_EQ(SND_GetCurrentMusicSlot(), 0);
  ASSERT_NE(slotVoice(0), nullptr);
  ASSERT_NE(slotVoice(1), nullptr);
  EXPECT_FLOAT_EQ(slotVoice(1)->volumeFade.goal, 0.0f) << "the old music fades out";
  // No frame has run since the play, so the volume is still at its start of 0 while the goal is
  // already 1.
  EXPECT_FLOAT_EQ(slotVoice(0)->volumeFade.value, 0.0f) << "the new one fades in from silence";
  EXPECT_FLOAT_EQ(slotVoice(0)->volumeFade.goal, 1.0f);
  SND_StopMusicByName("MUSIC_B", 0);
  EXPECT_NE(slotVoice(0), nullptr) << "names compare with case";
  SND_StopMusicByName("music_b", 0);
  EXPECT_EQ(slotVoice(0), nullptr);
}

TEST_F(SoundEnv, SlotRequestsRefuse3DAliasesAndLockedOnes) {
  SoundAlias* spatial = aliases.make("music_3d", 1, 0)->head;
  SND_PlayMusic(0, spatial, 1.0f, 0, 0, 0);
  EXPECT_EQ(SND_GetSlotVoice(1), -1);
  // The direct request reports the refusal, where SND_PlayMusic just leaves the slot empty.
  EXPECT_FALSE(SND_StartSlotVoice(0, 3, spatial, 1.0f, 0, 0.0f, 0));
  SoundAlias* locked = aliases.make("music_locked")->head;
  // A non-zero lock at index 3 is enough for both the music and the ambience to refuse the alias.
  locked->streamSlotLock[3] = 1;
  SND_PlayMusic(0, locked, 1.0f, 0, 0, 0);
  SND_PlayAmbientPair(0, locked, 1.0f, 0, 0, 0);
  SND_PlayMusic(0, nullptr, 1.0f, 0, 0, 0);
  // After the 3D, the locked and the null alias, every slot must still be empty.
  for (int32_t s = 0; s < SND_SLOT_COUNT; ++s) EXPECT_EQ(SND_GetSlotVoice(s), -1) << s;
  EXPECT_FALSE(SND_StartSlotVoice(0, 6, aliases.make("x")->head, 1.0f, 0, 0.0f, 0)) << "no slot 6";
}

// ---- ambience ----

TEST_F(SoundEnv, AmbientCrossfadesAlternatePairsAndStartTheSecondaryInStep) {
  // The secondary is looked up by name, so its list has to be registered; the primary is passed as
  // a pointer and needs no entry.
  named.add(aliases.make("amb_sec"));
  SoundAlias* a = aliases.make("amb_a")->head;
  a->secondaryAliasName = "amb_sec";
  SoundAlias* b = aliases.make("amb_b")->head;
  // A pair is named by its first slot: pair 4 is slots 4 and 5, pair 2 is slots 2 and 3.
  SND_PlayAmbientPair(0, a, 1.0f, 100, 1, 0);
  EXPECT_EQ(SND_GetCurrentAmbientPair(), 4) << "both free: pair 4";
  ASSERT_NE(slotVoice(4), nullptr);
  ASSERT_NE(slotVoice(5), nullptr) << "the secondary in the pair's second slot";
  EXPECT_STREQ(slotVoice(5)->alias->aliasName, "amb_sec");
  // The other pair takes the new ambience, so both voices of the old one can fade out together.
  SND_PlayAmbientPair(0, b, 1.0f, 100, 1, 0);
  EXPECT_EQ(SND_GetCurrentAmbientPair(), 2);
  ASSERT_NE(slotVoice(2), nullptr);
  EXPECT_EQ(slotVoice(3), nullptr) << "no secondary: one voice";
  EXPECT_FLOAT_EQ(slotVoice(4)->volumeFade.goal, 0.0f) << "the old pair fades";
  EXPECT_FLOAT_EQ(slotVoice(5)->volumeFade.goal, 0.0f);
  // The pair already playing only changes its volume and becomes current.
  SND_PlayAmbientPair(0, a, 0.5f, 100, 1, 0);
  EXPECT_EQ(SND_GetCurrentAmbientPair(), 4);
  // The fading pair is turned round: its goal goes from 0 to 0.5, and pair 2 now fades instead.
  EXPECT_FLOAT_EQ(slotVoice(4)->volumeFade.goal, 0.5f);
  EXPECT_FLOAT_EQ(slotVoice(2)->volumeFade.goal, 0.0f);
  SND_StopAmbience(0);
  for (int32_t s = 2; s < 6; ++s) EXPECT_EQ(slotVoice(s), nullptr) << s;
}

TEST_F(SoundEnv, ASecondaryWithItsOwnSecondaryRefusesTheAmbience) {
  SoundAliasList* innerList = aliases.make("amb_inner");
  named.add(innerList);
  SoundAlias* inner = innerList->head;
  inner->secondaryAliasName = "amb_a";
  SoundAlias* a = aliases.make("amb_a")->head;
  // The chain is amb_a, amb_inner, amb_a. The whole request is refused, so not even the primary
  // starts; amb_a is not in the named lists, so the inner alias naming a secondary is enough.
  a->secondaryAliasName = "amb_inner";
  SND_PlayAmbientPair(0, a, 1.0f, 0, 0, 0);
  for (int32_t s = 2; s < 6; ++s) EXPECT_EQ(SND_GetSlotVoice(s), -1) << s;
}

TEST_F(SoundEnv, StopsKeepSlotVoicesInTheStreamedRangeByTheirFlags) {
  SoundAlias* a = aliases.make("amb_a")->head;
  SND_PlayAmbientPair(0, a, 1.0f, 0, 0, 0);
  const int32_t voice = SND_GetSlotVoice(4);
  ASSERT_GE(voice, 0);
  // The streamed-only flag limits the stop to the streamed range, and this voice lies outside it.
  SND_StopSounds(SND_STOP_KEEP_AMBIENCE | SND_STOP_STREAMED_ONLY);
  EXPECT_FALSE(SND_IsVoiceFree(voice)) << "a loaded 2D voice outside the streamed range";
  // Without that flag the voice stops although ambience is to be kept: the keep flag does not
  // cover a slot voice outside the streamed range.
  SND_StopSounds(SND_STOP_KEEP_AMBIENCE);
  EXPECT_TRUE(SND_IsVoiceFree(voice));
  EXPECT_EQ(SND_GetSlotVoice(4), -1) << "a stopped voice leaves its slot";
}

// ---- state strings ----

TEST_F(SoundEnv, StateStringsAreStampedAndALongTextIsCut) {
  // The doubled backslashes put a real backslash in the text, so "\\0" is a backslash and the
  // digit 0, not the end of the string.
  EXPECT_EQ(SND_SetStateString(0, "n\\amb\\t\\0"), 0u);
  EXPECT_EQ(SND_SetStateString(1, "t\\500\\n\\amb\\s\\1"), 1u);
  // Both slots share one counter, so the stamps run 0, 1, 2 across them; a new text replaces the
  // old one whole and leaves the other slot's stamp alone.
  EXPECT_EQ(SND_SetStateString(0, "n\\next"), 2u);
  EXPECT_STREQ(SND_GetStateString(0).text, "n\\next");
  EXPECT_EQ(SND_GetStateString(1).stamp, 1u);
  const std::string longText(2000, 'x');
  EXPECT_EQ(SND_SetStateString(1, longText.c_str()), 3u);
  const SndStateString s = SND_GetStateString(1);
  EXPECT_EQ(std::strlen(s.text), static_cast<size_t>(SND_STATE_STRING_MAX)) << "cut to 1015 and terminated";
  EXPECT_EQ(std::string(s.text), longText.substr(0, SND_STATE_STRING_MAX));
  // Stamps 0 to 3 are used up, so the counter stands at 4, and a second refused slot must not move
  // it.
  EXPECT_EQ(SND_SetStateString(2, "x"), 4u) << "no slot 2: the counter is answered unchanged";
  EXPECT_EQ(SND_SetStateString(-1, "x"), 4u);
  // Reading a slot that does not exist gives an empty text.
  EXPECT_STREQ(SND_GetStateString(7).text, "");
}

}  // namespace
