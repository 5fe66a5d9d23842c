// The renderer's console commands through the engine's start-up: on "map
// test_level" "imagelist" runs, "r_savesun test_level" writes
// "sun/test_level.sun" with one line per sun variable, and "r_loadsun
// test_level" reads it back only with "sv_cheats" set; without exactly one
// argument, or with a name that leaves the sun folder, neither does a
// thing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/front/r_commands.h"

namespace {

void frames(int n) {
  for (int i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

std::vector<std::string> fileLines(const char* name) {
  void* buffer = nullptr;
  std::vector<std::string> lines;
  if (FS_ReadFile(name, &buffer) < 0 || !buffer) return lines;
  std::istringstream in(static_cast<const char*>(buffer));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  FS_FreeFile(buffer);
  return lines;
}

TEST(RendererCommandsStartup, TheSunFileIsWrittenAndReadBackWithCheats) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    for (const char* name : {"imagelist", "r_loadsun", "r_savesun"}) EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    frames(2);
    Cbuf_ExecuteText(0, 0, "imagelist\n");
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();

    Dvar_SetFromStringByName("r_sunsprite_size", "42");
    Cbuf_ExecuteText(0, 0, "r_savesun test_level\n");
    const std::vector<std::string> lines = fileLines("sun/test_level.sun");
    ASSERT_EQ(lines.size(), size_t(R_SUN_DVAR_COUNT));
    for (int i = 0; i < R_SUN_DVAR_COUNT; ++i) EXPECT_EQ(lines[size_t(i)].rfind(R_GetSunDvarNames()[i], 0), 0u) << i;
    EXPECT_EQ(lines[1], "r_sunsprite_size \"42\"");

    // Without cheats nothing is read; with them the file's values return.
    Dvar_SetFromStringByName("r_sunsprite_size", "7");
    const uint32_t loads = R_GetSunSettingsLoadCount();
    Dvar_SetFromStringByName("sv_cheats", "0");
    Cbuf_ExecuteText(0, 0, "r_loadsun test_level\n");
    EXPECT_FLOAT_EQ(Dvar_GetFloatByName("r_sunsprite_size"), 7.0f);
    EXPECT_EQ(R_GetSunSettingsLoadCount(), loads);
    Dvar_SetFromStringByName("sv_cheats", "1");
    for (const char* cmd : {"r_loadsun\n", "r_loadsun test_level other\n", "r_loadsun ../sun/test_level\n"}) {
      Cbuf_ExecuteText(0, 0, cmd);
      EXPECT_FLOAT_EQ(Dvar_GetFloatByName("r_sunsprite_size"), 7.0f) << cmd;
    }
    EXPECT_EQ(R_GetSunSettingsLoadCount(), loads);
    Cbuf_ExecuteText(0, 0, "r_loadsun test_level\n");
    EXPECT_FLOAT_EQ(Dvar_GetFloatByName("r_sunsprite_size"), 42.0f);
    EXPECT_EQ(R_GetSunSettingsLoadCount(), loads + 1);
    // The world's settings follow the file.
    GfxSunSettings sun;
    ASSERT_TRUE(R_CopyWorldSunSettings(&sun));
    EXPECT_EQ(sun.valid, 1);
    EXPECT_FLOAT_EQ(sun.spriteSize, 42.0f);

    // The saves that do nothing: no name, two names, a name outside the
    // folder (here the players' configuration).
    Dvar_SetFromStringByName("r_sunsprite_size", "9");
    for (const char* cmd : {"r_savesun\n", "r_savesun a b\n", "r_savesun ../../players2/config\n",
                            "r_savesun /abs\n", "r_savesun c:x\n"})
      Cbuf_ExecuteText(0, 0, cmd);
    const std::vector<std::string> again = fileLines("sun/test_level.sun");
    ASSERT_EQ(again.size(), size_t(R_SUN_DVAR_COUNT));
    EXPECT_EQ(again[1], "r_sunsprite_size \"42\"");
    for (const char* name : {"players2/config.sun", "sun/a.sun", "sun/b.sun", "abs.sun", "sun/abs.sun"})
      EXPECT_TRUE(fileLines(name).empty()) << name;
    frames(1);
  });
}

}  // namespace
