// The client game's sound plays against the recording sound system: which
// alias starts where for whom, what plays nothing, the time rule of the
// effect sounds and the mapping of the packed sound parameters.
#include "cgame/cg_sound_play.h"

#include "cg_test_sound_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "database/records/db_records.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_aliases.h"
#include "sound/snd_test_requests.h"

namespace {

// Formats a pointer the way the recorder writes it in its argument strings, so that expected calls
// can be compared as text.
std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// Runs the client game's plays against the recorder. The alias choice is fixed to the first one,
// which makes the expected pointer known, and the client state, which is shared between tests, is
// put back in TearDown.
class SoundPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    SND_StandInReset();
    SND_StandInResetClientState();
    SndTest_SetPickFirstAlias(true);
    SND_StandInRecorder().clear();
    // Enabled only after the clear, so the record starts empty.
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    CG_ClearEntities();
    CG_ClearSoundCache();
    alias_.aliasName = "test_alias";
    list_.name = "test_list";
    list_.head = &alias_;
    list_.count = 1;
    empty_.name = "empty_list";
    // The previous frame's time, which is the earliest time the timed plays still accept; 1050
    // below is the current time.
    cgs().oldTime = 1000;
    // Published for the readers on other threads, as each frame does.
    CG_SetClientGameTime(0, 1050);
  }
  void TearDown() override {
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    SND_StandInRecorder().clear();
    SndTest_SetPickFirstAlias(false);
    // The next voice number is global too, so one set by a test must not reach the following test.
    SndTest_SetNextVoice(SND_NO_VOICE);
    SND_StandInResetClientState();
    CG_ClearEntities();
    cgs().oldTime = 0;
    CG_SetClientGameTime(0, 0);
    cgs().predictedPlayerState = PlayerState{};
  }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  // The arguments of the recorded calls of that name.
  static std::vector<std::string> calls(const char* name) {
    // Each entry is one call's arguments as a single string, separated by spaces, in the order the
    // calls were made.
    std::vector<std::string> out;
    for (const StandInCall& c : SND_StandInRecorder().calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  SoundAlias alias_{};
  SoundAliasList list_{};
  // Has a name but neither head nor count, so there is no alias to pick from it.
  SoundAliasList empty_{};
};

TEST_F(SoundPlay, AListPlaysItsPickedAliasForTheOwnerAtThePosition) {
  const float at[3] = {10.0f, -20.0f, 30.0f};
  CG_PlaySoundAliasByName(0, 77, at, &list_);
  // The pick gets the owner as well as the list. The play then gets the alias, two scales, the
  // owner and the position; the plain call passes 1 for both scales.
  EXPECT_EQ(calls("SND_PickSoundAlias"), (std::vector<std::string>{ptr(&list_) + " 77"}));
  EXPECT_EQ(calls("SND_PlaySoundAliasWithParams"),
            (std::vector<std::string>{ptr(&alias_) + " 1 1 77 10 -20 30 0 0"}));
  SND_StandInRecorder().clear();
  CG_PlaySoundAliasByNameScaled(0, 5, at, &list_, 0.5f, 1.25f);
  EXPECT_EQ(calls("SND_PlaySoundAliasWithParams"),
            (std::vector<std::string>{ptr(&alias_) + " 0.5 1.25 5 10 -20 30 0 0"}));
  // An entity's own sound: at its networked position.
  SND_StandInRecorder().clear();
  ClientEntity* cent = CG_GetEntity(40);
  cent->nextState.pos.trBase[0] = 1.0f;
  cent->nextState.pos.trBase[2] = 2.0f;
  // A decoy: if the play used the interpolated origin instead of the next state's position, x
  // would be 500 and not 1.
  cent->lerpOrigin[0] = 500.0f;
  CG_PlayEntitySoundAlias(0, 40, &list_);
  EXPECT_EQ(calls("SND_PlaySoundAliasWithParams"), (std::vector<std::string>{ptr(&alias_) + " 1 1 40 1 0 2 0 0"}));
  // The local player's: at the predicted origin, owned by his client number.
  SND_StandInRecorder().clear();
  cgs().predictedPlayerState.clientNum = 3;
  cgs().predictedPlayerState.origin[1] = 8.0f;
  CG_PlayLocalPlayerSoundAlias(0, &list_);
  EXPECT_EQ(calls("SND_PlaySoundAliasWithParams"), (std::vector<std::string>{ptr(&alias_) + " 1 1 3 0 8 0 0 0"}));
}

TEST_F(SoundPlay, AnAssetIsLookedUpByNameForTheOwner) {
  // Any play that did start would return 42, so SND_NO_VOICE below shows that none did.
  SndTest_SetNextVoice(42);
  const float at[3] = {0.0f, 0.0f, 0.0f};
  // The recording sound system finds no asset by name: nothing starts.
  EXPECT_EQ(CG_PlaySoundAssetByName(0, 9, at, "some_asset"), SND_NO_VOICE);
  EXPECT_EQ(calls("SND_PickSoundAliasByName"), (std::vector<std::string>{"some_asset 9"}));
  EXPECT_TRUE(calls("SND_PlaySoundAliasAtOrigin").empty());
  EXPECT_TRUE(calls("SND_ShowSubtitleForVoice").empty());
  EXPECT_EQ(CG_PlaySoundAssetByName(0, 9, at, ""), SND_NO_VOICE);
  EXPECT_EQ(CG_PlaySoundAssetByName(0, 9, at, nullptr), SND_NO_VOICE);
  // The entry " 9" is the empty name followed by the owner: an empty string still reaches the
  // lookup, a null pointer does not. The count stays at two after three calls.
  EXPECT_EQ(calls("SND_PickSoundAliasByName"), (std::vector<std::string>{"some_asset 9", " 9"}))
      << "an empty name finds nothing; no name is not looked up";
}

TEST_F(SoundPlay, NothingToPickPlaysNothing) {
  const float at[3] = {1.0f, 2.0f, 3.0f};
  struct Case {
    const char* name;
    const SoundAliasList* list;
  };
  // A null list and a list with no aliases must end the same way, with no voice, no play and no
  // subtitle.
  const Case cases[] = {{"no list", nullptr}, {"a list without aliases", &empty_}};
  for (const Case& c : cases) {
    SND_StandInRecorder().clear();
    EXPECT_EQ(CG_PlaySoundAliasByName(0, 1, at, c.list), SND_NO_VOICE) << c.name;
    EXPECT_EQ(CG_PlayWeaponSoundAlias(0, 1, at, c.list, 1, 2, 3), SND_NO_VOICE) << c.name;
    // The time 2000 lies after the previous frame's 1000, so the missing alias is what stops this
    // play and not its age.
    EXPECT_EQ(CG_PlaySoundAliasIfCurrent(0, 1, at, c.list, 2000), SND_NO_VOICE) << c.name;
    EXPECT_TRUE(calls("SND_PlaySoundAliasWithParams").empty()) << c.name;
    EXPECT_TRUE(calls("SND_PlaySoundAliasWithWeaponStart").empty()) << c.name;
    EXPECT_TRUE(calls("SND_ShowSubtitleForVoice").empty()) << c.name;
  }
}

TEST_F(SoundPlay, ASoundIndexWhoseCachedListIsEmptyPlaysNothing) {
  SndTest_SetNextVoice(11);
  const float at[3] = {0.0f, 0.0f, 0.0f};
  // Index 5 names no loaded sound beside 6, which does.
  CgTestSoundCache cache;
  // Index 6 is loaded so that the cache is not empty as a whole; a lookup that slipped to a
  // neighbour of 5 would start a sound.
  cache.give(6);
  // Besides indices without a sound, the list has a negative and a very large one, which must give
  // no voice either.
  for (int32_t index : {0, 5, 511, 512, -1, 100000}) {
    EXPECT_EQ(CG_PlayLocalSoundByIndex(0, index), SND_NO_VOICE) << index;
    EXPECT_EQ(CG_PlaySoundAliasByIndex(0, 4, at, index, 0), SND_NO_VOICE) << index;
    EXPECT_EQ(CG_PlaySoundAliasAsMasterByIndex(0, 4, at, index, 0), SND_NO_VOICE) << index;
    EXPECT_EQ(CG_PlaySoundAliasAtViewHeightByIndex(0, 4, at, index, 0), SND_NO_VOICE) << index;
  }
  EXPECT_TRUE(calls("SND_PlaySoundAliasAtOrigin").empty());
  EXPECT_TRUE(calls("SND_ShowSubtitleForVoice").empty());
}

TEST_F(SoundPlay, ASoundIndexPlaysItsCachedAliasForTheOwnerPlainOrAsMaster) {
  CgTestSoundCache cache;
  const SoundAlias* alias = cache.give(40);
  const float at[3] = {1.0f, 2.0f, 3.0f};
  SndTest_SetNextVoice(21);
  // The started voice's number is returned to the caller, so two different numbers are set to tell
  // the plain play from the master play.
  EXPECT_EQ(CG_PlaySoundAliasByIndex(0, 9, at, 40, 250), 21);
  SndTest_SetNextVoice(22);
  EXPECT_EQ(CG_PlaySoundAliasAsMasterByIndex(0, 3998, at, 40, 0), 22);
  // Only the plain play carries the time argument, 250 here; the master play's record ends without
  // one.
  EXPECT_EQ(cache.plays(), (std::vector<std::string>{"9 1 2 3 40 timing 250", "3998 1 2 3 40 master"}));
  EXPECT_EQ(calls("SND_PlaySoundAliasAtOrigin"), (std::vector<std::string>{ptr(alias) + " 9 1 2 3 0 0 0 250"}));
  EXPECT_EQ(calls("SND_PlaySoundAliasAsMaster"), (std::vector<std::string>{ptr(alias) + " 3998 1 2 3 0 0 0"}));
  // Each started voice asks for its subtitle, with the sound index.
  EXPECT_EQ(calls("SND_ShowSubtitleForVoice"), (std::vector<std::string>{"21 9 1 40 0 0", "22 3998 1 40 0 0"}));
}

TEST_F(SoundPlay, QueuedSoundsAndCurrentPlaysKeepToThePreviousFramesTime) {
  const float at[3] = {64.0f, 0.0f, 0.0f};
  struct Case {
    int32_t localClientNum;
    int32_t time;
    bool plays;
  };
  // The limit is the previous frame's time and counts as current: 1000 plays, 999 does not. Client
  // 1 queues nothing even at 1049, a time that plays for client 0.
  const Case cases[] = {{0, 999, false}, {0, 1000, true}, {0, 1049, true}, {0, -5, false}, {1, 1049, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.localClientNum << " " << c.time);
    // Empties the queue, so that its size below counts this case alone.
    SND_StandInResetClientState();
    SND_StandInRecorder().clear();
    CG_QueueSoundAliasAt(c.localClientNum, at, &list_, c.time);
    // The list itself is queued: its alias is picked by the sound frame on
    // the main thread, not here.
    const auto queued = SND_StandInSpeedSounds();
    // Must stop the test on a mismatch, since the first element is read below.
    ASSERT_EQ(queued.size(), c.plays ? 1u : 0u);
    EXPECT_TRUE(calls("SND_PickSoundAlias").empty());
    EXPECT_TRUE(SND_StandInEffectSounds().empty());
    if (c.plays) {
      EXPECT_EQ(queued[0].list, &list_);
      EXPECT_EQ(queued[0].origin[0], 64.0f);
      EXPECT_EQ(queued[0].volume, 1.0f);
      EXPECT_EQ(queued[0].pitch, 1.0f);
    }
    // The direct play is checked for client 0 only.
    if (c.localClientNum != 0) continue;
    // Follows the same time limit as the queue, but picks the alias and plays at once.
    CG_PlaySoundAliasIfCurrent(0, 6, at, &list_, c.time);
    EXPECT_EQ(calls("SND_PlaySoundAliasWithParams").size(), c.plays ? 1u : 0u);
  }
  // Nothing to queue without a list or an origin.
  SND_StandInResetClientState();
  // The time 1049 is acceptable, so only the missing origin or list can keep these two out of the
  // queue.
  CG_QueueSoundAliasAt(0, nullptr, &list_, 1049);
  CG_QueueSoundAliasAt(0, at, nullptr, 1049);
  EXPECT_TRUE(SND_StandInSpeedSounds().empty());
}

TEST_F(SoundPlay, AFadeNamesTheListsAliasOnTheEntity) {
  // A real voice of the list's alias on entity 12 (and one on entity 13).
  SndTest_RecordRequests(false);
  SndTest_SetPickFirstAlias(false);
  SND_StartFrontEndForTest();
  SndTestAliases aliases;
  const SoundAliasList* playing = aliases.make("test_list");
  const int32_t handle = SND_PlaySoundAliasAtOrigin(playing->head, 12, nullptr, 0, 0, 0);
  const int32_t other = SND_PlaySoundAliasAtOrigin(playing->head, 13, nullptr, 0, 0, 0);
  ASSERT_GT(handle, 0);
  // Neither a null list nor, below, a list without a name gives the fade anything to match, so the
  // voice keeps its goal of 1.
  CG_FadeOutEntitySound(0, 12, nullptr, 250);
  SoundAliasList unnamed{};
  CG_FadeOutEntitySound(0, 12, &unnamed, 250);
  EXPECT_EQ(SND_GetVoice(SND_FindVoiceByHandle(handle))->volumeFade.goal, 1.0f) << "no name fades nothing";
  // The fixture's list is a different object from the one playing and shares only the name
  // "test_list", so the match is by name.
  CG_FadeOutEntitySound(0, 12, &list_, 250);
  const SoundVoice* v = SND_GetVoice(SND_FindVoiceByHandle(handle));
  EXPECT_EQ(v->volumeFade.goal, 0.0f);
  // A negative rate lowers the volume step by step towards the goal of 0 instead of cutting it.
  EXPECT_LT(v->volumeFade.rate, 0.0f);
  EXPECT_EQ(SND_GetVoice(SND_FindVoiceByHandle(other))->volumeFade.goal, 1.0f) << "only the entity's voice";
  // Closes the front end that this test alone started, before TearDown resets the shared state.
  SND_ShutdownFrontEnd();
}

struct ParamCall {
  int32_t entity;
  float value;
  int32_t index;
};
// The setter is a plain function pointer without a context argument, so its calls are collected
// here. Each case clears the list first.
std::vector<ParamCall> g_params;
void recordParam(int32_t entity, float value, int32_t index) { g_params.push_back({entity, value, index}); }

// The low 16 bits are the index. The high 16 bits, divided by 65535, are the fraction of the way
// from the minimum to the maximum. For 13107 that is 0.2, and from 1 down to 0 it gives 1 + 0.2 *
// (0 - 1) = 0.8. Dividing by 65535 lets 0xFFFF reach the maximum exactly.
TEST_F(SoundPlay, APackedParameterMapsBetweenItsMinimumAndMaximum) {
  struct Case {
    uint32_t packed;
    float minimum, maximum;
    float value;
    int32_t index;
  };
  const Case cases[] = {
      {0x00000007u, 0.5f, 2.0f, 0.5f, 7},
      {0xFFFF0007u, 0.5f, 2.0f, 2.0f, 7},
      {(32768u << 16) | 300u, 0.0f, 1.0f, 32768.0f / 65535.0f, 300},
      {0xFFFFFFFFu, -1.0f, 1.0f, 1.0f, 0xFFFF},
      {(13107u << 16) | 1u, 1.0f, 0.0f, 0.8f, 1},  // a minimum above the maximum runs backwards
  };
  for (const Case& c : cases) {
    g_params.clear();
    // The maximum is passed before the minimum. Swapping the two would turn the range round
    // without any compile error.
    CG_SetEntitySoundParam(0, 21, c.packed, recordParam, c.maximum, c.minimum);
    ASSERT_EQ(g_params.size(), 1u);
    EXPECT_EQ(g_params[0].entity, 21);
    EXPECT_NEAR(g_params[0].value, c.value, 1e-6f) << std::hex << c.packed;
    EXPECT_EQ(g_params[0].index, c.index);
  }
  g_params.clear();
  // Without a setter the call does nothing; the list stays empty.
  CG_SetEntitySoundParam(0, 21, 5u, nullptr, 1.0f, 0.0f);
  EXPECT_TRUE(g_params.empty());
}

}  // namespace
