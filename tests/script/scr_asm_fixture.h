// Fixture of the interpreter and thread tests: the VM as engine start-up
// and game start leave it, a program assembled from text and installed,
// a few builtins that record what scripts pass them, and a check that a
// test left nothing behind once the game's variables are freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scr_vm_test.h"
#include "scrasm.h"
#include "script/scr_interp_local.h"
#include "script/scr_program.h"

// Builtin ids the fixture registers.
inline constexpr uint32_t BI_RECORD = 1;     // logs its arguments (first argument first), pushes nothing
inline constexpr uint32_t BI_FAIL = 2;       // a script error
inline constexpr uint32_t BI_PUSH7 = 3;      // pushes 7
inline constexpr uint32_t BI_TIME = 4;       // pushes the script time
inline constexpr uint32_t BI_ENTITY = 5;     // pushes the entity object of entity number 1
inline constexpr uint32_t BI_FREE_ENTITY = 6;// frees entity number 1
inline constexpr uint32_t BM_RECORD = SCR_BUILTIN_METHOD_BASE;  // logs "e<num>" and its arguments

inline std::vector<std::string>& ScrTest_Log() {
  static std::vector<std::string> log;
  return log;
}

inline std::string ScrTest_Render(const ScrValue& v) {
  char buf[128];
  switch (v.type) {
    case VAR_UNDEFINED: return "undefined";
    case VAR_INTEGER: return "int " + std::to_string(v.u.intValue);
    case VAR_FLOAT: std::snprintf(buf, sizeof(buf), "float %g", double(v.u.floatValue)); return buf;
    case VAR_STRING: return std::string("string ") + ScrString_GetText(v.u.stringValue);
    case VAR_ISTRING: return std::string("istring ") + ScrString_GetText(v.u.stringValue);
    case VAR_VECTOR:
      std::snprintf(buf, sizeof(buf), "vector (%g, %g, %g)", double(v.u.vectorValue[0]), double(v.u.vectorValue[1]),
                    double(v.u.vectorValue[2]));
      return buf;
    case VAR_POINTER: return "object kind " + std::to_string(Scr_GetObjectType(v.u.pointerValue));
    case VAR_FUNCTION: return "function";
    case VAR_BUILTIN_FUNCTION: return "builtin " + std::to_string(v.u.idValue);
    case VAR_ANIMATION: return "animation " + std::to_string(v.u.idValue);
    default: return "kind " + std::to_string(v.type);
  }
}

inline void ScrTest_Record(ScrEntRef, uint32_t) {
  std::string line;
  for (uint32_t i = 0; i < Scr_GetNumParam(); ++i) {
    if (!line.empty()) line += ' ';
    line += ScrTest_Render(*Scr_GetArgumentAddress(i));
  }
  ScrTest_Log().push_back(line);
}

inline void ScrTest_MethodRecord(ScrEntRef self, uint32_t) {
  std::string line = "e" + std::to_string(Scr_EntRefNum(self));
  for (uint32_t i = 0; i < Scr_GetNumParam(); ++i) line += " " + ScrTest_Render(*Scr_GetArgumentAddress(i));
  ScrTest_Log().push_back(line);
}

class ScrAsmTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    ScrTest_Log().clear();
    Scr_ClearBuiltins();
    Scr_RegisterBuiltin(ScrTest_Record, 0, BI_RECORD);
    Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_Error(); }, 0, BI_FAIL);
    Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_AddInt(7); }, 0, BI_PUSH7);
    Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_AddInt(int32_t(Scr_GetTime())); }, 0, BI_TIME);
    Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_AddEntityNum(1, SCR_CLASS_ENTITY); }, 0, BI_ENTITY);
    Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_FreeEntityNum(1, SCR_CLASS_ENTITY); }, 0, BI_FREE_ENTITY);
    Scr_RegisterBuiltin(ScrTest_MethodRecord, 0, BM_RECORD);
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
  }

  void TearDown() override {
    Scr_ClearProgram();
    if (Scr_IsSystemActive()) Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    for (ScrString s : strings_) ScrString_RemoveRefToString(s);
    strings_.clear();
    if (checkLeaks_) expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // Assembles and installs a program; a failure fails the test.
  void load(const std::string& source) {
    std::string error;
    ASSERT_TRUE(ScrAsm_Assemble(source, &image_, &error)) << error;
    ScrAsm_PatchStrings(&image_, [this](const std::string& text) {
      const ScrString s = ScrString_Intern(text.c_str(), 0);
      strings_.push_back(s);
      return s;
    });
    std::vector<ScrProgramFunction> functions;
    for (const ScrAsmFunction& f : image_.functions) functions.push_back({f.offset, f.size});
    Scr_SetProgram(image_.code.data(), uint32_t(image_.code.size()), functions.data(), uint32_t(functions.size()));
  }

  uint32_t fn(const std::string& name) const {
    const uint32_t offset = image_.functionOffset(name);
    EXPECT_NE(offset, UINT32_MAX) << name;
    return offset;
  }
  uint16_t name(const std::string& text) const { return image_.canonicalNames.at(text); }

  // Runs a function on the level with the values pushed before it; its
  // result as text.
  std::string result(const std::string& function, uint32_t argCount = 0) {
    Scr_ExecLevelThreadKeepResult(fn(function), argCount);
    const std::string r = ScrTest_Render(*Scr_GetArgumentAddress(0));
    Scr_ClearOutParams();
    return r;
  }
  // Starts a thread on the level and lets go of it.
  void start(const std::string& function, uint32_t argCount = 0) { Scr_FreeThread(Scr_ExecThread(fn(function), argCount)); }

  std::string levelField(const std::string& field) {
    const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, name(field));
    const std::string r = ScrTest_Render(v);
    Scr_RemoveRefToValue(v);
    return r;
  }

  // One game frame of script time.
  void frame() {
    Scr_RunCurrentThreads();
    Scr_IncTime();
  }

  std::vector<std::string>& log() { return ScrTest_Log(); }

  ScrAsmImage image_;
  std::vector<ScrString> strings_;
  bool checkLeaks_ = true;
};
