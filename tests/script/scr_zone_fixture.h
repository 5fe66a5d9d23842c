// Fixture of the linking, anim-tree and save tests: the engine services a
// zone load and a script load run on (physical memory with its script
// program block, the scratch stack, the asset pools and zone records,
// parse sessions), the VM at game start with a few recording builtins,
// zones written by the fast-file writer and loaded through the engine's
// loader, and the engine's errors (recoverable and fatal) caught as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/hunk.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "database/db_zone.h"
#include "ff_zone.h"
#include "platform/shim/win32/console.h"
#include "platform/shim/win32/process.h"
#include "scr_asm_fixture.h"
#include "scrasm.h"
#include "scrasm_zone.h"
#include "script/scr_animtree.h"
#include "script/scr_load.h"
#include "script/scr_memorytree.h"
#include "script/scr_opcodes.h"
#include "script/scr_program.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

// Memory the anim trees' sets come from; given back when the test ends.
inline std::vector<std::unique_ptr<uint8_t[]>>& ScrTest_AnimBlocks() {
  static std::vector<std::unique_ptr<uint8_t[]>> blocks;
  return blocks;
}
inline void* ScrTest_AnimAlloc(int32_t size) {
  ScrTest_AnimBlocks().emplace_back(new uint8_t[size_t(size)]());
  return ScrTest_AnimBlocks().back().get();
}

inline void ScrTest_RegisterBuiltins() {
  Scr_RegisterBuiltin(ScrTest_Record, 0, BI_RECORD);
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_Error(); }, 0, BI_FAIL);
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_AddInt(7); }, 0, BI_PUSH7);
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_AddInt(int32_t(Scr_GetTime())); }, 0, BI_TIME);
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_AddEntityNum(1, SCR_CLASS_ENTITY); }, 0, BI_ENTITY);
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_FreeEntityNum(1, SCR_CLASS_ENTITY); }, 0, BI_FREE_ENTITY);
}
inline void ScrTest_RegisterMethods() { Scr_RegisterBuiltin(ScrTest_MethodRecord, 0, BM_RECORD); }

inline void ScrTest_DiscardConsole(const char*) {}

class ScrZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ShimConsole_SetOutputSinkForTest(ScrTest_DiscardConsole);
    ShimProcess_SetExitThrows(true);
    Com_InitParseSessions();
    ScrString_Init();
    Dvar_Init();
    PMem_Init();
    ScratchStack_Init();
    DB_InitPools();
    DB_InitZones();
    DB_InitBlockInflate();
    Scr_InitHunkUsers();
    Scr_InitVariables();
    Scr_Init();
    Scr_SetLoadHooks(ScrLoadHooks{ScrTest_RegisterBuiltins, ScrTest_RegisterMethods, nullptr});
    ScrTest_Log().clear();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    freeUnits_ = MT_GetFreeUnitCount();
  }

  void TearDown() override {
    Scr_ShutdownLoadedScripts();
    if (Scr_IsSystemActive()) Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    if (checkLeaks_) {
      EXPECT_EQ(Scr_GetObjectCount(), 0u);
      for (uint32_t b = 1; b < SCR_CHILD_BLOCK_COUNT; ++b) EXPECT_EQ(Scr_GetVariableCount(b), 0u) << "block " << b;
      EXPECT_EQ(Scr_GetStackDepth(), 0u);
    }
    unloadZones();
    if (checkLeaks_) {
      EXPECT_EQ(MT_GetFreeUnitCount(), freeUnits_) << "strings, vectors or stacks leaked";
    }
    Scr_SetLoadHooks(ScrLoadHooks{});
    Scr_SetKeepAllAnims(false);
    ScrTest_AnimBlocks().clear();
    DB_InitZones();
    Scr_Shutdown();
    Scr_FreeHunkUsers();
    ScratchStack_Shutdown();
    PMem_Shutdown();
    Dvar_Shutdown();
    ScrString_Shutdown();
    Com_ResetParseSessions();
    ShimProcess_SetExitThrows(false);
    ScrTest_StopEngine();
  }

  // Loads the zone; a failure fails the test.
  void loadZone(FFZone& zone, FFCompression compression = FFCompression::BLOCKS_LZ4) {
    FFWriteOptions o;
    o.compression = compression;
    loadBytes(zone.write(o), zone.name());
  }
  void loadBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    files_.push_back(bytes);
    XZoneFile file{};
    file.fd = -1;
    file.memory = files_.back().data();
    file.memoryLength = files_.back().size();
    std::snprintf(file.name, sizeof(file.name), "%s", name.c_str());
    try {
      const uint16_t zone = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
      ASSERT_NE(zone, 0) << name;
      zones_.push_back(zone);
    } catch (const ComErrorUnwind&) {
      ADD_FAILURE() << "zone " << name << ": " << Com_GetErrorText();
      Com_ResetErrorState();
    } catch (const ShimProcessExit&) {
      ADD_FAILURE() << "zone " << name << ": " << Sys_GetFatalMessage();
      Com_ResetErrorState();
    }
  }
  // Assembles the source into a zone of its script files (plus what `extra`
  // adds) and loads it.
  void loadScripts(const std::string& source, const std::function<void(FFZone&)>& extra = nullptr,
                   const std::string& zoneName = "scripts") {
    std::vector<ScrAsmScriptFile> files;
    std::string error;
    ASSERT_TRUE(ScrAsm_AssembleFiles(source, &files, &error)) << error;
    FFZone zone(zoneName);
    ScrAsm_AddToZone(zone, files);
    if (extra) extra(zone);
    loadZone(zone);
  }

  void unloadZones() {
    while (!zones_.empty()) {
      DB_UnloadZoneFile(zones_.back());
      zones_.pop_back();
    }
  }

  // How a call ended: "" when it returned, else the error's text (fatal
  // errors prefixed "fatal: ").
  std::string errorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const ComErrorUnwind&) {
      std::string text = Com_GetErrorText();
      Com_ResetErrorState();
      if (!text.empty() && text[0] == '\x1f') text.erase(0, 1);
      return text;
    } catch (const ShimProcessExit&) {
      std::string text = Sys_GetFatalMessage();
      Com_ResetErrorState();
      if (!text.empty() && text[0] == '\x1f') text.erase(0, 1);
      return "fatal: " + text;
    }
    return "";
  }

  // Begins a load, links the files, builds the script user's anim trees
  // and ends the load; the handles of the named functions.
  void link(const std::vector<std::string>& files) {
    Scr_BeginLoadScripts();
    for (const std::string& f : files) ASSERT_NE(Scr_LoadScript(f.c_str()), 0u) << f;
    Scr_LoadAnimTrees(ScrTest_AnimAlloc, SCR_ANIM_USER_SCRIPT);
  }
  uint32_t handle(const std::string& file, const std::string& function) {
    return Scr_GetFunctionHandle(file.c_str(), Scr_GetCanonicalName(function.c_str()));
  }
  void endLink() {
    Scr_FreeAnimTrees();
    Scr_EndLoadScripts();
  }

  // Runs the function on the level; its result as text.
  std::string run(uint32_t functionHandle, uint32_t argCount = 0) {
    Scr_ExecLevelThreadKeepResult(functionHandle, argCount);
    const std::string r = ScrTest_Render(*Scr_GetArgumentAddress(0));
    Scr_ClearOutParams();
    return r;
  }
  void frame() {
    Scr_RunCurrentThreads();
    Scr_IncTime();
  }
  std::vector<std::string>& log() { return ScrTest_Log(); }

  std::vector<std::vector<uint8_t>> files_;
  std::vector<uint16_t> zones_;
  uint32_t freeUnits_ = 0;
  bool checkLeaks_ = true;
};
