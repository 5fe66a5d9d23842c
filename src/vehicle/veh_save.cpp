// The vehicles of the level save. A loaded game starts from its map
// spawned afresh, so the vehicles the map makes are there again: the saved
// records are laid over those, slot by slot, once every value the frame
// later uses as an index or a count has been checked. The level save
// writes this section between the server physics world's two phases, so a
// load finds the world's bodies restored (in their saved slots, without
// collision) and each physics vehicle builds its collision on its own
// saved body again.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "core/memory/memfile.h"
#include "core/print.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "game/g_vehicle_hooks.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_world.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_track.h"

namespace {

constexpr int32_t DEF_NAME_SIZE = 256;
constexpr int32_t CS_NAME_BUFFER = 64;
constexpr int32_t PATH_POS = offsetof(Vehicle, pathPos);
constexpr int32_t NODE_A = PATH_POS + offsetof(VehiclePathPos, attachedNode);
constexpr int32_t NODE_B = PATH_POS + offsetof(VehiclePathPos, attachedNodeAfterStep);

constexpr SaveField VEHICLE_FIELDS[] = {
    {static_cast<int32_t>(offsetof(Vehicle, ent)), SAVE_FIELD_ENTITY},
    {NODE_A + 0, SAVE_FIELD_SCR_STRING},
    {NODE_A + 4, SAVE_FIELD_SCR_STRING},
    {NODE_A + 8, SAVE_FIELD_SCR_STRING},
    {NODE_A + 12, SAVE_FIELD_SCR_STRING},
    {NODE_B + 0, SAVE_FIELD_SCR_STRING},
    {NODE_B + 4, SAVE_FIELD_SCR_STRING},
    {NODE_B + 8, SAVE_FIELD_SCR_STRING},
    {NODE_B + 12, SAVE_FIELD_SCR_STRING},
    {static_cast<int32_t>(offsetof(Vehicle, scriptStrings)), SAVE_FIELD_SCR_STRING},
    {static_cast<int32_t>(offsetof(Vehicle, scriptStrings) + sizeof(ScrString)), SAVE_FIELD_SCR_STRING},
    {static_cast<int32_t>(offsetof(Vehicle, trackSegment)), SAVE_FIELD_TRACK_SEGMENT},
    {static_cast<int32_t>(offsetof(Vehicle, turretTargetHandle)), SAVE_FIELD_ENT_HANDLE},
    {0, SAVE_FIELD_END},
};
static_assert(NODE_A == 72 && NODE_B == 148 && offsetof(Vehicle, scriptStrings) == 1296 &&
                  offsetof(Vehicle, turretTargetHandle) == 1416 && sizeof(ScrString) == 4,
              "the converted fields of the saved record");
static_assert(offsetof(Vehicle, turretTargetHandle) + 4 == offsetof(Vehicle, turretTargetPoint),
              "the handle is saved as a 4-byte word with the reserved half after it");

// A node index of a restored record: -1 (none) or one of the level's nodes.
bool nodeIndexOk(int32_t n) { return n == -1 || (n >= 0 && n < VehicleNode_Count()); }

bool nodeCopyOk(const VehicleNode& node) {
  return nodeIndexOk(node.index) && nodeIndexOk(node.next) && nodeIndexOk(node.prev) && nodeIndexOk(node.notify);
}

bool boneOk(int32_t bone) { return bone >= -1 && bone < 256; }

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The first value of a read record that the frame could not use, or null.
const char* badValue(const Vehicle& v) {
  if (v.moveMode >= VEH_MODE_COUNT) return "drive mode";
  // The pose goes into the entity and its link at once.
  if (!finite3(v.origin) || !finite3(v.angles) || !finite3(v.velocity)) return "pose";
  VehiclePathPos pos;
  std::memcpy(&pos, v.pathPos, sizeof(pos));
  if (!nodeIndexOk(pos.node)) return "path-position node";
  if (!nodeCopyOk(pos.attachedNode) || !nodeCopyOk(pos.attachedNodeAfterStep)) return "path-position node copy";
  if (!nodeIndexOk(v.waitNode) || !nodeIndexOk(v.stopNode)) return "wait or stop node";
  if (v.trackSegment && v.trackSector >= v.trackSegment->sectorCount) return "track sector";
  if (v.turretTargetEnt != VEH_NO_ENTITY && (v.turretTargetEnt < 0 || v.turretTargetEnt >= int32_t(ENTITYNUM_WORLD)))
    return "turret target entity";
  if (v.heliControl.mode > 2) return "helicopter control mode";
  if (v.speedMode > 2) return "speed mode";
  if (v.transmission > 1) return "transmission";
  if (v.pathType > 1) return "path type";
  for (int32_t b : v.tagBones)
    if (!boneOk(b)) return "tag bone";
  for (int32_t b : v.flashTagBones)
    if (!boneOk(b)) return "flash tag bone";
  for (int32_t b : v.wheelTagBones)
    if (!boneOk(b)) return "wheel tag bone";
  return nullptr;
}

// Gives back what a read record holds, then fails the load.
[[noreturn]] void refuse(Vehicle* scratch, int32_t slot, const char* what) {
  G_ReleaseSavedFields(VEHICLE_FIELDS, scratch);
  G_SaveError(1, "VEH_RestoreVehicles: vehicle slot %d holds a bad %s", slot, what);
}

// The definition index a saved name stands at in the level's vehicle
// configstrings (0: none). Nothing new is registered by a load.
int32_t defIndexOfName(const char* name) {
  if (!name[0]) return 0;
  return G_FindConfigstringIndex(name, CS_VEHICLES, VEH_MAX_DEFS, false, "vehicle");
}

// Passes over a physics vehicle's saved data.
void skipPhysicsVehicle(MemFile* save, int32_t slot) {
  static PhysVehicle skipped;
  MemFile_ReadData(save, static_cast<int32_t>(sizeof(skipped)), &skipped);
  uint32_t number = 0;
  MemFile_ReadData(save, sizeof(number), &number);
  if (save->failed) G_SaveError(0, "VEH_RestoreVehicles: the save ends inside vehicle slot %d", slot);
}

}  // namespace

