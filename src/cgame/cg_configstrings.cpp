// Configstrings on the client game's side: the "cs" command, the reactions
// of the index ranges, the world settings, the HUD material list, the view
// model's material swaps, the script menus' files and the client-game state
// reset of map start and restart.
#include "cgame/cg_configstrings.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "anim/dobj_pool.h"
#include "bgame/bg_shock.h"
#include "cgame/cg_configstrings_services.h"
#include "cgame/cg_dynent_render.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_glass.h"
#include "cgame/cg_media.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "cgame/hud/cg_objectives.h"
#include "cgame/hud/cg_small_services.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "effects/fx_public.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/r_public.h"
#include "renderer/front/r_sun_override.h"
#include "sound/snd_public.h"
#include "online/live_public.h"

namespace {

// Stores configstrings and runs what each index stands for when its text changes. The server
// command picks the shared or the local setter; the setter stores the text and, if it differed,
// calls CG_ConfigstringChanged, which reads the stored text back and dispatches on the index. A
// second path only marks indexes under a lock, and CG_RunChangedConfigstrings runs their reactions
// later. CG_StartGameState resets the client-game state and then replays chosen indexes. The HUD
// material list and map name are shared by all local clients; the change marks are kept per
// client.
constexpr int32_t CS_WORLD_VECTOR_A = 2;
constexpr int32_t CS_WORLD_SCALAR = 3;
constexpr int32_t CS_WORLD_VECTOR_C = 4;
constexpr int32_t CS_WORLD_SETTING_B = 5;
constexpr int32_t CS_SUNLIGHT = 6;
constexpr int32_t CS_WORLD_SETTINGS = 7;
constexpr int32_t CS_OBJECTIVES = 11;
// The _LAST values are inclusive, as inRange tests them: 11 to 42 is 32 objectives.
constexpr int32_t CS_OBJECTIVES_LAST = 42;
constexpr int32_t CS_VEHICLE_TARGETS = 75;
constexpr int32_t CS_VEHICLE_TARGETS_LAST = 202;
constexpr int32_t CS_COMPASS_NORTH = CG_CS_COMPASS_NORTH;
constexpr int32_t CS_COMPASS_MAP = CG_CS_COMPASS_MAP;
constexpr int32_t CS_HUD_MATERIAL_REGISTER = 2423;
constexpr int32_t CS_MODEL_NAMES = 2431;
constexpr int32_t CS_VEHICLE_DEFS = 3455;
constexpr int32_t CS_VEHICLE_DEFS_LAST = 3518;
constexpr int32_t CS_SOUNDS_LAST = 4030;
constexpr int32_t CS_SUBMIXES_LAST = 4094;
constexpr int32_t CS_EFFECT_NAMES = 4095;
constexpr int32_t CS_SHOCK_FILES = 5119;
constexpr int32_t CS_WEAPON_SET = 5374;
constexpr int32_t CS_CONFIG_TEXT = 5375;
// The HUD's material kind.
constexpr int32_t HUD_MATERIAL_KIND = 7;
// The legacy menus' file kind of a script menu.
constexpr int32_t SCRIPT_MENU_KIND = 7;
constexpr size_t MAP_NAME_SIZE = 64;

// The first hudMaterialCount entries are packed without gaps and the rest are null, so a list
// position is not a configstring offset.
struct ConfigstringGlobals {
  const Material* hudMaterials[CG_HUD_MATERIAL_LIST_SIZE];
  int32_t hudMaterialCount;
  char mapName[MAP_NAME_SIZE];
};
ConfigstringGlobals cgcs;

// Indexes the hand-over changed, per local client, until their reactions ran.
std::mutex changedLock;
std::bitset<CG_MAX_CONFIGSTRINGS> changed[CG_MAX_LOCAL_CLIENTS];

bool inRange(int32_t i, int32_t first, int32_t last) { return i >= first && i <= last; }

// Without the hook installed no client counts as in use.
bool localClientInUse(int32_t lc) {
  const CgClientHooks& h = CG_GetClientHooks();
  return h.localClientConnected && h.localClientConnected(lc);
}

// Stores text when it differs from the stored text; true when it did.
bool store(int32_t index, const char* text) {
  if (index < 0 || index >= CG_MAX_CONFIGSTRINGS) return false;
  if (!text) text = "";
  // Equal text stops here, so a repeated command does not run its reaction, such as a file load,
  // again. Null was turned into empty text above, so the two compare equal.
  if (std::strcmp(CL_GetConfigstring(index), text) == 0) return false;
  CG_SetConfigstring(index, text);
  return true;
}

const Material* registerHudMaterial(const char* name) { return R_RegisterMaterial(name, HUD_MATERIAL_KIND); }

// A script-menu name that stays inside the script-menu folder.
bool safeMenuName(const char* name) {
  return !std::strstr(name, "..") && !std::strpbrk(name, "/\\:");
}

}  // namespace

