// Occupants of vehicles: linking a player into a vehicle's seat (tag_player)
// or, lighter, pairing them without attaching his body; taking him out at
// tag_detach (or on top of the vehicle); the use of a vehicle entity; and
// the driver's choice of first- or third-person view.
//
// One link is written in four places together: the owner fields of both
// entities, the vehicle entity's occupied bit, the rider's client fields and
// the vehicle's drive mode.
#include <cstring>

#include "anim/dobj.h"
#include "anim/xmodel.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_occupants.h"

namespace {

// Pairs players with vehicles and separates them again. Both ways of linking pass the same checks,
// which raise a drop error on a bad pairing, and then record the link on the entities. Unlinking
// reads the vehicle's unattached bit to decide whether to undo a light pairing or a full seat. The
// use handler and the script calls are entry points over these functions, the script calls adding
// flags of their own. The view mode update stands apart and runs a small press-and-release state
// held in viewToggle.
constexpr uint32_t NO_OWNER = ENTITYNUM_NONE;

int32_t typeOf(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? def->type : -1;
}

// World axis of a bone of the vehicle's model at its current placement.
bool boneWorldAxis(const GameEntity* ent, int32_t bone, Axis out) {
  // Uses the model's base pose, so animation of the bone does not show in the result. On failure,
  // including a bone index of -1 for a missing tag, out is left untouched and the caller keeps its
  // defaults.
  const XModel* model = ent->modelIndex ? G_GetCachedModel(ent->modelIndex) : nullptr;
  const DObjAnimMat* pose = model ? XModelGetBasePose(model) : nullptr;
  if (!pose || bone < 0 || bone >= XModelNumBones(model)) return false;
  Axis entAxis, boneAxis;
  AnglesToAxis(ent->currentAngles, entAxis);
  UnitQuatToAxis(pose[bone].quat, boneAxis);
  // Each bone axis is re-expressed through the entity's axes, so a bone yawed 30 degrees on a
  // vehicle yawed 90 faces 120 in the world.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = boneAxis[i][0] * entAxis[0][j] + boneAxis[i][1] * entAxis[1][j] + boneAxis[i][2] * entAxis[2][j];
  return true;
}

// Drops the player as turret target when he boards this vehicle; a target that is some other
// entity stays.
void clearTurretTargetIf(Vehicle* veh, const GameEntity* player) {
  if (veh->turretTargetEnt != static_cast<int32_t>(player->number)) return;
  veh->turretTargetActive = 0;
  veh->turretTargetEnt = VEH_NO_ENTITY;
  veh->turretTargetHandle = 0;
}

void setOwners(GameEntity* vehicleEnt, GameEntity* player) {
  vehicleEnt->ownerNum = static_cast<uint16_t>(player->number);
  player->ownerNum = static_cast<uint16_t>(vehicleEnt->number);
}

// Both sides must be cleared together, since VEH_LinkCommonChecks refuses a player or a vehicle
// that still has an owner.
void clearOwners(GameEntity* vehicleEnt, GameEntity* player) {
  vehicleEnt->ownerNum = static_cast<uint16_t>(NO_OWNER);
  player->ownerNum = static_cast<uint16_t>(NO_OWNER);
}

void notifyWithPlayer(GameEntity* vehicleEnt, GameEntity* player, const char* name) {
  // The count must match what was pushed, so it stays 0 when the script system is inactive and no
  // entity is added.
  uint32_t args = 0;
  if (Scr_IsSystemActive()) {
    Scr_AddEntity(player);
    args = 1;
  }
  Scr_Notify(vehicleEnt, ScrString_InternConst(name), args);
}

Vehicle* vehicleOf(GameEntity* vehicleEnt, const char* who) {
  // The return below dereferences the pointer, so this relies on the drop error not returning.
  if (!vehicleEnt || !vehicleEnt->vehicle) Com_Error(ERR_DROP, "%s: entity is not a vehicle\n", who);
  return vehicleEnt->vehicle;
}

GameClient* clientOf(GameEntity* player, const char* who) {
  if (!player || !player->client) Com_Error(ERR_DROP, "%s: entity is not a player\n", who);
  return player->client;
}

dvar* mouseSteerSensitivity() { return Dvar_FindVar("m_vehMouseSteerSensitivity"); }

}  // namespace

