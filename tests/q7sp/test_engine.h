// Starting the whole engine in a test, as the process entry does: the
// virtual clock at 0, critical sections, the main thread, parse sessions,
// dvars and hardware detection, then Com_Init with an empty command line.
// Start-up is process-wide: a test binary starts the engine once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"

inline void TestStartEngine() {
  // The sound output never plays on the machine's sound card in a test:
  // the null device keeps its pace (a test that installs the capture device
  // gets that instead).
  setenv(SHIM_AUDIO_DEVICE_ENV, "null", 0);
  ShimClock_InstallVirtual(0);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_InitParseSessions();
  Dvar_Init();
  Sys_DetectHardware();
  static char cmdLine[] = "";
  Com_Init(cmdLine);
}

// A level test in the whole engine: a fresh install folder and console, the
// engine started, the body run (an engine error inside it is a test
// failure, not the end of the test binary), then the quit the process makes,
// which must end it. beforeQuit undoes what the body installed.
inline void TestRunInStartedEngine(const std::function<void(const TestInstallFolder&)>& body,
                                   void (*beforeQuit)() = nullptr) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  try {
    body(install);
  } catch (const ComErrorUnwind&) {
    ADD_FAILURE() << Com_GetErrorText();
  } catch (const ShimProcessExit&) {
    ADD_FAILURE() << Sys_GetFatalMessage();
  }
  if (beforeQuit) beforeQuit();
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}
