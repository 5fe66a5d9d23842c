// The local player's prediction and the player-state transition of the
// frame: the state saved at the frame's start, the prediction over the
// unanswered commands (with and without the mover the player rides), the
// error and step smoothing, the own entity, and the replay of new events,
// hits and pain vision against the saved state.
#include "cgame/cg_predict.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_player.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/math/math_random.h"
#include "localchan/lchan.h"

namespace {

// The ring's words as one block: the sequence, the four pairs, then the
// two words after them.
constexpr size_t EVENT_RING_OFFSET = offsetof(PlayerState, eventSequence);
static_assert(offsetof(PlayerState, events) == EVENT_RING_OFFSET + 4);
static_assert(offsetof(PlayerState, adsFullTime) == EVENT_RING_OFFSET + (CG_EVENT_RING_BACKUP_WORDS - 1) * 4,
              "the backed-up ring is contiguous");

// Commands the client keeps: older ones are gone from its ring.
constexpr int32_t USERCMD_RING = 64;

// Bits of the player state's flag words that the prediction reads.
constexpr uint32_t PS1_PRONE = 0x1;
constexpr uint32_t PS1_DUCKED = 0x2;
constexpr uint32_t PS1_MOVER_POINT = 0x4;
// While the player waits for his buttons to be let go, his input stance is
// held at standing.
constexpr uint32_t PS1_WAIT_RELEASE = PMF_WAIT_BUTTON_RELEASE;
constexpr uint32_t PS2_LINK_VIEW_SKIPPED = 0x1000 | 0x2000;
constexpr uint32_t PS2_VEHICLE_SEAT = 0x100000;
constexpr uint32_t PS3_NO_ANGLE_LERP = 0x200;
constexpr uint32_t PS3_PAIN_VISION = 0x8000;
constexpr uint32_t PS3_ON_MOVER = 0x800000;
constexpr uint32_t PS3_NO_GROUND_SEARCH = 0x8000000;
constexpr uint16_t LINK_BIT = 0x4;
constexpr uint16_t LINK_BIT4 = 0x10;
constexpr uint8_t ET_SCRIPT_MOVER = 5;
constexpr uint8_t ET_VEHICLE = 9;
// A movement trace of the ground search sees what a dead player would.
constexpr uint32_t GROUND_SEARCH_MASK = MASK_DEAD_PLAYER_MOVE;
constexpr int32_t NO_ENTITY = int32_t(ENTITYNUM_NONE);
// The HUD's notice of the health menu ("Health").
constexpr int32_t HUD_NOTICE_HEALTH = 0;

struct PredictState {
  CgPredictionState pub;
  // What the last Pmove reported: the step it climbed and its time.
  float pmStepHeight;
  int32_t pmStepTime;
};
PredictState pred;

ClientGameState& cgs() { return *CG_GetClientGameState(0); }
PlayerState& predicted() { return cgs().predictedPlayerState; }

bool realEntity(int32_t n) { return n >= 1 && n < int32_t(ENTITYNUM_WORLD); }
float lerp(float a, float b, float f) { return a + (b - a) * f; }
float lerpAngle(float a, float b, float f) { return a + AngleDelta(b, a) * f; }

float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

bool paused() { return com_dvars.cl_paused && com_dvars.cl_paused->current.integer == 2; }

// The types that are never predicted: the state follows the snapshots.
bool followsSnapshots(const PlayerState& ps) {
  return ps.pmType == PM_NORMAL_LINKED || ps.pmType == PM_DEAD_LINKED || (ps.linkFlags & LINK_BIT);
}

int32_t currentSnapshotTime() {
  const ClientGameState& s = cgs();
  if (s.prevSnap) return int32_t(s.prevSnap->serverTime);
  return s.snap ? int32_t(s.snap->serverTime) : s.time;
}

bool nextSnapshotIsLater() {
  const ClientGameState& s = cgs();
  return s.snap && s.prevSnap && s.snap->serverTime > s.prevSnap->serverTime;
}

void saveEventRing(const PlayerState& ps) {
  std::memcpy(pred.pub.eventRingBackup, reinterpret_cast<const uint8_t*>(&ps) + EVENT_RING_OFFSET,
              sizeof(pred.pub.eventRingBackup));
}

void restoreEventRing(PlayerState& ps) {
  std::memcpy(reinterpret_cast<uint8_t*>(&ps) + EVENT_RING_OFFSET, pred.pub.eventRingBackup,
              sizeof(pred.pub.eventRingBackup));
}

// Where a point riding the mover is at time2 when it was at base at time1;
// the mover's angle change through angleChange (may be null).
void moveWithMover(const float* base, int32_t mover, int32_t time1, int32_t time2, float* out, float* angleChange) {
  float positionChange[3];
  float angles[3] = {0.0f, 0.0f, 0.0f};
  CG_GetEntityPositionAtTime(base, mover, time1, time2, out, positionChange, angles);
  if (angleChange) std::memcpy(angleChange, angles, sizeof(angles));
}

void rotateYaw(float* v, float degrees) {
  const float r = degrees * (3.14159265358979f / 180.0f);
  const float c = std::cos(r);
  const float s = std::sin(r);
  const float x = v[0] * c - v[1] * s;
  v[1] = v[0] * s + v[1] * c;
  v[0] = x;
}

// The ground search: a player not standing on an entity may still be on a
// mover (the one the last prediction touched, or one under his box).
int32_t groundSearch(PlayerState& ps, int32_t* referenceTime) {
  int32_t g = ps.groundEntityNum;
  *referenceTime = pred.pub.nextSnapshotServerTime;
  if (realEntity(g)) return g;
  g = NO_ENTITY;
  int32_t candidate = CG_GetFrameState()->standingOnEntity;
  if (candidate == NO_ENTITY) {
    bounds box;
    PM_GetPlayerBounds(&ps, &box);
    TraceResult tr{};
    CG_Trace(&tr, ps.origin, ps.origin, &box, ps.clientNum, GROUND_SEARCH_MASK);
    if (tr.hitType == TRACE_HITTYPE_ENTITY && realEntity(tr.hitId)) candidate = tr.hitId;
  }
  if (!realEntity(candidate)) return g;
  const ClientEntity* cent = CG_GetEntity(candidate);
  const uint8_t type = CG_GetEntityType(0, candidate);
  if ((type != ET_SCRIPT_MOVER && type != ET_VEHICLE) || (ps.otherFlags & PS3_NO_GROUND_SEARCH) || !cent ||
      cent->currentState.number == NO_ENTITY)
    return g;
  g = cent->currentState.number;
  ps.groundEntityNum = uint16_t(g);
  if (!(ps.pmFlags & PS1_MOVER_POINT)) ps.otherFlags |= PS3_ON_MOVER;
  *referenceTime = currentSnapshotTime();
  return g;
}

// The mover pass carries the player with the mover from the reference time
// to the present, turning his view and velocity with it.
void carryWithMover(PlayerState& ps, int32_t g, int32_t referenceTime) {
  CgPredictionState& p = pred.pub;
  p.moverAngularVelocity[0] = p.moverAngularVelocity[1] = p.moverAngularVelocity[2] = 0.0f;
  if (!realEntity(g)) return;
  const int32_t now = cgs().time;
  float angleChange[3];
  float moved[3];
  moveWithMover(ps.origin, g, referenceTime, now, moved, angleChange);
  std::memcpy(ps.origin, moved, sizeof(moved));
  // Only the yaw turns the player: he stays upright on a tilting mover.
  ps.viewAngles[1] += angleChange[1];
  ps.deltaAngles[1] += angleChange[1];
  if (now != referenceTime) {
    const float perSecond = 1000.0f / float(now - referenceTime);
    p.moverAngularVelocity[0] = AngleDelta(angleChange[0], 0.0f) * perSecond;
    p.moverAngularVelocity[1] = AngleDelta(angleChange[1], 0.0f) * perSecond;
    p.moverAngularVelocity[2] = angleChange[2] * perSecond;
  }
  rotateYaw(ps.velocity, angleChange[1]);
}

// A new snapshot put the player somewhere else than the last frame's
// prediction: the difference fades out over "cg_errordecay".
void checkPredictionError(const PlayerState& ps, int32_t g) {
  ClientGameState& s = cgs();
  CgViewState* vs = CG_GetViewState(0);
  if (!vs) return;
  float adjusted[3];
  if (realEntity(g))
    moveWithMover(ps.origin, g, s.time, s.oldTime, adjusted, nullptr);
  else
    std::memcpy(adjusted, ps.origin, sizeof(adjusted));
  float d[3];
  for (int32_t i = 0; i < 3; ++i) d[i] = pred.pub.oldOrigin[i] - adjusted[i];
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const int32_t prevGround = s.prevPlayerState ? s.prevPlayerState->groundEntityNum : NO_ENTITY;
  if (len > CG_PREDICTION_ERROR_MIN && !realEntity(ps.groundEntityNum) && !realEntity(prevGround)) {
    const float decay = dvarFloat(cg_dvars.cg_errordecay, 100.0f);
    if (decay != 0.0f) {
      float k = (decay - float(s.time - vs->predictionErrorTime)) / decay;
      if (!(k > 0.0f)) k = 0.0f;
      for (int32_t i = 0; i < 3; ++i) s.predictionError[i] = s.predictionError[i] * k + d[i];
    } else {
      std::memcpy(s.predictionError, d, sizeof(d));
    }
    vs->predictionErrorTime = s.oldTime;
  }
}

}  // namespace