const SaveField* VEH_SaveFieldList() { return VEHICLE_FIELDS; }

void VEH_SaveVehicles(MemFile* save) {
  for (const Vehicle& veh : veh_module.vehicles) {
    const uint32_t inUse = veh.ent ? 1 : 0;
    MemFile_WriteData(save, sizeof(inUse), &inUse);
    if (!inUse) continue;
    // A copy: the writer converts its fields in place. The pointers a load
    // makes anew (the physics vehicle, the helicopter control's entity) are
    // this process's addresses: the save holds zeros in their place.
    static Vehicle copy;
    std::memcpy(&copy, &veh, sizeof(copy));
    copy.physVehicle = nullptr;
    copy.heliControl.entity = nullptr;
    WriteField(VEHICLE_FIELDS, &copy, static_cast<int32_t>(sizeof(copy)), save);
    const VehicleDef* def = VEH_DefOf(&veh);
    SaveGame_WriteString(def && def->name ? def->name : "", DEF_NAME_SIZE, save);
    const uint8_t has = veh.physVehicle ? 1 : 0;
    MemFile_WriteData(save, sizeof(has), &has);
    if (has) PhysVeh_Save(veh.physVehicle, save);
  }
}

void VEH_RestoreDefs() {
  VEH_ClearDefs();
  for (int32_t index = 1; index < VEH_MAX_DEFS; ++index) {
    char name[CS_NAME_BUFFER];
    G_GetConfigstring(VEH_CS_VEHICLES + index, name, sizeof(name));
    veh_module.defs[index] = name[0] ? VEH_LoadVehicleDef(name, index) : nullptr;
  }
}