void VEH_LinkCommonChecks(GameEntity* vehicleEnt, GameEntity* player) {
  Vehicle* veh = vehicleOf(vehicleEnt, "VEH_LinkCommonChecks");
  GameClient* client = clientOf(player, "VEH_LinkCommonChecks");
  if (client->ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG)
    Com_Error(ERR_DROP, "VEH_LinkCommonChecks: Player is already using a vehicle\n");
  // An unattached rider never gets the in-vehicle flag from his pairing, so this owner test is
  // what stops him from being linked twice.
  if (player->ownerNum != NO_OWNER) Com_Error(ERR_DROP, "VEH_LinkCommonChecks: Player already has an owner\n");
  if (vehicleEnt->ownerNum != NO_OWNER) Com_Error(ERR_DROP, "VEH_LinkCommonChecks: Vehicle already has an owner\n");
  if (veh->tagBones[VEH_TAG_PLAYER] < 0)
    Com_Error(ERR_DROP, "VEH_LinkCommonChecks: Trying to use vehicle without a bone [tag_player]\n");
  // Comes last so that a refused link leaves the player at his turret.
  if (client->ps.eFlags & VEH_CLIENT_TURRET_FLAGS) G_ClientReleaseTurret(player);
}

void VEH_LinkPlayer(GameEntity* vehicleEnt, GameEntity* player) {
  VEH_LinkCommonChecks(vehicleEnt, player);
  Vehicle* veh = vehicleEnt->vehicle;
  GameClient* client = player->client;
  const int32_t type = typeOf(veh);

  // The reference angles the rider's view is clamped around: the barrel's
  // heading when there is one, else the seat's, never rolled.
  float seat[3] = {0.0f, 0.0f, 0.0f};
  VEH_GetBoneWorldPos(vehicleEnt, veh->tagBones[VEH_TAG_PLAYER], seat);
  const int32_t refBone = veh->tagBones[VEH_TAG_BARREL] >= 0 ? veh->tagBones[VEH_TAG_BARREL] : veh->tagBones[VEH_TAG_PLAYER];
  float reference[3] = {0.0f, 0.0f, 0.0f};
  Axis refAxis;
  if (boneWorldAxis(vehicleEnt, refBone, refAxis)) AxisToAngles(refAxis, reference);
  reference[2] = 0.0f;

  // These types get their view zeroed and are not moved to the seat first; the others are placed
  // at the seat position. Both are then attached to tag_player with no offset.
  if (type == VEH_TYPE_BOAT || type == 6 || type == VEH_TYPE_SUBMARINE) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    G_SetClientViewAngles(player, zero);
  } else {
    G_SetPlayerOrigin(player, seat, true);
  }
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  // The attachment is made before owners, flags and drive mode are written, so a failure here does
  // not leave the vehicle marked as occupied.
  if (!G_EntLinkToWithOffset(player, vehicleEnt, "tag_player", zero, zero))
    Com_Error(ERR_DROP, "VEH_LinkPlayer: Cannot link to vehicle bone [tag_player]\n");

  clearTurretTargetIf(veh, player);
  // A vehicle already driven some other way (a path) keeps that drive.
  if (veh->moveMode == VEH_MODE_NONE) veh->moveMode = VEH_MODE_PLAYER;
  vehicleEnt->s.eFlags |= VEH_EFLAG_OCCUPIED;
  setOwners(vehicleEnt, player);

  PlayerState& ps = client->ps;
  ps.eFlags = (ps.eFlags & ~VEH_CLIENT_UNATTACHED_FLAG) | VEH_PLAYER_IN_VEHICLE_FLAG | VEH_CLIENT_DRIVING_FLAG;
  client->vehicleEntNum = static_cast<uint16_t>(vehicleEnt->number);
  if (type == VEH_TYPE_UGV) {
    client->type8ViewByte = 1;
    client->vehicleViewByte = 0;
  } else {
    client->vehicleViewByte = 1;
  }
  if (type == VEH_TYPE_SUBMARINE) ps.otherFlags |= VEH_CLIENT_STEER_FLAG;
  if (type == VEH_TYPE_HELICOPTER && veh_dvars.vehHelicopterControlSystem &&
      veh_dvars.vehHelicopterControlSystem->current.integer == VEH_HELI_CONTROL_VIEW_LOCK) {
    // The setting is a dvar, not a field of this rider, so it outlasts the ride until
    // VEH_UnlinkPlayer resets it. The lookup can yield null, hence the test.
    if (dvar* sensitivity = mouseSteerSensitivity()) Dvar_SetFloat(sensitivity, 32.0f);
    ps.otherFlags |= VEH_CLIENT_STEER_FLAG;
  }
  ps.vehicleType = type;

  G_ResetViewClampBlend(&client->viewClamp);
  // Written after the blend reset so that the reset cannot replace the new reference.
  std::memcpy(client->viewClamp.referenceAngles, reference, sizeof(reference));

  // Sent once the whole link is written, so a script reacting to it finds owners, flags and drive
  // mode in place.
  notifyWithPlayer(vehicleEnt, player, "vehicle_mount");
}

