// The client's server-message reader, its store of reliable server
// commands, its configstring handles and the co-operative client's records
// and their packet layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_standin.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_coop.h"
#include "client/cl_main.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "client/cl_standin.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "localchan/lchan.h"
#include "net/net_msg.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "server/sv_coop_usercmd.h"
#include "support/expect_error.h"

namespace {

// The co-op hooks read this at call time, so a test can take the server's client away halfway
// through. SetUp puts it back to true, so a test that clears it does not affect the next one.
bool g_hasClient = true;
// Published as the server time in SetUp. A built record is expected to carry this plus 50, so
// 2050.
int32_t g_serverTime = 2000;

// Swallows the delivered commands. The tests check how far delivery got through the acknowledge
// numbers, not through what the receiver saw.
const LChanReceiver RECEIVER{[](int32_t, const char*) {}, nullptr};
// The fixed 0x5A5A has to turn up as the hostValue of a built record, which shows that the value
// came through this hook. The command writer is the real one, so the record data can be decoded
// with MSG_ReadCoopUsercmd.
const ClCoopServerHooks COOP_HOOKS{
    [] { return g_hasClient; },
    [] { return int32_t(0x5A5A); },
    [](MsgBuffer* msg, const UserCmd* base, UserCmd* cmd) { MSG_WriteCoopUsercmd(msg, base, cmd); },
};

// The indexes the client game has noted as changed and not yet reacted to.
std::vector<int32_t> notedChanges() {
  // Filled in ascending index order, so a test can compare it with a sorted list. Reading does not
  // clear the notes: a test that wants the changes of one update alone calls
  // CG_ClearConfigstringState before it.
  std::vector<int32_t> noted;
  for (int32_t i = 0; i < CL_MAX_CONFIGSTRINGS; ++i)
    if (CG_IsConfigstringChangeNoted(0, i)) noted.push_back(i);
  return noted;
}

// The critical sections, main thread and virtual clock are set up once for the suite. Strings,
// dvars, connection, hooks and session flags are process-wide, so SetUp and TearDown reset them
// around each test.
class ClientMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // With a virtual clock time moves only when a test advances it, so the 150 ms resend limit can
    // be checked to the millisecond.
    ShimClock_InstallVirtual(100000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    // Client commands are queued only while the local server runs, so without this the
    // CL_AddReliableCommand calls below would leave nothing to acknowledge or pack.
    Dvar_SetBoolByName("sv_running", true);
    Dvar_RegisterInt("coop_frameDelay", 1, 1, 10, 0);
    CL_StandInReset();
    CL_StandInResetServerSide();
    CL_ClearClientActive(0);
    CL_ClearClientConnections();
    std::memset(CL_GetConnection(0), 0, sizeof(ClientConnection));
    LChan_PublishServerTime(g_serverTime);
    CL_SetCoopServerHooks(&COOP_HOOKS);
    CG_ClearConfigstringState();
    g_hasClient = true;
  }
  void TearDown() override {
    // Drops the client's string references while the tables that SetUp made are still in use. The
    // hooks, the session and the live flag are switched off here as well, because a test may have
    // left them on.
    CL_ReleaseConfigStringHandles();
    CG_ClearConfigstringState();
    CL_SetCoopServerHooks(nullptr);
    CL_SetCoopSession(false);
    CL_GetStatic()->cgameConfigstringsLive = false;
    CL_ClearClientConnections();
    Dvar_Shutdown();
  }

  // A co-operative session in which this machine is the host's client.
  static CoopPeerConnection* coopClient() {
    // The state is assigned after the reset, so the connection ends up as a client whatever the
    // reset leaves in that field.
    CL_SetCoopSession(true);
    CoopPeerConnection* conn = CL_GetClientConnection(0);
    CL_CoopResetConnection(conn);
    conn->coopState = CL_COOP_CONN_CLIENT;
    return conn;
  }
  // The forward move doubles as the command's identity: command(5) has forwardMove 5 and
  // serverTime 1005, so a decoded record shows which commands it holds and in what order. It is an
  // int8_t, so numbers must stay at or below 127.
  static UserCmd command(int8_t forward) {
    UserCmd c{};
    c.forwardMove = forward;
    c.serverTime = 1000 + forward;
    return c;
  }
};

