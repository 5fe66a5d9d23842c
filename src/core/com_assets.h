// The asset lookups the core's content readers (string tables, structured
// data, info-string files) need of the asset database. The database installs
// them when it starts; until then nothing is found.
#pragma once

#include <cstdint>

struct StringTable;
struct StructuredDataDefSet;

struct ComAssetHooks {
  // The asset of that name; a copy of the type's default stands in for a
  // missing one (null only while the database cannot make one).
  const StringTable* (*findStringTable)(const char* name);
  const StructuredDataDefSet* (*findStructuredDataDefSet)(const char* name);
  // True when the table is missing or only a default stands for it.
  bool (*isStringTableDefault)(const char* name);
  // The raw file's text into buffer (size bytes, terminated), or null when
  // the file is missing or only a default. A text that does not fit is the
  // database's error.
  char* (*readRawFile)(const char* name, char* buffer, int32_t size);
};

// Replaces every hook (unset members find nothing).
void Com_SetAssetHooks(const ComAssetHooks& hooks);
const ComAssetHooks& Com_GetAssetHooks();
