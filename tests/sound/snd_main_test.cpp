// The sound frame and its neighbours without the output: the frame before
// start-up and after shutdown, the keep-alive sweep of looping sounds, the
// stops by flags, pause and resume, the health table, subtitles tied to
// voices, the queued sounds and the pending list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stringtable.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

// Declared first: it must see the process before any start-up ran.
TEST(SoundFrameBeforeStartUp, DoesNothing) {
  // This test depends on running before the fixture has started the sound system. After a start
  // and a shutdown the frame does move the sound time, as the next test shows, so 1234 would then
  // become 1274.
  ShimClock_InstallVirtual(1000);
  SND_SetSoundTime(1234);
  ShimClock_AdvanceMs(40);
  SND_Update();
  EXPECT_EQ(SND_GetSoundTime(), 1234u) << "not even the sound time moves";
  EXPECT_FALSE(SND_IsDriverStarted());
}

// One record type serves all three hooks, so a test can check the order and number of releases in
// a single list. Kind 0 is a voice notice, 1 a subtitle and 2 an entity notification; fields a
// hook does not receive stay zero or null.
struct Released {
  int32_t kind;
  int32_t ms;
  const SoundAlias* alias;
  int32_t owner;
  int32_t id;
};
std::vector<Released> g_released;

void onNotice(int32_t owner, int32_t id, bool, int32_t) { g_released.push_back({0, 0, nullptr, owner, id}); }
void onSubtitle(int32_t ms, const SoundAlias* alias) { g_released.push_back({1, ms, alias, 0, 0}); }
// The value is stored in `owner` and handed back unchanged as the hook's result.
int32_t onEntity(int32_t ms, uint32_t value) {
  g_released.push_back({2, ms, nullptr, static_cast<int32_t>(value), 0});
  return static_cast<int32_t>(value);
}

// The listener's view: at the origin facing +x, while `g_viewActive`.
bool g_viewActive = false;
// Returning false means there is no listener, and the output arrays are then left unwritten. The
// axis is the identity matrix, so row 0, the forward direction, is (1, 0, 0).
bool listenerView(int32_t, float* origin, float (*axis)[3], float* velocity) {
  if (!g_viewActive) return false;
  for (int i = 0; i < 3; ++i) {
    origin[i] = 0.0f;
    velocity[i] = 0.0f;
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  }
  return true;
}

// Every test gets a freshly started sound system with an empty voice table. The tests lean on this
// by naming slots directly: the first 2D play lands in slot 0, the next in slot 1.
class SoundMain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // The frame reads the time: it moves only as the test advances it.
    ShimClock_InstallVirtual(1000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    SndClientGameHooks hooks{};
    hooks.voiceNotice = onNotice;
    hooks.showSubtitle = onSubtitle;
    hooks.entityNotice = onEntity;
    hooks.listenerView = listenerView;
    SND_SetClientGameHooks(&hooks);
    // The view flag and the release list are globals that outlive a test, so both are reset here.
    // The list is cleared last, so that nothing released during the start is counted by the test.
    g_viewActive = false;
    SND_StartForTest();
    SND_LoadVolModGroupTable("default,1\n", "test");
    SND_StandInClearMixVoices();
    g_released.clear();
  }
  // The shutdown comes first, while the hooks are still set, and only then are they taken away.
  void TearDown() override {
    SND_Shutdown();
    SND_SetClientGameHooks(nullptr);
    SND_StandInClearMixVoices();
  }
  // One main-loop pass: the frame, then the client shell's sweep.
  static void frame(int32_t ms = 50, bool sweep = true) {
    // The clock must move before the update, because the frame takes its time from it. The sweep
    // follows the update so that it judges looping voices by the new sound time.
    ShimClock_AdvanceMs(ms);
    SND_Update();
    if (sweep) SND_UpdateLoopingSounds(true);
  }
  // Returns the handle of the started voice, or 0 for a looping alias, so a result of 0 alone does
  // not mean that nothing plays.
  static int32_t play(const SoundAlias* a, int32_t entity = 1) {
    return SND_PlaySoundAliasAtOrigin(a, entity, nullptr, 0, 0, 0);
  }
  static bool used(int32_t slot) { return !SND_IsVoiceFree(slot); }
  // A slot of the streamed range filled by hand (the stream layer does not
  // start voices yet).
  static void fillStreamSlot(int32_t slot, const SoundAlias* alias) {
    // A state and an alias are enough for the slot to count as used; no mixer voice stands behind
    // it.
    SoundVoice* v = SND_GetVoice(slot);
    v->state = SND_VOICE_FILLED;
    v->alias = v->alias2 = alias;
    v->entityNum = 1;
  }
  SndTestAliases aliases;
};

