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
#include "platform/shim/win32/window.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/startup.h"

// The machine engine cases run on: the recording adapter with one
// 1280 x 720 output (the smallest the renderer takes at 16:9). The device
// rasterises every presented frame on the processor, so a case's time and
// memory follow the display's size; the default machine's 1920 x 1080 is
// for the device's own tests.
inline void TestInstallEngineMachine() {
  static DXGI_MODE_DESC modes[6];
  const uint32_t sizes[][2] = {{640, 480}, {1024, 768}, {1280, 720}};
  uint32_t n = 0;
  for (const auto& size : sizes)
    for (DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM})
      modes[n++] = {size[0], size[1], {60, 1}, format, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE,
                    DXGI_MODE_SCALING_UNSPECIFIED};
  static const ShimD3DOutputInfo output{"\\\\.\\DISPLAY1", {0, 0, 1280, 720}, true, HMONITOR(1), modes, n};
  static const ShimD3DAdapterInfo adapter{"Q7 Recording Adapter", 0x7151, 0x0011, 2ull << 30, 0, 4ull << 30,
                                          D3D_FEATURE_LEVEL_11_0, 8, &output, 1};
  static const ShimD3DMachine machine{&adapter, 1, false};
  ShimD3D_SetMachine(&machine);
}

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
  // The process entry registers the game window's class before Com_Init:
  // the renderer's start opens the window.
  if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
  TestInstallEngineMachine();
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

// Runs `frames` engine frames, the virtual clock `ms` on before each; the
// first frame that ends in an engine error fails the check with its text.
inline ::testing::AssertionResult TestRunEngineFrames(int frames, uint32_t ms) {
  for (int i = 0; i < frames; ++i) {
    ShimClock_AdvanceMs(ms);
    Com_Frame();
    if (Com_IsHandlingError()) return ::testing::AssertionFailure() << "frame " << i << ": " << Com_GetErrorText();
  }
  return ::testing::AssertionSuccess();
}
