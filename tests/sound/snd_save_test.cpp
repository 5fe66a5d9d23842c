// The sound state of a save game without the output: the blocks written
// with and without sound started, voices restarted by the frame after the
// load (music slots, ambient slots, missing aliases), submixes with fewer
// group records, the size limits, the cinematic and delayed queues, and
// hostile segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/memory/memfile.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_queue.h"
#include "sound/frontend/snd_save.h"
#include "sound/frontend/snd_submix.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"
#include "support/expect_error.h"

namespace {

// Lists found by name, as the loaded zones would answer.
std::vector<SoundAliasList*> g_lists;
// Returns the first list with exactly this name, so two lists of one name hide the later one. A
// name not in g_lists gives nullptr, which is how the tests stage an alias that is gone at load
// time.
SoundAliasList* findList(const char* name, uint32_t, bool* isDefault) {
  if (isDefault) *isDefault = false;
  for (SoundAliasList* l : g_lists)
    if (std::strcmp(l->aliasName, name) == 0) return l;
  return nullptr;
}
const SndAliasListSource SOURCE{findList};

// The listener stands at the origin, at rest, with identity axes, so a sound played at {100, 0, 0}
// is 100 units along its first axis.
bool listenerView(int32_t, float* origin, float (*axis)[3], float* velocity) {
  for (int i = 0; i < 3; ++i) {
    origin[i] = velocity[i] = 0.0f;
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  }
  return true;
}

// One record per call of playScaled, so the tests can count the sounds that were really started.
struct Played {
  const SoundAliasList* list;
  int32_t entity;
};
std::vector<Played> g_played;
// The 7 is an arbitrary handle. The delayed-sound test expects it back when a sound plays at once
// and 0 when it has to wait.
int32_t playScaled(int32_t, int32_t entity, const float*, const SoundAliasList* list, float, float) {
  g_played.push_back({list, entity});
  return 7;
}

// A save file: empty segments 0..5, the sound segment, then `after`.
std::vector<uint8_t> writeSave(const std::function<void(MemFile*)>& sound, size_t size = 1 << 20) {
  // The buffer is written in place and cut down to f.size at the end. Segment -1 has to be started
  // before the size is read, because that closes the last real segment. The callback is SND_Save
  // in most tests and raw bytes where an oversized segment is needed.
  std::vector<uint8_t> buffer(size);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  for (int32_t s = 1; s < SND_SAVE_SEGMENT; ++s) MemFile_StartSegment(&f, s);
  MemFile_StartSegment(&f, SND_SAVE_SEGMENT);
  sound(&f);
  MemFile_StartSegment(&f, 7);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

// The load's part: the file stands on the sound segment.
void beginRestore(std::vector<uint8_t>& save) {
  // Only hands the segment to the sound code; voices and submixes come back with the next frame().
  // This MemFile is gone by then, so a test has to run a frame before it looks at restored state.
  MemFile f;
  MemFile_InitForReading(&f, save.size(), save.data(), false);
  MemFile_MoveToSegment(&f, SND_SAVE_SEGMENT);
  SND_BeginRestore(&f);
  MemFile_MoveToSegment(&f, -1);
}

// Process-wide services are set up once for the suite, while the sound system, hooks, alias lists
// and restore buffer start fresh for each test. The virtual clock stands still unless frame()
// advances it, so fades and delays run on exact times.
class SoundSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ShimClock_InstallVirtual(1000);
    if (!ScrString_IsInitialized()) ScrString_Init();
    // A fatal save error comes back to the test as the exit's throw.
    Sys_SetUnattended();
    ShimProcess_SetExitThrows(true);
  }
  static void TearDownTestSuite() {
    ShimProcess_SetExitThrows(false);
    ShimClock_UninstallVirtual();
  }
  void SetUp() override {
    SndClientGameHooks hooks{};
    hooks.listenerView = listenerView;
    hooks.playSoundAliasByNameScaled = playScaled;
    SND_SetClientGameHooks(&hooks);
    SND_SetAliasListSource(&SOURCE);
    SND_StartForTest();
    // A table with a single group is enough for voices; the submix test loads its own.
    SND_LoadVolModGroupTable("default,1\n", "test");
    SND_StandInClearMixVoices();
    // A restore left pending by an earlier test would otherwise be applied in this test's first
    // frame.
    SND_ClearRestoreBuffer();
    g_lists.clear();
    g_played.clear();
  }
  void TearDown() override {
    SND_Shutdown();
    SND_SetAliasListSource(nullptr);
    SND_SetClientGameHooks(nullptr);
    SND_StandInClearMixVoices();
    // A test whose save or load ended in a throw can leave its memory file open.
    MemFile_Reset();
  }
  // Makes an alias list and registers it for findList, since a load finds aliases by name. The
  // flags default to 2D; passing flags without SND_FLAG_2D, as "hum" does, gives a 3D voice.
  SoundAliasList* list(const char* name, uint32_t flags = SND_FLAG_2D, int32_t count = 1) {
    SoundAliasList* l = aliases.make(name, count, flags);
    g_lists.push_back(l);
    return l;
  }
  // The clock moves first, so SND_Update sees the time as already passed.
  static void frame(int32_t ms = 20) {
    ShimClock_AdvanceMs(ms);
    SND_Update();
  }
  // A played voice as a normal start leaves it (save flags 1).
  static int32_t play(const SoundAlias* a, int32_t entity = 1) {
    // Returns the lowest slot that plays this alias for this entity, or -1 if the start failed.
    // Playing the same alias twice for one entity would therefore find the first voice again.
    const float at[3] = {100.0f, 0.0f, 0.0f};
    SND_PlaySoundAliasAtOrigin(a, entity, at, 0, 1, 0);
    for (int32_t s = 0; s < SND_VOICE_COUNT; ++s) {
      const SoundVoice* v = SND_GetVoice(s);
      if (v->state != SND_VOICE_FREE && v->alias == a && v->entityNum == entity) return s;
    }
    return -1;
  }
  static std::vector<const SoundAlias*> voicesPlaying() {
    std::vector<const SoundAlias*> out;
    for (int32_t s = 0; s < SND_VOICE_COUNT; ++s)
      if (SND_GetVoice(s)->state != SND_VOICE_FREE) out.push_back(SND_GetVoice(s)->alias);
    return out;
  }
  // Unlike play(), this ignores the entity. A negative result means the alias is not playing,
  // which the tests use to show that a voice was not restored.
  static int32_t slotOf(const SoundAlias* a) {
    for (int32_t s = 0; s < SND_VOICE_COUNT; ++s)
      if (SND_GetVoice(s)->state != SND_VOICE_FREE && SND_GetVoice(s)->alias == a) return s;
    return -1;
  }
  // Save, load and run the frame that applies the restore.
  void saveAndLoad(const std::function<void()>& betweenSaveAndLoad = [] {}) {
    // The callback changes the world after the save is taken, for example by stopping voices or
    // removing a list. What the tests find afterwards can then only come from the load.
    std::vector<uint8_t> save = writeSave(SND_Save);
    betweenSaveAndLoad();
    beginRestore(save);
    frame();
  }
  SndTestAliases aliases;
};

