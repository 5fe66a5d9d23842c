// Vehicle definitions and their graphs, the spawns of vehicle classnames,
// the set-up of an entity as a vehicle, collision brushes, the release of a
// vehicle and the vehicles' part of level start and end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bgame/bg_trajectory.h"
#include "collision/cm_public.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_spawn.h"
#include "game/g_weapon.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_script_fields.h"
#include "vehicle/veh_physveh.h"

namespace {

// Turns entities into working vehicles and takes them down again. The map spawn routine reads the
// entity's keys and leads to VEH_InitEntity, which finds the definition, checks the model, claims
// a record from the fixed pool in veh_module and fills in tags, pose and, where the definition
// asks for it, a physics vehicle. A record counts as free while its ent is null, and allocation,
// release and level start all rely on that. Collision brushes are carried by separate collmap
// entities and matched by model name; map vehicles leave that step to VEH_AttachAllCollmaps.
constexpr const char* DEFAULT_VEHICLE = "defaultvehicle";
constexpr const char* COLLMAP_CLASSNAME = "script_vehicle_collmap";
constexpr const char* GRAPH_FILE_FORMAT = "vehicle/%s";
constexpr size_t GRAPH_FILE_NAME_SIZE = 256;
constexpr float DEF_GRAPH_SCALE = 80.0f;
constexpr float STEERING_GRAPH_SCALE = 1.0f;
// Server flag of entities with model hit boxes; of entities never sent.
constexpr uint8_t SVF_VEHICLE = SVF_MODEL_HITBOXES;
constexpr int32_t FIRST_THINK_DELAY_MS = 50;

// The position in this list is the index into veh->tagBones, so the order must not change on its
// own.
constexpr const char* TAG_NAMES[7] = {"tag_player", "tag_detach", "tag_popout",   "tag_body",
                                      "tag_turret", "tag_turret_base", "tag_barrel"};
// The position is the index into veh->flashTagBones, which VEH_FLASH_TAG and VEH_FLASH_TAG_2 also
// use.
constexpr const char* FLASH_TAG_NAMES[5] = {"tag_flash", "tag_flash_11", "tag_flash_2", "tag_flash_22",
                                            "tag_flash_3"};

// The vehicle-name configstring index of a name: registered while the
// level starts or spawns, only found afterwards (0 when absent).
int32_t vehicleIndex(const char* name) {
  // Index 0 stands for no vehicle, so a null or empty name gives the same answer as one that is
  // not found.
  if (!name || !name[0]) return 0;
  const LevelLocals* level = G_GetLevel();
  const bool create = level->spawning || level->initializing;
  return G_FindConfigstringIndex(name, VEH_CS_VEHICLES, VEH_MAX_DEFS, create, "vehicle");
}

bool isWheeled(int32_t type) { return type == VEH_TYPE_CAR || type == VEH_TYPE_PHYS_CAR; }
// Other counts, such as 5 when one tag of a six-wheeled model is missing, make VEH_CheckModelTags
// fall back to the default model.
bool acceptedWheelCount(int32_t n) { return n == 4 || n == 6; }

void loadGraph(GraphFloat* graph, const char* name, float scale) {
  char file[GRAPH_FILE_NAME_SIZE];
  std::snprintf(file, sizeof(file), GRAPH_FILE_FORMAT, name);
  GraphFloat_Load(graph, file, scale);
}

// The shared steering graph of a physics definition: one already loaded
// under the same file name, else the next of the two.
void loadSteeringGraph(VehicleDef* def) {
  // Written first, so that a definition without a graph name ends with -1 and not with an index
  // left from an earlier load.
  VEH_DefWrite<int32_t>(def, VEH_DEF_STEERING_GRAPH_INDEX, -1);
  if (!def->steeringGraphName) return;
  char file[GRAPH_FILE_NAME_SIZE];
  std::snprintf(file, sizeof(file), GRAPH_FILE_FORMAT, def->steeringGraphName);
  for (int32_t i = 0; i < veh_module.steeringGraphCount; ++i) {
    if (!std::strcmp(veh_module.steeringGraphs[i].name, file)) {
      VEH_DefWrite<int32_t>(def, VEH_DEF_STEERING_GRAPH_INDEX, i);
      return;
    }
  }
  // Com_Error does not return, so the slot taken below stays inside the array.
  if (veh_module.steeringGraphCount == VEH_MAX_STEERING_GRAPHS)
    Com_Error(ERR_POPUP, "Exceeded max number of steering graphs.  Max is %d\n", VEH_MAX_STEERING_GRAPHS);
  const int32_t slot = veh_module.steeringGraphCount;
  GraphFloat_Load(&veh_module.steeringGraphs[slot], file, STEERING_GRAPH_SCALE);
  VEH_DefWrite<int32_t>(def, VEH_DEF_STEERING_GRAPH_INDEX, slot);
  // The count goes up only after the graph is loaded and its index is stored in the definition.
  ++veh_module.steeringGraphCount;
}

void setModel(GameEntity* ent, const char* name) { ent->modelIndex = static_cast<uint16_t>(G_ModelIndex(name)); }

// The entity's bounds from its model, when the model has geometry.
void setBoundsFromModel(GameEntity* ent) {
  float b[6];
  // An entity without a model, or with a model that has no bounds, keeps the box it had.
  if (!ent->modelIndex || !G_ModelHasBounds(ent->modelIndex, b)) return;
  for (int i = 0; i < 3; ++i) {
    // The six floats are the midpoint followed by the half size, not a minimum and a maximum.
    ent->box.midPoint[i] = b[i];
    ent->box.halfSize[i] = b[3 + i];
  }
}

// The brush model a collmap carries: its "model" key "*<index>".
uint32_t brushModelOf(const SpawnVars* vars) {
  const char* model = vars ? G_SpawnVarString(vars, "model", "") : "";
  // Only names such as "*12" refer to a brush model, here number 12. Other names give 0, which
  // VEH_AttachCollmap takes as nothing to attach.
  if (model[0] != '*') return 0;
  const long index = std::strtol(model + 1, nullptr, 10);
  // strtol gives 0 when no digits follow the star, so such a name is refused together with 0
  // itself, negative numbers and indexes the collision map does not have.
  return index > 0 && CM_IsModelIndexValid(static_cast<uint32_t>(index)) ? static_cast<uint32_t>(index) : 0;
}

}  // namespace

