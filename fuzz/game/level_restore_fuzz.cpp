// Input: a byte of flags (bit 0: cut the file at the last patch's offset,
// bit 1: start from the save with an uncompressed body), then patches of
// five bytes each: a u32 offset into the save file (taken modulo its size)
// and a byte XORed there. The seeds (tools/mkcorpus) aim patches at the
// header's words and into the body.
//
// The level is built once: a player, two entities, one of them under a
// brush badplace, a ring of path nodes with an arc badplace, two threat-bias
// groups, a server physics world with a floor and an entity's stance proxy,
// and two vehicles, a car and a helicopter. Its save, as G_WriteSaveRequest writes it, is the
// file every input damages; the damaged file is laid over the level through
// G_RestoreLevelFromSave, the whole-file restore a level start runs. It
// either restores the level or refuses the file (false, the recoverable
// error, or the save error's fatal exit); never a crash or an overrun. After
// each input the good save is laid over the level again, which must work,
// and the script strings must be those the good level holds: a refused
// restore gives back every string it took.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/memory/hunk.h"
#include "core/memory/memfile.h"
#include "database/db_access.h"
#include "database/db_link.h"
#include "database/db_lookup.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "fuzz_vehicle_defs.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_public.h"

namespace {

constexpr uint32_t CHECKSUM = 0x5eed;
constexpr const char* SAVE_NAME = "fuzzlevel";
constexpr const char* SAVE_FILE = "save/fuzzlevel.svg";
constexpr uint32_t NODES = 8;
constexpr int32_t VEHICLES = 2;
const char* const DEF_NAMES[VEHICLES] = {"fuzzcar", "fuzzheli"};
constexpr int32_t DEF_TYPES[VEHICLES] = {VEH_TYPE_CAR, VEH_TYPE_HELICOPTER};
constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};

std::filesystem::path g_install;
std::map<int32_t, std::string> g_configstrings;
VehicleDef g_defs[VEHICLES];
std::vector<uint8_t> g_saves[2];  // the good save: compressed body, plain body

struct Graph {
  PathData data{};
  PathNode nodes[NODES]{};
  PathLink links[NODES][3]{};
};
Graph g_graph;

void buildGraph() {
  g_graph.data.name = "fuzz_level";
  g_graph.data.nodeCount = NODES;
  g_graph.data.nodes = g_graph.nodes;
  for (uint32_t i = 0; i < NODES; ++i) {
    PathNode& n = g_graph.nodes[i];
    n.type = NODE_PATH;
    n.origin[0] = float(i) * 64.0f;
    n.overlapNodes[0] = n.overlapNodes[1] = -1;
    n.linkCount = 3;
    const uint16_t targets[3] = {uint16_t((i + 1) % NODES), uint16_t((i + NODES - 1) % NODES), uint16_t(i ? 0 : 4)};
    for (uint32_t l = 0; l < 3; ++l) g_graph.links[i][l] = PathLink{1.0f, targets[l], 0, {0, 0}, {0, 0, 0}};
    n.links = reinterpret_cast<uint8_t*>(g_graph.links[i]);
  }
  Path_SetLevelData(&g_graph.data);
}

// The installation the file system reads the save from.
void startFiles() {
  char pattern[] = "/tmp/q7_fuzz_level_XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_install = pattern;
  // The run's installation goes with the process.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_install, ec);
  });
  std::filesystem::create_directories(g_install / "main" / "save");
  std::ofstream(g_install / "main" / "fileSysCheck.cfg") << "// fuzz install\n";
  Cmd_Init();
  Hunk_Init();
  Dvar_SetCommand("fs_basepath", g_install.c_str());
  Dvar_SetCommand("fs_homepath", g_install.c_str());
  FS_Startup("main");
}

void linkVehicleDefinitions() { FuzzLinkVehicleDefinitions("fuzz_level_vehicles", g_defs, DEF_NAMES, DEF_TYPES, VEHICLES); }

