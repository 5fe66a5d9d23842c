// The mech suit (pmFlags PMF_MECH): its tuning dvars and the hooks through
// which movement asks for the suit's value in place of the normal one. Each
// hook answers the normal value outside the suit.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

struct PlayerState;

// Normal eye heights of the three stances.
inline constexpr int32_t PM_STAND_VIEW_HEIGHT = 60;
inline constexpr int32_t PM_CROUCH_VIEW_HEIGHT = 40;
inline constexpr int32_t PM_PRONE_VIEW_HEIGHT = 11;

struct MechDvars {
  dvar* mechStandHeight;
  dvar* mechCrouchHeight;
  dvar* mechProneeight;  // the dvar's name as registered
  dvar* mechCrouchTime;
  dvar* mechProneTime;
  dvar* mechJumpHorizontalAdj;
  dvar* mechJumpSpeed;
  dvar* mechPitchUpClamp;
  dvar* mechPitchDownClamp;
  dvar* mechLinearOffhand;
  dvar* mechViewDip;
  dvar* mechBarrelSpinAnim;
  dvar* mechDamageState;
  dvar* mechDamageSprintModifier;
  dvar* mechStopSelfDamage;
  dvar* mechCrouchBobAdj;
  dvar* mechSpeed;
  dvar* mechAcceleration;
  dvar* mechFriction;
  dvar* mechStopFriction;
  dvar* mechAirAcceleration;
  dvar* mechCrouchSpeed;
  dvar* mechCrouchAcceleration;
  dvar* mechCrouchFriction;
  dvar* mechCrouchStopFriction;
  dvar* mechProneSpeed;
  dvar* mechProneAcceleration;
  dvar* mechProneFriction;
  dvar* mechProneStopFriction;
};
// Null until Mech_RegisterDvars has run.
extern MechDvars mech_dvars;

void Mech_RegisterDvars();

bool PM_IsInMechSuit(const PlayerState* ps);
// Eye heights of the stances: 60, 40 and 11, or the suit's heights.
int32_t PM_MechStandViewHeight(const PlayerState* ps);
int32_t PM_MechCrouchViewHeight(const PlayerState* ps);
int32_t PM_MechProneViewHeight(const PlayerState* ps);
// The suit's stance-change time toward targetHeight: mechProneTime toward
// the prone height, or toward the crouch height while not going down
// (flag clear); otherwise mechCrouchTime. Only asked in the suit.
int32_t PM_MechStanceChangeTime(const PlayerState* ps, int32_t targetHeight, bool flag);

struct Pmove;
struct PmoveLocals;
// Hooks of the ground moves. The speed below which friction stops the
// player outright (1.0 outside the suit).
float PM_MechStopSpeed(const PlayerState* ps);
// True when the suit supplied the friction drop itself (never outside it).
bool PM_MechFriction(Pmove* pm, PmoveLocals* pml, float control, const float* velocity, float* inOutDrop);
// The suit's ground and air accelerations; the value is left as it is
// outside the suit.
void PM_MechAcceleration(const PlayerState* ps, float* inOutAccel);
void PM_MechAirAcceleration(const PlayerState* ps, float* inOutAccel);
// The suit's jump: its horizontal velocity scaled and its own take-off
// speed; the velocity is left as it is outside the suit.
void PM_MechJumpVelocity(const PlayerState* ps, float* inOutVelocity);

// The suit's move speed by stance written to the player state's speed
// (left as it is outside the suit).
void PM_MechMoveSpeed(PlayerState* ps);
// The suit's landing view dip (left as it is outside the suit).
void PM_MechViewDip(const PlayerState* ps, int32_t* inOutDip);
// The bob amplitude scaled by mechCrouchBobAdj while the suit crouches or
// aims (left as it is otherwise).
void PM_MechBobScale(const PlayerState* ps, float* inOutScale);
// In the suit, standing still (squared velocity under 1e-6) resets the bob
// cycle and answers true; false otherwise.
bool PM_MechStopBob(PlayerState* ps);
// The suit's pitch limits (left as they are outside the suit).
void PM_MechPitchClamps(const PlayerState* ps, float* inOutUp, float* inOutDown);
// In the suit sprint is unlimited: *inOutUnlimited becomes true.
void PM_MechSprintUnlimited(const PlayerState* ps, bool* inOutUnlimited);
// The weapon the view aims with: in the suit the player state's weapon
// field (true); outside false, and callers use the current weapon.
bool PM_MechViewWeapon(const PlayerState* ps, uint32_t* outWeapon);
// Offhands in the suit: the primary offhand button is held (always true
// outside); the offhand the suit's buttons select (slot 1 the lethal one,
// slot 2 the tactical one; false outside or when none is selected).
bool PM_MechOffhandButton(const Pmove* pm);
bool PM_MechOffhandSelect(const Pmove* pm, int32_t* outSlot, uint32_t* outWeapon);
// Whether an offhand may start from hand 0's state: in the suit only from
// ready or states 6 and above, except melee (14-16), unless the state check
// is off. Always true outside.
bool PM_MechOffhandAllowed(const PlayerState* ps, bool stateCheckOff);
// In the suit with mechLinearOffhand set the throw type is 2 (linear).
void PM_MechOffhandThrowType(const PlayerState* ps, int32_t* inOutThrowType);
// In the suit: the lethal offhand weapon is the current weapon.
bool PM_MechLethalIsCurrent(const PlayerState* ps);
// In the suit: the hand is in the offhand prepare state (18) with another
// animation than 18.
bool PM_MechWeaponBusy(const PlayerState* ps, int32_t hand);
// When an offhand ends in the suit: hand 0 ready with bit 0 of its
// animation set, true. False outside (the caller plays its animation).
bool PM_MechStartOffhand(Pmove* pm);
// In the suit: the barrel-spin slot (barrelSpinAnim) becomes the scripted
// view-model animation that mechBarrelSpinAnim names (0 when none is).
void PM_MechSetBarrelSpinAnim(PlayerState* ps);
// The client view asks it: in the suit, while not sprinting, whether the
// player's animation table has entry 155.
bool PM_MechHasAnim155(const PlayerState* ps);
// The view model's settle blend after an ADS shot: in the suit
// mechSettleTime (true); false outside, and *outSeconds is left as it is.
bool BG_GetMechBlendTime(const PlayerState* ps, float* outSeconds);
