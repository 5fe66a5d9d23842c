// Configstrings and reliable server commands: the table's rules, the queue's
// limits, the hand-over to the client's copy, and the queue in a level save
// (including saves that cannot be right).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_start.h"
#include "client/cl_messages.h"
#include "client/cl_public.h"
#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"
#include "core/memory/memfile.h"
#include "renderer/front/r_world.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "server/sv_client.h"
#include "server/sv_client_controls.h"
#include "server/sv_commands.h"
#include "server/sv_configstrings.h"
#include "support/expect_error.h"

namespace {

constexpr int32_t SERVER_STATE_LOADING = 1;
constexpr int32_t SERVER_STATE_GAME = 2;

// Starts with client 0 active in a running game and an empty queue. Tests send through the server
// calls, look at the waiting commands with queue() and pending(), and use handOver() to see what
// the client executes.
class SvReliableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    SV_StandInResetClients();
    SV_StandInSetServerState(SERVER_STATE_GAME);
    SV_GetClient(0)->state = SV_CLIENT_ACTIVE;
    CG_ClearServerCommandState();
    CG_StandInClearExecutedServerCommands();
    // Comes after ScrString_Init because the table's slots hold script strings, even the empty
    // ones.
    SV_InitConfigstrings();
  }
  void TearDown() override {
    SV_ClearConfigstrings();
    SV_StandInResetClients();
    CG_ClearServerCommandState();
    CG_StandInClearExecutedServerCommands();
    // The client's handles (taken at each hand-over) and the client game's
    // table (its "cs" commands) hold strings of the table.
    CL_ReleaseConfigStringHandles();
    CG_ReleaseConfigstrings();
    ScrString_Shutdown();
    ScrTest_StopEngine();
  }
  static ReliableCommandQueue& queue() { return SV_GetClient(0)->reliable; }
  // The sequence counts the commands queued and acknowledge those already handed over; the
  // difference is what still waits. With one command handed over and two added, that is 3 - 1 = 2.
  static int32_t pending() { return queue().sequence - queue().acknowledge; }
  static std::string configstring(int32_t index) {
    char buffer[SV_MAX_CONFIGSTRING_CHARS];
    SV_GetConfigstring(index, buffer, sizeof(buffer));
    return buffer;
  }
  // What the client executes from the next hand-over.
  static std::vector<std::string> handOver() {
    // The list is cleared first so that the result holds this hand-over alone. The three steps
    // below must run in this order: the server gives its queue away, the client takes it, the
    // client game executes it.
    CG_StandInClearExecutedServerCommands();
    SV_HandOverReliableCommands();
    CL_ReceiveHandOver();
    CG_ExecuteNewServerCommands(0);
    return CG_StandInExecutedServerCommands();
  }
  // Runs the call, expects an error of code 1 and returns its message. The expectation is not
  // fatal, so the test goes on and compares the text as well.
  static std::string errorOf(const std::function<void()>& fn) {
    std::string text;
    EXPECT_EQ(ExpectComError(fn, &text), 1);
    return text;
  }
};

TEST_F(SvReliableTest, ASetConfigstringReachesTheClientCopyAsCsWithTheNextHandOver) {
  SV_SetConfigstring(12, "Mixed Case %d");
  EXPECT_EQ(configstring(12), "Mixed Case %d");
  EXPECT_EQ(pending(), 1);
  EXPECT_EQ(handOver(), (std::vector<std::string>{"cs 12 Mixed Case .d"})) << "'%' arrives as '.'";
  EXPECT_STREQ(CG_GetConfigString(12), "Mixed Case .d");
  EXPECT_EQ(pending(), 0) << "the hand-over empties the queue";
  EXPECT_EQ(queue().used, 0);
  // The comparison is with the server's own text, which still has its '%'. Comparing with the
  // changed text at the client would send the string again on each call.
  SV_SetConfigstring(12, "Mixed Case %d");
  EXPECT_EQ(pending(), 0) << "the same text sends nothing";
  EXPECT_TRUE(handOver().empty());
}

