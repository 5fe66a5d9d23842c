// Test controls of the online layer stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

#include "online/live_public.h"

void Steam_StandInSetInitResult(bool ok);
void Live_StandInSetTaskStateCount(int32_t count);
int32_t Live_StandInGetTaskStateFlag();
void Live_StandInSetConnectionError(bool error);
void Live_StandInSetPartyState(bool inParty);
// The profile text the stats file name is made from.
void LiveStorage_StandInSetProfileText(const char* text);
// Results Stats_ReadFile / Stats_WriteFile give for a location (-1: use
// the stored files).
void Stats_StandInSetReadResult(int32_t location, int32_t result);
void Stats_StandInSetWriteFails(int32_t location, bool fails);
// The last reason given to LiveStorage_OnStatsReadError (-1: none).
int32_t LiveStorage_StandInGetLastReadError();
// The packet path: registers 127.0.0.1 at port (host order) as the online
// layer registers the members of its own sessions, kept until the packet
// path is reset, and gives its address index (-1 when the table is full);
// the entries in use; the port the stand-in's own
// router socket is bound to on 127.0.0.1 (host order, opened on first
// use; 0 when it cannot be opened); the build value Live_GetBuildValue
// gives (LIVE_BUILD_VALUE_NONE: none); packets sent so far.
int32_t Live_StandInRegisterLoopbackPort(uint16_t port);
int32_t Live_StandInGetRegisteredCount();
uint16_t Live_StandInGetRouterPort();
void Live_StandInSetBuildValue(int32_t value);
int32_t Live_StandInGetSentPacketCount();
// The port (host order) the session block names as this machine's, in
// place of the router's own (0: the router's), for a test that puts a
// relay between two machines: a joiner must reach the host through it.
void Live_StandInSetAdvertisedPort(uint16_t port);
// Closes the router socket and forgets every registered address (also done
// by Live_StandInReset).
void Live_StandInResetPacketPath();
void Live_StandInReset();

// ---- co-op sessions ----
// The player id and gamertag of this machine, the data checksum, the
// connection state Live_GetAddrConnectState gives for remote addresses
// (-1: ready for registered ones, failed for others).
void Live_StandInSetXuid(uint64_t xuid);
void Live_StandInSetGamertag(const char* gamertag);
void Live_StandInSetFFOTDChecksum(uint32_t checksum);
void Live_StandInSetConnectState(int32_t state);
// The party: full, active; the host address; what the session code set.
struct PartyStandInMember {
  bool present;
  char gamertag[32];
  uint64_t xuid;
  bool host;
  int32_t gameSkill;
  int32_t value;
  int32_t uploadBandwidth;
  int32_t downloadBandwidth;
  NetAdr adr;
};
void Party_StandInSetSessionFull(bool full);
void Party_StandInSetActive(bool active);
bool Party_StandInIsActive();
// Marks the party's session registered now (not yet established).
void Party_StandInSetConnecting(const NetAdr& host);
void Party_StandInSetHostAddress(const NetAdr* host);  // null: none
const PartyStandInMember* Party_StandInGetMember(int32_t slot);
bool Party_StandInIsPumpEnabled();
int32_t Party_StandInGetDisbandCount();
int32_t Party_StandInGetBandwidthTestCount();
// Matchmaking: joining a session whose host is adr (null: not joining),
// the launch state, what the session code asked of it.
void Matchmaking_StandInSetJoining(const NetAdr* host);
void Matchmaking_StandInSetLaunchState(int32_t state);
bool Matchmaking_StandInIsLaunchSignalled();
int32_t Matchmaking_StandInGetHoldTime();
int32_t Matchmaking_StandInGetRestartCount();
int32_t Matchmaking_StandInGetResetCount();
int32_t Matchmaking_StandInGetMemberCount();
// The command words offered to the party's handler so far, comma-separated
// (the text is cut at 511 characters).
const char* Party_StandInGetOfferedCommands();
// The party's measured bandwidth, its drop flag, and the stats chunks that
// exist (127 by default).
void Party_StandInSetMeasuredBandwidth(int32_t bandwidth);
bool Party_StandInGetDropFlag();
void LiveStorage_StandInSetAvailableStatsGroups(uint8_t groups);
// Online play: the refusal reason (0: allowed) and reason bits the layer
// gives, and the reason pop-ups shown since the last reset.
void Live_StandInSetOnlinePlay(int32_t reason, uint32_t bits);
int32_t Live_StandInGetBlockedPopupCount();
// Forgets the co-op state above (also done by Live_StandInReset).
void Live_StandInResetCoop();

// ---- player data and match data (online/live_storage.h) ----
// Sends of the match data attempted so far; the online clock's offset in
// seconds (measured from then on) and whether the user is online.
int32_t MatchData_StandInGetSendCount();
void Live_StandInSetServerTimeOffset(int64_t seconds);
void Live_StandInSetUserOnline(bool online);
// Forgets the above and the match data (also done by Live_StandInReset).
void LiveStorage_StandInReset();

// ---- the client side's calls ----
#include "core/standin_recorder.h"
// The recorder of every call the client side makes into the online
// services (off until turned on).
StandInRecorder& Live_StandInRecorder();
// The last configuration text Live_SetConfigText kept ("" after a reset).
const char* Live_StandInGetConfigText();
// Online play refused with this reason (0: allowed, the default).
void Live_StandInSetOnlineBlockReason(int32_t reason);
