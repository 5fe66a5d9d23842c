// The local client's snapshot: lists, client-visible copies and the message.
//
// The copies are indexed like their sources (entity number, FX slot, emitter
// index) and only the listed records are overwritten, so a record not in the
// current lists keeps whatever an earlier snapshot left there; the client
// reads only what the lists name.
#include "server/sv_snapshot.h"

#include <atomic>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_omnvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_public.h"
#include "core/error.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_hudelem.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"
#include "localchan/lchan.h"
#include "net/net_msg.h"
#include "script/scr_stack.h"
#include "server/sv_client.h"
#include "server/sv_commands.h"
#include "server/sv_local.h"
#include "sound/snd_public.h"

namespace {

constexpr int32_t SERVER_STATE_DEAD = 0;

// The player's health as of the last snapshot, for the client game's HUD:
// the client's player state does not carry it, and the HUD reads it on the
// client's thread while the next server frame may be running.
struct HudHealth {
  std::atomic<int32_t> health{0};
  std::atomic<int32_t> maxHealth{0};
};
HudHealth hudHealth;
// The far distance of an emitter heard at any distance (its square is
// infinite as a float), and the squared distance from nowhere: both beyond
// any level.
constexpr float CULL_DISTANCE_INFINITE = 1e30f;

struct SnapshotState {
  // Lists of the current snapshot.
  int16_t entities[SV_MAX_SNAPSHOT_ENTITIES];
  int32_t entityCount;
  int16_t fx[SV_MAX_SNAPSHOT_FX];
  int32_t fxCount;
  int16_t sounds[SV_MAX_CULLED_SOUNDS];
  int32_t soundCount;
  // Client-visible copies (the entity records are the local channel's).
  GameFxEntity fxEntities[G_MAX_FX_ENTITIES];
  ServerCulledSound soundCopies[SV_MAX_CULLED_SOUNDS];
  uint8_t scriptableState[G_SCRIPTABLE_STATE_BYTES];
  // The local player's hud elements, without the server's own word.
  HudElem hudElems[MAX_HUDELEMS];
  OmnvarSlot omnvars[OMNVAR_MAX_COUNT];
  // The level's emitters.
  ServerCulledSound emitters[SV_MAX_CULLED_SOUNDS];
  int32_t emitterCount;
  uint32_t sequence;
  uint8_t message[SV_SNAPSHOT_MESSAGE_BYTES];
};
SnapshotState snap;

static_assert(SV_MAX_SNAPSHOT_ENTITIES <= int32_t(MAX_GENTITIES), "entity numbers index the copy");
static_assert(SV_MAX_LOCAL_CLIENTS <= LCHAN_PLAYER_STATE_SLOTS, "every local player has a state slot");
static_assert(MAX_GENTITIES <= 32768 && G_MAX_FX_ENTITIES <= 32768 && SV_MAX_CULLED_SOUNDS <= 32768,
              "list entries are i16");

bool serverDead() { return SV_GetServerState() == SERVER_STATE_DEAD; }

bool activePlayer() {
  const ServerClient* client = SV_GetClient(0);
  return client && client->state == SV_CLIENT_ACTIVE;
}

// Where the local player hears from: its view origin.
bool listeningPoint(float* out) {
  if (!activePlayer()) return false;
  const GameEntity* player = G_GetEntity(0);
  if (!player || !player->client) return false;
  const PlayerState& ps = player->client->ps;
  out[0] = ps.origin[0];
  out[1] = ps.origin[1];
  out[2] = ps.origin[2] + ps.viewHeightCurrent;
  return true;
}

int32_t omnvarCount() {
  const int32_t count = BG_GetOmnvarCount();
  return count < 0 ? 0 : (count > OMNVAR_MAX_COUNT ? OMNVAR_MAX_COUNT : count);
}

void copyEntityState(int32_t number) {
  const GameEntity* ent = G_GetEntity(uint32_t(number));
  EntityState* out = LChan_WriteSnapshotEntityState(number);
  if (ent && out) std::memcpy(out, &ent->s, sizeof(EntityState));
  // The client game compares the first model of the entity's server DObj
  // with its own copy's and, when the DObj was made or freed since the last
  // snapshot, makes a fresh copy; the change is told once.
  const DObj* obj = Com_GetServerDObj(number);
  const bool changed = Com_ServerDObjChanged(number);
  if (changed) Com_ClearServerDObjChanged(number);
  LChan_PublishSnapshotEntityModel(number, obj && DObjGetNumModels(obj) > 0 ? DObjGetModel(obj, 0) : nullptr, changed);
}

}  // namespace

