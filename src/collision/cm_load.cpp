// The current collision map: installing a loaded "col_map_sp" record as the
// module-wide copy, making a map current with its per-thread partition
// stamps, splicing addon collision models after the map's own, unloading,
// and the small accessors other subsystems read.
#include <cstdio>
#include <cstring>

#include "collision/cm_local.h"
#include "collision/cm_validate.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/hunk.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/db_owner_hooks.h"
#include "script/scr_stringlist.h"

CmState g_cm;

namespace {

// Room for "maps/<name>.mapents".
constexpr int32_t ADDON_PATH_SIZE = 256;

CmAssetHooks g_assetHooks;

// The record of a thread outside the context table: no stamps.
thread_local CmTraceThreadInfo t_unboundTraceInfo;

// The installed map when it has that name, else the asset database's
// "col_map_sp" asset (the database makes the type's default when missing).
const CollisionMap* findCollisionMap(const char* name) {
  if (g_assetHooks.findCollisionMap) return g_assetHooks.findCollisionMap(name);
  const CollisionMap* installed = g_cm.installed;
  if (installed && g_cm.map.name && I_stricmp(g_cm.map.name, name) == 0) return installed;
  return DB_FindAssetHeader(ASSET_TYPE_COL_MAP_SP, name, true).colMap;
}

AddonMapEnts* findAddonMapEnts(const char* path) {
  if (g_assetHooks.findAddonMapEnts) return g_assetHooks.findAddonMapEnts(path);
  return static_cast<AddonMapEnts*>(DB_FindAssetHeader(ASSET_TYPE_ADDON_MAP_ENTS, path, false).data);
}

void releaseStamps() {
  for (CmTraceThreadInfo& info : g_cm.threadInfo) info = CmTraceThreadInfo{};
  g_cm.stampCount = 0;
}

void forgetMap() {
  std::memset(&g_cm.map, 0, sizeof(g_cm.map));
  g_cm.installed = nullptr;
  g_cm.loaded = false;
  g_cm.addon = nullptr;
  g_cm.mapModelCount = 0;
  g_cm.mapModels = nullptr;
  CM_SetCollisionVolumeRecords(nullptr, 0);
  releaseStamps();
}

// The map's own models again (undoes an addon splice).
void restoreMapModels() {
  g_cm.addon = nullptr;
  g_cm.map.models = g_cm.mapModels;
  g_cm.map.modelCount = g_cm.mapModelCount;
}

const char* recordName(const CollisionMap* map) { return map->name ? map->name : "?"; }

// "sp_...", or "so_" with a further "_" after the prefix.
bool hasModePrefix(const char* name) {
  if (std::strncmp(name, "sp_", 3) == 0) return true;
  return std::strncmp(name, "so_", 3) == 0 && std::strchr(name + 3, '_') != nullptr;
}

const CModel* modelOrError(uint32_t modelIndex, const char* caller) {
  if (modelIndex >= g_cm.map.modelCount)
    Com_Error(ERR_DROP, "\x1f%s: model %u beyond the map's %u models", caller, modelIndex, g_cm.map.modelCount);
  return &g_cm.map.models[modelIndex];
}

}  // namespace

// ---- per-thread stamps ---------------------------------------------------------

CmTraceThreadInfo* CM_GetThreadTraceInfo() {
  if (void* v = Sys_GetThreadValue(THREAD_VALUE_TRACE)) return static_cast<CmTraceThreadInfo*>(v);
  const int32_t slot = Sys_GetCurrentThreadSlot();
  CmTraceThreadInfo* info =
      slot >= 0 && slot < THREAD_CONTEXT_COUNT ? &g_cm.threadInfo[slot] : &t_unboundTraceInfo;
  Sys_SetThreadValue(THREAD_VALUE_TRACE, info);
  return info;
}

