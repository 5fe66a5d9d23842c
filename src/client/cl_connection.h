// The local client's connection state: what the screen shows and what the
// client may do while the local server spawns, runs and ends a level, the
// hooks the server calls while it spawns one, the disconnect, the client
// game's stop, and the cinematic commands with the chain of queued ones.
#pragma once

#include <cstdint>

// Connection states; 2 and 5 are never entered.
inline constexpr int32_t CA_DISCONNECTED = 0;
inline constexpr int32_t CA_CINEMATIC = 1;
inline constexpr int32_t CA_CONNECTING = 3;
inline constexpr int32_t CA_LOADING = 4;
inline constexpr int32_t CA_ACTIVE = 6;
inline constexpr int32_t CA_RELOADING = 7;

inline constexpr int32_t CL_MAX_NEW_UNLOCKS = 16;
inline constexpr int32_t CL_UNLOCK_SEEN_BYTES = 384;

struct ClientUIActive {
  uint32_t keyCatchers;
  int32_t connectionState;
  uint32_t pendingMenu;
  int32_t scrollRepeatTime;
  int32_t dpadDebounceUntil;
  int32_t lastDpadKey;
  uint8_t unlockSeen[CL_UNLOCK_SEEN_BYTES];
  uint8_t unlockTableLoaded;
  uint8_t unlockRecheckPending;
  uint16_t newUnlocks[CL_MAX_NEW_UNLOCKS];
  int32_t newUnlockCount;
  void* playerData;
  int32_t localClientNum;
  int32_t controllerIndex;
  uint32_t unlocksEnabled;
  uint8_t tapHeld[4];
  uint32_t tapTime[4];
};
ClientUIActive* CL_GetClientUIActive(int32_t localClientNum);  // null but for 0

int32_t CL_GetConnectionState(int32_t localClientNum);
// Installs the client game's row of the connection (CgClientHooks).
void CL_InstallConnectionHooks();
void CL_SetConnectionState(int32_t localClientNum, int32_t state);
// Told every change of local client 0's state (tests; null: none).
using ClConnectionStateObserver = void (*)(int32_t state);
void CL_SetConnectionStateObserver(ClConnectionStateObserver observer);
bool CL_IsActive(int32_t localClientNum);
bool CL_IsUIKeyCatcherActive(int32_t localClientNum);
bool CL_IsInMenuOrDisconnected();

// The local server's spawn hooks, in this order; then the game's start
// (CL_SetLoadingState) and the spawn's end (CG_SetConnectionActive).
void CL_MapLoadingStart(const char* mapName);
void CL_MapLoading(const char* mapName);
void CL_StartLevelMedia(const char* mapName);
void CL_SetLoadingState();
// State 6 at the end of a spawn or restart.
void CG_SetConnectionActive(int32_t localClientNum);

void CL_Disconnect(int32_t localClientNum, bool noNotice);
void CL_ClearLocalClient(int32_t localClientNum);
void CL_ResetLocalClient(int32_t localClientNum);
void CL_ShutdownCGame();

// Cinematics. The list is null-terminated and must outlive its chain.
void CL_PlayIntroCinematics(const char* const* names);
void CL_Cinematic_f();
void CL_AutoCinematic_f();
void CL_CinematicFrame(int32_t localClientNum);
void CL_EndCinematic(int32_t localClientNum);
void CL_KeyDuringCinematic(int32_t localClientNum);
void CL_PlayMenuCinematic(int32_t localClientNum, const char* name, int32_t flags, uint32_t bits);
// The chain's entry now playing (null: none).
const char* CL_GetCinematicChainEntry();
