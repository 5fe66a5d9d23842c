// The turret builtins: methods that set and read a turret entity's record
// (game/g_turret.h) for the turret code's next think. Each takes its self
// with GetEntity and refuses one without a turret record (Scr_Error), except
// IsTurretEventPending, which refuses an entity that is not of type
// ET_TURRET instead.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// Aiming limits and pose. The arcs keep the upper and right limits at or
// below 0 and the lower and left ones at or above 0.
void GScr_SetTopArc(ScrEntRef self, uint32_t index);
void GScr_SetBottomArc(ScrEntRef self, uint32_t index);
void GScr_SetRightArc(ScrEntRef self, uint32_t index);
void GScr_SetLeftArc(ScrEntRef self, uint32_t index);
void GScr_GetTopArc(ScrEntRef self, uint32_t index);
void GScr_GetBottomArc(ScrEntRef self, uint32_t index);
void GScr_SetDropPitch(ScrEntRef self, uint32_t index);
void GScr_RestoreDefaultDropPitch(ScrEntRef self, uint32_t index);

// Targets, team and users. A target offset must be finite for the snap.
void GScr_SetTargetEntity(ScrEntRef self, uint32_t index);
void GScr_SnapToTargetEntity(ScrEntRef self, uint32_t index);
void GScr_ClearTargetEntity(ScrEntRef self, uint32_t index);
void GScr_SetTurretEntityNumA(ScrEntRef self, uint32_t index);
void GScr_SetTurretEntityNumB(ScrEntRef self, uint32_t index);
// "axis", "allies" or "team3"; any other name is refused.
void GScr_SetTurretTeam(ScrEntRef self, uint32_t index);
void GScr_GetTurretOwner(ScrEntRef self, uint32_t index);
void GScr_GetTurretUser(ScrEntRef self, uint32_t index);
void GScr_TurretApplyOwner(ScrEntRef self, uint32_t index);
void GScr_FinishTurretPlacement(ScrEntRef self, uint32_t index);

// Flags and values.
void GScr_SetTurretBit1(ScrEntRef self, uint32_t index);
void GScr_ClearTurretBit1(ScrEntRef self, uint32_t index);
void GScr_SetTurretBit4(ScrEntRef self, uint32_t index);
void GScr_ClearTurretBit4(ScrEntRef self, uint32_t index);
void GScr_SetTurretBit9(ScrEntRef self, uint32_t index);
void GScr_ClearTurretBit9(ScrEntRef self, uint32_t index);
void GScr_SetTurretBit20(ScrEntRef self, uint32_t index);
void GScr_ClearTurretBit20(ScrEntRef self, uint32_t index);  // valueB back to 0 as well
void GScr_SetTurretBit21Off(ScrEntRef self, uint32_t index);
void GScr_SetTurretBit22(ScrEntRef self, uint32_t index);
void GScr_SetTurretEntityFlag(ScrEntRef self, uint32_t index);
void GScr_IsTurretActive(ScrEntRef self, uint32_t index);
void GScr_SetTurretParamA(ScrEntRef self, uint32_t index);
void GScr_SetTurretParamB(ScrEntRef self, uint32_t index);
void GScr_SetTurretFraction(ScrEntRef self, uint32_t index);
// (seconds, ["yaw" or "pitch"]): the yaw time unless "pitch" is named.
void GScr_SetTurretAimTime(ScrEntRef self, uint32_t index);
void GScr_SetTurretTimeA(ScrEntRef self, uint32_t index);
void GScr_SetTurretTimeB(ScrEntRef self, uint32_t index);
void GScr_GetTurretValueA(ScrEntRef self, uint32_t index);
// Both refuse a turret whose owner is not a player.
void GScr_GetTurretUserValueA(ScrEntRef self, uint32_t index);
void GScr_GetTurretUserValueB(ScrEntRef self, uint32_t index);
void GScr_GetTurretSpinFraction(ScrEntRef self, uint32_t index);
// (fraction 0..1): only while the turret's spin event is pending; the event
// time moves by the change times the weapon's spin-down time.
void GScr_SetTurretSpinFraction(ScrEntRef self, uint32_t index);
void GScr_IsTurretEventPending(ScrEntRef self, uint32_t index);

// The function CanSpawnTurret: 1 while a turret record is free.
void GScr_CanSpawnTurret(ScrEntRef self, uint32_t id);
