// The co-op session around a level: the session step of each frame, the
// loading phase after a co-op map spawned (the client stays paused until
// both players' data has been exchanged or the wait times out), the pending
// error that turns a lost peer into an orderly end of the game, the reset
// at every spawn and restart, the start of a co-op map, leaving co-op mode,
// and the small server operations the game calls about its clients.
#pragma once

#include <cstdint>

// The longest pending error text.
inline constexpr int32_t COOP_PENDING_ERROR_SIZE = 256;
// Each restart of a co-op level moves the level seed on by this much.
inline constexpr int32_t COOP_SEED_STEP = 1000;
// At this many players the loading wait never drops anybody.
inline constexpr int32_t COOP_NO_DROP_PLAYERS = 3;

// The session step: in co-op mode during the loading phase, sends
// "coopLoaded" once, runs the player-data exchange, drops the peer when the
// exchange outlasts "coop_maxServerLoadWaitTime", and ends the loading
// phase when it is done.
void SV_CoopFrame();
// Whether the main thread's server frame runs the session step and holds
// the game while loading (see the rule in the implementation).
bool SV_CoopMainFrameChecks();
// The level's co-op state: pending error and restart cleared; loading and
// paused in co-op mode with the exchange idle, else not loading.
void SV_CoopInitLevel();
// At every server spawn and map restart: sync checksum 0 and off, the
// level's co-op state, the input tables emptied, the invitation lock-out
// and pending invitee cleared.
void SV_CoopResetSession();
// The party's launch of a co-op map for a local client.
void SV_CoopStartMap(int32_t localClientNum);
// The level seed moved on by COOP_SEED_STEP (a restart's new seed).
uint32_t SV_CoopNextSeed();
// Leaves co-op mode (error handling, the online layer ending a session).
void SV_CoopReset();
// The server's shutdown: tells the peer, keeps the reason as the shown
// error while a co-op error is pending, switches the frame wait off.
void SV_CoopOnDisconnect(const char* reason);
// The peer is gone: it leaves the party, and "COOP_CLIENTDROP" becomes the
// pending error unless one is pending.
void SV_CoopClientDrop();

// The pending error: only the first one noted is kept until it is raised.
void SV_CoopSetPendingError(const char* text);
bool SV_CoopHasPendingError();
const char* SV_CoopGetPendingError();
// In co-op mode with an error pending: the peer is declared dropped and the
// game ends with the error's text (Com_Error code 1, which unwinds). False
// when no error is pending.
bool SV_CoopTakePendingError();

// Flags.
bool SV_CoopIsLoading();
bool SV_CoopIsSyncActive();
void SV_CoopSetSyncActive();
void SV_CoopClearSyncActive();
bool SV_CoopIsRestarting();
bool SV_CoopIsAcceptPending();
bool SV_CoopIsInvitationLocked(int32_t time);
// A linked co-op session (the game counts two players).
bool SV_CoopIsActive();
// While a linked session's level runs the server reads the co-op socket
// itself, under the server lock.
bool SV_CoopServerReadsPackets();

// Whether the peer's player data is here for the game's scripts.
bool SV_CoopPlayerDataReady();
// Brightness 0..1 of the "waiting for the other player" text.
float SV_CoopWaitPulse(int32_t localClientNum);

// The small server operations about the local clients.
void SV_InitLocalClient();
void SV_ClientBeginCoop(int32_t clientNum);
struct UserCmd;
void SV_ClientThinkDirect(int32_t clientNum, const UserCmd& cmd);
void SV_ClientCommandDirect(int32_t clientNum, const char* text);
void SV_ClearLevelScratch();
// Visibility 0..1 through effect volumes; exactly 1 in co-op mode, where
// the effects are client-side and would make the two simulations differ.
float SV_FxVisibility(const float* start, const float* end);
// What SV_FxVisibility asks outside co-op mode (null: the effects' volumes).
using SvFxVisibilityQuery = float (*)(const float* start, const float* end);
void SV_SetFxVisibilityQuery(SvFxVisibilityQuery query);
bool SV_AnyClientConnected();