bool CG_IsSharedConfigstring(int32_t index) {
  return inRange(index, CS_OBJECTIVES, CS_OBJECTIVES_LAST) ||
         inRange(index, CS_VEHICLE_TARGETS, CS_VEHICLE_TARGETS_LAST) || index == CS_COMPASS_NORTH ||
         index == CS_COMPASS_MAP;
}

// ---- the command and the two setters -----------------------------------------------

void CG_ServerConfigstringCommand(int32_t localClientNum, const char* text) {
  // Again with three arguments: the third is the rest of the line, blanks
  // and all.
  Cmd_EndTokenizedString();
  Cmd_TokenizeString(text ? text : "", 3);
  // Read as a 32-bit long reads it: saturated, never wrapped into range.
  const long long read = std::strtoll(Cmd_Argv(1), nullptr, 10);
  // 4294967298 cut to 32 bits would become 2, a valid index; saturated, it is INT32_MAX.
  const int32_t index = read > INT32_MAX ? INT32_MAX : read < INT32_MIN ? INT32_MIN : int32_t(read);
  // The unsigned comparison rejects negative indexes too, since -1 becomes 4294967295. ERR_DROP
  // does not return, so nothing below runs with a bad index.
  if (uint32_t(index) >= uint32_t(CG_MAX_CONFIGSTRINGS))
    Com_Error(ERR_DROP, "\x1f" "configstring > MAX_CONFIGSTRINGS");
  if (CG_IsSharedConfigstring(index))
    CG_SetSharedConfigstring(index, Cmd_Argv(2));
  else
    CG_SetLocalConfigstring(localClientNum, index, Cmd_Argv(2));
}

void CG_SetLocalConfigstring(int32_t localClientNum, int32_t index, const char* text) {
  // The text is stored before the reaction runs, because the reaction takes no text and reads the
  // stored one.
  if (store(index, text)) CG_ConfigstringChanged(localClientNum, index);
}

// store must stay the first operand: with the client test in front, text arriving while client 0
// is not in use would be lost.
void CG_SetSharedConfigstring(int32_t index, const char* text) {
  // Stored either way: the next state reset replays it.
  if (store(index, text) && localClientInUse(0)) CG_ConfigstringChanged(0, index);
}

// ---- the reactions -------------------------------------------------------------------

