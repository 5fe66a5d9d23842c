// The vehicle entity's code fields ("veh_speed" and its siblings), the
// global vehicle script functions (counts, lists, precache, spawn) and the
// spawning of vehicles from vehicle spawner entities.
#include "vehicle/veh_script_fields.h"

#include <cstring>

#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_scr_classes.h"
#include "game/g_scr_fields.h"
#include "game/g_sentry.h"
#include "game/g_spawn.h"
#include "script/scr_const_strings.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"

namespace {

// Script reads and writes of the vehicle fields go through one table, whose row number is both the
// field's registered selector and the index used on access. A row's own getter or setter runs if
// it has one, otherwise the value is moved generically by offset. The rest creates and lists
// vehicles: a spawner entity holds a definition index and makes a vehicle from copies of its own
// fields, while the spawn function builds one from script arguments. Both ways end in
// VEH_InitEntity, which runs after the entity's own fields are set.
constexpr float MPH_TO_UNITS = PHYSVEH_MPH_TO_IPS;
// One mile per hour is 17.6 inches per second and this is its inverse, so a speed of 176 units
// reads as 10.
constexpr float UNITS_TO_MPH = 0.056818184f;

// A row without a getter or setter uses the offset and type instead. Rows that have both leave the
// offset at 0, so removing either function would send the access to the start of the Vehicle.
struct VehicleField {
  const char* name;
  uint32_t offset;  // read or written generically when there is no getter or setter
  ScrFieldType type;
  void (*setter)(Vehicle* veh);
  void (*getter)(Vehicle* veh);
};

// Fills the setter slot of fields that must not be written; an empty slot would select the generic
// write.
void readOnly(Vehicle*) { Scr_Error(); }

void getSpeed(Vehicle* veh) { Scr_AddFloat(veh->speed * UNITS_TO_MPH); }
void getPathSpeed(Vehicle* veh) { Scr_AddFloat(veh->pathSpeed * UNITS_TO_MPH); }

// "forward" 0, "reverse" 1, anything else a script error (-1).
int32_t direction() {
  // The error is raised here, so callers only test for a negative result and leave their field
  // alone. The comparison is case-sensitive.
  const char* text = Scr_GetString(0);
  if (!std::strcmp(text, "forward")) return 0;
  if (!std::strcmp(text, "reverse")) return 1;
  Scr_Error();
  return -1;
}

void getTransmission(Vehicle* veh) { Scr_AddString(veh->transmission ? "reverse" : "forward"); }
void setTransmission(Vehicle* veh) {
  const int32_t value = direction();
  if (value < 0) return;
  // The time marks the last real change. Setting the direction the vehicle already has doesn't
  // restart it.
  if (veh->transmission != static_cast<uint32_t>(value)) {
    veh->transmission = static_cast<uint32_t>(value);
    veh->transmissionTime = G_GetTime();
  }
}

void getPathDir(Vehicle* veh) { Scr_AddString(veh->pathDirection ? "reverse" : "forward"); }
void setPathDir(Vehicle* veh) {
  const int32_t value = direction();
  if (value >= 0) veh->pathDirection = static_cast<uint32_t>(value);
}

void getPathType(Vehicle* veh) {
  // A path type other than 0 or 1 pushes nothing.
  if (veh->pathType == 0) Scr_AddString("follow");
  else if (veh->pathType == 1) Scr_AddString("constrained");
}
void setPathType(Vehicle* veh) {
  const char* text = Scr_GetString(0);
  if (!std::strcmp(text, "constrained")) {
    veh->pathType = 1;
    // The path type and the move mode change together, but only between the two path modes. A
    // vehicle in another mode, such as under a player, keeps its mode and only has its type
    // stored.
    if (veh->moveMode == VEH_MODE_PATH_FOLLOW) veh->moveMode = VEH_MODE_PATH_DRIVE;
  } else if (!std::strcmp(text, "follow")) {
    // Following needs a physics vehicle. The test comes before any store, so a failed call changes
    // nothing.
    if (!veh->physVehicle) {
      Scr_Error();
      return;
    }
    veh->pathType = 0;
    if (veh->moveMode == VEH_MODE_PATH_DRIVE) {
      veh->moveMode = VEH_MODE_PATH_FOLLOW;
      // Entering follow mode starts at full throttle; a script can lower it afterwards through
      // veh_throttle, which is accepted only in this mode.
      veh->throttle = 1.0f;
    }
  } else {
    Scr_Error();
  }
}

void getTopSpeed(Vehicle* veh) {
  // Reading without a physics vehicle gives 0, while writing is an error.
  Scr_AddFloat(veh->physVehicle ? PhysVeh_GetMaxSpeed(veh->physVehicle) * UNITS_TO_MPH : 0.0f);
}
void setTopSpeed(Vehicle* veh) {
  if (!veh->physVehicle) {
    Scr_Error();
    return;
  }
  const float speed = Scr_GetFloat(0) * MPH_TO_UNITS;
  // The negated test also catches NaN, which would pass a plain check for speed < 0.
  if (!(speed >= 0.0f)) {
    Scr_Error();
    return;
  }
  PhysVeh_SetMaxSpeed(veh->physVehicle, speed);
}

void setBrake(Vehicle* veh) {
  if (!veh->physVehicle) {
    Scr_Error();
    return;
  }
  const float value = Scr_GetFloat(0);
  // The brake is a fraction from 0 to 1, and a refused value leaves the old one.
  if (!(value >= 0.0f && value <= 1.0f)) {
    Scr_Error();
    return;
  }
  veh->brake = value;
}

void setThrottle(Vehicle* veh) {
  if (!veh->physVehicle || veh->moveMode != VEH_MODE_PATH_FOLLOW) {
    Scr_Error();
    return;
  }
  const float value = Scr_GetFloat(0);
  // Unlike the brake, the throttle has no upper limit, so 1.5 is accepted.
  if (!(value >= 0.0f)) {
    Scr_Error();
    return;
  }
  veh->throttle = value;
}

// The row number becomes part of the registered selector, so registration and lookup must see the
// same order. Brake and throttle check their writes but are read generically through their
// offsets.
constexpr VehicleField VEHICLE_FIELDS[] = {
    {"veh_speed", 0, F_FLOAT, readOnly, getSpeed},
    {"veh_pathspeed", 0, F_FLOAT, readOnly, getPathSpeed},
    {"veh_transmission", 0, F_STRING, setTransmission, getTransmission},
    {"veh_pathdir", 0, F_STRING, setPathDir, getPathDir},
    {"veh_pathtype", 0, F_STRING, setPathType, getPathType},
    {"veh_topspeed", 0, F_FLOAT, setTopSpeed, getTopSpeed},
    {"veh_brake", offsetof(Vehicle, brake), F_FLOAT, setBrake, nullptr},
    {"veh_throttle", offsetof(Vehicle, throttle), F_FLOAT, setThrottle, nullptr},
};
constexpr uint32_t VEHICLE_FIELD_COUNT = sizeof(VEHICLE_FIELDS) / sizeof(VEHICLE_FIELDS[0]);

void getField(GameEntity* ent, uint32_t row) {
  if (!ent->vehicle || row >= VEHICLE_FIELD_COUNT) return;
  VEH_GetScriptField(ent->vehicle, row);
}

bool setField(GameEntity* ent, uint32_t row) {
  // False tells the caller that nothing was written, because the entity has no vehicle or the row
  // is out of range.
  if (!ent->vehicle || row >= VEHICLE_FIELD_COUNT) return false;
  VEH_SetScriptField(ent->vehicle, row);
  return true;
}

// An argument that must be a player: a script error otherwise (null).
GameEntity* playerArg(uint32_t index) {
  GameEntity* ent = Scr_GetEntity(index);
  // An entity counts as a player when it has a client.
  if (!ent || !ent->client) {
    Scr_Error();
    return nullptr;
  }
  return ent;
}

void noArguments() {
  // Only raises the error. The callers don't test for it and go on to build their array if
  // Scr_Error returns.
  if (Scr_GetNumParam() != 0) Scr_Error();
}

}  // namespace

