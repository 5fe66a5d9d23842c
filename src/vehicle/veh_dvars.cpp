// Vehicle dvars: the camera mode, boat rocking, AI steering, the helicopter
// flight model and controls, the submarine model, the UGV wheels and the
// walker controls.
#include "vehicle/veh_dvars.h"

#include <cfloat>

#include "vehicle/veh_craft.h"
#include "vehicle/veh_plane.h"

// Creates the vehicle dvars with their defaults, ranges and flags, and keeps the returned pointers
// in one shared struct. As a global it starts zeroed, so a member read before VEH_RegisterDvars
// has run is a null pointer. The flag sets decide which values travel with a saved game, and the
// name tables turn enum indices into console words. The plane, jetbike and diveboat register their
// own dvars at the end of the same call.
VehDvars veh_dvars;

namespace {

// Refused to the console while the permit is off, kept from the render
// backend, saved with the game.
constexpr uint32_t FLAGS_SAVED_GAME = DVAR_NO_CONFIG | DVAR_SAVEGAME | DVAR_RENDER_BACKEND_DENIED;
// Tuning values the saved game does not carry.
constexpr uint32_t FLAGS_TUNING = DVAR_NO_CONFIG | DVAR_RENDER_BACKEND_DENIED;
// Unlike the other two sets, this one does not deny the value to the render backend.
constexpr uint32_t FLAGS_CAMERA = DVAR_NO_CONFIG | DVAR_SAVEGAME;
// Pins the combined values, so a changed dvar flag stops the build here: 68 is 64 + 4, 132 is 128
// + 4, and 196 is 128 + 64 + 4. VEH_DiveboatRegisterDvars passes 196 as a plain number and so
// depends on this check as well.
static_assert(FLAGS_SAVED_GAME == 196 && FLAGS_TUNING == 132 && FLAGS_CAMERA == 68);

// A name's position is its enum value, so the order must match VehCamMode: index 3 is "chase" and
// VEH_CAM_CHASE is 3. The closing null marks the end of the list, since no count is passed along.
// The table has static storage, so pointers to it stay valid after registration.
constexpr const char* CAM_MODE_NAMES[] = {"first_person", "third_person", "both", "chase", nullptr};
// Same rule as the camera names, here against VehHelicopterControlSystem: "view_lock" at index 2
// is VEH_HELI_CONTROL_VIEW_LOCK.
constexpr const char* CONTROL_SYSTEM_NAMES[] = {"default", "free_look", "view_lock", nullptr};
// Follows VehHelicopterAltitudeControl, from "thumbstick" at 0 to "bumper buttons swapped" at 5.
// Inserting a name in the middle would shift the meaning of every later value, including one
// already stored in a saved game.
constexpr const char* ALTITUDE_CONTROL_NAMES[] = {
    "thumbstick", "bumpers", "left trigger and bumper", "buttons", "locked", "bumper buttons swapped", nullptr,
};

}  // namespace