// ---- building --------------------------------------------------------------

void SV_SendClientSnapshots() {
  G_PrepareSnapshot();
  SV_HandOverReliableCommands();
  SV_BuildClientSnapshot();
}

void SV_BuildSnapshotEntityList() {
  snap.entityCount = 0;
  if (serverDead()) return;
  const uint32_t count = G_GetEntityCount();
  for (uint32_t n = 0; n < count && snap.entityCount < SV_MAX_SNAPSHOT_ENTITIES; ++n) {
    const GameEntity* ent = G_GetEntity(n);
    if (!ent || !(ent->linkFlags & ENT_LINKED) || (ent->svFlags & SVF_NOCLIENT)) continue;
    // The snapshot is the local client's (number 0).
    if (ent->singleClientMask != 0 && !(ent->singleClientMask & 1u)) continue;
    // The player's own entity goes to the copy on its own.
    if (n < 1 && SV_IsClientActiveForCommands(int32_t(n))) continue;
    snap.entities[snap.entityCount++] = int16_t(n);
  }
}

void SV_CullSounds() {
  snap.soundCount = 0;
  if (serverDead()) return;
  float point[3];
  const bool hearing = listeningPoint(point);
  for (int32_t i = 0; i < snap.emitterCount; ++i) {
    const ServerCulledSound& e = snap.emitters[i];
    float d = CULL_DISTANCE_INFINITE;
    if (hearing) {
      const float dx = e.origin[0] - point[0], dy = e.origin[1] - point[1], dz = e.origin[2] - point[2];
      d = dx * dx + dy * dy + dz * dz;
    }
    if (d <= e.farDistSq) snap.sounds[snap.soundCount++] = int16_t(i);
  }
}

void SV_CopySnapshotEntities() {
  for (int32_t i = 0; i < snap.entityCount; ++i) copyEntityState(snap.entities[i]);
}

void SV_WriteSnapshot(MsgBuffer* msg) {
  MSG_WriteByte(msg, SVC_SNAPSHOT);
  MSG_WriteLong(msg, G_GetTime());
  MSG_WriteByte(msg, 0);  // snapshot flags
  if (SV_IsClientActiveForCommands(0)) {
    const GameEntity* player = G_GetEntity(0);
    if (player && player->client) {
      LChan_PublishPlayerState(0, player->client->ps);
      hudHealth.health.store(player->health, std::memory_order_relaxed);
      hudHealth.maxHealth.store(player->maxhealth, std::memory_order_relaxed);
    }
  }
  SV_CopySnapshotEntities();
  for (int32_t i = 0; i < snap.fxCount; ++i)
    std::memcpy(&snap.fxEntities[snap.fx[i]], G_GetFxEntity(snap.fx[i]), sizeof(GameFxEntity));
  for (int32_t i = 0; i < snap.soundCount; ++i) snap.soundCopies[snap.sounds[i]] = snap.emitters[snap.sounds[i]];
  G_WriteGlassChanges(msg, G_GetPreviousTime());
  std::memcpy(snap.scriptableState, G_GetScriptableState(), sizeof(snap.scriptableState));
  G_CopyHudElemsForSnapshot(0, snap.hudElems);
  const int32_t omnvars = omnvarCount();
  for (int32_t i = 0; i < omnvars; ++i) {
    const OmnvarSlot* slot = BG_GetGameOmnvarSlot(i);
    snap.omnvars[i] = slot ? *slot : OmnvarSlot{};
  }
  const int32_t clients = SV_GetLocalClientCount();
  for (int32_t k = 0; k < clients && k < SV_MAX_LOCAL_CLIENTS; ++k) copyEntityState(k);
}