void CG_ConfigstringChanged(int32_t lc, int32_t i) {
  if (i < 0 || i >= CG_MAX_CONFIGSTRINGS) return;
  // A shared index acts on client 0 whichever client reported it, so a mark noted for client 1
  // ends up there too.
  if (CG_IsSharedConfigstring(i)) lc = 0;
  const char* v = CL_GetConfigstring(i);
  switch (i) {
    case CS_WORLD_VECTOR_A: CG_ParseWorldConfigstring2(lc); return;
    case CS_WORLD_SCALAR: {
      const float value = float(std::strtod(v, nullptr));
      // Text without a number reads as 0, and negative values and NaN also fail the comparison and
      // become 0.
      R_SetWorldScalar(value > 0.0f ? value : 0.0f);
      return;
    }
    case CS_WORLD_VECTOR_C: CG_ParseWorldConfigstring4(lc); return;
    case CS_WORLD_SETTING_B: CG_ParseWorldConfigstring5(lc); return;
    case CS_SUNLIGHT: CG_ParseWorldConfigstring6(lc); return;
    case CS_WORLD_SETTINGS: CG_ParseWorldConfigstring7(lc); return;
    case CS_MUSIC_TRACK_FIRST:
    case CS_MUSIC_TRACK_SECOND: CG_ApplyMusicTrack(lc, i); return;
    case CS_COMPASS_NORTH: CG_ParseCompassNorth(lc); return;
    case CS_COMPASS_MAP: CG_ParseCompassMap(lc); return;
    case CS_HUD_MATERIAL_REGISTER: CG_ParseThermalMaterial(lc); return;
    case CS_WEAPON_SET: CG_CacheWeaponNames(lc); return;
    case CS_CONFIG_TEXT: Live_SetConfigText(0, v); return;
    default: break;
  }
  if (inRange(i, CS_OBJECTIVES, CS_OBJECTIVES_LAST)) {
    CG_ParseObjective(lc, i);
  } else if (inRange(i, CS_VEHICLE_TARGETS, CS_VEHICLE_TARGETS_LAST)) {
    CG_ParseVehicleHudTarget(lc, i);
  } else if (inRange(i, CS_MODEL_NAMES, CS_MODELS_LAST)) {
    R_RegisterModel(v);
  } else if (inRange(i, CS_VEHICLE_DEFS, CS_VEHICLE_DEFS_LAST)) {
    // Definitions are numbered from 0: configstring 3455 is definition 0 and 3518 is definition
    // 63.
    Vehicle_RegisterClientDef(v, i - CS_VEHICLE_DEFS);
  } else if (inRange(i, CS_SOUNDS, CS_SOUNDS_LAST)) {
    CG_CacheSoundConfigstring(i - CS_SOUNDS);
  } else if (inRange(i, CS_SUBMIXES, CS_SUBMIXES_LAST)) {
    CG_CacheSubmixConfigstring(i - CS_SUBMIXES);
  } else if (inRange(i, CS_EFFECT_NAMES, CS_EFFECTS_LAST)) {
    // Effect 0 is no effect: configstring 4096 + k names effect k + 1.
    const FxEffectDef* effect = FX_Register(v);
    // An index below CS_EFFECTS is registered but has no table entry; without this test the
    // subscript would be negative.
    if (i >= CS_EFFECTS) CG_GetMutableMedia()->configstringEffects[i - CS_EFFECTS] = effect;
  } else if (inRange(i, CS_SHOCK_FILES, CS_SHOCKS_LAST)) {
    // The parameters are set only after the file has loaded, so an empty name or a failed load
    // leaves that slot as it was.
    if (v[0] && BG_LoadShockFile(v)) BG_SetShockParamsFromDvars(BG_GetShockParams(i - CS_SHOCK_FILES));
  } else if (inRange(i, CS_HUD_MATERIALS, CS_HUD_MATERIALS_LAST)) {
    // Empty text registers nothing, but the list is still rebuilt so that the removed name drops
    // out of it.
    if (v[0]) registerHudMaterial(v);
    CG_CacheHudMaterials();
  } else if (inRange(i, CS_VIEWMODEL_SWAPS_OLD, CS_VIEWMODEL_SWAPS_LAST)) {
    CG_ApplyViewModelMaterialSwaps(lc);
  }
}

void CG_NoteConfigstringChanged(int32_t lc, int32_t index) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS || index < 0 || index >= CG_MAX_CONFIGSTRINGS) return;
  std::lock_guard<std::mutex> hold(changedLock);
  // One bit per index: several changes before the next run lead to one reaction, which sees the
  // latest text.
  changed[lc].set(size_t(index));
}

