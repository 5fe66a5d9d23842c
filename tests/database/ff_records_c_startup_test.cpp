// The world map and menu records in the engine as its own start-up leaves
// it: a level zone holding a world map, a menu file and its menu, a Lua
// file and a leaderboard loads, the map's GPU buffers are asked for as
// their data arrives, and the menu's items know their menu.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/calllog.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "ff_zone.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"

namespace {

// Loads one level zone from memory in a started engine and checks what the loader did beyond
// storing bytes. The zone is built and written first, then loaded with the call log switched on.
// After that the assets are looked up by name, the menu item's parent is followed, and the log is
// searched for two renderer calls. Unloading has to wait until then, since live and item point at
// loaded data.
TEST(FFRecordsCStartup, AMapAndMenusLoadAfterStartUp) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();

  FFZone zone("wired_map");
  GfxMap* map = zone.make<GfxMap>();
  map->name = zone.keep("maps/wired.d3dbsp");
  map->draw.vertexCount = 1;
  map->draw.vertexBuffer0.data = zone.make<uint8_t>(44);
  map->occlusionBytes = 8;
  map->occlusionData = zone.make<uint8_t>(8);
  zone.addAsset(ASSET_TYPE_GFX_MAP, map);
  MenuDef* menu = zone.make<MenuDef>();
  menu->window.name = zone.keep("wired_menu");
  menu->itemCount = 1;
  menu->items = zone.make<ItemDef*>(1);
  // The item's parent is not set here; the check further down expects the load to have filled it
  // in.
  menu->items[0] = zone.make<ItemDef>();
  MenuFile* file = zone.make<MenuFile>();
  file->name = zone.keep("ui/wired.menu");
  file->menuCount = 1;
  file->menus = zone.make<MenuDef*>(1);
  // The menu is reached through its file and is not added as an asset itself, yet the load has to
  // register it under its own name.
  file->menus[0] = menu;
  zone.addAsset(ASSET_TYPE_MENUFILE, file);
  LuaFile* lua = zone.make<LuaFile>();
  lua->name = zone.keep("ui/lui/wired.lua");
  zone.addAsset(ASSET_TYPE_LUAFILE, lua);
  LeaderboardDef* board = zone.make<LeaderboardDef>();
  board->name = zone.keep("LB_WIRED");
  zone.addAsset(ASSET_TYPE_LEADERBOARDDEF, board);
  FFWriteOptions o;
  o.compression = FFCompression::BLOCKS_LZ4;
  const std::vector<uint8_t> bytes = zone.write(o);

  XZoneFile zf{};
  // With no descriptor the input comes from memory, so bytes must outlive the load.
  zf.fd = -1;
  zf.memory = bytes.data();
  zf.memoryLength = bytes.size();
  std::snprintf(zf.name, sizeof(zf.name), "wired_map");
  // Logging covers the load alone, so calls made during start-up cannot satisfy the searches
  // below.
  CallLog_Clear();
  CallLog_Enable(true);
  const uint16_t index = DB_LoadZoneFile(&zf, DB_ZONE_LEVEL);
  CallLog_Enable(false);
  ASSERT_NE(index, 0);
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_GFX_MAP, "maps/wired.d3dbsp"));
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_MENUFILE, "ui/wired.menu"));
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_LUAFILE, "ui/lui/wired.lua"));
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_LEADERBOARDDEF, "LB_WIRED"));
  const MenuDef* live = static_cast<const MenuDef*>(DB_FindAssetHeader(ASSET_TYPE_MENU, "wired_menu", false).data);
  ASSERT_NE(live, nullptr);
  // Two stored pointers are read in turn, first the item array and then its slot 0.
  const ItemDef* item = static_cast<const ItemDef*>(DB_ReadPointer(&static_cast<ItemDef* const*>(DB_ReadPointer(&live->items))[0]));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(DB_ReadPointer(&item->parent), live);
  const std::vector<std::string> log = CallLog_Entries();
  EXPECT_NE(std::find(log.begin(), log.end(), "Load_VertexBuffer 44"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "R_CreateOcclusionData 8"), log.end());
  DB_UnloadZoneFile(index);
  ShimClock_UninstallVirtual();
}

}  // namespace