void CG_SmoothStepViewHeight(int32_t localClientNum, float step, int32_t stepTime) {
  CgViewState* vs = CG_GetViewState(localClientNum);
  const ClientGameState* cs = CG_GetClientGameState(localClientNum);
  if (!vs || !cs) return;
  const ClientGameState& s = *cs;
  const PlayerState& ps = s.predictedPlayerState;
  const float T = dvarFloat(cg_dvars.cg_viewZSmoothingTime, 0.1f) * 1000.0f;
  const bool stepType = ps.pmType == PM_NORMAL || ps.pmType == PM_NOCLIP || ps.pmType == PM_UFO;
  if (step != 0.0f && stepTime != vs->stepViewHeightTime && !s.viewReset && stepType &&
      std::fabs(step) >= dvarFloat(cg_dvars.cg_viewZSmoothingMin, 1.0f)) {
    const int32_t last = vs->stepViewHeightTime;
    const int32_t whole = int32_t(std::floor(T));
    float remaining = 0.0f;
    if (T > float(s.time - last) && stepTime - last >= 0 && stepTime - last < whole)
      remaining = (1.0f - float(stepTime - last) / float(whole)) * vs->stepViewHeightDelta;
    const float maxOffset = dvarFloat(cg_dvars.cg_viewZSmoothingMax, 16.0f);
    float offset = step + remaining;
    if (offset > maxOffset) offset = maxOffset;
    if (offset < -maxOffset) offset = -maxOffset;
    vs->stepViewHeightDelta = offset;
    vs->stepViewHeightTime = stepTime;
  } else if (float(s.time - vs->stepViewHeightTime) > T) {
    vs->stepViewHeightDelta = 0.0f;
  }
}

