// The co-operative client's packets: once per user-command frame the
// client stores a record of the frame's user commands and of the reliable
// client commands queued since the last one, and as the host's client
// sends a numbered packet with the packets it acknowledges and the records
// the host has not acknowledged yet.
//
// Packet (behind the packet channel's header; little-endian):
//   i32 network protocol, i32 server id, i32 packet number,
//   u8 acknowledgement count, i32 each: packets received from the peer,
//   u8 record count (0..8), records:
//     i32 number, i32 server time, i32 host value, u16 data length,
//     u8 user-command count, u8 reliable-command count, the commands
//     delta-coded back to back, each reliable command as a string.
//
// Records are built, and the rings read and written, under critical
// section 11.
#pragma once

#include <cstdint>

#include "client/cl_public.h"

struct MsgBuffer;
struct UserCmd;

// What the records need of the local server (installed by it; null
// members: no client, host value 0, commands counted but not written):
// whether it has a client, the host value of a record, and the delta coding
// of one user command against the previous one.
struct ClCoopServerHooks {
  bool (*hasClient)();
  int32_t (*hostValue)();
  void (*writeUsercmd)(MsgBuffer* msg, const UserCmd* base, UserCmd* cmd);
};
void CL_SetCoopServerHooks(const ClCoopServerHooks* hooks);  // null: none
// Whether the local server has a client (false without the hook).
bool CL_ServerHasClient();

// Per user-command frame (the command creation): nothing outside a
// co-operative session, in connection states 1 and 2, or without a
// co-operative connection in use; else CL_CoopSendFrame.
void CL_CoopWritePacket(int32_t localClientNum);
// Builds the frame's record; as the host's client, sends a packet.
void CL_CoopSendFrame(int32_t localClientNum);
// Stores the frame's record. A record whose ring entry still holds an
// unacknowledged one, or whose commands do not fit, raises
// "@EXE_SERVERCOMMANDOVERFLOW" (code 1).
void CL_CoopBuildRecord(int32_t localClientNum);
// One packet to the host; a packet that overflows its 4096 bytes raises
// "@EXE_SERVERCOMMANDOVERFLOW" (code 1).
void CL_CoopSendPacket(int32_t localClientNum, CoopPeerConnection* conn);
// The records of the packet: at most 8; the new ones, those unacknowledged
// for ("coop_frameDelay" + 2) x 50 ms, and the one before the newest new
// one once more. The chosen numbers go into *packet.
void CL_CoopWriteRecords(MsgBuffer* msg, CoopPeerConnection* conn, CoopSentPacketEntry* packet);

// The co-operative connection the client's records go to: the one in use,
// else slot 0.
CoopPeerConnection* CL_CoopGetConnection();
// Empties the rings (numbers -1) and the packet counter of a connection.
void CL_CoopResetConnection(CoopPeerConnection* conn);
// The peer acknowledged packet number (its records count as acknowledged),
// and a packet of the peer arrived (to be acknowledged in the next packet).
void CL_CoopPacketAcknowledged(int32_t number, int32_t time);
void CL_CoopPacketReceived(int32_t number);
// The record ring entry of record number as this end keeps it (the host
// ring at the host end, else the client ring).
CoopAckEntry* CL_CoopRecordAck(CoopPeerConnection* conn, int32_t number);
