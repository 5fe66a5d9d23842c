// Collision model: what the engine core and the asset database use of it.
// Until the real collision model arrives this is a recording stand-in that
// keeps only the current map's name, its spline table and sphere tree
// pointers, and the module-wide collision-map copy.
#pragma once

#include <cstdint>

struct ColMap;  // the loaded "col_map_sp" asset header (640 bytes)

// Size of the collision-map record and of the module-wide copy.
inline constexpr int32_t COLMAP_RECORD_SIZE = 640;
// Byte offset of the MapCollisionTables embedded in the module-wide copy.
inline constexpr int32_t COLMAP_COLLISION_TABLES_OFFSET = 16;

// Makes a map's collision data current (the spline table and the sphere tree
// read by the spline and sphere-tree queries come from it).
void CM_LoadMap(const char* name);
// Name of the current collision map ("" when none).
const char* CM_GetCurrentMapName();

// Release hook of col_map_sp: zero the 640-byte record except its name
// pointer (the first 8 bytes).
void CM_ClearMapRecord(ColMap* header);

// The collision model's module-wide 640-byte copy of the collision map
// (`ColMapGlobalCopy`); the collision-map loader stores the address of its
// embedded MapCollisionTables (byte 16) into the map it loads.
ColMap* CM_GetColMapGlobalCopy();
// Address of the MapCollisionTables embedded at byte 16 of that copy.
void* CM_GetColMapGlobalCollisionTables();

// The current map's spline table: u16 count and the array of 16-byte spline
// records (null with count 0 when no map is loaded).
struct CM_SplineTable {
  uint16_t count;
  const void* splines;
};
CM_SplineTable CM_GetSplineTable();
// The current map's sphere tree record, or null.
const void* CM_GetSphereTree();
