// Writing a level zone for the engine's spawn.
#include "level_writer.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/files/fs.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "mantle_anims.h"
#include "map_scripts_builder.h"
#include "path_graph_builder.h"
#include "scrasm_zone.h"
#include "test_map_builder.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeZoneWithLanguage(const std::filesystem::path& install, FFZone& zone,
                           const std::vector<XStreamRecord>& streamRecords = {}) {
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  options.streamRecords = streamRecords;
  writeFile(install / "zone" / (zone.name() + ".ff"), zone.write(options));
  options.streamRecords.clear();
  FFZone language("eng_" + zone.name());
  writeFile(install / "zone" / "english" / ("eng_" + zone.name() + ".ff"), language.write(options));
}

// The files a scrasm source holds ("file <name>" lines).
std::vector<std::string> sourceFiles(const std::string& source) {
  std::vector<std::string> names;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string head, name;
    if (words >> head >> name && head == "file") names.push_back(name);
  }
  return names;
}

// The AI types the entity text's "actor_<type>" classnames name.
std::vector<std::string> actorTypes(const std::string& entities) {
  std::vector<std::string> types;
  const std::string key = "\"classname\" \"actor_";
  for (size_t at = entities.find(key); at != std::string::npos; at = entities.find(key, at + 1)) {
    const size_t start = at + key.size();
    const size_t end = entities.find('"', start);
    if (end == std::string::npos) break;
    const std::string type = entities.substr(start, end - start);
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

}  // namespace

void TestLevel_LoadCommonZone(const std::filesystem::path& install) {
  FFZone common("level_common");
  XAnim* stand = common.make<XAnim>();
  stand->name = common.keep("void");
  stand->numframes = 1;
  stand->framerate = 30.0f;
  common.addAsset(ASSET_TYPE_XANIM, stand);
  // The default model surfaces (none): a level's static models' surfaces
  // become these when their zone goes.
  common.addAsset(ASSET_TYPE_XMODELSURFS, common.makeModelSurfs("empty_model000", 0));
  // The defaults of sounds ("null", no aliases) and of loaded sounds: the
  // ones of a level that goes stay behind as these while they are named.
  SoundAliasList* silent = common.make<SoundAliasList>();
  silent->name = common.keep("null");
  common.addAsset(ASSET_TYPE_SOUND, silent);
  LoadedSound* nothing = common.make<LoadedSound>();
  nothing->name = common.keep("code/default");
  common.addAsset(ASSET_TYPE_LOADED_SOUND, nothing);
  // The colour tables' default, which a level's own tables become when
  // their zone goes.
  Clut* identity = common.make<Clut>();
  identity->name = common.keep("clut_identity");
  identity->dimension0 = identity->dimension1 = identity->dimension2 = 2;
  identity->table = common.make<uint8_t>(32);
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t c = 0; c < 3; ++c) identity->table[i * 4 + c] = uint8_t((i >> c) & 1 ? 255 : 0);
    identity->table[i * 4 + 3] = 255;
  }
  common.addAsset(ASSET_TYPE_CLUT, identity);
  // The particle simulation animations' default (no frames): a level's own
  // stay behind as it while an effect still names them.
  ParticleSimAnimation* noSim = common.make<ParticleSimAnimation>();
  noSim->name = common.keep("default");
  common.addAsset(ASSET_TYPE_PARTICLESIMANIMATION, noSim);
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

void TestLevel_LoadStandardScripts(const std::filesystem::path& install) {
  constexpr const char* ZONE = "level_standard_scripts";
  if (DB_IsZoneLoaded(ZONE)) return;
  FFZone zone(ZONE);
  // "mp/" levels have no level script: the builder then writes none.
  const MapScriptsBuilder standard("mp/none");
  std::vector<ScrAsmScriptFile> files;
  std::string error;
  ScrAsm_AssembleFiles(standard.source(), &files, &error);
  ScrAsm_AddToZone(zone, files);
  zone.addRawFile("animtrees/generic_human.atr", "void\n");
  writeZoneWithLanguage(install, zone);
  const XZoneInfo info{ZONE, DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&info, 1, DB_LOAD_SYNC);
}

bool TestLevel_WriteZone(const std::filesystem::path& install, const TestLevelContent& content, std::string* error) {
  FFZone zone(content.name);
  // Every game start builds the player's mantle moves from these.
  MantleAnims_AddToZone(&zone);
  char bspName[256];
  Com_GetBspFilename(bspName, sizeof(bspName), content.name.c_str());
  if (content.map) {
    content.map->setName(bspName);
    // Every compiled map opens its entities with the world's; a level
    // written without entities gets that one.
    if (content.completeScripts && content.map->entityString().empty())
      content.map->setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
    CollisionMap* built = content.map->build();
    // The stored form keeps side and edge pointers only for brushes that
    // have extra sides.
    for (uint32_t i = 0; i < built->world.brushCount; ++i)
      if (!built->world.brushes[i].extraSideCount) {
        built->world.brushes[i].sides = nullptr;
        built->world.brushes[i].edges = nullptr;
      }
    if (content.addToMap) content.addToMap(zone, built);
    zone.addAsset(ASSET_TYPE_COL_MAP_SP, built);
  }
  if (content.pathData) {
    zone.addAsset(ASSET_TYPE_AIPATHS, content.pathData);
  } else if (content.pathGraph) {
    content.pathGraph->Write(zone, bspName);
  }
  if (content.addAssets) content.addAssets(zone, bspName);
  for (const auto& [name, rows] : content.stringTables) zone.addStringTable(name, rows);
  std::string scripts = content.scripts;
  if (content.completeScripts) {
    MapScriptsBuilder standard(content.name);
    if (content.map)
      for (const std::string& type : actorTypes(content.map->entityString())) standard.aiType(type);
    const std::vector<std::string> own = sourceFiles(content.scripts);
    scripts += standard.sourceWithout(own);
    // The code scripts the writer gave name the humans' tree: its text
    // comes with them.
    if (std::find(own.begin(), own.end(), "1341") == own.end())
      zone.addRawFile("animtrees/generic_human.atr", "void\n");
  }
  if (!scripts.empty()) {
    std::vector<ScrAsmScriptFile> files;
    if (!ScrAsm_AssembleFiles(scripts, &files, error)) return false;
    ScrAsm_AddToZone(zone, files);
  }
  writeZoneWithLanguage(install, zone, content.streamRecords);
  return true;
}