TEST_F(SoundSave, VoicesComeBackWithTheirFadesPositionsAndMusicSlot) {
  frame();  // the listener
  const SoundAlias* shot = list("shot")->head;
  const SoundAlias* hum = list("hum", SND_FLAG_LOOPING)->head;
  const SoundAlias* song = list("song")->head;
  ASSERT_GE(play(shot, 3), 0);
  const int32_t humSlot = play(hum, 5);
  ASSERT_GE(humSlot, 32) << "a 3D voice";
  // The test checks only the goal of 0.75 after the load, because the frame that applies the
  // restore may already have moved the current value.
  SND_GetVoice(humSlot)->volumeFade = SndFade{0.25f, 0.75f, 0.001f, 0.0f, 0.0f, 0};
  SND_GetVoice(humSlot)->entityOffset[2] = 12.0f;
  const int32_t songSlot = play(song, 0);
  ASSERT_GE(songSlot, 0);
  SND_SetMusicSlotVoice(1, songSlot);
  // Another voice takes the song's old slot once loaded: the marker, not
  // the slot, makes it the second music voice.
  std::vector<uint8_t> save = writeSave(SND_Save);
  SND_StopSounds(0);
  ASSERT_TRUE(voicesPlaying().empty());
  ASSERT_GE(play(list("filler")->head, 9), 0);
  beginRestore(save);
  frame();
  const int32_t back = slotOf(hum);
  ASSERT_GE(back, 32) << "the 3D loop restarted";
  EXPECT_FLOAT_EQ(SND_GetVoice(back)->volumeFade.goal, 0.75f);
  EXPECT_FLOAT_EQ(SND_GetVoice(back)->entityOffset[2], 12.0f);
  EXPECT_FLOAT_EQ(SND_GetVoice(back)->origin[0], 100.0f);
  EXPECT_EQ(SND_GetVoice(back)->entityNum, 5);
  EXPECT_GE(slotOf(shot), 0);
  const int32_t songBack = slotOf(song);
  ASSERT_GE(songBack, 0);
  // The slot is compared with the song's new voice, not with songSlot, because voice numbers can
  // change over a load.
  EXPECT_EQ(SND_GetSlotVoice(1), songBack);
  EXPECT_EQ(SND_GetRestoreCount(), 1u);
  EXPECT_EQ(SND_GetPendingRestoreSize(), 0u) << "applied once";
}

