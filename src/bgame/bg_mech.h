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
