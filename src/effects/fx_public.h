// Effects: what the engine core and the asset database use of it. A
// recording stand-in that keeps the restore flag and answers with "nothing
// stopped".
#pragma once

#include <cstdint>

struct FxEffectDef;

// Clears the effects system's restore flag bit.
void FX_ClearRestoreFlag();
// The effect definition of that name (a default definition when missing;
// null in the stand-in).
const FxEffectDef* FX_Register(const char* name);
// Stops every running effect of that definition; true when any was stopped.
bool FX_KillEffectsOfDef(const FxEffectDef* def);
// Lets the effect system process the effects stopped so far.
void FX_FlushKilledEffects();
// The effect system's steps before and after asset headers change.
void FX_BeginAssetChange();
void FX_EndAssetChange();

// Plays an effect at a point with an orientation (axis rows forward,
// right, up), attached to nothing. (Effects are not built yet: plays are
// recorded for the tests.)
void FX_PlayOrientedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t startTime, const float* origin,
                           const float (*axis)[3]);

// ---- what the client game's weapon presentations use -----------------------
// (Effects are not built yet: a recording stand-in, fx_beam_standin.cpp.)

struct Material;

// A beam queued for this frame's drawing.
struct FxBeam {
  float start[3];
  float end[3];
  float width;
  const Material* material;
  int32_t segments;  // 1 to 255
  float scroll;      // the tracer's third beam value
  float colors[5][4];
};
// Beams queued in one frame; further ones are dropped.
inline constexpr int32_t FX_MAX_BEAMS_PER_FRAME = 48;
// Queues a beam for this frame; false when the frame's beams are full.
bool FX_AddBeam(const FxBeam* beam);
// Plays an oriented effect from startTime until endTime.
void FX_PlayOrientedEffectTimed(int32_t localClientNum, const FxEffectDef* def, int32_t startTime,
                                const float* origin, const float (*axis)[3], int32_t endTime);
// Plays an effect bolted to a tag of an entity's model.
void FX_PlayBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t time, int32_t entityNum,
                         uint32_t tag, int32_t flags);
