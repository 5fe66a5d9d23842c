// Fixture of the builtin tests that run on a level in memory: the script VM
// of ScrVmTest, a floor 2048 units wide in the server's collision world, the
// entity table with its script objects, the registered builtin tables and a
// test level at 1000 ms. With models, also the DObj pools, the thread's
// scratch memory (tag queries pose bones in it) and the level's model table.
#pragma once

#include <cstdint>
#include <memory>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "core/memory/scratch_stack.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"
#include "server/sv_world.h"
#include "test_level.h"
#include "test_map_builder.h"

class BuiltinWorldTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_MakeConstStrings();
  }

  // From SetUp, after building the models and any
  // brushes of map_ beside the floor.
  void startWorld(bool withModels) {
    withModels_ = withModels;
    freeUnits_ = MT_GetFreeUnitCount();
    Hunk_Init();
    CM_Shutdown();
    SV_InstallCollisionHooks();
    if (withModels_) XModel_InstallCollisionHooks();
    map_.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    map_.install();
    CM_ClearWorld();
    if (withModels_) {
      ScratchStack_Init();
      DObjInit();
      Com_InitDObjs();
      G_ResetModels();
    }
    G_InitEntities();
    Scr_AllocClassArrays(0);
  }
  // The builtin tables, then the level: a test may register its dvars between.
  void registerBuiltins() {
    Scr_ClearBuiltins();
    GScr_RegisterBuiltinFunctions();
    GScr_RegisterBuiltinMethods();
  }
  void startLevel() { level_ = std::make_unique<TestLevel>(1000); }

  // From TearDown: frees the script objects of the first `entities` entity
  // numbers and everything startWorld made, then checks that nothing of the
  // VM is left.
  void stopWorld(uint32_t entities = 64) {
    level_.reset();
    for (uint32_t n = 0; n < entities; ++n) Scr_FreeEntityNum(n, 0);
    Scr_FreeDeadEntities();
    Scr_FreeClassArrays(0);
    G_InitEntities();
    if (withModels_) {
      Com_ShutdownDObjs();
      G_ResetModels();
    }
    Scr_ClearBuiltins();
    if (withModels_) {
      DObjShutdown();
      ScratchStack_Shutdown();
    }
    CM_Shutdown();
    Hunk_Clear();
    // Dvar values are canonical strings too.
    Dvar_Shutdown();
  }

  TestMapBuilder map_;
  std::unique_ptr<TestLevel> level_;

 private:
  bool withModels_ = false;
};
