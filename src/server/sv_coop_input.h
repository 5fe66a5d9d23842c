// Co-op input frames: both machines of a session run the same level, and a
// game frame for a server time runs only when both players' input for that
// time is present. Each machine makes one input frame per game frame for
// the time "coop_frameDelay" frames ahead, runs it itself when that time
// comes and sends it to the peer inside numbered input packets over the
// peer slot's packet channel until the peer acknowledges it; the receiver
// keeps the peer's frames in 16 slots and the game frame waits for the one
// of its time.
//
// Input packet (behind the packet channel's header; little-endian):
//   i32 protocol, i32 server id, i32 packet number,
//   u8 acknowledgement count (0..16), i32 each: input packets received,
//   u8 frame count (0..8), frames:
//     i32 frame number (0 or more), i32 server time, i32 sync checksum,
//     i16 data length (0..2048), u8 command count (0..32),
//     u8 string count (0..32), the commands coded back to back
//     (MSG_WriteCoopUsercmd), the client command strings (zero-terminated,
//     up to 63 characters each).
// A packet that does not parse whole, or that a read ran past the end of,
// is malformed: nothing of it is kept and the session ends with "A network
// error has occurred".
//
// Players: the lobby's player is client 0 on both machines and the joiner's
// client 1, so that both simulations hold the same entities in the same
// order; a machine's own input drives its own client, the peer's frames the
// other.
//
// Locking: the tables are read and written by the main thread (packet
// reading, the session step) and by the server thread (the frame wait and
// the running of frames); both hold critical section 11 while they do.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "core/com_netadr.h"
#include "net/net_msg.h"

// Entries of each table; an entry is chosen by number & 15.
inline constexpr int32_t COOP_INPUT_SLOTS = 16;
static_assert((COOP_INPUT_SLOTS & (COOP_INPUT_SLOTS - 1)) == 0, "slots are taken by masking");
// Limits of one packet and one frame.
inline constexpr int32_t COOP_MAX_PACKET_ACKS = 16;
inline constexpr int32_t COOP_MAX_PACKET_FRAMES = 8;
inline constexpr int32_t COOP_MAX_FRAME_DATA = 2048;
inline constexpr int32_t COOP_MAX_FRAME_COMMANDS = 32;
inline constexpr int32_t COOP_MAX_FRAME_STRINGS = 32;
inline constexpr int32_t COOP_FRAME_STRING_BYTES = 64;
// Frames for earlier server times run without the peer (the level's first
// frames).
inline constexpr int32_t COOP_INPUT_START_MSEC = 250;
// Received packets are read into this many bytes.
inline constexpr int32_t COOP_PACKET_BUFFER = 32974;
// While the frame wait lasts, the input packet goes out again this often.
inline constexpr int32_t COOP_INPUT_RESEND_MSEC = 50;
// The index part of a packed weapon value.
inline constexpr uint32_t COOP_WEAPON_INDEX_BITS = 0x1FFu;

struct CoopReceivedPacket {
  int32_t number;       // -1 empty
  int32_t receiveTime;
  int32_t frameCount;
  int32_t frames[COOP_MAX_PACKET_FRAMES];
};

struct CoopSentPacket {
  int32_t number;       // -1 empty
  int32_t sendTime;
  int32_t ackTime;      // -1 until acknowledged
  int32_t frameCount;
  int32_t frames[COOP_MAX_PACKET_FRAMES];
};

// A frame this machine made: kept to be sent until acknowledged and to be
// run here at its server time.
struct CoopSentFrame {
  int32_t number;       // -1 empty
  int32_t sendTime;     // 0 until first sent
  int32_t ackTime;      // -1 until acknowledged
  int32_t serverTime;
  int32_t checksum;
  int32_t dataLength;
  int32_t commandCount;
  bool ranLocally;
  UserCmd cmd;          // the one command the frame carries
  uint8_t data[COOP_MAX_FRAME_DATA];
  // The client's text commands queued since the frame before: both
  // machines run them at the frame's server time, as its player's.
  int32_t stringCount;
  char strings[COOP_MAX_FRAME_STRINGS][COOP_FRAME_STRING_BYTES];
};

