// Test controls of the vehicles stand-in: the contacts physics reported and
// the calls of the stand-in routines. Only tests include this header.
#pragma once

#include <cstdint>
#include <vector>

struct VehicleContactRecord {
  uint64_t bodyB;
  uint64_t bodyA;
  float position[3];
  float normal[3];
  float impulse;
  float normalVelocity;
  uint8_t bothDynamic;
  uint8_t material;
};
std::vector<VehicleContactRecord> Vehicle_StandInContacts();
void Vehicle_StandInReset();

// One call of the stand-in routines, oldest first.
struct VehicleCallRecord {
  const char* routine;  // "Vehicle_ApplyRadiusImpulse"
  const void* vehicle;  // the entity (or record for VEH_UpdateViewMode)
  const void* player;
  float magnitude;
};
std::vector<VehicleCallRecord> Vehicle_StandInCalls();
