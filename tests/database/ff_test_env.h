// What the fast-file tests share: the engine services a zone load runs on
// (critical sections, the main thread, canonical strings, physical memory,
// the scratch stack, the asset pools and zone records, the reader), the
// build's test key pair, and loading a fast file as a zone of its own with
// the engine's error (recoverable or fatal) caught as text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_load.h"
#include "database/db_lookup.h"
#include "database/db_rawfile.h"
#include "database/db_walk.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"

#include "db_owner_rows.h"
#include "ff_zone.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "support/test_paths.h"

inline std::vector<uint8_t> FFTest_ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes of an annotated hex file: '#' starts a comment, "XX*N" is N
// bytes XX.
inline std::vector<uint8_t> FFTest_ReadHexFile(const std::string& path) {
  const std::vector<uint8_t> text = FFTest_ReadFile(path);
  std::istringstream in(std::string(text.begin(), text.end()));
  std::vector<uint8_t> bytes;
  std::string line;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      const size_t star = w.find('*');
      const uint8_t value = static_cast<uint8_t>(std::stoul(w.substr(0, star), nullptr, 16));
      const size_t count = star == std::string::npos ? 1 : std::stoul(w.substr(star + 1));
      bytes.insert(bytes.end(), count, value);
    }
  }
  return bytes;
}

// A hand-made fixture of tests/database/fixtures.
inline std::string FFTest_FixturePath(const std::string& name) {
  return Q7Test_SourceDir() + "/tests/database/fixtures/" + name;
}
// One of the build's tools (ffwrite, ffdump), as a command to run.
inline std::string FFTest_ToolPath(const char* tool) { return Q7Test_TreeDir() + "/" + tool; }

// The key pair the build made for the tests.
inline const std::vector<uint8_t>& FFTest_PrivateKey() {
  static const std::vector<uint8_t> key = FFTest_ReadFile(Q7Test_TreeDir() + "/testkey/test_private.der");
  return key;
}
inline const std::vector<uint8_t>& FFTest_PublicKey() {
  static const std::vector<uint8_t> key = FFTest_ReadFile(Q7Test_TreeDir() + "/testkey/test_public.der");
  return key;
}

// The inflated text of a loaded raw file.
inline std::string FFTest_RawText(const char* name) {
  const XAssetHeader h = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, name, false);
  if (!h.data) return "<missing>";
  const RawFile* r = static_cast<const RawFile*>(h.data);
  std::vector<char> text(static_cast<size_t>(DB_GetRawFileLen(r)));
  DB_GetRawFileBuffer(r, text.data(), static_cast<int32_t>(text.size()));
  return std::string(text.data(), static_cast<size_t>(r->len));
}

// A member of a loaded record, by value: records lie at 4-byte alignment,
// so their 8-byte members must not be bound to references (the test
// macros take their arguments by reference).
template <typename T>
T FFTest_Get(T value) {
  return value;
}

// How a load ended.
struct FFLoad {
  uint16_t zone = 0;    // the zone's index when it loaded
  bool failed = false;  // the engine raised an error
  bool fatal = false;   // ...through the fatal exit
  int32_t code = -1;    // the recoverable error's code
  std::string error;    // the error's text
};

// The fatal path also writes its message to the console; the tests read it
// from the error instead.
inline void FFTest_DiscardConsole(const char*) {}

class FFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ShimConsole_SetOutputSinkForTest(FFTest_DiscardConsole);
    ShimProcess_SetExitThrows(true);
    ScrString_Init();
    PMem_Init();
    ScratchStack_Init();
    DB_InitPools();
    DB_InitZones();
    DB_InitBlockInflate();
    DB_SetFastFileKey(FFTest_PublicKey().data(), static_cast<uint32_t>(FFTest_PublicKey().size()));
    DBTest_InstallOwnerRows();
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    DB_SetAssetLoadedCallback(nullptr, nullptr);
    unloadAll();
    DB_InitZones();
    ScratchStack_Shutdown();
    PMem_Shutdown();
    ShimProcess_SetExitThrows(false);
    ScrTest_StopEngine();
  }

  // Loads the bytes as the zone `name` from a memory source (or an open
  // file); a failed load's zone is unloaded at once.
  FFLoad load(const std::vector<uint8_t>& bytes, const std::string& name, uint32_t flags = DB_ZONE_LEVEL) {
    XZoneFile file{};
    file.fd = -1;
    file.memory = bytes.data();
    file.memoryLength = bytes.size();
    return loadFile(&file, name, flags);
  }
  FFLoad loadFile(XZoneFile* file, const std::string& name, uint32_t flags = DB_ZONE_LEVEL) {
    std::snprintf(file->name, sizeof(file->name), "%s", name.c_str());
    FFLoad result;
    try {
      result.zone = DB_LoadZoneFile(file, flags);
      if (result.zone) loaded_.push_back(result.zone);
      return result;
    } catch (const ComErrorUnwind& e) {
      result.code = e.code;
      result.error = Com_GetErrorText();
      Com_ResetErrorState();
    } catch (const ShimProcessExit&) {
      result.fatal = true;
      result.error = Sys_GetFatalMessage();
      Com_ResetErrorState();
    }
    result.failed = true;
    DB_EndExclusive();
    DB_UnloadZoneFile(DB_FindZoneRecord(name.c_str()));
    return result;
  }

  void unloadAll() {
    while (!loaded_.empty()) {
      try {
        DB_UnloadZoneFile(loaded_.back());
      } catch (const ComErrorUnwind&) {
        ADD_FAILURE() << "unload: " << Com_GetErrorText();
        Com_ResetErrorState();
      }
      loaded_.pop_back();
    }
  }

  // Loads `rounds` copies of `file`, each with one to four random bits
  // flipped past the file header (so that most flips reach the content).
  // Each load ends in the engine's error, leaving `zones` zones, or in a zone
  // whose assets can all be walked; both outcomes are counted.
  void loadRandomFlips(const std::vector<uint8_t>& file, std::mt19937& rng, int32_t zones, int rounds,
                       int* failures, int* loads) {
    for (int round = 0; round < rounds; ++round) {
      std::vector<uint8_t> flipped = file;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        const size_t at = 44 + rng() % (flipped.size() - 44);
        flipped[at] = static_cast<uint8_t>(flipped[at] ^ (1u << (rng() % 8)));
      }
      const FFLoad r = load(flipped, "hostile");
      EXPECT_FALSE(DB_IsExclusiveHeld());
      if (r.failed) {
        ++*failures;
        EXPECT_EQ(DB_GetZoneCount(), zones);
        continue;
      }
      ++*loads;
      const XAssetList* list = DB_GetCurrentAssetList();
      for (int32_t i = 0; list->assets && i < list->assetCount; ++i) {
        const XAsset& a = list->assets[i];
        if (!a.header.data || a.type == ASSET_TYPE_NETCONSTSTRINGS) continue;
        DBExclusiveScope exclusive;
        XAssetEntry* e = DB_FindAssetEntry(a.type, DB_GetXAssetHeaderName(a.type, a.header.data));
        if (e) DB_WalkXAssetEntry(e, XASSET_FLAG_PURGE_MARK, true);
      }
      unloadAll();
    }
  }

  static FFWriteOptions options(FFCompression c, bool sign = false) {
    FFWriteOptions o;
    o.compression = c;
    if (sign) o.signingKey = FFTest_PrivateKey();
    return o;
  }

  std::vector<uint16_t> loaded_;
};
