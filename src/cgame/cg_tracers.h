// The client game's weapon presentations that read the weapon definition:
// tracers (every n-th shot a visible bullet flies from the muzzle to the
// impact), the sound ladder of a barrel that spins up before firing and
// down after, and the sound and effect of an overheating weapon. Called
// from the client game's fire events and entity update on the main thread.
#pragma once

#include <cstdint>

#include "bgame/bg_weapon_fields.h"

struct ClientEntity;
struct LocalEntity;
struct TracerDef;
struct WeaponDef;
struct SoundAliasList;
struct FxEffectDef;
struct dvar;

// Registers "tracer_thermalWidthMult" and "tracer_firstPersonMaxWidth"
// (the client game's start).
void CG_RegisterTracerDvars();
struct TracerDvars {
  dvar* tracer_thermalWidthMult;
  dvar* tracer_firstPersonMaxWidth;
};
extern TracerDvars tracer_dvars;

// ----- tracer assets: the values read (positions in the 128-byte record) --
uint8_t CG_GetTracerFrequency(const TracerDef* tracer);
float CG_GetTracerSpeed(const TracerDef* tracer);

// Counts the entity's shots down from the tracer's frequency: true on every
// f-th shot (the first one too when the count starts at 1).
bool CG_ShouldDrawTracer(int32_t localClientNum, uint32_t weapon, bool altMode, bool useAltTracer,
                         ClientEntity* cent);
// A tracer local entity flying from start to end (nothing for 5 units or
// less, or a tracer whose speed cannot carry it there).
void CG_SpawnTracer(int32_t localClientNum, const float* start, const float* end, const ClientEntity* cent,
                    uint32_t weapon, bool altMode, bool useAltTracer);
// Queues the beam of a tracer between two points of its flight.
void CG_DrawTracerBeam(const float* start, const float* end, const LocalEntity* tracer, bool thermal);

// ----- barrel spin and overheat -------------------------------------------
// Steps of the spin-sound ladder the entity's weapon has (0 to 4).
int32_t BG_GetWeaponSpinSoundLevels(const ClientEntity* cent);
bool CG_WeaponIsOverheated(int32_t localClientNum, const ClientEntity* cent);
void CG_UpdateWeaponSpinLoop(int32_t localClientNum, ClientEntity* cent);
void CG_UpdateWeaponSpinSounds(int32_t localClientNum, ClientEntity* cent);
void CG_UpdateWeaponOverheat(int32_t localClientNum, ClientEntity* cent);
void CG_DelayWeaponSpinSounds(ClientEntity* cent, int32_t msec);
void CG_ClearSpinRecord(ClientEntity* cent);
void CG_ResetClientEntityWeaponState(int32_t localClientNum, int32_t entityNum);

inline constexpr int32_t WEAPON_SPIN_SOUND_STEPS = 4;