void VEH_AddScriptFields(uint32_t (*canonicalOf)(const char* text)) {
  for (uint32_t i = 0; i < VEHICLE_FIELD_COUNT; ++i) {
    const ScrString name = ScrString_Intern(VEHICLE_FIELDS[i].name, 0);
    const char* text = VEHICLE_FIELDS[i].name;
    // The selector combines the vehicle marker with the row number, which is how a later access
    // finds its row. Without a canonicalOf function the name is resolved by Scr_GetCanonicalName.
    Scr_AddClassField(SCR_CLASS_ENTITY, name, canonicalOf ? canonicalOf(text) : Scr_GetCanonicalName(text),
                      FIELD_SELECTOR_VEHICLE | i);
    // Gives back the reference taken by the intern call above.
    ScrString_RemoveRefToString(name);
  }
}

void VEH_GetScriptField(Vehicle* veh, uint32_t row) {
  if (row >= VEHICLE_FIELD_COUNT) return;
  const VehicleField& f = VEHICLE_FIELDS[row];
  if (f.getter) f.getter(veh);
  else Scr_GetGenericField(veh, f.type, f.offset);
}

void VEH_SetScriptField(Vehicle* veh, uint32_t row) {
  if (row >= VEHICLE_FIELD_COUNT) return;
  const VehicleField& f = VEHICLE_FIELDS[row];
  if (f.setter) f.setter(veh);
  else Scr_SetGenericField(veh, f.type, f.offset);
}

