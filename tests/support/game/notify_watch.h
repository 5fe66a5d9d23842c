// Script threads that wait on entities for notifies and log each name they
// hear, for tests of code that notifies game entities: the notifies reach
// the scripts through the VM as they do in a running game. The watchers are
// assembled functions (tools/scrasm) that wait for a notify on self and hand
// its name to builtin function 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scrasm.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

inline std::vector<std::string>& notifyLog() {
  static std::vector<std::string> log;
  return log;
}

class NotifyWatch {
 public:
  explicit NotifyWatch(const char* watchers) {
    notifyLog().clear();
    Scr_InitVariables();
    Scr_Init();
    Scr_ClearBuiltins();
    Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { notifyLog().push_back(Scr_GetString(0)); }, 0, 1);
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    std::string error;
    EXPECT_TRUE(ScrAsm_Assemble(watchers, &image_, &error)) << error;
    ScrAsm_PatchStrings(&image_, [this](const std::string& text) {
      const ScrString str = ScrString_Intern(text.c_str(), 0);
      strings_.push_back(str);
      return str;
    });
    std::vector<ScrProgramFunction> functions;
    for (const ScrAsmFunction& f : image_.functions) functions.push_back({f.offset, f.size});
    Scr_SetProgram(image_.code.data(), uint32_t(image_.code.size()), functions.data(), uint32_t(functions.size()));
  }
  ~NotifyWatch() {
    Scr_ClearProgram();
    Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    for (ScrString str : strings_) ScrString_RemoveRefToString(str);
    Scr_ClearBuiltins();
    Scr_Shutdown();
  }
  void watch(uint32_t entnum, const char* function) {
    Scr_FreeThread(Scr_ExecEntThreadNum(entnum, SCR_CLASS_ENTITY, image_.functionOffset(function), 0));
  }
  // The names heard so far, sorted (woken threads run in the VM's order).
  std::vector<std::string> seen() {
    Scr_RunCurrentThreads();
    std::vector<std::string> names = notifyLog();
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  ScrAsmImage image_;
  std::vector<ScrString> strings_;
};
