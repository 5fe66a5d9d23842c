// The local server's record of each local client: its state, the reliable
// commands queued for it and its newest user command. The server's own
// modules share it; the game reaches it only through GServerHooks.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "bgame/bg_reliable_commands.h"

// Client states; commands are queued and configstring changes sent only to
// an active client.
inline constexpr uint32_t SV_CLIENT_FREE = 0;
inline constexpr uint32_t SV_CLIENT_ACTIVE = 4;

// The user command slot holds 16 words; the command itself is the first
// sizeof(UserCmd) bytes.
inline constexpr int32_t SV_USERCMD_BYTES = 64;
static_assert(sizeof(UserCmd) <= SV_USERCMD_BYTES);

// The number of local client records.
inline constexpr int32_t SV_MAX_LOCAL_CLIENTS = 2;

// Co-op connection states of a client: none, not yet taking input, to be
// begun by its first input frame, playing.
inline constexpr uint32_t SV_COOP_CONN_NONE = 0;
inline constexpr uint32_t SV_COOP_CONN_WAITING = 1;
inline constexpr uint32_t SV_COOP_CONN_BEGIN = 3;
inline constexpr uint32_t SV_COOP_CONN_ACTIVE = 4;
// The last client command a peer sent, as the input frames carry it.
inline constexpr int32_t SV_CLIENT_COMMAND_BYTES = 64;
// A client's player data: the profile's stats buffer whole; the game
// addresses the data behind its 4-byte checksum (G_PERSISTENT_DATA_SIZE
// bytes), one changed bit per data byte.
inline constexpr int32_t SV_PLAYER_DATA_BYTES = 8192;
inline constexpr int32_t SV_PLAYER_DATA_HEADER = 4;
inline constexpr int32_t SV_PLAYER_DATA_PROPER = SV_PLAYER_DATA_BYTES - SV_PLAYER_DATA_HEADER;
inline constexpr int32_t SV_PLAYER_DATA_MASK_BYTES = (SV_PLAYER_DATA_PROPER + 7) / 8;

struct ServerClient {
  uint32_t state;
  ReliableCommandQueue reliable;
  union {
    UserCmd cmd;
    uint32_t words[SV_USERCMD_BYTES / 4];
  } lastUsercmd;
  // Co-op: the connection state, when the peer's last input packet came
  // and its last client command.
  uint32_t coopState;
  int32_t lastInputPacketTime;
  char lastClientCommand[SV_CLIENT_COMMAND_BYTES];
  // Player data, its changed bytes, and which chunks of a peer's copy came.
  uint8_t playerData[SV_PLAYER_DATA_BYTES];
  uint8_t playerDataDirty[SV_PLAYER_DATA_MASK_BYTES];
  uint8_t playerDataChanged;
  uint8_t playerDataGroups;  // the stats groups the copy was made with
  uint8_t receivedChunks;
  int32_t lastChunkTime;
};

// The client record of a local client index (0 .. SV_MAX_LOCAL_CLIENTS - 1).
ServerClient* SV_GetClient(int32_t clientNum);
// The number of local clients of the running game (1 outside co-op).
int32_t SV_GetLocalClientCount();
// The server state: 0 dead, 1 loading, 2 game.
int32_t SV_GetServerState();