void SV_BuildClientSnapshot() {
  SV_BuildSnapshotEntityList();
  snap.fxCount = 0;
  if (!serverDead()) {
    for (int32_t i = 0; i < G_MAX_FX_ENTITIES; ++i) {
      const GameFxEntity* fx = G_GetFxEntity(i);
      if (fx && fx->inUse) snap.fx[snap.fxCount++] = int16_t(i);
    }
  }
  SV_CullSounds();
  MsgBuffer msg;
  MSG_Init(&msg, snap.message, sizeof(snap.message));
  SV_WriteSnapshot(&msg);
  if (msg.overflowed) Com_Error(ERR_DROP, "msg overflowed");
  MSG_WriteByte(&msg, SVC_END);
  if (msg.overflowed) Com_Error(ERR_DROP, "msg overflowed");
  MSG_BeginReading(&msg);
  CL_ReceiveServerMessage(&msg, snap.sequence);
  ++snap.sequence;
}

void SV_SetSnapshotSequence(uint32_t sequence) { snap.sequence = sequence; }
uint32_t SV_GetSnapshotSequence() { return snap.sequence; }

// ---- accessors ---------------------------------------------------------------

int32_t SV_GetSnapshotEntityList(int16_t* out) {
  std::memcpy(out, snap.entities, sizeof(int16_t) * size_t(snap.entityCount));
  return snap.entityCount;
}

int32_t SV_GetSnapshotFxList(int16_t* out) {
  std::memcpy(out, snap.fx, sizeof(int16_t) * size_t(snap.fxCount));
  return snap.fxCount;
}

int32_t SV_GetSnapshotSoundList(int16_t* out) {
  std::memcpy(out, snap.sounds, sizeof(int16_t) * size_t(snap.soundCount));
  return snap.soundCount;
}

void SV_GetSnapshotOmnvars(void* out) {
  std::memcpy(out, snap.omnvars, sizeof(OmnvarSlot) * size_t(omnvarCount()));
}

const void* SV_GetSnapshotScriptableState() { return snap.scriptableState; }

const HudElem* SV_GetSnapshotHudElems() { return snap.hudElems; }

const EntityState* SV_GetSnapshotEntityState(int32_t i) { return LChan_GetSnapshotEntityState(i); }

const GameFxEntity* SV_GetSnapshotFxEntity(int32_t i) {
  return i >= 0 && i < G_MAX_FX_ENTITIES ? &snap.fxEntities[i] : nullptr;
}

const ServerCulledSound* SV_GetSnapshotSound(int32_t i) {
  return i >= 0 && i < SV_MAX_CULLED_SOUNDS ? &snap.soundCopies[i] : nullptr;
}

// ---- positional sound emitters ---------------------------------------------

void SV_AddCulledSound(ScrEntRef, uint32_t) {
  // A script error returns while no script runs: stop there too.
  const uint32_t argc = Scr_GetNumParam();
  if (snap.emitterCount >= SV_MAX_CULLED_SOUNDS || argc < 2 || argc > 4 || !G_IsLevelSpawning()) {
    Scr_Error();
    return;
  }
  const char* name = Scr_GetString(0);
  SoundAliasDistances alias{};
  if (!SND_GetFirstAliasDistances(SND_FindAliasList(name), &alias) || !(alias.flags & SND_FLAG_LOOPING)) {
    Scr_Error();
    return;
  }
  ServerCulledSound e{};
  Scr_GetVector(1, e.origin);
  if (argc >= 3) Scr_GetVector(2, e.origin2);
  float nearDist = alias.minDistance;
  float farDist = alias.maxDistance;
  const bool nearFalloff = alias.flags & SND_FLAG_DIST_MIN_CULL;
  if (!nearFalloff) nearDist = 0.0f;
  if ((alias.flags & SND_FLAG_2D) && !nearFalloff) farDist = CULL_DISTANCE_INFINITE;
  e.nearDistSq = nearDist * nearDist;
  e.farDistSq = farDist * farDist;
  e.aliasIndex = G_SoundAliasIndex(name);
  snap.emitters[snap.emitterCount++] = e;
}