namespace {

// The local player's own entity, placed where the prediction put him.
void rebuildOwnEntity(PlayerState& ps) {
  ClientEntity* cent = CG_GetEntity(ps.clientNum);
  if (!cent) return;
  cent->nextState.number = ps.clientNum;
  BG_PlayerStateToEntityState(&ps, &cent->nextState, false);
  cent->currentState = cent->nextState;
  cent->poseType = cent->nextState.eType;
  cent->typeAtLastTransition = cent->nextState.eType;
  CG_CalcEntityLerpPositions(cent);
  pred.pub.ownEntity = cent;
}

void effectiveVelocity(const PlayerState& ps) {
  float* v = pred.pub.effectiveVelocity;
  if (!realEntity(ps.groundEntityNum)) {
    std::memcpy(v, ps.velocity, sizeof(ps.velocity));
    return;
  }
  const int32_t dt = ps.commandTime - pred.pub.oldCommandTime;
  for (int32_t i = 0; i < 3; ++i) v[i] = dt ? (ps.origin[i] - pred.pub.oldOrigin[i]) * 1000.0f / float(dt) : 0.0f;
}

// In single-player the local player is client 0 while the shell has one.
bool localPlayer(int32_t* localClientNum) {
  const CgClientHooks& hooks = CG_GetClientHooks();
  if (!hooks.localClientConnected || !hooks.localClientConnected(0)) return false;
  *localClientNum = 0;
  return true;
}

}  // namespace

