// The server's side of what a vehicle entity carries for the client: the
// networked entity state the snapshot copies (type, number, flags and the
// two trajectories the game keeps beside it) and the vehicle state folded
// into the entity state's type block, each think.
#include "game/g_entity.h"
#include "vehicle/client/cg_vehicle.h"

void VEH_PackClientState(GameEntity* ent) {
  if (!ent) return;
  ent->s.eType = ent->eType;
  ent->s.number = int16_t(ent->number);
  ent->s.eFlags = ent->eFlags;
  ent->s.pos = ent->pos;
  ent->s.apos = ent->apos;
  VEH_PackClientVehicleState(ent);
}

void VEH_PackClientVehicleState(GameEntity* ent) {
  if (!ent) return;
  const EntityVehicleState& vs = ent->vehState;
  VehicleEntityNet net{};
  net.eFlags2 = uint16_t(vs.eFlags2 & 0xFFFF);
  net.vehicleIndex = uint16_t(vs.vehicleIndex);
  net.angles[0] = vs.bodyPitch;
  net.angles[1] = vs.bodyRoll;
  net.angles[2] = vs.steerAngle;
  net.angles[3] = vs.turretPitch;
  net.angles[4] = vs.turretYaw;
  net.footSearch = vs.suspension;
  net.speedValue = vs.speedValue;
  VEH_WriteEntityNet(&ent->s, net);
}