void VEH_RestoreVehicles(MemFile* save) {
  VEH_RestoreDefs();
  for (int32_t slot = 0; slot < VEH_MAX_VEHICLES; ++slot) {
    uint32_t inUse = 0;
    MemFile_ReadData(save, sizeof(inUse), &inUse);
    if (save->failed) G_SaveError(0, "VEH_RestoreVehicles: the save ends at vehicle slot %d", slot);
    Vehicle& live = veh_module.vehicles[slot];
    if (!inUse) {
      // The map made a vehicle that was gone when the game was saved. With
      // the world restored its physics record names a body of the old
      // world, so the record goes without touching the world, then the
      // vehicle's entity.
      if (live.ent && Phys_IsLoadBetweenPhases()) {
        PhysVeh_ReleaseForLoad(live.physVehicle);
        live.physVehicle = nullptr;
        G_FreeEntity(live.ent);
      }
      continue;
    }
    static Vehicle scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    ReadField(VEHICLE_FIELDS, &scratch, static_cast<int32_t>(sizeof(scratch)), save);
    char name[DEF_NAME_SIZE];
    SaveGame_ReadString(name, sizeof(name), save);
    uint8_t has = 0;
    MemFile_ReadData(save, sizeof(has), &has);
    if (save->failed) {
      G_ReleaseSavedFields(VEHICLE_FIELDS, &scratch);
      G_SaveError(0, "VEH_RestoreVehicles: the save ends inside vehicle slot %d", slot);
    }
    if (has > 1) refuse(&scratch, slot, "physics flag");
    if (!scratch.ent) refuse(&scratch, slot, "entity");
    if (!live.ent) {
      // A vehicle the level made after its spawn is not in the level the
      // load starts from, and the save keeps no entity to make it again:
      // its record is passed over.
      G_ReleaseSavedFields(VEHICLE_FIELDS, &scratch);
      if (has) skipPhysicsVehicle(save, slot);
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "VEH_RestoreVehicles: vehicle slot %d is empty in the loaded level\n", slot);
      continue;
    }
    if (scratch.ent != live.ent) refuse(&scratch, slot, "entity");
    const int32_t defIndex = defIndexOfName(name);
    if (!defIndex) refuse(&scratch, slot, "definition name");
    if (!veh_module.defs[defIndex]) veh_module.defs[defIndex] = VEH_LoadVehicleDef(name, defIndex);
    const VehicleDef* def = veh_module.defs[defIndex];
    if (!def || def->type < 0 || def->type >= VEH_TYPE_COUNT) refuse(&scratch, slot, "definition");
    const int32_t graph = VEH_DefSteeringGraphIndex(def);
    if (def->phys.physicsEnabled && (graph < -1 || graph >= veh_module.steeringGraphCount))
      refuse(&scratch, slot, "steering-graph index");
    if (const char* what = badValue(scratch)) refuse(&scratch, slot, what);
    // The physics vehicle the spawn made must be there exactly when the
    // save has one to lay over it.
    if ((has != 0) != (live.physVehicle != nullptr)) refuse(&scratch, slot, "physics vehicle");

    PhysVehicle* spawned = live.physVehicle;
    G_ReleaseSavedFields(VEHICLE_FIELDS, &live);
    std::memcpy(&live, &scratch, sizeof(live));
    live.defIndex = defIndex;
    live.heliControl.entity = nullptr;
    live.physVehicle = nullptr;
    live.ent->vehState.vehicleIndex = defIndex * VEH_INDEX_DEF_FACTOR + slot;
    if (has) {
      // Over a world restored from the save the saved body is the vehicle's
      // own by the save; over the spawned world it must be the one the
      // spawn gave this vehicle, or it would drive another entity's body.
      const bool restoredWorld = Phys_IsLoadBetweenPhases();
      const PhysObjHandle body = PhysVeh_ReleaseForLoad(spawned);
      PhysVehicle* pv = PhysVeh_Load(save, &def->phys, VEH_GetDefGraph(defIndex));
      live.physVehicle = pv;
      if ((!restoredWorld && pv->body != body) || pv->entnum != static_cast<int32_t>(live.ent->number))
        G_SaveError(1, "VEH_RestoreVehicles: vehicle slot %d names body %u of entity %d, not its own", slot,
                    Phys_ObjGetSaveNumber(PHYS_ID_SERVER, pv->body), pv->entnum);
    }
    // The save keeps no entities: the loaded level's entity stands where the
    // vehicle was, so the next frame starts from the saved pose.
    VEH_UpdateEntityPose(live.ent, live.origin, live.velocity, live.angles);
    // Nor its think: the spawn gave the entity its first think, which would
    // stand it on its wheels from the spawn's pose again (and is due by the
    // clock of the load's own start). A map's vehicle had its first think
    // in the first frame of its level, before any save could be written, so
    // the loaded vehicle goes on with the think of every frame, due at the
    // next frame as it was; what the first think set up is in the record.
    GameEntity* ent = live.ent;
    if (ent->handler == ENT_HANDLER_VEHICLE_NEW) {
      ent->handler = ENT_HANDLER_VEHICLE;
      ent->nextthink = G_GetTime() + VEH_THINK_INTERVAL_MS;
    }
  }
  // The contact handler of the server world goes in again with the world
  // restored.
  Phys_SetServerVehicleContactHandler(VEH_PhysicsCollision);
}

void VEH_InstallSaveHooks() {
  static const GVehicleSaveHooks row{.savePhysicsVehicles = VEH_SaveVehicles,
                                     .loadPhysicsVehicles = VEH_RestoreVehicles};
  G_SetVehicleSaveHooks(&row);
}