TEST_F(SoundSave, AmbientSlotVoicesAndOtherStartsAreNotSaved) {
  const SoundAlias* wind = list("wind", SND_FLAG_2D | SND_FLAG_LOOPING)->head;
  const SoundAlias* odd = list("odd")->head;
  const int32_t windSlot = play(wind);
  // The wind was played with save flags 1 like any saved voice; being held by an ambient slot is
  // what keeps it out of the save.
  SND_SetAmbientSlotVoice(0, windSlot);
  SND_PlaySoundAliasAtOrigin(odd, 1, nullptr, 0, 0, 0);  // save flags 0
  SND_SetStateString(0, "ambient state");
  std::vector<uint8_t> save = writeSave(SND_Save);
  // Cleared so that the text found after the load must have come from the save.
  SND_ClearStateStrings();
  SND_StopSounds(0);
  SND_SetAmbientSlotVoice(0, -1);
  beginRestore(save);
  frame();
  EXPECT_LT(slotOf(wind), 0) << "the slot logic starts it again, not the save";
  EXPECT_LT(slotOf(odd), 0);
  EXPECT_STREQ(SND_GetStateString(0).text, "ambient state") << "the slot's state travels with the blocks";
}

TEST_F(SoundSave, AMissingAliasBetweenTwoGoodOnesDropsOnlyItsOwnRecord) {
  const SoundAlias* a = list("first")->head;
  SoundAliasList* gone = list("gone");
  const SoundAlias* c = list("third")->head;
  // The exact slots matter: the alias that goes missing has to lie between the two good ones, so
  // that a badly skipped record would spoil the third.
  ASSERT_EQ(play(a), 0);
  ASSERT_EQ(play(gone->head), 1);
  ASSERT_EQ(play(c), 2);
  // Gives the middle voice a queued subtitle as well, so its state at the save is more than the
  // bare voice.
  SND_QueueVoiceSubtitle(1, SndSubtitleEntry{2, 77, 3, 0, 0});
  saveAndLoad([&] {
    SND_StopSounds(0);
    // Only the name lookup loses the list; the alias object itself stays alive.
    g_lists.erase(std::find(g_lists.begin(), g_lists.end(), gone));
  });
  EXPECT_GE(slotOf(a), 0);
  EXPECT_GE(slotOf(c), 0) << "the record after the missing alias reads right";
  EXPECT_EQ(voicesPlaying().size(), 2u);
}

