// The wheeled-vehicle simulation of a physics vehicle: the rigid-body
// library's vehicle (up to six ray-cast wheels on up to three axles) over a
// body of an engine physics world. The vehicle code writes the controls,
// then steps the simulation once per physics step before the world steps;
// each step writes the wheel states the vehicle code reads back (what each
// wheel touches and how far its suspension is compressed).
#pragma once

#include <cstdint>

#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/library/qv_vehicle.h"

inline constexpr int32_t PHYS_VEH_SIM_MAX_AXLES = QV_VEHICLE_MAX_AXLES;
inline constexpr int32_t PHYS_VEH_SIM_MAX_WHEELS = QV_VEHICLE_MAX_WHEELS;

// One wheel as the set-up describes it (body-frame position, radius, reach
// of its ray, suspension pair, grip), in axle order.
struct PhysVehSimWheelDesc {
  float position[3];     // the wheel's centre, body frame
  float radius;
  float steer;           // 1.0: steered, 0.0: not
  uint32_t side;         // 0 left, 1 right
  float reach;           // the ray's length from the wheel's top (2 x radius + travel)
  float stiffness;
  float damping;
  float lateralFriction;
  float longitudinalFriction;
  uint8_t back;          // on the back axle
  uint8_t driven;
};

// What the simulation is built from: the library's tuning block, the
// body's up and forward axes (body frame), the body in its world, and the
// axles (each one or two wheels of the descriptors, in order).
struct PhysVehSimParams {
  qvVehicleTuning tuning;
  float up[3];
  float forward[3];
  PhysWorldId world;
  PhysObjHandle body;  // 0: none (the simulation stays inert)
  int32_t axleCount;   // 1 to 3
  int32_t axleWheelCounts[PHYS_VEH_SIM_MAX_AXLES];
};

// A wheel after a step.
struct PhysVehSimWheelState {
  uint8_t contact;             // the wheel stands on something
  PhysObjHandle touchedBody;   // 0 without contact
  int32_t touchedPart;         // the touched shape's feature (a triangle or piece)
  float suspensionLength;      // from the wheel's centre down to its contact (the
                               // springs carry the weight at about 0)
  float suspensionMin;         // the limits the length moves within: the wheel's top
  float suspensionMax;         // (-radius) and the ray's end (reach - radius, or 1.5 x rest length when longer)
  float contactValue;          // compression fraction (max - length) / (max - min); 0 without contact
};

struct PhysVehSim {
  qvVehicle sim;
  PhysWorldId world;
  // The controls the vehicle code writes before each step.
  float throttle;
  float brake;           // also the reverse drive
  float steer;           // radians of steering at rest, per unit of input
  uint8_t assist;        // the vehicle code's yaw assist (not read by the step)
  uint8_t boost;
  float steerMagnitude;  // the vehicle code's steering magnitude (not read by the step)
  float engineForce;
  float boostForce;
  // Direct drive's yaw of each wheel, in radians (written by the vehicle code).
  float wheelYaw[PHYS_VEH_SIM_MAX_WHEELS];
  PhysVehSimWheelState wheels[PHYS_VEH_SIM_MAX_WHEELS];
  int32_t wheelCount;
};

// The default state: no controls, no body, no wheels, the library's default
// tuning.
void PhysVehSim_Construct(PhysVehSim* veh);
// Builds the wheels and axles. A description the library refuses (no axle,
// more than three, an axle of other than one or two wheels, up leaning
// towards forward), more wheels than PHYS_VEH_SIM_MAX_WHEELS or no body
// leaves the simulation inert (no wheels; its steps do nothing).
void PhysVehSim_Init(PhysVehSim* veh, const PhysVehSimParams* params, const PhysVehSimWheelDesc* wheels);
// Takes over from saved (the same vehicle's simulation as a save kept it)
// what one step hands to the next: the controls, each wheel's state after
// its step, spin, rotation, steering and the impulses the solver starts
// from, and the anti-roll impulses; veh is built (PhysVehSim_Init) from
// the same layout, which stays as built, and so do the body and the
// ground the next step's rays find again. False, with veh left as it was,
// when saved has another wheel or axle count, a value that is not finite
// or a flag other than 0 or 1; touched bodies that name no live body of
// the world read as none.
bool PhysVehSim_RestoreState(PhysVehSim* veh, const PhysVehSim* saved);
// One step of `seconds`: the controls go to the simulation, which applies
// its forces to the body (under the world's lock); the wheel states follow.
void PhysVehSim_Step(PhysVehSim* veh, float seconds);
