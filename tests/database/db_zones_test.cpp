// Zone sets through the database thread: companion zones and their order,
// free masks, memory sides and files, overrides finished on the main
// thread, repeated loads and frees, the limits of a request, transient
// asset lists, the pause handshake under load, and the waits on the
// database thread (no game time under the virtual clock).
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/calllog.h"
#include "database/db_transient.h"
#include "db_zone_test_env.h"
#include "platform/shim/win32/clock.h"
#include "db_real_time_waits.h"
#include "renderer/r_standin.h"

namespace {

using Names = std::vector<std::string>;

int32_t openFileCount() {
  int32_t count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

// Each zone of the list brings "co/<zone>.cfg" holding its name.
void installAll(const Names& zones) {
  for (const std::string& z : zones)
    ZoneTest_Install(z, [&](FFZone& zone) { zone.addRawFile("co/" + z + ".cfg", z); }, false);
}

class Zones : public ZoneTest {};

// A request brings its patch and language zones in the mode's order; those
// that do not exist are skipped, and flags keep some away.
TEST_F(Zones, CompanionZonesLoadInTheirOrder) {
  struct Case {
    const char* what;
    const char* zone;
    uint32_t flags;
    int32_t mode;
    Names installed;
    Names loaded;
  } cases[] = {
      {"asynchronous", "co_a", DB_ZONE_LEVEL, DB_LOAD_ASYNC,
       {"patch_co_a", "eng_patch_co_a", "eng_co_a", "co_a"},
       {"patch_co_a", "eng_patch_co_a", "eng_co_a", "co_a"}},
      {"synchronous", "co_b", DB_ZONE_LEVEL, DB_LOAD_SYNC,
       {"patch_co_b", "eng_patch_co_b", "eng_co_b", "co_b"},
       {"eng_co_b", "co_b", "eng_patch_co_b", "patch_co_b"}},
      {"missing patch zones", "co_c", DB_ZONE_LEVEL, DB_LOAD_ASYNC, {"eng_co_c", "co_c"}, {"eng_co_c", "co_c"}},
      {"no companions", "co_d", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS, DB_LOAD_ASYNC,
       {"patch_co_d", "eng_patch_co_d", "eng_co_d", "co_d"},
       {"eng_co_d", "co_d"}},
      {"no language zone", "co_e", DB_ZONE_FLAG_8, DB_LOAD_ASYNC,
       {"patch_co_e", "eng_patch_co_e", "eng_co_e", "co_e"},
       {"patch_co_e", "co_e"}},
      {"no language zone, synchronous", "co_f", DB_ZONE_FLAG_8, DB_LOAD_SYNC,
       {"patch_co_f", "eng_patch_co_f", "eng_co_f", "co_f"},
       {"co_f", "eng_patch_co_f", "patch_co_f"}},
      {"a patch zone alone", "patch_co_g", DB_ZONE_LEVEL, DB_LOAD_ASYNC, {"patch_co_g"}, {"patch_co_g"}},
  };
  const Names base = ZoneTest_LoadOrder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installAll(c.installed);
    load(c.zone, c.flags, c.mode);
    DB_SyncZoneLoads();
    const Names all = ZoneTest_LoadOrder();
    ASSERT_GE(all.size(), base.size());
    EXPECT_EQ(Names(all.begin() + static_cast<std::ptrdiff_t>(base.size()), all.end()), c.loaded);
    for (const std::string& z : c.loaded) EXPECT_EQ(ZoneTest_RawText(("co/" + z + ".cfg").c_str()), z);
    EXPECT_TRUE(DB_GetLoadedZoneFlags() & c.flags & ~DB_ZONE_NO_COMPANIONS);
    freeZones(c.flags & ~DB_ZONE_NO_COMPANIONS);
    EXPECT_EQ(ZoneTest_LoadOrder(), base);
  }
}

// Free masks choose zones by their allocation flags; the code zone stays.
TEST_F(Zones, FreeMasksFreeTheirKindsOfZones) {
  const struct {
    const char* name;
    uint32_t flags;
  } zones[] = {{"fm_ui", DB_ZONE_UI}, {"fm_extra", DB_ZONE_FLAG_100}, {"fm_level", DB_ZONE_LEVEL}};
  for (const auto& z : zones) {
    const std::string name = z.name;
    ZoneTest_Install(name, [&](FFZone& zone) { zone.addRawFile("fm/" + name + ".cfg", name); });
    load(z.name, z.flags | DB_ZONE_NO_COMPANIONS);
  }
  DB_SyncZoneLoads();
  EXPECT_EQ(DB_GetLoadedZoneFlags(), DB_ZONE_CODE | DB_ZONE_UI | DB_ZONE_FLAG_100 | DB_ZONE_LEVEL);
  for (const auto& z : zones) EXPECT_TRUE(DB_IsZoneLoaded(z.name));

  // At a map spawn: the level and transient kinds.
  freeZones(DB_FREE_LEVEL_ZONES);
  EXPECT_TRUE(DB_IsZoneGone("fm_level"));
  EXPECT_TRUE(DB_IsZoneGone("eng_fm_level"));
  EXPECT_EQ(ZoneTest_RawText("fm/fm_level.cfg"), "<missing>");
  EXPECT_FALSE(DB_IsZoneGone("fm_ui"));
  EXPECT_FALSE(DB_IsZoneGone("fm_extra"));
  EXPECT_EQ(DB_GetLoadedZoneFlags(), DB_ZONE_CODE | DB_ZONE_UI | DB_ZONE_FLAG_100);

  // Before the interface reloads: everything but the code zones, and the
  // interface's zone memory goes first.
  CallLog_Clear();
  CallLog_Enable(true);
  freeZones(DB_FREE_BEFORE_UI);
  CallLog_Enable(false);
  const std::vector<std::string> log = CallLog_Entries();
  EXPECT_NE(std::find(log.begin(), log.end(), "LUI_ShutdownZoneMemory"), log.end());
  EXPECT_EQ(ZoneTest_LoadOrder(), (Names{"eng_zt_code", "zt_code"}));
  EXPECT_EQ(ZoneTest_RawText("fm/fm_ui.cfg"), "<missing>");
  EXPECT_EQ(ZoneTest_RawText("zt/code.cfg"), "code");
  EXPECT_EQ(DB_GetLoadedZoneFlags(), DB_ZONE_CODE);
}

// The highest flag bit chooses the memory side; transient zones give their
// file back once loaded, the others keep it for streaming.
TEST_F(Zones, FlagsChooseTheMemorySideAndWhetherTheFileStaysOpen) {
  struct Case {
    uint32_t flags;
    int32_t side;
    bool fileKept;
  } cases[] = {
      {DB_ZONE_LEVEL, 1, true},        {DB_ZONE_FLAG_8, 0, true},       {DB_ZONE_FLAG_10, 0, true},
      {DB_ZONE_FLAG_100, 1, true},     {DB_ZONE_TRANSIENT_A, 1, false}, {DB_ZONE_TRANSIENT_B, 0, false},
      {DB_ZONE_UI | DB_ZONE_LEVEL, 1, true},
  };
  for (const Case& c : cases) {
    char name[32];
    std::snprintf(name, sizeof(name), "ms_%x", c.flags);
    SCOPED_TRACE(name);
    ZoneTest_Install(name, [](FFZone& zone) { zone.addRawFile("ms/file.cfg", "x"); });
    // A transient set is one whose flags are only transient ones (its
    // missing patch zone is skipped).
    const bool transient = (c.flags & DB_ZONE_TRANSIENT_MASK) != 0;
    load(name, transient ? c.flags : c.flags | DB_ZONE_NO_COMPANIONS);
    if (transient) {
      // Only the transient manager finishes transient loads.
      Sys_WaitDatabaseReady();
      EXPECT_TRUE(DB_TransientLoadsAwaitFinish());
      DB_FinishZoneLoadsIfDone();
      EXPECT_FALSE(DB_IsZoneLoaded(name));
      DB_FinishTransientZoneLoads();
    } else {
      DB_SyncZoneLoads();
    }
    const uint16_t zone = DB_FindZoneRecord(name);
    ASSERT_NE(zone, 0);
    EXPECT_TRUE(DB_IsZoneLoaded(name));
    EXPECT_EQ(DB_GetZoneMemorySide(zone), c.side);
    EXPECT_EQ(DB_GetZoneFile(zone)->fd >= 0, c.fileKept);
    freeZones(c.flags);
    EXPECT_EQ(DB_FindZoneRecord(name), 0);
  }
}

// An empty transient slot's entry counts as loaded without a zone.
TEST_F(Zones, AnEmptyTransientSlotLoadsNothing) {
  const int32_t zones = DB_GetZoneCount();
  load("", DB_ZONE_TRANSIENT_A);
  Sys_WaitDatabaseReady();
  EXPECT_TRUE(DB_TransientLoadsAwaitFinish());
  EXPECT_FALSE(Sys_IsDatabaseSyncDone());
  DB_FinishTransientZoneLoads();
  EXPECT_TRUE(Sys_IsDatabaseSyncDone());
  EXPECT_FALSE(DB_TransientLoadsAwaitFinish());
  EXPECT_EQ(DB_GetZoneCount(), zones);
}

// A default handed out before a zone brought the asset is replaced only when
// the main thread finishes the set, in the same header.
TEST_F(Zones, OverridesWaitForTheMainThreadToFinishTheSet) {
  const XAssetHeader early = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, "ov/late.cfg", true);
  ASSERT_NE(early.data, nullptr);
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_RAWFILE, "ov/late.cfg"));
  ZoneTest_Install("ov_level", [](FFZone& zone) { zone.addRawFile("ov/late.cfg", "from the level"); });
  load("ov_level", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS);
  Sys_WaitDatabaseReady();
  // Loaded, not finished: the header still holds the default.
  EXPECT_FALSE(Sys_IsDatabaseSyncDone());
  EXPECT_EQ(DB_GetPendingOverrideCount(), 1u);
  EXPECT_FALSE(DB_IsZoneLoaded("ov_level"));
  EXPECT_EQ(static_cast<const RawFile*>(early.data)->len, 0);

  DB_FinishZoneLoadsIfDone();
  EXPECT_TRUE(Sys_IsDatabaseSyncDone());
  EXPECT_EQ(DB_GetPendingOverrideCount(), 0u);
  EXPECT_TRUE(DB_IsZoneLoaded("ov_level"));
  EXPECT_EQ(DB_FindAssetHeader(ASSET_TYPE_RAWFILE, "ov/late.cfg", false).data, early.data);
  EXPECT_EQ(ZoneTest_RawText("ov/late.cfg"), "from the level");
  // A second finish has nothing left to do.
  DB_FinishZoneLoadsIfDone();
  EXPECT_EQ(ZoneTest_RawText("ov/late.cfg"), "from the level");
}

