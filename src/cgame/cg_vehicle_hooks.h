// What the client game asks of the client-side vehicles, which sit above it:
// the vehicles install this row at their start-up (null members, or no row,
// leave the client game's own recording stand-ins in place).
#pragma once

#include <cstdint>

struct CgVehicleControl;
struct ClientEntity;
struct MemFile;

struct CgVehicleHooks {
  void (*registerDvars)();
  // The client-game state reset: the tables cleared and refilled.
  void (*reset)(int32_t localClientNum);
  void (*setDef)(const char* name, int32_t index);
  // A vehicle entity appears.
  void (*spawn)(int32_t localClientNum, ClientEntity* cent);
  // Each frame for each vehicle entity.
  void (*update)(int32_t localClientNum, ClientEntity* cent, bool draw, bool force);
  void (*event)(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t parm);
  void (*archive)(MemFile* file);
  // The view: the vehicle camera replaces the view origin and angles when
  // the player rides a vehicle that asks for it; true when it did.
  bool (*view)(int32_t localClientNum, float* viewOrigin, float* viewAngles);
  // Each frame, before the view: the vehicle's vision set.
  void (*visionSet)(int32_t localClientNum);
  // The field of view of a player in a vehicle seat, as the vehicle's
  // camera maps it.
  float (*mapFov)(int32_t localClientNum, float fov);
  // What the vehicle's bone controllers pose on a skeleton pass of its
  // model: the part angles, bones, wheel travel and leg links of the
  // vehicle's last update; false when the entity has no vehicle record.
  bool (*pose)(int32_t localClientNum, const ClientEntity* cent, CgVehicleControl* out);
};
void CG_SetVehicleHooks(const CgVehicleHooks* hooks);  // null: none
const CgVehicleHooks* CG_GetVehicleHooks();             // null when none
