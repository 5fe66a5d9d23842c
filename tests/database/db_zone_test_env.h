// What the zone tests share: one install folder for the whole process (the
// engine takes the install path once), zones written into its zone folders
// by the fast-file writer, and the database started with its thread as
// start-up starts it, over a code zone that brings the defaults.
//
// Errors on the database thread end the process, so the tests that expect
// one are death tests in the thread-safe style (the child starts afresh and
// has its own database thread).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_link.h"
#include "db_owner_rows.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "database/db_rawfile.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "support/expect_error.h"

// The process's install folder: made (with its zone folders) and entered on
// first use, removed at exit.
class ZoneTestInstall {
 public:
  static const std::filesystem::path& dir() {
    static ZoneTestInstall install;
    return install.dir_;
  }
  ~ZoneTestInstall() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  ZoneTestInstall() {
    dir_ = std::filesystem::temp_directory_path() / ("q7_zones_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "zone" / "english");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  std::filesystem::path dir_, old_;
};

// Writes the zone's fast file where the engine looks for it: zone/, or
// zone/english/ for the English language zones ("eng_" names).
inline void ZoneTest_Write(FFZone& zone) {
  const std::string& name = zone.name();
  const std::filesystem::path folder =
      ZoneTestInstall::dir() / "zone" / (name.rfind("eng_", 0) == 0 ? "english" : "");
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  const std::vector<uint8_t> bytes = zone.write(options);
  std::ofstream out(folder / (name + ".ff"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A zone with the given content, and (unless it is itself a patch or
// language zone, or withLanguage is false) an empty language zone beside it.
inline void ZoneTest_Install(const std::string& name, const std::function<void(FFZone&)>& fill = {},
                             bool withLanguage = true) {
  FFZone zone(name);
  if (fill) fill(zone);
  ZoneTest_Write(zone);
  if (withLanguage && name.rfind("eng_", 0) != 0 && name.rfind("patch_", 0) != 0) {
    FFZone language("eng_" + name);
    ZoneTest_Write(language);
  }
}

// The inflated text of a loaded raw file, "<missing>" when there is none.
inline std::string ZoneTest_RawText(const char* name) {
  const XAssetHeader h = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, name, false);
  if (!h.data || DB_IsAssetDefault(ASSET_TYPE_RAWFILE, name)) return "<missing>";
  const RawFile* r = static_cast<const RawFile*>(h.data);
  std::vector<char> text(static_cast<size_t>(DB_GetRawFileLen(r)));
  DB_GetRawFileBuffer(r, text.data(), static_cast<int32_t>(text.size()));
  return std::string(text.data());
}

// The loaded zones' names, oldest first.
inline std::vector<std::string> ZoneTest_LoadOrder() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < DB_GetZoneCount(); ++i) names.emplace_back(DB_GetZoneName(DB_GetZoneInLoadOrder(i)));
  return names;
}

// The code zone of the tests: the defaults of the types looked up with a
// default allowed, and the level tables.
inline constexpr const char* ZONE_TEST_CODE = "zt_code";

inline void ZoneTest_FillCode(FFZone& zone) {
  zone.addRawFile("codescripts/$default", "");
  zone.addStringTable("mp/defaultStringTable.csv", {{""}});
  FFStructuredDef empty;
  empty.rootType = StructuredDataType{STRUCTURED_DATA_STRUCT, 0};
  empty.structs.push_back(FFStructuredStruct{});
  empty.size = 8;
  zone.addStructuredData("mp/defaultStructuredData.def", {empty});
  zone.addStringTable("sp/levels_nostreamsync.csv", {{"name"}, {"zt_nosync"}});
  zone.addRawFile("zt/code.cfg", "code");
}

class ZoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ZoneTestInstall::dir();
    static bool installed = false;
    if (!installed) ZoneTest_Install(ZONE_TEST_CODE, ZoneTest_FillCode);
    installed = true;
  }

  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    PMem_Init();
    ScratchStack_Init();
    DBTest_InstallOwnerRows();
    DB_InitThread();
    const XZoneInfo code{ZONE_TEST_CODE, DB_ZONE_CODE | DB_ZONE_NO_COMPANIONS, 0};
    DB_LoadZones(&code, 1, DB_LOAD_SYNC);
  }

  void TearDown() override {
    DB_ReleasePause();
    // After the database thread has stopped: it reads the callback while a
    // zone a test left loading is still being read.
    DB_Shutdown();
    DB_SetAssetLoadedCallback(nullptr, nullptr);
    ScratchStack_Shutdown();
    PMem_Shutdown();
    ScrTest_StopEngine();
  }

  static void load(const char* name, uint32_t flags, int32_t mode = DB_LOAD_ASYNC) {
    const XZoneInfo zone{name, flags, 0};
    DB_LoadZones(&zone, 1, mode);
  }
  static void freeZones(uint32_t mask, int32_t mode = DB_LOAD_ASYNC) {
    const XZoneInfo zone{nullptr, 0, mask};
    DB_LoadZones(&zone, 1, mode);
  }
};