// The same set, loaded and freed again and again, leaves nothing behind:
// entries, memory, files and strings come back to where they were.
TEST_F(Zones, LoadingAndFreeingTheSameSetLeavesNothingBehind) {
  ZoneTest_Install("rep_level", [](FFZone& zone) {
    for (int i = 0; i < 50; ++i) zone.addRawFile("rep/" + std::to_string(i) + ".cfg", std::string(300, 'a' + i % 26));
    zone.addStringTable("rep/table.csv", {{"k", "v"}, {"k2", "v2"}});
    FFStructuredDef def;
    def.version = 3;
    def.enums = {{"one", "two"}};
    def.structs = {FFStructuredStruct{{{"count", {STRUCTURED_DATA_INT, 0}, 8}}}};
    def.rootType = {STRUCTURED_DATA_STRUCT, 0};
    def.size = 12;
    zone.addStructuredData("rep/data.def", {def});
  });
  ZoneTest_Install("patch_rep_level", [](FFZone& zone) { zone.addRawFile("rep/patch.cfg", "patched"); }, false);

  auto cycle = [] {
    load("rep_level", DB_ZONE_LEVEL);
    DB_SyncZoneLoads();
    EXPECT_EQ(ZoneTest_RawText("rep/49.cfg"), std::string(300, 'a' + 49 % 26));
    EXPECT_EQ(ZoneTest_RawText("rep/patch.cfg"), "patched");
    freeZones(DB_FREE_LEVEL_ZONES);
  };
  cycle();  // first-use allocations (canonical strings, tables) happen once
  const uint32_t freeEntries = DB_GetFreeEntryCount();
  const PMemSideInfo side = PMem_GetSideInfo(0, PMEM_SIDE_HIGH);
  const uint32_t strings = ScrString_GetCount();
  const int32_t files = openFileCount();
  const int32_t zones = DB_GetZoneCount();
  for (int i = 0; i < 25; ++i) cycle();
  EXPECT_EQ(DB_GetFreeEntryCount(), freeEntries);
  EXPECT_EQ(PMem_GetSideInfo(0, PMEM_SIDE_HIGH).position, side.position);
  EXPECT_EQ(PMem_GetSideInfo(0, PMEM_SIDE_HIGH).scopeCount, side.scopeCount);
  EXPECT_EQ(ScrString_GetCount(), strings);
  EXPECT_EQ(openFileCount(), files);
  EXPECT_EQ(DB_GetZoneCount(), zones);
}

