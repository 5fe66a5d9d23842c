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
