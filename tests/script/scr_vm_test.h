// Fixture of the script VM tests: the engine services the VM runs on, the
// VM's tables as engine start-up leaves them, a stand-in for a running
// script (so that script errors unwind instead of returning), and a check
// that a test left no object, variable, string or memory-tree block behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/dvars/dvar.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"
#include "scr_test_engine.h"

class ScrVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    Dvar_Init();
    Scr_InitVariables();
    Scr_Init();
    freeUnits_ = MT_GetFreeUnitCount();
  }
  void TearDown() override {
    Scr_Shutdown();
    Dvar_Shutdown();
    ScrString_Shutdown();
    ScrTest_StopEngine();
  }

  // Nothing but the temporary variable is left.
  void expectNothingLeft() {
    EXPECT_EQ(Scr_GetObjectCount(), 0u);
    EXPECT_EQ(Scr_GetVariableCount(0), 1u) << "the temporary variable";
    for (uint32_t b = 1; b < SCR_CHILD_BLOCK_COUNT; ++b) EXPECT_EQ(Scr_GetVariableCount(b), 0u) << "block " << b;
    EXPECT_EQ(Scr_GetStackDepth(), 0u);
    EXPECT_EQ(MT_GetFreeUnitCount(), freeUnits_) << "strings or vectors leaked";
  }

  uint32_t freeUnits_ = 0;
};

// While alive, a script counts as executing: script errors unwind to the
// recovery point this holds.
class ScrRunningScript {
 public:
  ScrRunningScript() { ++scrVmPub.callDepth; }
  ~ScrRunningScript() { --scrVmPub.callDepth; }
  ScrRunningScript(const ScrRunningScript&) = delete;
  ScrRunningScript& operator=(const ScrRunningScript&) = delete;

 private:
  ScrErrorRecoveryPoint point_;
};

// Runs fn as the running script; true when it raised a script error.
inline bool ScrTest_RaisesScriptError(const std::function<void()>& fn) {
  ScrRunningScript running;
  try {
    fn();
  } catch (const ScrErrorUnwind&) {
    return true;
  }
  return false;
}

inline ScrValue ScrTest_Pointer(uint32_t id) {
  ScrValue v;
  v.u.raw = 0;
  v.u.pointerValue = id;
  v.type = VAR_POINTER;
  return v;
}

inline ScrValue ScrTest_String(const char* text) {
  ScrValue v;
  v.u.raw = 0;
  v.u.stringValue = ScrString_Intern(text, 0);
  v.type = VAR_STRING;
  return v;
}

inline ScrValue ScrTest_Vector(float x, float y, float z) {
  const float f[3] = {x, y, z};
  ScrValue v;
  v.u.raw = 0;
  v.u.vectorValue = Scr_AllocVector(f);
  v.type = VAR_VECTOR;
  return v;
}
