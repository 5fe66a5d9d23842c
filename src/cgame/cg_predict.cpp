// The local player's prediction: the newest server player state replayed
// over the user commands the server has not applied yet, the player's
// interpolation between the two player-state copies, and the replay of the
// player-state events the client has not handled.
#include <cstddef>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "core/dvars/dvar.h"
#include "localchan/lchan.h"

namespace {

// The eleven words the first prediction pass may change and the frame
// restores: the link, saved and ground-tilt angles, the vehicle type and
// the input lock.
constexpr size_t SECOND_BLOCK_OFFSET = offsetof(PlayerState, linkAngles);
constexpr size_t SECOND_BLOCK_WORDS = 11;
static_assert(offsetof(PlayerState, inputLock) == SECOND_BLOCK_OFFSET + (SECOND_BLOCK_WORDS - 1) * 4,
              "the block is contiguous");

// Commands replayed per prediction: the client's ring.
constexpr int32_t USERCMD_RING = 64;

struct PredictionState {
  // What the change check compares against.
  int32_t prevEventSequence;
  PlayerEvent prevEvents[PS_EVENT_COUNT];
  uint8_t prevDamageCount;
  bool havePrev;
  // The view height's smoothing.
  float smoothedViewZ;
  int32_t smoothTime;
  bool smoothing;
};
PredictionState pred;

ClientGameState& cgs() { return *CG_GetClientGameState(0); }

float lerp(float a, float b, float f) { return a + (b - a) * f; }

float dvarFloat(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

void smoothViewHeight() {
  // A step of the view between the two bounds eases over the smoothing
  // time; smaller or larger ones are taken at once.
  ClientGameState& s = cgs();
  const float minStep = dvarFloat("cg_viewZSmoothingMin", 1.0f);
  const float maxStep = dvarFloat("cg_viewZSmoothingMax", 16.0f);
  const float time = dvarFloat("cg_viewZSmoothingTime", 0.1f);
  const float target = s.predictedPlayerState.origin[2];
  const float step = target - pred.smoothedViewZ;
  const float size = step < 0.0f ? -step : step;
  if (!pred.smoothing || size < minStep || size > maxStep || time <= 0.0f) {
    pred.smoothedViewZ = target;
    pred.smoothing = true;
    return;
  }
  const float f = float(s.frameTime) * 0.001f / time;
  pred.smoothedViewZ = f >= 1.0f ? target : lerp(pred.smoothedViewZ, target, f);
}

}  // namespace

void CG_SavePredictionInputs(int32_t) {
  ClientGameState& s = cgs();
  const PlayerState& ps = s.predictedPlayerState;
  std::memcpy(s.predictedOrigin, ps.origin, sizeof(s.predictedOrigin));
  std::memcpy(s.predictedVelocity, ps.velocity, sizeof(s.predictedVelocity));
  s.predictedMoveFlags = ps.pmFlags;
  pred.prevEventSequence = ps.eventSequence;
  std::memcpy(pred.prevEvents, ps.events, sizeof(pred.prevEvents));
  pred.prevDamageCount = ps.damageCount;
  pred.havePrev = true;
  std::memcpy(s.savedSecondVectorBlock, reinterpret_cast<const uint8_t*>(&ps) + SECOND_BLOCK_OFFSET,
              sizeof(s.savedSecondVectorBlock));
}

void CG_InterpolatePlayerState(int32_t) {
  ClientGameState& s = cgs();
  const PlayerState* prev = s.prevPlayerState;
  const PlayerState* next = s.nextPlayerState;
  if (!next) return;
  if (!prev) prev = next;
  const float f = s.frameInterpolation;
  std::memcpy(s.prevBaseViewOrigin, s.baseViewOrigin, sizeof(s.baseViewOrigin));
  for (int32_t i = 0; i < 3; ++i) s.baseViewOrigin[i] = lerp(prev->origin[i], next->origin[i], f);
  s.baseViewOrigin[2] += lerp(prev->viewHeightCurrent, next->viewHeightCurrent, f);
  if (ClientEntity* cent = CG_GetEntity(next->clientNum)) {
    for (int32_t i = 0; i < 3; ++i) cent->lerpOrigin[i] = lerp(prev->origin[i], next->origin[i], f);
    std::memcpy(cent->lerpAngles, next->viewAngles, sizeof(cent->lerpAngles));
  }
  CgFrameState* frame = CG_GetFrameState();
  const CgClientHooks& hooks = CG_GetClientHooks();
  const bool predicts = hooks.localClientConnected && hooks.localClientConnected(0);
  if (!frame->firstFrameDone || !predicts) {
    std::memcpy(&s.predictedPlayerState, next, sizeof(PlayerState));
    frame->firstFrameDone = true;
  }
}

void CG_PredictPlayerState(int32_t localClientNum, int32_t) {
  ClientGameState& s = cgs();
  if (!s.nextPlayerState) return;
  CgFrameState* frame = CG_GetFrameState();
  // From the server's newest state, every command it has not applied yet.
  std::memcpy(&s.predictedPlayerState, s.nextPlayerState, sizeof(PlayerState));
  frame->predictionRan = true;
  const int32_t current = LChan_GetCmdNumber(localClientNum);
  PlayerState& ps = s.predictedPlayerState;
  UserCmd oldcmd{};
  bool haveOld = false;
  for (int32_t n = current - USERCMD_RING + 1; n <= current; ++n) {
    UserCmd cmd;
    if (LChan_ReadUserCmd(localClientNum, n, &cmd) != LCHAN_CMD_READ) continue;
    if (cmd.serverTime <= ps.commandTime) {
      oldcmd = cmd;
      haveOld = true;
      continue;
    }
    if (!haveOld) oldcmd = cmd;
    CG_PredictMove(&ps, &cmd, &oldcmd, cmd.serverTime);
    oldcmd = cmd;
    haveOld = true;
  }
  // A vehicle the player rides sets its own vision and fog.
  Vehicle_UpdateClientVision(localClientNum);
}

void CG_RunFirstPrediction(int32_t localClientNum) {
  CG_PredictPlayerState(localClientNum, 1);
  std::memcpy(reinterpret_cast<uint8_t*>(&cgs().predictedPlayerState) + SECOND_BLOCK_OFFSET,
              cgs().savedSecondVectorBlock, sizeof(cgs().savedSecondVectorBlock));
}

void CG_RunFramePrediction(int32_t localClientNum) {
  CG_PredictPlayerState(localClientNum, 0);
  smoothViewHeight();
}

void CG_CheckPlayerStateChanges(int32_t localClientNum, const PlayerState* ps) {
  if (!ps || !pred.havePrev) return;
  if (ps->damageCount != pred.prevDamageCount)
    CG_DamageFeedback(localClientNum, ps->damageYaw, 0, ps->damageCount);
  // Events of the sequence the previous state had not reached, at most the
  // slots the state holds.
  int32_t first = pred.prevEventSequence;
  if (ps->eventSequence - first > PS_EVENT_COUNT) first = ps->eventSequence - PS_EVENT_COUNT;
  for (int32_t seq = first; seq < ps->eventSequence; ++seq) {
    const PlayerEvent& e = ps->events[seq & (PS_EVENT_COUNT - 1)];
    CG_EntityEvent(localClientNum, ps->clientNum, e.event, e.parm);
  }
  CG_UpdatePainVision(localClientNum);
  pred.prevEventSequence = ps->eventSequence;
  pred.prevDamageCount = ps->damageCount;
}

void CG_SelectLocalClientAtMapStart(int32_t localClientNum) {
  CG_SetActiveLocalClient(localClientNum);
  pred = PredictionState{};
  CG_InterpolatePlayerState(localClientNum);
  CG_PredictPlayerState(localClientNum, 0);
  smoothViewHeight();
  CG_UpdateViewModel(localClientNum);
  CG_ComputeFovAndFocalLength(localClientNum);
}
