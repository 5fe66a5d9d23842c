// Input: one byte giving the number of functions (1 to 4), then byte code
// cut into that many functions of equal size.
//
// The validator sees every input; a program it accepts is installed and
// run as a thread, with three script frames in which the level is notified
// (so that waits and waittills resume). String operands are mapped onto a
// few live strings first, so that those instructions pass validation. Runs
// are bounded by the fuzz builds' instruction budget; a recoverable error
// (stack overflow, budget) is an accepted outcome, and so is the fatal
// error of a full object table. After a run without one,
// the game's variables are freed and the interpreter must be back at rest:
// no frames, an empty stack, no error level, no notification in progress.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_engine.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_threads.h"
#include "script/scr_interp_local.h"
#include "script/scr_opcodes.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {

constexpr uint32_t MAX_CODE = 4096;
constexpr int64_t INSTRUCTION_BUDGET = 20000;
const char* const TEXTS[] = {"go", "stop", "a", ""};

void recordBuiltin(ScrEntRef, uint32_t) {
  for (uint32_t i = 0; i < Scr_GetNumParam(); ++i) (void)Scr_GetType(i);
}
void failBuiltin(ScrEntRef, uint32_t) { Scr_Error(); }
void pushBuiltin(ScrEntRef, uint32_t) { Scr_AddInt(7); }

// Points string operands and string switch cases at live strings.
void mapStrings(std::vector<uint8_t>& code, uint32_t begin, uint32_t end, const ScrString* strings) {
  for (uint32_t at = begin; at < end;) {
    const ScrOperandForm form = Scr_OperandForm(code[at]);
    uint32_t n = 1 + SCR_OPERAND_SIZE[form];
    if (at + n > end) return;
    if (form == OPND_SWITCH) {
      const uint32_t cases = Scr_ReadU16(&code[at + 1]);
      n += cases * SCR_SWITCH_ENTRY_SIZE;
      if (at + n > end) return;
      for (uint32_t i = 0; i < cases; ++i) {
        uint8_t* value = &code[at + 3 + i * SCR_SWITCH_ENTRY_SIZE];
        const uint32_t v = Scr_ReadU32(value);
        if (v != 0 && v < SCR_SWITCH_STRING_LIMIT) std::memcpy(value, &strings[v % 4], 4);
      }
    } else if (form == OPND_STRING) {
      std::memcpy(&code[at + 1], &strings[code[at + 1] % 4], 4);
    }
    at += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  // The tables are reset as a whole only when the last run could not give
  // everything back (a dropped run, or reference cycles the input built).
  static bool dirty = true;
  if (!started) {
    FuzzEngine_Start();
    // A fatal error is a finding: abort, so that the fuzzer keeps the input.
    ShimProcess_SetExitThrows(true);
    Dvar_Init();
    started = true;
  }
  if (size < 2) return 0;
  if (dirty) {
    ScrString_Init();
    Scr_InitVariables();
    dirty = false;
  }
  Scr_Init();
  Scr_ClearBuiltins();
  Scr_RegisterBuiltin(recordBuiltin, 0, 1);
  Scr_RegisterBuiltin(failBuiltin, 0, 2);
  Scr_RegisterBuiltin(pushBuiltin, 0, 3);
  Scr_RegisterBuiltin(recordBuiltin, 0, SCR_BUILTIN_METHOD_BASE);
  ScrString strings[4];
  for (int i = 0; i < 4; ++i) strings[i] = ScrString_Intern(TEXTS[i], SCR_USER_CONST);

  const uint32_t count = data[0] % 4 + 1;
  const uint32_t length = uint32_t(size - 1 < MAX_CODE ? size - 1 : MAX_CODE);
  if (length < count) {
    Scr_Shutdown();
    return 0;
  }
  std::vector<uint8_t> code(1 + length);
  std::memcpy(code.data() + 1, data + 1, length);
  std::vector<ScrProgramFunction> functions;
  const uint32_t each = length / count;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t begin = 1 + k * each;
    const uint32_t end = k + 1 == count ? 1 + length : begin + each;
    functions.push_back({begin, end - begin});
    mapStrings(code, begin, end, strings);
  }
  if (!Scr_ValidateProgram(code.data(), uint32_t(code.size()), functions.data(), count, nullptr, 0)) {
    Scr_Shutdown();
    return 0;
  }

  bool dropped = false;
  try {
    Scr_SetProgram(code.data(), uint32_t(code.size()), functions.data(), count);
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    Scr_SetFuzzInstructionBudget(INSTRUCTION_BUDGET);
    Scr_FreeThread(Scr_ExecThread(functions[0].offset, 0));
    for (int frame = 0; frame < 3; ++frame) {
      Scr_AddInt(frame);
      Scr_NotifyLevel(strings[frame % 2], 1);
      Scr_RunCurrentThreads();
      Scr_IncTime();
    }
    Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    dropped = true;
  } catch (const ShimProcessExit&) {
    // Copying a shared array copies every array it holds, so a few
    // instructions can ask for more objects than the table has: that is the
    // table's own fatal error, an accepted outcome. Any other is a finding.
    if (std::strstr(Sys_GetFatalMessage(), "exceeded maximum number of parent script variables") == nullptr)
      std::abort();
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    dropped = true;
  }
  if (dropped || Scr_GetObjectCount() != 0) dirty = true;
  if (!dropped && (scrVmPub.callDepth != 0 || Scr_GetStackDepth() != 0 || scrVmPub.errorNesting != -1 ||
                   scrVmPub.inNotify || Scr_IsSystemActive()))
    std::abort();
  Scr_ClearProgram();
  Scr_Shutdown();
  return 0;
}
