// The physics vehicles of the level save. A loaded game starts from its
// map spawned afresh, so the vehicles the map makes are there again, each
// with a new physics vehicle on a body the spawn made in the same order:
// the saved records are laid over those, slot by slot.
#include <cstdint>
#include <cstring>

#include "core/memory/memfile.h"
#include "core/print.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"

void VEH_SavePhysicsVehicles(MemFile* save) {
  for (const Vehicle& veh : veh_module.vehicles) {
    const uint8_t has = veh.ent && veh.physVehicle ? 1 : 0;
    MemFile_WriteData(save, sizeof(has), &has);
    if (has) PhysVeh_Save(veh.physVehicle, save);
  }
}

void VEH_LoadPhysicsVehicles(MemFile* save) {
  for (int32_t slot = 0; slot < VEH_MAX_VEHICLES; ++slot) {
    uint8_t has = 0;
    MemFile_ReadData(save, sizeof(has), &has);
    if (save->failed) G_SaveError(0, "VEH_LoadPhysicsVehicles: the save ends at vehicle slot %d", slot);
    if (has > 1) G_SaveError(0, "VEH_LoadPhysicsVehicles: vehicle slot %d has flag %u", slot, has);
    if (!has) continue;
    Vehicle& veh = veh_module.vehicles[slot];
    if (!veh.ent || !veh.physVehicle) {
      // A vehicle the level made after its spawn is not in the level the
      // load starts from, and the save keeps no vehicle records to make it
      // again: its physics record is passed over.
      static PhysVehicle skipped;
      MemFile_ReadData(save, static_cast<int32_t>(sizeof(skipped)), &skipped);
      uint32_t number = 0;
      MemFile_ReadData(save, sizeof(number), &number);
      if (save->failed) G_SaveError(0, "VEH_LoadPhysicsVehicles: the save ends inside vehicle slot %d", slot);
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "VEH_LoadPhysicsVehicles: vehicle slot %d is empty in the loaded level\n",
                       slot);
      continue;
    }
    const PhysObjHandle body = PhysVeh_ReleaseForLoad(veh.physVehicle);
    veh.physVehicle = nullptr;
    const VehicleDef* def = VEH_DefOf(&veh);
    PhysVehicle* pv = PhysVeh_Load(save, &def->phys, VEH_GetDefGraph(veh.defIndex));
    veh.physVehicle = pv;
    // The body the save names must be this vehicle's: another one would
    // drive some other entity's body.
    if (pv->body != body || pv->entnum != static_cast<int32_t>(veh.ent->number))
      G_SaveError(0, "VEH_LoadPhysicsVehicles: vehicle slot %d names body %u of entity %d, not its own", slot,
                  Phys_ObjGetSaveNumber(PHYS_ID_SERVER, pv->body), pv->entnum);
  }
}