TEST_F(SoundMain, AfterShutdownTheFrameOnlyKeepsTheSoundTime) {
  ASSERT_GT(play(aliases.make("beep")->head), 0);
  SND_Shutdown();
  const uint32_t before = SND_GetSoundTime();
  ShimClock_AdvanceMs(40);
  SND_Update();
  EXPECT_EQ(SND_GetSoundTime() - before, 40u);
  EXPECT_FALSE(SND_IsDriverStarted());
  EXPECT_FALSE(used(0)) << "the shutdown emptied the table and no frame step ran";
  SND_StartForTest();  // for the fixture's shutdown
}

// Each case plays at time T and is swept at T+50 and T+100. The minimum of 40 ms has already
// passed at the first sweep, yet the voice stays, since that sweep spares a new request. At the
// second, 100 ms is past 40 but short of 1000, so only the longer minimum saves a voice nobody
// asked for again.
TEST_F(SoundMain, ALoopingSoundLivesWhileRequestedOrUntilItsMinimumTime) {
  struct Case {
    const char* name;
    int32_t loopMinTime;
    bool requestedAgain;
    bool aliveAfterSecondSweep;
  } cases[] = {
      {"requested once", 0, false, false},
      {"requested once with a minimum time not reached", 1000, false, true},
      {"requested once with a minimum time passed", 40, false, false},
      {"requested every frame", 0, true, true},
  };
  for (const Case& c : cases) {
    SoundAliasList* loop = aliases.make(c.name, 1, SND_FLAG_2D | SND_FLAG_LOOPING);
    loop->head->loopMinTime = c.loopMinTime;
    EXPECT_EQ(play(loop->head), 0) << c.name << ": a looping sound has no handle";
    ASSERT_TRUE(used(0)) << c.name;
    frame();
    EXPECT_TRUE(used(0)) << c.name << ": the first sweep after its start keeps it";
    if (c.requestedAgain) play(loop->head);
    frame();
    EXPECT_EQ(used(0), c.aliveAfterSecondSweep) << c.name;
    // Empties slot 0 so that the next case's sound starts there again.
    SND_StopSounds(0);
  }
}

TEST_F(SoundMain, AnInactiveSweepOnlyMovesTheSweepTime) {
  SoundAliasList* loop = aliases.make("loop", 1, SND_FLAG_2D | SND_FLAG_LOOPING);
  play(loop->head);
  frame();
  // The steps are written out because `frame()` would sweep with true. After the first sweep, an
  // active second one would stop this loop, so its survival shows that the inactive sweep judged
  // nothing.
  ShimClock_AdvanceMs(50);
  SND_Update();
  SND_UpdateLoopingSounds(false);
  EXPECT_TRUE(used(0)) << "no voice is judged while the client game asks for nothing";
  EXPECT_EQ(SND_GetLoopFrameTime(), SND_GetSoundTime());
}

// Slot 0 holds a loaded sound, 64 the music, 65 the ambience and 66 a streamed sound that is
// neither. The streamed-only flag spares slot 0 and the keep flags spare 64 or 65, while 66 falls
// in every case. With the two keep flags alone, slot 0 is stopped as well.
TEST_F(SoundMain, StopSoundsKeepsWhatItsFlagsName) {
  const SoundAlias* beep = aliases.make("beep")->head;
  struct Case {
    int32_t flags;
    bool loaded, music, ambience, other;
  } cases[] = {
      {0, false, false, false, false},
      {SND_STOP_STREAMED_ONLY, true, false, false, false},
      {SND_STOP_STREAMED_ONLY | SND_STOP_KEEP_MUSIC, true, true, false, false},
      {SND_STOP_STREAMED_ONLY | SND_STOP_KEEP_AMBIENCE, true, false, true, false},
      {SND_STOP_KEEP_MUSIC | SND_STOP_KEEP_AMBIENCE, false, true, true, false},
  };
  for (const Case& c : cases) {
    ASSERT_GT(play(beep), 0);
    fillStreamSlot(64, beep);
    fillStreamSlot(65, beep);
    fillStreamSlot(66, beep);
    SND_SetMusicSlotVoice(0, 64);
    SND_SetAmbientSlotVoice(1, 65);
    SND_StopSounds(c.flags);
    EXPECT_EQ(used(0), c.loaded) << c.flags;
    EXPECT_EQ(used(64), c.music) << c.flags;
    EXPECT_EQ(used(65), c.ambience) << c.flags;
    EXPECT_EQ(used(66), c.other) << c.flags;
    EXPECT_EQ(SND_IsMusicVoice(64), c.music) << c.flags << ": a stopped voice leaves its music slot";
    // Clears what the case's flags kept, so the next case finds slot 0 and the streamed slots
    // empty.
    SND_StopSounds(0);
  }
}