void SV_ClearCulledSounds() { snap.emitterCount = 0; }
int32_t SV_GetCulledSoundCount() { return snap.emitterCount; }

const ServerCulledSound* SV_GetCulledSound(int32_t i) {
  return i >= 0 && i < snap.emitterCount ? &snap.emitters[i] : nullptr;
}

void SV_InstallClientGameHudHooks() {
  static const CgHudHooks hooks{[](int32_t localClientNum, int32_t* health, int32_t* maxHealth) {
    const bool local = localClientNum == 0;
    *health = local ? hudHealth.health.load(std::memory_order_relaxed) : 0;
    *maxHealth = local ? hudHealth.maxHealth.load(std::memory_order_relaxed) : 0;
  }};
  CG_SetHudHooks(&hooks);
}

namespace {

// The client game's capture of the snapshot just built: the lists, the
// omnvars and the hud elements (the time and flags it takes from the local
// channel, as the client read them from the message).
void fillClientGameSnapshot(ServerSnapshot* out) {
  static_assert(CG_MAX_SNAPSHOT_ENTITIES >= SV_MAX_SNAPSHOT_ENTITIES && CG_MAX_SNAPSHOT_FX >= SV_MAX_SNAPSHOT_FX &&
                CG_MAX_SNAPSHOT_SOUNDS >= SV_MAX_CULLED_SOUNDS);
  static_assert(sizeof(out->hudElems) == sizeof(snap.hudElems) && sizeof(out->omnvars) == sizeof(snap.omnvars));
  out->entityCount = snap.entityCount;
  for (int32_t i = 0; i < snap.entityCount; ++i) out->entities[i] = uint16_t(snap.entities[i]);
  out->fxCount = snap.fxCount;
  for (int32_t i = 0; i < snap.fxCount; ++i) out->fxEntities[i] = uint16_t(snap.fx[i]);
  out->soundCount = snap.soundCount;
  for (int32_t i = 0; i < snap.soundCount; ++i) out->sounds[i] = uint16_t(snap.sounds[i]);
  SV_GetSnapshotOmnvars(out->omnvars);
  std::memcpy(out->hudElems, snap.hudElems, sizeof(out->hudElems));
}

bool soundOrigin(int32_t i, SoundObjectRecord* out) {
  const ServerCulledSound* s = SV_GetSnapshotSound(i);
  if (!s || !out) return false;
  for (int32_t k = 0; k < 3; ++k) {
    out->origin[k] = s->origin[k];
    out->angles[k] = s->origin2[k];
  }
  out->word = s->aliasIndex;
  return true;
}

}  // namespace

void SV_InstallClientGameSnapshotHooks() {
  static const CgServerSnapshotHooks hooks{
      .fillServerSnapshot = fillClientGameSnapshot,
      .fxEntity = [](int32_t i) -> const void* { return SV_GetSnapshotFxEntity(i); },
      .soundOrigin = soundOrigin,
      .scriptableState =
          [](int32_t* bytes) -> const void* {
            *bytes = G_SCRIPTABLE_STATE_BYTES;
            return SV_GetSnapshotScriptableState();
          },
      .frameInProgress = SV_IsFrameInProgress,
      .waitForFrame = SV_WaitForSnapshot,
  };
  CG_SetServerSnapshotHooks(&hooks);
}

void SV_InstallSnapshotBuiltins() {
  const GScrServerBuiltins row{SV_AddCulledSound};
  GScr_SetServerBuiltins(&row);
}
