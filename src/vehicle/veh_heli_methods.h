// The helicopter's script methods, rows of the vehicle method table
// (veh_script_methods.cpp). Speeds cross the script boundary in miles per
// hour.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

void VehScr_HeliSetJitterParams(ScrEntRef self, uint32_t);        // 0x8252
void VehScr_HeliSetHoverParams(ScrEntRef self, uint32_t);         // 0x8253
void VehScr_HeliSetNearGoalNotifyDist(ScrEntRef self, uint32_t);  // 0x825a
void VehScr_HeliSetVehGoalPos(ScrEntRef self, uint32_t);          // 0x825b
void VehScr_HeliSetGoalYaw(ScrEntRef self, uint32_t);             // 0x825c
void VehScr_HeliClearGoalYaw(ScrEntRef self, uint32_t);           // 0x825d
void VehScr_HeliSetTargetYaw(ScrEntRef self, uint32_t);           // 0x825e
void VehScr_HeliClearTargetYaw(ScrEntRef self, uint32_t);         // 0x825f
void VehScr_HeliSetGoalWithOptions(ScrEntRef self, uint32_t);     // 0x8260
void VehScr_HeliSetLookAtEnt(ScrEntRef self, uint32_t);           // 0x8265
void VehScr_HeliClearLookAtEnt(ScrEntRef self, uint32_t);         // 0x8266
void VehScr_HeliSetYawSpeed(ScrEntRef self, uint32_t);            // 0x8292
void VehScr_HeliSetTurningAbility(ScrEntRef self, uint32_t);      // 0x8293
void VehScr_HeliSetMaxPitchRoll(ScrEntRef self, uint32_t);        // 0x8294
void VehScr_HeliSetTiltSpeed(ScrEntRef self, uint32_t);           // 0x8295
void VehScr_HeliSetAirResistance(ScrEntRef self, uint32_t);       // 0x8296
void VehScr_HeliSetMaxRates(ScrEntRef self, uint32_t);            // 0x84b1
void VehScr_HeliSetMaxTiltAccel(ScrEntRef self, uint32_t);        // 0x84b2
void VehScr_HeliSetStrictTurns(ScrEntRef self, uint32_t);         // 0x84e4
