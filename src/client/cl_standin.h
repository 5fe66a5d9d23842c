// Test controls of the client shell stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

void CL_StandInSetUIStarted(bool started);
void CL_StandInSetRendererStarted(bool started);
int32_t CL_StandInGetLastMouseButtons();
void CL_StandInSetButtonSequencesSuppressed(bool suppressed);
// Makes the client count as connected (state CA_ACTIVE) or not (state 0).
void CL_StandInSetConnected(bool connected);
// The reliable client commands queued so far.
int32_t CL_StandInGetReliableCommandCount();
const char* CL_StandInGetReliableCommand(int32_t index);
void CL_StandInReset();

// What the local server handed the client: the player records taken (and
// how many times), and a reset of both.
struct GameClient;
const GameClient* CL_StandInGetPlayerState(int32_t localClientNum);
void CL_StandInResetServerData();

// The last snapshot the parser read, and how many it read since the reset.
struct ClientSnapshotRecord {
  uint32_t sequence;
  int32_t serverTime;
  int32_t flags;
};
ClientSnapshotRecord CL_StandInGetLastSnapshot();
int32_t CL_StandInGetSnapshotsParsed();
void CL_StandInResetParser();

// Co-op: the party member data this machine writes; the peer's committed
// copy.
void CL_StandInSetPartyMemberData(int32_t profileValue, const char* cardText);
int32_t CL_StandInGetPeerPartyValue();
const char* CL_StandInGetPeerPartyCard();

