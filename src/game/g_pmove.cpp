// The server game's side of player movement.
#include "game/g_pmove.h"

#include <cstring>

#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_trace.h"
#include "game/ai/ai_events.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_public.h"
#include "bgame/bg_helpers.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_movement.h"

namespace {

// High-jump flags of the slam (the jump code sets them; the hit report
// below marks the slam as having hit someone) and of a high jump.
constexpr uint32_t HIGH_JUMP_ACTIVE = 0x2;
constexpr uint32_t HIGH_JUMP_SLAMMING = 0x10;
// Moves that break the glass they run into: a dodge and a power slide.
constexpr uint32_t DODGE_ACTIVE = 0x1;
constexpr uint8_t SLIDE_POWER = 0x80;
constexpr uint32_t HIGH_JUMP_SLAM_HIT_SENT = 0x20;
// EV_SLAM_LAND's parameter for a slam that landed on a player or actor.
constexpr uint32_t SLAM_LAND_ON_ENTITY = 7;

GameEntity* usedEntity(int32_t entityNum) {
  if (entityNum < 0) return nullptr;
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(entityNum));
  return ent && ent->inUse ? ent : nullptr;
}

bool entityInfo(int32_t entityNum, uint32_t* outModel, float* outOrigin, float* outAngles, bounds* outBox) {
  const GameEntity* ent = usedEntity(entityNum);
  if (!ent) return false;
  if (outModel) *outModel = ent->collisionModel;
  if (outOrigin) std::memcpy(outOrigin, ent->currentOrigin, sizeof(ent->currentOrigin));
  if (outAngles) std::memcpy(outAngles, ent->currentAngles, sizeof(ent->currentAngles));
  if (outBox) *outBox = ent->box;
  return true;
}

bool entityOrigin(int32_t entityNum, float* out) {
  const GameEntity* ent = usedEntity(entityNum);
  if (!ent) return false;
  std::memcpy(out, ent->currentOrigin, sizeof(ent->currentOrigin));
  return true;
}

bool entityAngles(int32_t entityNum, float* out) {
  const GameEntity* ent = usedEntity(entityNum);
  if (!ent) return false;
  std::memcpy(out, ent->currentAngles, sizeof(ent->currentAngles));
  return true;
}

// The tag on the entity's server DObj at the entity's current placement.
bool tagPosition(int32_t entityNum, uint32_t tagName, float* out) {
  const GameEntity* ent = usedEntity(entityNum);
  return ent && G_DObjGetWorldTagPos(ent, tagName, out);
}

const void* entityRecord(int32_t entityNum) { return usedEntity(entityNum); }

void notify(GameEntity* ent, const char* name) {
  const ScrString id = ScrString_InternConst(name);
  Scr_Notify(ent, id, 0);
}

bool breaksGlass(const PlayerState* ps) {
  return (ps->highJumpFlags & (HIGH_JUMP_SLAMMING | HIGH_JUMP_ACTIVE)) || (ps->slideFlags & SLIDE_POWER) ||
         (ps->dodgeFlags & DODGE_ACTIVE);
}

// The slide move's hit report: glass hit while slamming, high-jumping,
// power-sliding or dodging breaks; a slamming player that hits a player or
// an actor reports it once per slam, and passes through an entity its
// traces are told to pass through. Other hits are handled as usual.
int32_t traceHit(Pmove* pm, const TraceResult* trace, const float*, const float*) {
  PlayerState* ps = pm->ps;
  if (trace->hitType == TRACE_HITTYPE_GLASS && breaksGlass(ps)) {
    G_BreakGlassPiece(static_cast<uint16_t>(Trace_GetGlassHitId(trace) - 1), ps->clientNum);
    return PMOVE_HIT_HANDLE;
  }
  if (!(ps->highJumpFlags & HIGH_JUMP_SLAMMING)) return PMOVE_HIT_HANDLE;
  GameEntity* hit = usedEntity(Trace_GetEntityHitId(trace));
  if (!hit || (hit->eType != ET_PLAYER && hit->eType != ET_ACTOR)) return PMOVE_HIT_HANDLE;
  if (!(ps->highJumpFlags & HIGH_JUMP_SLAM_HIT_SENT)) {
    ps->highJumpFlags |= HIGH_JUMP_SLAM_HIT_SENT;
    BG_AddPlayerStateEvent(EV_SLAM_LAND, SLAM_LAND_ON_ENTITY, ps);
    if (GameEntity* player = usedEntity(ps->clientNum)) notify(player, "ground_slam");
    notify(hit, "ground_slam_hit_player");
  }
  return hit->playerTraceSkip ? PMOVE_HIT_PASS_THROUGH : PMOVE_HIT_HANDLE;
}

void setPassable(int32_t, int32_t entityNum, int32_t flag) {
  if (GameEntity* ent = usedEntity(entityNum)) ent->playerTraceSkip = flag == 0 ? 1 : 0;
}

