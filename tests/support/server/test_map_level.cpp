// The in-memory test level the server's spawn loads.
#include "test_map_level.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "collision/cm_public.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "level_writer.h"
#include "server/sv_local.h"
#include "test_map_builder.h"

namespace {

std::unique_ptr<TestMapBuilder> g_builder;
CollisionMap* g_map;

const CollisionMap* findCollisionMap(const char* name) {
  if (const void* asset = DB_FindAssetHeader(ASSET_TYPE_COL_MAP_SP, name, false).data)
    return static_cast<const CollisionMap*>(asset);
  // Only a level's map: maps a test builds and installs by other names stay
  // theirs.
  return std::strncmp(name, "maps/", 5) == 0 ? g_map : nullptr;
}

AddonMapEnts* findAddonMapEnts(const char*) { return nullptr; }

}  // namespace

void TestLevel_Install() {
  if (!g_builder) {
    g_builder = std::make_unique<TestMapBuilder>();
    TestMapBuilder& b = *g_builder;
    b.setName("maps/test_level.d3dbsp");
    TestLevel_DescribeMap(&b);
    g_map = b.build();
  }
  // The levels that find this map carry no scripts of their own.
  TestLevel_LoadStandardScripts(std::filesystem::current_path());
  static const CmAssetHooks hooks{findCollisionMap, findAddonMapEnts};
  CM_SetAssetHooks(&hooks);
}

void TestLevel_Uninstall() { CM_SetAssetHooks(nullptr); }

void TestLevel_SpawnMap(const char* mapName) {
  // The map lookup goes back to the engine's own after the spawn, also when
  // the spawn ends with an error.
  struct Scope {
    Scope() { TestLevel_Install(); }
    ~Scope() { TestLevel_Uninstall(); }
  } scope;
  SV_SpawnServer(mapName, false, 0, 0, 1);
}