bool CG_IsConfigstringChangeNoted(int32_t lc, int32_t index) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS || index < 0 || index >= CG_MAX_CONFIGSTRINGS) return false;
  std::lock_guard<std::mutex> hold(changedLock);
  return changed[lc].test(size_t(index));
}

void CG_RunChangedConfigstrings(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  std::bitset<CG_MAX_CONFIGSTRINGS> due;
  {
    std::lock_guard<std::mutex> hold(changedLock);
    // The marks are copied and cleared under the lock, and the reactions run after it is released.
    // std::mutex is not recursive, so a reaction that noted another change would deadlock if the
    // lock were still held. A change noted meanwhile stays marked for the next run.
    due = changed[lc];
    changed[lc].reset();
  }
  if (due.none()) return;
  for (int32_t i = 0; i < CG_MAX_CONFIGSTRINGS; ++i)
    if (due.test(size_t(i))) CG_ConfigstringChanged(lc, i);
}

// ---- world settings ------------------------------------------------------------------

// The sun's colour the scripts set ("%g %g %g"; empty: the map's own).
void CG_ParseWorldConfigstring2(int32_t) {
  const char* v = CL_GetConfigstring(CS_WORLD_VECTOR_A);
  if (!v[0]) {
    R_SunOverrideResetColour();
    return;
  }
  float vector[3] = {};
  (void)std::sscanf(v, "%g %g %g", &vector[0], &vector[1], &vector[2]);
  R_SunOverrideSetColour(vector);
}

void CG_ParseWorldConfigstring4(int32_t) {
  float vector[3];
  // Fewer than three numbers leave the renderer's vector unchanged, and the partly filled local
  // one is not used.
  if (std::sscanf(CL_GetConfigstring(CS_WORLD_VECTOR_C), "%g %g %g", &vector[0], &vector[1], &vector[2]) == 3)
    R_SetConfigVectorC(vector);
}

// The sun's direction the scripts set: three numbers a fixed direction,
// more a move (from, to, start and end times, accelerating and
// decelerating times); empty: the map's own.
void CG_ParseWorldConfigstring5(int32_t) {
  const char* v = CL_GetConfigstring(CS_WORLD_SETTING_B);
  if (!v[0]) {
    R_SunOverrideResetDirection();
    return;
  }
  float first[3] = {}, second[3] = {};
  int32_t ints[4] = {};
  // The count read tells the two forms apart: "0 0 1" gives 3 and sets a fixed direction, while a
  // full move gives 10.
  const int read = std::sscanf(v, "%g %g %g %g %g %g %d %d %d %d", &first[0], &first[1], &first[2], &second[0],
                               &second[1], &second[2], &ints[0], &ints[1], &ints[2], &ints[3]);
  if (read == 3) {
    R_SunOverrideSetDirection(first, 1);
    return;
  }
  R_SunOverrideMoveDirection(first, second, ints[0], ints[1], ints[2], ints[3], 1);
}

void CG_ParseWorldConfigstring6(int32_t lc) {
  const char first = CL_GetConfigstring(CS_SUNLIGHT)[0];
  // Only the first character counts; empty text and anything but 1 or 2 select mode 0.
  CG_SetSunlightMode(lc, first == '1' ? 1 : first == '2' ? 2 : 0);
}

void CG_ParseWorldConfigstring7(int32_t lc) {
  float values[6] = {};
  const int read = std::sscanf(CL_GetConfigstring(CS_WORLD_SETTINGS), "%g %g %g %g %g %g", &values[0], &values[1],
                               &values[2], &values[3], &values[4], &values[5]);
  // Values that were not read stay 0, and the last argument tells whether all six were present.
  CG_SetWorldSettings(lc, values, read == 6);
}

// ---- materials -----------------------------------------------------------------------

