// Co-operative, sign-in and launch commands.
#include "client/cl_coop_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_cinematic.h"
#include "client/cl_connection.h"
#include "client/cl_main.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "net/net.h"
#include "net/net_msg.h"
#include "net/net_protocol.h"
#include "online/live_public.h"

namespace {

// Turns menu and console commands into co-operative session, sign-in and launch steps, mostly by
// checking conditions and then calling the client, party and online services in a fixed order.
// Joining parses an address, passes the online and connection-state checks, and sends a request;
// hosting passes the same checks, then marks the session and fills the party. Session commands
// arrive by name through one dispatcher, while the sign-in commands are registered one by one. The
// shared state records how far this got: hosting and listening are set together at session start
// and cleared together on stop.
ClCoopCommandState g_state;

// The co-operative requests go out only below this connection state (3).
constexpr int32_t CA_CONNECTED_STATE_LIMIT = 3;
// The content value a "coopConnect" carries last and the host's own party
// entry holds.
constexpr int32_t CL_COOP_CONTENT_VALUE = 0;

int32_t connectionState() { return CL_GetConnectionState(0); }

// Online play for the controller: when it is refused, the reason pop-up
// (one button) ends the command.
bool onlineAllowed(int32_t controller) {
  if (Live_GetOnlineBlockReason(controller) == 0) return true;
  Live_ShowOnlineBlockedPopup(controller);
  return false;
}

// Both menu helpers act for local client 0 and tolerate a missing interface hook: setting then
// does nothing and reading gives 0.
void setActiveMenu(int32_t menu) {
  if (const auto set = CL_GetUiHooks().setActiveMenu) set(0, menu);
}
int32_t activeMenu() {
  const auto get = CL_GetUiHooks().getActiveMenu;
  return get ? get(0) : 0;
}

// Accepts text only when strtoll consumes all of it, so "12" passes while "12ab", an empty string
// and null fail, and *out is written on success alone. A sign or leading blanks are accepted, so a
// caller that needs a range checks it itself.
bool plainInteger(const char* text, long long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end) return false;
  *out = v;
  return true;
}

// ---- the launch ----------------------------------------------------------------------------

struct LaunchRow {
  const char* command;
  const char* argument;
};
constexpr const char* SINGLE_PLAYER_EXE = "q7sp64_vizu.exe";
constexpr const char* MULTIPLAYER_EXE = "q7mp64_vizu.exe";
// The order is part of the interface: CL_LaunchMode takes index - 1 as the row, so 1 is
// "startMultiplayer" and 5 is "startZombies". A new row goes at the end, and the upper bound in
// CL_LaunchMode must grow with it.
constexpr LaunchRow LAUNCH_MODES[] = {
    {"startMultiplayer", "+coReMode 1"}, {"startAliens", "+aliensMode 1"},
    {"startSquadVsSquad", "+squadVsSquadMode 1"}, {"startSurvival", "+survival 1"},
    {"startZombies", "+zombiesMode 1"},
};

void launch(const char* executable, const char* argument) {
  R_Cinematic_StopPlayback();
  // The quit starts the stored program as the process ends.
  Sys_QueueProcessLaunch(executable, argument);
  CL_LiveFinishPendingTasks(1000);
}

// ---- commands ---------------------------------------------------------------------------------

void connectCommand() {
  // The address is parsed before anything else, so a bad argument leaves session, channel and menu
  // as they were.
  NetAdr to{};
  if (!CL_ParseCoopAddressArgument(&to)) return;
  CL_CoOpSendConnectRequest(CL_GetPrimaryControllerIndex(), to);
}

void xsignin() {
  CL_LiveReportSignInSuccess();
  CL_MenusClearPendingResolve();
}

void xsigninlive() {
  const int32_t controller = CL_GetPrimaryControllerIndex();
  if (Live_GetOnlineBlockReason(controller) == 0) {
    CL_MenusResolvePending();
    CL_LiveReportSignInSuccess();
    return;
  }
  CL_LiveReportSignInSuccess();
  CL_MenusClearPendingResolve();
}

