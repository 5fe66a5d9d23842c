// The local channel alone: the ring's numbering and its limits, the text
// queue's limits and acknowledgements, and what one delivery hands over in
// which order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "localchan/lchan.h"
#include "platform/win/sys_threads.h"

namespace {

// Texts and commands share one list, so that a test sees their order relative to each other. The
// receiver's lambdas capture nothing and therefore need it at file scope; SetUp empties it.
std::vector<std::string> g_calls;

const LChanReceiver RECORDING{
    [](int32_t, const char* text) { g_calls.push_back(std::string("text ") + text); },
    [](int32_t, const UserCmd& cmd) { g_calls.push_back("cmd " + std::to_string(cmd.serverTime)); },
};

// Everything but serverTime is zero, so that value serves as the mark by which a test recognizes a
// command.
UserCmd command(int32_t serverTime) {
  UserCmd cmd{};
  cmd.serverTime = serverTime;
  return cmd;
}

class LocalChannel : public ::testing::Test {
 protected:
  // The critical sections must exist before the first LChan_Init, and once for the suite is
  // enough; the channel itself is set up anew for each test.
  static void SetUpTestSuite() { Sys_InitCriticalSections(); }
  void SetUp() override {
    LChan_Init();
    g_calls.clear();
  }
  // Some tests shut the channel down themselves, so this can be the second shutdown in a row and
  // has to be harmless then.
  void TearDown() override { LChan_Shutdown(); }
};

TEST_F(LocalChannel, TheRingKeepsTheNewest64AndAnswersWhatANumberIs) {
  // Numbers start at 1. Each command carries 1000 plus its number, which lets a read prove it
  // found the right slot and not just a filled one.
  for (int32_t i = 1; i <= 65; ++i) EXPECT_EQ(LChan_QueueUserCmd(0, command(1000 + i)), i);
  struct Case {
    int32_t number;
    LChanCmdRead read;
  };
  // With 65 made and 64 kept, the oldest readable number is 65 - 64 + 1 = 2. Numbers at or below
  // 1, zero and negatives included, are gone; those above 65 are not made yet.
  const Case cases[] = {
      {65, LCHAN_CMD_READ},      {2, LCHAN_CMD_READ},     {1, LCHAN_CMD_GONE},
      {0, LCHAN_CMD_GONE},       {-3, LCHAN_CMD_GONE},    {66, LCHAN_CMD_NOT_MADE},
  };
  for (const Case& c : cases) {
    UserCmd out{};
    // Starts at a value no ring reports, to show that the newest number is written even when the
    // read is refused.
    int32_t newest = -1;
    EXPECT_EQ(LChan_ReadUserCmd(0, c.number, &out, &newest), c.read) << c.number;
    EXPECT_EQ(newest, 65) << c.number;
    if (c.read == LCHAN_CMD_READ) {
      EXPECT_EQ(out.serverTime, 1000 + c.number);
    }
  }
  // A local client the channel has no ring for.
  EXPECT_EQ(LChan_QueueUserCmd(LCHAN_MAX_CLIENTS, command(1)), 0);
  // A refused read may be given no destination at all.
  EXPECT_EQ(LChan_ReadUserCmd(-1, 1, nullptr), LCHAN_CMD_GONE);
  // Clearing restarts the numbering, so number 1 turns from gone into not made.
  LChan_ClearUserCmds(0);
  EXPECT_EQ(LChan_GetCmdNumber(0), 0);
  EXPECT_EQ(LChan_ReadUserCmd(0, 1, nullptr), LCHAN_CMD_NOT_MADE);
}

TEST_F(LocalChannel, AFullTextQueueRefusesAndAnOverlongTextIsCut) {
  for (int32_t i = 0; i < LCHAN_TEXT_SLOTS; ++i) ASSERT_TRUE(LChan_QueueText(0, "n 1"));
  EXPECT_FALSE(LChan_QueueText(0, "one too many"));
  EXPECT_EQ(LChan_GetTextSequence(0), LCHAN_TEXT_SLOTS) << "nothing was queued";
  char text[LCHAN_TEXT_BYTES];
  // Taking the oldest text acknowledges it, and that is what makes room: a slot is in use from
  // queueing until its text is acknowledged.
  ASSERT_TRUE(LChan_TakeText(0, text));
  EXPECT_TRUE(LChan_QueueText(0, std::string(200, 'x').c_str())) << "a taken text frees its slot";
  // The refused text used up no number, so the long one is LCHAN_TEXT_SLOTS + 1.
  ASSERT_TRUE(LChan_CopyText(0, LCHAN_TEXT_SLOTS + 1, text));
  EXPECT_EQ(std::string(text), std::string(LCHAN_TEXT_CHARS, 'x'));
  // Numbers 1 and LCHAN_TEXT_SLOTS + 1 fall on the same slot, so the older text can no longer be
  // copied.
  EXPECT_FALSE(LChan_CopyText(0, 1, text)) << "its slot was refilled";
  EXPECT_FALSE(LChan_CopyText(0, LCHAN_TEXT_SLOTS + 2, text)) << "not queued yet";
}

TEST_F(LocalChannel, OnlyANumberBetweenTheAcknowledgeAndTheSequenceMovesTheAcknowledge) {
  for (int32_t i = 0; i < 5; ++i) LChan_QueueText(0, "t");
  char out[2][LCHAN_TEXT_BYTES];
  // Five are waiting but the output has room for two, so the acknowledge stops at 2 and three
  // remain.
  ASSERT_EQ(LChan_TakeTexts(0, out, 2), 2);
  struct Case {
    int32_t number;
    bool moves;
    int32_t acknowledge;
  };
  // The cases build on each other and must stay in this order. From an acknowledge of 2 and a
  // sequence of 5, 1 is too old and 6 was never queued. Both ends count as valid, so repeating 4
  // still succeeds.
  for (const Case c : {Case{1, false, 2}, Case{6, false, 2}, Case{4, true, 4}, Case{4, true, 4}, Case{5, true, 5}})
    EXPECT_EQ(LChan_AcknowledgeTexts(0, c.number), c.moves) << c.number;
  EXPECT_EQ(LChan_GetTextAcknowledge(0), 5);
  EXPECT_EQ(LChan_TakeTexts(0, out, 2), 0);
}

TEST_F(LocalChannel, ADeliveryRunsTheTextsThenTheNewest32CommandsInOrder) {
  LChan_QueueText(0, "a");
  LChan_QueueText(0, "b");
  for (int32_t i = 1; i <= 40; ++i) LChan_QueueUserCmd(0, command(i));
  LChan_DeliverCommands(0, RECORDING);
  std::vector<std::string> expected{"text a", "text b"};
  // Of 40 commands the newest 32 run, which starts at 40 - 32 + 1 = 9. The first eight are skipped
  // for good, as the last delivered number moves to 40.
  for (int32_t i = 9; i <= 40; ++i) expected.push_back("cmd " + std::to_string(i));
  EXPECT_EQ(g_calls, expected);
  EXPECT_EQ(LChan_GetLastDeliveredCmd(0), 40);
  EXPECT_EQ(LChan_GetTextAcknowledge(0), 2);
  // Nothing new: nothing runs again.
  g_calls.clear();
  LChan_DeliverCommands(0, RECORDING);
  EXPECT_TRUE(g_calls.empty());
  // A receiver without members drops what it takes, and still counts it.
  LChan_QueueText(0, "c");
  LChan_QueueUserCmd(0, command(41));
  // The members are empty here, so delivery must check each before calling it.
  LChan_DeliverCommands(0, LChanReceiver{});
  EXPECT_EQ(LChan_GetTextAcknowledge(0), 3);
  EXPECT_EQ(LChan_GetLastDeliveredCmd(0), 41);
}

TEST_F(LocalChannel, AHeldDeliveryHandsOverNothingUntilReleased) {
  LChan_SetDeliveryHeld(0, true);
  // Queueing goes on during a hold; only the hand-over stops, and neither counter moves, so
  // nothing is lost when the hold ends.
  LChan_QueueText(0, "a");
  LChan_QueueUserCmd(0, command(7));
  LChan_DeliverCommands(0, RECORDING);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(LChan_GetTextAcknowledge(0), 0);
  EXPECT_EQ(LChan_GetLastDeliveredCmd(0), 0);
  LChan_SetDeliveryHeld(0, false);
  LChan_DeliverCommands(0, RECORDING);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"text a", "cmd 7"}));
}