TEST_F(SvReliableTest, CaseIsKeptBelow2386AndLoweredFromIt) {
  struct Case {
    int32_t index;
    const char* stored;
  };
  // The middle two indices sit on either side of the boundary. Both ways of reading a slot must
  // agree on the stored text.
  for (const Case& c : {Case{0, "Model_A"}, Case{2385, "Model_A"}, Case{2386, "model_a"}, Case{5471, "model_a"}}) {
    SV_SetConfigstring(c.index, "Model_A");
    EXPECT_EQ(configstring(c.index), c.stored) << c.index;
    EXPECT_STREQ(ScrString_GetText(SV_GetConfigstringConst(c.index)), c.stored) << c.index;
  }
  // The command carries the text as given, whatever the table keeps.
  const std::vector<std::string> sent = handOver();
  // Commands arrive in the order of the calls, so entry 2 belongs to index 2386.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], "cs 2386 Model_A");
  // The lower-cased slot compares with what it keeps: its own text sends
  // nothing, the mixed-case text again is a change.
  SV_SetConfigstring(2386, "model_a");
  EXPECT_EQ(pending(), 0);
  SV_SetConfigstring(2386, "Model_A");
  EXPECT_EQ(pending(), 1);
}

TEST_F(SvReliableTest, A1015CharacterTextIsAcceptedAnd1016AreRefused) {
  // With a four-digit index the prefix "cs 2386 " has 8 characters, so the longest accepted text
  // makes a command of 1023 characters, or 1024 bytes with its terminator.
  const std::string fits(1015, 'x');
  SV_SetConfigstring(40, fits.c_str());
  EXPECT_EQ(configstring(40), fits);
  const std::string tooLong(1016, 'y');
  // The length is checked before anything is stored or sent, so a refused text leaves both the
  // slot and the queue alone.
  EXPECT_EQ(errorOf([&] { SV_SetConfigstring(40, tooLong.c_str()); }),
            "max config string length exceeded for " + tooLong);
  EXPECT_EQ(configstring(40), fits) << "the slot keeps its old string";
  EXPECT_EQ(pending(), 1) << "only the accepted change was sent";
}

TEST_F(SvReliableTest, AnIndexOutsideTheTableRaisesTheBadIndexError) {
  char buffer[8];
  // One index below the table, the first one past its end and one far beyond it. All three calls
  // refuse them, each naming itself in the message.
  for (int32_t index : {-1, SV_MAX_CONFIGSTRINGS, 1 << 30}) {
    const std::string n = std::to_string(index);
    EXPECT_EQ(errorOf([&] { SV_SetConfigstring(index, "a"); }), "SV_SetConfigstring: bad index " + n + "\n");
    EXPECT_EQ(errorOf([&] { SV_GetConfigstring(index, buffer, sizeof(buffer)); }),
              "SV_GetConfigstring: bad index " + n + "\n");
    EXPECT_EQ(errorOf([&] { SV_GetConfigstringConst(index); }), "SV_GetConfigstringConst: bad index " + n + "\n");
  }
}

TEST_F(SvReliableTest, GetCutsToTheBufferAndAClearedServerHoldsNothing) {
  SV_SetConfigstring(7, "abcdef");
  char small[4] = {'?', '?', '?', '?'};
  // A size of 4 leaves room for three characters and the terminator.
  SV_GetConfigstring(7, small, sizeof(small));
  EXPECT_STREQ(small, "abc");
  SV_GetConfigstring(7, small, 0);
  EXPECT_STREQ(small, "abc") << "a zero size writes nothing";
  // A null text is stored as an empty string.
  SV_SetConfigstring(8, nullptr);
  EXPECT_EQ(configstring(8), "");
  EXPECT_EQ(SV_GetConfigstringConst(8), SV_GetConfigstringConst(9)) << "every empty slot is the one empty string";

  SV_ClearConfigstrings();
  EXPECT_FALSE(SV_ConfigstringsActive());
  // With the table cleared the handle is 0, unlike an empty slot of an active table, which holds
  // the handle of the empty string. Code that tests for an empty slot must tell the two apart.
  EXPECT_EQ(SV_GetConfigstringConst(7), 0u);
  EXPECT_EQ(configstring(7), "");
  // The first set call has left a command waiting, so the count is compared with itself and not
  // with 0.
  const int32_t before = pending();
  SV_SetConfigstring(7, "ignored");
  EXPECT_EQ(configstring(7), "") << "nothing is stored while the server is cleared";
  EXPECT_EQ(pending(), before);
  SV_InitConfigstrings();
  EXPECT_EQ(configstring(7), "");
}

TEST_F(SvReliableTest, ClearingReleasesEveryString) {
  SV_SetConfigstring(100, "held_only_by_the_table");
  // No hand-over runs in this test, so the client takes no handle and the table is the string's
  // sole holder. The getter's result is borrowed too: the test releases nothing, and the string is
  // still gone after the clear.
  const ScrString n = SV_GetConfigstringConst(100);
  EXPECT_EQ(ScrString_Find("held_only_by_the_table"), n);
  SV_ClearConfigstrings();
  EXPECT_EQ(ScrString_Find("held_only_by_the_table"), 0u);
  EXPECT_EQ(ScrString_Find(""), 0u) << "the kept empty string goes too";
}

