// Vehicle dvars: registered once when the server game registers its dvars;
// read where they are used, so a change takes effect at the next use.
#pragma once

#include "core/dvars/dvar.h"

// Values of vehCam_mode: the view of a player-driven vehicle.
enum VehCamMode : int32_t {
  VEH_CAM_FIRST_PERSON = 0,
  VEH_CAM_THIRD_PERSON = 1,
  VEH_CAM_BOTH = 2,  // the driver toggles between the two
  VEH_CAM_CHASE = 3,
};

// Values of vehHelicopterControlSystem.
enum VehHelicopterControlSystem : int32_t {
  VEH_HELI_CONTROL_DEFAULT = 0,
  VEH_HELI_CONTROL_FREE_LOOK = 1,
  VEH_HELI_CONTROL_VIEW_LOCK = 2,
};

// Values of vehHelicopterControlsAltitude: where the helicopter's altitude
// control sits.
enum VehHelicopterAltitudeControl : int32_t {
  VEH_ALTITUDE_THUMBSTICK = 0,
  VEH_ALTITUDE_BUMPERS = 1,
  VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER = 2,
  VEH_ALTITUDE_BUTTONS = 3,  // the stance buttons: a seated player stands
  VEH_ALTITUDE_LOCKED = 4,
  VEH_ALTITUDE_BUMPERS_SWAPPED = 5,
};

// One member per dvar, in registration order.
struct VehDvars {
  dvar* vehCam_mode;
  dvar* veh_drawTrack;
  dvar* vehBoatRockingScale;
  dvar* veh_aiOverSteerScale;
  dvar* vehHelicopterMaxSpeed;
  dvar* vehHelicopterMaxSpeedVertical;
  dvar* vehHelicopterMaxAccel;
  dvar* vehHelicopterMaxAccelVertical;
  dvar* vehHelicopterMaxYawRate;
  dvar* vehHelicopterMaxYawAccel;
  dvar* vehHelicopterMaxPitch;
  dvar* vehHelicopterMaxRoll;
  dvar* vehHelicopterLookaheadTime;
  dvar* vehHelicopterHoverSpeedThreshold;
  dvar* vehHelicopterRightStickDeadzone;
  dvar* vehHelicopterStrafeDeadzone;
  dvar* vehHelicopterScaleMovement;
  dvar* vehHelicopterPitchOffset;
  dvar* vehHelicopterControlSystem;
  dvar* vehHelicopterTiltFromLook;
  dvar* vehHelicopterTiltFromLookRate;
  dvar* vehHelicopterPitchRate;
  dvar* vehHelicopterPitchReturn;
  dvar* vehHelicopterPitchThrust;
  dvar* vehHelicopterRollRate;
  dvar* vehHelicopterRollReturn;
  dvar* vehHelicopterRollThrust;
  dvar* vehHelicopterLateralDrag;
  dvar* vehHelicopterForwardDrag;
  dvar* vehHelicopterVerticalDrag;
  dvar* vehHelicopterMinAltitude;
  dvar* vehHelicopterMaxAltitude;
  dvar* vehHelicopterControlsAltitude;
  dvar* vehHelicopterSoftCollisions;
  dvar* vehHelicopterDecelerationFwd;
  dvar* vehHelicopterDecelerationSide;
  dvar* vehHelicopterDecelerationUp;
  dvar* vehHelicopterInvertUpDown;
  dvar* vehHelicopterYawOnLeftStick;
  dvar* vehHelicopterTiltSpeed;
  dvar* vehHelicopterTiltFromAcceleration;
  dvar* vehHelicopterTiltFromDeceleration;
  dvar* vehHelicopterTiltFromVelocity;
  dvar* vehHelicopterTiltFromControllerAxes;
  dvar* vehHelicopterTiltFromFwdAndYaw;
  dvar* vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt;
  dvar* vehHelicopterJitterJerkyness;
  dvar* vehHelicopterHeadSwayDontSwayTheTurret;
  dvar* vehHelicopterTiltMomentum;
  dvar* vehHelicopterBoundsRadius;
  dvar* vehSubmarineYawDampening;
  dvar* vehSubmarinePitchDampening;
  dvar* vehSubmarineRollDampening;
  dvar* vehSubmarinePitchRestore;
  dvar* vehSubmarineRollRestore;
  dvar* vehSubmarineMinVelNoRestore;
  dvar* vehSubmarineForwardDampening;
  dvar* vehSubmarineLateralDampening;
  dvar* vehSubmarineMaxUpPitch;
  dvar* vehSubmarineMaxDownPitch;
  dvar* vehSubmarineMaxRoll;
  dvar* vehSubmarineMaxForwardAccel;
  dvar* vehSubmarineMaxReverseAccel;
  dvar* vehSubmarineMinForwardVel;
  dvar* vehSubmarineMaxForwardVel;
  dvar* vehSubmarineMaxReverseVel;
  dvar* vehSubmarineMaxLateralVel;
  dvar* vehSubmarineMaxPositiveBuoyancy;
  dvar* vehSubmarineMaxNegativeBuoyancy;
  dvar* vehSubmarineStoppedVel;
  dvar* vehSubmarineMaxForwardPitchAccel;
  dvar* vehSubmarineMaxForwardYawAccel;
  dvar* vehSubmarineMaxReversePitchAccel;
  dvar* vehSubmarineMaxReverseYawAccel;
  dvar* vehSubmarineMaxStoppedPitchAccel;
  dvar* vehSubmarineMaxStoppedYawAccel;
  dvar* vehSubmarineMaxRollAccel;
  dvar* vehSubmarineControls;
  dvar* vehSubmarineInvertUpDown;
  dvar* vehSubmarineAllowInSolid;
  dvar* vehSubmarineSideProbeMinDist;
  dvar* vehSubmarineSideProbeMaxDist;
  dvar* vehSubmarineFwdProbeTime;
  dvar* vehSubmarineSideCollMaxAngAccel;
  dvar* vehSubmarineSideCollMaxAccel;
  dvar* vehSubmarineFwdCollMaxAngAccel;
  dvar* vehSubmarineFwdCollMaxAccel;
  dvar* vehSubmarineMaxFwdVelRef;
  dvar* vehSubmarineHorizControlGamma;
  dvar* vehSubmarineVertControlGamma;
  dvar* vehSubmarineBodyRelRotation;
  dvar* vehSubmarineRollDrivenYaw;
  dvar* vehUGVWheelInfluence;
  dvar* vehUGVPitchTrack;
  dvar* vehUGVRollTrack;
  dvar* vehWalkerControlMode;
};
// Null until VEH_RegisterDvars has run.
extern VehDvars veh_dvars;

// Registers the vehicle dvars in their fixed order; safe to call again.
void VEH_RegisterDvars();