// ---- definitions -------------------------------------------------------------------

VehicleDef* VEH_LoadVehicleDef(const char* name, int32_t defIndex) {
  VehicleDef* def = static_cast<VehicleDef*>(DB_FindAssetHeader(ASSET_TYPE_VEHICLE, name, false).data);
  if (!def) return nullptr;
  // The type picks a row of the per-type table: asset data outside it is
  // refused here rather than read past the table every frame.
  if (def->type < 0 || def->type >= VEH_TYPE_COUNT)
    Com_Error(ERR_DROP, "Vehicle %s has type %d; vehicle types are 0 to %d\n", name, def->type, VEH_TYPE_COUNT - 1);
  // Called for its effect, as the result is dropped: the weapon is looked up with the definition,
  // before a vehicle needs it.
  if (def->weapon && def->weapon->name) G_GetWeaponForName(def->weapon->name);
  if (!def->phys.physicsEnabled) return def;
  // Each definition index has its own graph slot, while steering graphs are shared between
  // definitions and found by file name.
  loadGraph(&veh_module.defGraphs[defIndex], def->phys.graphName ? def->phys.graphName : "", DEF_GRAPH_SCALE);
  loadSteeringGraph(def);
  return def;
}

int32_t VEH_GetDefIndex(const char* name) {
  const int32_t index = vehicleIndex(name);
  // The definition is loaded on first use and kept. If loading gives null the slot stays empty,
  // the next call tries again, and the index is returned all the same, so callers have to check
  // the definition itself.
  if (index > 0 && index < VEH_MAX_DEFS && !veh_module.defs[index])
    veh_module.defs[index] = VEH_LoadVehicleDef(name, index);
  return index;
}

void VEH_ClearDefs() {
  for (VehicleDef*& def : veh_module.defs) def = nullptr;
  // Definitions hold indexes into the steering graphs, so both are dropped together; loading a
  // definition again writes a fresh index.
  veh_module.steeringGraphCount = 0;
}

// ---- spawning ------------------------------------------------------------------------

