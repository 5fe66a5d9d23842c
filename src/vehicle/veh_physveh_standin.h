// Test controls of the physics-vehicle stand-in: the state its queries
// answer and what was asked of it. Only tests include this header.
#pragma once

#include <cstdint>

struct PhysVehicle;

struct PhysVehStandInState {
  float origin[3];
  float angles[3];
  float velocity[3];
  float localVelocity[3];
  float localAcceleration[3];
  bool awake;
  bool animScripted;
  int32_t wheelsTouching;
  int32_t wheelsSet;  // bit per wheel handed over
  uint32_t flags;     // 0x40, 0x100, 0x200, 0x400 as set
  float steerLimits[2];
  int32_t updates;    // steps run
  float lastStep;
  int32_t teleports;
};
PhysVehStandInState* PhysVeh_StandInState(PhysVehicle* pv);
// Records in use.
int32_t PhysVeh_StandInLiveCount();
// The next PhysVeh_Create fails (null), or PhysVeh_Setup refuses.
void PhysVeh_StandInFailNextCreate();
void PhysVeh_StandInFailNextSetup();