// ---- the server message ---------------------------------------------------------------

TEST_F(ClientMessages, TheServerMessageReaderAcceptsTheEndAndRefusesOtherOperations) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;  // null: read whole
  };
  // The bytes are an operation followed by its payload. In the snapshot row 0 is the operation, 50
  // 0 0 0 the little-endian time 50, 7 the flags, 0 the glass byte and 1 the end. A message that
  // stops without an end operation is an error, even when it is empty.
  const Case cases[] = {
      {{1}, nullptr},
      // A snapshot: time, flags, the glass byte (present bit 0), the end.
      {{0, 50, 0, 0, 0, 7, 0, 1}, nullptr},
      {{2}, "\x1f" "CL_ParseServerMessage: Illegible server message 2\n"},
      {{0, 50, 0, 0, 0, 7, 0, 9}, "\x1f" "CL_ParseServerMessage: Illegible server message 9\n"},
      // Glass data whose full-form count runs out of message.
      {{0, 50, 0, 0, 0, 7, 1}, "\x1f" "CL_ParseServerMessage: read past end of server message"},
      {{}, "\x1f" "CL_ParseServerMessage: read past end of server message"},
      {{0, 50, 0}, "\x1f" "CL_ParseServerMessage: read past end of server message"},
  };
  for (const Case& c : cases) {
    // The cases are const, so the reader gets a mutable copy. It has to outlive msg, which points
    // into it.
    std::vector<uint8_t> bytes = c.bytes;
    MsgBuffer msg;
    MSG_InitReadOnly(&msg, bytes.data(), int32_t(bytes.size()));
    MSG_BeginReading(&msg);
    if (!c.error) {
      CL_ParseServerMessage(&msg, 3);
      // The end operation must be the last byte read. A payload read one byte short or long would
      // show up here.
      EXPECT_EQ(msg.readCount, msg.curSize);
      continue;
    }
    std::string text;
    EXPECT_EQ(ExpectComError([&] { CL_ParseServerMessage(&msg, 3); }, &text), 1) << c.error;
    EXPECT_EQ(text, c.error);
  }
  // The final case breaks off after two of the four time bytes, so it must not replace the 50
  // either.
  EXPECT_EQ(CL_GetSnapshotServerTime(0), 50) << "the snapshot read before the bad operation stays";
}

// ---- reliable server and client commands ----------------------------------------------------

TEST_F(ClientMessages, TheServerCommandsOfAHandOverAreStoredOnceBySequence) {
  // Stands in for the server's side of a hand-over. The sequence is raised before use, so the
  // first command is number 1, and its offset goes in slot number & 127. The size counts the
  // terminating zero: the first text has 21 characters, so the second starts at offset 22 and
  // leaves used at 33.
  ReliableCommandQueue server{};
  auto add = [&](const char* text) {
    const int32_t number = ++server.sequence;
    server.offsets[number & 127] = uint32_t(server.used);
    std::strcpy(server.text + server.used, text);
    server.used += int32_t(std::strlen(text)) + 1;
  };
  add("cs 12 maps/test_level");
  add("print \"hi\"");
  server.acknowledge = 0;
  CL_ReceiveServerCommands(0, &server);
  ASSERT_NE(CL_GetServerCommandText(0, 2), nullptr);
  EXPECT_STREQ(CL_GetServerCommandText(0, 1), "cs 12 maps/test_level");
  EXPECT_STREQ(CL_GetServerCommandText(0, 2), "print \"hi\"");
  EXPECT_EQ(CL_GetServerCommandText(0, 3), nullptr);
  // The same sequence again is not copied: the store keeps what it had.
  std::strcpy(server.text, "changed");
  // The sequence is still 2, so both commands count as already received, although the text behind
  // command 1 now differs.
  CL_ReceiveServerCommands(0, &server);
  EXPECT_STREQ(CL_GetServerCommandText(0, 1), "cs 12 maps/test_level");
  // A record whose size claims more than the text block is cut to it.
  server.sequence = 3;
  // Command 3 is new, so this hand-over is not skipped as a repeat and the oversized block really
  // reaches the copy.
  server.offsets[3] = 0;
  server.used = 1 << 20;
  CL_ReceiveServerCommands(0, &server);
  EXPECT_EQ(CL_GetConnection(0)->serverCommandTextSize, CL_SERVER_COMMAND_TEXT_BYTES);
}