TEST_F(SoundMain, StopsByEntityNameAndBus) {
  SoundAliasList* a = aliases.make("shot");
  SoundAliasList* b = aliases.make("step");
  play(a->head, 5);  // slot 0
  play(b->head, 5);  // slot 1
  play(a->head, 6);  // slot 2
  SND_StopSoundsOnEnt(5, "SHOT");
  EXPECT_FALSE(used(0)) << "the name is compared without case";
  EXPECT_TRUE(used(1));
  EXPECT_TRUE(used(2)) << "another entity's";
  SND_StopSoundsOnEntBus(5, 7);
  EXPECT_TRUE(used(1)) << "not on bus 7";
  // Bus -1 matches whatever bus the voice is on, where bus 7 above left it playing.
  SND_StopSoundsOnEntBus(5, -1);
  EXPECT_FALSE(used(1));
  // Entity 6 now has two voices, the one still in slot 2 and this new one, and the stop below has
  // to end both.
  const int32_t h = play(a->head, 6);
  EXPECT_TRUE(SND_IsHandlePlaying(h));
  SND_StopAllSoundsOnEnt(6);
  EXPECT_FALSE(used(2));
  EXPECT_FALSE(SND_IsHandlePlaying(h));
  EXPECT_FALSE(SND_StopSoundByHandle(h)) << "no slot holds it any more";
}

TEST_F(SoundMain, PauseHoldsOnlyPausableVoicesAndAPausableStartWaits) {
  const SoundAlias* pausable = aliases.make("menu_pausable", 1, SND_FLAG_2D | SND_FLAG_PAUSABLE)->head;
  const SoundAlias* steady = aliases.make("steady")->head;
  play(pausable);  // slot 0
  play(steady);    // slot 1
  // The frame takes the voices from filled to playing, so the pause has a mixer voice to hold.
  frame();
  ASSERT_EQ(SND_GetVoice(0)->state, SND_VOICE_PLAYING);
  SND_PauseSounds();
  EXPECT_TRUE(SND_IsPaused());
  EXPECT_EQ(SND_GetVoice(0)->paused, 1);
  EXPECT_EQ(SND_GetVoiceMixParams(0)->paused, 1u) << "the mixer voice holds too";
  EXPECT_EQ(SND_GetVoice(1)->paused, 0) << "an alias without the flag plays on";
  const uint32_t since = SND_GetPauseTime();
  SND_PauseSounds();
  EXPECT_EQ(SND_GetPauseTime(), since) << "a second pause changes nothing";

  play(pausable);  // slot 2, while paused
  SND_UpdateNewVoices();
  EXPECT_EQ(SND_GetVoice(2)->paused, 1) << "started while paused: starts paused";
  EXPECT_EQ(SND_GetVoice(2)->state, SND_VOICE_FILLED) << "no mixer voice until resumed";

  SND_ResumeSounds();
  EXPECT_FALSE(SND_IsPaused());
  EXPECT_EQ(SND_GetPauseTime(), 0u);
  EXPECT_EQ(SND_GetVoice(0)->paused, 0);
  EXPECT_EQ(SND_GetVoiceMixParams(0)->paused, 0u);
  frame();
  EXPECT_EQ(SND_GetVoice(2)->state, SND_VOICE_PLAYING);
}

// A string table in memory.
struct Table {
  // The cells keep raw pointers into `texts`, so all strings are stored before the first cell is
  // made; a later push could move them and leave the pointers dangling. For the same reason the
  // object must outlive each use of its table.
  std::vector<std::string> texts;
  std::vector<StringTableCell> cells;
  StringTable table{};
  Table(int32_t columns, const std::vector<std::vector<std::string>>& rows) {
    // Cells are laid out row by row, and short rows are padded with empty text. With two columns,
    // the row {"healthfx_params"} becomes that name and an empty cell, which keeps later rows
    // aligned.
    for (const auto& r : rows)
      for (int32_t c = 0; c < columns; ++c) texts.push_back(c < int32_t(r.size()) ? r[size_t(c)] : "");
    for (const std::string& t : texts) cells.push_back(StringTableCell{t.c_str(), StringTable_HashString(t.c_str()), {}});
    table = StringTable{"test.csv", columns, int32_t(rows.size()), cells.data()};
  }
};

