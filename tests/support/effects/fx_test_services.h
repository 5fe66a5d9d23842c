// The services an effects test starts before the effect system: the
// critical sections, the main thread's mark, the script strings and the
// effect dvars.
#pragma once

#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

inline void FxTest_StartServices() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  if (!ScrString_IsInitialized()) ScrString_Init();
  Dvar_Init();
  FX_RegisterDvars();
}
