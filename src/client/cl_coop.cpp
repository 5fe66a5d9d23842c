// The co-operative client's records and packets.
#include "client/cl_coop.h"

#include <algorithm>
#include <cstring>

#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "localchan/lchan.h"
#include "net/net_chan.h"
#include "net/net_msg.h"
#include "net/net_protocol.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

// Turns the frame counts of coop_frameDelay into milliseconds, for a record's server time and for
// the resend wait.
constexpr int32_t FRAME_MSEC = 50;
constexpr const char* OVERFLOW_ERROR = "@EXE_SERVERCOMMANDOVERFLOW";

static_assert(CL_COOP_RECORD_TEXT_BYTES == MAX_RELIABLE_COMMAND_CHARS + 1);

ClCoopServerHooks serverHooks;

int32_t now() { return static_cast<int32_t>(Sys_Milliseconds()); }

int32_t frameDelay() { return Dvar_GetIntByName("coop_frameDelay"); }

// A connection keeps two ack rings and uses one by its state: hostAcks when it is the host,
// clientAcks in any other state. If the state changes, entries noted in the other ring are no
// longer looked at.
CoopAckEntry* ackRing(CoopPeerConnection* conn) {
  return conn->coopState == CL_COOP_CONN_HOST ? conn->hostAcks : conn->clientAcks;
}

bool paused() { return com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0; }

bool quietState(int32_t localClientNum) {
  const int32_t state = CL_GetConnectionState(localClientNum);
  return state == CA_CINEMATIC || state == 2;
}

// Fills the record; false when it cannot be stored.
bool buildRecord(int32_t localClientNum) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  ClientConnection* cc = CL_GetConnection(localClientNum);
  CoopPeerConnection* conn = CL_CoopGetConnection();
  if (!ca || !cc || !conn) return true;
  // The number picks the slot by mask, which needs CL_COOP_RING to be a power of two. It advances
  // only on the successful returns below.
  const int32_t p = ca->coopPacketNumber;
  CoopCmdRecord& record = conn->records[p & (CL_COOP_RING - 1)];
  // With coop_frameDelay at 2 the record is stamped 2 * 50 = 100 ms past the delivery time.
  record.serverTime = CL_GetDeliveryServerTime() + frameDelay() * FRAME_MSEC;
  record.hostValue = serverHooks.hostValue ? serverHooks.hostValue() : 0;

  // User commands since the last sent, the first 32 written.
  MsgBuffer data;
  MSG_Init(&data, record.data, sizeof(record.data));
  int32_t written = 0;
  const int32_t newest = LChan_GetCmdNumber(localClientNum);
  // The counter runs up to the newest command even when the record is full. With 40 pending and
  // all readable, the first 32 are written and the last 8 are passed over, so the next record
  // starts after them.
  while (ca->coopLastSentCmdNumber < newest) {
    const int32_t number = ++ca->coopLastSentCmdNumber;
    if (written >= CL_COOP_RECORD_CMDS) continue;
    // A command older than the ring is gone; it cannot be written.
    UserCmd cmd;
    if (LChan_ReadUserCmd(localClientNum, number, &cmd) != LCHAN_CMD_READ) continue;
    if (serverHooks.writeUsercmd) serverHooks.writeUsercmd(&data, &ca->coopBaseCmd, &cmd);
    // The command just written becomes the base of the next one, also across records. Commands
    // passed over above leave the base alone.
    ca->coopBaseCmd = cmd;
    ++written;
  }
  if (data.overflowed) return false;
  record.dataLength = data.curSize;
  record.cmdCount = written;

  // Reliable client commands queued since the last record.
  static_assert(CL_COOP_RECORD_TEXT_BYTES == LCHAN_TEXT_BYTES);
  record.textCount = LChan_TakeTexts(localClientNum, record.texts, CL_COOP_RECORD_TEXTS);

  // With no co-op session and no client on the server, the record is kept and numbered but gets no
  // ack entry, so CL_CoopWriteRecords never picks it and the full-ring test does not apply.
  if (!CL_IsCoopSession() && !CL_ServerHasClient()) {
    ++ca->coopPacketNumber;
    return true;
  }
  CoopAckEntry& entry = ackRing(conn)[p & (CL_COOP_RING - 1)];
  // The entry's record was never acknowledged: the ring is full.
  if (entry.number >= 0 && entry.ackTime == -1) return false;
  // A send time of -1 marks the record as never sent, which is what the first pass of
  // CL_CoopWriteRecords looks for.
  entry = {p, -1, -1};
  ++ca->coopPacketNumber;
  return true;
}

}  // namespace

// The hooks are copied, and null resets them to an empty set, so each use tests its pointer first.
void CL_SetCoopServerHooks(const ClCoopServerHooks* hooks) { serverHooks = hooks ? *hooks : ClCoopServerHooks{}; }