// The defaults are 5, 20 and 1, and a row counts only inside the block. In "followed by another
// row" the chunk size becomes 30, then "reverb_names" ends the block, so the ceiling of 8 after it
// is ignored and stays 5. Names match without regard to case.
TEST(SoundHealthFx, TheBlockSetsItsNamedRowsAndEndsAtAnyOtherName) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    SndHealthFxParams want;
  } cases[] = {
      {"no block", {{"zone_names", "x"}, {"deathsDoorHPCeil", "9"}}, {5.0f, 20.0f, 1.0f}},
      {"the whole block",
       {{"healthfx_params"}, {"deathsDoorHPCeil", "8"}, {"normalHPChunkSize", "30"}, {"deathsDoorHPChunkSize", "3"}},
       {8.0f, 30.0f, 3.0f}},
      {"followed by another row",
       {{"HealthFX_Params"}, {"normalHPChunkSize", "30"}, {"reverb_names", "x"}, {"deathsDoorHPCeil", "8"}},
       {5.0f, 30.0f, 1.0f}},
      {"empty first columns skipped", {{"healthfx_params"}, {"", "7"}, {"deathsdoorhpceil", "12"}}, {12.0f, 20.0f, 1.0f}},
      {"a block in the last row", {{"healthfx_params"}}, {5.0f, 20.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    Table t(2, c.rows);
    const SndHealthFxParams p = SND_ReadHealthFxParams(&t.table);
    EXPECT_FLOAT_EQ(p.deathsDoorHPCeil, c.want.deathsDoorHPCeil) << c.name;
    EXPECT_FLOAT_EQ(p.normalHPChunkSize, c.want.normalHPChunkSize) << c.name;
    EXPECT_FLOAT_EQ(p.deathsDoorHPChunkSize, c.want.deathsDoorHPChunkSize) << c.name;
  }
  const SndHealthFxParams none = SND_ReadHealthFxParams(nullptr);
  EXPECT_FLOAT_EQ(none.deathsDoorHPCeil, 5.0f) << "a missing table keeps the defaults";
}

TEST_F(SoundMain, ASubtitleForALoopingSoundOrAStartedOneIsShownAtOnce) {
  SoundAliasList* loop = aliases.make("loop", 1, SND_FLAG_2D | SND_FLAG_LOOPING);
  // A looping play returns handle 0, which no voice can be found by, so the subtitle cannot wait
  // for a length and is released with 0 ms.
  SND_ShowSubtitle(play(loop->head), 3, 1, 17);
  ASSERT_EQ(g_released.size(), 1u) << "handle 0: at once";
  EXPECT_EQ(g_released[0].ms, 0);

  g_released.clear();
  SoundAliasList* line = aliases.make("line");
  const int32_t h = play(line->head);
  SND_ShowSubtitle(h, 3, 1, 17);
  ASSERT_EQ(g_released.size(), 1u) << "its length is known: shown at once";
  EXPECT_EQ(g_released[0].ms, 100);
  EXPECT_EQ(g_released[0].alias, line->head);

  g_released.clear();
  SND_ShowSubtitleWithValue(SND_NO_HANDLE, 8, 2, 1, 0);
  ASSERT_EQ(g_released.size(), 1u) << "no sound: the entity notification at once";
  EXPECT_EQ(g_released[0].kind, 2);
}

TEST_F(SoundMain, EntriesWaitForTheLengthAndANotificationQueuedTwiceIsReleasedOnce) {
  SoundAliasList* line = aliases.make("line");
  const int32_t h = play(line->head);
  const int32_t slot = SND_FindVoiceByHandle(h);
  // A length of -1 marks it as unknown, which makes the subtitle below wait instead of being shown
  // at once.
  SND_GetVoice(slot)->lengthMs = -1;  // not known yet
  int32_t ms = 5;
  EXPECT_FALSE(SND_GetSoundLength(h, &ms));
  SND_ShowSubtitle(h, 3, 1, 17);
  SND_NotifyWhenVoiceEnds(h, 9, 0, 4);
  SND_NotifyWhenVoiceEnds(h, 9, 0, 4);
  EXPECT_TRUE(g_released.empty());
  EXPECT_TRUE(SND_HasVoiceNotify(9, 4));
  // Two entries are one subtitle and one notice; the repeated notice with the same owner and id
  // was not added.
  EXPECT_EQ(SND_GetVoice(slot)->subtitleCount, 2) << "the same notification once";

  // Besides releasing the subtitle, this records 250 as the voice's length, which the query below
  // then returns.
  SND_ReleaseSubtitles(slot, 250);
  ASSERT_EQ(g_released.size(), 1u) << "the subtitle goes with the length, the notice stays";
  EXPECT_EQ(g_released[0].kind, 1);
  EXPECT_EQ(g_released[0].ms, 250);
  EXPECT_TRUE(SND_GetSoundLength(h, &ms));
  EXPECT_EQ(ms, 250);

  SND_StopSoundByHandle(h);
  ASSERT_EQ(g_released.size(), 2u) << "the voice's end releases the notice once";
  EXPECT_EQ(g_released[1].kind, 0);
  EXPECT_EQ(g_released[1].owner, 9);
  EXPECT_FALSE(SND_HasVoiceNotify(9, 4));

  // Handles 0 and -1 count as known with length 0, while an ended handle and one not in use are
  // unknown. Presetting `ms` to 7 proves that the output is written as 0 in both outcomes.
  struct Length {
    int32_t handle;
    bool known;
  } lengths[] = {{0, true}, {-1, true}, {h, false}, {h + 1000, false}};
  for (const Length& l : lengths) {
    ms = 7;
    EXPECT_EQ(SND_GetSoundLength(l.handle, &ms), l.known) << l.handle;
    EXPECT_EQ(ms, 0) << l.handle;
  }
}

// The alias is made without the 2D flag, so it needs a listener. Of 35 queued sounds 32 are held,
// and the first frame, with no view active, empties the queue without starting a voice.
TEST_F(SoundMain, QueuedSoundsWithoutAListenerAreDroppedAndOnlyThirtyTwoWait) {
  SoundAliasList* thud = aliases.make("thud", 1, 0);
  const float at[3] = {100.0f, 0.0f, 0.0f};
  for (int i = 0; i < SND_QUEUED_SOUNDS + 3; ++i) SND_QueueSoundAtOrigin(thud, at, 0.5f, 1.0f);
  EXPECT_EQ(SND_GetQueuedSounds().size(), size_t(SND_QUEUED_SOUNDS)) << "the 33rd is dropped";
  frame();
  EXPECT_TRUE(SND_GetQueuedSounds().empty());
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) EXPECT_FALSE(used(slot)) << slot;

  g_viewActive = true;
  SND_QueueSpeedSound(thud, at, 0.5f, 1.0f);
  frame();
  EXPECT_TRUE(used(SND_VOICES_3D_FIRST)) << "with a listener the sound plays at its point";
  EXPECT_EQ(SND_GetVoice(SND_VOICES_3D_FIRST)->entityNum, SND_ID_WORLD);
}

