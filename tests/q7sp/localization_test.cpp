// Localization as the engine's own start-up leaves it, in an install folder
// of the French release: the dvars registered, the installed languages
// scanned, French settled on before the file system and the zones follow
// it, and the start-up's localized texts taken from the French zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/text/com_parse.h"
#include "core/text/localize.h"
#include "database/db_public.h"
#include "ff_zone.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"

namespace {

constexpr int32_t FRENCH = 1;

void addEntry(FFZone& zone, const std::string& name, const std::string& text) {
  LocalizeEntry* e = zone.make<LocalizeEntry>();
  e->value = zone.keep(text);
  e->name = zone.keep(name);
  zone.addAsset(ASSET_TYPE_LOCALIZE, e);
}

void writeZone(const std::filesystem::path& folder, FFZone& zone) {
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  const std::vector<uint8_t> bytes = zone.write(options);
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / (zone.name() + ".ff"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class StartedLocalization : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new TestInstallFolder;
    console_ = new TestConsoleInput;
    // The French language zones beside the built-in content's English ones.
    const std::filesystem::path french = install_->path() / "zone" / "french";
    FFZone preGfx("fra_code_pre_gfx");
    addEntry(preGfx, "CGAME_UNKNOWN", "?");
    addEntry(preGfx, "PLATFORM_NOMOTD", "Aucun message du jour");
    writeZone(french, preGfx);
    FFZone ui("fra_ui");
    addEntry(ui, "MENU_ERROR", "Erreur");
    writeZone(french, ui);
    FFZone postGfx("fra_code_post_gfx");
    writeZone(french, postGfx);

    // The sound output plays through the null device, never the machine's
    // sound card.
    setenv(SHIM_AUDIO_DEVICE_ENV, "null", 0);
    ShimClock_InstallVirtual(0);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_InitParseSessions();
    Dvar_Init();
    Sys_DetectHardware();
    // The player's system asks for French.
    Sys_SetDefaultLanguage(FRENCH);
    static char cmdLine[] = "";
    Com_Init(cmdLine);
    DB_SyncZoneLoads();
  }
  static void TearDownTestSuite() {
    Sys_SetDefaultLanguage(LANGUAGE_UNSET);
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
};
TestInstallFolder* StartedLocalization::install_;
TestConsoleInput* StartedLocalization::console_;

TEST_F(StartedLocalization, StartUpRegistersTheDvarsAndSettlesOnTheInstalledLanguage) {
  const dvar* loc = Dvar_FindVar("loc_language");
  const dvar* translate = Dvar_FindVar("loc_translate");
  ASSERT_NE(loc, nullptr);
  ASSERT_NE(translate, nullptr);
  EXPECT_EQ(loc->type, DVAR_TYPE_INT);
  EXPECT_EQ(loc->flags & DVAR_READ_ONLY, DVAR_READ_ONLY);
  EXPECT_EQ(loc->current.integer, FRENCH);
  EXPECT_TRUE(translate->current.enabled);
  EXPECT_EQ(translate->flags & DVAR_LATCHED, DVAR_LATCHED);
  // French and the built-in content's English have their localized code
  // zones here, no other language.
  EXPECT_TRUE(Loc_IsLanguageAvailable(FRENCH));
  EXPECT_TRUE(Loc_IsLanguageAvailable(0));
  for (int32_t i = 2; i < LOC_LANGUAGE_COUNT; ++i) EXPECT_FALSE(Loc_IsLanguageAvailable(i)) << i;
  EXPECT_TRUE(Loc_CodePostGfxExists());
  EXPECT_STREQ(Sys_GetStreamFolder(1), "zone\\french\\");
}

TEST_F(StartedLocalization, TheFileSystemAndTheZonesFollowTheLanguage) {
  EXPECT_EQ(FS_GetLanguage(), FRENCH);
  EXPECT_TRUE(DB_IsZoneLoaded("fra_code_pre_gfx"));
  EXPECT_TRUE(DB_IsZoneLoaded("fra_ui"));
  EXPECT_FALSE(DB_IsZoneLoaded("eng_code_pre_gfx"));
}

TEST_F(StartedLocalization, StartUpTextsComeFromTheLanguageZones) {
  EXPECT_STREQ(Dvar_GetStringByName("motd"), "Aucun message du jour");
  EXPECT_STREQ(Loc_GetLocalizedString("MENU_ERROR"), "Erreur");
  EXPECT_EQ(Loc_LocalizeTextMessage("MENU_NOT_THERE", "test", 1), nullptr);
}

}  // namespace