TEST_F(LocalChannel, APublishedPlayerStateIsTakenOnceAndTheNewestWins) {
  PlayerState ps{};
  PlayerState out{};
  EXPECT_FALSE(LChan_TakePlayerState(0, &out)) << "nothing published yet";
  ps.commandTime = 100;
  LChan_PublishPlayerState(0, ps);
  ps.commandTime = 150;
  // Overwrites the state with time 100 before anyone took it: there is one state per slot, not a
  // queue.
  LChan_PublishPlayerState(0, ps);
  ASSERT_TRUE(LChan_TakePlayerState(0, &out));
  EXPECT_EQ(out.commandTime, 150);
  EXPECT_FALSE(LChan_TakePlayerState(0, &out)) << "taken already";
  EXPECT_FALSE(LChan_TakePlayerState(1, &out)) << "slots are per client number";
  ps.commandTime = 7;
  LChan_PublishPlayerState(LCHAN_PLAYER_STATE_SLOTS, ps);
  LChan_PublishPlayerState(-1, ps);
  EXPECT_FALSE(LChan_TakePlayerState(LCHAN_PLAYER_STATE_SLOTS, &out));
  EXPECT_EQ(out.commandTime, 150) << "a number without a slot writes nothing";
}

TEST_F(LocalChannel, TheLocalPlayerStateIsCopiedOnlyOnceWrittenAndUntilDropped) {
  PlayerState ps{};
  PlayerState out{};
  // A mark that a refused copy must leave untouched.
  out.commandTime = -1;
  EXPECT_FALSE(LChan_CopyLocalPlayerState(0, &out)) << "the client wrote none yet";
  EXPECT_EQ(out.commandTime, -1) << "a refused copy writes nothing";
  ps.commandTime = 300;
  LChan_SetLocalPlayerState(0, ps);
  for (int32_t read = 0; read < 2; ++read) {
    ASSERT_TRUE(LChan_CopyLocalPlayerState(0, &out)) << "a copy is no take: read " << read;
    EXPECT_EQ(out.commandTime, 300);
  }
  LChan_SetLocalPlayerState(LCHAN_MAX_CLIENTS, ps);
  EXPECT_FALSE(LChan_CopyLocalPlayerState(LCHAN_MAX_CLIENTS, &out)) << "no record past the local clients";
  EXPECT_FALSE(LChan_CopyLocalPlayerState(-1, &out));
  LChan_DropLocalPlayerState(0);
  EXPECT_FALSE(LChan_CopyLocalPlayerState(0, &out));
  // Written again so that the shutdown has a record to forget, since the drop above already
  // removed the first.
  LChan_SetLocalPlayerState(0, ps);
  LChan_Shutdown();
  EXPECT_FALSE(LChan_CopyLocalPlayerState(0, &out)) << "the channel's shutdown forgets it";
}

