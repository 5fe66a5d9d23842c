// Wheeled vehicles of the rigid-body library: one dynamic body driven on up
// to six ray-cast wheels on up to three axles. The host owns the qvVehicle
// record (the library keeps no list of vehicles), writes the driver's inputs
// and its drive and drag fields into it, and calls qvVehicle_Step once per
// step before stepping the vehicle's world; the step casts one ray per
// wheel, solves suspension, friction and anti-roll rows between the vehicle
// body and whatever each wheel stands on, and writes the velocities of both.
// Lengths are in the game's units, times in seconds, angles in radians.
#pragma once

#include <cstdint>

#include "physics/library/qv_fixture.h"
#include "physics/library/qv_handle.h"
#include "physics/library/qv_vector.h"

inline constexpr int32_t QV_VEHICLE_MAX_AXLES = 3;
inline constexpr int32_t QV_VEHICLE_WHEELS_PER_AXLE = 2;
inline constexpr int32_t QV_VEHICLE_MAX_WHEELS = 6;
static_assert(QV_VEHICLE_MAX_WHEELS == QV_VEHICLE_MAX_AXLES * QV_VEHICLE_WHEELS_PER_AXLE);
// What the world index reads until a definition is accepted.
inline constexpr uint16_t QV_VEHICLE_NO_WORLD = 65535;
// Sequential-impulse passes over the rows of one step.
inline constexpr int32_t QV_VEHICLE_ITERATIONS = 8;
// Rolling the other way faster than this (2.8 m/s) turns throttle or
// reverse into a brake.
inline constexpr float QV_VEHICLE_REVERSE_BRAKE_SPEED = 110.23622f;
// Up and forward axes may not lean towards each other by more than this.
inline constexpr float QV_VEHICLE_AXIS_TOLERANCE = 1.1920929e-05f;

struct qvWheelDef {
  qvVec attachPoint;  // top of the suspension, body frame
  float radius;
  float driveWeight;  // share of the drive, normalised over the vehicle's wheels
  uint32_t side;      // 0 or 1: how the steering splits the drive (other values: no split)
  float topOffset;    // the suspension ray starts this far above the attach point
  float travel;       // suspension travel below the attach point
  float stiffness;
  float damping;
  float lateralFriction;
  float longitudinalFriction;
  uint8_t steeringInverted;
  uint8_t steered;
};

struct qvAxleDef {
  qvWheelDef wheels[QV_VEHICLE_WHEELS_PER_AXLE];
  int32_t wheelCount;  // 1 or 2
};

struct qvVehicleDef {
  qvVec up;       // body frame
  qvVec forward;  // body frame; must not lean towards up
  qvHandle body;  // the vehicle's dynamic body; its world index names the world
  qvFilter rayFilter;
  const qvAxleDef* axles;
  int32_t axleCount;  // 1 to 3
};

// The 22 tuning values, copied as a block.
struct qvVehicleTuning {
  float steerAtTopSpeed;  // steering angle per unit of input at top speed
  float steerAtRest;      // ... at rest
  float antiRollDampingRatio;
  float unused3;  // kept for the host; the library never reads these four
  float unused4;
  float topSpeed;
  float boostTopSpeed;
  float handbrakeSteeredLongitudinalGrip;  // friction factors while the handbrake is on
  float handbrakeSteeredLateralGrip;
  float handbrakeOtherLongitudinalGrip;
  float handbrakeOtherLateralGrip;
  float handbrakeBrake;  // times the weight per wheel
  float driveKnee;       // the drive curve's knee, a fraction of top speed
  float unused13;
  float unused14;
  float brakeFactor;     // throttle or reverse against the motion, times the weight per wheel
  float coastingBrake;   // no input, times the weight per wheel
  float driveSplit;      // per unit of steering input
  float downforce;
  float antiRollFrequency;  // Hz; 0: no anti-roll
  float gravityScale;
  uint8_t staticWeightFriction;  // friction limit from the static weight, not the suspension load
  uint8_t pad[3];
};
static_assert(sizeof(qvVehicleTuning) == 22 * 4, "22 values of 32 bits");

struct qvVehicleAxle {
  int32_t firstWheel;
  int32_t wheelCount;
  float antiRollMass;
  float antiRollSoftness;
  float antiRollBias;
  float antiRollImpulse;
};

