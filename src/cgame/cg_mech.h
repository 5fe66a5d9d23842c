// The mech suit as the local player feels it (movement-flag PMF_MECH): the
// camera shakes of its steps and landings, its code-driven footsteps, the
// wider field of view, the limp and view tilt of a damaged suit, the view
// model's barrel spin and rockets, and the hidden view weapon. Its tuning
// dvars are registered here; the suit's movement is bgame's (bg_mech.h).
#pragma once

#include <cstdint>

#include "cgame/cg_public.h"

struct PlayerState;
struct UserCmd;
struct CgViewModelHand;
struct FxEffectDef;
struct MemFile;

// Shake kinds: a step, a light, a medium and a heavy landing.
inline constexpr int32_t CG_MECH_SHAKE_SMALL = 0;
inline constexpr int32_t CG_MECH_SHAKE_MED = 1;
inline constexpr int32_t CG_MECH_SHAKE_LARGE = 2;
inline constexpr int32_t CG_MECH_SHAKE_LARGE_LAND = 3;
// Every shake reaches this far from its origin.
inline constexpr float CG_MECH_SHAKE_RADIUS = 300.0f;
// The one offhand effect kind the suit knows.
inline constexpr int32_t CG_MECH_FX_OFFHAND_FLASH = 0;
// The tracked missile's value meaning none, and the last entity it can be.
inline constexpr uint16_t CG_MECH_NO_MISSILE = 0;
inline constexpr int32_t CG_MECH_MAX_TRACKED_ENTITY = 3999;
// View-model animation slots the suit drives or keeps.
inline constexpr uint32_t CG_MECH_ANIM_IDLE = 1;
inline constexpr uint32_t CG_MECH_ANIM_WALK = 154;
inline constexpr uint32_t CG_MECH_ANIM_RUN = 155;
inline constexpr uint32_t CG_MECH_ANIM_BARREL_SPIN_BASE = 178;
inline constexpr uint32_t CG_MECH_ANIM_BARREL_SPIN = 179;
// Hand 0's weapon states: firing (6, 7) and a shoulder-rocket launch.
inline constexpr uint32_t CG_MECH_WEAPON_STATE_FIRING = 6;
inline constexpr uint32_t CG_MECH_WEAPON_STATE_FIRING_LAST = 7;
inline constexpr uint32_t CG_MECH_WEAPON_STATE_ROCKET = 21;

// The suit's client state, in the order and sizes the level save keeps it.
struct CgMechState {
  uint32_t barrelPhase;  // the f32 phase's bits: 0 at rest, then 0..1 within a spin
  float damagePauseTimer;
  uint16_t trackedMissile;  // CG_MECH_NO_MISSILE for none
  float fovBlend;           // 0..1
  float rocketTrackTimer;
};
static_assert(4 + 4 + 2 + 4 + 4 == CG_MECH_SAVE_BYTES, "the save's five values");

// Registers the suit's dvars (safe to run again).
void CG_RegisterMechDvars();
// The lethal and tactical flashes: "vfx/" + the dvar's value, or none for
// the exact value "none".
void CG_RegisterMechEffects(int32_t localClientNum);
const FxEffectDef* CG_GetMechLethalFlash();
const FxEffectDef* CG_GetMechTacticalFlash();

// Shakes the camera by mechShakeScaleBase times the kind's scale for
// mechShakeDuration ms; kinds 1 to 3 may rumble. The second does nothing
// outside the suit.
void CG_MechShake(int32_t localClientNum, int32_t kind, const float* origin);
void CG_MechLandShake(int32_t localClientNum, const PlayerState* ps, int32_t kind, const float* origin);
// True when the suit played the walk or run footstep itself (in the suit
// with mechUseCodeSounds on); the normal footstep is then skipped.
bool CG_MechFootstep(int32_t localClientNum, const PlayerState* ps, uint32_t event);
void CG_SetMechTrackedMissile(int32_t localClientNum, int32_t entityNum);
bool CG_IsMechTrackedMissile(int32_t localClientNum, int32_t entityNum);
// The offhand flash of the player's secondary offhand; any kind but 0
// raises "Unhandled mech fx event %d" (code 1).
void CG_MechFxEvent(int32_t localClientNum, uint32_t weapon, int32_t kind);

// In the suit the field of view blends toward mechFOVAdj times its value at
// mechFovBlendSpeed per second; outside it snaps back.
void CG_MechAdjustFov(int32_t localClientNum, const PlayerState* ps, float* inOutFov);
// A damaged suit tilts the view by mechDamagePitchTilt and mechDamageRollTilt.
void CG_MechDamageViewTilt(int32_t localClientNum, float* inOutAngles, const PlayerState* ps);
// A damaged suit drags its feet: the forward move is scaled in two phases
// of the step, for at most mechDamageMaxPause seconds each.
void CG_MechLimpCommand(int32_t localClientNum, UserCmd* cmd);
bool CG_MechHidesViewWeapon(const PlayerState* ps);
// In the suit some view-model blends take 0.2 seconds.
void CG_MechViewModelBlendTime(const PlayerState* ps, uint32_t newAnim, uint32_t oldAnim, float* inOutBlend);
// Drives slots 178 and 179 of hand 0 while the suit's barrel spins; false
// when the suit has no barrel spin of its own (the caller goes on).
bool CG_MechBarrelSpin(int32_t localClientNum, CgViewModelHand* hand);

// The three values of a view model's tree the suit keeps across a rebuild.
struct CgMechViewModelAnims {
  float idleTime;
  float walkWeight;
  float runWeight;
  bool kept;
};
void CG_MechSaveViewModelAnims(const PlayerState* ps, const CgViewModelHand* hand, CgMechViewModelAnims* out);
void CG_MechRestoreViewModelAnims(const PlayerState* ps, CgViewModelHand* hand, const CgMechViewModelAnims* in);
// The shoulder rockets ("j_rocket", "j_exo_rcket_arm02") of hand 0: hidden
// unless their offhand launches, then drawn toward the tracked missile.
void CG_MechRocketBoneTransform(int32_t localClientNum, float (*inOutAxis)[3], float* inOutOrigin,
                                CgViewModelHand* hand, const char* tag, ClientEntity* ent);

// The state and a fresh start (every value 0).
const CgMechState* CG_GetMechState(int32_t localClientNum);
void CG_ResetMechState(int32_t localClientNum);
