// The effect update pass: advances live effects from their last update to
// the system time, one effect or a batch at a time (their looping and trail
// spawns, their element lists and trails, at once or through the deferred
// list), keeps each effect's previous frame, lighting tint and nearby
// vector fields current, moves effects along trajectories, and updates the
// spot-light effects, whose elements also update just before drawing.
#pragma once

#include <cstdint>

#include "effects/fx_system.h"

// A batch list holds at most this many effect handles, ended by -1.
inline constexpr int32_t FX_BATCH_LIMIT = FX_EFFECT_LIMIT;
inline constexpr int32_t FX_WARN_TRAIL_DELAY = 61;

void FX_UpdateEffect(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle);
// Spawns and updates from the three list heads given up to the three stop
// handles; trailStarts/trailStops (null: whole trails) per trail in order.
void FX_UpdateEffectElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                             int32_t msecUpdateBegin, int32_t msecUpdateEnd, float distanceBegin, float distanceEnd,
                             float turnAngle, const uint32_t* heads, const uint32_t* stops,
                             const uint32_t* trailStarts, const uint32_t* trailStops);
void FX_UpdateElementList(FxSystem* system, FxEffect* effect, uint32_t effectHandle, int32_t msecUpdateBegin,
                          int32_t msecUpdateEnd, uint32_t startElem, uint32_t stopElem, int32_t list);
void FX_UpdateTrail(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail, int32_t msecUpdateBegin,
                    int32_t msecUpdateEnd, float distanceEnd, uint32_t startTrailElem, uint32_t stopTrailElem,
                    const FxSpatialFrame* frameNow);

// A batch list from firstIndex until -1 or FX_BATCH_LIMIT.
void FX_UpdateEffectBatch(FxSystem* system, bool deferred, uint32_t* batchList, int32_t firstIndex, bool skipBolted);
// The number of effects kept (bolted or following a trajectory, with
// skipBolted) for a later batch, moved to the front of the walk.
int32_t FX_FinishEffectBatch(FxSystem* system, uint32_t* batchList, int32_t firstIndex, bool skipBolted);
struct FxUpdateBatchContext {
  FxSystem* system;
  uint32_t* batchList;
  int32_t skipBolted;
  int32_t deferred;
};
int32_t FX_UpdateEffectBatchAndDeferred(const FxUpdateBatchContext* context);
// The worker command: inside the renderer's light-grid bracket, then
// releases the ticket the scheduler took on the system's lock.
void FX_UpdateEffectsJob(const void* data);

void FX_RunDeferredElementUpdates(FxSystem* system);
// Appends a pair to the deferred list (false when it is full).
bool FX_DeferElementUpdate(FxSystem* system, uint32_t effectHandle, uint32_t elemHandle);

void FX_UpdateSpotLightEffects(FxSystem* system);
void FX_UpdateSpotLightEffectsForDraw(FxSystem* system);
void FX_UpdateSpotLightElements(FxSystem* system, FxEffect* effect, uint32_t effectHandle, int32_t msecUpdateBegin,
                                int32_t msecUpdateEnd);

void FX_UpdateEffectTrajectory(FxSystem* system, FxEffect* effect);
