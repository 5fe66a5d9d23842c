// Local server and network: what the engine core and the asset database use
// of it. A recording stand-in: it keeps the launch mode, the co-op flag, a
// server "running" flag for tests, and fails thread start when asked.
#pragma once

#include <cstdint>

#include "net/net_msg.h"

// A network address (IPv4 or loopback).
enum netadrtype_t : int32_t {
  NA_BAD = 0,
  NA_LOOPBACK = 1,
  NA_IP = 2,
};
struct netadr_t {
  netadrtype_t type;
  uint8_t ip[4];
  uint16_t port;  // host byte order
};

// Co-op reliable message slots: reset at start-up, serviced once per frame.
void Coop_InitReliableChannel();
void Coop_ServiceReliableChannel();

// Opens the sockets.
void NET_Init();
// Reads one UDP packet from the open sockets into msg, ready to read from
// its start; false when none is waiting. A packet larger than the buffer is
// cut and the message marked overflowed.
bool NET_GetPacket(netadr_t* from, MsgBuffer* msg);

// Registers the server and game dvars.
void SV_Init();
// Creates the server thread (Sys_SpawnServerThread); a failure ends the
// process through Sys_Error with "Failed to create server thread".
void SV_InitServerThread();
// Returns the frame's milliseconds unchanged, or reduced (never below 1) when
// the previous server frame overran and the game is not paused. Always >= 1
// for msec >= 1.
int32_t SV_AdjustFrameMsec(int32_t msec);
// On any thread but the main thread clears the server's in-frame flag.
void SV_ClearThreadFrameFlag();
// Leaves co-op mode: clears the client co-op flag (CL_SetCoopSession) and
// the `coop` dvar, resets the co-op session state.
void SV_CoopReset();
// Runs the local server's frame with the frame's (scaled) milliseconds.
void SV_Frame(int32_t msec);
// Hands a received packet to the server.
void SV_PacketEvent(netadr_t from, MsgBuffer* msg);
// When the server runs: ends the game, clears the server state and sets
// `sv_running` false, `com_timescale` 1 and `com_cinematicEndInWhite` false.
// `reason` is a localization reference such as "EXE_SHUTDOWN".
void SV_Shutdown(const char* reason);
// Synchronises the threads and shuts the game logic down when it runs.
void SV_ShutdownGameProgs();
// Waits, doing client-side work, until the server thread reaches its wait
// point; returns at once when it is already waiting.
void SV_WaitServer();
// Queues a reliable server command for a client (-1: all clients).
void SV_GameSendServerCommand(int32_t clientNum, const char* text);
// Spawns a map (resets transients and the load progress on the way).
void SV_SpawnServer(const char* mapName);
