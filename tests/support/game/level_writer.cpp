// Writing a level zone for the engine's spawn.
#include "level_writer.h"

#include <fstream>
#include <vector>

#include "core/files/fs.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "mantle_anims.h"
#include "path_graph_builder.h"
#include "scrasm_zone.h"
#include "test_map_builder.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeZoneWithLanguage(const std::filesystem::path& install, FFZone& zone) {
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / (zone.name() + ".ff"), zone.write(options));
  FFZone language("eng_" + zone.name());
  writeFile(install / "zone" / "english" / ("eng_" + zone.name() + ".ff"), language.write(options));
}

}  // namespace

void TestLevel_LoadCommonZone(const std::filesystem::path& install) {
  FFZone common("level_common");
  XAnim* stand = common.make<XAnim>();
  stand->name = common.keep("void");
  stand->numframes = 1;
  stand->framerate = 30.0f;
  common.addAsset(ASSET_TYPE_XANIM, stand);
  // The defaults of sounds ("null", no aliases) and of loaded sounds: the
  // ones of a level that goes stay behind as these while they are named.
  SoundAliasList* silent = common.make<SoundAliasList>();
  silent->name = common.keep("null");
  common.addAsset(ASSET_TYPE_SOUND, silent);
  LoadedSound* nothing = common.make<LoadedSound>();
  nothing->name = common.keep("code/default");
  common.addAsset(ASSET_TYPE_LOADED_SOUND, nothing);
  std::vector<ScrAsmScriptFile> files;
  std::string error;
  ScrAsm_AssembleFiles("file $default\nfunc main\n  CheckArgumentCount\n  ReturnNothing\n", &files, &error);
  ScrAsm_AddToZone(common, files);
  // The tree every level with scripts needs (MapScriptsBuilder names it).
  common.addRawFile("animtrees/generic_human.atr", "void\n");
  writeZoneWithLanguage(install, common);
  const XZoneInfo zone{"level_common", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&zone, 1, DB_LOAD_SYNC);
}

bool TestLevel_WriteZone(const std::filesystem::path& install, const TestLevelContent& content, std::string* error) {
  FFZone zone(content.name);
  // Every game start builds the player's mantle moves from these.
  MantleAnims_AddToZone(&zone);
  char bspName[256];
  Com_GetBspFilename(bspName, sizeof(bspName), content.name.c_str());
  if (content.map) {
    content.map->setName(bspName);
    CollisionMap* built = content.map->build();
    // The stored form keeps side and edge pointers only for brushes that
    // have extra sides.
    for (uint32_t i = 0; i < built->world.brushCount; ++i)
      if (!built->world.brushes[i].extraSideCount) {
        built->world.brushes[i].sides = nullptr;
        built->world.brushes[i].edges = nullptr;
      }
    zone.addAsset(ASSET_TYPE_COL_MAP_SP, built);
  }
  if (content.pathData) {
    zone.addAsset(ASSET_TYPE_AIPATHS, content.pathData);
  } else if (content.pathGraph) {
    content.pathGraph->Write(zone, bspName);
  }
  if (content.addAssets) content.addAssets(zone, bspName);
  for (const auto& [name, rows] : content.stringTables) zone.addStringTable(name, rows);
  if (!content.scripts.empty()) {
    std::vector<ScrAsmScriptFile> files;
    if (!ScrAsm_AssembleFiles(content.scripts, &files, error)) return false;
    ScrAsm_AddToZone(zone, files);
  }
  writeZoneWithLanguage(install, zone);
  return true;
}