TEST_F(ClientMessages, AnAcknowledgeMovesOnlyWithinWhatIsQueued) {
  // Five commands give the queue the numbers 1 to 5, the range an acknowledge may move in.
  for (int32_t i = 0; i < 5; ++i) CL_AddReliableCommand(0, "n 47");
  struct Case {
    int32_t state;
    int32_t number;
    int32_t expected;
  };
  const Case cases[] = {
      {CA_LOADING - 2, 3, 0},  // before state 3 nothing moves
      {CA_CONNECTING, 3, 3},
      {CA_ACTIVE, 2, 3},   // backwards
      {CA_ACTIVE, 6, 3},   // beyond the queue
      {CA_ACTIVE, 5, 5},
  };
  // The cases share one connection and run in order. The 3 expected by the backwards and
  // beyond-the-queue rows is what the second row left behind, so reordering the table changes the
  // expected values.
  for (const Case& c : cases) {
    CL_SetConnectionState(0, c.state);
    CL_AckReliableCommands(0, c.number);
    EXPECT_EQ(CL_GetReliableAcknowledge(0), c.expected) << c.state << " " << c.number;
  }
}

// ---- configstrings ----------------------------------------------------------------------------

TEST_F(ClientMessages, UnchangedConfigstringsKeepTheirReferences) {
  // The table holds bare handles. Filling it adds no references, so the counts below are the
  // test's one per interned string plus those the client takes.
  std::vector<ScrString> table(CL_MAX_CONFIGSTRINGS, 0);
  const ScrString empty = ScrString_Intern("", 0);
  const ScrString model = ScrString_Intern("xmodel/tank", 0);
  const ScrString sound = ScrString_Intern("snd/boom", 0);
  for (ScrString& s : table) s = empty;
  table[10] = model;
  CL_GetStatic()->cgameConfigstringsLive = true;
  CL_UpdateConfigstrings(table.data());
  EXPECT_EQ(notedChanges().size(), size_t(CL_MAX_CONFIGSTRINGS)) << "the first table changes every entry";
  // Counted after the first update, so the client's own references are included and the later
  // checks can be written as differences.
  const uint32_t emptyRefs = ScrString_GetRefCount(empty);
  const uint32_t modelRefs = ScrString_GetRefCount(model);

  CG_ClearConfigstringState();
  table[20] = sound;
  // 0 means no string at all, which is not the interned empty string. Entry 30 therefore counts as
  // changed, and together with entry 20 it drops two references to the empty string.
  table[30] = 0;
  CL_UpdateConfigstrings(table.data());
  EXPECT_EQ(notedChanges(), (std::vector<int32_t>{20, 30}));
  EXPECT_EQ(ScrString_GetRefCount(model), modelRefs) << "unchanged: the reference stays";
  EXPECT_EQ(ScrString_GetRefCount(empty), emptyRefs - 2) << "the two replaced entries let go of it";
  EXPECT_EQ(ScrString_GetRefCount(sound), 2u) << "the test's and the client's";
  EXPECT_EQ(CL_GetConfigstringHandle(20), sound);
  EXPECT_EQ(CL_GetConfigstringHandle(30), 0u);

  // An entry that stays 0 is replaced each time (nothing to keep); without
  // a server client the client game is not told.
  CG_ClearConfigstringState();
  g_hasClient = false;
  CL_UpdateConfigstrings(table.data());
  EXPECT_TRUE(notedChanges().empty());
  EXPECT_EQ(ScrString_GetRefCount(model), modelRefs);

  // After the release the client holds no reference: the sound falls from 2 back to the test's 1,
  // the model loses the one that entry 10 held, and the handles read 0.
  CL_ReleaseConfigStringHandles();
  EXPECT_EQ(ScrString_GetRefCount(sound), 1u);
  EXPECT_EQ(ScrString_GetRefCount(model), modelRefs - 1);
  EXPECT_EQ(CL_GetConfigstringHandle(10), 0u);
  CL_ReleaseConfigStringHandles();  // a second release finds nothing to drop
  EXPECT_EQ(ScrString_GetRefCount(sound), 1u);
}

