// The script constant strings as the engine's start-up and a game start
// leave them: after Com_Init every field holds the string of its text, held
// by the engine's constant user; the game's end releases that user, and the
// next game start makes them again before the level runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/builtins/scr_const_strings.h"
#include "mantle_anims.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "script/scr_load.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "q7sp/test_engine.h"
#include "test_map_level.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A zone and its empty English language zone: what a game start needs of a
// level (its movement tables come from the level's mantle animations).
void writeZone(const std::filesystem::path& install, const std::string& name, std::vector<uint8_t> bytes) {
  writeFile(install / "zone" / (name + ".ff"), bytes);
  FFZone language("eng_" + name);
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / "english" / ("eng_" + name + ".ff"), language.write(write));
}

const ScrString* fields() { return reinterpret_cast<const ScrString*>(&scr_const); }

void expectEveryFieldHoldsItsText(const char* when) {
  for (uint32_t i = 0; i < SCR_CONST_STRING_COUNT; ++i) {
    const char* text = Scr_GetConstStringText(i);
    ASSERT_NE(fields()[i], 0u) << when << ": " << i;
    ASSERT_EQ(ScrString_Find(text), fields()[i]) << when << ": " << i << " " << text;
    EXPECT_NE(ScrString_GetUserBits(fields()[i]) & SCR_USER_CONST, 0u) << when << ": " << text;
  }
  EXPECT_EQ(scr_const.j_head, scr_const.j_head_2) << when;
  EXPECT_EQ(scr_const.tag_inhand, scr_const.tag_inhand_2) << when;
}

TEST(GameConstStringsStartup, StartUpAndEveryGameStartMakeTheConstantStrings) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  expectEveryFieldHoldsItsText("after start-up");

  MantleAnims_LoadDefaultAnimZone(install.path().string(), "strings_common");
  writeZone(install.path(), "strings_level", MantleAnims_Write("strings_level", MantleAnimOptions()));

  // The game's end takes the engine's strings with it...
  Scr_ShutdownLoadedScripts();
  EXPECT_EQ(ScrString_Find("requirement_maxArmorProficiency"), 0u);
  EXPECT_EQ(ScrString_Find("tag_inhand"), 0u);
  // ...and the next game start makes them again.
  try {
    TestLevel_SpawnMap("strings_level");
  } catch (const ComErrorUnwind&) {
    FAIL() << Com_GetErrorText();
  }
  expectEveryFieldHoldsItsText("after a game start");
}

}  // namespace
