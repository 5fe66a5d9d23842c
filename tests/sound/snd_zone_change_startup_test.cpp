// Plays against zone changes through the engine's real start-up: the main
// thread plays and stops sounds of the test level's alias lists while the
// level's zone is freed (voices unlinked, those of its lists stopped,
// relinked) and loaded again on the database thread, the plays going on
// during the load. Built for the thread sanitizer: the lookups, the voice
// table and the zone's records meet on two threads here.
#include <gtest/gtest.h>

#include "core/error.h"
#include "database/db_public.h"
#include "platform/win/sys_threads.h"
#include "q7sp/test_engine.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t PLAYS = 10000;
constexpr int32_t ROUNDS = 25;

// Every voice in use holds an alias of one of the lists given.
void expectVoicesInLists(const SoundAliasList* beep, const SoundAliasList* shuffle, int32_t round) {
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    const SoundVoice* v = SND_GetVoice(slot);
    if (SND_IsVoiceFree(slot)) continue;
    ASSERT_NE(v->alias, nullptr) << "round " << round << " slot " << slot;
    const bool inBeep = beep && v->alias >= beep->head && v->alias < beep->head + beep->count;
    const bool inShuffle = shuffle && v->alias >= shuffle->head && v->alias < shuffle->head + shuffle->count;
    EXPECT_TRUE(inBeep || inShuffle) << "round " << round << " slot " << slot;
  }
}

// One play of either list as it is now (none while it is not loaded): every
// third stopped again at once, the others kept playing until twelve newer
// ones started (so the 2D voices never all stay taken).
struct Player {
  static constexpr int32_t KEPT = 12;
  int32_t plays = 0;
  int32_t started = 0;
  int32_t stopped = 0;
  int32_t kept[KEPT] = {};
  int32_t keptNext = 0;

  void playOne() {
    const int32_t i = plays++;
    const SoundAliasList* list = SND_FindLoadedAliasList(i & 1 ? TEST_LEVEL_BEEP : TEST_LEVEL_SHUFFLE);
    const SoundAlias* alias = SND_PickSoundAlias(list, i & 15);
    if (!alias) return;
    const int32_t handle = SND_PlaySoundAliasAtOrigin(alias, i & 15, nullptr, 0, 1, 0);
    if (handle <= 0) return;
    ++started;
    if (i % 3 == 0) {
      if (SND_StopSoundByHandle(handle)) ++stopped;
      return;
    }
    // A voice its zone change stopped already is gone by its handle.
    if (kept[keptNext] > 0) SND_StopSoundByHandle(kept[keptNext]);
    kept[keptNext] = handle;
    keptNext = (keptNext + 1) % KEPT;
  }
};

TEST(SoundZoneChangeStartup, PlaysGoOnWhileTheLevelsZoneIsFreedAndLoadedAgain) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(SND_IsStarted());
    SND_StandInClearMixVoices();
    // The level's zone alone, each load freeing the one before.
    const XZoneInfo level{TEST_LEVEL_NAME, DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS, DB_ZONE_LEVEL};
    Player player;
    int32_t playedDuringLoads = 0;
    for (int32_t round = 0; round < ROUNDS; ++round) {
      // Frees the zone loaded last round (its voices playing), then queues
      // the load for the database thread.
      DB_LoadZones(&level, 1, DB_LOAD_ASYNC);
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      // Half the round's plays at most while the database thread reads and
      // links the zone; the rest once it is in.
      const int32_t roundEnd = (round + 1) * PLAYS / ROUNDS;
      const int32_t loadEnd = roundEnd - PLAYS / ROUNDS / 2;
      while (player.plays < loadEnd && !Sys_IsDatabaseReady()) {
        player.playOne();
        ++playedDuringLoads;
      }
      DB_SyncZoneLoads();
      ASSERT_TRUE(DB_IsZoneLoaded(TEST_LEVEL_NAME)) << "round " << round;
      const SoundAliasList* beep = SND_FindLoadedAliasList(TEST_LEVEL_BEEP);
      const SoundAliasList* shuffle = SND_FindLoadedAliasList(TEST_LEVEL_SHUFFLE);
      ASSERT_NE(beep, nullptr);
      ASSERT_NE(shuffle, nullptr);
      // Nothing survived the change pointing into the freed zone.
      expectVoicesInLists(beep, shuffle, round);
      while (player.plays < roundEnd) player.playOne();
      expectVoicesInLists(beep, shuffle, round);
    }
    EXPECT_EQ(player.plays, PLAYS);
    EXPECT_GT(player.started, PLAYS / 3);
    EXPECT_GT(player.stopped, 0);
    // The lists of the last load still play.
    const SoundAlias* beep = SND_PickSoundAliasByName(TEST_LEVEL_BEEP, 0);
    ASSERT_NE(beep, nullptr);
    EXPECT_GT(SND_PlaySoundAliasAtOrigin(beep, 0, nullptr, 0, 1, 0), 0);
    RecordProperty("playedDuringLoads", playedDuringLoads);
    SND_StopAllVoices();
  });
}

}  // namespace
