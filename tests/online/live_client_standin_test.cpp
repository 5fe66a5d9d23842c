// The online stand-in as the client side drives it: the online check before
// a co-operative launch, refused and allowed, then a level's presence, its
// stats, leaderboards and achievement; and the lobby ids a join is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/com_stats.h"
#include "online/live_profile.h"
#include "online/live_public.h"
#include "online/live_standin.h"

namespace {

class OnlineClientStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    Live_StandInReset();
    Live_StandInRecorder().clear();
    Live_StandInRecorder().enable(true);
  }
  void TearDown() override {
    Live_StandInRecorder().enable(false);
    Live_StandInRecorder().clear();
    // The persistent data case sets this flag; left at 1, its opening "stats not read" check would
    // fail on a repeated run.
    if (LiveStorageStats* stats = LiveStorage_GetStats(0)) stats->statsFetched = 0;
    Live_StandInReset();
  }
};

// The client's check: when refused, the pop-up with the reason; when
// allowed, the level's presence and its data.
void onlineCheck(int32_t controller) {
  int32_t reason = -1;
  if (!Live_CheckOnlinePlayAllowed(controller, &reason)) {
    Live_ShowBlockReasonPopup(controller, reason, 1, false);
    return;
  }
  Live_SetMissionPresence("testlevel");
  uint8_t* data = nullptr;
  LiveStorage_GetPersistentDataBuffer(&data, controller);
  // The buffer call's result is ignored: only its place in the recorded order counts here.
  LB_RecordScore(controller, "lb_campaign", 77);
  LB_WriteLeaderboards(controller);
  Live_GiveAchievement(controller, "ACH_FIRST");
  Live_SetConfigText(controller, "config text");
}

TEST_F(OnlineClientStandIn, AnOnlineCheckIsRecordedInOrderWithTheAnswersOfServicesThatAllowEverything) {
  struct Case {
    int32_t blockReason;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0,
       {"Live_CheckOnlinePlayAllowed 0", "Live_SetMissionPresence testlevel", "LiveStorage_GetPersistentDataBuffer 0",
        "LB_RecordScore 0 \"lb_campaign\" 77", "LB_WriteLeaderboards 0", "Live_GiveAchievement 0 \"ACH_FIRST\"",
        "Live_SetConfigText 0 config text"}},
      {LIVE_BLOCK_NOT_SIGNED_IN, {"Live_CheckOnlinePlayAllowed 0", "Live_ShowBlockReasonPopup 0 1 1 0"}},
  };
  for (const Case& c : cases) {
    Live_StandInSetOnlineBlockReason(c.blockReason);
    // Cleared for each case, since the comparison below is of the whole recording: a refused check
    // must leave exactly two lines, with none from the allowed case before it.
    Live_StandInRecorder().clear();
    onlineCheck(0);
    EXPECT_EQ(Live_StandInRecorder().lines(), c.calls) << c.blockReason;
  }
  // Still the allowed case's text, because the refused check returned before reaching
  // Live_SetConfigText.
  EXPECT_STREQ(Live_StandInGetConfigText(), "config text");
  Live_SetConfigText(1, "second controller");
  EXPECT_STREQ(Live_StandInGetConfigText(), "config text") << "only the primary controller's presence";

  LiveClanData clan{};
  // A non-empty tag to start with, so the empty one below proves that the failed call cleared it.
  clan.tag[0] = 'x';
  EXPECT_FALSE(Live_GetClanData(0, &clan));
  EXPECT_STREQ(clan.tag, "") << "no clan";
  EXPECT_FALSE(Live_OpenServicesDialog(0));
  // The loop ended on the refused case, whose popup line shows reason 1: 1 << 1 = 2.
  EXPECT_EQ(Live_ComputeOnlineBlockReasons(0), 2u) << "the refused reason's bit, the last block set";
}

TEST_F(OnlineClientStandIn, ThePersistentDataIsTheStatsBuffersOnceTheStatsAreRead) {
  LiveStorageStats* stats = LiveStorage_GetStats(0);
  ASSERT_NE(stats, nullptr);
  // A non-null marker that is never dereferenced; it shows that a failed call writes null.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  EXPECT_FALSE(LiveStorage_GetPersistentDataBuffer(&data, 0)) << "stats not read";
  EXPECT_EQ(data, nullptr);
  stats->statsFetched = 1;
  ASSERT_TRUE(LiveStorage_GetPersistentDataBuffer(&data, 0));
  // The player data is the last 8188 bytes of the stats buffer.
  EXPECT_EQ(data + STATS_DATA_SIZE, stats->statsBuffer + STATS_BUFFER_SIZE);
  EXPECT_EQ(STATS_DATA_SIZE, 8188);
}

TEST_F(OnlineClientStandIn, ALobbyIdIsDecimalDigitsWithinSixtyFourBits) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t id;
  };
  const Case cases[] = {
      {"109775241234567890", true, 109775241234567890ull},
      {"0", true, 0},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"18446744073709551616", false, 0},  // one past 64 bits
      {"000000000000000000001", false, 0},  // 21 digits
      {"", false, 0},
      {"-5", false, 0},
      {"12 34", false, 0},
      {"12a", false, 0},
  };
  for (const Case& c : cases) {
    // 99 is no case's answer, so a refused text must overwrite it with 0. "0" gives the same id,
    // and only the return value tells the two apart.
    uint64_t id = 99;
    EXPECT_EQ(Live_ParseSteamLobbyId(c.text, &id), c.ok) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
  EXPECT_FALSE(Live_ParseSteamLobbyId(nullptr, nullptr));
  EXPECT_TRUE(Live_JoinSteamLobby(5));
  // The whole recording is one line, so the parses above add nothing to it.
  EXPECT_EQ(Live_StandInRecorder().lines(), std::vector<std::string>{"Live_JoinSteamLobby 5"});
}

}  // namespace