CgPredictionState* CG_GetPredictionState(int32_t localClientNum) {
  return localClientNum == 0 ? &pred.pub : nullptr;
}

// ---- the frame's start -----------------------------------------------------------

void CG_SnapshotPlayerStateEvents(const PlayerState* ps, PlayerStateEventSnapshot* out) {
  int32_t* w = out->words;
  w[PS_SNAPSHOT_FLAGS3] = int32_t(ps->otherFlags);
  w[PS_SNAPSHOT_DAMAGE_EVENT] = ps->damageEvent;
  w[PS_SNAPSHOT_SEQUENCE] = ps->eventSequence;
  for (int32_t i = 0; i < PS_EVENT_COUNT; ++i) w[PS_SNAPSHOT_EVENTS + i] = int32_t(ps->events[i].event);
  w[PS_SNAPSHOT_SECOND_SEQUENCE] = ps->unpredictableEventSequence;
  for (int32_t i = 0; i < PS_EVENT_COUNT; ++i)
    w[PS_SNAPSHOT_SECOND_EVENTS + i] = int32_t(ps->unpredictableEvents[i].event);
}

void CG_SaveOldPlayerState() {
  const PlayerState& ps = predicted();
  CgPredictionState& p = pred.pub;
  p.oldCommandTime = ps.commandTime;
  std::memcpy(p.oldOrigin, ps.origin, sizeof(p.oldOrigin));
  std::memcpy(p.oldVelocity, ps.velocity, sizeof(p.oldVelocity));
  p.oldGroundFlag = (ps.pmFlags & PS1_PRONE) ? 1u : (ps.pmFlags & PS1_DUCKED);
  CG_SnapshotPlayerStateEvents(&ps, &p.events);
  saveEventRing(ps);
}

void CG_ResetPredictionState(int32_t) {
  CgPredictionState& p = pred.pub;
  p.oldCommandTime = 0;
  p.oldOrigin[0] = p.oldOrigin[1] = p.oldOrigin[2] = 0.0f;
  p.events = PlayerStateEventSnapshot{};
}

void CG_PreparePrediction(int32_t localClientNum) {
  ClientGameState& s = cgs();
  CgPredictionState& p = pred.pub;
  std::memcpy(s.prevBaseViewOrigin, s.baseViewOrigin, sizeof(s.baseViewOrigin));
  const PlayerState* next = s.nextPlayerState;
  if (!next) return;
  const PlayerState* prev = s.prevPlayerState ? s.prevPlayerState : next;
  const float f = s.frameInterpolation;
  // The player's entity between the two snapshots, upright.
  ClientEntity* self = CG_GetEntity(next->clientNum);
  if (self) {
    for (int32_t i = 0; i < 3; ++i) self->lerpOrigin[i] = lerp(prev->origin[i], next->origin[i], f);
    self->lerpAngles[0] = self->lerpAngles[2] = 0.0f;
    self->lerpAngles[1] = lerpAngle(self->currentState.apos.trBase[1], self->nextState.apos.trBase[1], f);
  }
  const ClientEntity* link = (next->linkFlags & LINK_BIT) && next->linkedEntityNum != ENTITYNUM_NONE
                                 ? CG_GetEntity(next->linkedEntityNum)
                                 : nullptr;
  if (link && (link->flags & CG_ENT_IN_SNAPSHOT)) {
    std::memcpy(s.baseViewOrigin, link->lerpOrigin, sizeof(s.baseViewOrigin));
  } else if (self) {
    std::memcpy(s.baseViewOrigin, self->lerpOrigin, sizeof(s.baseViewOrigin));
    s.baseViewOrigin[2] += next->viewHeightCurrent;
  }
  if (!p.predictedOnce) {
    p.predictedOnce = true;
    s.predictedPlayerState = *next;
    CG_GetFrameState()->firstFrameDone = true;
    p.onMoverTime = s.time - CG_ON_MOVER_HOLD_MS;
  }
  p.nextSnapshotServerTime = s.snap ? int32_t(s.snap->serverTime) : s.time;
  if (paused()) return;
  if (followsSnapshots(*next)) {
    CG_InterpolatePlayerState(localClientNum);
    return;
  }
  if (realEntity(next->groundRefEntityNum) || realEntity(s.predictedPlayerState.groundEntityNum)) p.onMoverTime = s.time;
  // Riding a mover, the server's newest state is a better start than last
  // frame's prediction: the mover's motion is not predicted.
  if (s.time - p.onMoverTime < CG_ON_MOVER_HOLD_MS) s.predictedPlayerState = *next;
  CG_InterpolateOrientationAngles(localClientNum);
}