// Zone records are taken lowest first: a freed record is the next one used.
TEST_F(Zones, AFreedZoneRecordIsTakenAgain) {
  ZoneTest_Install("rec_a", {});
  ZoneTest_Install("rec_b", {}, false);
  ZoneTest_Install("rec_c", {}, false);
  // The code zone and its language zone hold records 1 and 2; the level
  // zone (with its language zone) and the other lie on different sides.
  load("rec_a", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC);
  load("rec_b", DB_ZONE_FLAG_8 | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC);
  EXPECT_EQ(DB_FindZoneRecord("eng_rec_a"), 3);
  EXPECT_EQ(DB_FindZoneRecord("rec_a"), 4);
  EXPECT_EQ(DB_FindZoneRecord("rec_b"), 5);
  freeZones(DB_ZONE_LEVEL, DB_LOAD_SYNC);
  load("rec_c", DB_ZONE_FLAG_8 | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC);
  EXPECT_EQ(DB_FindZoneRecord("rec_c"), 3);
  EXPECT_EQ(DB_FindZoneRecord("rec_b"), 5);
}

TEST_F(Zones, QueriesAnswerForZonesAndTheirNames) {
  ZoneTest_Install("q_level", {});
  load("q_level", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS);
  Sys_WaitDatabaseReady();
  EXPECT_FALSE(DB_IsZoneLoaded("q_level"));  // not finished
  EXPECT_FALSE(DB_IsZoneGone("q_level"));
  EXPECT_TRUE(DB_IsZoneLoaded("q_level", true));
  EXPECT_TRUE(DB_IsZoneLoaded("q_level"));
  EXPECT_TRUE(DB_IsZoneGone("no_such_zone"));
  EXPECT_FALSE(DB_IsPatchZoneLoaded("q_level"));

  struct Case {
    const char* name;
    bool localized, patch, transient;
  } cases[] = {
      {"eng_ui", true, false, false},         {"english_ui", false, false, false},
      {"eng_patch_ui", true, true, false},    {"patch_ui", false, true, false},
      {"ui_patch_", false, false, false},     {"level_tr", false, false, true},
      {"level_tr_x", false, false, false},    {"eng", false, false, false},
      {"ENG_Patch_ui", true, true, false},    {"_tr", false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DB_IsLocalizedZoneName(c.name), c.localized) << c.name;
    EXPECT_EQ(DB_IsPatchZoneName(c.name), c.patch) << c.name;
    EXPECT_EQ(DB_IsTransientZoneName(c.name), c.transient) << c.name;
  }
}

