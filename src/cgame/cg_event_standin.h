// Test controls of the entity events' stand-in services: every call is
// recorded (off until a test turns the recorder on) with its arguments, and
// the answers (weapon media, surface sounds, tags, the view model,
// bounds, primary lights, the reactive-motion limit) are what a test sets.
// Only tests include this header.
#pragma once

#include <cstdint>
#include <string>

#include "cgame/cg_event_services.h"
#include "core/standin_recorder.h"

StandInRecorder& CG_EventStandInRecorder();

// The weapon media a weapon index answers (none until set).
void CG_EventStandInSetWeapon(uint32_t weaponIndex, const CgEventWeaponInfo& info);
// A per-surface sound of a named surface-sound table (none until set).
void CG_EventStandInSetSurfaceSound(const std::string& table, int32_t surface, const SoundAliasList* list);
// A tag position of an entity's model; the model's bone count.
void CG_EventStandInSetTag(int32_t entityNum, const std::string& tag, const float* position);
void CG_EventStandInSetBoneCount(int32_t entityNum, int32_t count);
// Whether the view model has "tag_camera" (true by default).
void CG_EventStandInSetViewModelCamera(bool present);
// The mech suit takes footsteps; the vehicle barrel mode; the trophy.
void CG_EventStandInSetVehicleBarrelMode(int32_t mode);
void CG_EventStandInSetTrophy(int32_t entityNum, const CgTrophyDef& def);
// A model's local bounds; a brush model's box.
void CG_EventStandInSetModelBounds(int32_t entityNum, const float* centre, const float* halfSize);
void CG_EventStandInSetBrushBounds(uint16_t brushModel, const float* mins, const float* maxs);
void CG_EventStandInSetWorldLockCount(int32_t count);
// The map's primary lights (count up to 256; definitions by index).
void CG_EventStandInSetPrimaryLights(int32_t count);
void CG_EventStandInSetPrimaryLightDef(int32_t index, const CgPrimaryLightDef& def);
void CG_EventStandInSetSpinFraction(float fraction);
// Live reactive-motion impulses (the limit is three).
int32_t CG_EventStandInLiveImpulses();
// Forgets every answer and the live impulses; the recorder is cleared.
void CG_EventStandInReset();