TEST_F(SvReliableTest, ChangesAreSentOnlyInGameToAnActiveClient) {
  SV_StandInSetServerState(SERVER_STATE_LOADING);
  // Two conditions are tried one at a time: first an active client while the server is loading,
  // then a server in game whose client is free. Either one is enough to stop the sending.
  SV_SetConfigstring(1, "while loading");
  EXPECT_EQ(pending(), 0);
  SV_StandInSetServerState(SERVER_STATE_GAME);
  SV_GetClient(0)->state = SV_CLIENT_FREE;
  SV_SetConfigstring(1, "inactive client");
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(configstring(1), "inactive client") << "stored all the same";
}

TEST_F(SvReliableTest, The128thPendingCommandIsAcceptedAndThe129thOverflows) {
  // Each "c" takes 2 bytes, 256 in all, so the limit reached here is the number of commands and
  // not the 5120 bytes of text.
  for (int32_t i = 0; i < SV_MAX_RELIABLE_COMMANDS; ++i) SV_GameSendServerCommand(0, "c");
  EXPECT_EQ(pending(), 128);
  // A copy of the whole queue, compared byte by byte after the error: the overflow has to be found
  // before anything is written.
  const ReliableCommandQueue before = queue();
  EXPECT_EQ(errorOf([] { SV_GameSendServerCommand(0, "c"); }), "Server command overflow");
  EXPECT_EQ(std::memcmp(&before, &queue(), sizeof(before)), 0) << "the queue is as it was";
  EXPECT_EQ(handOver().size(), 128u);
  SV_GameSendServerCommand(0, "after");
  EXPECT_EQ(handOver(), (std::vector<std::string>{"after"}));
}

TEST_F(SvReliableTest, TheTextBytesOverflowAt5120) {
  // 5 commands of 1023 characters (1024 bytes each) fill the 5120 bytes.
  const std::string text(1023, 'z');
  for (int32_t i = 0; i < 5; ++i) SV_GameSendServerCommand(0, text.c_str());
  EXPECT_EQ(queue().used, SV_RELIABLE_TEXT_BYTES);
  // Even an empty command needs one byte for its terminator, and none is left. Five commands are
  // far below the 128 allowed, so this is the text limit alone.
  EXPECT_EQ(errorOf([] { SV_GameSendServerCommand(0, ""); }), "Reliable command buffer overflow");
  EXPECT_EQ(pending(), 5) << "the failed command is not counted";
  EXPECT_EQ(handOver(), std::vector<std::string>(5, text));
}

TEST_F(SvReliableTest, CommandsReachOnlyClientsThatTakeThem) {
  // Client 1 is active but lies beyond the local client count of 1. Neither the broadcast (-1) nor
  // a command addressed to it gets through until the count is 2.
  SV_GetClient(1)->state = SV_CLIENT_ACTIVE;
  SV_GameSendServerCommand(-1, "to all");
  SV_GameSendServerCommand(1, "to the second");
  EXPECT_EQ(pending(), 1);
  EXPECT_EQ(SV_GetClient(1)->reliable.sequence, 0) << "one local client: the second takes none";
  SV_StandInSetLocalClientCount(2);
  SV_GameSendServerCommand(-1, "to both");
  // A client number outside the count is ignored without an error.
  SV_GameSendServerCommand(5, "no such client");
  EXPECT_EQ(pending(), 2);
  // "to both" is the first command client 1 has taken; the two sent earlier were dropped, not kept
  // for later.
  EXPECT_EQ(SV_GetClient(1)->reliable.sequence, 1);
  SV_GetClient(1)->state = SV_CLIENT_FREE;
  SV_GameSendServerCommand(-1, "to the active");
  EXPECT_EQ(SV_GetClient(1)->reliable.sequence, 1) << "the broadcast skips a client not in state 4";
  SV_ClearReliableCounters(SV_GetClient(0));
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(queue().sequence, 0);
}