// Three outcomes: with no block reason the pending resolve is cleared at once; a missing sign-in
// starts one and leaves the resolve pending; reason 9 shows the pop-up and also leaves it pending.
// Other reasons show the pop-up and clear it.
void xrequirelivesignin() {
  const int32_t controller = CL_GetPrimaryControllerIndex();
  const int32_t reason = Live_GetOnlineBlockReason(controller);
  if (reason != 0) {
    Live_ShowOnlineBlockedPopup(controller);
    if (reason == LIVE_BLOCK_NOT_SIGNED_IN) {
      // Stored before the sign-in starts, so the follow-up command is already in place however
      // soon the sign-in ends. It names a command that CL_RegisterCoopCommands adds, so the two
      // names must stay the same.
      Dvar_SetStringByName("com_errorResolveCommand", "xsigninlive;");
      CL_LiveStartSignIn(controller);
      return;
    }
    if (reason == 9) return;
  }
  CL_MenusClearPendingResolve();
}

void xopenonlineservicesdialog() {
  if (!CL_LiveOpenServicesDialog(CL_GetPrimaryControllerIndex())) CL_MenusClearPendingResolve();
}

void xcancelconnectingdialog() {
  CL_LiveCancelConnecting();
  setActiveMenu(0);
  setActiveMenu(1);
}

void xopenpopupgettingcoopdata() {
  const int32_t controller = CL_GetPrimaryControllerIndex();
  const uint32_t reasons = Live_GetOnlineBlockBits(controller);
  // Continues only with "ui_online_coop" on and at least one bit of 0x118 set: bits 0x010 pass,
  // while 0 or 0x001 raise the error.
  if ((reasons & 0x118u) == 0 || !Dvar_GetBoolByName("ui_online_coop")) Com_Error(ERR_DROP, "EXE_VARNHOLD_DISCONNECT");
  // A pop-up already on screen means no second fetch is started.
  if (CL_MenusIsOpenAndVisible("popup_gettingdata")) return;
  CL_MenusOpen("popup_gettingdata");
  CL_LiveFetchCoopData(controller, reasons);
}

void xshowfriendslist() { CL_LiveShowFriendsList(CL_GetPrimaryControllerIndex()); }

void setNetCoOpDifficulty() {
  // Takes exactly one argument. A player with no party entry gives a negative slot and changes
  // nothing, and text that is no number sets skill 0.
  if (Cmd_Argc() != 2) return;
  const int32_t slot = CL_LiveFindPartyMemberByXuid(Live_GetXuid(CL_GetPrimaryControllerIndex()));
  if (slot < 0) return;
  Party_SetMemberGameSkill(slot, std::atoi(Cmd_Argv(1)));
}

void connectLobby() {
  long long id = 0;
  // A missing id, an id that is no plain integer and a refused join all fall through to the same
  // failure message.
  if (Cmd_Argc() >= 2 && plainInteger(Cmd_Argv(1), &id) && CL_LiveJoinSteamLobby(uint64_t(id))) return;
  // A shortcut's lobby id runs while the engine starts, before any menu can
  // show the pop-up; an error raised then would end the program over a
  // join that only failed, so the console takes the message.
  if (!CL_IsUIStarted()) {
    Com_PrintError(CON_CHANNEL_ERROR, "PLATFORM_STEAM_JOIN_FAIL\n");
    return;
  }
  Com_Error(ERR_POPUP, "PLATFORM_STEAM_JOIN_FAIL");
}

}  // namespace

const ClCoopCommandState* CL_GetCoopCommandState() { return &g_state; }
void CL_ResetCoopCommandState() { g_state = ClCoopCommandState{}; }
bool CL_IsCoopHost() { return g_state.coopHosting; }

// Tries the forms in order: a registered index, then the text alone, then the text with a separate
// port. It reads the current command's arguments, so it must run while that command is being
// executed.
bool CL_ParseCoopAddressArgument(NetAdr* out) {
  const char* first = Cmd_Argv(1);
  long long index = 0;
  // A number that is out of range or not registered is not an error yet; it goes on to be read as
  // host text. When the index does resolve, a second argument is ignored.
  if (plainInteger(first, &index)) {
    // An index names one of the registered lobby addresses.
    if (index >= 0 && index < LIVE_MAX_REGISTERED_ADDRS) {
      NetAdr adr{};
      adr.type = NA_IP;
      adr.addrIndex = uint32_t(index);
      if (Live_FillRegisteredAdr(&adr)) {
        *out = adr;
        return true;
      }
    }
  }
  if (Cmd_Argc() <= 2) return NET_StringToAdr(first, out);
  // A second argument gives the port: a plain integer of 0 to 65535, in
  // place of any the host text carries.
  long long port = 0;
  if (!plainInteger(Cmd_Argv(2), &port) || port < 0 || port > 65535) return false;
  char host[256];
  I_strncpyz(host, first, int32_t(sizeof(host)));
  // Cuts the text's own port so that only one remains: "myhost:1000" with the argument 28960
  // becomes "myhost:28960".
  if (char* colon = std::strchr(host, ':')) *colon = '\0';
  // "localhost" is resolved without the port, though the port argument must still have been valid
  // to get here.
  if (I_stricmp(host, "localhost") == 0) return NET_StringToAdr(host, out);
  // Large enough for the longest result: 255 host characters, a colon, five port digits and the
  // terminator make 262.
  char text[300];
  std::snprintf(text, sizeof(text), "%s:%lld", host, port);
  return NET_StringToAdr(text, out);
}

