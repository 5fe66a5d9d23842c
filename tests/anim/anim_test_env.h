// What the animation tests need of the engine: the calling thread as the
// main thread, script strings and their memory tree (bone names, model
// lists, duplicate tables), the DObj module and pool as start-up leaves
// them, the renderer and database stand-ins in their start states, and the
// process exit turned into a throw so the fatal limits can be checked.
#pragma once

#include <gtest/gtest.h>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "database/db_standin.h"
#include "platform/shim/win32/process.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "support/expect_error.h"
#include "xmodel_builder.h"

class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ShimProcess_SetExitThrows(true);
    ScrString_Init();
    R_StandInReset();
    DB_StandInClearFrameNotes();
    DObjInit();
    Com_InitDObjs();
  }
  void TearDown() override {
    Com_ShutdownDObjs();
    DObjShutdown();
    R_StandInReset();
    DB_StandInClearFrameNotes();
    ShimProcess_SetExitThrows(false);
    ScrTest_StopEngine();
  }

  // A DObj of these models (no attach names) in test-owned storage.
  void create(DObj* obj, const std::vector<XModel*>& models, uint16_t entnumPlusOne = 0) {
    std::vector<DObjModelEntry> entries;
    for (XModel* m : models) entries.push_back({m, 0, 0});
    DObjCreate(entries.data(), int32_t(entries.size()), nullptr, obj, entnumPlusOne);
  }

  XModelBuilder b;
};