void VEH_InstallFieldTable() {
  // Static because its address is handed to the entity code, so it has to outlive this call.
  static const EntityFieldTableHooks table{getField, setField};
  G_SetEntityFieldTable(FIELD_SELECTOR_VEHICLE, &table);
  G_SetEntityFieldRegistrar(FIELD_SELECTOR_VEHICLE, [] { VEH_AddScriptFields(); });
}

void VEH_RemoveFieldTable() {
  // Undoes both registrations of VEH_InstallFieldTable; clearing only one would leave the other in
  // force.
  G_SetEntityFieldTable(FIELD_SELECTOR_VEHICLE, nullptr);
  G_SetEntityFieldRegistrar(FIELD_SELECTOR_VEHICLE, nullptr);
}

// ---- spawners -------------------------------------------------------------------------

void VEH_InitSpawner(GameEntity* ent, const char* defName) {
  // The spawner is a marker only: it has no contents to collide with and is not sent to clients.
  ent->clipmask = 0;
  ent->contents = 0;
  ent->svFlags = SVF_NOCLIENT;
  ent->eType = ET_VEHICLE_SPAWNER;
  G_CacheEntType(ent);
  // Below any game time, so that a spawn at time 0 still passes the test in VEH_SpawnFromSpawner.
  ent->lastSpawnTime = -1;
  // The spawner keeps its definition index where a vehicle keeps its own.
  ent->vehState.vehicleIndex = VEH_GetDefIndex(defName);
}

GameEntity* VEH_SpawnFromSpawner(GameEntity* spawner, ScrString targetname, GameEntity* owner) {
  const int32_t now = G_GetTime();
  // A spawner makes at most one vehicle per game time. A second call at time 5000 returns null,
  // and one at 5050 works again.
  if (spawner->lastSpawnTime >= now) return nullptr;
  spawner->lastSpawnTime = now;
  const VehicleDef* def = VEH_GetVehicleDef(spawner->vehState.vehicleIndex);
  GameEntity* ent = G_Spawn();
  G_CopySpawnFields(ent, spawner);
  if (Scr_IsSystemActive()) G_CopyScriptVariables(ent, spawner);
  // The flag came along with the copied fields and would mark the new vehicle as a spawner too.
  ent->spawnflags &= ~VEH_SPAWNFLAG_SPAWNER;
  // Set after the copy, which would otherwise put the spawner's own name back.
  ScrString_Set(&ent->targetname, targetname);
  VEH_InitEntity(ent, def && def->name ? def->name : "", owner, 0);
  // The spawner's waiting scripts receive the new vehicle as the notify's argument, once it is
  // fully initialised.
  if (Scr_IsSystemActive()) {
    Scr_AddEntity(ent);
    Scr_Notify(spawner, scr_const.spawned, 1);
  }
  return ent;
}