// The player's client fields, position and the vehicle's drive mode are left alone and no notify
// is sent. The bit on the vehicle is the record that tells VEH_UnlinkPlayer which kind of link to
// undo.
void VEH_LinkPlayerUnattached(GameEntity* vehicleEnt, GameEntity* player) {
  VEH_LinkCommonChecks(vehicleEnt, player);
  Vehicle* veh = vehicleEnt->vehicle;
  vehicleEnt->vehState.eFlags2 |= VEH_EFLAGS2_UNATTACHED;
  clearTurretTargetIf(veh, player);
  vehicleEnt->s.eFlags |= VEH_EFLAG_OCCUPIED;
  setOwners(vehicleEnt, player);
}

void VEH_UnlinkPlayer(GameEntity* vehicleEnt, GameEntity* player) {
  Vehicle* veh = vehicleOf(vehicleEnt, "VEH_UnlinkPlayer");
  GameClient* client = clientOf(player, "VEH_UnlinkPlayer");
  // The light pairing ends here, before the owner and flag checks of the full seat, which it would
  // fail for lack of the in-vehicle flag. The player is neither moved nor turned, and no dismount
  // is notified.
  if (vehicleEnt->vehState.eFlags2 & VEH_EFLAGS2_UNATTACHED) {
    vehicleEnt->vehState.eFlags2 &= ~VEH_EFLAGS2_UNATTACHED;
    if (veh->moveMode == VEH_MODE_PLAYER) veh->moveMode = VEH_MODE_NONE;
    // The pairing's occupied bit goes with it, so the vehicle is free again.
    vehicleEnt->s.eFlags &= ~VEH_EFLAG_OCCUPIED;
    clearOwners(vehicleEnt, player);
    return;
  }
  if (player->ownerNum == NO_OWNER) Com_Error(ERR_DROP, "VEH_UnlinkPlayer: Player doesn't have an owner\n");
  if (player->ownerNum != vehicleEnt->number) Com_Error(ERR_DROP, "VEH_UnlinkPlayer: Vehicle is not player's owner\n");
  PlayerState& ps = client->ps;
  if (!(ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG))
    Com_Error(ERR_DROP, "VEH_UnlinkPlayer: Player is not using a vehicle\n");

  // The attachment is released before the player is placed, so the exit position is set on a free
  // entity.
  G_EntUnlink(player);
  float exit[3];
  if (!VEH_GetBoneWorldPos(vehicleEnt, veh->tagBones[VEH_TAG_DETACH], exit)) {
    std::memcpy(exit, vehicleEnt->currentOrigin, sizeof(exit));
    // Without a detach bone the player goes to the top of the trace box: an origin z of 100,
    // centre 40 and half height 40 put him at 180.
    exit[2] += veh->traceCentre[2] + veh->traceHalfSize[2];
  }
  // Only player drive is ended; a vehicle that kept its path drive when he boarded goes on with
  // it.
  if (veh->moveMode == VEH_MODE_PLAYER) veh->moveMode = VEH_MODE_NONE;
  const float view[3] = {ps.viewAngles[0], ps.viewAngles[1], 0.0f};
  G_SetPlayerOrigin(player, exit, true);
  G_SetClientViewAngles(player, view);

  vehicleEnt->currentAngles[0] = 0.0f;
  vehicleEnt->s.eFlags &= ~VEH_EFLAG_OCCUPIED;
  ps.otherFlags &= ~VEH_CLIENT_STEER_FLAG;
  // Done for every vehicle type, not just the helicopter that changed the value.
  if (dvar* sensitivity = mouseSteerSensitivity()) Dvar_Reset(sensitivity, DVAR_SOURCE_CODE);
  clearOwners(vehicleEnt, player);
  ps.eFlags &= ~(VEH_PLAYER_IN_VEHICLE_FLAG | VEH_CLIENT_DRIVING_FLAG | VEH_CLIENT_UNATTACHED_FLAG);
  client->vehicleViewValue = 0;
  client->vehicleEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);

  notifyWithPlayer(vehicleEnt, player, "vehicle_dismount");
}

// Acts as a toggle on the user's in-vehicle flag. A user seated in a different vehicle reaches
// VEH_UnlinkPlayer with the wrong one and gets its owner error.
void VEH_Use(GameEntity* vehicleEnt, GameEntity* user) {
  if (!user || !user->client || !vehicleEnt) return;
  if (user->client->ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG) VEH_UnlinkPlayer(vehicleEnt, user);
  else VEH_LinkPlayer(vehicleEnt, user);
}

void VEH_UseHandler(GameEntity* self, GameEntity* other, GameEntity*) { VEH_Use(self, other); }