// Each case saves a blended pair, changes the second alias before the load and checks whether the
// pair restarts. The first case changes nothing and proves that the pair does come back when both
// still agree.
TEST_F(SoundSave, PartnersThatNoLongerAgreeAreDroppedSilently) {
  struct Case {
    const char* what;
    void (*change)(SoundAlias* b);
    bool restarts;
  } cases[] = {
      {"same settings", [](SoundAlias*) {}, true},
      {"another bus", [](SoundAlias* b) { b->dspBusIndex = 3; }, false},
      {"another start delay", [](SoundAlias* b) { b->startDelay = 40; }, false},
      {"a secondary alias", [](SoundAlias* b) { b->secondaryAliasName = "more"; }, false},
      {"another sound file", [](SoundAlias* b) { b->soundFile = nullptr; }, false},
  };
  for (const Case& k : cases) {
    SoundAliasList* la = list("blend_a");
    SoundAliasList* lb = list("blend_b");
    // The partners must share a sound file to be restored as a pair, as the last case shows by
    // taking it away from the second.
    lb->head->soundFile = la->head->soundFile;
    SND_PlayBlendedSoundAlias(la->head, lb->head, 0.5f, 1.0f, 1.0f, 1, nullptr, 0, 1);
    ASSERT_GE(slotOf(la->head), 0) << k.what;
    saveAndLoad([&] {
      SND_StopSounds(0);
      k.change(lb->head);
    });
    EXPECT_EQ(slotOf(la->head) >= 0, k.restarts) << k.what;
    SND_StopSounds(0);
    // The next round makes new lists with the same names. Without this, findList would return the
    // old ones, including the partner just changed.
    g_lists.clear();
  }
}

TEST_F(SoundSave, WithoutSoundStartedTheBlocksAndTerminatorsAreWrittenAndNothingIsRead) {
  std::vector<uint8_t> started = writeSave(SND_Save);
  SND_Shutdown();
  std::vector<uint8_t> stopped = writeSave(SND_Save);
  EXPECT_EQ(stopped.size(), started.size()) << "the same blocks, no voices either way";
  // Not started, the restore reads nothing.
  MemFile f;
  MemFile_InitForReading(&f, stopped.size(), stopped.data(), false);
  MemFile_MoveToSegment(&f, SND_SAVE_SEGMENT);
  const uint64_t at = f.position;
  // An unmoved position shows that not one byte was consumed.
  SND_Restore(&f);
  EXPECT_EQ(f.position, at);
  MemFile_MoveToSegment(&f, -1);
  SND_StartForTest();
  // Started, every block and the terminators read back to the segment's end.
  MemFile g;
  MemFile_InitForReading(&g, stopped.size(), stopped.data(), false);
  MemFile_MoveToSegment(&g, SND_SAVE_SEGMENT);
  SND_Restore(&g);
  uint8_t extra = 0;
  std::string error;
  // Reading one byte past the restored data must raise a drop error. This proves that the restore
  // stopped exactly at the segment's end, even for a save written without sound.
  EXPECT_EQ(ExpectComError([&] { MemFile_ReadData(&g, 1, &extra); }, &error), ERR_DROP) << "nothing left";
  MemFile_Reset();
}