// Float and int dvars take default, minimum and maximum before the flags; bool dvars take only a
// default, and enums take their name table and a default index. A new dvar needs a member in
// VehDvars and a line here at the same position, because the struct is kept in registration order.
void VEH_RegisterDvars() {
  VehDvars& d = veh_dvars;
  d.vehCam_mode = Dvar_RegisterEnum("vehCam_mode", CAM_MODE_NAMES, VEH_CAM_FIRST_PERSON, FLAGS_CAMERA);
  // Carries neither the saved-game flag nor the render backend one, unlike its neighbours.
  d.veh_drawTrack = Dvar_RegisterBool("veh_drawTrack", false, DVAR_NO_CONFIG);
  d.vehBoatRockingScale = Dvar_RegisterFloat("vehBoatRockingScale", 1.0f, 0.0f, 2.0f, FLAGS_SAVED_GAME);
  // Tuning flags, so a loaded game does not bring back an earlier value. FLT_MAX as the maximum
  // means there is no practical upper limit.
  d.veh_aiOverSteerScale = Dvar_RegisterFloat("veh_aiOverSteerScale", 1.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  // The range starts at 0.01 here and for the limits that follow, which keeps zero and negative
  // speeds, rates and angles out.
  d.vehHelicopterMaxSpeed = Dvar_RegisterFloat("vehHelicopterMaxSpeed", 150.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxSpeedVertical = Dvar_RegisterFloat("vehHelicopterMaxSpeedVertical", 65.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxAccel = Dvar_RegisterFloat("vehHelicopterMaxAccel", 45.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxAccelVertical = Dvar_RegisterFloat("vehHelicopterMaxAccelVertical", 30.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxYawRate = Dvar_RegisterFloat("vehHelicopterMaxYawRate", 120.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxYawAccel = Dvar_RegisterFloat("vehHelicopterMaxYawAccel", 90.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxPitch = Dvar_RegisterFloat("vehHelicopterMaxPitch", 10.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxRoll = Dvar_RegisterFloat("vehHelicopterMaxRoll", 35.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterLookaheadTime = Dvar_RegisterFloat("vehHelicopterLookaheadTime", 1.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  // Not saved with the game, although the flight limits around it are.
  d.vehHelicopterHoverSpeedThreshold = Dvar_RegisterFloat("vehHelicopterHoverSpeedThreshold", 400.0f, 0.01f, FLT_MAX, FLAGS_TUNING);
  // A dead zone is a share of full stick travel, hence the maximum of 1. This one and the strafe
  // dead zone share default and range but not flags: this one is saved, the strafe one is not.
  d.vehHelicopterRightStickDeadzone = Dvar_RegisterFloat("vehHelicopterRightStickDeadzone", 0.3f, 0.01f, 1.0f, FLAGS_SAVED_GAME);
  d.vehHelicopterStrafeDeadzone = Dvar_RegisterFloat("vehHelicopterStrafeDeadzone", 0.3f, 0.01f, 1.0f, FLAGS_TUNING);
  d.vehHelicopterScaleMovement = Dvar_RegisterBool("vehHelicopterScaleMovement", true, FLAGS_TUNING);
  // The only dvar in the helicopter group whose range spans both signs by a finite amount, a half
  // turn either way; the altitude limits below also accept negatives, without a practical bound.
  d.vehHelicopterPitchOffset = Dvar_RegisterFloat("vehHelicopterPitchOffset", 0.0f, -180.0f, 180.0f, FLAGS_SAVED_GAME);
  d.vehHelicopterControlSystem = Dvar_RegisterEnum("vehHelicopterControlSystem", CONTROL_SYSTEM_NAMES, VEH_HELI_CONTROL_DEFAULT, FLAGS_SAVED_GAME);
  // Zero is both the default and the minimum, so this tilt starts out at nothing and has to be
  // raised on purpose.
  d.vehHelicopterTiltFromLook = Dvar_RegisterFloat("vehHelicopterTiltFromLook", 0.0f, 0.0f, 180.0f, FLAGS_SAVED_GAME);
  d.vehHelicopterTiltFromLookRate = Dvar_RegisterFloat("vehHelicopterTiltFromLookRate", 1.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterPitchRate = Dvar_RegisterFloat("vehHelicopterPitchRate", 1.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterPitchReturn = Dvar_RegisterFloat("vehHelicopterPitchReturn", 0.1f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterPitchThrust = Dvar_RegisterFloat("vehHelicopterPitchThrust", 300.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterRollRate = Dvar_RegisterFloat("vehHelicopterRollRate", 2.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterRollReturn = Dvar_RegisterFloat("vehHelicopterRollReturn", 0.05f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterRollThrust = Dvar_RegisterFloat("vehHelicopterRollThrust", 300.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterLateralDrag = Dvar_RegisterFloat("vehHelicopterLateralDrag", 0.015f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterForwardDrag = Dvar_RegisterFloat("vehHelicopterForwardDrag", 0.015f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  // The default is twice that of the lateral and forward drag, 0.03 against 0.015.
  d.vehHelicopterVerticalDrag = Dvar_RegisterFloat("vehHelicopterVerticalDrag", 0.03f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  // The defaults of this pair lie at the two ends of the float range, so altitude is unbounded
  // until a script or the console narrows it. The lower end has to be written -FLT_MAX, because
  // FLT_MIN is the smallest positive normal float and not the most negative one.
  d.vehHelicopterMinAltitude = Dvar_RegisterFloat("vehHelicopterMinAltitude", -FLT_MAX, -FLT_MAX, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterMaxAltitude = Dvar_RegisterFloat("vehHelicopterMaxAltitude", FLT_MAX, -FLT_MAX, FLT_MAX, FLAGS_SAVED_GAME);
  // The default is index 2 of the name table, "left trigger and bumper", not its first entry.
  d.vehHelicopterControlsAltitude = Dvar_RegisterEnum("vehHelicopterControlsAltitude", ALTITUDE_CONTROL_NAMES, VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER, FLAGS_SAVED_GAME);
  d.vehHelicopterSoftCollisions = Dvar_RegisterBool("vehHelicopterSoftCollisions", false, FLAGS_SAVED_GAME);
  // The three deceleration defaults rise from 0.5 forward through 1.0 sideways to 1.5 vertically,
  // and each one may be set to zero.
  d.vehHelicopterDecelerationFwd = Dvar_RegisterFloat("vehHelicopterDecelerationFwd", 0.5f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterDecelerationSide = Dvar_RegisterFloat("vehHelicopterDecelerationSide", 1.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterDecelerationUp = Dvar_RegisterFloat("vehHelicopterDecelerationUp", 1.5f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterInvertUpDown = Dvar_RegisterBool("vehHelicopterInvertUpDown", false, FLAGS_SAVED_GAME);
  d.vehHelicopterYawOnLeftStick = Dvar_RegisterFloat("vehHelicopterYawOnLeftStick", 5.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterTiltSpeed = Dvar_RegisterFloat("vehHelicopterTiltSpeed", 1.2f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterTiltFromAcceleration = Dvar_RegisterFloat("vehHelicopterTiltFromAcceleration", 2.0f, 0.01f, FLT_MAX, FLAGS_SAVED_GAME);
  // Accepts zero, while the acceleration counterpart above stops at 0.01, so only this one of the
  // two can be set to nothing.
  d.vehHelicopterTiltFromDeceleration = Dvar_RegisterFloat("vehHelicopterTiltFromDeceleration", 2.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterTiltFromVelocity = Dvar_RegisterFloat("vehHelicopterTiltFromVelocity", 1.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterTiltFromControllerAxes = Dvar_RegisterFloat("vehHelicopterTiltFromControllerAxes", 0.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterTiltFromFwdAndYaw = Dvar_RegisterFloat("vehHelicopterTiltFromFwdAndYaw", 0.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  // The member for the tilt just above, whose default of 0 leaves it at nothing until raised.
  d.vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt = Dvar_RegisterFloat("vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt", 1.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  // The floor of 0.0001, used again for the tilt momentum and the bounds radius, keeps the value
  // above zero while still allowing very small settings.
  d.vehHelicopterJitterJerkyness = Dvar_RegisterFloat("vehHelicopterJitterJerkyness", 0.3f, 0.0001f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterHeadSwayDontSwayTheTurret = Dvar_RegisterBool("vehHelicopterHeadSwayDontSwayTheTurret", true, FLAGS_SAVED_GAME);
  d.vehHelicopterTiltMomentum = Dvar_RegisterFloat("vehHelicopterTiltMomentum", 0.4f, 0.0001f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehHelicopterBoundsRadius = Dvar_RegisterFloat("vehHelicopterBoundsRadius", 50.0f, 0.0001f, FLT_MAX, FLAGS_SAVED_GAME);
  // The dampening and restore values share the range 0.0001 to 1, so they stay fractions that are
  // never zero and never exceed one.
  d.vehSubmarineYawDampening = Dvar_RegisterFloat("vehSubmarineYawDampening", 0.95f, 0.0001f, 1.0f, FLAGS_SAVED_GAME);
  d.vehSubmarinePitchDampening = Dvar_RegisterFloat("vehSubmarinePitchDampening", 0.9f, 0.0001f, 1.0f, FLAGS_SAVED_GAME);
  d.vehSubmarineRollDampening = Dvar_RegisterFloat("vehSubmarineRollDampening", 0.9f, 0.0001f, 1.0f, FLAGS_SAVED_GAME);
  d.vehSubmarinePitchRestore = Dvar_RegisterFloat("vehSubmarinePitchRestore", 0.99f, 0.0001f, 1.0f, FLAGS_SAVED_GAME);
  d.vehSubmarineRollRestore = Dvar_RegisterFloat("vehSubmarineRollRestore", 0.95f, 0.0001f, 1.0f, FLAGS_SAVED_GAME);
  // Has a finite maximum of 1000, where most other submarine velocities go up to FLT_MAX.
  d.vehSubmarineMinVelNoRestore = Dvar_RegisterFloat("vehSubmarineMinVelNoRestore", 5.0f, 0.0f, 1000.0f, FLAGS_SAVED_GAME);
  d.vehSubmarineForwardDampening = Dvar_RegisterFloat("vehSubmarineForwardDampening", 0.95f, 0.0001f, 1.0f, FLAGS_SAVED_GAME);
  d.vehSubmarineLateralDampening = Dvar_RegisterFloat("vehSubmarineLateralDampening", 0.95f, 0.0001f, 1.0f, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxUpPitch = Dvar_RegisterFloat("vehSubmarineMaxUpPitch", 30.0f, 0.0f, 90.0f, FLAGS_SAVED_GAME);
  // Downward pitch is given as a positive size from 0 to 90, like the upward limit; a negative
  // number falls outside the range. The maximum negative buoyancy further down follows the same
  // convention.
  d.vehSubmarineMaxDownPitch = Dvar_RegisterFloat("vehSubmarineMaxDownPitch", 30.0f, 0.0f, 90.0f, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxRoll = Dvar_RegisterFloat("vehSubmarineMaxRoll", 10.0f, 0.0f, 90.0f, FLAGS_SAVED_GAME);
  // The defaults favour going forward ten to one, 200 against 20, and the forward and reverse
  // velocity limits below keep the same ratio.
  d.vehSubmarineMaxForwardAccel = Dvar_RegisterFloat("vehSubmarineMaxForwardAccel", 200.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxReverseAccel = Dvar_RegisterFloat("vehSubmarineMaxReverseAccel", 20.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMinForwardVel = Dvar_RegisterFloat("vehSubmarineMinForwardVel", 0.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxForwardVel = Dvar_RegisterFloat("vehSubmarineMaxForwardVel", 200.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxReverseVel = Dvar_RegisterFloat("vehSubmarineMaxReverseVel", 20.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxLateralVel = Dvar_RegisterFloat("vehSubmarineMaxLateralVel", 20.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxPositiveBuoyancy = Dvar_RegisterFloat("vehSubmarineMaxPositiveBuoyancy", 40.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxNegativeBuoyancy = Dvar_RegisterFloat("vehSubmarineMaxNegativeBuoyancy", 40.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineStoppedVel = Dvar_RegisterFloat("vehSubmarineStoppedVel", 0.4f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  // The turning limits come in pitch and yaw pairs for three states of motion, with defaults
  // falling from 10 going forward to 5 in reverse and 3 when stopped.
  d.vehSubmarineMaxForwardPitchAccel = Dvar_RegisterFloat("vehSubmarineMaxForwardPitchAccel", 10.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxForwardYawAccel = Dvar_RegisterFloat("vehSubmarineMaxForwardYawAccel", 10.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxReversePitchAccel = Dvar_RegisterFloat("vehSubmarineMaxReversePitchAccel", 5.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxReverseYawAccel = Dvar_RegisterFloat("vehSubmarineMaxReverseYawAccel", 5.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxStoppedPitchAccel = Dvar_RegisterFloat("vehSubmarineMaxStoppedPitchAccel", 3.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxStoppedYawAccel = Dvar_RegisterFloat("vehSubmarineMaxStoppedYawAccel", 3.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  d.vehSubmarineMaxRollAccel = Dvar_RegisterFloat("vehSubmarineMaxRollAccel", 3.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  // An integer from 0 to 2 with no name table, so the console shows and takes plain numbers.
  d.vehSubmarineControls = Dvar_RegisterInt("vehSubmarineControls", 0, 0, 2, FLAGS_SAVED_GAME);
  d.vehSubmarineInvertUpDown = Dvar_RegisterBool("vehSubmarineInvertUpDown", false, FLAGS_SAVED_GAME);
  d.vehSubmarineAllowInSolid = Dvar_RegisterBool("vehSubmarineAllowInSolid", false, FLAGS_SAVED_GAME);
  // From here to the vertical control gamma the values use the tuning flags and are not saved with
  // the game; saving resumes at the body-relative rotation. The defaults of this pair put the
  // minimum, 24, below the maximum, 90, and a change to either has to keep that order by hand.
  d.vehSubmarineSideProbeMinDist = Dvar_RegisterFloat("vehSubmarineSideProbeMinDist", 24.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  d.vehSubmarineSideProbeMaxDist = Dvar_RegisterFloat("vehSubmarineSideProbeMaxDist", 90.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  d.vehSubmarineFwdProbeTime = Dvar_RegisterFloat("vehSubmarineFwdProbeTime", 1.25f, 0.0f, FLT_MAX, FLAGS_TUNING);
  d.vehSubmarineSideCollMaxAngAccel = Dvar_RegisterFloat("vehSubmarineSideCollMaxAngAccel", 500.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  d.vehSubmarineSideCollMaxAccel = Dvar_RegisterFloat("vehSubmarineSideCollMaxAccel", 1000.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  d.vehSubmarineFwdCollMaxAngAccel = Dvar_RegisterFloat("vehSubmarineFwdCollMaxAngAccel", 200.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  d.vehSubmarineFwdCollMaxAccel = Dvar_RegisterFloat("vehSubmarineFwdCollMaxAccel", 100.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  d.vehSubmarineMaxFwdVelRef = Dvar_RegisterFloat("vehSubmarineMaxFwdVelRef", 500.0f, 0.0f, FLT_MAX, FLAGS_TUNING);
  // Both gammas default to 1 and stop at 4, so the horizontal and vertical controls start out with
  // the same response.
  d.vehSubmarineHorizControlGamma = Dvar_RegisterFloat("vehSubmarineHorizControlGamma", 1.0f, 0.0f, 4.0f, FLAGS_TUNING);
  d.vehSubmarineVertControlGamma = Dvar_RegisterFloat("vehSubmarineVertControlGamma", 1.0f, 0.0f, 4.0f, FLAGS_TUNING);
  d.vehSubmarineBodyRelRotation = Dvar_RegisterInt("vehSubmarineBodyRelRotation", 1, 0, 7, FLAGS_SAVED_GAME);
  d.vehSubmarineRollDrivenYaw = Dvar_RegisterFloat("vehSubmarineRollDrivenYaw", 0.0f, 0.0f, FLT_MAX, FLAGS_SAVED_GAME);
  // A weight from 0 to 1, so the default of 0.3 is a share of three tenths.
  d.vehUGVWheelInfluence = Dvar_RegisterFloat("vehUGVWheelInfluence", 0.3f, 0.0f, 1.0f, FLAGS_SAVED_GAME);
  d.vehUGVPitchTrack = Dvar_RegisterFloat("vehUGVPitchTrack", 6.0f, 0.0f, 100.0f, FLAGS_SAVED_GAME);
  d.vehUGVRollTrack = Dvar_RegisterFloat("vehUGVRollTrack", 6.0f, 0.0f, 100.0f, FLAGS_SAVED_GAME);
  d.vehWalkerControlMode = Dvar_RegisterInt("vehWalkerControlMode", 1, 0, 2, FLAGS_SAVED_GAME);
  // These keep their pointers outside VehDvars. The diveboat's, for one, is a global of its own,
  // and reading its controls before this point falls back to scheme 1. They stay last so that the
  // order above does not shift.
  VEH_PlaneRegisterDvars();
  VEH_JetbikeRegisterDvars();
  VEH_DiveboatRegisterDvars();
}