int32_t CL_CoopSessionFlags() {
  // The two dvars choose one of four values: search alone gives 611, search with join 547, join
  // alone 555, neither 803.
  const bool search = Dvar_GetBoolByName("coop_matching_type_search");
  const bool join = Dvar_GetIntByName("vj_presence_coop_join_active") != 0;
  if (search) return join ? CL_SESSION_FLAGS_SEARCH_JOIN : CL_SESSION_FLAGS_SEARCH;
  return join ? CL_SESSION_FLAGS_JOIN : CL_SESSION_FLAGS_PRIVATE;
}

void CL_CoOpRequestInvitation(int32_t controller) {
  if (!onlineAllowed(controller)) return;
  if (connectionState() >= CA_CONNECTED_STATE_LIMIT) return;
  Cmd_ExecuteSingleCommand(0, controller, "forcesplitscreencontrol CL_CoOpRequestInvitation");
  Cmd_ExecuteSingleCommand(0, controller, "forcenosplitscreencontrol CL_CoOpRequestInvitation");
  NetAdr to{};
  // A bad address stops here, before the invite flag is set or a request sent.
  if (!CL_ParseCoopAddressArgument(&to)) return;
  g_state.coopInviteRequested = true;
  // The session code writes the request and sends it on its reliable
  // channel, so the answer finds the session waiting for it.
  CL_SendCoopInviteRequest(to);
}

void CL_CoOpSendConnectRequest(int32_t controller, const NetAdr& to) {
  if (!onlineAllowed(controller)) return;
  if (connectionState() >= CA_CONNECTED_STATE_LIMIT) return;
  CL_SetCoopSession(true);
  Cmd_ExecuteSingleCommand(0, controller, "forcesplitscreencontrol CL_CoOpSendConnectRequest");
  Cmd_ExecuteSingleCommand(0, controller, "forcenosplitscreencontrol CL_CoOpSendConnectRequest");
  g_state.coopClientConnecting = true;
  // The connection gets its address and channel before the connect request goes out, so both are
  // set up when an answer comes. Without a connection entry the request is still sent.
  if (CoopPeerConnection* conn = CL_GetClientConnection(0)) {
    conn->serverAddress = to;
    CL_SetupCoopChannel(0, to);
  }
  CL_SendCoopConnect(to);
  Dvar_SetBoolByName("solo_play", false);
  // Menu 12 is not set again when it is already active.
  if (activeMenu() != 12) setActiveMenu(12);
  if (!Matchmaking_IsJoiningSession()) CL_LiveResetPartySearch();
}

void CL_StartLobbySessionAndListenServer(int32_t controller, bool changeMenu) {
  const int32_t flags = CL_CoopSessionFlags();
  // Both refusals come before the first change, so a refused start leaves the command state, the
  // connection and the party untouched.
  if (connectionState() >= CA_CONNECTED_STATE_LIMIT) return;
  if (!onlineAllowed(controller)) return;
  Cbuf_AddText(0, "forcenosplitscreencontrol CL_StartLobbySessionAndListenServer\n");
  NetAdr own{};
  own.type = NA_LOOPBACK;
  own.ip[0] = 127;
  own.ip[3] = 1;
  CoopPeerConnection* conn = CL_GetClientConnection(0);
  // The host end has no server to send to, so an address left by an earlier join is cleared and
  // the channel set up with an empty one.
  if (conn) conn->serverAddress = NetAdr{};
  g_state.sessionStartTime = Sys_MillisecondsRaw();
  g_state.coopHosting = true;
  g_state.coopListening = true;
  if (conn) CL_SetupCoopChannel(0, NetAdr{});
  CL_SetCoopSession(true);
  Dvar_SetBoolByName("solo_play", false);
  g_state.sessionFlags = flags;
  CL_LiveCreatePartySession(flags);
  const uint64_t xuid = Live_GetXuid(controller);
  // The host's own entry must exist before the bandwidths below are set on member 0.
  Party_AddMember(0, Live_GetLocalGamertag(), xuid, true, 0, 1, false, own, 3, CL_COOP_CONTENT_VALUE);
  Party_SetMemberUploadBandwidth(0, Live_GetUploadBandwidth());
  Party_SetMemberDownloadBandwidth(0, Live_GetDownloadBandwidth());
  Matchmaking_AddPartyMember(Live_GetLocalGamertag(), xuid);
  if (changeMenu) setActiveMenu(12);
}