void CG_InterpolateOrientationAngles(int32_t) {
  ClientGameState& s = cgs();
  const PlayerState* next = s.nextPlayerState;
  const PlayerState* prev = s.prevPlayerState;
  if (!next || !prev || !nextSnapshotIsLater() || (next->otherFlags & PS3_NO_ANGLE_LERP)) return;
  for (int32_t i = 0; i < 3; ++i)
    s.predictedPlayerState.extraViewAngles[i] =
        lerpAngle(prev->extraViewAngles[i], next->extraViewAngles[i], s.frameInterpolation);
}

void CG_InterpolatePlayerState(int32_t) {
  ClientGameState& s = cgs();
  const PlayerState* n = s.nextPlayerState;
  if (!n) return;
  PlayerState& out = s.predictedPlayerState;
  out = *n;
  const PlayerState* p = s.prevPlayerState;
  if (!p || !nextSnapshotIsLater()) return;
  const float f = s.frameInterpolation;
  // Just linked from walking in the air: the link's place is taken at once.
  const bool snapOrigin = n->pmType == PM_NORMAL_LINKED && p->pmType == PM_NORMAL && !realEntity(p->groundEntityNum);
  for (int32_t i = 0; i < 3; ++i) {
    if (!snapOrigin) out.origin[i] = lerp(p->origin[i], n->origin[i], f);
    out.velocity[i] = lerp(p->velocity[i], n->velocity[i], f);
  }
  const bool angles = !(n->otherFlags & PS3_NO_ANGLE_LERP);
  if (angles) {
    for (int32_t i = 0; i < 3; ++i) {
      out.extraViewAngles[i] = lerpAngle(p->extraViewAngles[i], n->extraViewAngles[i], f);
      out.viewAngles[i] = lerpAngle(p->viewAngles[i], n->viewAngles[i], f);
    }
  }
  const bool linked = (p->linkFlags & LINK_BIT) != 0;
  const bool deltaWanted =
      n->pmType == PM_NORMAL_LINKED || (p->linkFlags & LINK_BIT4) || !(n->eFlags & PS2_VEHICLE_SEAT);
  if (linked || (deltaWanted && angles))
    for (int32_t i = 0; i < 3; ++i) out.deltaAngles[i] = lerpAngle(p->deltaAngles[i], n->deltaAngles[i], f);
  if (!angles) return;
  // The link's own angles, and the view's centre and clamp on the link.
  if (linked || p->pmType == PM_NORMAL_LINKED)
    for (int32_t i = 0; i < 3; ++i) out.linkAngles[i] = lerpAngle(p->linkAngles[i], n->linkAngles[i], f);
  if (linked || p->pmType == PM_NORMAL_LINKED || (p->eFlags & PS2_LINK_VIEW_SKIPPED)) {
    for (int32_t i = 0; i < 2; ++i) {
      out.linkViewCenter[i] = lerpAngle(p->linkViewCenter[i], n->linkViewCenter[i], f);
      out.linkViewClamp[i] = lerp(p->linkViewClamp[i], n->linkViewClamp[i], f);
    }
  }
}

// ---- the prediction ----------------------------------------------------------------