namespace {
const HookRecordRegistration CL_COOP_SERVER_HOOKS_RECORD{
    "ClCoopServerHooks", [] { return hookRecord(&serverHooks); },
    HOOK_MEMBERS(ClCoopServerHooks,
                 HOOK_NEEDED(hasClient),
                 HOOK_NEEDED(hostValue),
                 HOOK_NEEDED(writeUsercmd))};
}  // namespace

bool CL_ServerHasClient() { return serverHooks.hasClient && serverHooks.hasClient(); }

// Returns the first connection in use, else connection 0, whose state may be none and which may be
// null. Callers have to allow for both.
CoopPeerConnection* CL_CoopGetConnection() {
  for (int32_t i = 0; i < CL_COOP_CONNECTION_COUNT; ++i) {
    CoopPeerConnection* c = CL_GetClientConnection(i);
    if (c && c->coopState != CL_COOP_CONN_NONE) return c;
  }
  return CL_GetClientConnection(0);
}

// Empty entries are marked with -1 because 0 is a valid record number.
void CL_CoopResetConnection(CoopPeerConnection* conn) {
  if (!conn) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  conn->outgoingPacket = 0;
  conn->lastSendTime = 0;
  for (int32_t i = 0; i < CL_COOP_RING; ++i) {
    conn->clientAcks[i] = {-1, -1, -1};
    conn->hostAcks[i] = {-1, -1, -1};
    conn->sentPackets[i] = CoopSentPacketEntry{-1, -1, -1, 0, {}};
    conn->incoming[i] = {-1, 0, -1};
  }
}

// Looks up the ack entry of a record and changes nothing. Null means the slot is empty or now
// belongs to another record. It takes no lock itself; the callers here hold
// CRITSECT_SERVER_COMMANDS.
CoopAckEntry* CL_CoopRecordAck(CoopPeerConnection* conn, int32_t number) {
  if (!conn) return nullptr;
  CoopAckEntry* entry = &ackRing(conn)[number & (CL_COOP_RING - 1)];
  return entry->number == number ? entry : nullptr;
}

void CL_CoopWritePacket(int32_t localClientNum) {
  if (!CL_IsCoopSession() || quietState(localClientNum)) return;
  const CoopPeerConnection* conn = CL_CoopGetConnection();
  if (!conn || conn->coopState == CL_COOP_CONN_NONE) return;
  CL_CoopSendFrame(localClientNum);
}

// The record is built before the packet so that the packet can carry it. A host builds records too
// but sends no packet here.
void CL_CoopSendFrame(int32_t localClientNum) {
  CL_CoopBuildRecord(localClientNum);
  CoopPeerConnection* conn = CL_CoopGetConnection();
  if (CL_IsCoopSession() && conn && conn->coopState == CL_COOP_CONN_CLIENT) CL_CoopSendPacket(localClientNum, conn);
}

void CL_CoopBuildRecord(int32_t localClientNum) {
  bool stored;
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    stored = buildRecord(localClientNum);
  }
  // The error unwinds, so it is raised with the lock given back.
  if (!stored) Com_Error(ERR_DROP, "%s", OVERFLOW_ERROR);
}

// Fills a packet in three passes until it is full: records never sent, then unacknowledged ones
// whose wait has run out, then the one before the newest new record. The caller must hold
// CRITSECT_SERVER_COMMANDS, since send times change here.
void CL_CoopWriteRecords(MsgBuffer* msg, CoopPeerConnection* conn, CoopSentPacketEntry* packet) {
  const int32_t t = now();
  // With coop_frameDelay at 2 the wait is (2 + 2) * 50 = 200 ms; a record sent exactly 200 ms ago
  // still waits.
  const int32_t resendAfter = (frameDelay() + 2) * FRAME_MSEC;
  CoopAckEntry* ring = ackRing(conn);
  // The ring's records, oldest first.
  CoopAckEntry* order[CL_COOP_RING];
  int32_t held = 0;
  for (int32_t i = 0; i < CL_COOP_RING; ++i)
    if (ring[i].number >= 0) order[held++] = &ring[i];
  // Slot order is not age order: once the numbers wrap round the ring, a newer record can sit in a
  // lower slot.
  std::sort(order, order + held, [](const CoopAckEntry* a, const CoopAckEntry* b) { return a->number < b->number; });

  CoopAckEntry* chosen[CL_COOP_PACKET_RECORDS];
  int32_t count = 0;
  auto taken = [&](const CoopAckEntry* e) { return std::find(chosen, chosen + count, e) != chosen + count; };
  int32_t newest = -1;
  for (int32_t i = 0; i < held && count < CL_COOP_PACKET_RECORDS; ++i) {
    CoopAckEntry* e = order[i];
    if (e->sendTime != -1) continue;
    e->sendTime = t;
    newest = std::max(newest, e->number);
    chosen[count++] = e;
  }
  for (int32_t i = 0; i < held && count < CL_COOP_PACKET_RECORDS; ++i) {
    CoopAckEntry* e = order[i];
    if (taken(e) || e->sendTime == -1 || e->ackTime != -1 || t - e->sendTime <= resendAfter) continue;
    e->sendTime = t;
    chosen[count++] = e;
  }
  // When record 7 goes out for the first time, an unacknowledged 6 rides along if there is room.
  // Its send time stays as it was, so its resend wait is not restarted. The test for newest above
  // 0 also keeps -1 out of the lookup, where it would match an empty entry.
  if (newest > 0 && count < CL_COOP_PACKET_RECORDS) {
    CoopAckEntry* before = CL_CoopRecordAck(conn, newest - 1);
    if (before && !taken(before) && before->ackTime == -1) chosen[count++] = before;
  }

  MSG_WriteByte(msg, count);
  // The packet remembers its record numbers, so that CL_CoopPacketAcknowledged can turn one
  // packet's acknowledgement into one for each record in it.
  packet->recordCount = count;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t number = chosen[i]->number;
    packet->records[i] = number;
    const CoopCmdRecord& r = conn->records[number & (CL_COOP_RING - 1)];
    MSG_WriteLong(msg, number);
    MSG_WriteLong(msg, r.serverTime);
    MSG_WriteLong(msg, r.hostValue);
    // The length and both counts go ahead of the data and texts they describe, so a reader knows
    // how much follows.
    MSG_WriteShort(msg, r.dataLength);
    MSG_WriteByte(msg, r.cmdCount);
    MSG_WriteByte(msg, r.textCount);
    MSG_WriteData(msg, r.data, r.dataLength);
    for (int32_t s = 0; s < r.textCount; ++s) MSG_WriteString(msg, r.texts[s]);
  }
}

