// State the script modules share among themselves (value stack, builtin
// tables, script-error state); nothing outside src/script and its tests
// includes this. The interpreter keeps the stack top in a register and
// publishes it here before it calls out.
#pragma once

#include <cstdint>

#include "script/scr_stack.h"
#include "script/scr_value.h"

struct ScrVmPub {
  // The topmost used slot. stack[0] is the base and always a code position.
  ScrValue* top;
  // Arguments of the running builtin (the topmost slots).
  uint32_t argCount;
  // Values pushed since the counter was last cleared.
  uint32_t pushedCount;
  // Interpreter frames active; 0 means no script is executing.
  uint32_t callDepth;
  // Innermost active error-recovery level; -1 when none.
  int32_t errorNesting;
  uint64_t savedScratchTop[SCR_MAX_ERROR_NESTING];
  // Script errors return instead of unwinding while a notification is
  // delivered or scripts are being linked.
  bool inNotify;
  bool loading;
  ScrBuiltin functions[SCR_BUILTIN_FUNCTION_COUNT];
  ScrBuiltin methods[SCR_BUILTIN_METHOD_COUNT];
  ScrValue stack[SCR_VM_STACK_SIZE];
  // While an entity code-field getter runs the stack top moves here: slot 0
  // is its base, slot 1 takes the one value the getter pushes.
  ScrValue getterStack[2];
};

extern ScrVmPub scrVmPub;
