// The client game's entities, its traces and its side of player movement.
#include <cstring>

#include "anim/dobj_ik.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_events.h"
#include "bgame/bg_trace.h"
#include "cgame/cg_public.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_posing.h"
#include "cgame/cg_world.h"
#include "core/memory/mark_bits.h"

namespace {

ClientEntity clientEntities[MAX_GENTITIES];
// Records handed out since the process started: every pointer to a record
// comes from CG_GetEntity, which marks it, so an unmarked record is still
// zero and a clear writes only the marked ones.
Mem_MarkBits<MAX_GENTITIES> g_handedOut;

// Slam hits reported on the client's side (see traceHit).
constexpr uint32_t HIGH_JUMP_SLAMMING = 0x10;
constexpr uint32_t HIGH_JUMP_SLAM_HIT_SENT = 0x20;
constexpr uint32_t SLAM_LAND_ON_ENTITY = 7;

// A record in use has been handed out already; others are only looked at.
ClientEntity* usedEntity(int32_t entityNum) {
  if (entityNum < 0 || static_cast<uint32_t>(entityNum) >= MAX_GENTITIES) return nullptr;
  ClientEntity* cent = &clientEntities[entityNum];
  return cent->inUse ? cent : nullptr;
}

bool entityInfo(int32_t entityNum, uint32_t* outModel, float* outOrigin, float* outAngles, bounds* outBox) {
  const ClientEntity* cent = usedEntity(entityNum);
  if (!cent) return false;
  if (outModel) *outModel = cent->collisionModel;
  if (outOrigin) std::memcpy(outOrigin, cent->lerpOrigin, sizeof(cent->lerpOrigin));
  if (outAngles) std::memcpy(outAngles, cent->lerpAngles, sizeof(cent->lerpAngles));
  if (outBox) *outBox = cent->box;
  return true;
}

// The tag on the entity's client DObj at the entity's interpolated
// placement.
bool tagPosition(int32_t entityNum, uint32_t tagName, float* out) {
  const ClientEntity* cent = usedEntity(entityNum);
  DObj* obj = cent ? Com_GetClientDObj(entityNum, 0) : nullptr;
  if (!obj) return false;
  DObjLock(obj);
  const bool found = BG_DObjTagWorldPos(obj, tagName, cent->lerpOrigin, cent->lerpAngles, out);
  DObjUnlock(obj);
  return found;
}

// The movement reads an entity's state (its first byte is the type).
const void* entityRecord(int32_t entityNum) {
  const ClientEntity* cent = usedEntity(entityNum);
  return cent ? &cent->currentState : nullptr;
}

// While the player slams, a hit on a player or an actor queues the slam's
// landing once, and the player passes through an entity it was told to.
int32_t traceHit(Pmove* pm, const TraceResult* trace, const float*, const float*) {
  PlayerState* ps = pm->ps;
  if (!(ps->highJumpFlags & HIGH_JUMP_SLAMMING)) return PMOVE_HIT_HANDLE;
  const ClientEntity* hit = usedEntity(Trace_GetEntityHitId(trace));
  if (!hit || (hit->currentState.eType != ET_PLAYER && hit->currentState.eType != ET_ACTOR)) return PMOVE_HIT_HANDLE;
  if (!(ps->highJumpFlags & HIGH_JUMP_SLAM_HIT_SENT)) {
    ps->highJumpFlags |= HIGH_JUMP_SLAM_HIT_SENT;
    BG_AddPlayerStateEvent(EV_SLAM_LAND, SLAM_LAND_ON_ENTITY, ps);
  }
  return hit->playerTraceSkip ? PMOVE_HIT_PASS_THROUGH : PMOVE_HIT_HANDLE;
}

void setPassable(int32_t, int32_t entityNum, int32_t flag) {
  if (ClientEntity* cent = usedEntity(entityNum)) cent->playerTraceSkip = flag == 0 ? 1 : 0;
}

constexpr PmoveHandler CLIENT_ROW = {
    .trace = CG_TraceCapsuleEx,
    .entityInfo = entityInfo,
    .entityOrigin = BG_ClientEntityOrigin,
    .entityAngles = BG_ClientEntityAngles,
    .tagPosition = tagPosition,
    .entityRecord = entityRecord,
    .traceHit = traceHit,
    .setPassable = setPassable,
    // The server ends a ride when a mantle starts; its snapshot tells.
    .unlinkPlayer = nullptr,
};

}  // namespace

void CG_InstallAnimHooks() {
  // Feet find the ground through the client's traces.
  DObjIkSetGroundTrace([](TraceResult* result, const float* start, const float* end, int32_t skipNumber,
                          uint32_t contentsMask) {
    const bounds point{};
    CG_Trace(result, start, end, &point, skipNumber, contentsMask);
  });
}

ClientEntity* CG_GetEntity(int32_t entityNum) {
  if (entityNum < 0 || static_cast<uint32_t>(entityNum) >= MAX_GENTITIES) return nullptr;
  if (!g_handedOut.IsMarked(uint32_t(entityNum))) [[unlikely]] g_handedOut.Mark(uint32_t(entityNum));
  return &clientEntities[entityNum];
}

void CG_ClearEntities() {
  g_handedOut.ForEachMarked([](uint32_t i) { std::memset(&clientEntities[i], 0, sizeof(ClientEntity)); });
  // The tree is built again over the next world at the first link.
  CG_ShutdownCollisionWorld(0);
  for (int32_t n = 0; n < int32_t(MAX_GENTITIES); ++n) CG_ClearEntityVisibilityMark(n);
}

uint8_t CG_GetEntityType(int32_t, int32_t entityNum) {
  const ClientEntity* cent = usedEntity(entityNum);
  return cent ? cent->currentState.eType : 0;
}

bool BG_ClientEntityOrigin(int32_t entityNum, float* out) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return false;
  std::memcpy(out, cent->lerpOrigin, sizeof(cent->lerpOrigin));
  return true;
}

bool BG_ClientEntityAngles(int32_t entityNum, float* out) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return false;
  std::memcpy(out, cent->lerpAngles, sizeof(cent->lerpAngles));
  return true;
}

const PmoveHandler* CG_GetPmoveHandler() { return &CLIENT_ROW; }

void CG_PredictMove(PlayerState* ps, const UserCmd* cmd, const UserCmd* oldcmd, int32_t predictionTime) {
  Pmove pm;
  std::memset(&pm, 0, sizeof(pm));
  pm.ps = ps;
  pm.cmd = *cmd;
  pm.oldcmd = *oldcmd;
  pm.tracemask = ps->pmType >= PM_DEAD ? PM_DEAD_TRACE_MASK : PM_PLAYER_TRACE_MASK;
  pm.handler = PMOVE_HANDLER_CLIENT;
  pm.lastBumpEntity = static_cast<uint16_t>(ENTITYNUM_NONE);
  pm.stepHeight = 0.0f;
  pm.stepTime = predictionTime;
  Pmove_Execute(&pm);
}
