// A level save holds the level's state and nothing else: the same state
// saved by two processes gives the same bytes. Each process (this test
// binary started again) runs the engine's start-up, spawns a level with two
// actors on a path graph, a physics car, a parked physics wreck and an entity
// under a brush badplace, plays the same game frames on the virtual clock and
// writes its level save, followed by the records of its actors. The two
// processes fill what they allocate and their stacks with different bytes
// first, so a record that copies a byte nobody set differs; so does one that
// holds a pointer. Only the save's identity may differ: the id of the save
// request (the header's fourth word).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "actor_rig.h"
#include "client/cl_parse.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "ff_zone.h"
#include "game/ai/actor.h"
#include "game/ai/badplace.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_physveh.h"
#include "veh_zone_writer.h"

extern char** environ;

namespace {

constexpr const char* OUT_VARIABLE = "Q7_SAVE_REPRO_OUT";
constexpr const char* FILL_VARIABLE = "Q7_SAVE_REPRO_FILL";
constexpr const char* LEVEL = "sp_saverepro";
// The engine's clock when the level spawns: later than any start-up ends.
constexpr uint32_t SPAWN_CLOCK_MS = 10'000'000;

// The tries a saving process has to end its frames on their level time.
constexpr int32_t SAVE_ATTEMPTS = 8;

// The header's save id: the identity of the saving, not of the level.
constexpr size_t SAVE_ID_OFFSET = offsetof(SaveHeader, saveId);

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"0 0 1\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"200 0 1\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_physcar\"\n\"model\" \"level_physcar\"\n"
    "\"targetname\" \"car\"\n\"origin\" \"-420 -300 40\"\n\"angles\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_physcar\"\n\"model\" \"level_physcar\"\n"
    "\"targetname\" \"wreck\"\n\"origin\" \"300 300 40\"\n\"angles\" \"0 90 0\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"targetname\" \"volume\"\n\"origin\" \"400 0 0\"\n}\n";

// Fills a stretch of the stack below the caller with the byte: what a
// function called next leaves unset reads as that byte.
[[gnu::noinline]] void fillStack(uint8_t value) {
  volatile uint8_t block[64 * 1024];
  for (size_t i = 0; i < sizeof(block); ++i) block[i] = value;
}

// Plays `count` game frames, 50 ms of the clock per common frame. The
// server thread runs the next game frame as soon as the last snapshot is
// taken, so a common frame may finish two: false when the last one went
// past the level time the frames end at, as the other process may not.
bool frames(int32_t count, uint8_t fill) {
  const int32_t until = G_GetTime() + count * G_FRAME_MSEC;
  for (int32_t i = 0; i < 4 * count && G_GetTime() < until; ++i) {
    fillStack(fill);
    ShimClock_AdvanceMs(50);
    Com_Frame();
    SV_WaitServer();
  }
  return G_GetTime() == until;
}

GameEntity* byName(const char* name) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->targetname && std::strcmp(ScrString_GetText(e->targetname), name) == 0) return e;
  }
  return nullptr;
}

std::vector<Actor*> actors() {
  std::vector<Actor*> out;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_ACTOR && e->actor) out.push_back(e->actor);
  }
  return out;
}

// What a saving process writes out: named parts, each its name, a zero,
// a 32-bit length and its bytes.
struct Sections {
  std::vector<uint8_t> bytes;
  void add(const char* name, const void* a, size_t aSize, const void* b = nullptr, size_t bSize = 0) {
    bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
    const uint32_t length = static_cast<uint32_t>(aSize + bSize);
    const auto* l = reinterpret_cast<const uint8_t*>(&length);
    bytes.insert(bytes.end(), l, l + 4);
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(a) + aSize);
    if (b) bytes.insert(bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + bSize);
  }
  template <typename Fn>
  void write(const char* name, uint8_t fill, Fn fn) {
    std::vector<uint8_t> buffer(SAVE_BUFFER_SIZE);
    MemFile file;
    MemFile_InitForWriting(&file, buffer.size(), buffer.data(), true, false);
    fillStack(fill);
    fn(&file);
    MemFile_StartSegment(&file, -1);
    add(name, buffer.data(), file.size);
  }
};