TEST_F(SvReliableTest, APortalGroupCommandReachesTheRenderersPortalGroups) {
  // A world in memory: cell 0 has one portal in each of the groups 17, 23,
  // 31 and 40, and one in the group of name id 0.
  GfxPortal portals[5]{};
  GfxCell cells[2]{};
  cells[0].portalCount = 5;
  cells[0].portals = portals;
  for (GfxPortal& p : portals) p.targetCell = 1;
  const uint32_t ids[5] = {17, 23, 31, 40, 0};
  GfxPortalGroupPair pairs[5];
  GfxPortalGroup groups[5]{};
  // Group g holds the single pair of cell 0 and portal g, so each portal's flag shows the state of
  // exactly one group.
  for (uint16_t g = 0; g < 5; ++g) {
    pairs[g] = GfxPortalGroupPair{0, g};
    groups[g].pairs = &pairs[g];
    groups[g].pairCount = 1;
    groups[g].nameId = ids[g];
  }
  GfxWorldFront world{};
  world.cellCount = 2;
  world.cells = cells;
  const uint16_t nodes[1] = {1};  // every point lies in cell 0
  world.nodes = nodes;
  world.nodeCount = 1;
  world.portalGroupCount = 5;
  world.portalGroups = groups;
  char error[128] = "";
  ASSERT_TRUE(R_CheckWorld(&world, error, sizeof(error))) << error;
  R_SetWorld(&world);
  // Gives 1 for a disabled portal, 0 for an enabled one and -1 when no group has the id.
  auto disabled = [&](int32_t id) -> int32_t {
    for (int32_t g = 0; g < 5; ++g)
      if (int32_t(ids[g]) == id) return (portals[g].flags & PORTAL_FLAG_DISABLED) ? 1 : 0;
    return -1;
  };
  struct Case {
    const char* command;
    int32_t group;
    int32_t disabled;  // the group's portal afterwards
  };
  // The cases run in order on the same portals. A second argument of 0 disables and any other
  // number, such as 5, enables. Group 31 stays disabled when the argument is missing, "x" reads as
  // group 0, and "enablepgs" is another word, so group 40 is untouched.
  const Case cases[] = {
      {"enablepg 17 0", 17, 1}, {"enablepg 17 1", 17, 0}, {"enablepg 23 0", 23, 1}, {"enablepg 23 5", 23, 0},
      {"enablepg 31 0", 31, 1}, {"enablepg 31", 31, 1},    {"enablepg x 0", 0, 1},   {"enablepgs 40 0", 40, 0},
  };
  for (const Case& c : cases) {
    SV_GameSendServerCommand(0, c.command);
    EXPECT_EQ(handOver(), std::vector<std::string>{c.command});
    EXPECT_EQ(disabled(c.group), c.disabled) << c.command;
  }
  // The world and its arrays are locals of this test, so the renderer has to let go of them before
  // they end.
  R_SetWorld(nullptr);
}

// ---- the queue in a level save ----

