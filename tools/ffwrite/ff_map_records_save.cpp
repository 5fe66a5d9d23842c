// Writing the geometry pointers of the collision map and its models, as the
// engine's loader reads them (src/database/db_map_hooks.cpp): named like
// asset references in the temporary block. The map's own tables follow
// there with an alias slot; a model names the same tables through that
// slot, or follows with tables of its own (which the engine refuses: they
// would die with the temporary block).
#include "ff_records_save.h"
#include "ff_writer.h"

namespace {

void saveGeometry(FFWriter& w, uint64_t at, const void* geometry) {
  w.push(XFILE_BLOCK_TEMP);
  const int64_t data = w.saveAliasedPointer(at, geometry, 4, sizeof(MapCollisionTables));
  if (data >= 0) Save_MapCollisionTables(w, static_cast<const MapCollisionTables*>(geometry), uint64_t(data), false);
  w.pop();
}

}  // namespace

void FF_SaveColMapGeometry(FFWriter& w, const ColMap* record, uint64_t at) {
  saveGeometry(w, at + offsetof(ColMap, geometry),
               DB_ReadPointer(reinterpret_cast<const uint8_t*>(record) + offsetof(ColMap, geometry)));
}

void FF_SaveCModelGeometry(FFWriter& w, const CModel* record, uint64_t at) {
  saveGeometry(w, at + offsetof(CModel, geometry),
               DB_ReadPointer(reinterpret_cast<const uint8_t*>(record) + offsetof(CModel, geometry)));
}