void CG_CacheHudMaterials() {
  // Rebuilt from scratch each time, so that removed or changed names leave no stale pointers
  // behind.
  cgcs.hudMaterialCount = 0;
  for (const Material*& m : cgcs.hudMaterials) m = nullptr;
  for (int32_t i = CS_HUD_MATERIALS; i <= CS_HUD_MATERIALS_LAST; ++i) {
    if (cgcs.hudMaterialCount >= CG_HUD_MATERIAL_LIST_SIZE) break;
    const char* name = CL_GetConfigstring(i);
    if (!name[0]) continue;
    const Material* material = registerHudMaterial(name);
    // A material not yet streamed in is left out until a later rebuild. With names at offsets 0, 3
    // and 5 and the one at 3 not loaded, the list holds those of 0 and 5 and the count is 2.
    if (CG_IsMaterialStreamedIn(material)) cgcs.hudMaterials[cgcs.hudMaterialCount++] = material;
  }
}

int32_t CG_GetHudMaterialCount() { return cgcs.hudMaterialCount; }

const Material* CG_GetHudMaterial(int32_t index) {
  return index >= 0 && index < cgcs.hudMaterialCount ? cgcs.hudMaterials[index] : nullptr;
}

void CG_RegisterConfigstringMaterials() {
  for (int32_t i = CS_HUD_MATERIALS + 1; i <= CS_HUD_MATERIALS_LAST; ++i) {
    const char* name = CL_GetConfigstring(i);
    if (name[0]) registerHudMaterial(name);
    CG_CacheHudMaterials();
  }
}

void CG_ApplyViewModelMaterialSwaps(int32_t lc) {
  DObj* obj = Com_GetClientDObj(CG_GetViewModelEntityNum(lc, 0), lc);
  if (!obj) return;
  // The old swaps are cleared first, so a pair the server has removed does not linger on the
  // model.
  DObj_ClearMaterialSwaps(obj);
  for (int32_t k = 0; k < CS_VIEWMODEL_SWAPS_NEW - CS_VIEWMODEL_SWAPS_OLD; ++k) {
    const char* replacement = CL_GetConfigstring(CS_VIEWMODEL_SWAPS_NEW + k);
    // The first empty replacement ends the list: a pair after a gap is not applied, so the pairs
    // must be filled from the start without holes.
    if (!replacement[0]) return;
    DObj_SwapMaterial(obj, CL_GetConfigstring(CS_VIEWMODEL_SWAPS_OLD + k), replacement);
  }
}

// ---- script menus and the map name ----------------------------------------------------

void CG_LoadScriptMenuConfigstring(int32_t index) {
  const char* name = CL_GetConfigstring(index);
  if (!name[0] || !localClientInUse(0)) return;
  char path[256];
  // snprintf returns the length it wanted to write, so a cut-off path is detected. The fixed parts
  // take 20 characters, which leaves 235 for the name.
  const bool fits = safeMenuName(name) &&
                    std::snprintf(path, sizeof(path), "ui/scriptmenus/%s.menu", name) < int32_t(sizeof(path));
  const CgMenuHooks& menus = CG_GetMenuHooks();
  // Without the menus nothing can be opened: no file is needed either.
  if (fits && !menus.loadScriptMenu) return;
  // The loader is called only when path was completely written; a refused name goes straight to
  // the error.
  if (!fits || !menus.loadScriptMenu(0, path, SCRIPT_MENU_KIND))
    Com_Error(ERR_DROP, "\x1f" "Could not load script menu file '%s'\n", name);
}

// A copy, so CG_GetMapName keeps its answer when the dvar changes, until the next copy or clear.
void CG_CopyMapName() { I_strncpyz(cgcs.mapName, Dvar_GetStringByName("mapname"), int32_t(sizeof(cgcs.mapName))); }

const char* CG_GetMapName() { return cgcs.mapName; }

void CG_ClearConfigstringState() {
  {
    std::lock_guard<std::mutex> hold(changedLock);
    // Marks still waiting are dropped for every local client without running their reactions.
    for (auto& due : changed) due.reset();
  }
  cgcs = ConfigstringGlobals{};
}

// ---- the state reset ------------------------------------------------------------------

