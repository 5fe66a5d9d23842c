// Co-op player data: every server client carries its player's 8192-byte
// player data (the profile's stats buffer). The game's scripts read and
// change it through the server client; each change reaches the client game
// as "N" server commands listing the changed bytes; and after a co-op map
// loaded both machines send each other their own player's buffer in
// 1240-byte chunks.
//
// The exchange, as this build runs it: each machine, once its map loaded,
// sends "coopLoaded" and then its own player's chunks ("stats", u8 chunk
// index, the chunk's bytes) to the peer's address, one every 200 ms,
// cycling through the chunks the peer has not acknowledged. The peer takes
// chunks only from the peer slot's address, into its copy of the sender's
// player (never into its own player's buffer), and answers each with
// "statsAck <missing mask>"; a mask of 0 ends the sending. A machine's
// exchange is done when its chunks were all acknowledged and all of the
// peer's have come. A "coopLoaded" from the peer means the peer loaded
// again (a restart) and lost this machine's data: the sending starts over.
//
// "N" text: "N ", then per run of changed bytes " <first index> " and each
// byte as "Z" (0), "O" (1) or two upper-case hex digits. A run takes in up
// to three unchanged bytes between changed ones.
#pragma once

#include <cstdint>

#include "core/com_netadr.h"
#include "net/net_msg.h"

struct ServerClient;

inline constexpr int32_t COOP_STATS_CHUNK_SIZE = 1240;
inline constexpr int32_t COOP_STATS_CHUNK_COUNT = 7;
// Chunk sends are at least this far apart.
inline constexpr int32_t COOP_STATS_SEND_INTERVAL_MSEC = 200;
// A "stats" packet is built in this many bytes.
inline constexpr int32_t COOP_STATS_PACKET_SIZE = 4096;
// The changed-byte text of one client may be at most this long; past it a
// remote peer loses its channel and a local player's game ends with "Too
// many stats changed at once".
inline constexpr int32_t COOP_PLAYER_DATA_TEXT_MAX = 16384;
// One "N" command carries at most this many characters: longer texts are
// split between runs, so that each command fits the reliable queue.
inline constexpr int32_t COOP_PLAYER_DATA_COMMAND_MAX = 1024;

// Bytes of chunk index (0..6): 1240, the last one 752.
int32_t SV_CoopStatsChunkSize(int32_t index);

// Loads a present client's buffer from its profile and marks every
// available chunk received.
void SV_LoadClientPlayerData(int32_t clientNum, ServerClient* client);
// The player data proper (behind the 4-byte header) and its changed-byte
// mask; null for no such client.
uint8_t* SV_GetClientPlayerData(int32_t clientNum);
uint8_t* SV_GetClientPlayerDataDirtyBits(int32_t clientNum);
void SV_MarkClientPlayerDataDirty(int32_t clientNum);
// The game's end of each client frame: the changed bytes as "N" commands.
void SV_CoopSendPlayerDataChanges(int32_t clientNum);
// The "N" text of a client's changed bytes from the mask's first set bit,
// at most maxChars characters and only whole runs; the bits of the bytes
// written are cleared. Its length; *complete false when runs are left.
// -1 when a single run would not fit.
int32_t SV_CoopFormatPlayerDataChanges(ServerClient* client, char* out, int32_t maxChars, bool* complete);

// The "stats" and "statsAck" commands of the dispatcher (msg positioned
// behind the command line, which Cmd_Argv holds).
void SV_CoopHandleStats(const NetAdr& from, MsgBuffer* msg);
void SV_CoopHandleStatsAck(int32_t localClientNum, const NetAdr& from);
// A "coopLoaded" from the peer: it lost this machine's data.
void SV_CoopHandlePeerLoaded(const NetAdr& from, int32_t time);
// Starts the exchange (state 1, every available chunk to send).
void SV_CoopStartStatsExchange();
// The next chunk to the peer, 200 ms after the last.
void SV_CoopSendStatsChunk();
// True when not linked, or when this machine's chunks were all acknowledged
// and all of the peer's came.
bool SV_CoopStatsTransferDone();
