// The server game's start, the level record and the game frame.
#include <cstdio>
#include <cstring>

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
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_public.h"
#include "core/com_weapondefs.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/memory/hunk.h"
#include "database/db_owner_hooks.h"
#include "database/db_stream_priority.h"
#include "game/ai/actor_fields.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_entity.h"
#include "game/ai/ai_events.h"
#include "game/ai/path_node_fields.h"
#include "game/ai/sentient_fields.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_actor.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/gscr_sound.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_hudelem.h"
#include "game/g_dynent_hooks.h"
#include "game/g_physics_hooks.h"
#include "game/g_scr_classes.h"
#include "game/builtins/gscr_player_state.h"
#include "game/g_player_script.h"
#include "game/builtins/scr_builtins.h"
#include "game/builtins/scr_const_strings.h"
#include "game/g_client_services.h"
#include "game/g_glass.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_models.h"
#include "game/g_physics_owner.h"
#include "game/g_level.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_scr_fields.h"
#include "game/g_save.h"
#include "game/g_scr_load.h"
#include "game/g_lifecycle.h"
#include "game/g_scripted_anim.h"
#include "game/g_snapshot.h"
#include "game/g_spawn.h"
#include "game/g_trace.h"
#include "script/scr_load.h"
#include "sound/snd_public.h"
#include "online/live_storage.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "game/g_vehicle_hooks.h"

namespace {

LevelLocals level;
OmnvarSlot levelOmnvars[OMNVAR_MAX_COUNT];  // the game's own omnvar row
GLevelListener levelListeners[G_LEVEL_LISTENER_COUNT];
// The change of level's command: "map ", the name and the line end.
constexpr int32_t CHANGE_LEVEL_COMMAND_SIZE = G_MAP_NAME_SIZE + 16;

bool isMapNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '/';
}

// Script roots and the entity classes' arrays exist from the game's start
// to its end.
void startScriptGame() {
  if (Scr_IsSystemActive()) Scr_FreeGameVariables();
  GScr_FreeEntityClasses();
  Scr_FreeDeadEntities();
  Scr_InitSystem();
  for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
  Scr_AllocPersistentArray();
}

void endScriptGame() {
  if (Scr_IsSystemActive()) Scr_FreeGameVariables();
  GScr_FreeEntityClasses();
  Scr_FreeDeadEntities();
}

GameEntity* g_runningEntity;

void runEntityFrame(GameEntity* ent) {
  if (ent->pos.trType != TR_STATIONARY) BG_EvaluateTrajectory(&ent->pos, level.time, ent->currentOrigin);
  if (ent->apos.trType != TR_STATIONARY) BG_EvaluateTrajectory(&ent->apos, level.time, ent->currentAngles);
  // An entity riding a tag goes where the tag is now (players follow theirs
  // after their move).
  if (ent->tagInfo && !ent->client) {
    G_UpdateLinkedEntity(ent);
    G_LinkEntity(ent);
  }
  if (ent->nextthink > 0 && ent->nextthink <= level.time) {
    ent->nextthink = 0;
    if (const auto think = G_GetEntityHandler(ent->handler)->think) {
      GameEntity* outer = g_runningEntity;
      g_runningEntity = ent;
      think(ent);
      g_runningEntity = outer;
    }
  }
}

void checkChangeLevel() {
  if (!level.changeLevelPending || level.time - level.changeLevelTime < level.changeLevelDelay) return;
  level.changeLevelPending = 0;
  char command[CHANGE_LEVEL_COMMAND_SIZE];
  std::snprintf(command, sizeof(command), "map %s\n", level.nextMap);
  Cbuf_AddText(0, command);
}

// A player given a shield-type weapon: its client keeps the shield value.
void setClientShieldValue(int32_t clientNum, int32_t value) {
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(clientNum));
  if (ent && ent->client) ent->client->shieldWeaponGiven = value;
}

}  // namespace

LevelLocals* G_GetLevel() { return &level; }
bool G_IsSpawning() { return level.spawning != 0; }

