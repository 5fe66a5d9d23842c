// Play requests into the voice slots: the listener rule of 3D sounds,
// handles, looping retriggers, per-entity limits, bus limits and policies,
// the secondary chain and the subtitle queue; what the mixer start is given.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "snd_test_aliases.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"
#include "support/expect_error.h"

namespace {

// Lists the secondary names find (by name, through the lookup).
SoundAliasList* g_named[16];
// This array runs parallel to g_named, and g_namedCount tells how many entries of both are valid.
// named() does not check the bound, so a test may register at most 16 lists; the chain test
// registers 13.
const char* g_names[16];
int32_t g_namedCount = 0;

// The names are compared exactly, case included, and the first registered list wins when two share
// a name. A miss answers null with isDefault false, so the caller sees a missing list and not a
// default one. The name must not be null.
SoundAliasList* findNamed(const char* name, uint32_t, bool* isDefault) {
  if (isDefault) *isDefault = false;
  for (int32_t i = 0; i < g_namedCount; ++i)
    if (std::string(g_names[i]) == name) return g_named[i];
  return nullptr;
}
const SndAliasListSource NAMED_SOURCE{findNamed};

// The tests play into the front end's voice slots and then read the slots, the handles and the
// recorded mixer starts. No sound frames are run here, so a test that needs voices of different
// ages moves the sound time itself.
class SoundVoices : public ::testing::Test {
 protected:
  // Errors unwind to the test, as to the engine's recovery point.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    SND_StartFrontEndForTest();
    // Group 0 at full level: the voices' levels are their own.
    SND_LoadVolModGroupTable("default,1\n", "test");
    SND_StandInClearMixVoices();
    // The source in place is kept and put back in TearDown, so lookups after the test do not end
    // in this file's arrays.
    saved_ = SND_GetAliasListSource();
    SND_SetAliasListSource(&NAMED_SOURCE);
    // The arrays are static and outlast the fixture. Without the reset a lookup could find a list
    // made by an earlier test.
    g_namedCount = 0;
  }
  void TearDown() override {
    SND_SetAliasListSource(saved_);
    SND_ShutdownFrontEnd();
    SND_StandInClearMixVoices();
  }
  // Makes a list that a secondary alias name can find; lists made through aliases.make alone are
  // not visible to findNamed. The default is one 2D alias, which plays without a listener or an
  // origin.
  SoundAliasList* named(const char* name, int32_t count = 1, uint32_t flags = SND_FLAG_2D) {
    SoundAliasList* l = aliases.make(name, count, flags);
    g_names[g_namedCount] = l->aliasName;
    // The count rises only here, after the name was stored at the same index, so both arrays stay
    // in step.
    g_named[g_namedCount++] = l;
    return l;
  }
  // The entity matters to looping retriggers and poly limits, so tests of other rules pass
  // different entities to keep those out of the way.
  static int32_t play(const SoundAlias* a, int32_t entity = 1) {
    return SND_PlaySoundAliasAtOrigin(a, entity, nullptr, 0, 0, 0);
  }
  static int32_t used(int32_t first, int32_t count) {
    int32_t n = 0;
    // Counts the taken slots from first up to, but not including, first + count; each voice that
    // is not free adds one.
    for (int32_t i = first; i < first + count; ++i) n += !SND_IsVoiceFree(i);
    return n;
  }
  SndTestAliases aliases;
  const SndAliasListSource* saved_ = nullptr;
};

TEST_F(SoundVoices, A2dSoundFillsTheFirstSlotWithAHandleAndStartsTheMixerVoice) {
  SoundAliasList* beep = named("beep");
  // Equal minimum and maximum leave no range to choose from, so the mixer must be given exactly
  // 0.5 and 1.25.
  beep->head[0].volMin = beep->head[0].volMax = 0.5f;
  beep->head[0].pitchMin = beep->head[0].pitchMax = 1.25f;
  const int32_t h1 = play(beep->head);
  const int32_t h2 = play(beep->head);
  ASSERT_GT(h1, 0);
  EXPECT_EQ(h2, h1 + 1) << "handles count up";
  const SoundVoice* v = SND_GetVoice(0);
  EXPECT_EQ(v->alias, beep->head);
  EXPECT_EQ(static_cast<int32_t>(v->handle), h1);
  EXPECT_EQ(v->lengthMs, 100);
  const auto starts = SND_StandInMixVoiceStarts();
  // Two plays give two starts in the order of the requests, so the first entry belongs to h1 in
  // slot 0.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].slot, 0);
  EXPECT_EQ(starts[0].alias, beep->head);
  EXPECT_FLOAT_EQ(starts[0].volume, 0.5f);
  EXPECT_FLOAT_EQ(starts[0].pitch, 1.25f);
}

