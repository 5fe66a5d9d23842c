// Local server and network: what the engine core, the application and the
// asset database use of it.
#pragma once

#include <cstdint>

#include "net/net.h"
#include "net/net_msg.h"

// The co-op reliable channel: reset at start-up (ReliableMsg_ResetAll),
// serviced once per frame (ReliableMsg_Frame).
#include "server/sv_coop_channel.h"

// Registers the server and game dvars; installs the packet reader's rows
// (SV_InstallNetHooks).
void SV_Init();
// Gives the network layer's packet reader its rows: packets are read while
// a co-op session runs and go to SV_PacketEvent.
void SV_InstallNetHooks();
// Creates the server thread (Sys_SpawnServerThread); a failure ends the
// process through Sys_Error with "Failed to create server thread".
void SV_InitServerThread();
// The quit's last steps: the server thread stops at its next wait for good
// (it never runs again in this process). Waits at most 2 s of real time.
void SV_StopServerThreadForQuit();
// Returns the frame's milliseconds unchanged, or shortened (never below 1)
// when the server's last cycle took long and the client did not spend the
// frame waiting for it, and the game is not paused.
int32_t SV_AdjustFrameMsec(int32_t msec);
// On any thread but the main thread clears the server's in-frame flag.
void SV_ClearThreadFrameFlag();
// Leaves co-op mode: the client co-op flag (CL_SetCoopSession), the
// accepting flag and the `coop` dvar cleared, the party lobby disbanded,
// matchmaking reset, the session state and the connection records cleared.
void SV_CoopReset();
// Runs the local server's frame with the frame's (scaled) milliseconds.
void SV_Frame(int32_t msec);
// Hands a received packet to the server: connectionless ones (FF FF FF FF)
// to the co-op dispatcher, the others to the co-op input reader.
void SV_PacketEvent(NetAdr from, MsgBuffer* msg);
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
// The reason the last SV_Shutdown was given ("" before any).
const char* SV_GetLastShutdownReason();
