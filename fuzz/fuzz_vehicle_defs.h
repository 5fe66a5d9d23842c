// Vehicle definitions linked into a zone of their own, as a level's zone
// links them, for the fuzz targets that restore saved vehicles.
#pragma once

#include <cstdint>

#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_link.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "platform/win/sys_threads.h"

inline void FuzzLinkVehicleDefinitions(const char* zoneName, VehicleDef* defs, const char* const* names,
                                       const int32_t* types, int32_t count) {
  Sys_DatabaseCompleted(false);
  DB_InitPools();
  DB_InitZones();
  const uint16_t zone = DB_AddZoneRecord(zoneName, 0x4);
  DB_SetLoadMode(DB_ZONE_LOAD_SYNC);
  DB_SetCurrentZoneIndex(zone);
  for (int32_t i = 0; i < count; ++i) {
    defs[i].name = names[i];
    defs[i].type = types[i];
    defs[i].health = 100;
    XAssetHeader header{&defs[i]};
    DBExclusiveScope exclusive;
    DB_LinkXAssetEntry(ASSET_TYPE_VEHICLE, &header);
  }
  {
    DBExclusiveScope exclusive;
    DB_ApplyPendingOverrides(false);
  }
  DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
  DB_SetCurrentZoneIndex(0);
}