void installServerHooks() {
  static GServerHooks server{};
  server.getConfigstring = [](int32_t index, char* buffer, int32_t size) {
    const auto it = g_configstrings.find(index);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", it != g_configstrings.end() ? it->second.c_str() : "");
  };
  server.setConfigstring = [](int32_t index, const char* text) { g_configstrings[index] = text; };
  G_SetServerHooks(&server);
}

void buildVehicles() {
  VEH_InstallGameHooks();
  for (int32_t i = 0; i < VEHICLES; ++i) g_configstrings[VEH_CS_VEHICLES + 1 + i] = DEF_NAMES[i];
  VEH_RestoreDefs();
  for (int32_t i = 0; i < VEHICLES; ++i) {
    if (!VEH_GetVehicleDef(1 + i)) std::abort();
    GameEntity* ent = G_Spawn();
    Vehicle& veh = veh_module.vehicles[i];
    std::memset(static_cast<void*>(&veh), 0, sizeof(veh));
    veh.ent = ent;
    veh.defIndex = 1 + i;
    veh.stopNode = veh.waitNode = -1;
    veh.turretTargetEnt = VEH_NO_ENTITY;
    for (int32_t& b : veh.tagBones) b = -1;
    for (int32_t& b : veh.flashTagBones) b = -1;
    for (int32_t& b : veh.wheelTagBones) b = -1;
    VehPathPos_Reset(VEH_GetPathPos(&veh));
    veh.moveMode = i == 0 ? VEH_MODE_PATH_DRIVE : VEH_MODE_GOAL;
    veh.speed = 100.0f;
    ent->vehicle = &veh;
  }
}

// The stance proxy of entity 1, as its owner builds it (again on a load).
constexpr float STANCE_AT[3] = {96.0f, 0.0f, 0.0f};
void setStance() { Phys_EntityObjSetStance(PHYS_ID_SERVER, 1, STANCE_AT, ZERO, 1, 0xFFFFFFFFu, 0x2000000u); }

void buildPhysics() {
  Phys_Init();
  Phys_CreateServerWorld();
  const PhysBounds floor = {{0, 0, -16.0f}, {512.0f, 512.0f, 16.0f}};
  Phys_ObjAddBox(PHYS_ID_SERVER, Phys_GetGroundBody(PHYS_ID_SERVER), &floor, false);
  setStance();
  Phys_SetEntityRestoreHook([](PhysWorldId, int32_t entity) {
    if (entity == 1) setStance();
  });
  for (int32_t i = 0; i < 10; ++i) Phys_RunFrame(PHYS_ID_SERVER, 0.05f / 3.0f);
}

void buildLevel() {
  G_InitEntities();
  G_ResetModels();
  GameEntity* player = G_InitEntity(0);
  player->box = bounds{{0, 0, 36}, {16, 16, 36}};
  for (uint32_t e = 1; e <= 2; ++e) {
    GameEntity* ent = G_InitEntity(e);
    ent->box = bounds{{0, 0, 0}, {20, 20, 20}};
  }
  buildGraph();
  Path_ClearDisconnects();
  ThreatBias_Init();
  for (const char* group : {"allies_group", "axis_group"}) {
    const ScrString name = ScrString_Intern(group, 0);
    ThreatBias_CreateGroup(name);
    ScrString_RemoveRefToString(name);
  }
  ThreatBias_Set(0, 1, 500);
  BadPlace_ClearAll();
  const ScrString pit = ScrString_Intern("pit", 0);
  BadPlace_AddArc(pit, 0, 2u, 0, BadPlaceArc{{64, 0, 0}, 50, 100, 0, 360});
  ScrString_RemoveRefToString(pit);
  const ScrString fire = ScrString_Intern("fire", 0);
  BadPlace_AddBrush(fire, 0, 4u, 0, G_GetEntity(2));
  ScrString_RemoveRefToString(fire);
  buildVehicles();
  buildPhysics();
  G_SetTime(5000);
}

