// Scripted view-model animations and scripted weapon actions: animations a
// level's scripts make the first-person weapon play although no weapon
// definition holds them, and the few ordinary weapon actions (raise, fire,
// reload, goggles on or off) scripts make the view weapon perform.
//
// Two schemes name the animations by a small index (0 is none):
// - the level's table, the string table "maps/scripted_viewmodel_anims/
//   <map>.sva" loaded at the level's start (columns: index, animation name,
//   blend-in seconds, optionally blend-out seconds), whose rows are bound to
//   the entries of the anim list "ScriptedViewmodelAnims";
// - while the dvar use_new_sva_system is on, the registered animations: the
//   animation assets that carry scripted blend times, added as the database
//   loads them; index i names the i-th registered one.
//
// The level's table is written only by the level's start and the reset.
// The registered table grows on the database's loading thread while the
// server and main threads read it, so every access to it holds its lock.
#pragma once

#include <cstdint>

#include "anim/xanim.h"

struct Pmove;
struct PlayerState;
struct BgWeaponStateHooks;

// Animations of either scheme (index 0 names none, so scripts use 1-39).
inline constexpr int32_t SCRIPTED_VIEWMODEL_ANIM_COUNT = 40;
inline constexpr const char* SCRIPTED_VIEWMODEL_ANIM_LIST_NAME = "ScriptedViewmodelAnims";
// The level's table: its path is formatted into this many bytes.
inline constexpr int32_t SCRIPTED_VIEWMODEL_ANIM_PATH_SIZE = 256;
// Added to an animation's length: hand 0 stays in the scripted state this
// much longer.
inline constexpr int32_t SCRIPTED_ANIM_EXTRA_MS = 50;

// The view-model animation value a scripted animation plays.
inline constexpr uint32_t WEAPON_ANIM_SCRIPTED = 78;
// scriptedWeaponState when no action is asked for.
inline constexpr uint32_t SCRIPTED_WEAPON_STATE_NONE = 59;

// One entry of the level's table.
struct ScriptedViewmodelAnim {
  const XAnimEntry* anim;  // the anim-list entry bound to this row's animation
  const char* name;        // the table's own cell text
  uint16_t blendInMs;
  uint16_t blendOutMs;  // 0 when the table has no blend-out column
  uint32_t lengthMs;
};

// ----- lifecycle -----

// Clears the level's table and fills it from the map's .sva table, creating
// the anim list through allocator on the first load that finds rows. A map
// without the table, or with an empty one, has no scripted animations. Rows
// past the 40th and rows whose index is outside 0-39 are skipped with a
// warning that names the table.
void BG_LoadScriptedViewmodelAnims(XAnimAllocator allocator, const char* mapName);
// Forgets the anim list and the level's table and empties the registered
// table.
void BG_ResetScriptedViewmodelAnims();
// Registers every loaded animation asset that carries scripted blend times
// (after a reset at a game's start, when the level's zones loaded before).
void BG_RegisterLoadedScriptedAnims();
// An animation asset that carries scripted blend times replaces the
// registered one of its name or is appended; past 40 it is skipped with a
// warning naming it. Others are ignored.
void BG_RegisterScriptedAnimParts(XAnim* anim);
// The database releases the animation (its zone goes): it leaves the
// registered table, the ones after it moving up.
void BG_UnregisterScriptedAnimParts(const XAnim* anim);
// Installs the two above as the database's scripted-animation row
// (DBScriptedAnimHooks) and joins the zone changes to relink the weapon
// table (BG_RelinkWeaponDefs); G_Init and CG_InitSharedCode run it.
void BG_InstallDatabaseHooks();

// ----- lookups (registered scheme while use_new_sva_system is on) -----

// 1-based position of the registered animation of that name (exact
// compare), 0 when none.
int32_t BG_FindRegisteredScriptedAnim(const char* name);
int32_t BG_GetRegisteredScriptedAnimCount();
// The index of the animation of that name, 0 when none.
int32_t BG_GetScriptedAnimIndex(const char* name);
bool BG_IsScriptedAnimValid(int32_t index);
// The animation of an index, null when it names none.
const XAnim* BG_GetScriptedAnimPartsByIndex(int32_t index);
const XAnim* BG_GetScriptedAnimParts(const PlayerState* ps);
const XAnim* BG_GetBarrelSpinAnimParts(const PlayerState* ps);
// The length of scriptedAnimIndex's animation in ms plus 50.
int32_t BG_GetScriptedAnimDuration(const PlayerState* ps);
// Seconds.
float BG_GetScriptedAnimBlendTime(int32_t index, bool blendIn);
// An entry of the level's table (null outside 0-39).
const ScriptedViewmodelAnim* BG_GetScriptedViewmodelAnim(int32_t index);

// ----- what scripts set on the player -----

// Starts (or, while one plays, restarts the timer of) the scripted
// animation of the index and drops a pending scripted action. False (and
// nothing changed) for an index of 40 or more or one that names no valid
// animation; 0 stops asking for one.
bool BG_SetScriptedViewmodelAnim(PlayerState* ps, int32_t index);
// Moves the playing scripted animation to the fraction (0 to 1) of its
// duration and restarts its view-model animation. False (nothing changed)
// when none plays or the fraction is outside 0 to 1.
bool BG_SetScriptedViewmodelAnimProgress(PlayerState* ps, float fraction);
// Asks for the scripted action of that name ("raise", "fire", "reload",
// "NVG_down", "NVG_up") with the weapon. False for another name.
bool BG_StartScriptedWeaponAction(PlayerState* ps, uint32_t weapon, const char* action);

// ----- the weapon state machine -----

// True when a scripted action takes this command's weapon pass.
bool PM_Weapon_ScriptedAction(Pmove* pm, int32_t msec);
// Fills the machine's scripted-action step and scripted-animation length.
void BG_FillScriptedWeaponHooks(BgWeaponStateHooks* hooks);
