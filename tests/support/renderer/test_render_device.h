// A render device for the renderer's own tests, started as the client
// starts it: the game window's class registered, the start parameters
// handed over, then the full start on the recording machine. Windowed at a
// custom size, so that frames have the size a test draws for.
#pragma once

#include <gtest/gtest.h>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_window.h"
#include "renderer/device/r_init.h"
#include "script/scr_stringlist.h"

inline VidConfig TestStartRenderDevice(const char* size = "640x480") {
  // The renderer's text variables are kept as script strings.
  if (!ScrString_IsInitialized()) ScrString_Init();
  if (!Dvar_IsInitialized()) Dvar_Init();
  if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
  static const RendererStartParms parms{
      0, {1, 1, 4032, 3999, 3998, 18, 154}, "code_post_gfx", "ui", "common", R_DISPLAYMODE_WINDOWED,
      DVAR_SAVED | DVAR_LATCHED};
  R_SetStartParms(&parms);
  Dvar_SetIntByName("r_displayMode", R_DISPLAYMODE_WINDOWED);
  Dvar_SetStringByName("r_customMode", size);
  VidConfig vid{};
  R_InitRenderer(&vid);
  return vid;
}

// Everything the start made goes, the render thread too.
inline void TestStopRenderDevice() { R_Shutdown(true); }