struct Section {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Section> parse(const std::vector<uint8_t>& bytes) {
  std::vector<Section> out;
  size_t at = 0;
  while (at < bytes.size()) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(bytes.data() + at, 0, bytes.size() - at));
    if (!end || end + 5 > bytes.data() + bytes.size()) break;
    Section s;
    s.name.assign(reinterpret_cast<const char*>(bytes.data() + at), reinterpret_cast<const char*>(end));
    uint32_t length = 0;
    std::memcpy(&length, end + 1, 4);
    at = static_cast<size_t>(end - bytes.data()) + 5;
    if (length > bytes.size() - at) break;
    s.bytes.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
    at += length;
    out.push_back(std::move(s));
  }
  return out;
}

// The process's part: the level played and saved, the bytes written out;
// nothing written when its frames went past their level time or the client
// ends them elsewhere than one frame behind.
void saveTheLevel(const TestInstallFolder& install, const char* outPath, uint8_t fill) {
  TestLevel_LoadCommonZone(install.path());
  FFZone zone("saverepro_content");
  VehTest_AddPhysCar(zone, "level_physcar", "level_speed");
  zone.addRawFile("vehicle/level_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  VehTest_WriteAndLoadZone(install.path(), zone, "saverepro_content");

  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  graph.AddNode(NODE_PATH, 0, 0, 0);
  graph.AddNode(NODE_PATH, 200, 0, 0);
  graph.AddNode(NODE_PATH, 400, 0, 0);
  graph.AddNode(NODE_PATH, 400, 200, 0);
  graph.LinkBoth(0, 1).LinkBoth(1, 2).LinkBoth(2, 3);
  TestLevelContent level;
  level.name = LEVEL;
  level.map = &map;
  level.pathGraph = &graph;
  level.addAssets = [](FFZone& z, const char* bspName) { TestLevel_AddPhysicsWorld(&z, bspName); };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  // The actors have no bodies on this level until the rig gives them one;
  // the AI waits till then.
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  fillStack(fill);
  ShimClock_AdvanceMs(10);
  Com_Frame();
  // The level's clock starts from the engine's: the same in both
  // processes, however long their start-ups waited for loading threads.
  ShimClock_InstallVirtual(SPAWN_CLOCK_MS);
  SV_SpawnServer(LEVEL, false, 0, 0, 1);
  SV_WaitServer();
  if (!frames(2, fill)) return;

  const std::vector<Actor*> soldiers = actors();
  ASSERT_EQ(soldiers.size(), 2u);
  ActorRig rig;
  for (Actor* a : soldiers) ASSERT_TRUE(rig.giveBody(a));
  ASSERT_EQ(PhysVeh_CountInUse(), 2) << "the car and the wreck";
  GameEntity* volume = byName("volume");
  ASSERT_NE(volume, nullptr);
  volume->box = bounds{{0, 0, 16}, {40, 30, 16}};
  fillStack(fill);
  ASSERT_EQ(BadPlace_AddBrush(ScrString_Intern("fire", 0), 0, 1u << TEAM_AXIS, 0, volume), 1);
  fillStack(fill);
  ASSERT_EQ(BadPlace_AddArc(0, 60000, 1u << TEAM_ALLIES, 0, BadPlaceArc{{0, 200, 0}, 64, 32, 0, 360}), 1);
  Dvar_SetBoolByName("g_ai", true);
  if (!frames(20, fill)) return;
  // The save's client part holds what the client game made of the last
  // snapshot it read, which may be of the last game frame or of the one
  // before: the processes save with the client one frame behind, as most
  // common frames leave it.
  if (CL_GetSnapshotServerTime(0) != G_GetTime() - G_FRAME_MSEC) return;

  fillStack(fill);
  ASSERT_GE(SV_QueueSaveRequest("saverepro", "Reproducible", "", 1, 0, true), 0);
  ASSERT_TRUE(SV_ProcessSaveRequests());
  const SaveGameRecord* save = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
  ASSERT_EQ(save->state, SAVE_BUFFER_WRITTEN);
  Sections sections;
  sections.add("the level save", &save->header, sizeof(SaveHeader), save->memFile.buffer, save->header.bodySize);
  // The same writers again into plain memory files, so that a difference
  // names its part; and the actors' records, as an actor is saved.
  sections.write("the level body", fill, [](MemFile* f) { G_WriteLevelBody(f); });
  sections.write("the level world", fill, [](MemFile* f) { G_WriteLevelWorld(f); });
  sections.write("the actors", fill, [](MemFile* f) {
    for (const Actor* a : actors()) Actor_Save(a, f);
  });
  std::ofstream(outPath, std::ios::binary).write(reinterpret_cast<const char*>(sections.bytes.data()),
                                                 static_cast<std::streamsize>(sections.bytes.size()));
}

// This test binary again, for this test only, with the variables that make
// it the saving process; its exit status.
int runSavingProcess(const std::string& outPath, uint8_t fill) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("MALLOC_PERTURB_=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back(std::string(OUT_VARIABLE) + "=" + outPath);
  env.push_back(std::string(FILL_VARIABLE) + "=" + std::to_string(fill));
  // What the allocator hands out is filled with a byte of the process's own.
  env.push_back("MALLOC_PERTURB_=" + std::to_string(fill));
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "malloc_fill_byte=" + std::to_string(fill) + ":max_malloc_fill_size=268435456");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) +
                       "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(LevelSaveStartup, TheSameLevelStateSavedByTwoProcessesGivesTheSameBytes) {
  if (const char* out = std::getenv(OUT_VARIABLE)) {
    const uint8_t fill = static_cast<uint8_t>(std::atoi(std::getenv(FILL_VARIABLE) ? std::getenv(FILL_VARIABLE) : "0"));
    TestRunInStartedEngine([&](const TestInstallFolder& install) { saveTheLevel(install, out, fill); });
    return;
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("q7_save_repro_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string first = (folder / "first.bin").string();
  const std::string second = (folder / "second.bin").string();
  // A process whose frames went past their level time, or whose client
  // ended them elsewhere than one frame behind, wrote nothing and plays
  // again.
  for (const auto& [path, fill] : {std::pair<std::string, uint8_t>{first, 0x5A}, {second, 0xC3}}) {
    for (int32_t attempt = 0; attempt < SAVE_ATTEMPTS && !std::filesystem::exists(path); ++attempt)
      ASSERT_EQ(runSavingProcess(path, fill), 0);
    ASSERT_TRUE(std::filesystem::exists(path)) << "the saving process ended its frames as the other one";
  }
  std::vector<Section> a = parse(readAll(first));
  std::vector<Section> b = parse(readAll(second));
  if (!std::getenv("Q7_SAVE_REPRO_KEEP")) std::filesystem::remove_all(folder);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_GT(a[0].bytes.size(), sizeof(SaveHeader));
  // The save's identity: its id, apart from which the bytes are compared.
  std::memset(a[0].bytes.data() + SAVE_ID_OFFSET, 0, 4);
  std::memset(b[0].bytes.data() + SAVE_ID_OFFSET, 0, 4);
  for (size_t s = 0; s < a.size(); ++s) {
    SCOPED_TRACE(a[s].name);
    ASSERT_EQ(a[s].name, b[s].name);
    EXPECT_EQ(a[s].bytes.size(), b[s].bytes.size());
    const size_t size = std::min(a[s].bytes.size(), b[s].bytes.size());
    size_t first = size;
    size_t count = 0;
    for (size_t i = 0; i < size; ++i) {
      if (a[s].bytes[i] == b[s].bytes[i]) continue;
      if (count++ == 0) first = i;
    }
    EXPECT_EQ(count, 0u) << "the first at byte " << first << " of " << size;
  }
}

}  // namespace