void VEH_SpawnScriptVehicle(GameEntity* ent, const SpawnVars* vars) {
  const char* name = vars ? G_SpawnVarString(vars, VEH_SPAWN_KEY_DEFINITION, "") : "";
  // The model key counts only when the entity has no model yet. Names beginning with a star are
  // brush models and are not looked up as vehicle models.
  if (!ent->modelIndex && vars) {
    const char* model = G_SpawnVarString(vars, "model", "");
    if (model[0] && model[0] != '*') setModel(ent, model);
  }
  // A spawner gets only the spawner set-up and takes no record from the vehicle pool.
  if (ent->spawnflags & VEH_SPAWNFLAG_SPAWNER) {
    VEH_InitSpawner(ent, name);
    return;
  }
  // The 1 puts off the collision brush, since the collmap entity may come later in the map than
  // the vehicle.
  VEH_InitEntity(ent, name, nullptr, 1);
}

void VEH_SpawnCollmap(GameEntity* ent, const SpawnVars* vars) {
  // A collmap has no contents of its own; it only holds the brush model number until a vehicle
  // copies it.
  ent->contents = 0;
  ent->eType = ET_VEHICLE_COLLMAP;
  ent->collisionModel = brushModelOf(vars);
}

Vehicle* VEH_AllocVehicle() {
  for (Vehicle& veh : veh_module.vehicles) {
    // The record is not claimed until the caller stores its ent; a second call before that would
    // return the same one.
    if (veh.ent) continue;
    std::memset(&veh, 0, sizeof(veh));
    // Zeroed memory would name node 0, a valid node, so the path position has to be reset after
    // the clear.
    VehPathPos_Reset(VEH_GetPathPos(&veh));
    return &veh;
  }
  Com_Error(ERR_DROP, "Hit max vehicle count [%d]\n", VEH_MAX_VEHICLES);
}

void VEH_CheckModelTags(GameEntity* ent, int32_t defIndex) {
  const int32_t defaultIndex = VEH_GetDefIndex(DEFAULT_VEHICLE);
  const VehicleDef* def = VEH_GetVehicleDef(defIndex);
  bool defaulted = false;
  if (defIndex != defaultIndex) {
    if (ent->modelIndex && G_IsModelDefault(ent->modelIndex)) {
      G_OverrideModel(ent->modelIndex, DEFAULT_VEHICLE);
      defaulted = true;
    }
  } else {
    setModel(ent, DEFAULT_VEHICLE);
    defaulted = true;
  }
  if (!def || !isWheeled(def->type)) return;
  if (acceptedWheelCount(VEH_CountWheelTags(ent))) return;
  // The default model is already in use here, so there is nothing left to fall back on and the
  // level is stopped.
  if (defaulted) Com_Error(ERR_DROP, "ERROR: default vehicle is missing a required tag!");
  setModel(ent, DEFAULT_VEHICLE);
  const VehicleDef* fallback = VEH_GetVehicleDef(defaultIndex);
  // The default model is tested for wheels when its own definition is wheeled or could not be
  // found.
  const bool fallbackWheeled = !fallback || isWheeled(fallback->type);
  if (fallbackWheeled && !acceptedWheelCount(VEH_CountWheelTags(ent)))
    Com_Error(ERR_DROP, "ERROR: default vehicle is missing a required tag!");
}

void VEH_InitTags(Vehicle* veh) {
  const GameEntity* ent = veh->ent;
  // A tag the model lacks has a negative index, which later code tests for. The model must be
  // final by now, because the indexes belong to its skeleton.
  for (int32_t i = 0; i < 7; ++i) veh->tagBones[i] = VEH_GetBoneIndex(ent, TAG_NAMES[i]);
  for (int32_t i = 0; i < 5; ++i) veh->flashTagBones[i] = VEH_GetBoneIndex(ent, FLASH_TAG_NAMES[i]);
  for (int32_t i = 0; i < VEH_WHEEL_COUNT; ++i) veh->wheelTagBones[i] = VEH_GetBoneIndex(ent, VEH_WHEEL_TAG_NAMES[i]);
}

void VEH_InitPose(Vehicle* veh) {
  // Clears a span of bytes inside the record, so the offset and size have to follow the layout of
  // Vehicle. Values stored in that span before this call are lost.
  std::memset(reinterpret_cast<uint8_t*>(veh) + VEH_KINEMATIC_OFFSET, 0, VEH_KINEMATIC_SIZE);
  const GameEntity* ent = veh->ent;
  std::memcpy(veh->origin, ent->currentOrigin, sizeof(veh->origin));
  // The previous pose equals the current one, so a new vehicle does not appear to have moved.
  std::memcpy(veh->prevOrigin, ent->currentOrigin, sizeof(veh->prevOrigin));
  std::memcpy(veh->angles, ent->currentAngles, sizeof(veh->angles));
  std::memcpy(veh->prevAngles, ent->currentAngles, sizeof(veh->prevAngles));
  HelicopterControl& h = veh->heliControl;
  // These limits are set for each vehicle, whatever its type, so the helicopter code does not
  // start from zero rates.
  h.maxRates[0] = 45.0f;
  h.maxRates[1] = 90.0f;
  h.maxRates[2] = 45.0f;
  h.yawAccel = 25.0f;
  h.yawDecel = 15.0f;
  h.maxPitch = 25.0f;
  h.maxRoll = 25.0f;
  h.maxTiltAccel = 45.0f;
}

