// A recording vehicle contact handler for the physics tests: what the
// server world reports to the vehicles, kept in order (oldest dropped past
// 256).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Holds the position and normal by value, so a record stays valid after the handler's pointers are
// gone.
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

// The static inside an inline function gives all including sources one shared log.
inline std::vector<VehicleContactRecord>& PhysTest_VehicleContactLog() {
  static std::vector<VehicleContactRecord> log;
  return log;
}
// Body B comes before body A; both are uint64_t, so a swap would compile unnoticed.
inline void PhysTest_RecordVehicleContact(uint64_t bodyB, uint64_t bodyA, const float* position, const float* normal,
                                          float impulse, float normalVelocity, uint8_t bothDynamic,
                                          uint8_t material) {
  VehicleContactRecord r;
  r.bodyB = bodyB;
  r.bodyA = bodyA;
  // The size comes from the member array, since the parameter is only a pointer.
  std::memcpy(r.position, position, sizeof(r.position));
  std::memcpy(r.normal, normal, sizeof(r.normal));
  r.impulse = impulse;
  r.normalVelocity = normalVelocity;
  r.bothDynamic = bothDynamic;
  r.material = material;
  std::vector<VehicleContactRecord>& log = PhysTest_VehicleContactLog();
  // Dropping first keeps the cap: 256 held become 255, then 256 again.
  if (log.size() >= 256) log.erase(log.begin());
  log.push_back(r);
}
// Returns a copy, which later contacts or a reset leave unchanged.
inline std::vector<VehicleContactRecord> Vehicle_StandInContacts() { return PhysTest_VehicleContactLog(); }
inline void Vehicle_StandInReset() { PhysTest_VehicleContactLog().clear(); }
