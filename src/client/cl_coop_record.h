// The records a co-operative client keeps per packet of its own: one per
// user-command frame, with the frame's user commands delta-coded and the
// reliable client commands queued since the previous one, kept in a ring
// of 16 until the host acknowledges the packet that carried them.
#pragma once

#include <cstdint>

inline constexpr int32_t CL_COOP_RING = 16;
static_assert((CL_COOP_RING & (CL_COOP_RING - 1)) == 0, "entries are taken by masking");
inline constexpr int32_t CL_COOP_RECORD_DATA = 2048;
inline constexpr int32_t CL_COOP_RECORD_CMDS = 32;
inline constexpr int32_t CL_COOP_RECORD_TEXTS = 32;
inline constexpr int32_t CL_COOP_RECORD_TEXT_BYTES = 64;
// Records one packet carries at most.
inline constexpr int32_t CL_COOP_PACKET_RECORDS = 8;
inline constexpr int32_t CL_COOP_PACKET_BYTES = 4096;

// The state of a co-operative connection as the client sees it.
inline constexpr int32_t CL_COOP_CONN_NONE = 0;
inline constexpr int32_t CL_COOP_CONN_CLIENT = 1;  // this machine sends as the host's client
inline constexpr int32_t CL_COOP_CONN_HOST = 2;    // the host end

struct CoopCmdRecord {
  int32_t serverTime;  // when the host is to apply it
  int32_t hostValue;
  int32_t dataLength;
  int32_t cmdCount;
  uint8_t data[CL_COOP_RECORD_DATA];
  int32_t textCount;
  char texts[CL_COOP_RECORD_TEXTS][CL_COOP_RECORD_TEXT_BYTES];
};

// A record's or a packet's number with its send and acknowledge times
// (-1: none).
struct CoopAckEntry {
  int32_t number;
  int32_t sendTime;
  int32_t ackTime;
};

// A packet this machine sent and the record numbers it carried: its
// acknowledgement acknowledges them.
struct CoopSentPacketEntry {
  int32_t number;
  int32_t sendTime;
  int32_t ackTime;
  int32_t recordCount;
  int32_t records[CL_COOP_PACKET_RECORDS];
};

// A packet received from the peer, until this machine has acknowledged it.
struct CoopIncomingEntry {
  int32_t number;
  int32_t received;
  int32_t ackSentTime;
};