void CM_BeginTraceCheck(CmSweepState* work) {
  CmTraceThreadInfo* info = CM_GetThreadTraceInfo();
  uint32_t check = ++info->checkCount;
  if (check == 0) {
    // After 2^32 traces a stamp left by an old trace could equal the new
    // count and hide its partition: start the stamps over.
    if (info->partitionStamps) std::memset(info->partitionStamps, 0, sizeof(uint32_t) * g_cm.stampCount);
    info->checkCount = check = 1;
  }
  work->checkCount = check;
  work->stamps = info->partitionStamps;
}

// ---- loading ---------------------------------------------------------------------

void CM_SetAssetHooks(const CmAssetHooks* hooks) { g_assetHooks = hooks ? *hooks : CmAssetHooks{}; }

namespace {
const HookRecordRegistration CM_ASSET_HOOKS_RECORD{
    "CmAssetHooks", [] { return hookRecord(&g_assetHooks); },
    HOOK_MEMBERS(CmAssetHooks,
                 HOOK_SEAM(findCollisionMap),
                 HOOK_SEAM(findAddonMapEnts))};
}  // namespace

void CM_InstallCollisionMap(const CollisionMap* asset) {
  if (!asset) Com_Error(ERR_DROP, "\x1f" "CM_InstallCollisionMap: no collision map");
  if (asset == &g_cm.map) return;
  // Models of the world may point at the record's own block, at the block
  // its geometry pointer names, or already at the copy's.
  const CollisionGeometry* aliases[] = {&asset->world, asset->geometry, &g_cm.map.world};
  char why[256];
  if (!CM_CheckCollisionMap(asset, aliases, 3, why, sizeof(why)))
    Com_Error(ERR_DROP, "\x1f" "Collision map '%s' is corrupt: %s", recordName(asset), why);

  forgetMap();
  std::memcpy(&g_cm.map, asset, sizeof(g_cm.map));
  g_cm.map.geometry = &g_cm.map.world;
  for (uint32_t i = 0; i < g_cm.map.modelCount; ++i) {
    CModel& model = g_cm.map.models[i];
    if (model.geometry == &asset->world || model.geometry == asset->geometry)
      model.geometry = &g_cm.map.world;
  }
  g_cm.installed = asset;
  g_cm.mapModelCount = g_cm.map.modelCount;
  g_cm.mapModels = g_cm.map.models;
  CM_SetCollisionVolumeRecords(reinterpret_cast<const CollisionVolumeRecord*>(g_cm.map.volumes), g_cm.map.volumeCount);
}

void CM_LoadMap(const char* name, uint32_t* checksum) {
  if (!name || !name[0]) Com_Error(ERR_DROP, "\x1f" "CM_LoadMap: NULL name");
  const CollisionMap* asset = findCollisionMap(name);
  if (!asset)
    Com_Error(ERR_DROP,
              "\x1f" "Couldn't find the bsp for this map.  Please build the fast file associated with %s and try "
              "again.",
              name);
  if (asset != g_cm.installed) CM_InstallCollisionMap(asset);
  restoreMapModels();

  const uint32_t partitions = g_cm.map.world.partitionCount;
  if (partitions > uint32_t(INT32_MAX) / sizeof(uint32_t))
    Com_Error(ERR_DROP, "\x1f" "Collision map '%s' is corrupt: %u partitions", recordName(&g_cm.map), partitions);
  // Slots 0 to 10 trace (main, backend, workers, server); the other contexts
  // get stamps as well so that no tracing thread is without them.
  releaseStamps();
  for (CmTraceThreadInfo& info : g_cm.threadInfo) {
    info.checkCount = 0;
    info.partitionStamps =
        partitions ? static_cast<uint32_t*>(Hunk_AllocAlign(int32_t(partitions * sizeof(uint32_t)), 32)) : nullptr;
  }
  g_cm.stampCount = partitions;
  g_cm.loaded = true;
  if (checksum) *checksum = g_cm.map.checksum;
}

