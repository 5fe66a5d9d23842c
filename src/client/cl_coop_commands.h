// The console commands the menus drive co-operative play, sign-in and the
// hand-over to the other executables with: the two connectionless requests
// a joining client sends to the host, the host's session start, the
// sign-in commands, the launch commands and the shell's open command.
#pragma once

#include <cstdint>

#include "core/com_netadr.h"

// Port a host-form address without one gets.
inline constexpr uint16_t CL_COOP_DEFAULT_PORT = 27016;

// Session flags of the host's party by "coop_matching_type_search" and
// "vj_presence_coop_join_active".
inline constexpr int32_t CL_SESSION_FLAGS_SEARCH = 611;
inline constexpr int32_t CL_SESSION_FLAGS_SEARCH_JOIN = 547;
inline constexpr int32_t CL_SESSION_FLAGS_JOIN = 555;
inline constexpr int32_t CL_SESSION_FLAGS_PRIVATE = 803;

// What the co-operative commands set.
struct ClCoopCommandState {
  bool coopInviteRequested;
  bool coopClientConnecting;
  bool coopHosting;
  bool coopListening;
  uint32_t sessionStartTime;  // raw milliseconds
  int32_t sessionFlags;       // of the last party session created (0: none)
};
const ClCoopCommandState* CL_GetCoopCommandState();
void CL_ResetCoopCommandState();

// The address argument of "requestInvite" and "connect" (Cmd_Argv 1 and 2).
bool CL_ParseCoopAddressArgument(NetAdr* out);
int32_t CL_CoopSessionFlags();
void CL_CoOpRequestInvitation(int32_t controller);
void CL_CoOpSendConnectRequest(int32_t controller, const NetAdr& to);
void CL_StartLobbySessionAndListenServer(int32_t controller, bool changeMenu);
// Launch of the other executable: index 0 the single-player one, 1-5 the
// multiplayer modes.
void CL_LaunchMode(int32_t index);
void CL_ShellExecute_f();
// Registers the commands this module owns that the client's table does not
// name ("connect", the sign-in and pop-up commands).
void CL_RegisterCoopCommands();