struct alignas(16) qvWheel {
  // From the definition, or derived from it at set-up.
  qvVec attachPoint;
  float radius;
  float inverseRadius;  // 0 unless the radius is positive
  float driveShare;
  float restLength;  // mass x g / stiffness / wheel count
  float inverseSpinInertia;  // 1 / (5 radius^2)
  float topOffset;
  float travel;
  float stiffness;
  float damping;
  float lateralFriction;
  float longitudinalFriction;
  uint8_t steered;
  uint8_t steeringInverted;
  // Written by every step; the host reads them for its effects.
  qvVec contactPoint;  // world: the hit, or the ray's end without one
  qvVec rayStart;
  qvVec suspensionPoint;  // where the wheel's rows act
  qvHandle groundBody;    // null without contact
  qvHandle groundFixture;
  int32_t groundFeature;
  float groundInverseMass;
  qvMat33 groundInverseInertia;  // world axes
  qvVec groundLever;   // suspension point minus the ground's world centre
  qvVec vehicleLever;  // ... minus the vehicle's
  qvVec suspensionAxis;
  qvVec wheelForward;
  qvVec wheelSide;
  float antiRollShare;
  float suspensionImpulse;
  float suspensionMass;
  float suspensionSoftness;
  float suspensionBias;
  float suspensionSpeed;
  float gripFactor;  // 1, or below 1 when the friction ellipse was exceeded
  float forwardImpulse;
  float forwardMass;
  float sideImpulse;
  float sideMass;
  float steeringAngle;
  float rotationAngle;  // within (-2 pi, 2 pi)
  float spinRate;
  float suspensionLength;
  uint32_t side;
  uint8_t contact;
};

struct alignas(16) qvVehicle {
  // The host's inputs.
  float throttle;
  float reverse;
  float steering;  // 0 straight ahead; the sign gives the direction
  uint8_t handbrake;
  uint8_t boost;
  uint16_t world;
  qvFilter rayFilter;
  qvVec up;
  qvVec forward;
  qvHandle body;
  qvVec layoutCenter;       // side, up and forward coordinates of the wheel layout
  qvVec layoutHalfExtents;
  qvVehicleTuning tuning;
  // Set by the host.
  float driveForce;
  float boostDriveForce;
  float contactDrag;  // per unit of the fraction of wheels in contact
  float boostContactDrag;
  float speedDrag;  // per unit of speed
  float boostSpeedDrag;
  // Outputs.
  float averageSpin;
  float averageSuspensionSpeed;
  float throttleOutput;
  float timeStep;
  qvVehicleAxle axles[QV_VEHICLE_MAX_AXLES];
  int32_t axleCount;
  qvWheel wheels[QV_VEHICLE_MAX_WHEELS];  // in axle order
  int32_t wheelCount;
};

// The default state: no inputs, no world, a ray filter that meets
// everything, no body, no wheels, the default tuning.
void qvVehicle_Construct(qvVehicle* vehicle);
// Builds the wheels from the definition, switches the body's sleeping off
// and its own gravity off (the step applies gravity), and copies the
// tuning. A refused definition (up and forward leaning together, no axle or
// more than three, an axle of other than one or two wheels) leaves the
// vehicle inert: its body stays null and every later call does nothing.
void qvVehicle_Init(qvVehicle* vehicle, const qvVehicleDef& def, const qvVehicleTuning& tuning);
// Copies the tuning; nothing for an inert vehicle.
void qvVehicle_SetTuning(qvVehicle* vehicle, const qvVehicleTuning& tuning);
// One step of h seconds: gravity, drag and downforce on the body, drive and
// brakes, one ray per wheel and QV_VEHICLE_ITERATIONS passes over the rows;
// the vehicle's and the grounds' velocities are written, the world step
// then integrates them. Nothing for an inert vehicle.
void qvVehicle_Step(qvVehicle* vehicle, float h);
// The drive force at a speed: peak up to knee x top, then falling along a
// parabola to zero at knee x top + 1.25 (top - knee x top); never below 0.
float qvVehicle_DriveForceCurve(float speed, float topSpeed, float peak, float knee);

// ---- for the library's own modules and tests -----------------------------------

struct qvVehicleForces {
  float drive;  // before the steering split; negative in reverse
  float brake;  // a force; 0 when not braking
};
// The drive and brake of a step for the inputs and tuning, s0 being the
// forward speed after gravity and s after drag and downforce.
qvVehicleForces qvVehicle_DriveAndBrake(const qvVehicle* vehicle, float s0, float s);
// The factor of a wheel's drive that the steering split gives its side.
float qvVehicle_DriveSplit(const qvVehicle* vehicle, const qvWheel* wheel);