struct CoopReceivedFrame {
  int32_t number;       // -1 empty
  int32_t arrivalTime;
  int32_t consumedTime; // -1 until run
  int32_t serverTime;
  int32_t checksum;
  int32_t dataLength;
  int32_t commandCount;
  int32_t stringCount;
  uint8_t data[COOP_MAX_FRAME_DATA];
  char strings[COOP_MAX_FRAME_STRINGS][COOP_FRAME_STRING_BYTES];
};

// Everything kept about the peer's input and this machine's own.
struct CoopInputTables {
  CoopReceivedPacket receivedPackets[COOP_INPUT_SLOTS];
  CoopSentPacket sentPackets[COOP_INPUT_SLOTS];
  CoopSentFrame sentFrames[COOP_INPUT_SLOTS];
  CoopReceivedFrame receivedFrames[COOP_INPUT_SLOTS];
  int32_t nextFrameToCheck;
  UserCmd lastReceivedCmd;  // base of the next received delta
  // The sending side.
  int32_t nextPacketNumber;
  int32_t nextFrameNumber;
  int32_t lastMadeTime;     // server time of the newest frame made; 0 none
  UserCmd lastSentCmd;      // base of the next sent delta
  UserCmd lastLocalRunCmd;  // the same chain, as this machine runs its frames
  int32_t lastPacketSendTime;
  // The peer's checksum against this machine's for the same frames.
  int32_t checksumsCompared;
  int32_t checksumMismatches;
  // Text commands run from this machine's frames and from the peer's.
  int32_t localStringsRun;
  int32_t peerStringsRun;
  // Game frames run with both players' input, and the last one's time.
  int32_t framesRun;
  int32_t lastRunTime;
};

// Empties every table (numbers -1) and the sender's counters.
void SV_CoopResetInput();
// Read-only view (tests, the console).
const CoopInputTables* SV_CoopGetInputTables();

// A received packet: connectionless ones go to the session protocol,
// others are input packets.
void SV_CoopPacketEvent(const NetAdr& from, MsgBuffer* msg);
// Every pending packet of the co-op socket, in co-op mode.
void SV_CoopReadPackets();

// The reading steps of an input packet positioned behind its server id;
// each false on a malformed packet. They work on a staging copy: the
// tables change only when the whole packet was read.
bool SV_CoopReadInputPacket(MsgBuffer* msg);

// Whether the game frame for serverTime may run. A stored frame before it
// that never ran means the session broke: Com_Error code 1
// "@COOP_CLIENTDROP".
bool SV_CoopInputReady(int32_t serverTime);
// Runs both players' input for serverTime, in client order.
void SV_CoopRunPeerInput(int32_t serverTime);
void SV_CoopRunInputFrame(int32_t clientNum, int32_t serverTime);
// A user command's weapons that the player does not hold become the ones
// it does (the player state's current weapon and offhand).
void SV_CoopFixCommandWeapons(int32_t clientNum, UserCmd* cmd);

// The sending side: makes this machine's frames up to serverTime + the
// frame delay and sends the input packet. Server thread, at the start of
// each game frame of a linked session.
void SV_CoopMakeInputFrames(int32_t serverTime);
void SV_CoopSendInputPacket();

// The game frame's wait at its start (the game's co-op wait hook).
void SV_CoopFrameWait();

// The frame dvars from the measured bandwidth, at the co-op map's start.
void SV_CoopTuneFrameDvars();

// The client numbers of this machine's player and of the peer's.
int32_t SV_CoopLocalClientNum();
int32_t SV_CoopPeerClientNum();

// The sync checksum this machine had when it made its frame for
// serverTime (the last COOP_SYNC_HISTORY frames); false when none.
inline constexpr int32_t COOP_SYNC_HISTORY = 4096;
bool SV_CoopGetRecordedChecksum(int32_t serverTime, int32_t* checksum);

// What the frame wait last did (tests): waited ms, whether it showed the
// host time-out notice.
struct CoopWaitInfo {
  int32_t lastWaitMsec;
  bool hostTimeoutShown;
  int32_t hostTimeoutSeconds;
};
const CoopWaitInfo* SV_CoopGetWaitInfo();
