// Test controls of the vehicles stand-in: the contacts physics reported.
// Only tests include this header.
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