bool CG_RunPrediction(int32_t localClientNum, bool withMover) {
  ClientGameState& s = cgs();
  PlayerState& ps = s.predictedPlayerState;
  pred.pmStepHeight = 0.0f;
  if (paused() || followsSnapshots(ps)) return false;
  int32_t referenceTime = 0;
  const int32_t g = groundSearch(ps, &referenceTime);
  if (withMover) carryWithMover(ps, g, referenceTime);

  CgViewState* vs = CG_GetViewState(0);
  Pmove pm;
  std::memset(&pm, 0, sizeof(pm));
  pm.ps = &ps;
  pm.handler = PMOVE_HANDLER_CLIENT;
  pm.lastBumpEntity = uint16_t(ENTITYNUM_NONE);
  pm.tracemask = ps.pmType < PM_DEAD ? MASK_PLAYER_MOVE : MASK_DEAD_PLAYER_MOVE;
  pm.stepHeight = 0.0f;
  pm.stepTime = vs ? vs->stepViewHeightTime : 0;
  pred.pmStepTime = pm.stepTime;

  const int32_t newest = LChan_GetCmdNumber(localClientNum);
  UserCmd latest;
  if (LChan_ReadUserCmd(localClientNum, newest, &latest) != LCHAN_CMD_READ) return true;
  for (int32_t c = newest - USERCMD_RING + 1; c <= newest; ++c) {
    UserCmd cmd;
    UserCmd oldcmd;
    if (LChan_ReadUserCmd(localClientNum, c, &cmd) != LCHAN_CMD_READ) continue;
    if (LChan_ReadUserCmd(localClientNum, c - 1, &oldcmd) != LCHAN_CMD_READ) continue;
    if (cmd.serverTime < ps.commandTime || cmd.serverTime > latest.serverTime) continue;
    if (ps.commandTime == pred.pub.oldCommandTime) checkPredictionError(ps, g);
    pm.cmd = cmd;
    pm.oldcmd = oldcmd;
    Pmove_Execute(&pm);
  }
  pred.pmStepHeight = pm.stepHeight;
  pred.pmStepTime = pm.stepTime;
  CgFrameState* frame = CG_GetFrameState();
  if (frame->standingOnEntity == NO_ENTITY) frame->standingOnEntity = pm.lastBumpEntity;
  frame->predictionRan = true;
  return true;
}

void CG_PredictPlayerStateWithMover(int32_t localClientNum) {
  // This pass replays commands whose events were played when they were
  // first predicted; the ring goes back to the one the frame began with, so
  // that the frame's own command numbers its events after those, and a
  // later snapshot that brings the same events (the server is a command or
  // two behind) finds them played. Only a snapshot whose ring ran ahead of
  // ours holds events the prediction never made (the server game's own), or
  // one that fell far behind it (a reset): its ring is kept, and the pass's
  // replayed events are dropped from it alike.
  const int32_t snapshotSequence = predicted().eventSequence;
  const int32_t frameSequence = pred.pub.events.words[PS_SNAPSHOT_SEQUENCE];
  if (snapshotSequence > frameSequence || snapshotSequence < frameSequence - PS_EVENT_COUNT)
    saveEventRing(predicted());
  if (CG_RunPrediction(localClientNum, true)) restoreEventRing(predicted());
}

void CG_PredictPlayerState(int32_t localClientNum) {
  CG_RunPrediction(localClientNum, false);
  PlayerState& ps = predicted();
  if (ps.pmFlags & PS1_WAIT_RELEASE) {
    if (const CgClientHooks& client = CG_GetClientHooks(); client.setStance) client.setStance(localClientNum, 0);
  }
  CG_SmoothStepViewHeight(localClientNum, pred.pmStepHeight, pred.pmStepTime);
  rebuildOwnEntity(ps);
  effectiveVelocity(ps);
  // A vehicle the player rides sets its own vision and fog.
  Vehicle_UpdateClientVision(localClientNum);
}

void CG_PredictLocalPlayerWithMover() {
  int32_t lc;
  if (localPlayer(&lc)) CG_PredictPlayerStateWithMover(lc);
}

void CG_PredictLocalPlayer() {
  int32_t lc;
  if (localPlayer(&lc)) CG_PredictPlayerState(lc);
}

// ---- the transition ------------------------------------------------------------------

void CG_TransitionPlayerState(int32_t localClientNum, const PlayerState* ps, const PlayerStateEventSnapshot* old) {
  if (!ps || !old) return;
  if (ps->damageEvent != old->words[PS_SNAPSHOT_DAMAGE_EVENT] && ps->damageCount != 0)
    CG_DamageFeedback(localClientNum, ps->damageYaw, ps->damagePitch, ps->damageCount, ps->weapon,
                      (ps->weaponFlags & WF_ALT_MODE) != 0, (ps->damageFlags & PS_DAMAGE_STUN) != 0);
  CG_CheckPlayerStateEvents(localClientNum, ps, old);
  CG_UpdatePainVision(localClientNum, ps);
}

