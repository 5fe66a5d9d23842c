// The server game's start and its level time.
#include "anim/xanim.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_exposure.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_omnvars.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_sentry.h"
#include "bgame/bg_trace.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "core/com_weapondefs.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "database/db_owner_hooks.h"
#include "game/builtins/scr_builtins.h"
#include "game/builtins/scr_const_strings.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_scr_fields.h"
#include "game/g_trace.h"
#include "vehicle/veh_dvars.h"

namespace {

struct LevelState {
  int32_t time;
  OmnvarSlot omnvars[OMNVAR_MAX_COUNT];  // the game's own omnvar row
};
LevelState level;

// A player given a shield-type weapon: its client keeps the shield value.
void setClientShieldValue(int32_t clientNum, int32_t value) {
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(clientNum));
  if (ent && ent->client) ent->client->shieldWeaponGiven = value;
}

}  // namespace

namespace {
GServerHooks g_serverHooks;
}  // namespace

void G_SetServerHooks(const GServerHooks* hooks) { g_serverHooks = hooks ? *hooks : GServerHooks{}; }

void G_LinkEntity(GameEntity* ent) {
  if (g_serverHooks.linkEntity) g_serverHooks.linkEntity(ent);
}

void G_SendServerCommand(int32_t clientNum, const char* text) {
  if (g_serverHooks.sendServerCommand) g_serverHooks.sendServerCommand(clientNum, text);
}

void G_Trace(TraceResult* results, const float* start, const float* end, const bounds* box, int32_t passEntity0,
             int32_t passEntity1, uint32_t contentMask, const TraceOptions* options) {
  if (g_serverHooks.trace) {
    const int32_t pass[2] = {passEntity0, passEntity1};
    g_serverHooks.trace(results, start, end, box, pass, contentMask, 0, 0, 0, 0, options);
    return;
  }
  BgTraceSweep sweep;
  BG_TraceWorld(&sweep, results, start, end, box, contentMask, options);
}

bool G_TracePassed(const float* start, const float* end, const bounds* box, int32_t passEntity0, int32_t passEntity1,
                   uint32_t contentMask) {
  if (g_serverHooks.tracePassed)
    return g_serverHooks.tracePassed(start, end, box, passEntity0, passEntity1, contentMask, 0, 0, false);
  BgTraceSweep sweep;
  TraceResult results;
  const TraceOptions options{};
  BG_TraceWorld(&sweep, &results, start, end, box, contentMask, &options);
  return results.fraction == 1.0f;
}

void G_InstallDatabaseHooks() {
  // The scriptable definitions' run-time tables follow the collision map.
  const DBScriptableHooks scriptables{Scriptable_BuildRuntimeTables, Scriptable_ClearRuntimeTables};
  DB_SetScriptableHooks(&scriptables);
}

void G_Init() {
  BG_RegisterDvars();
  BG_RegisterSentryPlacementDvars();
  BG_InstallWeaponModules();
  BG_InstallDatabaseHooks();
  VEH_RegisterDvars();
  // Read by name by the shared bullet queries on both sides.
  Dvar_RegisterBool("g_disableBulletPenetration", false, DVAR_NO_CONFIG);
  BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, G_GetPmoveHandler());
  BG_SetPmoveHandler(PMOVE_HANDLER_TRACE_ONLY, G_GetTraceOnlyHandler());
  // Animation variants draw from the level time.
  XAnimSetLevelTimeFunc(G_GetTime);
  // The script VM reads and writes the entities' code fields.
  G_InstallScrFieldHooks();
  G_InstallDatabaseHooks();
  // Radius damage samples the exposure of its targets with this trace.
  BG_SetExposureLocationalTrace(G_LocationalTracePassed);
  // Bullet traces of the shared code skip the number the firer holds.
  BG_SetBulletIgnoreReader([](const GameEntity* ent) { return ent->bulletIgnoreNum; });
  // Every script link clears the builtin tables and refills them from ours.
  GScr_InstallLoadHooks();
}

bool G_InitGame(int32_t levelTime, int32_t, uint32_t, int32_t, int32_t, int32_t* outTime) {
  // The previous game's end released the engine's string user, and with it
  // the constant strings: make them again before anything compares them.
  Scr_InitConstStrings();
  level.time = levelTime;
  // The level's shared movement tables live on the hunk until the map ends.
  Mantle_CreateAnims(Hunk_AllocLow);
  // Scripted view-model animations: the game starts with none, takes again
  // the registered ones its zones (loaded before it) carry, and loads the
  // level's table.
  BG_ResetScriptedViewmodelAnims();
  BG_RegisterLoadedScriptedAnims();
  BG_LoadScriptedViewmodelAnims(Hunk_AllocLow, Dvar_GetStringByName("mapname"));
  BG_SetOmnvarTimeSource(G_GetTime);
  BG_CopyOmnvarDefaults(level.omnvars);
  BG_SetGameOmnvarRow(level.omnvars);
  BG_SetShieldValueSink(setClientShieldValue);
  // The weapon table starts over only while no weapon is registered (a
  // restart keeps the registered ones); the server game then owns it, so
  // its shutdown clears it.
  if (BG_GetNumWeapons() == 1) {
    BG_ResetWeaponDefTable(false);
    Com_SetWeaponDefOwner(WEAPON_DEF_OWNER_SERVER);
  }
  if (outTime) *outTime = level.time;
  return true;
}

void G_ShutdownGame(int32_t) {
  Mantle_ClearAnims();
  BG_ResetScriptedViewmodelAnims();
  BG_SetOmnvarTimeSource(nullptr);
  BG_SetGameOmnvarRow(nullptr);
  BG_SetShieldValueSink(nullptr);
  Com_ClearWeaponDefOwner(WEAPON_DEF_OWNER_SERVER);
}

int32_t G_GetTime() { return level.time; }
void G_SetTime(int32_t time) { level.time = time; }