bool G_AddTrackedEntity(const GameEntity* ent) {
  const EntHandle handle = static_cast<EntHandle>(ent->number + 1);
  EntHandle* freeEntry = nullptr;
  for (EntHandle& entry : level.trackedEntities) {
    if (entry == handle) return true;
    if (!entry && !freeEntry) freeEntry = &entry;
  }
  if (!freeEntry) return false;
  *freeEntry = handle;
  return true;
}

void G_DropTrackedEntity(uint32_t entnum) {
  for (EntHandle& entry : level.trackedEntities)
    if (entry == static_cast<EntHandle>(entnum + 1)) entry = 0;
}
bool G_IsLevelSpawning() { return level.spawning != 0; }
int32_t G_GetPreviousTime() { return level.previousTime; }

void G_SetLevelListener(int32_t slot, const GLevelListener* listener) {
  if (slot < 0 || slot >= G_LEVEL_LISTENER_COUNT) return;
  levelListeners[slot] = listener ? *listener : GLevelListener{};
}

namespace {
const HookRecordRegistration G_LEVEL_LISTENER_SCRIPTS_RECORD{
    "GLevelListener[G_LEVEL_LISTENER_SCRIPTS]", [] { return hookRecord(&levelListeners[G_LEVEL_LISTENER_SCRIPTS]); },
    HOOK_MEMBERS(GLevelListener,
                 HOOK_SEAM(levelStart),
                 HOOK_SEAM(levelEnd))};
const HookRecordRegistration G_LEVEL_LISTENER_AI_RECORD{
    "GLevelListener[G_LEVEL_LISTENER_AI]", [] { return hookRecord(&levelListeners[G_LEVEL_LISTENER_AI]); },
    HOOK_MEMBERS(GLevelListener,
                 HOOK_SEAM(levelStart),
                 HOOK_SEAM(levelEnd))};
}  // namespace

bool G_RequestChangeLevel(const char* mapName, int32_t delayMs) {
  if (!mapName || !mapName[0] || std::strlen(mapName) >= sizeof(level.nextMap)) return false;
  for (const char* c = mapName; *c; ++c)
    if (!isMapNameChar(*c)) return false;
  std::snprintf(level.nextMap, sizeof(level.nextMap), "%s", mapName);
  level.changeLevelPending = 1;
  level.changeLevelTime = level.time;
  level.changeLevelDelay = delayMs > 0 ? delayMs : 0;
  return true;
}

void G_AdvanceLevelTime() {
  level.previousTime = level.time;
  level.time += G_FRAME_MSEC;
  ++level.framenum;
}

void G_RunEntityFrame(GameEntity* ent) { runEntityFrame(ent); }

GameEntity* G_GetRunningEntity() { return g_runningEntity; }

void G_RunEntityFrames() {
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse) runEntityFrame(ent);
  }
}