// ======== the limits of a request ========

// A request that, with its patch and language zones, would overflow the
// zone queue is refused before anything is queued.
TEST_F(Zones, ARequestBeyondTheZoneQueueIsRefused) {
  std::vector<std::string> names;
  std::vector<XZoneInfo> list;
  for (int i = 0; i < 11; ++i) names.push_back("qo_" + std::to_string(i));
  for (const std::string& n : names) list.push_back({n.c_str(), DB_ZONE_LEVEL, 0});
  std::string text;
  EXPECT_EQ(ExpectComError([&] { DB_LoadZones(list.data(), static_cast<int32_t>(list.size()), DB_LOAD_ASYNC); },
                           &text),
            ERR_FATAL);
  EXPECT_NE(text.find("the zone queue holds 40"), std::string::npos) << text;
  EXPECT_TRUE(Sys_IsDatabaseReady());
}

TEST_F(Zones, ARequestWithEveryZoneRecordTakenIsRefused) {
  std::vector<std::string> names;
  std::vector<XZoneInfo> list;
  for (int i = 2; i < MAX_LOADED_ZONES; ++i) names.push_back("full_" + std::to_string(i));
  for (const std::string& n : names) {
    ZoneTest_Install(n, {}, false);
    list.push_back({n.c_str(), DB_ZONE_FLAG_8 | DB_ZONE_NO_COMPANIONS, 0});
  }
  DB_LoadZones(list.data(), static_cast<int32_t>(list.size()), DB_LOAD_SYNC);
  ASSERT_EQ(DB_GetZoneCount(), MAX_LOADED_ZONES);
  std::string text;
  EXPECT_EQ(ExpectComError([] { load("full_2", DB_ZONE_FLAG_8); }, &text), ERR_FATAL);
  EXPECT_NE(text.find("Max zone count exceeded"), std::string::npos) << text;
}