void CG_CheckPlayerStateEvents(int32_t localClientNum, const PlayerState* ps, const PlayerStateEventSnapshot* old) {
  const int32_t* o = old->words;
  const int32_t oldSequence = o[PS_SNAPSHOT_SEQUENCE];
  // The ring holds the four newest; an older slot was overwritten. A slot
  // of the same sequence whose event differs is one the server replaced.
  // (Sequence numbers below 0 never held an event.)
  for (int32_t seq = ps->eventSequence - PS_EVENT_COUNT; seq < ps->eventSequence; ++seq) {
    if (seq < 0) continue;
    const int32_t k = seq & (PS_EVENT_COUNT - 1);
    const bool replaced =
        oldSequence - seq < PS_EVENT_COUNT && int32_t(ps->events[k].event) != o[PS_SNAPSHOT_EVENTS + k];
    if (seq >= oldSequence || replaced)
      CG_PlayPlayerStateEvent(localClientNum, ps->clientNum, ps->events[k].event, ps->events[k].parm);
  }
  // The second ring replays every new event it still holds: however far its
  // sequence jumped (a reset snapshot, a restored save), only the last four.
  int32_t first = o[PS_SNAPSHOT_SECOND_SEQUENCE];
  if (ps->unpredictableEventSequence - first > PS_EVENT_COUNT) first = ps->unpredictableEventSequence - PS_EVENT_COUNT;
  for (int32_t seq = first; seq < ps->unpredictableEventSequence; ++seq) {
    if (seq < 0) continue;
    const PlayerEvent& e = ps->unpredictableEvents[seq & (PS_EVENT_COUNT - 1)];
    CG_PlayPlayerStateEvent(localClientNum, ps->clientNum, e.event, e.parm);
  }
}

void CG_DamageFeedback(int32_t localClientNum, int32_t yawByte, int32_t pitchByte, int32_t damage, uint32_t weapon,
                       bool alternate, bool stun) {
  ClientGameState* s = CG_GetClientGameState(localClientNum);
  CgPredictionState* p = CG_GetPredictionState(localClientNum);
  if (!s || !p) return;
  (void)weapon;
  (void)alternate;
  // The weapon definitions carry no view-kick scale of their own yet: 1.
  const float weaponScale = 1.0f;
  const float minKick = dvarFloat(bg_dvars.bg_viewKickMin, 5.0f);
  const float maxKick = dvarFloat(bg_dvars.bg_viewKickMax, 90.0f);
  float kick = float(damage) * dvarFloat(bg_dvars.bg_viewKickScale, 1.0f);
  // The minimum wins over the maximum.
  if (kick < minKick)
    kick = minKick;
  else if (kick > maxKick)
    kick = maxKick;
  kick *= s->predictedPlayerState.damageViewKickScale * weaponScale;

  const int32_t snapTime = s->prevSnap ? int32_t(s->prevSnap->serverTime) : (s->snap ? int32_t(s->snap->serverTime) : s->time);
  if (yawByte == PS_DAMAGE_NO_DIRECTION && pitchByte == PS_DAMAGE_NO_DIRECTION) {
    p->kickPitch = -kick;
    p->kickRoll = 0.0f;
  } else {
    const float yaw = float(yawByte) * 360.0f / 255.0f;
    const float angles[3] = {float(pitchByte) * 360.0f / 255.0f, yaw, 0.0f};
    float dir[3];
    AngleVectors(angles, dir, nullptr, nullptr);
    const float(&axis)[3][3] = s->refdef.axis;
    const float front = dir[0] * axis[0][0] + dir[1] * axis[0][1] + dir[2] * axis[0][2];
    const float side = dir[0] * axis[1][0] + dir[1] * axis[1][1] + dir[2] * axis[1][2];
    p->kickPitch = front * kick;
    p->kickRoll = -side * kick;
    const float r = dvarFloat(bg_dvars.bg_viewKickRandom, 0.4f);
    p->kickRoll += RandomFloatRange(-r, r) * front * kick;
    p->kickPitch += RandomFloatRange(-r, r) * side * kick;
    if (CgIndicatorState* ind = CG_GetIndicatorState(localClientNum)) {
      DamageDirectionRecord* rec = &ind->damage[0];
      for (DamageDirectionRecord& r2 : ind->damage)
        if (r2.startTime < rec->startTime) rec = &r2;
      rec->startTime = snapTime;
      rec->duration = cg_dvars.cg_hudDamageIconTime ? cg_dvars.cg_hudDamageIconTime->current.integer : 6000;
      const float x = (yaw + (RandomFloat() - 0.5f) * 20.0f) / 360.0f;
      float jittered = (x - std::floor(x)) * 360.0f;
      if (jittered >= 360.0f) jittered -= 360.0f;
      rec->yaw = jittered;
      rec->kind = stun ? CG_DAMAGE_KIND_STUN : CG_DAMAGE_KIND_DAMAGE;
      std::memcpy(rec->direction, dir, sizeof(rec->direction));
      std::memcpy(rec->viewAxis, axis, sizeof(rec->viewAxis));
      rec->viewYaw = VecToYaw(axis[0]);
    }
  }
  p->lastDamageTime = snapTime;
  p->kickTime = s->time;
  CG_StartDamageFlash(localClientNum, stun ? CG_DAMAGE_KIND_STUN : CG_DAMAGE_KIND_DAMAGE, std::fabs(p->kickPitch));
  CG_NoticeHudElement(localClientNum, HUD_NOTICE_HEALTH);
}