TEST_F(SoundVoices, A3dSoundWithoutAListenerIsAnErrorAndChangesNoSlot) {
  SoundAliasList* far = named("far", 1, 0);
  // Without a listener every 3D sound is out of range, but one heard at any
  // distance.
  EXPECT_EQ(play(far->head), SND_NO_HANDLE);
  // With an infinite maximum distance the range can no longer refuse the sound, so the request
  // gets as far as the missing listener and raises the error.
  far->head[0].distMax = std::numeric_limits<float>::infinity();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { play(far->head); }, &text), 1);
  EXPECT_NE(text.find("Attempted to play spatialized alias 'far' while there is no active listener."),
            std::string::npos)
      << text;
  // The error must come before a slot is taken, otherwise a voice would be left behind by the
  // unwinding.
  EXPECT_EQ(used(0, SND_VOICE_COUNT), 0);
  // With a listener it plays in the 3D slots.
  const float at[3] = {0, 0, 0};
  SND_SetListener(0, 0, at, nullptr, nullptr);
  const float origin[3] = {10, 0, 0};
  EXPECT_GT(SND_PlaySoundAliasAtOrigin(far->head, 3, origin, 0, 0, 0), 0);
  EXPECT_EQ(used(SND_VOICES_3D_FIRST, SND_VOICES_3D_COUNT), 1);
  // Out of range: no voice, no error.
  far->head[0].distMax = 1000.0f;
  // 5000 units lie beyond the maximum of 1000, so the request is refused quietly even though a
  // listener exists.
  const float away[3] = {5000, 0, 0};
  EXPECT_EQ(SND_PlaySoundAliasAtOrigin(far->head, 3, away, 0, 0, 0), SND_NO_HANDLE);
}

TEST_F(SoundVoices, ALoopingSoundRequestedAgainReturnsZeroAndStartsNoSecondVoice) {
  SoundAliasList* hum = named("hum", 1, SND_FLAG_2D | SND_FLAG_LOOPING);
  // The returned 0 is the same for a new and for a repeated loop, so only the count of used voices
  // shows that no second one started.
  EXPECT_EQ(play(hum->head, 4), 0) << "a looping voice has handle 0";
  EXPECT_EQ(play(hum->head, 4), 0);
  EXPECT_EQ(used(0, SND_VOICE_COUNT), 1);
  // The blended entry must recognise the running loop of entity 4 as well.
  EXPECT_EQ(SND_PlayBlendedSoundAlias(hum->head, hum->head, 0.5f, 1.0f, 1.0f, 4, nullptr, 0, 0), 0);
  EXPECT_EQ(used(0, SND_VOICE_COUNT), 1);
}

TEST_F(SoundVoices, AnEntitysPolyLimitStopsItsOlderVoice) {
  SoundAliasList* step = named("step");
  // The entity may have two voices of this alias, so the third play has to stop one.
  step->head[0].poly = 2;
  const int32_t a = play(step->head, 9);
  // The steps of 10 ms give the voices different start times, which makes the first one clearly
  // the oldest.
  SND_SetSoundTime(SND_GetSoundTime() + 10);
  const int32_t b = play(step->head, 9);
  SND_SetSoundTime(SND_GetSoundTime() + 10);
  const int32_t c = play(step->head, 9);
  EXPECT_GT(c, 0);
  EXPECT_EQ(SND_FindVoiceByHandle(a), -1) << "the oldest stopped";
  EXPECT_GE(SND_FindVoiceByHandle(b), 0);
  EXPECT_GT(play(step->head, 10), 0) << "another entity has its own count";
}

