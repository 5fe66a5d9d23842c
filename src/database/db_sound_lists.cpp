// The sound system's view of the loaded sound assets: the alias lists of
// the zones, found by name.
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "sound/frontend/snd_alias.h"

SoundAliasList* DB_FindSoundAliasList(const char* name, uint32_t findFlags, bool* isDefault) {
  if (isDefault) *isDefault = false;
  if (!name || !name[0]) return nullptr;
  // Only what is there now: no wait, and no default made for the name.
  if ((findFlags & SND_FIND_LOADED_ONLY) && !DB_AssetExists(ASSET_TYPE_SOUND, name)) return nullptr;
  auto* list = static_cast<SoundAliasList*>(
      DB_FindAssetHeader(ASSET_TYPE_SOUND, name, (findFlags & SND_FIND_MAKE_DEFAULT) != 0).data);
  if (list && isDefault) *isDefault = DB_IsAssetDefault(ASSET_TYPE_SOUND, name);
  return list;
}
