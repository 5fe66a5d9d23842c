// The client game's initialisation at map start (CG_InitMedia), the HUD's
// legacy menus, the loading screen's briefing refresh, and the small
// queries about the local player that the menus and the Lua interface ask
// (team names, ammunition, dead state). Main thread.
#pragma once

#include <cstdint>

struct ImpactFx;
struct PlayerState;
struct SurfaceFxTable;

// The map start's initialisation of media and state, step by step: zones,
// clears, the HUD and physics resets, the loading screen, the HUD's
// materials, fonts and commands, the screen, the map name, effects and the
// renderer world, the world configstrings, the media, lasers and vehicles,
// the HUD menus, unlocks and the Lua interface, script menus, the sound
// caches, the state reset, presence, the weapon, aim assist, zone art and
// view defaults, and the glue models.
void CG_InitMedia(int32_t localClientNum);
// Told the number (1 to 19) of each initialisation step as it begins (null:
// none); tests follow the steps' order through it.
using CgInitStepObserver = void (*)(int32_t step);
void CG_SetInitStepObserver(CgInitStepObserver observer);
// "ui/hud.txt" and then "ui/patch_hud.txt": each list is added to the
// client's menu context and its menus opened; the "Compass" menu's size
// becomes the compass size.
void CG_LoadHudMenus(int32_t localClientNum);
// The compass size the HUD menus gave (0 by 0 without a "Compass" menu).
void CG_GetCompassSize(float* width, float* height);
// Only before the first snapshot, and at most once in 100 ms.
void CG_RefreshLoadingBriefing(int32_t localClientNum);
// Forgets the compass size, the briefing's last refresh and the view's
// start values (client-game shutdown).
void CG_ClearInitState();
// The view's physical depth-of-field block back to its defaults.
void CG_ResetPhysicalDofDefaults(int32_t localClientNum);

// ---- player queries ----
// "TEAM_BAD" outside 0 to 5.
const char* CG_GetTeamName(int32_t team);
// "TEAM_FREE" before the connection is active, else "TEAM_AXIS" (the other
// team: "TEAM_ALLIES").
const char* CG_GetPlayerTeamName(int32_t localClientNum);
const char* CG_GetPlayerOtherTeamName(int32_t localClientNum);
// False before the connection is active, else whether the predicted health
// is 0.
bool CG_IsPlayerDead(int32_t localClientNum);
// The predicted player's current weapon's rounds in its clip for the hand
// (its alternate mode as active); 0 when its clip is not among the 15.
int32_t CG_GetPlayerClipAmmo(int32_t localClientNum, int32_t hand);
int32_t CG_GetPlayerClipSize(int32_t localClientNum);
// The shot count of a hand's firing record; 0 outside the records.
int32_t CG_GetPlayerShotCount(int32_t localClientNum, int32_t index);
int32_t CG_GetPredictedClientNum(int32_t localClientNum);
// The client-game time from the loading state on, else 0.
int32_t CG_GetActiveTime(int32_t localClientNum);

// The map's impact-effect and surface-effect tables.
const ImpactFx* CG_GetImpactEffects();
const SurfaceFxTable* CG_GetSurfaceEffects();