// The good save in both forms: as G_WriteSaveRequest writes it, and the
// same level with its body stored plain.
void writeSaves() {
  Dvar_RegisterString("mapname", "fuzz_level", 0);
  Dvar_RegisterString("ui_campaign", "american", 0);
  Dvar_RegisterBool("prologue_select", false, 0);
  SaveGame_ResetBuffers();
  SaveRequest request{};
  std::snprintf(request.name, sizeof(request.name), "%s", SAVE_NAME);
  std::snprintf(request.description, sizeof(request.description), "Fuzz level");
  request.saveId = 1;
  if (!G_WriteSaveRequest(&request, CHECKSUM)) std::abort();
  const SaveGameRecord* save = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
  std::vector<uint8_t>& packed = g_saves[0];
  packed.resize(sizeof(SaveHeader) + save->header.bodySize);
  std::memcpy(packed.data(), &save->header, sizeof(SaveHeader));
  std::memcpy(packed.data() + sizeof(SaveHeader), save->memFile.buffer, save->header.bodySize);

  std::vector<uint8_t> body(SAVE_BUFFER_SIZE);
  MemFile f;
  MemFile_InitForWriting(&f, body.size(), body.data(), true, false);
  G_WriteLevelBody(&f);
  G_WriteLevelWorld(&f);
  MemFile_StartSegment(&f, -1);
  SaveHeader header = save->header;
  header.compressed = 0;
  header.bodySize = static_cast<uint32_t>(f.size);
  std::vector<uint8_t>& plain = g_saves[1];
  plain.resize(sizeof(SaveHeader) + f.size);
  std::memcpy(plain.data(), &header, sizeof(SaveHeader));
  std::memcpy(plain.data() + sizeof(SaveHeader), body.data(), f.size);
  SaveGame_ResetBuffers();
  G_SetSaveToLoad(SAVE_FILE);
}

void putFile(const std::vector<uint8_t>& bytes) {
  std::ofstream(g_install / "main" / SAVE_FILE, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The whole-file restore of what the file holds: true when the level took it.
bool restore(const std::vector<uint8_t>& bytes) {
  putFile(bytes);
  try {
    int32_t levelTime = -1;
    const bool taken = G_RestoreLevelFromSave(CHECKSUM, &levelTime);
    if (taken) FuzzCheck(levelTime >= 0);
    return taken;
  } catch (const ComErrorUnwind& e) {
    FuzzCheck(e.code == ERR_DROP);
    Com_ResetErrorState();
  } catch (const ShimProcessExit&) {
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
  }
  MemFile_Reset();
  return false;
}

void checkLevel() {
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) {
    const BadPlace* bp = BadPlace_Get(i);
    FuzzCheck(bp->kind <= BADPLACE_BRUSH);
    if (bp->kind != BADPLACE_FREE && bp->name) FuzzCheck(ScrString_IsLive(bp->name));
    if (bp->kind == BADPLACE_BRUSH) FuzzCheck(bp->brush.entity && bp->brush.entity->inUse);
  }
  const ThreatBiasGroups& groups = ThreatBias_GetGroups();
  FuzzCheck(groups.count >= 0 && groups.count <= MAX_THREAT_BIAS_GROUPS);
  FuzzCheck(Path_NodeGroupCount() <= PATH_MAX_NODE_GROUPS);
}

uint32_t g_goodStrings = 0;

void start() {
  FuzzEngine_Start();
  ShimProcess_SetExitThrows(true);
  ScrString_Init();
  Dvar_Init();
  startFiles();
  linkVehicleDefinitions();
  installServerHooks();
  buildLevel();
  writeSaves();
  // The good save laid over the level it came from: the strings it holds.
  if (!restore(g_saves[0]) || !restore(g_saves[1])) std::abort();
  g_goodStrings = ScrString_GetCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (start(), true);
  (void)started;
  if (size < 1 || size > 4096) return 0;
  std::vector<uint8_t> bytes = g_saves[(data[0] >> 1) & 1];
  FuzzSave_Mutate(&bytes, data, size, 1, data[0] & 1);
  if (restore(bytes)) checkLevel();
  // The good level again for the next input.
  FuzzCheck(restore(g_saves[1]));
  checkLevel();
  FuzzCheck(ScrString_GetCount() == g_goodStrings);
  return 0;
}
