// The game's calls into the local server, through the row the server
// installs (GServerHooks).
#include "bgame/bg_trace.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_world.h"

namespace {
// Static storage starts with each row null. The wrappers below test a row before calling it, so
// the game also runs with no server installed, on the fallback each wrapper gives.
GServerHooks g_serverHooks;
}  // namespace

// The table is copied, so the caller's need not outlive the call. Null puts back an empty table,
// which returns the wrappers to their fallbacks.
void G_SetServerHooks(const GServerHooks* hooks) { g_serverHooks = hooks ? *hooks : GServerHooks{}; }

namespace {
// A row added to GServerHooks needs an entry here too for the record to list it. Only
// coopLaunchMap is marked HOOK_UNOWNED; G_CoopLaunchMap reports its absence to the caller by
// returning false.
const HookRecordRegistration G_SERVER_HOOKS_RECORD{
    "GServerHooks", [] { return hookRecord(&g_serverHooks); },
    HOOK_MEMBERS(GServerHooks,
                 HOOK_NEEDED(linkEntity),
                 HOOK_NEEDED(unlinkEntity),
                 HOOK_NEEDED(sendServerCommand),
                 HOOK_NEEDED(trace),
                 HOOK_NEEDED(tracePassed),
                 HOOK_NEEDED(setConfigstring),
                 HOOK_NEEDED(getConfigstring),
                 HOOK_NEEDED(queueSave),
                 HOOK_NEEDED(entityContact),
                 HOOK_NEEDED(entityContactPoint),
                 HOOK_NEEDED(sightTrace),
                 HOOK_NEEDED(fxVisibility),
                 HOOK_NEEDED(syncCheckAddString),
                 HOOK_NEEDED(persistentData),
                 HOOK_NEEDED(persistentDirtyMask),
                 HOOK_NEEDED(persistentDataChanged),
                 HOOK_NEEDED(persistentStatsGroups),
                 HOOK_NEEDED(syncHashEnable),
                 HOOK_NEEDED(syncHashInt),
                 HOOK_NEEDED(clearCulledSounds),
                 HOOK_NEEDED(coopPlayerCount),
                 HOOK_UNOWNED(coopLaunchMap),
                 HOOK_NEEDED(clientConnected))};
}  // namespace

// Never null, but its rows may be. It points at the live table, so a later G_SetServerHooks shows
// through a pointer already held.
const GServerHooks* G_GetServerHooks() { return &g_serverHooks; }

void G_LinkEntity(GameEntity* ent) {
  if (g_serverHooks.linkEntity) g_serverHooks.linkEntity(ent);
}

void G_UnlinkEntity(GameEntity* ent) {
  if (g_serverHooks.unlinkEntity) g_serverHooks.unlinkEntity(ent);
  // The flag is cleared here even with no server installed. G_LinkEntity has no matching step: it
  // leaves setting ENT_LINKED to others, as G_SettlePlacedEntity does before it links. The cast is
  // needed because ~ widens its operand to int.
  ent->linkFlags &= static_cast<uint8_t>(~ENT_LINKED);
}

void G_SendServerCommand(int32_t clientNum, const char* text) {
  if (g_serverHooks.sendServerCommand) g_serverHooks.sendServerCommand(clientNum, text);
}

// The command is the kind's word, a space and the text: text "0 1" under the first word becomes
// "fog 0 1".
void G_SendFogCommand(FogKind kind, int32_t clientNum, const char* text) {
  static constexpr const char* WORDS[] = {"fog", "atmosfog", "wfog"};
  // The kind is used as an index, so the words must stay in the order of the FogKind values and a
  // kind outside them sends nothing.
  if (kind < FOG_KIND_EXPONENTIAL || kind > FOG_KIND_WATER) return;
  G_SendServerCommand(clientNum, va("%s %s", WORDS[kind], text));
  // The two kinds other than water also reset the level's sight cull distance. This happens
  // whichever client is addressed, and even when no server takes the command.
  if (kind != FOG_KIND_WATER) G_GetLevel()->sightCullDistSq = 0;
}

void G_SetConfigstring(int32_t index, const char* text) {
  if (g_serverHooks.setConfigstring) g_serverHooks.setConfigstring(index, text);
}

void G_GetConfigstring(int32_t index, char* buffer, int32_t size) {
  if (size <= 0) return;
  // Emptied first, so without a server the caller reads an empty string rather than whatever the
  // buffer held.
  buffer[0] = 0;
  if (g_serverHooks.getConfigstring) g_serverHooks.getConfigstring(index, buffer, size);
  // The last byte is ended here whatever the server wrote: a buffer of 8 holds at most 7
  // characters. The size check above keeps this index from going negative.
  buffer[size - 1] = 0;
}

int32_t G_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                    uint32_t flags, bool last) {
  // With no server nothing is queued, and the caller gets the same code as for a save refused
  // while reloading.
  if (!g_serverHooks.queueSave) return G_SAVE_QUEUE_RELOADING;
  return g_serverHooks.queueSave(fileName, description, screenshotName, saveType, flags, last);
}

// Without a server there is no contact, so false does not prove that the boxes were compared.
bool G_EntityContact(const float* mins, const float* maxs, const GameEntity* ent) {
  return g_serverHooks.entityContact && g_serverHooks.entityContact(mins, maxs, ent);
}