// ---- the save game's client flags -----------------------------------------------------------

TEST_F(ClientMessages, TheClientFlagsRoundTripAndTheFlagNeedsAnAlternateMode) {
  ClientActive* ca = CL_GetClientActive(0);
  struct Case {
    uint8_t ads;
    uint8_t flag;
  };
  // Covers both toggle values, and a flag saved as set as well as clear.
  for (const Case& c : {Case{1, 1}, Case{0, 1}, Case{1, 0}}) {
    ca->adsToggle = c.ads;
    ca->clientGameFlag = c.flag;
    uint8_t buffer[4096];
    MemFile save;
    MemFile_InitForWriting(&save, sizeof(buffer), buffer, false, false);
    CL_SaveClientFlags(&save, 0);
    MemFile_StartSegment(&save, -1);
    ASSERT_FALSE(save.failed);
    // Both fields are set to something other than the expected result, so the checks after loading
    // pass only if the restore wrote them.
    ca->adsToggle = 1 - c.ads;
    ca->clientGameFlag = 1;
    MemFile load;
    MemFile_InitForReading(&load, save.size, buffer, false);
    CL_RestoreClientFlags(&load, 0);
    MemFile_MoveToSegment(&load, -1);
    MemFile_Reset();
    EXPECT_EQ(ca->adsToggle, c.ads);
    EXPECT_EQ(ca->clientGameFlag, 0) << "weapon 0 has no alternate mode";
  }
}

// ---- co-operative records -------------------------------------------------------------------

TEST_F(ClientMessages, FortyCommandsInOneFrameWriteThirtyTwoAndCountAllAsSent) {
  CoopPeerConnection* conn = coopClient();
  for (int8_t i = 1; i <= 40; ++i) CL_QueueUserCmd(0, command(i));
  CL_AddReliableCommand(0, "n 47");
  CL_AddReliableCommand(0, "removecorpse");
  CL_CoopBuildRecord(0);
  const ClientActive* ca = CL_GetClientActive(0);
  // All 40 count as sent although 32 fit. Commands 33 to 40 are dropped rather than carried into
  // the next record, which starts at 41.
  EXPECT_EQ(ca->coopLastSentCmdNumber, 40);
  EXPECT_EQ(ca->coopPacketNumber, 1);
  const CoopCmdRecord& r = conn->records[0];
  EXPECT_EQ(r.cmdCount, 32);
  EXPECT_EQ(r.serverTime, g_serverTime + 50);
  EXPECT_EQ(r.hostValue, 0x5A5A);
  ASSERT_EQ(r.textCount, 2);
  EXPECT_STREQ(r.texts[0], "n 47");
  EXPECT_STREQ(r.texts[1], "removecorpse");
  // Putting a text in a record acknowledges it in the local queue. From then on the record's own
  // resending has to get it across.
  EXPECT_EQ(CL_GetReliableAcknowledge(0), 2);
  // The data decodes to commands 1 to 32 against a zero base.
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, const_cast<uint8_t*>(r.data), r.dataLength);
  MSG_BeginReading(&msg);
  UserCmd base{};
  for (int32_t i = 1; i <= 32; ++i) {
    // The same object is base and result, so each decoded command becomes the base of the next
    // one. That matches how the record was coded, and a single wrong step would spoil all later
    // values.
    MSG_ReadCoopUsercmd(&msg, &base, &base);
    EXPECT_EQ(base.forwardMove, i);
  }
  EXPECT_FALSE(msg.overflowed);
  EXPECT_EQ(msg.readCount, msg.curSize);
  // The next frame starts after command 40 and codes against command 32.
  CL_QueueUserCmd(0, command(41));
  CL_CoopBuildRecord(0);
  const CoopCmdRecord& next = conn->records[1];
  EXPECT_EQ(next.cmdCount, 1);
  MSG_InitReadOnly(&msg, const_cast<uint8_t*>(next.data), next.dataLength);
  MSG_BeginReading(&msg);
  // The base still holds command 32 from the loop above and must not be cleared. The writer codes
  // against the last command it wrote, not against 40, which the host never got.
  MSG_ReadCoopUsercmd(&msg, &base, &base);
  EXPECT_EQ(base.forwardMove, 41);
}

