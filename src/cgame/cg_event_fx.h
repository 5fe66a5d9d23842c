// The effect steps of the entity events that need more than one sound:
// explosions and duds, grenade bounces and sticks, bullet and beam impacts,
// turret fire, melee impact sounds, landing and move view effects, effects
// on tags, head-shot effects, physics pushes, screen shakes, earthquakes,
// stance feedback and controller rumble. Each runs from the dispatcher.
#pragma once

#include <cstdint>

struct ClientEntity;
struct FxEffectDef;

// Configstrings the events read.
inline constexpr int32_t CG_CS_EFFECT_ON_TAG = 4607;
inline constexpr int32_t CG_CS_EFFECTS = 4095;
inline constexpr int32_t CG_CS_RUMBLE = 2389;
inline constexpr int32_t CG_CS_RUMBLE_LAST = 2420;
// Entries of the surface-effects table.
inline constexpr int32_t CG_SURFFX_HEAD_FATAL = 116;
inline constexpr int32_t CG_SURFFX_BOUNCE = 660;
inline constexpr int32_t CG_SURFFX_STICK_KNIFE = 720;
inline constexpr int32_t CG_SURFFX_DUD = 900;
inline constexpr int32_t CG_SURFFX_STICK = 1080;
// Sound and effect indexes the caches hold.
inline constexpr int32_t CG_MAX_SOUND_INDEX = 511;
inline constexpr int32_t CG_MAX_EFFECT_INDEX = 511;
// The state's movement-effects bit (low byte of the type word).
inline constexpr uint32_t CG_MOVEMENT_EFFECTS_BIT = 0x2;

// The direction byte as an axis (forward, then two perpendicular rows).
void CG_DirectionByteAxis(uint32_t directionByte, float (*axis)[3]);
// The event's position: local to the other entity when the state's
// relative bit is set (the position delta when that entity is gone), else
// the entity's own origin. outRelative: the entity effects attach to (-1
// none).
void CG_GetEventPosition(int32_t localClientNum, const ClientEntity* cent, float* out, int32_t* outRelative);
// Plays an effect at the position, attached to the entity when it is one.
void CG_PlayRelativeEffect(int32_t localClientNum, const FxEffectDef* def, const float* origin,
                           const float (*axis)[3], int32_t relativeEntity);

void CG_ExplosionEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t weapon, bool alt);
void CG_ExplosionPhysics(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t weapon, bool alt,
                         const float* origin);
void CG_DudEvent(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, const float* origin);
void CG_GrenadeBounceEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t weapon, bool alt);
void CG_TrophyExplodeEvent(int32_t localClientNum, ClientEntity* cent, int32_t vehicleNum, const float* origin);
void CG_ImpactEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event);
void CG_TurretFireEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event);
void CG_MeleeImpactSounds(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t eventFlags);
void CG_LandingEffect(int32_t localClientNum, ClientEntity* cent, uint32_t event);
void CG_MoveViewEffect(int32_t localClientNum, ClientEntity* cent, uint32_t event, bool suppressed);
void CG_PlayFxEvent(int32_t localClientNum, ClientEntity* cent);
void CG_HeadFatalFxEvent(int32_t localClientNum, ClientEntity* cent);
void CG_PlayFxOnTagEvent(int32_t localClientNum, ClientEntity* cent);
void CG_KillFxOnTagEvent(int32_t localClientNum, ClientEntity* cent);
void CG_PlayFxOnTagForClientEvent(int32_t localClientNum, ClientEntity* cent);
void CG_PhysicsEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event);
void CG_ScreenShakeEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event);
void CG_StanceFeedback(int32_t localClientNum, uint32_t parm);
void CG_StopWeaponSoundEvent(int32_t localClientNum, ClientEntity* cent, uint32_t eventFlags);
void CG_RumbleEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event);
void CG_PickupEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t eventFlags);
void CG_MeleeSwing(int32_t localClientNum, ClientEntity* cent, uint32_t weapon);

// Map start: the vehicles' alternating barrels start again.
void CG_ResetEventEffects();

// Parses an effect-on-tag configstring (with the two-digit client number
// first when forClient): false when it is too short, its effect index is
// outside 1 to 511 or the tag is empty.
bool CG_ParseEffectOnTag(const char* text, bool forClient, int32_t* outClient, int32_t* outEffect,
                         const char** outTag);