namespace {

// The rider's third-flag-word bits of a script-made ride: in the vehicle,
// and the script's second flag.
constexpr uint32_t SCRIPT_RIDE_FLAG = 0x100000;
constexpr uint32_t SCRIPT_RIDE_FLAG_2 = 0x8000000;
// The vehicle entity's use bit (its entity flag word), off while ridden.
constexpr uint32_t VEHICLE_USABLE_FLAG = 0x10000;

// Argument 0 when it is a vehicle entity with its record, else null.
GameEntity* vehicleArg() {
  GameEntity* ent = Scr_GetEntity(0);
  return ent && ent->eType == ET_VEHICLE && ent->vehicle ? ent : nullptr;
}

}  // namespace

void VehScr_UseVehicle(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  GameEntity* vehicleEnt = vehicleArg();
  if (!vehicleEnt) return;
  VEH_LinkPlayer(vehicleEnt, player);
  // VEH_LinkPlayer switches only an undriven vehicle to player mode; a scripted ride takes over a
  // path-driven one too.
  vehicleEnt->vehicle->moveMode = VEH_MODE_PLAYER;
  vehicleEnt->eFlags &= ~VEHICLE_USABLE_FLAG;
  GameClient* client = player->client;
  client->ps.otherFlags |= SCRIPT_RIDE_FLAG;
  // The second argument is optional: leaving it out and passing 0 both leave the second flag
  // unset.
  if (Scr_GetNumParam() > 1 && Scr_GetInt(1) != 0) client->ps.otherFlags |= SCRIPT_RIDE_FLAG_2;
  client->vehicleEntNum = vehicleEnt->number;
}

void VehScr_LeaveVehicle(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  GameEntity* vehicleEnt = vehicleArg();
  if (!vehicleEnt) return;
  if (vehicleEnt->vehicle->moveMode == VEH_MODE_PLAYER) vehicleEnt->vehicle->moveMode = VEH_MODE_NONE;
  VEH_UnlinkPlayer(vehicleEnt, player);
  vehicleEnt->eFlags |= VEHICLE_USABLE_FLAG;
  GameClient* client = player->client;
  // Clears both script bits whether or not the second was set, so nothing carries over into the
  // next ride.
  client->ps.otherFlags &= ~(SCRIPT_RIDE_FLAG | SCRIPT_RIDE_FLAG_2);
  client->vehicleEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
}

// In the mode that allows both views, viewToggle is 0 when idle, 1 when a press has been notified
// and 2 once the view has flipped. A held button goes 0, 1, 2 and stays at 2, so one press flips
// once; release returns it to 0.
void VEH_UpdateViewMode(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  if (!ent) return;
  uint32_t& flags = ent->vehState.eFlags2;
  // A missing dvar counts as first person, which ends in the default case and clears both view
  // bits.
  const int32_t mode = veh_dvars.vehCam_mode ? veh_dvars.vehCam_mode->current.integer : VEH_CAM_FIRST_PERSON;
  switch (mode) {
    case VEH_CAM_THIRD_PERSON:
      flags = (flags & ~VEH_EFLAGS2_CHASE) | VEH_EFLAGS2_THIRD_PERSON;
      veh->viewToggle = 0;
      return;
    case VEH_CAM_CHASE:
      flags = (flags & ~VEH_EFLAGS2_THIRD_PERSON) | VEH_EFLAGS2_CHASE;
      veh->viewToggle = 0;
      return;
    case VEH_CAM_BOTH:
      break;
    default:
      flags &= ~(VEH_EFLAGS2_THIRD_PERSON | VEH_EFLAGS2_CHASE);
      veh->viewToggle = 0;
      return;
  }
  flags &= ~VEH_EFLAGS2_CHASE;
  // The flip lands one frame after the press was seen and its notify sent.
  if (veh->viewToggle == 1) {
    flags ^= VEH_EFLAGS2_THIRD_PERSON;
    veh->viewToggle = 2;
  }
  const GameEntity* occupant = VEH_GetOccupant(ent);
  // With no occupant, or one without a client, the button counts as released. A flip already
  // pending is still carried out, because it is handled before this test.
  const bool held = occupant && occupant->client && (occupant->client->lastCmd.buttons & VEH_BUTTON_VIEW_TOGGLE);
  if (!held) {
    veh->viewToggle = 0;
    return;
  }
  if (veh->viewToggle != 0) return;
  veh->viewToggle = 1;
  // The flag has not flipped yet, so the name is that of the view to come: with third person set,
  // "first_person" is sent.
  Scr_Notify(ent, ScrString_InternConst((flags & VEH_EFLAGS2_THIRD_PERSON) ? "first_person" : "third_person"), 0);
}