void G_CheckChangeLevel() { checkChangeLevel(); }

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
  // Read by name by the shared bullet queries on both sides.
  Dvar_RegisterBool("g_disableBulletPenetration", false, DVAR_NO_CONFIG);
  // How long a failed mission takes to reload (ms).
  Dvar_RegisterInt("g_deathDelay", 3000, 0, 60000, 0);
  // While on, the music builtins are ignored unless a script overrides.
  Dvar_RegisterBool("morvaskCheat", false, DVAR_NO_CONFIG | DVAR_SAVEGAME | DVAR_RENDER_BACKEND_DENIED);
  // The fog builtins' read-only mirror of what they last set.
  G_RegisterFogDvars();
  G_RegisterFxDvars();
  BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, G_GetPmoveHandler());
  BG_SetPmoveHandler(PMOVE_HANDLER_TRACE_ONLY, G_GetTraceOnlyHandler());
  // Animation variants draw from the level time.
  XAnimSetLevelTimeFunc(G_GetTime);
  // The script VM reads and writes the entities' code fields.
  G_InstallScrFieldHooks();
  Path_InstallNodeFieldRow();
  G_InstallHudElemFields();
  Sentient_InstallFieldTable();
  Actor_InstallFieldTable();
  Player_InstallFieldTable();
  AI_InstallEntityFreeHooks();
  G_InstallDatabaseHooks();
  // The effect system writes the effects it makes for the game's effect
  // entities into their records.
  G_InstallFxEntityHooks();
  // The server's physics world asks the game for time, models and contacts.
  G_InstallPhysicsHooks();
  // The client's dynamic entities swing in the game's hinge pool and take
  // damage through its scriptables.
  G_InstallDynEntHooks();
  // Radius damage samples the exposure of its targets with this trace.
  BG_SetExposureLocationalTrace(G_LocationalTracePassed);
  // Bullet traces of the shared code skip the number the firer holds.
  BG_SetBulletIgnoreReader([](const GameEntity* ent) { return ent->bulletIgnoreNum; });
  // Every script link clears the builtin tables and refills them from ours.
  GScr_InstallLoadHooks();
  // A send of the match data resets the scripts' match-data integers too.
  MatchData_SetSendResetListener(GScr_ClearMatchDataInts);
  // Actors run the spawn scripts of their AI types the level's load found.
  GScr_InstallActorTypeHooks();
  // Actors read their scripts' names and save them by number.
  GScr_InstallAnimScriptHooks();
  // Actor entities think, touch and feel pain through the actor code.
  Actor_InstallGameHooks();
  // Scripted animations move actors in their animscripted state.
  G_InstallScriptedAnimHooks();
  // The AI event dvars, and the senders the AI code owns.
  AIEvent_Init();
  // Actors hear grenade pings through the grenade reactions.
  Actor_InstallGrenadeReactions();
  // Throw planning's dvars; its hints come with each level's spawn.
  GrenadePlan_Init();
}