void CG_StartGameState(int32_t lc, bool restart) {
  // Asked once, so that all guarded parts of the reset agree. The question is about client 0,
  // whichever client is being reset.
  const bool inUse = localClientInUse(0);
  CG_ResetHudFrameState(lc);
  CG_ClearActorHeadLooks(lc);
  if (inUse) {
    if (CgServerCommandState* s = CG_GetServerCommandState(lc)) {
      const float fov = Dvar_GetFloatByName(lc == 0 ? "cg_fov" : "cg_fov1");
      s->turretFov = fov;
      s->fovLerp.start = fov;
      s->fovScale = 1.0f;
      s->effectsTimeScale = CG_START_EFFECTS_TIME_SCALE;
    }
    CG_InitLocalEntities(lc);
    Scriptable_ResetClient(lc);
    DynEnt_InitClient(lc);
    // The renderer's records of them go with the dynamic entities.
    CG_ResetDynEntRender();
    R_ClearDynEntCellBits();
    R_BlendFogSlot(lc, 0, CG_GetServerTime(), 0);
    CG_InitColorLUTState(lc, CG_GetColorLUTState(lc));
    CG_ResetHudLightingState(CG_GetHudLightingState());
    R_ResetSurfaceLists();
    R_ResetSceneSettings();
    R_ResetSkinningCache(lc);
    // The reactions of what the server set before the client game ran.
    for (int32_t i = CS_OBJECTIVES; i <= CS_OBJECTIVES_LAST; ++i) CG_ConfigstringChanged(lc, i);
    // Called directly and not through the setters: the texts are already stored, so store would
    // find them equal and skip the reactions.
    for (int32_t i = CS_VEHICLE_TARGETS; i <= CS_VEHICLE_TARGETS_LAST; ++i) CG_ConfigstringChanged(lc, i);
    // Replayed after the renderer resets above, so that the server's values are applied on top of
    // the reset state.
    CG_ConfigstringChanged(lc, CS_WORLD_SCALAR);
    CG_ConfigstringChanged(lc, CS_COMPASS_NORTH);
    CG_ConfigstringChanged(lc, CS_HUD_MATERIAL_REGISTER);
    CG_ConfigstringChanged(lc, CS_SUNLIGHT);
    CG_ConfigstringChanged(lc, CS_WORLD_SETTINGS);
  }
  SND_ResetLevel(restart);
  if (inUse) CG_UpdateMusicTracks(lc);
  if (restart) {
    // The argument is a mask of local clients; all bits set frees the ragdolls of every client on
    // a restart.
    CG_FreeEntityRagdolls(~0u);
    CG_ResetPhysicsForRestart(lc);
  }
  FX_InitSystem(lc);
  CG_ResetGlass(lc, 1);
  VehicleAudio_Reset();
  if (inUse) {
    const CgMenuHooks& menus = CG_GetMenuHooks();
    if (menus.closeScriptMenu) menus.closeScriptMenu(lc, 0);
    CG_ResetMenuState(lc);
    if (restart) {
      // Close goes out before init, so that a restart ends the old HUD before it starts the new
      // one. Either hook may be null.
      if (menus.sendCloseHud) menus.sendCloseHud(lc);
      if (menus.sendInitHud) menus.sendInitHud(lc);
    }
    CG_ResetOwnerDraws(lc);
    CG_ClearCompassActors(lc);
    CG_ResetFogSets(lc);
    CG_InitZoneArt(lc);
  }
  FX_FreeActiveEffects(lc);
}

void CG_ResetClientDynamics(int32_t lc) {
  DynEnt_ShutdownClient(lc);
  FX_KillAllEffects(lc);
  // Takes no client, so the marks of the other local clients go as well.
  Mark_ClearAll();
  // Only this client's bit is set, 2 for client 1, so the other clients keep their ragdolls,
  // unlike on a restart.
  CG_FreeEntityRagdolls(1u << lc);
  if (const CgShellHooks* shell = CG_GetShellHooks(); shell && shell->destroyPlayerBodies)
    shell->destroyPlayerBodies(lc);
  DObjPhysics_ClearClient(lc);
}
