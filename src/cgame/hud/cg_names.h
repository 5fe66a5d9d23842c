// The HUD frame's name texts: the local player's name and title lines
// (configstrings 9 + 2c and 10 + 2c for client number c; "none" in any
// case is empty), the co-op partner's name floating over the first player,
// and the notice that a co-op game waits for the partner. Drawn every
// frame whatever the HUD-visible switch says. Main thread.
#pragma once

#include <cstdint>

inline constexpr int32_t CG_CS_PLAYER_NAMES = 9;
inline constexpr char CG_COOP_WAITING_TEXT[] = "COOP_WAITINGFORPLAYER";

// The client shell: the local player's name, whether a co-op game runs and
// how many local clients play. (The co-op wait closes the menus through the
// interface's row, CgMenuHooks, and stops the video through the cinematic
// player's, CgCinematicHooks; the connection state is the connection's row,
// CgClientHooks.)
struct CgNameShellHooks {
  const char* (*localPlayerName)(int32_t localClientNum);
  bool (*coopActive)(int32_t localClientNum);
  int32_t (*localClientCount)();
};
void CG_SetNameShellHooks(const CgNameShellHooks* hooks);  // null: none
const CgNameShellHooks& CG_GetNameShellHooks();

// The local server's co-op wait: 0 unless the client is fully connected in
// a co-op game waiting for its partner; past "coop_waitWarnDelay" ms a
// pulse rising from 0 at "coop_waitWarnRate".
struct CgCoopServerHooks {
  float (*waitWarningAlpha)(int32_t localClientNum);
};
void CG_SetCoopServerHooks(const CgCoopServerHooks* hooks);  // null: none
float Coop_GetWaitWarningAlpha(int32_t localClientNum);

// The name line or title line of a client ("" when empty or "none").
const char* CG_GetPlayerNameLine(int32_t clientNum, bool title);

void CG_DrawPlayerNameText(int32_t localClientNum);
void CG_DrawCoopPartnerName(int32_t localClientNum);
// While the wait warning shows, every menu is closed and the cinematic
// stopped, each frame.
void CG_DrawCoopWaitingText(int32_t localClientNum);
