// Configstrings on the client game's side: the "cs" command that changes one
// (server text: an index outside the table ends the map), the reaction each
// index range runs when its text changes, the world settings of the low
// configstrings, the HUD material list, the view model's material swaps,
// the script menus' files, and the client-game state reset of map start and
// map restart that replays them. Main thread.
#pragma once

#include <cstdint>

// Configstrings whose reaction always runs for local client 0.
bool CG_IsSharedConfigstring(int32_t index);

// The "cs" handler: the command text is tokenized again so that the text
// is the whole rest of the line; an index above 5471 (as an unsigned
// number) raises the code-1 error "configstring > MAX_CONFIGSTRINGS".
void CG_ServerConfigstringCommand(int32_t localClientNum, const char* text);
// Store text when it differs from the stored one (byte comparison) and run
// the index's reaction; the shared form reacts only while local client 0 is
// in use, and then for it.
void CG_SetLocalConfigstring(int32_t localClientNum, int32_t index, const char* text);
void CG_SetSharedConfigstring(int32_t index, const char* text);
// The reaction of configstring index (indexes outside the table: nothing).
void CG_ConfigstringChanged(int32_t localClientNum, int32_t index);
// The client shell's hand-over of the server's table (on the server's
// thread) notes each changed index; the client game runs their reactions
// on its own thread, in index order, before the commands of the hand-over
// (CG_ExecuteNewServerCommands).
void CG_NoteConfigstringChanged(int32_t localClientNum, int32_t index);
void CG_RunChangedConfigstrings(int32_t localClientNum);
// Whether index is noted and its reaction not yet run (outside: false).
bool CG_IsConfigstringChangeNoted(int32_t localClientNum, int32_t index);

// World settings of configstrings 2, 4, 5, 6 and 7.
void CG_ParseWorldConfigstring2(int32_t localClientNum);
void CG_ParseWorldConfigstring4(int32_t localClientNum);
void CG_ParseWorldConfigstring5(int32_t localClientNum);
void CG_ParseWorldConfigstring6(int32_t localClientNum);
void CG_ParseWorldConfigstring7(int32_t localClientNum);

// The HUD's materials of configstrings 5167 to 5294: the first 32 usable
// ones in index order.
inline constexpr int32_t CS_HUD_MATERIALS = 5167;
inline constexpr int32_t CS_HUD_MATERIALS_LAST = 5294;
inline constexpr int32_t CG_HUD_MATERIAL_LIST_SIZE = 32;
struct Material;
void CG_CacheHudMaterials();
int32_t CG_GetHudMaterialCount();
const Material* CG_GetHudMaterial(int32_t index);  // null outside the list
void CG_RegisterConfigstringMaterials();
// Pairs of old (5408 + k) and new (5440 + k) material names on the view
// model's instance, up to the first empty new name.
inline constexpr int32_t CS_VIEWMODEL_SWAPS_OLD = 5408;
inline constexpr int32_t CS_VIEWMODEL_SWAPS_NEW = 5440;
inline constexpr int32_t CS_VIEWMODEL_SWAPS_LAST = 5471;
void CG_ApplyViewModelMaterialSwaps(int32_t localClientNum);
// Loads "ui/scriptmenus/<name>.menu" for configstring index when it names
// one and local client 0 is in use. A name that could leave the menu
// folder (with "..", "/", "\" or ":") is not loaded; a file that cannot be
// loaded raises the code-1 error naming it.
void CG_LoadScriptMenuConfigstring(int32_t index);
// The client game's map name (63 characters) from the dvar "mapname".
void CG_CopyMapName();
const char* CG_GetMapName();

// The noted changes, the HUD material list and the map name cleared (the
// server commands' shutdown, CG_ClearServerCommandState).
void CG_ClearConfigstringState();

// The client-game state reset of map start (restart false) and map restart.
void CG_StartGameState(int32_t localClientNum, bool restart);
// What a restart clears before CG_StartGameState.
void CG_ResetClientDynamics(int32_t localClientNum);
