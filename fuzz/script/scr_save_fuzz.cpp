// Input: one byte whose low bit says a full save, then the bytes of a
// script save as the memory file gives them back (the seeds are saves the
// engine wrote over the program of ScrAsm_SaveFuzzProgram).
//
// The bytes go through a memory file into Scr_LoadVariables after a game
// start and Scr_FreeGameVariables, as a level load does. A refused save
// must leave the script state exactly as it found it: the same objects,
// variables and memory-tree blocks. An accepted one is finished and played
// for a few frames with the notifications its threads wait for (runs are
// bounded by the fuzz builds' instruction budget), then the game ends;
// afterwards the interpreter must be at rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "platform/shim/win32/process.h"
#include "scrasm.h"
#include "script/scr_interp_local.h"
#include "script/scr_memorytree.h"
#include "script/scr_program.h"
#include "script/scr_save.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {

constexpr size_t MAX_SAVE_BYTES = 1 << 16;
constexpr int64_t INSTRUCTION_BUDGET = 20000;
const char* const NOTIFICATIONS[] = {"go", "ev", "stop", "never"};

void recordBuiltin(ScrEntRef, uint32_t) {
  for (uint32_t i = 0; i < Scr_GetNumParam(); ++i) (void)Scr_GetType(i);
}

struct Program {
  ScrAsmImage image;
  std::vector<uint8_t> code;
  std::vector<ScrProgramFunction> functions;
};

Program& program() {
  static Program p;
  return p;
}

// The program with its strings interned anew (the tables may have been
// reset since the last input).
void installProgram() {
  Program& p = program();
  if (p.image.code.empty()) {
    if (!ScrAsm_Assemble(ScrAsm_SaveFuzzProgram(), &p.image, nullptr)) std::abort();
    for (const ScrAsmFunction& f : p.image.functions) p.functions.push_back({f.offset, f.size});
  }
  ScrAsmImage copy = p.image;
  ScrAsm_PatchStrings(&copy, [](const std::string& text) { return ScrString_Intern(text.c_str(), SCR_USER_CONST); });
  p.code = copy.code;
  Scr_SetProgram(p.code.data(), uint32_t(p.code.size()), p.functions.data(), uint32_t(p.functions.size()));
}

struct Snapshot {
  uint32_t objects;
  uint32_t variables[SCR_CHILD_BLOCK_COUNT];
  uint32_t units;
  bool operator==(const Snapshot& o) const {
    return objects == o.objects && std::memcmp(variables, o.variables, sizeof(variables)) == 0 && units == o.units;
  }
};

Snapshot snapshot() {
  Snapshot s{};
  s.objects = Scr_GetObjectCount();
  for (uint32_t b = 0; b < SCR_CHILD_BLOCK_COUNT; ++b) s.variables[b] = Scr_GetVariableCount(b);
  s.units = MT_GetFreeUnitCount();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  static bool dirty = true;
  static std::vector<uint8_t> buffer(MAX_SAVE_BYTES * 2 + 4096);
  if (!started) {
    FuzzEngine_Start();
    ShimProcess_SetExitThrows(true);
    Dvar_Init();
    started = true;
  }
  if (size < 1 || size > MAX_SAVE_BYTES) return 0;
  if (dirty) {
    ScrString_Init();
    Scr_InitVariables();
    dirty = false;
  }
  const bool full = (data[0] & 1) != 0;
  Scr_Init();
  Scr_ClearBuiltins();
  Scr_RegisterBuiltin(recordBuiltin, 0, 1);
  bool dropped = false;
  try {
    installProgram();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    Scr_AllocPersistentArray();
    if (full) Scr_FreeGameVariables();

    MemFile w;
    MemFile_InitForWriting(&w, buffer.size(), buffer.data(), true, false);
    MemFile_WriteData(&w, int32_t(size - 1), data + 1);
    MemFile_StartSegment(&w, -1);
    const Snapshot before = snapshot();
    MemFile r;
    MemFile_InitForReading(&r, w.size, buffer.data(), false);
    bool refused = false;
    try {
      Scr_LoadVariables(&r, full);
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      MemFile_Reset();
      refused = true;
    }
    if (refused) {
      // Nothing of a refused save may stay behind.
      if (!(snapshot() == before)) std::abort();
      if (full && Scr_IsSystemActive()) std::abort();
    } else {
      Scr_FinishLoadVariables();
      MemFile_MoveToSegment(&r, -1);
      if (full) {
        Scr_SetFuzzInstructionBudget(INSTRUCTION_BUDGET);
        for (int frame = 0; frame < 4; ++frame) {
          Scr_AddString("x");
          const ScrString name = ScrString_Intern(NOTIFICATIONS[frame], 0);
          Scr_NotifyLevel(name, 1);
          ScrString_RemoveRefToString(name);
          Scr_RunCurrentThreads();
          Scr_IncTime();
        }
      }
    }
    if (Scr_IsSystemActive()) Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    MemFile_Reset();
    dropped = true;
  } catch (const ShimProcessExit&) {
    std::abort();  // a fatal error is a finding
  }
  if (!dropped && (scrVmPub.callDepth != 0 || Scr_GetStackDepth() != 0 || scrVmPub.errorNesting != -1 ||
                   scrVmPub.inNotify || Scr_IsSystemActive()))
    std::abort();
  Scr_ClearProgram();
  Scr_Shutdown();
  // The tables are reset as a whole only when the input left something
  // (a dropped run, or reference cycles a hostile save built).
  if (dropped || Scr_GetObjectCount() != 0) dirty = true;
  return 0;
}