void CL_CoopSessionCommand(const char* command) {
  const int32_t controller = CL_GetPrimaryControllerIndex();
  // Null becomes an empty string, which matches no command. Names are compared case-sensitively
  // here, unlike the launch commands.
  const char* c = command ? command : "";
  if (!std::strcmp(c, "requestInvite")) {
    CL_CoOpRequestInvitation(controller);
  } else if (!std::strcmp(c, "startPrivateListen") || !std::strcmp(c, "startPrivateListenNoMenuChange")) {
    // Must be set before the session start, which reads this dvar to choose the session flags. The
    // "NoMenuChange" name differs only in leaving the menu alone.
    Dvar_SetBoolByName("coop_matching_type_search", false);
    CL_StartLobbySessionAndListenServer(controller, !std::strcmp(c, "startPrivateListen"));
  } else if (!std::strcmp(c, "coopOnTwoPlayerMatching") || !std::strcmp(c, "coopOnTwoPlayerMatchingNoMenuChange")) {
    CL_LiveStopMatchmakingSearch();
    Dvar_SetBoolByName("coop_matching_type_search", true);
    CL_StartLobbySessionAndListenServer(controller, !std::strcmp(c, "coopOnTwoPlayerMatching"));
  } else if (!std::strcmp(c, "coopSearchStart")) {
    // Restarts the search, stopping the old one first, but only for an existing party whose state
    // is not 1.
    if (CL_LivePartyExists() && CL_LivePartyState() != 1) {
      CL_LiveStopMatchmakingSearch();
      CL_LiveStartMatchmakingSearch();
    }
  } else if (!std::strcmp(c, "coopStopSearch")) {
    CL_LiveStopMatchmakingSearch();
  } else if (!std::strcmp(c, "coopLaunch")) {
    // Does nothing unless a session start has set the listening flag and no stop or reset has
    // cleared it since.
    if (g_state.coopListening) Party_EnableSessionPump();
  } else if (!std::strcmp(c, "setNetCoOpDifficulty")) {
    setNetCoOpDifficulty();
  } else if (!std::strcmp(c, "connect_lobby")) {
    connectLobby();
  } else if (!std::strcmp(c, "stopPrivateListen")) {
    g_state.coopListening = false;
    g_state.coopHosting = false;
  }
}

void CL_LaunchOtherExecutable(const char* command) {
  for (const LaunchRow& row : LAUNCH_MODES) {
    if (command && I_stricmp(command, row.command) == 0) {
      launch(MULTIPLAYER_EXE, row.argument);
      return;
    }
  }
}

void CL_LaunchMode(int32_t index) {
  if (index == 0) {
    launch(SINGLE_PLAYER_EXE, "");
    return;
  }
  if (index < 1 || index > 5) return;
  launch(MULTIPLAYER_EXE, LAUNCH_MODES[index - 1].argument);
}

void CL_ShellExecute_f() {
  if (Cmd_Argc() < 2 || I_stricmp(Cmd_Argv(1), "open") != 0) return;
  const char* target = Cmd_Argc() > 2 ? Cmd_Argv(2) : "";
  // Without a third argument the program quits after opening; "0", or text that is no number,
  // keeps it running.
  const bool quit = Cmd_Argc() > 3 ? std::atoi(Cmd_Argv(3)) != 0 : true;
  // Only web addresses are opened: the shell would start any program or
  // file a configuration line or binding names.
  Sys_OpenURL(target, quit);
}

void CL_RegisterCoopCommands() {
  Cmd_AddCommand("connect", connectCommand);
  Cmd_AddCommand("xsignin", xsignin);
  Cmd_AddCommand("xsigninlive", xsigninlive);
  Cmd_AddCommand("xrequirelivesignin", xrequirelivesignin);
  Cmd_AddCommand("xopenonlineservicesdialog", xopenonlineservicesdialog);
  Cmd_AddCommand("xcancelconnectingdialog", xcancelconnectingdialog);
  Cmd_AddCommand("xopenpopupgettingcoopdata", xopenpopupgettingcoopdata);
  Cmd_AddCommand("xshowfriendslist", xshowfriendslist);
}
