// The client's side of the local server's hand-over and of its own
// commands: the ClientConnection record (the store of the reliable server
// commands; the queue of reliable client commands is the local channel's), the client's
// copy of the configstrings, the server id, the time of the last server
// packet, the client's reset at a new game, and the two client flags a save
// game keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/cl_public.h"
#include "script/scr_stringlist.h"

struct MemFile;
struct ReliableCommandQueue;

inline constexpr int32_t CL_SERVER_COMMAND_TEXT_BYTES = 5120;
inline constexpr int32_t CL_SERVER_COMMAND_SLOTS = 128;
inline constexpr int32_t CL_MAX_CONFIGSTRINGS = 5472;

struct ClientConnection {
  uint32_t serverCommandLoopWord;  // kept for the client game's server-command loop
  int32_t serverCommandTextSize;
  int32_t serverCommandSequence;   // the newest reliable server command received
  int32_t serverCommandFirst;      // the number before the oldest of the last hand-over
  char serverCommandText[CL_SERVER_COMMAND_TEXT_BYTES];
  int32_t serverCommandOffsets[CL_SERVER_COMMAND_SLOTS];
};
static_assert(offsetof(ClientConnection, serverCommandTextSize) == 4);
static_assert(offsetof(ClientConnection, serverCommandText) == 16);
static_assert(offsetof(ClientConnection, serverCommandOffsets) == 16 + 5120);
static_assert(sizeof(ClientConnection) == 16 + 5120 + 128 * 4);

// The record of local client 0; null for others.
ClientConnection* CL_GetConnection(int32_t localClientNum);
// The field of the record that the capture of a server frame takes with
// the player state (the newest reliable server command received); null for
// other local clients.
int32_t* CL_GetCommandQueueField(int32_t localClientNum);

// The local server hands over its reliable commands for the client (its
// record's acknowledge is the number before the oldest it still holds).
void CL_ReceiveServerCommands(int32_t localClientNum, const ReliableCommandQueue* server);
// The text of received server command number (null when the store does not
// hold it).
const char* CL_GetServerCommandText(int32_t localClientNum, int32_t number);
// From connection state 3 on: the server has the client's commands up to
// number. A number outside what is queued and not yet taken is ignored.
// (The queue is the local channel's: localchan/lchan.h.)
void CL_AckReliableCommands(int32_t localClientNum, int32_t number);

void CL_SetServerId(int32_t id);
int32_t CL_GetServerId();
// Sys_Milliseconds of the last server packet (CL_PacketEvent).
int32_t CL_GetLastPacketTime();
void CL_SetLastPacketTime(int32_t time);

// The server's table of CL_MAX_CONFIGSTRINGS canonical strings. A slot
// whose string is the same non-zero string keeps its reference; any other
// takes one on the new string and drops the old one, and while the client
// game takes configstrings (and the server has a client) the client game is
// told the index changed.
void CL_UpdateConfigstrings(const ScrString* table);
// The client's handle of configstring index (0: none or outside).
ScrString CL_GetConfigstringHandle(int32_t index);
// Drops the client's reference of every held configstring handle.
void CL_ReleaseConfigStringHandles();


// A new game begins: the client's state of the last one is flushed out
// (client game, sounds, configstring handles, commands, model instances,
// input buttons).
void CL_ClearClientState();

// The client flags a save game keeps: bit 0 the aim-down-sights toggle,
// bit 1 the client-game flag (cleared on restore when the player's weapon
// has no alternate mode).
void CL_SaveClientFlags(MemFile* save, int32_t localClientNum);
void CL_RestoreClientFlags(MemFile* save, int32_t localClientNum);