TEST_F(ClientMessages, AsTheHostsClientTheCommandsGoInTheRecordsNotTheLocalDelivery) {
  CoopPeerConnection* conn = coopClient();
  CL_QueueUserCmd(0, command(5));
  CL_AddReliableCommand(0, "n 47");
  // In a co-op client session this delivery must leave both queues alone. If it took the command
  // or the text, the record built below would lack them.
  LChan_DeliverCommands(0, RECEIVER);
  EXPECT_EQ(CL_GetReliableAcknowledge(0), 0) << "the server thread delivers nothing";
  EXPECT_EQ(LChan_GetLastDeliveredCmd(0), 0);
  CL_CoopBuildRecord(0);
  EXPECT_EQ(conn->records[0].cmdCount, 1);
  ASSERT_EQ(conn->records[0].textCount, 1);
  EXPECT_STREQ(conn->records[0].texts[0], "n 47");
}

TEST_F(ClientMessages, ARecordWhoseEntryIsStillUnacknowledgedIsAnOverflow) {
  CoopPeerConnection* conn = coopClient();
  // Fills the ring's 16 entries with records 0 to 15, none of them acknowledged, so record 16
  // finds entry 0 still in use.
  for (int32_t i = 0; i < CL_COOP_RING; ++i) CL_CoopBuildRecord(0);
  std::string text;
  EXPECT_EQ(ExpectComError([] { CL_CoopBuildRecord(0); }, &text), 1);
  EXPECT_EQ(text, "@EXE_SERVERCOMMANDOVERFLOW");
  // Once record 0 is acknowledged its entry can take record 16.
  CL_CoopRecordAck(conn, 0)->ackTime = 5;
  CL_CoopBuildRecord(0);
  // The refused build used up no number, so this is record 16, in entry 16 mod 16 = 0. Its ackTime
  // must go back to -1, the mark for unacknowledged, or the old 5 would make the new record look
  // delivered.
  EXPECT_EQ(conn->clientAcks[0].number, 16);
  EXPECT_EQ(conn->clientAcks[0].ackTime, -1);
}

// The record numbers a packet's record block carries.
std::vector<int32_t> writtenRecords(CoopPeerConnection* conn, std::vector<std::string>* texts = nullptr) {
  uint8_t buffer[CL_COOP_PACKET_BYTES];
  MsgBuffer msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  CoopSentPacketEntry packet{};
  CL_CoopWriteRecords(&msg, conn, &packet);
  MsgBuffer in;
  MSG_InitReadOnly(&in, buffer, msg.curSize);
  MSG_BeginReading(&in);
  std::vector<int32_t> numbers;
  const int32_t count = MSG_ReadByte(&in);
  for (int32_t i = 0; i < count; ++i) {
    numbers.push_back(MSG_ReadLong(&in));
    MSG_ReadLong(&in);
    MSG_ReadLong(&in);
    const int32_t length = MSG_ReadShort(&in);
    MSG_ReadByte(&in);
    const int32_t strings = MSG_ReadByte(&in);
    // The extra byte keeps data() a valid pointer for a record of length 0.
    std::vector<uint8_t> data(size_t(length) + 1);
    MSG_ReadData(&in, data.data(), length);
    for (int32_t s = 0; s < strings; ++s) {
      char text[64];
      MSG_ReadString(&in, text, sizeof(text));
      if (texts) texts->emplace_back(text);
    }
  }
  EXPECT_FALSE(in.overflowed);
  EXPECT_EQ(in.readCount, in.curSize);
  // The packet entry must know how many records went out, since acknowledging the packet later
  // acknowledges those records.
  EXPECT_EQ(packet.recordCount, count);
  return numbers;
}