TEST_F(LocalChannel, EachServerClientHoldsItsNewestCommandUntilCleared) {
  struct Case {
    int32_t clientNum;
    int32_t serverTime;  // what a read of the number then gives
  };
  LChan_SetHeldUserCmd(0, command(50));
  LChan_SetHeldUserCmd(0, command(100));
  LChan_SetHeldUserCmd(1, command(70));
  LChan_SetHeldUserCmd(LCHAN_HELD_CMD_SLOTS, command(9));
  LChan_SetHeldUserCmd(-1, command(9));
  const Case cases[] = {{0, 100}, {1, 70}, {LCHAN_HELD_CMD_SLOTS, 0}, {-1, 0}};
  for (const Case& c : cases) {
    // The -5 must be overwritten in all cases: a number without a slot yields a zeroed command
    // rather than leaving the caller's value.
    UserCmd out = command(-5);
    LChan_GetHeldUserCmd(c.clientNum, &out);
    EXPECT_EQ(out.serverTime, c.serverTime) << c.clientNum;
  }
  LChan_ClearHeldUserCmds();
  UserCmd out = command(-5);
  LChan_GetHeldUserCmd(0, &out);
  EXPECT_EQ(out.serverTime, 0);
}

TEST_F(LocalChannel, AnEntityModelIsReadWithItsChangeUntilReplaced) {
  // Only the addresses matter. The channel stores the pointer and hands the same one back, so
  // these must be two distinct objects.
  static const int modelA = 0, modelB = 0;
  EXPECT_EQ(LChan_GetSnapshotEntityModel(8), nullptr) << "no server instance reaches the channel by itself";
  EXPECT_FALSE(LChan_SnapshotEntityModelChanged(8));
  LChan_PublishSnapshotEntityModel(8, &modelA, false);
  LChan_PublishSnapshotEntityModel(9, &modelB, true);
  EXPECT_EQ(LChan_GetSnapshotEntityModel(8), &modelA);
  EXPECT_FALSE(LChan_SnapshotEntityModelChanged(8));
  EXPECT_EQ(LChan_GetSnapshotEntityModel(9), &modelB);
  EXPECT_TRUE(LChan_SnapshotEntityModelChanged(9));
  LChan_PublishSnapshotEntityModel(int32_t(MAX_GENTITIES), &modelA, true);
  EXPECT_EQ(LChan_GetSnapshotEntityModel(int32_t(MAX_GENTITIES)), nullptr);
  EXPECT_FALSE(LChan_SnapshotEntityModelChanged(-1));
  LChan_Shutdown();
  EXPECT_EQ(LChan_GetSnapshotEntityModel(9), nullptr);
  EXPECT_FALSE(LChan_SnapshotEntityModelChanged(9));
}

