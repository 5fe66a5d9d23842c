// The vehicle slots and definition table, the per-type update table, and
// the small services every vehicle routine shares: look-ups, wheel tags,
// writing a pose into the entity, the occupant queries.
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/xmodel.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_plane.h"
#include "vehicle/veh_kinematic.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_track.h"

// Answers two kinds of question for the rest of the vehicle code: which function runs a vehicle of
// a given type in a given mode, and what a number, bone or entity refers to. Definition, slot and
// graph numbers are range-checked against one shared module block, and a bad number gives null, so
// callers test the pointer. The bone helpers read the model's base pose and not a played
// animation, placing it by the entity's current origin and angles. Occupancy is read from ownerNum
// on the vehicle and on the player, where a value of ENTITYNUM_WORLD or more means no owner.
VehicleModule veh_module;

// The order is a contract: a wheel number indexes this list and a vehicle's wheelTagBones alike,
// and the wheel count stops at the first name the model lacks.
const char* const VEH_WHEEL_TAG_NAMES[VEH_WHEEL_COUNT] = {
    "tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
    "tag_wheel_back_right", "tag_wheel_middle_left", "tag_wheel_middle_right",
};

namespace {

// ---- the per-type update table -------------------------------------------------

// Slot order: modes 1..6, then mode 0.
constexpr VehicleTypeFuncRow COMMON_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                            VehTrack_Drive, VEH_UpdateGoalDrive, VEH_UpdatePlayerDrive, VEH_UpdateIdle}};
// Planes: the path drive is the only common slot; the AI and the player
// fly them under the flight model.
constexpr VehicleTypeFuncRow PLANE_ROW = {
    {nullptr, VEH_UpdatePathDrive, nullptr, nullptr, VEH_PlaneThinkAI, VEH_PlaneThinkPlayer, VEH_UpdateIdle}};
// Helicopters fly to script goals and under a player; every other mode idles.
constexpr VehicleTypeFuncRow HELICOPTER_ROW = {
    {nullptr, VEH_UpdatePathDrive, nullptr, nullptr, VEH_HeliThinkGoal, VEH_HeliThinkPlayer, VEH_HeliThinkIdle}};
// Empty braces leave all slots null, so type 4 gets no function in any mode, idle included.
constexpr VehicleTypeFuncRow NOTHING_ROW = {};
// The pushed craft: the common row with their own player drive.
constexpr VehicleTypeFuncRow JETBIKE_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                             VehTrack_Drive, VEH_UpdateGoalDrive, VEH_JetbikeThink, VEH_UpdateIdle}};
// From here down to TYPE13_ROW the rows differ from the common one in the sixth slot alone, the
// one mode 6 selects.
constexpr VehicleTypeFuncRow HOVER_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                           VehTrack_Drive, VEH_UpdateGoalDrive, VEH_HoverThink, VEH_UpdateIdle}};
constexpr VehicleTypeFuncRow DIVEBOAT_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                              VehTrack_Drive, VEH_UpdateGoalDrive, VEH_DiveboatThink, VEH_UpdateIdle}};
constexpr VehicleTypeFuncRow SUBMARINE_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                               VehTrack_Drive, VEH_UpdateGoalDrive, VEH_SubmarineThink,
                                               VEH_UpdateIdle}};
constexpr VehicleTypeFuncRow UGV_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                         VehTrack_Drive, VEH_UpdateGoalDrive, VEH_UGVThink, VEH_UpdateIdle}};
constexpr VehicleTypeFuncRow WALKER_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                            VehTrack_Drive, VEH_UpdateGoalDrive, VEH_WalkerThink, VEH_UpdateIdle}};
constexpr VehicleTypeFuncRow ROVER_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                           VehTrack_Drive, VEH_UpdateGoalDrive, VEH_RoverThink, VEH_UpdateIdle}};
constexpr VehicleTypeFuncRow TYPE13_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                            VehTrack_Drive, VEH_UpdateGoalDrive, VEH_Type13PlayerDrive,
                                            VEH_UpdateIdle}};
// Here the fifth slot, mode 5, is the one replaced; the player drive stays the common one.
constexpr VehicleTypeFuncRow OWN_GOAL_ROW = {{VEH_UpdateAnimScripted, VEH_UpdatePathDrive, VEH_UpdatePathFollow,
                                              VehTrack_Drive, VEH_Type11GoalDrive, VEH_UpdatePlayerDrive,
                                              VEH_UpdateIdle}};

