// Recording stand-in of the client shell's parts not built yet: its
// start-up records, the button-sequence switch and the co-operative
// session's records.
#include "client/cl_cmd_queue.h"
#include "client/cl_coop.h"
#include "client/cl_public.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_coop_commands.h"
#include "client/cl_connection.h"
#include "client/cl_mouse.h"
#include "client/cl_profile.h"
#include "client/cl_scrplace.h"
#include "client/cl_server_standin.h"
#include "client/cl_standin.h"
#include "client/cl_coop_commands.h"
#include "client/cl_standin_local.h"
#include "core/calllog.h"
#include "core/com_config.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "database/db_zone_change.h"
#include "net/net.h"
#include "online/live_public.h"
#include "physics/ragdoll/ragdoll.h"
#include "platform/shim/win32/sockets.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/r_public.h"

// Answers the client's calls from two static records: clStandIn, shared through
// cl_standin_local.h, and g_coop, private to this translation unit. The test controls set values
// that the ordinary client calls later return, while connection state and reliable commands are
// passed on to the connection and queue code for client 0. Party data takes two steps on the
// receiving side: a message fills pendingPeer, and a separate commit copies it to peer. Starting a
// map checks the name and ends as a text command in the command buffer.
ClientStandInState clStandIn;


// ---- client ----

void CL_InitOnce() { CallLog_Record("CL_InitOnce"); }

bool CL_AreButtonSequencesSuppressed(int32_t) { return clStandIn.buttonSequencesSuppressed; }

// ---- test control ----

void CL_StandInSetUIStarted(bool started) { CL_GetStatic()->uiStarted = started; }
void CL_StandInSetRendererStarted(bool started) { CL_GetStatic()->rendererStarted = started; }
void CL_StandInSetButtonSequencesSuppressed(bool suppressed) { clStandIn.buttonSequencesSuppressed = suppressed; }

void CL_StandInSetConnected(bool connected) { CL_SetConnectionState(0, connected ? CA_ACTIVE : CA_DISCONNECTED); }

int32_t CL_StandInGetReliableCommandCount() { return CL_GetReliableSequence(0); }

// Callers count from 0 while the queue is asked by sequence number, so index 0 asks for sequence 1
// and the newest command is at the count minus 1.
const char* CL_StandInGetReliableCommand(int32_t index) { return CL_GetReliableCommandText(0, index + 1); }

void CL_StandInReset() {
  // Assigning a fresh value resets the whole record, so a field added to ClientStandInState needs
  // no line of its own here.
  clStandIn = ClientStandInState{};
  CL_ClearReliableCommands(0);
  ClientStatic* cls = CL_GetStatic();
  cls->rendererStarted = cls->uiStarted = cls->soundStarted = cls->coopSession = false;
  CL_SetConnectionState(0, CA_DISCONNECTED);
  IN_ClearMouseButtons();
  CL_StandInResetServerSide();
}

// ---- co-op: connection records, party data, the session's start ----

namespace {

constexpr int32_t PARTY_DATA_TEXT_SIZE = 32;

struct PartyMemberData {
  int32_t profileValue;
  char cardText[PARTY_DATA_TEXT_SIZE];
};

struct ClientCoopState {
  CoopPeerConnection connections[CL_COOP_CONNECTION_COUNT];
  PartyMemberData own{1, "card"};
  PartyMemberData pendingPeer{};
  PartyMemberData peer{};
  bool missionUiFlag = false;
};
ClientCoopState g_coop;

}  // namespace

// The pointer leads into static storage, so callers must not free it; a slot out of range gives
// null, which they have to check.
CoopPeerConnection* CL_GetClientConnection(int32_t slot) {
  if (slot < 0 || slot >= CL_COOP_CONNECTION_COUNT) return nullptr;
  return &g_coop.connections[slot];
}

void CL_SetupCoopChannel(int32_t slot, const NetAdr& remote) {
  CoopPeerConnection* c = CL_GetClientConnection(slot);
  if (!c) return;
  Netchan_Setup(NS_CLIENT, &c->netchan, remote, 0, c->unsentBuffer, sizeof(c->unsentBuffer), c->fragmentBuffer,
                sizeof(c->fragmentBuffer));
  CL_CoopResetConnection(c);
}

void CL_ClearClientConnections() {
  for (CoopPeerConnection& c : g_coop.connections) {
    // Clearing by bytes requires CoopPeerConnection to stay free of members with constructors. The
    // reset has to follow, or the clear would wipe whatever it sets.
    std::memset(&c, 0, sizeof(c));
    CL_CoopResetConnection(&c);
  }
}

int32_t CL_GetPrimaryControllerIndex() { return 0; }

void CL_WritePartyMemberData(MsgBuffer* msg, int32_t) {
  MSG_WriteLong(msg, g_coop.own.profileValue);
  MSG_WriteString(msg, g_coop.own.cardText);
}

// Must read in the order CL_WritePartyMemberData writes, number first and then text. The peer
// getters keep giving the old values until the commit.
void CL_ReadPartyMemberData(MsgBuffer* msg) {
  g_coop.pendingPeer.profileValue = MSG_ReadLong(msg);
  MSG_ReadString(msg, g_coop.pendingPeer.cardText, sizeof(g_coop.pendingPeer.cardText));
}

void CL_CommitPeerPartyMemberData() { g_coop.peer = g_coop.pendingPeer; }

bool CL_GetMissionUiFlag() { return g_coop.missionUiFlag; }
void CL_SetMissionUiFlag(bool value) { g_coop.missionUiFlag = value; }

bool CL_IsValidCoopMapName(const char* name) {
  if (!name) return false;
  int32_t n = 0;
  for (; name[n]; ++n) {
    const char ch = name[n];
    // Spaces, quotes, semicolons and line ends are refused, so the name stays a single argument
    // when CL_StartCoopMap puts it into command text.
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    // A name of exactly CL_MAX_COOP_MAP_NAME characters passes, because its terminator ends the
    // loop before n is tested again; one more character fails.
    if (!ok || n >= CL_MAX_COOP_MAP_NAME) return false;
  }
  return n > 0;
}

bool CL_StartCoopMap(const char* mapName) {
  if (!CL_IsValidCoopMapName(mapName)) return false;
  CallLog_Recordf("CL_StartCoopMap %s", mapName);
  // Of the 8 extra bytes, "map " takes 4, the line end 1 and the terminator 1, so the longest
  // valid name is never cut.
  char text[CL_MAX_COOP_MAP_NAME + 8];
  std::snprintf(text, sizeof(text), "map %s\n", mapName);
  Cbuf_AddText(0, text);
  return true;
}

void CL_InitCoopCommands() { CL_RegisterCoopCommands(); }

// ---- co-op test controls ----

void CL_StandInSetPartyMemberData(int32_t profileValue, const char* cardText) {
  g_coop.own.profileValue = profileValue;
  // Keeps at most 31 characters and the terminator; null becomes an empty text.
  std::snprintf(g_coop.own.cardText, sizeof(g_coop.own.cardText), "%s", cardText ? cardText : "");
}

int32_t CL_StandInGetPeerPartyValue() { return g_coop.peer.profileValue; }
const char* CL_StandInGetPeerPartyCard() { return g_coop.peer.cardText; }
