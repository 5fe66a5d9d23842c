// Members that name assets: the effect-name lookup and the sound-name cell.
#include "database/db_asset_names.h"

#include "database/db_load.h"
#include "database/db_lookup.h"

namespace {
constexpr uint64_t NAME_CELL_SIZE = 8;
}  // namespace

void Load_FxEffectDefByName(void* member) {
  DB_LoadXString(member);
  const char* name = static_cast<const char*>(DB_ReadPointer(member));
  if (!name) return;
  DB_WritePointer(member, DB_FindAssetHeader(ASSET_TYPE_FX, name, true).data);
}

const char* Load_SoundAliasName(void* member) {
  if (!DB_ReadPointer(member)) return nullptr;
  // The cell is an array of one string: a shared cell must be one placed
  // as strings, never raw bytes passing for a loaded text pointer.
  if (DB_LoadSharedArray(member, NAME_CELL_SIZE, NAME_CELL_SIZE, 1, DB_SHARE_STRINGS)) {
    void* cell = DB_ReadPointer(member);
    DB_LoadXString(cell);
    DB_RegisterArray(cell, NAME_CELL_SIZE, 1, DB_SHARE_STRINGS);
  }
  return static_cast<const char*>(DB_ReadPointer(DB_ReadPointer(member)));
}

void Load_SndAliasListByName(void* member) {
  if (!DB_ReadPointer(member)) return;
  const char* name = Load_SoundAliasName(member);
  DB_WritePointer(member, DB_FindAssetHeader(ASSET_TYPE_SOUND, name, true).data);
}