class ZonesDeathTest : public ZoneTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZoneTest::SetUp();
  }
};

// Companions that do exist can take the zone table past its 32 records
// while the database thread loads: the load ends with the limit named.
TEST_F(ZonesDeathTest, CompanionsBeyondTheZoneTableEndTheLoadNamingTheLimit) {
  std::vector<std::string> names;
  std::vector<XZoneInfo> list;
  for (int i = 0; i < 31; ++i) names.push_back("over_" + std::to_string(i));
  for (const std::string& n : names) {
    ZoneTest_Install(n, {}, false);
    list.push_back({n.c_str(), DB_ZONE_FLAG_8 | DB_ZONE_NO_COMPANIONS, 0});
  }
  EXPECT_EXIT(DB_LoadZones(list.data(), static_cast<int32_t>(list.size()), DB_LOAD_SYNC),
              ::testing::ExitedWithCode(255),
              "Max zone count exceeded: zone 'over_30' would be one more than the 32 zones loaded");
}

// A zone that is no patch zone must exist.
TEST_F(ZonesDeathTest, AMissingFastFileEndsTheProgram) {
  ZoneTest_Install("patch_mf_only", {}, false);
  EXPECT_EXIT(load("mf_absent", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC), ::testing::ExitedWithCode(255),
              "MENU_CONTENT_NOT_AVAILABLE");
  // Names that would leave the zone folders open nothing either.
  EXPECT_EXIT(load("../zone/zt_code", DB_ZONE_FLAG_8 | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC),
              ::testing::ExitedWithCode(255), "MENU_CONTENT_NOT_AVAILABLE");
}

// ======== level zones and transient asset lists ========

std::string assetList(std::initializer_list<std::string> records) {
  std::string list(1, '\0');
  for (const std::string& r : records) list += r;
  return list;
}
std::string record(XAssetType type, const std::string& name) {
  return std::string(1, static_cast<char>(type)) + name + std::string(1, '\0');
}
const std::string END(1, '\xFF');

TEST_F(Zones, ALevelReadsItsTransientAssetList) {
  ZoneTest_Install("al_good", [](FFZone& zone) {
    zone.addRawFile("transient/al_good.asslist",
                    assetList({record(ASSET_TYPE_RAWFILE, "al/one.cfg"), record(ASSET_TYPE_STRINGTABLE, "al/two.csv"), END}));
  });
  const uint32_t transients = DB_GetTransientAssetCount();
  DB_LoadLevelZones("al_good", 0, false);
  DB_SyncZoneLoads();
  EXPECT_TRUE(DB_IsZoneLoaded("al_good"));
  EXPECT_EQ(DB_GetTransientAssetCount(), transients + 2);
  EXPECT_TRUE(DB_IsAssetTransientDefault(ASSET_TYPE_RAWFILE, "al/one.cfg"));
  EXPECT_TRUE(DB_IsAssetTransientDefault(ASSET_TYPE_STRINGTABLE, "al/two.csv"));
  EXPECT_FALSE(DB_IsAssetTransientDefault(ASSET_TYPE_RAWFILE, "zt/code.cfg"));
}