// Builds a queue holding one text at offset 0. used counts the terminating zero as well, so
// "first" gives 6. The offset's slot is the sequence masked by the queue size, which works only
// while that size is a power of two. The text must fit q.text.
ReliableCommandQueue queueOf(int32_t sequence, int32_t acknowledge, const char* text) {
  ReliableCommandQueue q{};
  q.sequence = sequence;
  q.acknowledge = acknowledge;
  q.used = int32_t(std::strlen(text) + 1);
  std::memcpy(q.text, text, size_t(q.used));
  q.offsets[sequence & (SV_MAX_RELIABLE_COMMANDS - 1)] = 0;
  return q;
}

TEST_F(LocalChannel, AHandOverIsTakenOnceWholeAndTheNewestReplacesOneNotTaken) {
  static ReliableCommandQueue out;
  EXPECT_FALSE(LChan_TakeReliableCommands(0, &out)) << "nothing handed over yet";
  LChan_HandOverReliableCommands(0, queueOf(1, 0, "first"));
  // The first hand-over is replaced as a whole, not merged: sequence, acknowledge and text must
  // all come from this one.
  LChan_HandOverReliableCommands(0, queueOf(2, 1, "second"));
  ASSERT_TRUE(LChan_PeekReliableCommands(0, &out));
  ASSERT_TRUE(LChan_TakeReliableCommands(0, &out)) << "a peek takes nothing";
  EXPECT_EQ(out.sequence, 2);
  EXPECT_EQ(out.acknowledge, 1);
  EXPECT_STREQ(out.text, "second");
  EXPECT_FALSE(LChan_TakeReliableCommands(0, &out)) << "taken already";
  EXPECT_FALSE(LChan_PeekReliableCommands(0, &out));

  LChan_HandOverReliableCommands(1, queueOf(5, 4, "other"));
  EXPECT_FALSE(LChan_TakeReliableCommands(0, &out)) << "slots are per client number";
  LChan_DropReliableCommands(1);
  EXPECT_FALSE(LChan_TakeReliableCommands(1, &out)) << "a dropped hand-over is gone";
  for (int32_t n : {-1, LCHAN_RELIABLE_SLOTS}) {
    LChan_HandOverReliableCommands(n, queueOf(9, 8, "none"));
    EXPECT_FALSE(LChan_TakeReliableCommands(n, &out)) << n;
  }
  EXPECT_FALSE(LChan_TakeReliableCommands(0, nullptr));
}

