// Hand-written parts of the collision map's loaders: the geometry pointers
// that are named like asset references in the temporary block, and the
// checks that the tables the loaders fill are the structures the collision
// model and the common world read.
#include "database/records/db_records.h"

#include "core/com_world.h"
#include "database/db_file.h"
#include "database/db_owner_hooks.h"

// The loaders' tables are the collision model's and the common world's
// structures byte for byte.
static_assert(sizeof(MapCollisionTables) == sizeof(CollisionGeometry));
static_assert(offsetof(MapCollisionTables, lists) == offsetof(CollisionGeometry, leafBrushNodeCount));
static_assert(offsetof(MapCollisionTables, aabbTrees) == offsetof(CollisionGeometry, aabbTreeCount));
static_assert(offsetof(MapCollisionTables, staticModelTree) == offsetof(CollisionGeometry, staticModelTreeSplit));
static_assert(offsetof(MapCollisionTables, brushData) == offsetof(CollisionGeometry, brushSideCount));
static_assert(offsetof(MapCollisionTables, mesh) == offsetof(CollisionGeometry, vertexCount));
static_assert(offsetof(MapCollisionTables, staticModels) == offsetof(CollisionGeometry, staticModelCount));
static_assert(offsetof(MapCollisionArrays, brushes) + 0x60 == offsetof(CollisionGeometry, brushes));
static_assert(offsetof(MapCollisionMesh, partitions) + 0xA0 == offsetof(CollisionGeometry, partitions));
static_assert(sizeof(MapCollisionIndexList) == sizeof(CmBrushTreeNode));
static_assert(sizeof(MapCollisionEntry48) == sizeof(CmBrush));
static_assert(offsetof(MapCollisionEntry48, edges) == offsetof(CmBrush, edges));
static_assert(sizeof(MapCollisionModelRef) == sizeof(CmStaticModel));
static_assert(sizeof(ColMapRecordRef) == sizeof(CmTrianglePartition));
static_assert(sizeof(CModelShared) == sizeof(CModel) && offsetof(CModelShared, geometry) == offsetof(CModel, geometry));
static_assert(sizeof(MapEntsTables) == sizeof(CmTriggerSet));
static_assert(offsetof(MapEntsTables, slabs) == offsetof(CmTriggerSet, slabs));
static_assert(sizeof(ColMapEntryRef) == sizeof(CmNode) && sizeof(ColMapNamedEntry) == sizeof(CmArea));
static_assert(sizeof(ComMapEntry) == sizeof(ComPrimaryLight));
static_assert(offsetof(ComMapEntry, direction) == offsetof(ComPrimaryLight, direction));
static_assert(offsetof(ComMapEntry, origin) == offsetof(ComPrimaryLight, origin));
static_assert(offsetof(ComMapEntry, radius) == offsetof(ComPrimaryLight, radius));
static_assert(offsetof(ComMapEntry, defName) == offsetof(ComPrimaryLight, defName));
static_assert(sizeof(ScriptableMapData) == sizeof(ColMap::scriptableMapData));
static_assert(sizeof(ColMapGroupData) == sizeof(ColMap::groupData));
static_assert(sizeof(MapEntsEntryData) == sizeof(MapEnts::entryData));

// The map's geometry: what follows is read and processed, then given up
// with the temporary block; the member (and the alias slot later models
// name it by) points at the collision model's own copy of the map's tables,
// which the map's install fills from the tables embedded in the record.
void DB_LoadColMapGeometry(ColMap* record) {
  // The record lies at a 4-aligned place: its pointer member is reached by
  // its offset, never through the structure.
  void* member = reinterpret_cast<uint8_t*>(record) + offsetof(ColMap, geometry);
  DBAssetRefLoad alias{};
  DB_PushStreamPos(XFILE_BLOCK_TEMP);
  if (DB_BeginAliasedArray(member, 4, sizeof(MapCollisionTables), &alias, DB_SLOT_COLLISION_TABLES)) {
    Load_MapCollisionTables(static_cast<MapCollisionTables*>(DB_ReadPointer(member)), false);
    DB_WritePointer(member, DB_GetCollisionHooks().globalCollisionTables);
  }
  DB_EndAliasedArray(member, &alias);
  DB_PopStreamPos();
}

// A model's geometry keeps what the reference names. Tables that followed
// here would lie in the temporary block, which is given up at the next
// pop and freed with the load: the model would point at freed memory, so
// such a zone is damaged.
void DB_LoadCModelGeometry(CModel* record) {
  void* member = reinterpret_cast<uint8_t*>(record) + offsetof(CModel, geometry);
  DBAssetRefLoad alias{};
  DB_PushStreamPos(XFILE_BLOCK_TEMP);
  if (DB_BeginAliasedArray(member, 4, sizeof(MapCollisionTables), &alias, DB_SLOT_COLLISION_TABLES)) DB_ReaderFatal();
  DB_PopStreamPos();
}
