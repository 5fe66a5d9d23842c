// The map's effects asset ("fx_map"): the map's name and its breakable
// glass, the glass system the effects code works on in place. The asset's
// pool holds one record, so the one loaded map's glass lives in one fixed
// place. Its loader (the "FxMap" record description, records/mapents.rec)
// takes the counts, limits, definitions, lighting handles, initial geometry
// and initial pieces from the fast file and hands the per-slot arrays over
// zero-filled; the checks below tie that description to this layout.
#pragma once

#include <cstddef>

#include "database/db_asset_types.h"
#include "database/records/db_records.h"
#include "effects/fx_glass_system.h"
#include "effects/glass/fx_glass.h"

struct FxMapAsset {
  const char* name;
  GlassSystem glass;
};
static_assert(sizeof(FxMapAsset) == 176);
static_assert(sizeof(FxMapAsset) == sizeof(FxMap));
static_assert(offsetof(FxMapAsset, glass) == offsetof(FxMap, data));
static_assert(sizeof(GlassPieceDef) == sizeof(FxMapEntry));
static_assert(offsetof(GlassPieceDef, material) == offsetof(FxMapEntry, material));
static_assert(offsetof(GlassPieceDef, damagedMaterial) == offsetof(FxMapEntry, materialBroken));
static_assert(offsetof(GlassPieceDef, shardPhysPreset) == offsetof(FxMapEntry, physPreset));
static_assert(offsetof(GlassPieceDef, landingEffect) == offsetof(FxMapEntry, effects));
static_assert(offsetof(GlassPieceDef, crackSound) == offsetof(FxMapEntry, sounds));
// The description's names for the glass system's members.
static_assert(offsetof(GlassSystem, defCount) == offsetof(FxMapData, entryCount));
static_assert(offsetof(GlassSystem, pieceLimit) == offsetof(FxMapData, pieceCount));
static_assert(offsetof(GlassSystem, pieceWordCount) == offsetof(FxMapData, groupCount));
static_assert(offsetof(GlassSystem, cellCount) == offsetof(FxMapData, groupWidth));
static_assert(offsetof(GlassSystem, geoDataLimit) == offsetof(FxMapData, cellCount));
static_assert(offsetof(GlassSystem, initGeoDataCount) == offsetof(FxMapData, valueCount));
static_assert(offsetof(GlassSystem, initPieceCount) == offsetof(FxMapData, recordCount));
static_assert(offsetof(GlassSystem, defs) == offsetof(FxMapData, entries));
static_assert(offsetof(GlassSystem, places) == offsetof(FxMapData, pieceStates));
static_assert(offsetof(GlassSystem, states) == offsetof(FxMapData, pieceMotion));
static_assert(offsetof(GlassSystem, motions) == offsetof(FxMapData, piecePlaces));
static_assert(offsetof(GlassSystem, geoData) == offsetof(FxMapData, cells));
static_assert(offsetof(GlassSystem, inUse) == offsetof(FxMapData, groups));
static_assert(offsetof(GlassSystem, cellBits) == offsetof(FxMapData, groupCells));
static_assert(offsetof(GlassSystem, visState) == offsetof(FxMapData, pieceFlags));
static_assert(offsetof(GlassSystem, linkOrigins) == offsetof(FxMapData, pieceCenters));
static_assert(offsetof(GlassSystem, halfThickness) == offsetof(FxMapData, pieceWords));
static_assert(offsetof(GlassSystem, lightingHandles) == offsetof(FxMapData, recordIndices));
static_assert(offsetof(GlassSystem, initGeoData) == offsetof(FxMapData, values));
static_assert(offsetof(GlassSystem, initPieces) == offsetof(FxMapData, records));

// The loaded "fx_map" asset of a lookup's header (null for null).
inline FxMapAsset* DB_FxMapAssetOf(XAssetHeader header) { return static_cast<FxMapAsset*>(header.data); }
static_assert(offsetof(FxMapAsset, glass) == GLASS_MAP_RECORD_SYSTEM_OFFSET);
