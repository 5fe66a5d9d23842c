// The renderer's variables through the engine's own start-up: a value saved
// in "config.cfg" before the renderer registers its dvars survives the
// registration and goes back into the file the frame writes; the effects'
// settings come in through their hook; the defaults the start-up leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/com_config.h"
#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_services.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RendererDvarsInEngine, ASavedPicmipSurvivesRegistrationAndIsWrittenBack) {
  namespace fs = std::filesystem;
  TestInstallFolder install;
  const fs::path config = install.path() / CONFIG_FOLDER / CONFIG_FILE;
  // A later start on the same machine: the recommended settings were
  // applied before and the hardware is as it was, so no preset overrides
  // what the file holds.
  ShimClock_InstallVirtual(0);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_DetectHardware();
  HardwareInfo hw{};
  Sys_GetHardwareInfo(&hw);
  std::ofstream(config, std::ios::app) << "seta com_recommendedSet 1\nseta sys_configureGHz " << hw.configureGHz
                                       << "\nseta sys_sysMB " << hw.systemMB << "\nseta sys_gpu \""
                                       << hw.gpuDescription << "\"\nseta r_picmip 1\n";
  TestConsoleInput console;
  TestStartEngine();

  ASSERT_NE(rdv.r_picmip, nullptr);
  EXPECT_EQ(rdv.r_picmip, Dvar_FindVar("r_picmip"));
  EXPECT_EQ(rdv.r_picmip->current.integer, 1);
  EXPECT_EQ(rdv.r_picmip->reset.integer, 0);
  EXPECT_EQ(rdv.r_picmip->flags & DVAR_EXTERNAL, 0u) << "taken over by the registration";
  EXPECT_TRUE(Dvar_GetBoolByName("r_loadForRenderer"));
  EXPECT_TRUE(rdv.r_outdoorFeather->modified);
  // The effects registered theirs at their place.
  ASSERT_NE(fxDvars.fx_enable, nullptr);
  EXPECT_EQ(fxDvars.fx_enable, Dvar_FindVar("fx_enable"));
  EXPECT_LT(Dvar_FindVar("r_eyeRedness"), fxDvars.fx_enable);
  EXPECT_LT(fxDvars.glass_simple_duration, Dvar_FindVar("r_rimLight0Pitch"));
  // The post-effect groups and the texture budget of the device's start.
  EXPECT_NE(rdv.r_tonemapToe, nullptr);
  EXPECT_NE(rdv.r_sssEnable, nullptr);
  EXPECT_GE(R_GetTextureMemoryBudget(), R_GetPicmipMemoryLevel(1));

  // The first frame writes the settings start-up changed back, the saved
  // value among them.
  fs::remove(config);
  for (int32_t i = 0; i < 3 && !fs::exists(config); ++i) {
    ShimClock_AdvanceMs(16);
    Com_Frame();
  }
  const std::string text = readFile(config);
  EXPECT_NE(text.find("\nseta r_picmip \"1\"\n"), std::string::npos) << text;

  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