class SvReliableSaveTest : public SvReliableTest {
 protected:
  // Writes the queue into a roomy buffer and then cuts the buffer to the size in use, read after
  // the last segment is started. Two saves can thus be compared as plain byte vectors.
  std::vector<uint8_t> save() {
    std::vector<uint8_t> buffer(64 * 1024);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    SV_SaveReliableCommands(&f);
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  // A memory file of raw save bytes.
  static std::vector<uint8_t> encode(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> buffer(raw.size() * 2 + 4096);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    // An empty input writes no data at all, which makes encode({}) the same file as a save that
    // stored nothing.
    if (!raw.empty()) MemFile_WriteData(&f, int32_t(raw.size()), raw.data());
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  // Takes the bytes by value, so the caller's save stays as it was whatever the reader does with
  // its buffer.
  static void load(std::vector<uint8_t> bytes) {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    // The destructor resets the memory file whichever way the scope is left, by return or by an
    // exception from a load that fails midway.
    struct End {
      MemFile* f;
      ~End() { MemFile_Reset(); }
    } end{&f};
    SV_LoadReliableCommands(&f);
    MemFile_MoveToSegment(&f, -1);
  }
  // The raw items of a save: used, sequence, acknowledge, offsets, text.
  static std::vector<uint8_t> raw(int32_t used, int32_t sequence, int32_t acknowledge,
                                  const std::vector<uint32_t>& offsets, const std::string& text) {
    // Three 4-byte numbers, then one 4-byte offset for each pending command, then the text.
    // Nothing is checked against anything else here, so a test can write counts, offsets and text
    // that disagree.
    std::vector<uint8_t> out(12);
    std::memcpy(out.data(), &used, 4);
    std::memcpy(out.data() + 4, &sequence, 4);
    std::memcpy(out.data() + 8, &acknowledge, 4);
    for (uint32_t o : offsets) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&o);
      out.insert(out.end(), p, p + 4);
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
  }
};

TEST_F(SvReliableSaveTest, ASaveRightAfterAHandOverReloadsAndHandsTheCommandsOverAgain) {
  SV_GameSendServerCommand(0, "first");
  SV_GameSendServerCommand(0, "second");
  SV_HandOverReliableCommands();  // handed over, not yet executed
  ASSERT_EQ(pending(), 0);
  // The server's queue is already empty, so the save has to take these two from the handed-over
  // copy. Saved from the queue alone, they would be lost on reload.
  const std::vector<uint8_t> saved = save();
  // The level goes on; the client executes them and more come.
  CG_ExecuteNewServerCommands(0);
  SV_GameSendServerCommand(0, "later");

  load(saved);
  EXPECT_EQ(pending(), 2);
  // "later" was sent after the save and is gone: loading replaces the queue and does not add to
  // it.
  EXPECT_EQ(handOver(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(SvReliableSaveTest, PendingCommandsSaveFromTheServerQueue) {
  SV_GameSendServerCommand(0, "one");
  SV_HandOverReliableCommands();
  CL_ReceiveHandOver();
  CG_ExecuteNewServerCommands(0);
  SV_GameSendServerCommand(0, "two");
  SV_GameSendServerCommand(0, "three");
  const std::vector<uint8_t> saved = save();
  // Sets the counters to 0, so the sequence of 3 seen below can come from the save alone. "one"
  // was executed before the save and does not come back.
  SV_ClearReliableCounters(SV_GetClient(0));
  load(saved);
  EXPECT_EQ(queue().sequence, 3);
  EXPECT_EQ(handOver(), (std::vector<std::string>{"two", "three"}));
}

TEST_F(SvReliableSaveTest, NothingIsSavedOrLoadedWithoutALocalClient) {
  SV_GameSendServerCommand(0, "kept");
  SV_StandInSetLocalClientCount(0);
  const std::vector<uint8_t> empty = save();
  EXPECT_EQ(empty, encode({}));
  // This queue is a valid one with sequence 9. If it were read, the sequence would not stay at 1.
  load(encode(raw(6, 9, 8, {0}, std::string("other", 6))));
  EXPECT_EQ(queue().sequence, 1) << "the queue is untouched";
}

TEST_F(SvReliableSaveTest, AQueueThatCannotBeRightFailsTheLoadAndChangesNothing) {
  // Two texts in 6 bytes, "ab" at offset 0 and "cd" at offset 3, each with its terminator. The
  // length is given because the string would otherwise end at the first zero byte.
  const std::string ab("ab\0cd", 6);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // A right queue uses 0 to 5120 bytes, has 0 to 128 pending commands, keeps each offset below the
  // used size and ends its text with a zero byte. The cases step just past these limits or far
  // beyond them.
  const std::vector<Case> cases = {
      {"used above 5120", raw(5121, 1, 0, {0}, std::string(5121, '\0'))},
      {"used below 0", raw(-1, 1, 0, {0}, "")},
      {"129 pending", raw(6, 129, 0, std::vector<uint32_t>(129, 0), ab)},
      {"sequence below acknowledge", raw(6, 3, 4, {}, ab)},
      {"offset at used", raw(6, 2, 0, {0, 6}, ab)},
      {"offset far outside", raw(6, 1, 0, {0x7FFFFFFF}, ab)},
      {"text not terminated", raw(5, 2, 0, {0, 3}, std::string("ab\0cd", 5))},
      {"commands without text", raw(0, 1, 0, {0}, "")},
  };
  // Gives the queue something to lose: a load that copied values in before checking them all would
  // show up in the byte comparison.
  SV_GameSendServerCommand(0, "before");
  const ReliableCommandQueue before = queue();
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(ExpectComError([&] { load(encode(c.bytes)); }, &text), 1) << c.what;
    EXPECT_EQ(text, "SV_LoadReliableCommands: corrupt reliable command queue") << c.what;
    EXPECT_EQ(std::memcmp(&before, &queue(), sizeof(before)), 0) << c.what;
  }
  // The edges that are right load.
  load(encode(raw(6, 130, 2, std::vector<uint32_t>(128, 3), ab)));
  // 130 - 2 is exactly 128. All the offsets are 3, so commands may share one text.
  EXPECT_EQ(pending(), 128);
  // No text at all is right as long as nothing is pending, whatever the counters have reached.
  load(encode(raw(0, 5, 5, {}, "")));
  EXPECT_EQ(pending(), 0);
}

}  // namespace