bool G_InitGame(int32_t levelTime, int32_t, uint32_t checksum, int32_t, int32_t savegame, int32_t* outTime) {
  // The previous game's end released the engine's string user, and with it
  // the constant strings: make them again before anything compares them.
  Scr_InitConstStrings();
  level = LevelLocals{};
  G_ClearHudElems();
  level.initializing = 1;
  level.time = levelTime;
  level.previousTime = levelTime;
  level.startTime = levelTime;
  level.mapChecksum = checksum;
  level.startState = savegame ? G_LEVEL_START_LOADING : G_LEVEL_START_SPAWNING;
  G_SeedRandom(static_cast<uint32_t>(levelTime));
  GScr_ResetLevelMap();
  GScr_ResetPlayerCommands();
  GScr_ResetSoundBuiltins();
  G_InstallFoleyHooks();
  GScr_ResetEntityBuiltins();
  // The level's records start over; a loaded save restores its switch.
  GScr_ClearMatchDataInts();
  GScr_SetRadiusDamageSparesPlayersValue(0);
  G_ResetPlayerScriptStates();
  GScr_ResetActorScriptExtras();
  GScr_ClearTagCache();
  // Both machines of a co-op session run the level from the same seed; the
  // consistency checksum starts from it.
  const int32_t coopPlayers = G_GetCoopPlayerCount();
  level.playerCount = coopPlayers > 0 ? coopPlayers : 1;
  if (coopPlayers > 0) {
    G_SyncHashEnable();
    G_SyncHashInt(levelTime);
  }
  // Entities, the world's sectors and the script game roots start empty.
  G_InitEntities();
  CM_ClearWorld();
  // No aim targets or look-at pairs yet; saved model indices are the
  // level's own until a save's table says otherwise.
  G_ClearAimTargets();
  G_ClearLookAtPairs();
  G_ClearActorFades();
  G_ResetModelIndexMap();
  // The server's physics world lives as long as the game.
  G_CreateServerPhysicsWorld();
  startScriptGame();
  GScr_ClearScriptData();
  // The level's shared movement tables live on the hunk until the map ends.
  Mantle_CreateAnims(Hunk_AllocLow);
  // Scripted view-model animations: the game starts with none, takes again
  // the registered ones its zones (loaded before it) carry, and loads the
  // level's table.
  BG_ResetScriptedViewmodelAnims();
  BG_RegisterLoadedScriptedAnims();
  BG_LoadScriptedViewmodelAnims(Hunk_AllocLow, Dvar_GetStringByName("mapname"));
  BG_SetOmnvarTimeSource(G_GetTime);
  BG_CopyOmnvarDefaults(levelOmnvars);
  BG_SetGameOmnvarRow(levelOmnvars);
  BG_SetShieldValueSink(setClientShieldValue);
  // The weapon table starts over only while no weapon is registered (a
  // restart keeps the registered ones); the server game then owns it, so
  // its shutdown clears it.
  if (BG_GetNumWeapons() == 1) {
    BG_ResetWeaponDefTable(false);
    Com_SetWeaponDefOwner(WEAPON_DEF_OWNER_SERVER);
  }
  for (const GLevelListener& l : levelListeners)
    if (l.levelStart) l.levelStart();
  AI_InitLevel();
  // Every pane of the map's glass stands at the level's start.
  Glass_InitLevelForMap();
  G_VehLevelStart();
  // Actor slots empty and the actors' anim trees made before anything spawns.
  Actor_InitLevel();
  // The scripts the level's code and entities start, linked before the
  // entities spawn (their spawn reads the handles).
  G_LoadScriptsForLevel(Dvar_GetStringByName("mapname"));
  // The map's entities and the level script come later, at the level's
  // spawn step (G_SpawnLevel), once the server ran its settle frames and
  // put the local player in. A loaded save is laid over the level that step
  // spawns; here it is only found and checked, so that a save that cannot
  // be restored fails the init and the server starts the level afresh.
  if (savegame && G_GetSaveToLoad()[0]) {
    if (!G_CanRestoreLevelFromSave(checksum)) {
      level.initializing = 0;
      return false;
    }
    level.restorePending = 1;
  }
  level.initializing = 0;
  level.started = 1;
  // No time of the save is known before the spawn step restores it: the
  // out time stays 0, and the server runs that step on every start.
  if (outTime) *outTime = 0;
  return true;
}

void G_ShutdownGame(int32_t) {
  G_ClearHudElems();
  Actor_ShutdownLevel();
  AI_ShutdownLevel();
  Glass_ShutdownLevel();
  GrenadePlan_ClearLevel();
  for (const GLevelListener& l : levelListeners)
    if (l.levelEnd) l.levelEnd();
  // The vehicles let go of their entities, strings and track first.
  G_VehLevelEnd();
  G_ClearAimTargets();
  G_ClearLookAtPairs();
  G_ClearActorFades();
  // No player stands in the level for the image streaming after it.
  DB_StreamClearPlayerView();
  level.started = 0;
  // The records let go of their strings while the string system still
  // holds them.
  G_InitEntities();
  GScr_ClearScriptData();
  GScr_ClearEntitySoundNotifies();
  // A preset the level's scripts chose may lie in the level's zone, which
  // goes after the game: the sound system lets go of it now.
  SND_SetDopplerPreset(nullptr);
  endScriptGame();
  Scr_ShutdownLoadedScripts();
  Mantle_ClearAnims();
  BG_ResetScriptedViewmodelAnims();
  BG_SetOmnvarTimeSource(nullptr);
  BG_SetGameOmnvarRow(nullptr);
  BG_SetShieldValueSink(nullptr);
  Com_ClearWeaponDefOwner(WEAPON_DEF_OWNER_SERVER);
  // The level's model indices and body owners end with it.
  G_ResetModels();
  G_ClearPhysicsOwners(-1);
  G_DestroyServerPhysicsWorld();
}

int32_t G_GetTime() { return level.time; }
void G_SetTime(int32_t time) { level.time = time; }