void VehScr_SpawnFromSpawner(ScrEntRef self, uint32_t) {
  GameEntity* spawner = Scr_EntRefClass(self) == 0 ? G_GetEntity(Scr_EntRefNum(self)) : nullptr;
  if (!spawner || spawner->eType != ET_VEHICLE_SPAWNER || spawner->classname != scr_const.script_vehicle) {
    Scr_Error();
    return;
  }
  const ScrString targetname = Scr_GetNumParam() > 0 ? Scr_GetConstString(0) : 0;
  GameEntity* owner = nullptr;
  // A bad owner has already raised its error in playerArg, so the method returns before anything
  // is spawned.
  if (Scr_GetNumParam() > 1 && !(owner = playerArg(1))) return;
  // Nothing is pushed when the spawner has already been used at this game time.
  if (GameEntity* ent = VEH_SpawnFromSpawner(spawner, targetname, owner)) Scr_AddEntity(ent);
}

// ---- script functions -----------------------------------------------------------------

void GScr_VehGetSpawnerArray(ScrEntRef, uint32_t) {
  noArguments();
  Scr_MakeArray();
  // Spawners are recognised by entity type, so the search runs over the entity slots and not the
  // vehicle pool.
  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (!ent || !ent->inUse || ent->eType != ET_VEHICLE_SPAWNER) continue;
    Scr_AddEntity(ent);
    Scr_AddArray();
  }
}

void GScr_VehGetCount(ScrEntRef, uint32_t) {
  int32_t count = 0;
  // A vehicle slot is in use exactly when it has an entity.
  for (const Vehicle& veh : veh_module.vehicles) count += veh.ent ? 1 : 0;
  Scr_AddInt(count);
}

void GScr_VehPrecache(ScrEntRef, uint32_t) {
  // New definitions need new configstrings, which only the level's
  // initialisation may add.
  if (!G_GetLevel()->initializing) {
    Scr_Error();
    return;
  }
  // The index is not needed; the call is made so that the definition is known before play starts.
  VEH_GetDefIndex(Scr_GetString(0));
}

void GScr_VehSpawn(ScrEntRef, uint32_t) {
  const char* model = Scr_GetString(0);
  const ScrString targetname = Scr_GetConstString(1);
  const ScrString defName = Scr_GetConstString(2);
  float origin[3], angles[3];
  Scr_GetVector(3, origin);
  Scr_GetVector(4, angles);
  GameEntity* owner = nullptr;
  // Checked before G_Spawn, so that a bad owner leaves no half-made entity behind.
  if (Scr_GetNumParam() > 5 && !(owner = playerArg(5))) return;
  GameEntity* ent = G_Spawn();
  // Both class names must be set, and this is also the class that VehScr_SpawnFromSpawner demands
  // of a spawner.
  ScrString_Set(&ent->classname, scr_const.script_vehicle);
  ScrString_Set(&ent->codeClassname, scr_const.script_vehicle);
  G_SetModel(ent, model);
  ScrString_Set(&ent->targetname, targetname);
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
  // Model, name, origin and angles are in place before this call, as they are for a vehicle copied
  // from a spawner.
  VEH_InitEntity(ent, ScrString_GetText(defName), owner, 0);
  Scr_AddEntity(ent);
}

void GScr_VehGetArray(ScrEntRef, uint32_t) {
  noArguments();
  Scr_MakeArray();
  for (const Vehicle& veh : veh_module.vehicles) {
    // Skips free slots and any vehicle whose entity is a spawner; GScr_VehGetCount leaves out only
    // the free slots, so the two can differ.
    if (!veh.ent || veh.ent->eType == ET_VEHICLE_SPAWNER) continue;
    Scr_AddEntity(veh.ent);
    Scr_AddArray();
  }
}