TEST_F(LocalChannel, APublishedConfigstringTableIsTakenOnceAndADropForgetsIt) {
  static uint32_t table[LCHAN_CONFIGSTRINGS];
  static uint32_t out[LCHAN_CONFIGSTRINGS];
  EXPECT_FALSE(LChan_TakeConfigstrings(out));
  // No entry is 0 and no two are alike, so a shifted or partial copy would show; entry 7 is 7 * 3
  // + 1 = 22.
  for (int32_t i = 0; i < LCHAN_CONFIGSTRINGS; ++i) table[i] = uint32_t(i * 3 + 1);
  LChan_PublishConfigstrings(table);
  table[7] = 0;  // the server's table moves on: the channel keeps its copy
  ASSERT_TRUE(LChan_TakeConfigstrings(out));
  EXPECT_EQ(out[7], 22u);
  EXPECT_EQ(out[LCHAN_CONFIGSTRINGS - 1], uint32_t((LCHAN_CONFIGSTRINGS - 1) * 3 + 1));
  EXPECT_FALSE(LChan_TakeConfigstrings(out)) << "taken already";
  LChan_PublishConfigstrings(table);
  LChan_DropConfigstrings();
  EXPECT_FALSE(LChan_TakeConfigstrings(out));
  LChan_PublishConfigstrings(nullptr);
  EXPECT_FALSE(LChan_TakeConfigstrings(out)) << "no table publishes nothing";
}

// Puts something into most kinds of channel state first, then checks that one shutdown resets
// them, so state added to the channel belongs in both halves.
TEST_F(LocalChannel, InitAndShutdownLeaveNothingBehind) {
  LChan_QueueText(0, "a");
  LChan_QueueUserCmd(0, command(7));
  LChan_SetDeliveryHeld(0, true);
  LChan_PublishServerTime(1234);
  LChan_PublishPlayerState(0, PlayerState{});
  LChan_WriteSnapshotEntityState(5)->eType = 3;
  LChan_HandOverReliableCommands(0, queueOf(1, 0, "a"));
  static uint32_t table[LCHAN_CONFIGSTRINGS];
  LChan_PublishConfigstrings(table);
  EXPECT_EQ(LChan_GetServerTime(), 1234);
  LChan_Shutdown();
  EXPECT_EQ(LChan_GetCmdNumber(0), 0);
  EXPECT_EQ(LChan_GetTextSequence(0), 0);
  EXPECT_FALSE(LChan_IsDeliveryHeld(0));
  EXPECT_EQ(LChan_GetServerTime(), 0);
  PlayerState out{};
  EXPECT_FALSE(LChan_TakePlayerState(0, &out));
  EXPECT_EQ(LChan_GetSnapshotEntityState(5)->eType, 0);
  // An entity number without a record gives null for reading and for writing, so callers with an
  // unchecked number must test the pointer.
  EXPECT_EQ(LChan_GetSnapshotEntityState(int32_t(MAX_GENTITIES)), nullptr);
  EXPECT_EQ(LChan_WriteSnapshotEntityState(-1), nullptr);
  static ReliableCommandQueue queue;
  EXPECT_FALSE(LChan_TakeReliableCommands(0, &queue));
  EXPECT_FALSE(LChan_TakeConfigstrings(table));
}

}  // namespace
