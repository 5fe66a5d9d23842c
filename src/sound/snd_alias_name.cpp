// Sound names in loaded records: weapons, vehicles, scriptables and the
// equipment sound table name alias lists by text, and the sound system
// turns each name into the alias list it plays, as the records load.
#include "database/db_asset_names.h"
#include "database/db_load.h"
#include "database/db_lookup.h"
#include "sound/snd_public.h"

void Load_SndAliasListByName(void* member) {
  if (!DB_ReadPointer(member)) return;
  const char* name = Load_SoundAliasName(member);
  DB_WritePointer(member, DB_FindAssetHeader(ASSET_TYPE_SOUND, name, true).data);
}