// The same level with a long asset list, loaded, ended and freed again and
// again: its placeholders are transient defaults while it is loaded, leave
// with it, and take their records off the transient list, so no round adds
// up towards the list's limit.
TEST_F(Zones, ALevelLoadedAgainAndAgainGivesBackItsTransientRecords) {
  constexpr int NAMES = 1000;
  auto placeholder = [](int i) { return "al_rep/asset_" + std::to_string(i) + ".cfg"; };
  ZoneTest_Install("al_rep", [&](FFZone& zone) {
    std::string list(1, '\0');
    for (int i = 0; i < NAMES; ++i) list += record(ASSET_TYPE_RAWFILE, placeholder(i));
    zone.addRawFile("transient/al_rep.asslist", list + END);
  });
  const uint32_t baseline = DB_GetTransientAssetCount();
  const XZoneInfo freeLevel{nullptr, 0, DB_FREE_BEFORE_LEVEL};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    DB_LoadLevelZones("al_rep", 0, false);
    DB_SyncZoneLoads();
    ASSERT_TRUE(DB_IsZoneLoaded("al_rep"));
    EXPECT_EQ(DB_GetTransientAssetCount(), baseline + NAMES);
    for (int i = 0; i < NAMES; i += 111) {
      EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_RAWFILE, placeholder(i).c_str())) << placeholder(i);
      EXPECT_TRUE(DB_IsAssetTransientDefault(ASSET_TYPE_RAWFILE, placeholder(i).c_str())) << placeholder(i);
    }
    // The map's end, then the free that comes before the next level.
    DB_ReleaseXAssets();
    DB_LoadZones(&freeLevel, 1, DB_LOAD_ASYNC_PURGE);
    DB_SyncZoneLoads();
    EXPECT_FALSE(DB_IsZoneLoaded("al_rep"));
    for (int i = 0; i < NAMES; i += 111)
      EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_RAWFILE, placeholder(i).c_str())) << placeholder(i);
    EXPECT_EQ(DB_GetTransientAssetCount(), baseline);
  }
}

// A damaged list is refused, naming where and what, before any asset is
// made from it.
TEST_F(Zones, ADamagedTransientAssetListIsRefused) {
  struct Case {
    const char* level;
    std::string list;
    const char* message;
  } cases[] = {
      {"al_noend", assetList({record(ASSET_TYPE_RAWFILE, "al/x.cfg")}), "no end marker at byte 11 of its 11 bytes"},
      {"al_name", assetList({std::string(1, static_cast<char>(ASSET_TYPE_RAWFILE)) + "al/cut"}),
       "an asset name without its end at byte 2"},
      {"al_type", assetList({std::string(1, '\xC8') + "x" + std::string(1, '\0'), END}),
       "asset type 200 (ASSET_TYPE_COUNT is 68) at byte 1"},
      {"al_model", assetList({record(ASSET_TYPE_XMODEL, "al/m") + std::string(10, '\x01'), END}),
       "a model's values cut short at byte 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const std::string listName = std::string("transient/") + c.level + ".asslist";
    ZoneTest_Install(c.level, [&](FFZone& zone) { zone.addRawFile(listName, c.list); });
    const uint32_t transients = DB_GetTransientAssetCount();
    std::string text;
    EXPECT_EQ(ExpectComError([&] { DB_LoadLevelZones(c.level, 0, false); }, &text), ERR_DROP);
    EXPECT_NE(text.find("Transient asset list '" + listName + "' is damaged: " + c.message), std::string::npos)
        << text;
    EXPECT_EQ(DB_GetTransientAssetCount(), transients);
    EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_RAWFILE, "al/x.cfg"));
  }
}