bool G_EntityContactPoint(const float* point, const GameEntity* ent) {
  return g_serverHooks.entityContactPoint && g_serverHooks.entityContactPoint(point, ent);
}

void G_ServerSightTrace(int32_t* hit, const float* start, const float* end, const float* mins, const float* maxs,
                        int32_t passEntityNum0, int32_t passEntityNum1, int32_t contentmask) {
  *hit = 0;
  if (g_serverHooks.sightTrace)
    g_serverHooks.sightTrace(hit, start, end, mins, maxs, passEntityNum0, passEntityNum1, contentmask);
}

// Without a server the line counts as fully visible.
float G_FxVisibility(const float* start, const float* end) {
  return g_serverHooks.fxVisibility ? g_serverHooks.fxVisibility(start, end) : 1.0f;
}

void G_SyncCheckAddString(const char* text) {
  if (g_serverHooks.syncCheckAddString) g_serverHooks.syncCheckAddString(text);
}

// Null without a server, so callers must test the pointer before they read or write through it.
uint8_t* G_GetPersistentData(int32_t clientNum) {
  return g_serverHooks.persistentData ? g_serverHooks.persistentData(clientNum) : nullptr;
}

uint8_t* G_GetPersistentDirtyMask(int32_t clientNum) {
  return g_serverHooks.persistentDirtyMask ? g_serverHooks.persistentDirtyMask(clientNum) : nullptr;
}

void G_MarkPersistentDataChanged(int32_t clientNum) {
  if (g_serverHooks.persistentDataChanged) g_serverHooks.persistentDataChanged(clientNum);
}

uint8_t G_GetPersistentStatsGroups(int32_t clientNum) {
  return g_serverHooks.persistentStatsGroups ? g_serverHooks.persistentStatsGroups(clientNum) : 0;
}

void G_TraceThroughServer(TraceResult* results, const float* start, const float* end, const bounds* box, int32_t passEntity0,
             int32_t passEntity1, uint32_t contentMask, const TraceOptions* options) {
  if (g_serverHooks.trace) {
    // The trace row takes both entities to pass through as one array, while tracePassed takes them
    // separately.
    const int32_t pass[2] = {passEntity0, passEntity1};
    g_serverHooks.trace(results, start, end, box, pass, contentMask, 0, 0, 0, 0, options);
    return;
  }
  // Without a server the sweep goes through BG_TraceWorld, which is given neither pass entity;
  // only the box, mask and options carry over.
  BgTraceSweep sweep;
  BG_TraceWorld(&sweep, results, start, end, box, contentMask, options);
}

bool G_TracePassedThroughServer(const float* start, const float* end, const bounds* box, int32_t passEntity0, int32_t passEntity1,
                   uint32_t contentMask) {
  if (g_serverHooks.tracePassed)
    return g_serverHooks.tracePassed(start, end, box, passEntity0, passEntity1, contentMask, 0, 0, false);
  BgTraceSweep sweep;
  TraceResult results;
  const TraceOptions options{};
  BG_TraceWorld(&sweep, &results, start, end, box, contentMask, &options);
  // Passed means the whole line was covered: a sweep stopped at 0.99 of the way counts as blocked.
  // The exact comparison relies on an unhindered trace leaving the fraction at exactly 1.
  return results.fraction == 1.0f;
}

// The server's physics world: physics sits below the game, which makes and
// ends it with the level and saves it with the level save.
void G_CreateServerPhysicsWorld() { Phys_CreateServerWorld(); }

void G_DestroyServerPhysicsWorld() { Phys_DestroyServerWorld(false); }

bool G_ServerPhysicsWorldExists() { return Phys_WorldExists(PHYS_ID_SERVER); }

void G_PhysicsSaveRestorePhase1(MemFile* file) { Phys_SaveRestorePhase1(file); }

void G_PhysicsSaveRestorePhase2(MemFile* file) { Phys_SaveRestorePhase2(file); }

// The world is fixed to the server's; callers cannot choose another through this call.
void G_PhysicsJitter(const float* origin, float innerRadius, float outerRadius, float minimum, float maximum) {
  Phys_AddJitter(PHYS_ID_SERVER, origin, innerRadius, outerRadius, minimum, maximum);
}

void G_SyncHashEnable() {
  if (g_serverHooks.syncHashEnable) g_serverHooks.syncHashEnable();
}

void G_SyncHashInt(int32_t value) {
  if (g_serverHooks.syncHashInt) g_serverHooks.syncHashInt(value);
}

void G_ClearCulledSounds() {
  if (g_serverHooks.clearCulledSounds) g_serverHooks.clearCulledSounds();
}

int32_t G_GetCoopPlayerCount() { return g_serverHooks.coopPlayerCount ? g_serverHooks.coopPlayerCount() : 0; }

// True says only that the request was handed to the server, since the row's call gives no result
// to pass on. On false nothing was started and the caller must deal with the map itself.
bool G_CoopLaunchMap(const char* mapName) {
  if (!g_serverHooks.coopLaunchMap) return false;
  g_serverHooks.coopLaunchMap(mapName);
  return true;
}