TEST_F(SoundSave, ASubmixSavedWithFewerGroupsGetsTheRestIdle) {
  SND_LoadVolModGroupTable("a,1\n", "test");
  const ScrString name = ScrString_Intern("duck", 0);
  const int32_t groups[1] = {0};
  const float levels[1] = {0.5f};
  SND_AddSubmix(name, 0, 1.0f, 1, groups, levels);
  SND_UpdateSubmixes(1, true);
  std::vector<uint8_t> save = writeSave(SND_Save);
  // The save holds a record for group 0 only, while the new table has three groups. Groups 1 and 2
  // must therefore come back idle at a level of 1.0.
  SND_LoadVolModGroupTable("a,1\nb,1\nc,1\n", "test");
  SND_ClearAllSubmixes(0);
  SND_UpdateSubmixes(1000, true);
  beginRestore(save);
  frame();
  const SndSubmixSlot* s = SND_GetSubmixSlot(0);
  ASSERT_NE(s->state, static_cast<uint32_t>(SND_SUBMIX_FREE));
  EXPECT_STREQ(ScrString_GetText(s->name), "duck");
  EXPECT_EQ(s->groups[0].state, static_cast<uint32_t>(SND_SUBMIX_GROUP_SET));
  for (int32_t g = 1; g < 3; ++g) {
    EXPECT_EQ(s->groups[g].state, static_cast<uint32_t>(SND_SUBMIX_GROUP_IDLE)) << g;
    EXPECT_FLOAT_EQ(s->groups[g].current, 1.0f) << g;
  }
  SND_ClearAllSubmixes(0);
  SND_UpdateSubmixes(1000, true);
}

TEST_F(SoundSave, MoreThanTheBufferIsFatalBothWays) {
  // Sixteen submixes with long names.
  const int32_t groups[1] = {0};
  const float levels[1] = {0.5f};
  // Sixteen names of over 4500 characters make more than 72000 bytes, above the buffer's 0x10000
  // (65536). The number at the end keeps the names distinct, as equal strings would be interned as
  // one.
  for (int32_t i = 0; i < SND_MAX_SUBMIXES; ++i) {
    const std::string name = std::string(4500, 'm') + std::to_string(i);
    SND_AddSubmix(ScrString_Intern(name.c_str(), 0), 0, 1.0f, 1, groups, levels);
  }
  // rfind with position 0 tests for a prefix, so the size that follows in the message is left
  // open.
  EXPECT_EQ(ExpectFatalError([] { writeSave(SND_Save); }).rfind("SND_RESTORE_BUFFER_SIZE exceeded when saving, 0x", 0),
            0u);
  MemFile_Reset();
  SND_ClearAllSubmixes(0);
  SND_UpdateSubmixes(1000, true);
  std::vector<uint8_t> big = writeSave([](MemFile* f) {
    // Sixteen bytes over the limit are enough. The load must fail on the size alone, so the
    // content does not matter.
    std::vector<uint8_t> bytes(SND_RESTORE_BUFFER_SIZE + 16, 0x5A);
    MemFile_WriteData(f, static_cast<int32_t>(bytes.size()), bytes.data());
  });
  const std::string fatal = ExpectFatalError([&] { beginRestore(big); });
  EXPECT_EQ(fatal.rfind("SND_RESTORE_BUFFER_SIZE exceeded, 0x", 0), 0u) << fatal;
  EXPECT_NE(fatal.find("out of 0x10000"), std::string::npos) << fatal;
}