TEST_F(Zones, AMultiplayerLevelIsRefused) {
  std::string text;
  EXPECT_EQ(ExpectComError([] { DB_LoadLevelZones("mp_crash", 0, true); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Cannot load mp map 'mp_crash' from SP"), std::string::npos) << text;
}

// ======== the pause handshake ========

struct LoadWatch {
  std::atomic<int32_t> assets{0};
  // The asset count at which the loading thread holds on until the main
  // thread has asked for a pause (0: never).
  std::atomic<int32_t> holdAt{0};
  std::atomic<bool> reached{false};
  std::atomic<bool> asked{false};
};

// Waits (real time, at most 10 seconds, so that a broken hand-shake fails
// instead of hanging) until the flag is set; answers whether it was.
bool waitFor(const std::atomic<bool>& flag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load())
    if (std::chrono::steady_clock::now() > end) return false;
  return true;
}

void watchAsset(XAssetType, const void*, void* context) {
  LoadWatch* w = static_cast<LoadWatch*>(context);
  const int32_t n = w->assets.fetch_add(1) + 1;
  if (n != w->holdAt.load()) return;
  w->reached.store(true);
  waitFor(w->asked);
}

constexpr int32_t BIG_ZONE_ASSETS = 1000;

void installBigZone() {
  ZoneTest_Install("pz_big", [](FFZone& zone) {
    for (int i = 0; i < BIG_ZONE_ASSETS; ++i)
      zone.addRawFile("pz/" + std::to_string(i) + ".cfg", std::string(4096, static_cast<char>('a' + i % 26)));
  });
}

void realSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ZonePause : public ZoneTest {};

// The main thread stops the database thread between two assets of a large
// zone, again and again: while it is stopped nothing more is added, it holds
// no access to the database, and lookups of what it loaded answer.
TEST_F(ZonePause, TheDatabaseThreadStopsBetweenAssetsUntilReleased) {
  installBigZone();
  LoadWatch watch;
  DB_SetAssetLoadedCallback(watchAsset, &watch);
  const int32_t stops[] = {100, 400, 700};
  watch.holdAt.store(stops[0]);
  load("pz_big", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS);
  for (size_t s = 0; s < sizeof(stops) / sizeof(stops[0]); ++s) {
    // The loading thread waits at the stop until the request is on its way.
    ASSERT_TRUE(waitFor(watch.reached));
    watch.reached.store(false);
    if (s + 1 < sizeof(stops) / sizeof(stops[0])) watch.holdAt.store(stops[s + 1]);
    watch.asked.store(true);
    DB_RequestPause();
    watch.asked.store(false);
    const int32_t held = watch.assets.load();
    EXPECT_GE(held, stops[s]);
    if (s == 0) {
      EXPECT_LT(held, BIG_ZONE_ASSETS);
    }
    realSleepMs(30);
    EXPECT_EQ(watch.assets.load(), held);
    EXPECT_FALSE(DB_IsExclusiveHeld());
    if (held < BIG_ZONE_ASSETS) {
      EXPECT_FALSE(Sys_IsDatabaseReady());
    }
    EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_RAWFILE, ("pz/" + std::to_string(held - 1) + ".cfg").c_str()));
    DB_ReleasePause();
  }
  DB_SyncZoneLoads();
  EXPECT_EQ(watch.assets.load(), BIG_ZONE_ASSETS);
  EXPECT_EQ(ZoneTest_RawText("pz/999.cfg"), std::string(4096, static_cast<char>('a' + 999 % 26)));
}

// A pause asked for while no zone loads holds the next zone before it
// begins.
TEST_F(ZonePause, APauseAskedForBetweenZonesHoldsTheNextOne) {
  installBigZone();
  LoadWatch watch;
  DB_SetAssetLoadedCallback(watchAsset, &watch);
  DB_RequestPause();
  load("pz_big", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS);
  realSleepMs(60);
  EXPECT_EQ(watch.assets.load(), 0);
  EXPECT_FALSE(Sys_IsDatabaseReady());
  DB_ReleasePause();
  DB_SyncZoneLoads();
  EXPECT_EQ(watch.assets.load(), BIG_ZONE_ASSETS);
}

// Pauses asked for and released at random moments of a load: each one
// freezes the load until its release, and the load completes.
TEST_F(ZonePause, RandomPausesDuringALoadEachFreezeIt) {
  installBigZone();
  LoadWatch watch;
  DB_SetAssetLoadedCallback(watchAsset, &watch);
  // The first pause holds the zone before it begins.
  DB_RequestPause();
  load("pz_big", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS);
  int32_t pauses = 0;
  do {
    const int32_t held = watch.assets.load();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    EXPECT_EQ(watch.assets.load(), held);
    ++pauses;
    DB_ReleasePause();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    DB_RequestPause();
  } while (!Sys_IsDatabaseReady());
  DB_ReleasePause();
  DB_SyncZoneLoads();
  EXPECT_GE(pauses, 1);
  EXPECT_EQ(watch.assets.load(), BIG_ZONE_ASSETS);
}