void VEH_CreatePhysicsVehicle(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  // Used without a null test because VEH_InitEntity stops the level when the definition is
  // missing.
  const VehicleDef* def = VEH_DefOf(veh);
  if (!def->phys.physPreset)
    Com_Error(ERR_DROP, "Cannot create a physics vehicle for a vehicle without a physPreset (vehicle: %s)", def->name);
  if (!G_GetModelPhysCollmap(ent->modelIndex)) {
    const ScrString model = G_ModelName(ent->modelIndex);
    Com_Error(ERR_DROP, "Cannot create a physics vehicle using a model without a phys collmap (model: %s)",
              model ? ScrString_GetText(model) : "");
  }
  PhysVehicle* pv = PhysVeh_Create(ent->currentOrigin, ent->currentAngles, ent->modelIndex, ent->number, &def->phys,
                                   VEH_GetDefGraph(veh->defIndex));
  if (!pv) Com_Error(ERR_DROP, "Unable to create physics vehicle");
  veh->physVehicle = pv;
  for (int32_t w = 0; w < VEH_WHEEL_COUNT; ++w) {
    // Wheels without a tag are skipped, so a car with four wheels leaves the other slots unset.
    // The tag indexes come from VEH_InitTags, which must have run.
    if (veh->wheelTagBones[w] < 0) continue;
    float pos[3];
    VEH_GetWheelTagPos(ent, w, pos);
    PhysVeh_SetWheel(pv, w, pos);
  }
  switch (def->type) {
    case VEH_TYPE_PHYS_CAR: PhysVeh_SetSteerLimits(pv, VEH_DefRateLimit(def, 2), VEH_DefRateLimit(def, 3)); break;
    case VEH_TYPE_11: PhysVeh_SetFlag40(pv); break;
    case VEH_TYPE_JETBIKE:
      PhysVeh_SetFlag100(pv);
      VEH_JetbikeState(veh)->driveScale = 1.0f;
      break;
    case VEH_TYPE_HOVER: PhysVeh_SetFlag200(pv); break;
    case VEH_TYPE_DIVEBOAT: PhysVeh_SetFlag400(pv); break;
    default: break;
  }
  // Setup comes last, after the wheels and the flags of the type, because it checks where the
  // wheels ended up.
  if (!PhysVeh_Setup(pv))
    Com_Error(ERR_DROP, "vehicle (entnum %i) (of type %s) has front wheels not sufficiently in front of back wheels",
              ent->number, def->name);
  // The contact handler is installed on the server world by VEH_Init.
}

