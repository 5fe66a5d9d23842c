// Starting the whole engine in a test, as the process entry does: the
// virtual clock at 0, critical sections, the main thread, parse sessions,
// dvars and hardware detection, then Com_Init with an empty command line.
// Start-up is process-wide: a test binary starts the engine once.
#pragma once

#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"

inline void TestStartEngine() {
  ShimClock_InstallVirtual(0);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_InitParseSessions();
  Dvar_Init();
  Sys_DetectHardware();
  static char cmdLine[] = "";
  Com_Init(cmdLine);
}
