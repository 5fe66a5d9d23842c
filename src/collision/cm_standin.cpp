// Recording stand-in of the collision model.
#include "collision/cm_public.h"
#include "collision/cm_standin.h"

#include <cstdio>
#include <cstring>

#include "core/calllog.h"

namespace {

struct CmState {
  char mapName[64];
  CM_SplineTable splines;
  const void* sphereTree;
  alignas(16) unsigned char globalCopy[COLMAP_RECORD_SIZE];
};
CmState cm;

}  // namespace

void CM_LoadMap(const char* name) {
  CallLog_Recordf("CM_LoadMap %s", name ? name : "");
  std::snprintf(cm.mapName, sizeof(cm.mapName), "%s", name ? name : "");
}

const char* CM_GetCurrentMapName() { return cm.mapName; }

void CM_ClearMapRecord(ColMap* header) {
  CallLog_Record("CM_ClearMapRecord");
  if (!header) return;
  // The name pointer (first 8 bytes) survives so the entry keeps its name.
  std::memset(reinterpret_cast<unsigned char*>(header) + 8, 0, COLMAP_RECORD_SIZE - 8);
}

ColMap* CM_GetColMapGlobalCopy() { return reinterpret_cast<ColMap*>(cm.globalCopy); }

void* CM_GetColMapGlobalCollisionTables() { return cm.globalCopy + COLMAP_COLLISION_TABLES_OFFSET; }

CM_SplineTable CM_GetSplineTable() { return cm.splines; }

const void* CM_GetSphereTree() { return cm.sphereTree; }

void CM_StandInSetSplineTable(uint16_t count, const void* splines) {
  cm.splines.count = splines ? count : 0;
  cm.splines.splines = splines;
}

void CM_StandInSetSphereTree(const void* tree) { cm.sphereTree = tree; }

void CM_StandInReset() { cm = CmState{}; }