void VEH_InitEntity(GameEntity* ent, const char* name, GameEntity*, int32_t deferCollmap) {
  bool full = true;
  // When the pool is full the entity is left as it was and no error is raised, whereas
  // VEH_AllocVehicle would stop the level. Callers can tell by ent->vehicle, which is not set.
  for (const Vehicle& v : veh_module.vehicles) full = full && v.ent != nullptr;
  if (full) return;
  const int32_t defIndex = VEH_GetDefIndex(name);
  VehicleDef* def = VEH_GetVehicleDef(defIndex);
  // A name no zone defines would leave the vehicle without a definition
  // for every routine that reads it.
  if (!def) Com_Error(ERR_DROP, "Vehicle definition '%s' not found\n", name ? name : "");
  ent->eType = ET_VEHICLE;
  // This may replace the model, so it has to come before the bounds, the tags and the physics
  // vehicle, which are all taken from it.
  VEH_CheckModelTags(ent, defIndex);
  Vehicle* veh = VEH_AllocVehicle();
  // Entity and record point at each other from here on, and setting veh->ent is what takes the
  // record out of the free pool.
  ent->vehicle = veh;
  veh->ent = ent;

  ent->health = def->health;
  ent->flags |= VEH_ENT_FLAGS;
  ent->takeDamage = 1;
  ent->active = 1;
  ent->clipmask = VEH_CLIPMASK;
  ent->nextthink = G_GetTime() + FIRST_THINK_DELAY_MS;
  ent->handler = ENT_HANDLER_VEHICLE_NEW;
  ent->s.eFlags = 0;
  ent->pos.trType = 1;
  ent->apos.trType = 1;
  ent->vehState.suspension = 0;
  ent->weapon = 0;
  if (def->weapon && def->weapon->name) ent->weapon = G_GetWeaponForName(def->weapon->name);
  // Added after the flags were cleared above; in the other order it would be lost.
  if (def->type == VEH_TYPE_PHYS_CAR) ent->s.eFlags |= VEH_EFLAG_PHYS_CAR;
  ent->svFlags = SVF_VEHICLE;
  ent->contents = VEH_CONTENTS | ((ent->spawnflags & VEH_SPAWNFLAG_USABLE) ? VEH_CONTENTS_USABLE : 0);
  // Bounds and contents are set before linking, so that the entity is linked with its final size.
  setBoundsFromModel(ent);
  G_LinkEntity(ent);

  veh->defIndex = defIndex;
  veh->moveMode = VEH_MODE_NONE;
  veh->heliControl.mode = 0;
  veh->waitSpeed = -1.0f;
  // Node 0 is a real node, so having no wait node or stop node has to be written as -1.
  veh->waitNode = -1;
  veh->stopNode = -1;
  veh->turretTargetEnt = VEH_NO_ENTITY;
  HelicopterControl& h = veh->heliControl;
  h.tiltSpeed = 1056.0f;
  h.turnBrakeScale = 0.5f;
  h.hoverRadius = 30.0f;
  h.hoverSpeed = 14.08f;
  h.hoverAccel = 8.8f;
  h.yawOvershoot = 0.1f;
  h.lastYawTarget = -1.0f;
  // Resets the whole block, so the index and the team have to be filled in after it.
  ent->vehState = EntityVehicleState{};
  // Packs the definition and the pool slot into one number: definition 3 in slot 5 gives 3 times
  // the factor plus 5. The two can be told apart as long as slots stay below the factor.
  ent->vehState.vehicleIndex = defIndex * VEH_INDEX_DEF_FACTOR + VEH_SlotOf(veh);
  ent->vehState.team = static_cast<int32_t>(veh->team);

  veh->hintIndex = def->useHint && def->useHint[0] ? static_cast<uint32_t>(G_HintStringIndex(def->useHint)) : 0;
  veh->interceptionsLeft = VEH_DefInterceptionCount(def);
  veh->nextInterceptionTime = G_GetTime();

  // Tags come before the physics vehicle, which needs the wheel indexes, and before the dual fire
  // check, which needs the flash tags.
  VEH_InitTags(veh);
  VEH_InitPose(veh);
  // The path position starts empty (the record was cleared).
  const float zero[3] = {};
  VEH_UpdateEntityPose(ent, ent->currentOrigin, zero, ent->currentAngles);
  if (def->phys.physicsEnabled) VEH_CreatePhysicsVehicle(veh);
  const int32_t dualFire = VEH_DefDualFire(def);
  // Both of these modes need two muzzles, so a model lacking either flash tag stops the level here
  // instead of failing at the first shot.
  if (dualFire == 1 || dualFire == 2) {
    if (veh->flashTagBones[VEH_FLASH_TAG] < 0)
      Com_Error(ERR_DROP, "Could not find %s on vehicle %s but is needed for dual fire\n", "tag_flash", def->name);
    if (veh->flashTagBones[VEH_FLASH_TAG_2] < 0)
      Com_Error(ERR_DROP, "Could not find %s on vehicle %s but is needed for dual fire\n", "tag_flash_2", def->name);
  }
  if (!deferCollmap) VEH_AttachCollmap(ent);
  // The sent vehicle block is filled from the spawn, not only from the
  // first think: a snapshot taken before it (the level's first one follows
  // its spawn step) gives the client the vehicle's definition, which the
  // client reads once, when the vehicle appears.
  VEH_PackClientVehicleState(ent);
  // Set last, when record, pose, physics and the sent block are all complete.
  veh->setUp = 1;
}

// ---- collision brushes ----------------------------------------------------------------