void unlinkPlayer(int32_t entityNum) {
  if (GameEntity* ent = usedEntity(entityNum); ent && ent->tagInfo) G_EntUnlink(ent);
}

constexpr PmoveHandler SERVER_ROW = {
    .trace = G_TraceCapsuleEx,
    .entityInfo = entityInfo,
    .entityOrigin = entityOrigin,
    .entityAngles = entityAngles,
    .tagPosition = tagPosition,
    .entityRecord = entityRecord,
    .traceHit = traceHit,
    .setPassable = setPassable,
    .unlinkPlayer = unlinkPlayer,
};

constexpr PmoveHandler TRACE_ONLY_ROW = {
    .trace = G_TraceCapsuleEx,
    .entityInfo = nullptr,
    .entityOrigin = nullptr,
    .entityAngles = nullptr,
    .tagPosition = nullptr,
    .entityRecord = nullptr,
    .traceHit = nullptr,
    .setPassable = nullptr,
    .unlinkPlayer = nullptr,
};

}  // namespace

bool G_DObjGetWorldTagPos(const GameEntity* ent, uint32_t tagName, float* out) {
  return BG_DObjTagWorldPos(Com_GetServerDObjForEnt(ent), tagName, ent->currentOrigin, ent->currentAngles, out);
}

void G_TraceCapsuleEx(TraceResult* results, const float* start, const float* end, const bounds* shape,
                      int32_t passEntityNum, uint32_t contentMask, const TraceOptions* options) {
  G_TraceThroughServer(results, start, end, shape, passEntityNum, static_cast<int32_t>(ENTITYNUM_NONE), contentMask, options);
}

const PmoveHandler* G_GetPmoveHandler() { return &SERVER_ROW; }
const PmoveHandler* G_GetTraceOnlyHandler() { return &TRACE_ONLY_ROW; }

void G_PlayerMove(GameEntity* player, const UserCmd* cmd) {
  GameClient* client = player->client;
  if (!client) return;
  Pmove pm;
  std::memset(&pm, 0, sizeof(pm));
  pm.ps = &client->ps;
  pm.cmd = *cmd;
  pm.oldcmd = client->lastCmd;
  pm.tracemask = client->ps.pmType >= PM_DEAD ? PM_DEAD_TRACE_MASK : player->clipmask;
  pm.handler = PMOVE_HANDLER_SERVER;
  Pmove_Execute(&pm);
  player->groundEntityNum = static_cast<uint16_t>(client->ps.groundEntityNum);
  client->lastCmd = *cmd;
  // The move's loudest movement sound tells the level's scripts ("foley"),
  // with the foot player movement flips at each step.
  SndFoleyState foley{client->ps.movementSoundEvent, client->ps.movementSoundSurface, client->ps.scuffFoot & 1u};
  SND_NotifyFoley(player->number, &foley);
  client->ps.movementSoundEvent = foley.pendingEvent;
}

namespace {
void foleyNotify(int32_t entityNum, const char* name, int32_t argCount) {
  GameEntity* ent = usedEntity(entityNum);
  if (ent) Scr_Notify(ent, ScrString_InternConst(name), static_cast<uint32_t>(argCount));
}
const SndFoleyHooks FOLEY_HOOKS{Scr_AddInt, Scr_AddString, foleyNotify, BG_GetSurfaceTypeName};
}  // namespace

void G_InstallFoleyHooks() { SND_SetFoleyHooks(&FOLEY_HOOKS); }

int32_t G_FootstepEventType(uint32_t event) {
  switch (event) {
    // Walking, creeping crouched and crawling carry least.
    case EV_FOOTSTEP_WALK:
    case EV_FOOTSTEP_CROUCH_WALK:
    case EV_FOOTSTEP_PRONE: return AI_EVENT_FOOTSTEP_WALK;
    case EV_FOOTSTEP_RUN:
    case EV_FOOTSTEP_CROUCH_RUN: return AI_EVENT_FOOTSTEP;
    case EV_FOOTSTEP_SPRINT: return AI_EVENT_FOOTSTEP_SPRINT;
    default: return -1;
  }
}

void G_BroadcastPlayerMoveEvents(GameEntity* player, int32_t fromSequence) {
  if (!player || !player->client) return;
  const PlayerState& ps = player->client->ps;
  // The ring keeps only its last PS_EVENT_COUNT events; the sequence may
  // wrap, so only the difference counts.
  int64_t count = static_cast<int64_t>(static_cast<uint32_t>(ps.eventSequence) - static_cast<uint32_t>(fromSequence));
  if (count <= 0) return;
  if (count > PS_EVENT_COUNT) count = PS_EVENT_COUNT;
  for (int64_t i = count; i > 0; --i) {
    const uint32_t at = static_cast<uint32_t>(ps.eventSequence) - static_cast<uint32_t>(i);
    const int32_t type = G_FootstepEventType(ps.events[at & (PS_EVENT_COUNT - 1)].event);
    if (type >= 0) G_BroadcastPlayerFootstepEvent(player, type);
  }
}
