// Finding content by type and name: the lookups every subsystem uses, from
// any thread, and the enumeration of all assets of a type.
#pragma once

#include <cstdint>

#include "database/db_asset_types.h"

// The asset's header, or null. A lookup outside the database thread waits
// while zones are loading until the asset and everything it refers to are
// present or the loading has finished; then a missing asset is null or,
// with createDefault, a copy of its type's default made under the name
// (the same header for every later lookup). addon_map_ents never waits and
// has no default.
XAssetHeader DB_FindAssetHeader(XAssetType type, const char* name, bool createDefault);
// The image asset of that name, or null: no default is made for a name the
// database lacks (a material slot asked to show it keeps its own image).
GfxImage* Image_FindByName(const char* name);
// Whether the database has an entry of that type and name (no wait).
bool DB_AssetExists(XAssetType type, const char* name);
// True when the asset is missing or only a default.
bool DB_IsAssetDefault(XAssetType type, const char* name);
// True when the asset is missing, or a default standing in for a transient
// asset.
bool DB_IsAssetTransientDefault(XAssetType type, const char* name);
// True when the asset is missing, or only a default standing in for a
// transient asset (no zone, flagged transient): the asset is absent even
// though a placeholder answers lookups.
bool DB_IsAssetAbsent(XAssetType type, const char* name);

using XAssetEnumFunc = void (*)(XAssetHeader header, void* argument);
// Every asset of the type, bucket by bucket, with the other copies when
// asked, under shared access (the function must not change the database).
void DB_EnumAssets(XAssetType type, XAssetEnumFunc fn, void* argument, bool includeOtherCopies);
// The headers of every asset of the type (without the other copies) into
// the array when given; the count.
int32_t DB_GetAllAssetsOfType(XAssetType type, XAssetHeader* array);
// As DB_EnumAssets with the other copies, but the function runs outside the
// database's access, so it may look assets up. Not re-entrant.
void DB_ForEachXAsset(XAssetType type, XAssetEnumFunc fn, void* argument);
// The same two by a plain type number and raw asset pointers, for the
// subsystems below the database (no default is made; a type out of range
// finds nothing and walks nothing).
void* DB_FindAssetData(int32_t type, const char* name);
void DB_ForEachAssetData(int32_t type, void (*fn)(void* asset, void* argument), void* argument);

// The pool position of the material of that name, or 0 when there is none
// (position 0 is reserved, so it never names a loaded material).
uint32_t DB_GetMaterialIndexByName(const char* name);

// The "sound" asset of the name as SndAliasListSource::find answers it
// (SND_FIND_* flags; *isDefault tells a default placeholder). The
// database's start-up hands it to sound.
struct SoundAliasList;
SoundAliasList* DB_FindSoundAliasList(const char* name, uint32_t findFlags, bool* isDefault);