void CG_GetDamageKickAngles(int32_t localClientNum, float* pitch, float* roll) {
  *pitch = *roll = 0.0f;
  const ClientGameState* s = CG_GetClientGameState(localClientNum);
  const CgPredictionState* p = CG_GetPredictionState(localClientNum);
  if (!s || !p || (p->kickPitch == 0.0f && p->kickRoll == 0.0f)) return;
  const int32_t t = s->time - p->kickTime;
  if (t < 0 || t >= CG_DAMAGE_KICK_MS) return;
  const float f = 1.0f - float(t) / float(CG_DAMAGE_KICK_MS);
  *pitch = p->kickPitch * f;
  *roll = p->kickRoll * f;
}

void CG_UpdatePainVision(int32_t localClientNum, const PlayerState* ps) {
  const ClientGameState* s = CG_GetClientGameState(localClientNum);
  CgPredictionState* p = CG_GetPredictionState(localClientNum);
  if (!s || !p || !ps) return;
  const float dt = float(s->frameTime) * 0.001f;
  const bool on = (ps->otherFlags & PS3_PAIN_VISION) != 0;
  if (on) {
    p->painVisionActive = 1;
  } else if (!p->painVisionActive) {
    return;
  }
  if (on) {
    const float rate = dvarFloat(cg_dvars.painVisionLerpInRate, 10.0f);
    p->painVisionBlend = rate > 0.0f ? std::fmin(p->painVisionBlend + rate * dt, 1.0f) : 1.0f;
    return;
  }
  const float rate = dvarFloat(cg_dvars.painVisionLerpOutRate, 0.3f);
  const float blend = p->painVisionBlend - rate * dt;
  if (rate > 0.0f && blend >= 0.0f) {
    p->painVisionBlend = blend;
  } else {
    p->painVisionBlend = 0.0f;
    p->painVisionActive = 0;
  }
}

void CG_ResetLevelState(int32_t localClientNum) {
  // A level starts with nothing predicted yet.
  pred = PredictState{};
  CG_SetHudVisible(localClientNum, 1);
  pred.pub.painVisionActive = 0;
  pred.pub.painVisionBlend = 0.0f;
  CG_ResetHudLightingState(CG_GetHudLightingState());
  saveEventRing(predicted());
}

void CG_SelectLocalClientAtMapStart(int32_t localClientNum) {
  CG_SetActiveLocalClient(localClientNum);
  CG_ResetPredictionState(localClientNum);
  CG_PreparePrediction(localClientNum);
  CG_PredictPlayerState(localClientNum);
  CG_UpdateViewModel(localClientNum);
  CG_ComputeFovAndFocalLength(localClientNum);
}