TEST_F(SoundVoices, AFullBusRefusesOrReplacesItsOldestByPolicy) {
  // An empty policy refuses a further sound when the bus is full, while replaceOldest makes room
  // for it. Both buses hold three voices.
  ASSERT_NO_THROW(SND_LoadDspBusTable("name,limit,policy\nnone,3,\noldest,3,replaceOldest\n", "test"));
  struct Case {
    int32_t bus;
    bool fourthPlays;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    // The voices of the case before must not count towards this one.
    SND_StopAllVoices();
    SoundAliasList* list = aliases.make("bus_sound");
    list->head[0].dspBusIndex = static_cast<uint8_t>(c.bus);
    int32_t handles[3];
    for (int i = 0; i < 3; ++i) {
      // Entities 20, 21, 22 and later 30 each play once, so no per-entity limit interferes with
      // the bus limit. The 5 ms between the plays make the first voice the oldest.
      handles[i] = play(list->head, 20 + i);
      ASSERT_GT(handles[i], 0);
      SND_SetSoundTime(SND_GetSoundTime() + 5);
    }
    const int32_t fourth = play(list->head, 30);
    if (c.fourthPlays) {
      EXPECT_GT(fourth, 0);
      EXPECT_EQ(SND_FindVoiceByHandle(handles[0]), -1) << "the first started is replaced";
    } else {
      EXPECT_EQ(fourth, SND_NO_HANDLE);
    }
    // Three voices remain under either policy: a refusal leaves the three alone, and a replacement
    // ends one for the one it starts.
    EXPECT_EQ(SND_GetDspBus(c.bus)->voicesInUse, 3) << c.bus;
  }
}

TEST_F(SoundVoices, ASecondaryChainStopsAtItsDepth) {
  // Eleven lists, each naming the next as its secondary.
  char names[12][16];
  // There are twelve lists and eleven links, so the chain is one list longer than may play.
  SoundAliasList* lists[12];
  for (int i = 0; i < 12; ++i) std::snprintf(names[i], sizeof(names[i]), "chain%d", i);
  for (int i = 0; i < 12; ++i) {
    lists[i] = named(names[i]);
    // Without a poly limit only the depth can end the chain, as all its sounds play for one
    // entity.
    lists[i]->head[0].poly = SND_POLY_UNLIMITED;
  }
  for (int i = 0; i < 11; ++i) lists[i]->head[0].secondaryAliasName = lists[i + 1]->aliasName;
  EXPECT_GT(play(lists[0]->head), 0);
  // The first and ten secondaries play; the eleventh level does not.
  EXPECT_EQ(used(0, SND_VOICE_COUNT), 1 + SND_MAX_SECONDARY_DEPTH);
  // A missing secondary is an error only with snd_errorOnMissing.
  SoundAliasList* lost = named("lost");
  // No list has this name, so findNamed answers null; the primary sound must play all the same.
  lost->head[0].secondaryAliasName = "nowhere";
  EXPECT_GT(play(lost->head), 0);
}

TEST_F(SoundVoices, AFourthDistinctSubtitleIsDroppedAndTheQueueKeepsItsThree) {
  SoundAliasList* talk = named("talk");
  const int32_t slot = SND_FindVoiceByHandle(play(talk->head));
  ASSERT_GE(slot, 0);
  for (uint16_t id = 1; id <= 3; ++id) EXPECT_EQ(SND_QueueVoiceSubtitle(slot, SndSubtitleEntry{0, 5, id, 0, 0}), SND_QUEUE_ADDED);
  // Id 2 is already queued. The answer is that it is there, not that the queue is full, so a
  // repeat is recognised before the room is checked.
  EXPECT_EQ(SND_QueueVoiceSubtitle(slot, SndSubtitleEntry{0, 5, 2, 0, 0}), SND_QUEUE_ALREADY);
  EXPECT_EQ(SND_QueueVoiceSubtitle(slot, SndSubtitleEntry{0, 5, 4, 0, 0}), SND_QUEUE_FULL);
  EXPECT_EQ(SND_GetVoice(slot)->subtitleCount, 3);
  EXPECT_TRUE(SND_HasQueuedNotification(5, 3));
  // The refused entry must leave no trace: id 4 is not found, and none of the three was pushed out
  // for it.
  EXPECT_FALSE(SND_HasQueuedNotification(5, 4));
}

TEST_F(SoundVoices, RefusedPlaysReturnTheInvalidHandle) {
  SoundAliasList* quiet = named("quiet");
  quiet->head[0].soundFile = nullptr;
  EXPECT_EQ(play(quiet->head), SND_NO_HANDLE);
  EXPECT_EQ(play(nullptr), SND_NO_HANDLE);
  SoundAliasList* absent = named("absent");
  // The flag is cleared in a local copy, so the sound file that the alias came with keeps its own
  // state.
  SoundFile missing = *absent->head[0].soundFile;
  missing.exists = 0;
  absent->head[0].soundFile = &missing;
  EXPECT_EQ(play(absent->head), SND_NO_HANDLE);
  // None of the refusals may take a slot or reach the mixer, so both the voices and the recorded
  // starts are empty.
  EXPECT_EQ(used(0, SND_VOICE_COUNT), 0);
  EXPECT_TRUE(SND_StandInMixVoiceStarts().empty());
}

}  // namespace