// The position in the list is the type number, so a row inserted in the middle would shift the
// types after it. Type 9 in mode 6, for example, reads row 9, slot 5, and gets VEH_WalkerThink.
constexpr VehicleTypeFuncRow TYPE_FUNCS[VEH_TYPE_COUNT] = {
    COMMON_ROW,           // 0
    COMMON_ROW,           // 1
    PLANE_ROW,            // 2 plane
    COMMON_ROW,           // 3 boat
    NOTHING_ROW,          // 4
    HELICOPTER_ROW,       // 5 helicopter
    COMMON_ROW,           // 6
    SUBMARINE_ROW,        // 7 submarine
    UGV_ROW,              // 8 UGV
    WALKER_ROW,           // 9 walker
    ROVER_ROW,            // 10 rover
    OWN_GOAL_ROW,         // 11
    JETBIKE_ROW,          // 12 jetbike
    TYPE13_ROW,           // 13
    HOVER_ROW,            // 14 hover craft
    DIVEBOAT_ROW,         // 15 diveboat
};

const XModel* modelOf(const GameEntity* ent) { return ent->modelIndex ? G_GetCachedModel(ent->modelIndex) : nullptr; }

// Exact comparison, with no tolerance: the smallest movement counts as a change, and a NaN
// component never compares equal.
bool sameVec(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

// ---- look-ups --------------------------------------------------------------------

VehicleDef* VEH_GetVehicleDef(int32_t defIndex) {
  // Index 0 stands for no definition. An index in range can still give null, when its table entry
  // is empty.
  return defIndex > 0 && defIndex < VEH_MAX_DEFS ? veh_module.defs[defIndex] : nullptr;
}

Vehicle* VEH_GetVehicle(int32_t slot) {
  // Slot 0 is a real slot here, unlike definition 0. The pointer says nothing about whether the
  // slot is in use.
  return slot >= 0 && slot < VEH_MAX_VEHICLES ? &veh_module.vehicles[slot] : nullptr;
}

GraphFloat* VEH_GetDefGraph(int32_t defIndex) {
  // This is the address of an array element, so it is non-null for an index in range even where
  // the definition itself is missing.
  return defIndex > 0 && defIndex < VEH_MAX_DEFS ? &veh_module.defGraphs[defIndex] : nullptr;
}

GraphFloat* VEH_GetSteeringGraph(int32_t defIndex) {
  const VehicleDef* def = VEH_GetVehicleDef(defIndex);
  if (!def) return nullptr;
  const int32_t i = VEH_DefSteeringGraphIndex(def);
  // The bound is the number of graphs counted so far and not the table's capacity, so an entry
  // past the count is never handed out.
  return i >= 0 && i < veh_module.steeringGraphCount ? &veh_module.steeringGraphs[i] : nullptr;
}

int32_t VEH_GetSteeringGraphCount() { return veh_module.steeringGraphCount; }

VehicleDef* VEH_DefOf(const Vehicle* veh) { return VEH_GetVehicleDef(veh->defIndex); }

// Pointer subtraction gives the slot only for an element of the module's own array; a copy of a
// Vehicle held elsewhere has no slot.
int32_t VEH_SlotOf(const Vehicle* veh) { return static_cast<int32_t>(veh - veh_module.vehicles); }

const VehicleTypeFuncRow* VEH_GetTypeFuncs(int32_t type) {
  return type >= 0 && type < VEH_TYPE_COUNT ? &TYPE_FUNCS[type] : nullptr;
}

VehicleUpdateFunc VEH_GetUpdateFunc(int32_t type, uint32_t mode) {
  const VehicleTypeFuncRow* row = VEH_GetTypeFuncs(type);
  if (!row) return nullptr;
  // A mode outside 0..6 (a corrupt restored record) idles.
  const uint32_t slot = mode >= 1 && mode < VEH_MODE_COUNT ? mode - 1 : VEH_MODE_COUNT - 1;
  // The result can be null for a valid type too: a plane in mode 3 reads slot 2, which its row
  // leaves empty.
  return row->funcs[slot];
}

// ---- tags ------------------------------------------------------------------------

int32_t VEH_GetBoneIndex(const GameEntity* ent, const char* tagName) {
  const XModel* model = modelOf(ent);
  const ScrString name = ScrString_Find(tagName);
  if (!model || !name) return -1;
  uint8_t index = 0;
  // The byte index is widened to int, so bone 255 stays distinct from the -1 that means not found.
  return XModelGetBoneIndex(model, name, 0, &index) ? index : -1;
}

bool VEH_GetBoneWorldPos(const GameEntity* ent, int32_t bone, float* out) {
  const XModel* model = modelOf(ent);
  if (!model || bone < 0 || bone >= XModelNumBones(model)) return false;
  const DObjAnimMat* pose = XModelGetBasePose(model);
  if (!pose) return false;
  Axis axis;
  AnglesToAxis(ent->currentAngles, axis);
  // The offset is in the entity's own frame, so it is turned by the entity's axes and then added
  // to its origin. With the entity at (100, 0, 0) and yaw 90, an offset of (10, 0, 0) comes out at
  // (100, 10, 0).
  const float* t = pose[bone].trans;
  for (int i = 0; i < 3; ++i)
    out[i] = ent->currentOrigin[i] + t[0] * axis[0][i] + t[1] * axis[1][i] + t[2] * axis[2][i];
  return true;
}

bool VEH_GetBoneWorldAxis(const GameEntity* ent, int32_t bone, Axis axes, float* origin) {
  const XModel* model = modelOf(ent);
  if (!model || bone < 0 || bone >= XModelNumBones(model)) return false;
  const DObjAnimMat* pose = XModelGetBasePose(model);
  if (!pose) return false;
  Axis entity, local;
  AnglesToAxis(ent->currentAngles, entity);
  UnitQuatToAxis(pose[bone].quat, local);
  for (int i = 0; i < 3; ++i) {
    // Each bone axis is a mix of the entity's axes, so the bone's rotation applies first and the
    // entity's second. A bone yawed 90 on an entity yawed 90 gets the forward row (-1, 0, 0).
    for (int j = 0; j < 3; ++j)
      axes[i][j] = local[i][0] * entity[0][j] + local[i][1] * entity[1][j] + local[i][2] * entity[2][j];
    origin[i] = ent->currentOrigin[i];
  }
  const float* t = pose[bone].trans;
  for (int i = 0; i < 3; ++i) origin[i] += t[0] * entity[0][i] + t[1] * entity[1][i] + t[2] * entity[2][i];
  return true;
}

int32_t VEH_GetParentBone(const GameEntity* ent, int32_t bone) {
  const XModel* model = modelOf(ent);
  // Root bones come first and have no entry in the parent list, which is why they are turned away
  // before the list is indexed with the root count taken off.
  if (!model || bone < 0 || bone >= XModelNumBones(model) || bone < model->numRootBones || !model->parentList)
    return -1;
  // The list holds how far back each bone's parent stands; 0 names no bone.
  const int32_t back = model->parentList[bone - model->numRootBones];
  // With one root bone, bone 7 reads entry 6; a value of 3 there makes bone 4 the parent. A
  // distance reaching before bone 0 gives -1.
  return back > 0 && back <= bone ? bone - back : -1;
}

int32_t VEH_CountWheelTags(const GameEntity* ent) {
  int32_t n = 0;
  while (n < VEH_WHEEL_COUNT && VEH_GetBoneIndex(ent, VEH_WHEEL_TAG_NAMES[n]) >= 0) ++n;
  // This is the length of the unbroken run from the first name: a model with front and middle
  // wheels but no back ones counts 2.
  return n;
}

void VEH_GetWheelTagPos(const GameEntity* ent, int32_t wheel, float* out) {
  const Vehicle* veh = ent->vehicle;
  // A vehicle uses the bone numbers stored in it, while an entity without one looks the tag up by
  // name. The wheel number is not checked, so it must lie in 0 to VEH_WHEEL_COUNT - 1.
  const int32_t bone = veh ? veh->wheelTagBones[wheel] : VEH_GetBoneIndex(ent, VEH_WHEEL_TAG_NAMES[wheel]);
  const XModel* model = modelOf(ent);
  const DObjAnimMat* pose = model ? XModelGetBasePose(model) : nullptr;
  if (bone < 0 || !pose) {
    const char* name = ent->targetname ? ScrString_GetText(ent->targetname) : "";
    // The copy below relies on this call not returning, as the pose may be null or the bone
    // negative here.
    Com_Error(ERR_DROP, "Script vehicle [%s] needs [%s]\n", name, VEH_WHEEL_TAG_NAMES[wheel]);
  }
  // The position is left in the model's frame, unlike the world position from VEH_GetBoneWorldPos.
  std::memcpy(out, pose[bone].trans, 3 * sizeof(float));
}

// ---- pose ------------------------------------------------------------------------

void VEH_UpdateEntityPose(GameEntity* ent, const float* origin, const float* velocity, const float* angles) {
  // Both the current pose and the trajectory bases must match before the work is skipped. Velocity
  // is not compared, so at an unchanged pose trDelta keeps its earlier value.
  if (sameVec(ent->currentOrigin, origin) && sameVec(ent->pos.trBase, origin) &&
      sameVec(ent->currentAngles, angles) && sameVec(ent->apos.trBase, angles))
    return;
  // The setters run before the trajectory types and delta are written, so the values below stand
  // whatever the setters leave there.
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
  // The client interpolates between snapshots.
  ent->pos.trType = 1;
  ent->apos.trType = 1;
  std::memcpy(ent->pos.trDelta, velocity, sizeof(ent->pos.trDelta));
  // Linking comes last so that it works from the new origin and angles.
  G_LinkEntity(ent);
}

// ---- occupants --------------------------------------------------------------------

GameEntity* VEH_GetOccupant(const GameEntity* vehicleEnt) {
  if (!vehicleEnt || vehicleEnt->ownerNum >= ENTITYNUM_WORLD) return nullptr;
  GameEntity* owner = G_GetEntity(vehicleEnt->ownerNum);
  // An owner number may still name an entity slot that is no longer in use; that counts as
  // unoccupied.
  return owner && owner->inUse ? owner : nullptr;
}

GameEntity* VEH_GetOccupiedVehicleEnt(const GameEntity* player) {
  // The flag and the owner number must agree: a player owned by some entity but without the flag
  // is not in a vehicle.
  if (!player || !player->client || !(player->client->ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG)) return nullptr;
  if (player->ownerNum >= ENTITYNUM_WORLD) return nullptr;
  return G_GetEntity(player->ownerNum);
}

GameEntity* VEH_GetUsableVehicleEnt(const GameEntity* player) {
  GameEntity* veh = VEH_GetOccupiedVehicleEnt(player);
  return veh && (veh->contents & VEH_CONTENTS_USABLE) ? veh : nullptr;
}

bool VEH_CanPlayerUse(const GameEntity* vehicleEnt, const GameEntity* player) {
  if (!vehicleEnt || !player || !player->client || !vehicleEnt->vehicle) return false;
  if (player->client->ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG) return false;
  if (player->client->ps.otherFlags & 0x1000) return false;
  // Both sides must be free: a player who already has an owner is refused, and so is a vehicle
  // that has one.
  if (player->ownerNum < ENTITYNUM_WORLD || vehicleEnt->ownerNum < ENTITYNUM_WORLD) return false;
  // The limits are inclusive: speed 1.0 and health 1 still pass, speed 1.5 or health 0 do not.
  return vehicleEnt->vehicle->speed <= 1.0f && vehicleEnt->health >= 1 && (vehicleEnt->contents & VEH_CONTENTS_USABLE);
}

bool VEH_IsNotType11(const Vehicle* veh) {
  const VehicleDef* def = veh ? VEH_DefOf(veh) : nullptr;
  // A null vehicle, or one without a definition, also answers true.
  return !def || def->type != VEH_TYPE_11;
}

// ---- shared helpers ----------------------------------------------------------------

void VEH_AddEvent(GameEntity* ent, uint8_t event, uint32_t parm) {
  EntityState& s = ent->s;
  // The events form a ring, and the mask wraps the running sequence number, which needs a
  // power-of-two count. With a count of 4, sequence 5 would land in entry 1, over the event
  // written four earlier.
  const int32_t at = s.eventSequence & (ES_EVENT_COUNT - 1);
  s.events[at] = event;
  s.eventParms[at] = parm;
  // The sequence number rises without being wrapped, so it also tells how many events were added,
  // even when the same event repeats.
  ++s.eventSequence;
}

bool VEH_EntAnimScripted(const GameEntity* ent) { return ent->scripted != nullptr; }