// ======== waits on the database thread ========

// The waits of the database's users on the database thread, and its own
// wait while it is held, keep their lengths on a real clock: under the
// virtual clock, which the main thread's frames read, they count no game
// time.
class ZoneWaits : public ZoneTest {
 protected:
  static void SetUpTestSuite() {
    ZoneTest::SetUpTestSuite();
    for (const char* name : {"pw_parked", "pw_started", "pw_lookup"})
      ZoneTest_Install(name, [name](FFZone& z) { z.addRawFile(std::string("pw/") + name + ".cfg", name); });
  }
  void SetUp() override {
    // Before the database thread starts: it reads the renderer's state.
    R_StandInReset();
    ZoneTest::SetUp();
    DB_InitTransients();
  }
  void TearDown() override {
    Sys_SetServerWaitWakeHook(nullptr);
    DB_ShutdownTransients();
    Sys_SetTransientPause(0);
    ZoneTest::TearDown();
  }
};

// The transient flush's raise of the pause request, dropped at once by
// another party (the main thread's wait for the server drops it), and
// raised again HOLD_MS later: the flush waits for it in between.
constexpr int32_t HOLD_MS = 60;
std::atomic<int32_t> g_dropState{0};  // 0 idle, 1 armed, 2 dropped
void dropTheFirstRaise() {
  int32_t armed = 1;
  if (Sys_IsTransientPauseRequested() && g_dropState.compare_exchange_strong(armed, 2)) Sys_SetTransientPause(0);
}

TEST_F(ZoneWaits, WaitsOnTheDatabaseThreadAndItsPauseAreRealTimeLeavingTheVirtualClockAlone) {
  // The database thread held for HOLD_MS of real time by another thread
  // while this one waits.
  auto heldWhile = [](const std::function<void()>& wait) {
    DB_RequestPause();
    std::thread releaser([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(HOLD_MS));
      DB_ReleasePause();
    });
    wait();
    releaser.join();
    DB_SyncZoneLoads();
  };
  DbTest_ExpectRealTimeWaits({
      {"the database thread parked at its pause point",
       [] {
         DB_RequestPause();
         load("pw_parked", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS);
         std::this_thread::sleep_for(std::chrono::milliseconds(HOLD_MS));
         EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_RAWFILE, "pw/pw_parked.cfg")) << "the zone waits at the pause";
         DB_ReleasePause();
         DB_SyncZoneLoads();
         EXPECT_EQ(ZoneTest_RawText("pw/pw_parked.cfg"), "pw_parked");
       },
       HOLD_MS - 5},
      {"a load that waits for its start while the database thread is held",
       [&] {
         heldWhile([] { load("pw_started", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS, DB_LOAD_ASYNC_WAIT_START); });
         EXPECT_EQ(ZoneTest_RawText("pw/pw_started.cfg"), "pw_started");
       },
       HOLD_MS - 5},
      {"a look-up of an asset the held database thread is about to load",
       [&] {
         heldWhile([] {
           load("pw_lookup", DB_ZONE_LEVEL | DB_ZONE_NO_COMPANIONS);
           EXPECT_NE(DB_FindAssetHeader(ASSET_TYPE_RAWFILE, "pw/pw_lookup.cfg", false).data, nullptr);
         });
         EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_RAWFILE, "pw/pw_lookup.cfg"));
       },
       HOLD_MS - 5},
      {"a transient flush while its pause request is dropped",
       [] {
         g_dropState.store(1);
         Sys_SetServerWaitWakeHook(dropTheFirstRaise);
         std::thread raiser([] {
           while (g_dropState.load() != 2) std::this_thread::yield();
           std::this_thread::sleep_for(std::chrono::milliseconds(HOLD_MS));
           Sys_SetTransientPause(1);
         });
         DB_FlushTransients();
         raiser.join();
         Sys_SetServerWaitWakeHook(nullptr);
         EXPECT_FALSE(Sys_IsTransientPauseRequested()) << "the flush dropped its request";
       },
       HOLD_MS - 5},
  });
}

}  // namespace
