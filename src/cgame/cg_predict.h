// The local player's state brought forward to the present every frame: re-
// seeded from the newest snapshot, interpolated between the two snapshots,
// or carried forward by running player movement over the user commands the
// server has not answered yet; small errors fade out, step-ups ease into the
// view height and the player's own client entity is rebuilt from the
// result. After the frame the state is compared with the one saved at its
// start: new events replay through the entity-event handler, a new hit
// kicks the view and adds a damage-direction record, and the pain vision
// follows its flag. Main thread (the client-game frame).
#pragma once

#include <cstdint>

#include "cgame/cg_indicators.h"

struct ClientEntity;
struct PlayerState;

// The events of a player state as the frame found them at its start: [0]
// the third flag word, [1] the damage counter, [2] the event sequence,
// [3..6] its four events, [7] the second ring's sequence, [8..11] that
// ring's events.
struct PlayerStateEventSnapshot {
  int32_t words[12];
};
static_assert(sizeof(PlayerStateEventSnapshot) == 48);
inline constexpr int32_t PS_SNAPSHOT_FLAGS3 = 0;
inline constexpr int32_t PS_SNAPSHOT_DAMAGE_EVENT = 1;
inline constexpr int32_t PS_SNAPSHOT_SEQUENCE = 2;
inline constexpr int32_t PS_SNAPSHOT_EVENTS = 3;
inline constexpr int32_t PS_SNAPSHOT_SECOND_SEQUENCE = 7;
inline constexpr int32_t PS_SNAPSHOT_SECOND_EVENTS = 8;

// The event ring (sequence, four event and parameter pairs) and the two
// words after it: what the mover pass of the prediction must not keep.
inline constexpr int32_t CG_EVENT_RING_BACKUP_WORDS = 11;

// A prediction error fades over "cg_errordecay"; nothing below this is one.
inline constexpr float CG_PREDICTION_ERROR_MIN = 0.1f;
// Movers keep re-seeding the prediction this long after the player left one.
inline constexpr int32_t CG_ON_MOVER_HOLD_MS = 1000;
// The damage and stun flashes run this long.
inline constexpr int32_t CG_DAMAGE_FEEDBACK_FLASH_MS = 500;

// What the prediction keeps between and within frames.
struct CgPredictionState {
  // Saved at the frame's start (CG_SaveOldPlayerState).
  int32_t oldCommandTime;
  float oldOrigin[3];
  float oldVelocity[3];
  uint32_t oldGroundFlag;  // 1 prone, else the ducked bit (0 or 2)
  PlayerStateEventSnapshot events;
  int32_t eventRingBackup[CG_EVENT_RING_BACKUP_WORDS];
  // The mover pass: the angular velocity the mover gave the player
  // (degrees per second) and the server time the pass starts from.
  float moverAngularVelocity[3];
  int32_t moverReferenceTime;
  int32_t nextSnapshotServerTime;
  // The last time the player stood on (or was linked to) an entity.
  int32_t onMoverTime;
  bool predictedOnce;
  // The player's own entity, rebuilt from the predicted state.
  ClientEntity* ownEntity;
  // What aim assist is handed: the player's effective velocity.
  float effectiveVelocity[3];
  // Damage feedback: the view kick (degrees; the view applies and decays
  // it) and the last hit's snapshot server time.
  float kickPitch;
  float kickRoll;
  int32_t kickTime;  // game time of the hit
  int32_t lastDamageTime;
  // Pain vision: on while its flag is set, its blend 0..1.
  uint8_t painVisionActive;
  float painVisionBlend;
};
CgPredictionState* CG_GetPredictionState(int32_t localClientNum);  // null outside the local client

// ---- the frame's calls, in their order -------------------------------------------
// At the very start of the frame, before the times advance.
void CG_SaveOldPlayerState();
// After the frame's times and snapshots are set.
void CG_PreparePrediction(int32_t localClientNum);
// The entity pass (full refreshes): the mover-adjusted pass, whose events
// are not kept, then the frame's own prediction.
void CG_PredictLocalPlayerWithMover();
void CG_PredictLocalPlayer();
// Once per frame after the view is built.
void CG_TransitionPlayerState(int32_t localClientNum, const PlayerState* ps, const PlayerStateEventSnapshot* old);

// ---- the steps -------------------------------------------------------------------------
// The first snapshot: the saved command time, origin and event snapshot zero.
void CG_ResetPredictionState(int32_t localClientNum);
// The client game's start of a level.
void CG_ResetLevelState(int32_t localClientNum);
void CG_InterpolateOrientationAngles(int32_t localClientNum);
void CG_InterpolatePlayerState(int32_t localClientNum);
// Replays the commands the server has not answered; false when the state
// was not predicted at all.
bool CG_RunPrediction(int32_t localClientNum, bool withMover);
void CG_PredictPlayerStateWithMover(int32_t localClientNum);
void CG_PredictPlayerState(int32_t localClientNum);
// The view height's step smoothing for a step the movement climbed (units)
// at its step time: a step of at least "cg_viewZSmoothingMin" eases out
// over "cg_viewZSmoothingTime", what is left of the last one added, the
// offset held within "cg_viewZSmoothingMax".
void CG_SmoothStepViewHeight(int32_t localClientNum, float step, int32_t stepTime);
void CG_SnapshotPlayerStateEvents(const PlayerState* ps, PlayerStateEventSnapshot* out);
void CG_CheckPlayerStateEvents(int32_t localClientNum, const PlayerState* ps, const PlayerStateEventSnapshot* old);
void CG_DamageFeedback(int32_t localClientNum, int32_t yawByte, int32_t pitchByte, int32_t damage, uint32_t weapon,
                       bool alternate, bool stun);
void CG_UpdatePainVision(int32_t localClientNum, const PlayerState* ps);
// What the last hit's kick adds to the view now (degrees, pitch and roll):
// all of it at the hit, fading out over CG_DAMAGE_KICK_MS of game time.
inline constexpr int32_t CG_DAMAGE_KICK_MS = 500;
void CG_GetDamageKickAngles(int32_t localClientNum, float* pitch, float* roll);