TEST_F(SoundSave, TheCinematicQueueTravelsAndDelayedSoundsWaitTheirTime) {
  const SoundAliasList* door = list("door");
  ASSERT_TRUE(SND_QueueCinematicSound(30, 4, door, 25, 1));
  ASSERT_TRUE(SND_QueueCinematicSound(60, 5, door, 0, 0));
  saveAndLoad([] { SND_ClearCinematicSounds(); });
  const auto queued = SND_GetQueuedCinematicSounds();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].frame, 30);
  EXPECT_EQ(queued[0].entityNum, 4);
  EXPECT_EQ(queued[0].startOffsetMs, 25);
  // The same pointer comes back because the list is found again by its name.
  EXPECT_EQ(queued[0].list, door);
  EXPECT_EQ(queued[1].frame, 60);

  // Below 10 ms a sound plays at once; from 10 ms it waits in a ring of 16.
  SND_ResetQueuedSounds();
  struct Case {
    int32_t delay;
    int32_t handle;
    size_t playedAtOnce;
  } cases[] = {{0, 7, 1}, {9, 7, 1}, {10, 0, 0}, {500, 0, 0}};
  // The edge is at 10: a delay of 9 plays at once and returns the hook's 7, while 10 returns 0 and
  // plays nothing yet.
  for (const Case& c : cases) {
    g_played.clear();
    EXPECT_EQ(SND_QueueDelayedSound(c.delay, "door", 2, nullptr, 1.0f, 1.0f), c.handle) << c.delay;
    EXPECT_EQ(g_played.size(), c.playedAtOnce) << c.delay;
  }
  EXPECT_EQ(SND_QueueDelayedSound(50, "no such list", 2, nullptr, 1.0f, 1.0f), SND_NO_HANDLE);
  // Only the delays of 10 and 500 wait; the unknown name took no place in the ring.
  EXPECT_EQ(SND_GetDelayedSounds().size(), 2u);
  g_played.clear();
  frame(20);
  EXPECT_EQ(g_played.size(), 1u) << "the 10 ms sound is due";
  // By now 620 ms have passed, so the 500 ms sound is due too. g_played was not cleared in
  // between, hence a total of two.
  frame(600);
  EXPECT_EQ(g_played.size(), 2u);
  EXPECT_TRUE(SND_GetDelayedSounds().empty());
  // Nineteen sounds with entities 0 to 18 go into sixteen places, so entities 0, 1 and 2 are lost
  // and 3 is the oldest left.
  for (int32_t i = 0; i < SND_DELAYED_SOUNDS + 3; ++i) SND_QueueDelayedSound(100 + i, "door", i, nullptr, 1.0f, 1.0f);
  const auto ring = SND_GetDelayedSounds();
  ASSERT_EQ(ring.size(), static_cast<size_t>(SND_DELAYED_SOUNDS));
  EXPECT_EQ(ring.front().entityNum, 3) << "the oldest three were overwritten";
}

TEST_F(SoundSave, HostileSegmentsEndInTheSavesOwnErrorsOnly) {
  frame();
  list("shot");
  play(g_lists[0]->head);
  const std::vector<uint8_t> good = writeSave(SND_Save);
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(1234);
  for (int32_t round = 0; round < 200; ++round) {
    std::vector<uint8_t> bad = good;
    // The sound segment lies after six short ones; damage its body.
    const size_t from = bad.size() / 4;
    // Each round changes one to eight bytes. The XOR value is never zero, so each step really
    // alters its byte, and the last 16 bytes of the file are left alone.
    for (int32_t k = 0; k < 1 + round % 8; ++k) bad[from + random() % (bad.size() - from - 16)] ^= uint8_t(1 + random() % 255);
    SND_ClearRestoreBuffer();
    std::string text;
    bool fatal = false;
    // There are three accepted outcomes: a drop error, a fatal error that arrives as the exit's
    // throw, or no error when the damage hit a value that still loads. The state each error leaves
    // is reset so that the next round can run.
    try {
      beginRestore(bad);
      frame();
    } catch (const ComErrorUnwind&) {
      text = Com_GetErrorText();
      Com_ResetErrorState();
    } catch (const ShimProcessExit&) {
      text = Sys_GetFatalMessage();
      fatal = true;
      Com_ResetErrorState();
      Sys_ClearThreadsSuspendedForTest();
    }
    MemFile_Reset();
    if (!text.empty()) {
      EXPECT_TRUE(text.find("corrupted") != std::string::npos || text.find("SAVEDATA_CORRUPTED") != std::string::npos ||
                  text.find("SAVEGAME_BAD") != std::string::npos || text.find("SND_RESTORE_BUFFER_SIZE") != std::string::npos)
          << round << (fatal ? " fatal: " : ": ") << text;
    }
    // Voices restored in this round must not pile up into the next.
    SND_StopSounds(0);
  }
}

}  // namespace
