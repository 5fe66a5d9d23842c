// Start-up and shutdown of the script system's state: the entity-class
// rows, the value stack and error state, the temporary variable and the
// script roots.
#include "script/scr_vm.h"

#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "script/scr_interp_local.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm_local.h"

void Scr_ResetInterpreter() {
  Scr_ResetValueStack();
  Scr_ResetInterpreterState();
  ScrVarPub& pub = Scr_GetVarPub();
  pub.timeArrayId = 0;
  pub.notifyArrayId = 0;
  pub.threadSelfArrayId = 0;
  pub.parkedArrayId = 0;
  pub.levelId = 0;
  pub.globalId = 0;
  pub.persistentVariable = 0;
  pub.deadEntityHead = 0;
  pub.tempVariable = Scr_AllocFreeVariable();
  // Kept for the configuration files that set it; nothing reads it.
  Dvar_RegisterBool("loading_sre_fatal", true, 0);
}

void Scr_Init() {
  // A full button-notification list is a script error.
  Cmd_SetButtonNotifyErrorHook(Scr_Error);
  Scr_ResetClassArrays();
  Scr_ResetInterpreter();
  Scr_SetLoading(false);
  Scr_GetVarPub().started = true;
}

void Scr_Shutdown() {
  ScrVarPub& pub = Scr_GetVarPub();
  if (!pub.started) return;
  pub.started = false;
  if (pub.tempVariable) Scr_FreeFreeVariable(pub.tempVariable);
  if (pub.persistentVariable) Scr_FreeFreeVariable(pub.persistentVariable);
  pub.tempVariable = 0;
  pub.persistentVariable = 0;
}

bool Scr_IsStarted() { return Scr_GetVarPub().started; }
