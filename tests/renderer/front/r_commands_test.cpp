// The renderer's console commands: their registration and removal, the sun
// file's name, and the sun settings read from a file's text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/front/r_commands.h"
#include "renderer/front/r_dvars.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// Calls the command and sun-file functions directly, without starting the engine. The fixture
// brings up the string list, the variables and the command table before each test, and results are
// then read back through Cmd_FindCommand, the returned name or the Dvar getters. Variables and
// commands are torn down after each test, so what one test sets does not reach the next.
class RendererCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // TearDown leaves the string list standing, so only the first test that finds it missing
    // creates it.
    if (!ScrString_IsInitialized()) SL_Init();
    Dvar_Init();
    Cmd_Init();
    R_RegisterSunSpriteDvars();
    // The control variable: the sun text below gives it 7, and it must still hold 1 afterwards.
    Dvar_RegisterFloat("r_unlisted", 1.0f, 0.0f, 10.0f, 0);
  }
  void TearDown() override {
    Cmd_ClearAll();
    Dvar_Shutdown();
  }
};

TEST_F(RendererCommands, TheThreeCommandsComeAndGoWithTheDevice) {
  R_RegisterCommands();
  for (const char* name : {"imagelist", "r_loadsun", "r_savesun"}) EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
  R_UnregisterCommands();
  for (const char* name : {"imagelist", "r_loadsun", "r_savesun"}) EXPECT_EQ(Cmd_FindCommand(name), nullptr) << name;
  R_UnregisterCommands();  // a second removal does nothing
  R_RegisterCommands();
  EXPECT_NE(Cmd_FindCommand("r_savesun"), nullptr) << "registered again after a restart";
  R_UnregisterCommands();
}

TEST_F(RendererCommands, TheSunFileNameStaysInItsFolder) {
  struct Case {
    const char* map;
    const char* want;  // null: refused
  } cases[] = {
      {"test_level", "sun/test_level.sun"}, {"", nullptr},         {nullptr, nullptr},  {"../config", nullptr},
      {"a/b", nullptr},                     {"a\\b", nullptr},     {"c:x", nullptr},    {"x..y", nullptr},
  };
  for (const Case& c : cases) {
    char out[64];
    const bool ok = R_SunFileName(c.map, out, sizeof(out));
    EXPECT_EQ(ok, c.want != nullptr) << (c.map ? c.map : "(null)");
    // The buffer is compared only after a success, since a refusal promises nothing about its
    // contents.
    if (c.want && ok) {
      EXPECT_STREQ(out, c.want);
    }
  }
  char tiny[8];
  EXPECT_FALSE(R_SunFileName("test_level", tiny, sizeof(tiny))) << "a name that does not fit";
}

TEST_F(RendererCommands, OnlyTheListedVariablesAreReadFromASunFile) {
  const std::string text =
      "r_sunsprite_shader \"sun_custom\"\n"
      "r_unlisted \"7\"\n"
      "garbage line without quotes\n"
      "r_sunflare_fadein \"12\"\n"
      "r_sun_fx_position \"1 2 3\"\n"
      "r_sunflare_max_alpha \"5\"\n";
  // Moved off its default of 3 on purpose: the text has no line for it, so reading 3 later shows
  // that loading resets it.
  Dvar_SetFromStringByName("r_sunblind_fadeout", "9");
  // False does not mean that nothing was applied: the valid lines still take effect, as the next
  // checks show.
  EXPECT_FALSE(R_LoadSunSettingsFromText(text.c_str(), "sun/x.sun")) << "not every variable is in the text";
  EXPECT_STREQ(Dvar_GetStringByName("r_sunsprite_shader"), "sun_custom");
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("r_sunflare_fadein"), 12.0f);
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_sun_fx_position")->current.vector[2], 3.0f);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("r_unlisted"), 1.0f) << "a variable outside the list is never set";
  EXPECT_LE(Dvar_GetFloatByName("r_sunflare_max_alpha"), 1.0f) << "a value outside its domain is not taken";
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("r_sunblind_fadeout"), 3.0f) << "a listed variable the file lacks is reset";
  EXPECT_FALSE(R_LoadSunSettingsFromText(nullptr, "sun/x.sun"));
}

}  // namespace