TEST_F(SoundMain, AFullPendingListKeepsTheNearest) {
  const float listener[3] = {0.0f, 0.0f, 0.0f};
  // No frame runs in this test, so the listener is set by hand; the pending list sorts by distance
  // from it.
  SND_SetListener(0, 0, listener, nullptr, nullptr);
  // Added farthest first, from 320 units down to 10, so the final order must come from the list's
  // own sorting. The entity number doubles as the distance rank.
  for (int32_t i = SND_PENDING_SOUNDS; i >= 1; --i) {
    const float at[3] = {10.0f * float(i), 0.0f, 0.0f};
    SND_AddPendingSound(nullptr, i, at);
  }
  const float far[3] = {1000.0f, 0.0f, 0.0f};
  SND_AddPendingSound(nullptr, 99, far);
  std::vector<SndPendingSound> held = SND_GetPendingSounds();
  ASSERT_EQ(held.size(), size_t(SND_PENDING_SOUNDS));
  EXPECT_EQ(held.back().entityNum, SND_PENDING_SOUNDS) << "farther than all 32: not added";
  // At 5 units the squared distance is 25, less than the 100 of entity 1, so this entry goes to
  // the front. Entity 32, at 320 units, drops out and entity 31 becomes the last.
  const float near[3] = {5.0f, 0.0f, 0.0f};
  SND_AddPendingSound(nullptr, 0, near);
  held = SND_GetPendingSounds();
  ASSERT_EQ(held.size(), size_t(SND_PENDING_SOUNDS));
  EXPECT_EQ(held.front().entityNum, 0);
  EXPECT_EQ(held.back().entityNum, SND_PENDING_SOUNDS - 1) << "the farthest made room";
  for (size_t i = 1; i < held.size(); ++i) EXPECT_LE(held[i - 1].distanceSq, held[i].distanceSq);
  SND_PlayPendingSounds();
  EXPECT_TRUE(SND_GetPendingSounds().empty());
}

}  // namespace
