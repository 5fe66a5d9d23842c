// Test controls of the effects system stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

void FX_StandInSetRestoreFlag(bool set);
bool FX_StandInGetRestoreFlag();
void FX_StandInReset();

#include <cstdint>
#include <vector>

// FX_GetBoneWorldMatrix answers every bone of that entity with the origin
// and an identity axis, ahead of its model (null origin: none placed).
void FX_StandInSetBoneWorldOrigin(int32_t entityNum, const float* origin);

// The recorder of every call the client side and the server make into
// effects (off until turned on).
#include "core/standin_recorder.h"
StandInRecorder& FX_StandInRecorder();
// The bolted plays, stops and kills go to the recorder as they are asked.
#include "effects/fx_public.h"
void FX_StandInRecordBoltedCall(const FxBoltedCall& call);
inline const bool g_fxStandInRecordsBoltedCalls = (FX_SetBoltedCallObserver(FX_StandInRecordBoltedCall), true);

// The script references FX_DeleteEffectEntity was given, oldest first
// (cleared by FX_StandInReset).
std::vector<uint32_t> FX_StandInDeletedEffectEntities();


