// The fields of the vehicle definition asset the vehicle code reads that the
// generated record leaves as padding: read at their byte offsets in the
// asset's memory image, which the asserts below tie to the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/records/db_records.h"

inline constexpr size_t VEH_DEF_RATE_LIMITS = 48;          // f32 x4: speed, accel, yaw rate, angular accel
inline constexpr size_t VEH_DEF_SUSPENSION_TRAVEL = 480;   // f32
inline constexpr size_t VEH_DEF_STEER_DISPLAY_LIMIT = 484; // f32, degrees
inline constexpr size_t VEH_DEF_STEERING_GRAPH_INDEX = 1056;  // i32, written when the definition loads
inline constexpr size_t VEH_DEF_VIEW_RELATIVE_STEERING = 1156;  // i32
inline constexpr size_t VEH_DEF_DUAL_FIRE = 1436;          // i32
inline constexpr size_t VEH_DEF_INTERCEPTION_COUNT = 1468; // i32
static_assert(sizeof(VehicleDef) == 2256 && sizeof(VehiclePhysDef) == 264);
static_assert(offsetof(VehicleDef, type) == 8 && offsetof(VehicleDef, useHint) == 16 &&
              offsetof(VehicleDef, health) == 24 && offsetof(VehicleDef, phys) == 200 &&
              offsetof(VehicleDef, phys) + offsetof(VehiclePhysDef, physPreset) == 216 &&
              offsetof(VehicleDef, phys) + offsetof(VehiclePhysDef, graphName) == 240 &&
              offsetof(VehicleDef, steeringGraphName) == 1048 && offsetof(VehicleDef, weapon) == 1392 &&
              offsetof(VehicleDef, collisionSound) == 1760 && offsetof(VehicleDef, collisionFullImpact) == 1768,
              "the named fields of the asset image");
// The padding fields lie in the record's padding, clear of its named fields.
static_assert(VEH_DEF_SUSPENSION_TRAVEL >= offsetof(VehicleDef, phys) + sizeof(VehiclePhysDef) &&
              VEH_DEF_STEER_DISPLAY_LIMIT + 4 <= offsetof(VehicleDef, effects200));
static_assert(VEH_DEF_STEERING_GRAPH_INDEX >= offsetof(VehicleDef, steeringGraphName) + sizeof(void*) &&
              VEH_DEF_VIEW_RELATIVE_STEERING + 4 <= offsetof(VehicleDef, text568));
static_assert(VEH_DEF_DUAL_FIRE >= offsetof(VehicleDef, weapon) + sizeof(void*) &&
              VEH_DEF_DUAL_FIRE + 4 <= offsetof(VehicleDef, turnSound));
static_assert(VEH_DEF_INTERCEPTION_COUNT >= offsetof(VehicleDef, turnStopSound) + sizeof(void*) &&
              VEH_DEF_INTERCEPTION_COUNT + 4 <= offsetof(VehicleDef, names5C4));

template <typename T>
inline T VEH_DefRead(const VehicleDef* def, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(def) + offset, sizeof(T));
  return value;
}
template <typename T>
inline void VEH_DefWrite(VehicleDef* def, size_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(def) + offset, &value, sizeof(T));
}

inline float VEH_DefRateLimit(const VehicleDef* def, int32_t i) {
  return VEH_DefRead<float>(def, VEH_DEF_RATE_LIMITS + 4 * static_cast<size_t>(i));
}
inline float VEH_DefSuspensionTravel(const VehicleDef* def) { return VEH_DefRead<float>(def, VEH_DEF_SUSPENSION_TRAVEL); }
inline float VEH_DefSteerDisplayLimit(const VehicleDef* def) {
  return VEH_DefRead<float>(def, VEH_DEF_STEER_DISPLAY_LIMIT);
}
inline int32_t VEH_DefSteeringGraphIndex(const VehicleDef* def) {
  return VEH_DefRead<int32_t>(def, VEH_DEF_STEERING_GRAPH_INDEX);
}
inline bool VEH_DefViewRelativeSteering(const VehicleDef* def) {
  return VEH_DefRead<int32_t>(def, VEH_DEF_VIEW_RELATIVE_STEERING) != 0;
}
inline int32_t VEH_DefDualFire(const VehicleDef* def) { return VEH_DefRead<int32_t>(def, VEH_DEF_DUAL_FIRE); }
inline int32_t VEH_DefInterceptionCount(const VehicleDef* def) {
  return VEH_DefRead<int32_t>(def, VEH_DEF_INTERCEPTION_COUNT);
}