GameEntity* VEH_FindCollmapEntity(ScrString modelName) {
  if (!modelName) return nullptr;
  const char* want = ScrString_GetText(modelName);
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* e = G_GetEntity(i);
    // The classname must match exactly, while the targetname below is compared without regard to
    // case. The first match in entity order is taken.
    if (!e->inUse || !e->classname || std::strcmp(ScrString_GetText(e->classname), COLLMAP_CLASSNAME)) continue;
    if (e->targetname && !I_stricmp(ScrString_GetText(e->targetname), want)) return e;
  }
  return nullptr;
}

void VEH_AttachCollmap(GameEntity* ent) {
  const GameEntity* collmap = VEH_FindCollmapEntity(G_ModelName(ent->modelIndex));
  // A vehicle without a collmap, or with one that carries no brush model, keeps the box taken from
  // its model.
  if (!collmap || !collmap->collisionModel) return;
  // Taken out of the world before its bounds change and linked again afterwards, so that it is not
  // left filed under the old box.
  G_UnlinkEntity(ent);
  ent->collisionModel = collmap->collisionModel;
  ent->solid = SOLID_MODEL;
  float b[6];
  CM_GetModelBounds(ent->collisionModel, b);
  for (int i = 0; i < 3; ++i) {
    ent->box.midPoint[i] = b[i];
    ent->box.halfSize[i] = b[3 + i];
  }
  G_LinkEntity(ent);
  // These contents replace the ones from VEH_InitEntity, so the usable bit has to be added again
  // from the spawn flags. The entity is then linked once more with the new contents.
  ent->contents = VEH_CONTENTS_COLLMAP | ((ent->spawnflags & VEH_SPAWNFLAG_USABLE) ? VEH_CONTENTS_USABLE : 0);
  G_LinkEntity(ent);
}

void VEH_AttachAllCollmaps() {
  for (Vehicle& veh : veh_module.vehicles)
    if (veh.ent) VEH_AttachCollmap(veh.ent);
}

// ---- release ----------------------------------------------------------------------------

void VEH_FreeVehicle(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  // A second call for the same entity ends here, because the first one cleared its vehicle
  // pointer.
  if (!veh) return;
  ent->health = 0;
  // The strings are let go one by one, since VEH_AllocVehicle later wipes the record with memset
  // and would lose the handles without releasing them.
  for (ScrString& s : veh->scriptStrings) ScrString_Set(&s, 0);
  VehPathPos_ReleaseCopies(VEH_GetPathPos(veh));
  veh->turretTargetHandle = 0;
  ent->active = 0;
  ent->handler = ENT_HANDLER_VEHICLE_FREED;
  ent->nextthink = 0;
  ent->takeDamage = 0;
  ent->s.eFlags = 0;
  BG_SetTrajectoryType(&ent->pos, 0);
  BG_SetTrajectoryType(&ent->apos, 0);
  // Destroyed while the pointer is still held; the record is given back to the pool only after
  // that, by clearing its ent.
  if (veh->physVehicle) PhysVeh_Destroy(veh->physVehicle);
  veh->physVehicle = nullptr;
  veh->ent = nullptr;
  ent->vehicle = nullptr;
}

void VEH_EntityFreed(GameEntity* ent) {
  // Only an entity flagged as a turret target can be named in a record, so other entities skip the
  // search through the pool.
  if (!(ent->flags & VEH_ENT_FLAG_TURRET_TARGET)) return;
  for (Vehicle& veh : veh_module.vehicles) {
    if (!veh.ent || veh.turretTargetEnt != ent->number) continue;
    // Entity numbers are used again, so a number left here could make the turret aim at whatever
    // entity takes the slot next.
    veh.turretTargetEnt = VEH_NO_ENTITY;
    veh.turretTargetActive = 0;
  }
}

// ---- the level ----------------------------------------------------------------------------

void VEH_InitLevel() {
  VEH_GetDefIndex(DEFAULT_VEHICLE);
  // A level whose zones carry no vehicle content (and no placeholder model
  // to stand in for it) has nothing to register.
  if (DB_AssetExists(ASSET_TYPE_XMODEL, DEFAULT_VEHICLE)) G_ModelIndex(DEFAULT_VEHICLE);
  // This alone marks the records free; the rest of their contents is wiped when VEH_AllocVehicle
  // hands them out.
  for (Vehicle& veh : veh_module.vehicles) veh.ent = nullptr;
  PhysVeh_InitPool();
}

void VEH_ShutdownLevel() {
  // The path positions hold no string copies and there are no vehicle
  // path nodes yet: nothing else to release.
}
