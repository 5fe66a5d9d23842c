// The sound system's view of the loaded sound assets: the alias lists of
// the zones, found by name.
#include "database/db_lookup.h"
#include "database/records/db_records.h"

const SoundAliasList* DB_FindSoundAliasList(const char* name, bool loadedOnly) {
  if (!name || !name[0]) return nullptr;
  // Only what is there now: no wait, and no default made for the name.
  if (loadedOnly && !DB_AssetExists(ASSET_TYPE_SOUND, name)) return nullptr;
  const auto* list = static_cast<const SoundAliasList*>(DB_FindAssetHeader(ASSET_TYPE_SOUND, name, false).data);
  if (!list || list->aliasCount == 0 || DB_IsAssetDefault(ASSET_TYPE_SOUND, name)) return nullptr;
  return list;
}