void CM_LoadAddonMapEnts(const char* name) {
  restoreMapModels();
  if (!name || !hasModePrefix(name)) return;
  char path[ADDON_PATH_SIZE];
  if (std::snprintf(path, sizeof(path), "maps/%s.mapents", name) >= int(sizeof(path))) return;
  AddonMapEnts* addon = findAddonMapEnts(path);
  if (!addon) return;
  char why[256];
  if (!CM_CheckAddonMapEnts(addon, g_cm.mapModelCount, why, sizeof(why)))
    Com_Error(ERR_DROP, "\x1f" "Addon map entities '%s' are corrupt: %s", path, why);
  if (addon->modelCount) {
    if (g_cm.mapModelCount && addon->models != g_cm.mapModels)
      std::memmove(addon->models, g_cm.mapModels, sizeof(CModel) * g_cm.mapModelCount);
    g_cm.map.models = addon->models;
    g_cm.map.modelCount = addon->modelCount;
  }
  g_cm.addon = addon;
}

void CM_ClearCollisionMap(CollisionMap* record) {
  if (!record) return;
  const bool current = record == g_cm.installed || record == &g_cm.map;
  // The name survives so that the asset entry keeps its name.
  std::memset(reinterpret_cast<unsigned char*>(record) + sizeof(record->name), 0,
              sizeof(CollisionMap) - sizeof(record->name));
  if (current) forgetMap();
}

void CM_SetGeometryPointer(void* field, CollisionGeometry* value) { std::memcpy(field, &value, sizeof(value)); }

void CM_Shutdown() {
  forgetMap();
  CM_ResetWorldSectors();
  g_assetHooks = CmAssetHooks{};
}

CollisionMap* CM_GetColMapGlobalCopy() { return &g_cm.map; }

void* CM_GetColMapGlobalCollisionTables() { return &g_cm.map.world; }

void CM_InstallDatabaseHooks() {
  DBCollisionHooks hooks{};
  hooks.globalCollisionTables = CM_GetColMapGlobalCollisionTables();
  hooks.clearMap = CM_ClearCollisionMap;
  DB_SetCollisionHooks(&hooks);
}

void CM_Init() {
  CM_InstallDatabaseHooks();
  CM_InstallRendererHooks();
}

const char* CM_GetCurrentMapName() { return g_cm.map.name ? g_cm.map.name : ""; }

const AddonMapEnts* CM_GetAddonMapEnts() { return g_cm.addon; }

// ---- accessors -------------------------------------------------------------------

void CM_GetModelBounds(uint32_t modelIndex, float* outBounds) {
  const CModel* model = modelOrError(modelIndex, "CM_GetModelBounds");
  std::memcpy(outBounds, &model->bounds, sizeof(CmBounds));
}

uint32_t CM_GetModelContents(uint32_t modelIndex) {
  const CModel* model = modelOrError(modelIndex, "CM_GetModelContents");
  return model->leaf.brushContents | model->leaf.terrainContents;
}

bool CM_IsModelIndexValid(uint32_t modelIndex) { return modelIndex < g_cm.map.modelCount; }

uint32_t CM_GetModelCount() { return g_cm.map.modelCount; }

const char* CM_GetEntityString() {
  const MapEnts* ents = g_cm.map.mapEnts;
  return ents && ents->entityString ? ents->entityString : "";
}

uint32_t CM_GetTriggerModelCount() { return g_cm.map.mapEnts ? g_cm.map.mapEnts->triggers.modelCount : 0; }

uint32_t CM_GetReservedEntityNameCount() { return g_cm.map.reservedEntityNameCount; }

int32_t CM_FindReservedEntityName(const char* name) {
  if (!name || g_cm.map.reservedEntityNameCount == 0) return -1;
  const ScrString s = ScrString_FindLowercase(name);
  if (s == 0) return -1;
  for (uint32_t i = 0; i < g_cm.map.reservedEntityNameCount; ++i)
    if (g_cm.map.reservedEntityNames[i] == s) return int32_t(i);
  return -1;
}

float CM_GetAreaScaleInverse() { return g_cm.map.areaCount ? 1.0f / g_cm.map.areas[0].scale : 1.0f; }