// The message is put together under the lock and transmitted after it is released. While paused
// nothing is sent, though CL_CoopSendFrame still builds records.
void CL_CoopSendPacket(int32_t localClientNum, CoopPeerConnection* conn) {
  if (!conn || quietState(localClientNum) || paused()) return;
  uint8_t buffer[CL_COOP_PACKET_BYTES];
  MsgBuffer msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    const int32_t t = now();
    // Incremented before use, so the first packet after a reset is number 1.
    const int32_t n = ++conn->outgoingPacket;
    conn->lastSendTime = t;
    CoopSentPacketEntry& packet = conn->sentPackets[n & (CL_COOP_RING - 1)];
    packet = CoopSentPacketEntry{n, t, -1, 0, {}};
    MSG_WriteLong(&msg, static_cast<int32_t>(Com_GetNetworkProtocol()));
    MSG_WriteLong(&msg, CL_GetServerId());
    MSG_WriteLong(&msg, n);
    int32_t acks = 0;
    // This test must match the one in the loop below, or the count written would not fit the list
    // after it. Both run under one lock, so the entries cannot change in between.
    for (const CoopIncomingEntry& e : conn->incoming) acks += e.number >= 0 && e.received && e.ackSentTime == -1;
    MSG_WriteByte(&msg, acks);
    for (CoopIncomingEntry& e : conn->incoming) {
      if (e.number < 0 || !e.received || e.ackSentTime != -1) continue;
      MSG_WriteLong(&msg, e.number);
      // Takes the entry out of later packets: a received packet is acknowledged once.
      e.ackSentTime = t;
    }
    CL_CoopWriteRecords(&msg, conn, &packet);
  }
  if (msg.overflowed) Com_Error(ERR_DROP, "%s", OVERFLOW_ERROR);
  Netchan_Transmit(&conn->netchan, msg.curSize, msg.data);
  // Sends the remaining fragments of a large message in the same call, and stops at the first
  // failure instead of looping on it.
  while (conn->netchan.unsentFragments) {
    if (!Netchan_TransmitNextFragment(&conn->netchan)) break;
  }
}

void CL_CoopPacketAcknowledged(int32_t number, int32_t time) {
  CoopPeerConnection* conn = CL_CoopGetConnection();
  if (!conn || number < 0) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopSentPacketEntry& packet = conn->sentPackets[number & (CL_COOP_RING - 1)];
  // Ignores a packet whose slot has been reused and a repeated acknowledgement, so the first time
  // stands.
  if (packet.number != number || packet.ackTime != -1) return;
  packet.ackTime = time;
  for (int32_t i = 0; i < packet.recordCount && i < CL_COOP_PACKET_RECORDS; ++i) {
    CoopAckEntry* record = CL_CoopRecordAck(conn, packet.records[i]);
    // A record can travel in several packets, and the first one acknowledged settles it. That ends
    // its resends and frees its ring entry for buildRecord.
    if (record && record->ackTime == -1) record->ackTime = time;
  }
}

void CL_CoopPacketReceived(int32_t number) {
  CoopPeerConnection* conn = CL_CoopGetConnection();
  if (!conn || number < 0) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  CoopIncomingEntry& e = conn->incoming[number & (CL_COOP_RING - 1)];
  // Drops duplicates and packets older than the slot's holder. Without this a duplicate would
  // clear the ack time and be acknowledged again.
  if (e.number >= number) return;
  // Received, with the acknowledgement still owed: the state CL_CoopSendPacket collects.
  e = {number, 1, -1};
}