TEST_F(ClientMessages, UnacknowledgedRecordsGoAgainAfterOneHundredAndFiftyMilliseconds) {
  CoopPeerConnection* conn = coopClient();
  for (int32_t i = 0; i < 12; ++i) {
    // Queued just before the fourth build, so record 3 alone carries the text and it is expected
    // once in the first packet.
    if (i == 3) CL_AddReliableCommand(0, "n 47");
    CL_CoopBuildRecord(0);
  }
  std::vector<std::string> texts;
  EXPECT_EQ(writtenRecords(conn, &texts), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "eight at most";
  EXPECT_EQ(texts, (std::vector<std::string>{"n 47"}));
  // The rest of the new ones, and the one before the newest once more.
  EXPECT_EQ(writtenRecords(conn), (std::vector<int32_t>{8, 9, 10, 11}));
  // Any ackTime other than -1 takes a record out of the resending, which leaves records 2 to 11.
  CL_CoopRecordAck(conn, 0)->ackTime = 1;
  CL_CoopRecordAck(conn, 1)->ackTime = 1;
  struct Step {
    uint32_t advance;
    std::vector<int32_t> records;
  };
  // The advances add up to 100, 150 and 151 ms since the sends. A record goes again after more
  // than 150 ms, so nothing is due until the third step. That packet holds eight, 2 to 9, and the
  // next takes 10 and 11. By then all have a fresh send time, so the last step is empty.
  const Step steps[] = {
      {100, {}},
      {50, {}},  // 150 ms: not more than the delay yet
      {1, {2, 3, 4, 5, 6, 7, 8, 9}},
      {0, {10, 11}},  // the ones left over go in the next packet
      {0, {}},
  };
  for (const Step& s : steps) {
    ShimClock_AdvanceMs(s.advance);
    EXPECT_EQ(writtenRecords(conn), s.records) << "after " << s.advance;
  }
  // A new record brings the one before it along when that is unacknowledged.
  CL_CoopBuildRecord(0);
  // The new record comes first and the older one after it, so the numbers in a packet are not
  // necessarily ascending.
  EXPECT_EQ(writtenRecords(conn), (std::vector<int32_t>{12, 11}));
  CL_CoopRecordAck(conn, 12)->ackTime = 1;
  CL_CoopRecordAck(conn, 11)->ackTime = 1;
  CL_CoopBuildRecord(0);
  EXPECT_EQ(writtenRecords(conn), (std::vector<int32_t>{13})) << "an acknowledged one stays behind";
}

TEST_F(ClientMessages, APacketAcknowledgementAcknowledgesItsRecords) {
  CoopPeerConnection* conn = coopClient();
  CL_CoopBuildRecord(0);
  CL_CoopBuildRecord(0);
  uint8_t buffer[CL_COOP_PACKET_BYTES];
  MsgBuffer msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  // A reference, so the writer records the packet's contents in the connection's own entry, where
  // the acknowledgement for packet 5 looks for them.
  CoopSentPacketEntry& packet = conn->sentPackets[5];
  packet = CoopSentPacketEntry{5, 1, -1, 0, {}};
  CL_CoopWriteRecords(&msg, conn, &packet);
  CL_CoopPacketAcknowledged(4, 77);  // never sent
  EXPECT_EQ(CL_CoopRecordAck(conn, 0)->ackTime, -1);
  // One acknowledgement of the packet gives both its records the time 77.
  CL_CoopPacketAcknowledged(5, 77);
  EXPECT_EQ(CL_CoopRecordAck(conn, 0)->ackTime, 77);
  EXPECT_EQ(CL_CoopRecordAck(conn, 1)->ackTime, 77);
  // Packets received from the peer are acknowledged once, newest kept.
  CL_CoopPacketReceived(3);
  // 19 mod 16 is 3, so packets 3 and 19 share an entry. The late repeat of 3 must not push out the
  // newer 19.
  CL_CoopPacketReceived(19);
  CL_CoopPacketReceived(3);
  EXPECT_EQ(conn->incoming[3].number, 19);
}

}  // namespace
