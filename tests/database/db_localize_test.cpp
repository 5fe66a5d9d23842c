// Localized strings as writer-made zones bring them through the database:
// references translate to the loaded entries (the level's and its language
// zone's), entries share stored texts, messages assemble from them, the
// error path shows the translation or the raw message, and freeing the
// zones takes the translations away.
#include <string>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/localize.h"
#include "db_zone_test_env.h"

namespace {

LocalizeEntry* addEntry(FFZone& zone, const std::string& name, const std::string& text) {
  LocalizeEntry* e = zone.make<LocalizeEntry>();
  e->value = zone.keep(text);
  e->name = zone.keep(name);
  zone.addAsset(ASSET_TYPE_LOCALIZE, e);
  return e;
}

constexpr const char* TEXT_ZONE = "zl_text";
// The type's default, which entries of a freed zone fall back to; it stays
// loaded with the code zones.
constexpr const char* DEFAULTS_ZONE = "zl_defaults";

void fillText(FFZone& zone) {
  addEntry(zone, "MENU_ERROR", "Erreur");
  addEntry(zone, "EXE_LOST", "Connexion perdue avec &&1");
  addEntry(zone, "EXE_SERVER", "le serveur");
  addEntry(zone, "EXE_SAME_A", "Texte commun");
  addEntry(zone, "EXE_SAME_B", "Texte commun");
}

void fillLanguage(FFZone& zone) { addEntry(zone, "MENU_FROM_LANGUAGE_ZONE", "Zone de langue"); }

class Localized : public ZoneTest {
 protected:
  static void SetUpTestSuite() {
    ZoneTest::SetUpTestSuite();
    ZoneTest_Install(TEXT_ZONE, fillText, false);
    ZoneTest_Install(std::string("eng_") + TEXT_ZONE, fillLanguage);
    ZoneTest_Install(DEFAULTS_ZONE, [](FFZone& zone) { addEntry(zone, "CGAME_UNKNOWN", "?"); });
  }
  void SetUp() override {
    ZoneTest::SetUp();
    Dvar_Init();
    Loc_RegisterDvars();
    load(DEFAULTS_ZONE, DB_ZONE_CODE | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC);
    load(TEXT_ZONE, DB_ZONE_LEVEL, DB_LOAD_SYNC);
    ASSERT_TRUE(DB_IsZoneLoaded(TEXT_ZONE));
  }
  void TearDown() override {
    ZoneTest::TearDown();
    Loc_Shutdown();
    Dvar_Shutdown();
  }
};

TEST_F(Localized, ReferencesTranslateToTheLoadedEntries) {
  EXPECT_STREQ(Loc_GetLocalizedString("MENU_ERROR"), "Erreur");
  EXPECT_STREQ(Loc_GetLocalizedString("MENU_FROM_LANGUAGE_ZONE"), "Zone de langue");
  EXPECT_EQ(Loc_GetLocalizedString("MENU_NOT_THERE"), nullptr);
  EXPECT_STREQ(Loc_SafeGetLocalizedString("MENU_NOT_THERE"), "MENU_NOT_THERE");
  // The second entry's text is the first one's stored bytes.
  EXPECT_EQ(Loc_GetLocalizedString("EXE_SAME_A"), Loc_GetLocalizedString("EXE_SAME_B"));
  // A missing reference is not given a default entry.
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_LOCALIZE, "MENU_NOT_THERE"));
}

TEST_F(Localized, MessagesAssembleFromTheLoadedEntries) {
  EXPECT_STREQ(Loc_LocalizeTextMessage("EXE_LOST\x16\x1e" "EXE_SERVER", "test", 1),
               "Connexion perdue avec le serveur");
  EXPECT_STREQ(Loc_LocalizeTextMessage("EXE_LOST\x16\x1f" "10.0.0.1", "test", 1), "Connexion perdue avec 10.0.0.1");
  EXPECT_EQ(Loc_LocalizeTextMessage("EXE_LOST\x16\x1e" "EXE_UNKNOWN", "test", 1), nullptr);
  EXPECT_STREQ(Loc_LocalizeTextMessage("EXE_LOST\x16\x1e" "EXE_UNKNOWN", "test", 0),
               "Connexion perdue avec EXE_UNKNOWN");
}

// The error pop-up shows the translated message and title; a message with a
// missing key is shown as it was raised.
TEST_F(Localized, TheErrorPopUpShowsTheTranslationOrTheRawMessage) {
  Com_SetErrorMessage("EXE_LOST\x16\x1f" "host");
  EXPECT_STREQ(Dvar_GetStringByName("com_errorMessage"), "Connexion perdue avec host");
  EXPECT_STREQ(Dvar_GetStringByName("com_errorTitle"), "Erreur");
  Com_ClearErrorMessage();
  Com_SetErrorMessage("EXE_NOT_TRANSLATED");
  EXPECT_STREQ(Dvar_GetStringByName("com_errorMessage"), "EXE_NOT_TRANSLATED");
  Com_ClearErrorMessage();
}

TEST_F(Localized, FreedZonesTakeTheirTranslationsAway) {
  freeZones(DB_ZONE_LEVEL);
  DB_SyncZoneLoads();
  EXPECT_FALSE(DB_IsZoneLoaded(TEXT_ZONE));
  EXPECT_EQ(Loc_GetLocalizedString("MENU_ERROR"), nullptr);
  EXPECT_EQ(Loc_GetLocalizedString("MENU_FROM_LANGUAGE_ZONE"), nullptr);
  EXPECT_EQ(Loc_LocalizeTextMessage("MENU_ERROR", "test", 1), nullptr);
  EXPECT_STREQ(Loc_GetLocalizedString("CGAME_UNKNOWN"), "?");
}

// Until the database starts, and once it has stopped, no reference has a
// translation.
TEST_F(Localized, TheDatabaseHookLastsAsLongAsTheDatabase) {
  DB_Shutdown();
  EXPECT_EQ(Loc_GetLocalizedString("MENU_ERROR"), nullptr);
  DB_InitThread();
  const XZoneInfo code{ZONE_TEST_CODE, DB_ZONE_CODE | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&code, 1, DB_LOAD_SYNC);
  load(DEFAULTS_ZONE, DB_ZONE_CODE | DB_ZONE_NO_COMPANIONS, DB_LOAD_SYNC);
  load(TEXT_ZONE, DB_ZONE_LEVEL, DB_LOAD_SYNC);
  EXPECT_STREQ(Loc_GetLocalizedString("MENU_ERROR"), "Erreur");
}

}  // namespace
