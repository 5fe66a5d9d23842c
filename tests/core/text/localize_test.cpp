// Localization over a table of translations the test supplies through the
// database's hook: the language table, the installed-language scan and its
// fallback over zone folders made on disk, translation with the 0x1F rule
// and the glyph pairs, message assembly with parameters and slots, the
// per-thread result buffers, substitution with the glyph blink, and the
// UTF-8 helpers.
#include "core/text/localize.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

namespace fs = std::filesystem;

// ======== translations ========

std::map<std::string, std::string>& translations() {
  // One table for the process, emptied by SetUp. It has no lock, so a test fills it before
  // starting threads, and findText hands out pointers into its strings, so an entry must stay
  // while a result may still be read.
  static std::map<std::string, std::string> table;
  return table;
}
// Lets a test show that a reference was answered without asking the database. It is atomic because
// lookups also come from several threads at once.
std::atomic<int> g_lookups{0};

const char* findText(const char* reference) {
  g_lookups.fetch_add(1);
  const auto& table = translations();
  // find leaves the table unchanged, whereas operator[] would insert a missing key and race with
  // lookups on other threads. Null tells the engine that there is no translation.
  const auto it = table.find(reference);
  return it == table.end() ? nullptr : it->second.c_str();
}

// ======== the install folder ========

// The engine takes the install path once, so the process works in one
// folder for all tests; each test states which languages' code zones exist.
class LocInstall {
 public:
  static const fs::path& dir() {
    // Made on the first call and destroyed when the process ends, so the folder outlives the
    // single tests.
    static LocInstall install;
    return install.dir_;
  }
  ~LocInstall() {
    // Errors go into a code that nobody reads, because an exception must not leave a destructor.
    std::error_code ec;
    // The process steps out of the folder before deleting it.
    fs::current_path(old_, ec);
    fs::remove_all(dir_, ec);
  }

 private:
  LocInstall() {
    // The process id keeps test programs that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("q7_loc_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "zone");
    // Must be read before the change below, since the destructor returns to it.
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  fs::path dir_, old_;
};

// Leaves exactly these languages' "<short>_code_post_gfx.ff" in place.
void installLanguages(const std::vector<int32_t>& languages) {
  const fs::path zone = LocInstall::dir() / "zone";
  std::error_code ec;
  // Removes what an earlier test or case installed, so the languages left are exactly those in the
  // list.
  fs::remove_all(zone, ec);
  fs::create_directories(zone);
  // Indexed by language number, so the order must follow the engine's language table. The folder
  // takes the full name from the engine and the file takes the short one from here: language 1
  // gives zone/french/fra_code_post_gfx.ff.
  static const char* const SHORT_NAMES[LOC_LANGUAGE_COUNT] = {"eng", "fra", "deu", "ita", "spa", "bri",
                                                               "rus", "pol", "kor", "tai", "jpn", "chi",
                                                               "tha", "cze", "sna", "por", "ara"};
  for (int32_t i : languages) {
    const fs::path folder = zone / Loc_GetLanguageNameByIndex(i);
    fs::create_directories(folder);
    // The stream is a temporary, so the file is closed and on disk when the statement ends.
    std::ofstream(folder / (std::string(SHORT_NAMES[i]) + "_code_post_gfx.ff")) << "zone";
  }
}

// Gives each test fresh dvars, an empty translation table and the hook that reads it. No
// localization dvar is registered yet: a test calls start for that, and then Loc_Init if it needs
// the scan of installed languages.
class Localization : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the working directory is already the test folder when the engine asks
    // for its path.
    LocInstall::dir();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    translations().clear();
    Loc_SetHooks(LocHooks{findText});
  }
  void TearDown() override {
    Loc_SetHooks(LocHooks{});
    Loc_Shutdown();
    Dvar_Shutdown();
    // The default language is not a dvar and survives Dvar_Shutdown; without this, a test that
    // sets it would decide the language of later ones.
    Sys_SetDefaultLanguage(LANGUAGE_UNSET);
  }

  // Registers the dvars as start-up does, with the language given as the
  // text a command line would have left in "loc_language".
  static void start(const char* language) {
    // Set before the registration, which turns the text into a language number. With null nothing
    // is set and the system's default counts.
    if (language) Dvar_SetCommand("loc_language", language);
    Loc_RegisterDvars();
  }
  static void setTranslate(bool on) {
    // Latched: a console change waits for the registration that follows.
    Dvar_SetCommand("loc_translate", on ? "1" : "0");
    // Registering again is what makes the latched value current.
    Loc_RegisterDvars();
  }
};

// ======== the language table ========

TEST_F(Localization, LanguageRowsAnswerTheirColumnsAndRowZeroOutsideTheTable) {
  // The rows are pinned as the table has them: row 5, british, carries the code jp and the locale
  // ja.
  const struct {
    int32_t index;
    const char *full, *shortName, *code, *locale;
  } rows[] = {
      {0, "english", "eng", "en", "en-US"},   {4, "spanish", "spa", "es", "es"},
      {5, "british", "bri", "jp", "ja"},      {9, "taiwanese", "tai", "zh", "zh-TW"},
      {14, "spanishna", "sna", "es", "es-MX"}, {15, "portuguese", "por", "pt", "pt-BR"},
      {16, "arabic", "ara", "ar", "ar"},
  };
  start(nullptr);
  dvar* loc = Dvar_FindVar("loc_language");
  ASSERT_NE(loc, nullptr);
  for (const auto& r : rows) {
    // The getters follow the dvar's current value, so one assignment moves all the columns without
    // a new registration.
    Dvar_SetInt(loc, r.index);
    EXPECT_EQ(Loc_GetLanguage(), r.index);
    EXPECT_STREQ(Loc_GetLanguageFullName(), r.full);
    EXPECT_STREQ(Loc_GetLanguageName(), r.shortName);
    EXPECT_STREQ(Loc_GetLanguageCode(), r.code);
    EXPECT_STREQ(Loc_GetLanguageLocale(), r.locale);
    EXPECT_STREQ(Loc_GetLanguageNameByIndex(r.index), r.full);
  }
  // 17 and -1 lie just outside the rows 0 to 16, and both give row 0.
  EXPECT_STREQ(Loc_GetLanguageNameByIndex(17), "english");
  EXPECT_STREQ(Loc_GetLanguageNameByIndex(-1), "english");

  int32_t index = -1;
  // Names match without regard to case.
  EXPECT_TRUE(Loc_GetLanguageIndexByName("SpanishNA", &index));
  EXPECT_EQ(index, 14);
  EXPECT_FALSE(Loc_GetLanguageIndexByName("klingon", &index));
  // A failed search writes 0 over the 14 from before, so a caller that ignores the result gets
  // english.
  EXPECT_EQ(index, 0);
}

TEST_F(Localization, DvarsAreRegisteredWithTheirFlagsAndTheStartLanguage) {
  start("german");
  const dvar* loc = Dvar_FindVar("loc_language");
  const dvar* translate = Dvar_FindVar("loc_translate");
  ASSERT_NE(loc, nullptr);
  ASSERT_NE(translate, nullptr);
  EXPECT_EQ(loc->type, DVAR_TYPE_INT);
  // The text "german" has become its row number.
  EXPECT_EQ(loc->current.integer, 2);
  EXPECT_EQ(loc->flags & DVAR_READ_ONLY, DVAR_READ_ONLY);
  EXPECT_EQ(translate->type, DVAR_TYPE_BOOL);
  EXPECT_TRUE(translate->current.enabled);
  EXPECT_EQ(translate->flags & DVAR_LATCHED, DVAR_LATCHED);
  // A number names the row; without any text the system's default decides.
  Dvar_Shutdown();
  // Starts from fresh dvars, so that the language registered above cannot carry over into the next
  // start.
  Dvar_Init();
  start("7");
  EXPECT_EQ(Loc_GetLanguage(), 7);
  Dvar_Shutdown();
  Dvar_Init();
  Sys_SetDefaultLanguage(3);
  start(nullptr);
  EXPECT_EQ(Loc_GetLanguage(), 3);
}

TEST_F(Localization, LanguageSetsFollowTheLanguage) {
  // The four answers are separate sets: english offers the subtitles option without being a
  // subtitled language, and language 8 breaks lines anywhere but has no option.
  struct Case {
    int32_t language;
    bool breaks, rtl, subtitled, option;
  } cases[] = {
      {0, false, false, false, true}, {5, true, false, true, true},  {7, false, false, true, true},
      {8, true, false, false, false}, {12, true, false, false, false}, {10, true, false, true, true},
      {16, false, true, true, true},  {13, false, false, false, false},
  };
  for (const Case& c : cases) {
    Dvar_Shutdown();
    Dvar_Init();
    // The language is passed as a number in text form. Loc_Init is not called, so registration
    // alone must settle the answers.
    start(std::to_string(c.language).c_str());
    EXPECT_EQ(Loc_CanBreakLinesAnywhere(), c.breaks) << c.language;
    EXPECT_EQ(Loc_IsRightToLeft(), c.rtl) << c.language;
    EXPECT_EQ(Loc_IsSubtitledLanguage(), c.subtitled) << c.language;
    EXPECT_EQ(Loc_ShouldShowSubtitlesOption(), c.option) << c.language;
  }
  // Asked once, with the last case's language, 13, still set.
  EXPECT_FALSE(Loc_IsLanguageChoiceAllowed());
  EXPECT_FALSE(Loc_ShouldPromptForLanguage());
}

// ======== the installed-language scan and the fallback ========

TEST_F(Localization, StartUpSettlesOnAnInstalledLanguage) {
  // The order of choice is the language asked for, then spanishna when spanish was asked for, then
  // the installed language with the lowest number, and last english. With 3 and 9 installed,
  // german becomes 3.
  struct Case {
    const char* name;
    std::vector<int32_t> installed;
    const char* asked;
    int32_t settled;
  } cases[] = {
      {"the asked language installed", {0, 1}, "french", 1},
      {"only spanishna for spanish", {14}, "spanish", 14},
      {"spanish itself when it is there", {4, 14}, "spanish", 4},
      {"the first installed language otherwise", {3, 9}, "german", 3},
      {"spanish without either falls back in order", {6}, "spanish", 6},
      {"nothing installed settles on english", {}, "polish", 0},
  };
  for (const Case& c : cases) {
    installLanguages(c.installed);
    // Drops the previous case's scan and dvars, so that each case starts up like a new process.
    Loc_Shutdown();
    Dvar_Shutdown();
    Dvar_Init();
    start(c.asked);
    // Scans the folders and may change the language, so the files must be in place and the dvars
    // registered by now.
    Loc_Init();
    EXPECT_EQ(Loc_GetLanguage(), c.settled) << c.name;
    for (int32_t i = 0; i < LOC_LANGUAGE_COUNT; ++i) {
      bool expected = false;
      for (int32_t l : c.installed) expected |= l == i;
      EXPECT_EQ(Loc_IsLanguageAvailable(i), expected) << c.name << " language " << i;
    }
    // The stream folders are those of the language settled on.
    EXPECT_EQ(std::string(Sys_GetStreamFolder(1)), std::string("zone\\") + Loc_GetLanguageFullName() + "\\")
        << c.name;
    // True whenever some language is installed, since the start then settles on one that has the
    // file.
    EXPECT_EQ(Loc_CodePostGfxExists(), !c.installed.empty()) << c.name;
  }
}

TEST_F(Localization, AFallbackLanguageBringsItsFlags) {
  installLanguages({16});
  start("english");
  // Before the scan the answers are still those of english; Loc_Init must work them out again once
  // it has moved to arabic.
  EXPECT_FALSE(Loc_IsRightToLeft());
  Loc_Init();
  EXPECT_EQ(Loc_GetLanguage(), 16);
  EXPECT_TRUE(Loc_IsRightToLeft());
}

TEST_F(Localization, AvailableLanguageCountsUpwardAndWraps) {
  installLanguages({1, 14});
  start("french");
  Loc_Init();
  // An available language answers with itself. Otherwise the search goes up and around: 2 climbs
  // to 14, while 15 passes 16 and 0 and ends at 1.
  EXPECT_EQ(Loc_GetAvailableLanguage(1), 1);
  EXPECT_EQ(Loc_GetAvailableLanguage(2), 14);
  EXPECT_EQ(Loc_GetAvailableLanguage(15), 1);
  EXPECT_EQ(Loc_GetAvailableLanguage(16), 1);
  installLanguages({});
  // After the shutdown no language counts as available, and the answer falls to 0.
  Loc_Shutdown();
  EXPECT_EQ(Loc_GetAvailableLanguage(5), 0);
}

// ======== translation ========

TEST_F(Localization, ReferencesTranslateThroughTheDatabase) {
  translations()["MENU_ERROR"] = "Fehler";
  start(nullptr);
  EXPECT_STREQ(Loc_GetLocalizedString("MENU_ERROR"), "Fehler");
  // Null tells a caller that the key is missing; the two safe forms give the reference's own text
  // instead.
  EXPECT_EQ(Loc_GetLocalizedString("MENU_MISSING"), nullptr);
  EXPECT_STREQ(Loc_SafeGetLocalizedString("MENU_MISSING"), "MENU_MISSING");
  EXPECT_STREQ(Loc_SafeTranslateString("MENU_ERROR"), "Fehler");
  EXPECT_STREQ(Loc_SafeTranslateString("MENU_MISSING"), "MENU_MISSING");
  // Empty and one-byte references are their own text, asked of nobody.
  const int before = g_lookups.load();
  const char* empty = "";
  const char* letter = "x";
  // Compares addresses, not texts: the caller gets its own pointer back and no copy.
  EXPECT_EQ(Loc_GetLocalizedString(empty), empty);
  EXPECT_EQ(Loc_GetLocalizedString(letter), letter);
  EXPECT_EQ(g_lookups.load(), before);
  EXPECT_EQ(Loc_GetLocalizedString(nullptr), nullptr);
}

TEST_F(Localization, WithTranslationOffEveryReferenceComesBackUnchanged) {
  translations()["MENU_ERROR"] = "Fehler";
  start(nullptr);
  setTranslate(false);
  const char* reference = "MENU_ERROR";
  // The same pointer comes back, although a translation exists.
  EXPECT_EQ(Loc_GetLocalizedString(reference), reference);
  // Mode 1 gives null for a missing key while translation is on; here the key itself is the text.
  EXPECT_STREQ(Loc_LocalizeTextMessage("MENU_MISSING", "test", 1), "MENU_MISSING");
  // With translation on, this byte would become a glyph pair.
  const char glyph[] = "\xa9";
  EXPECT_EQ(Loc_GetLocalizedString(glyph), glyph);
  setTranslate(true);
  EXPECT_STREQ(Loc_GetLocalizedString(reference), "Fehler");
}

// The engine's own texts begin with 0x1F: shown as they stand even when a
// translation of the same key exists.
TEST_F(Localization, TextsMarkedUntranslatedAreNeverTranslated) {
  translations()["MENU_ERROR"] = "Fehler";
  start(nullptr);
  // The marker itself is not part of the text shown.
  EXPECT_STREQ(Loc_SafeTranslateString("\x1fMENU_ERROR"), "MENU_ERROR");
  EXPECT_STREQ(Loc_LocalizeTextMessage("\x1fMENU_ERROR", "test", 1), "MENU_ERROR");
  // The literal is split after \x1f because a hex escape takes all hex digits that follow, and the
  // C of "Cannot" is one.
  EXPECT_STREQ(Loc_LocalizeTextMessage("\x1f" "Cannot load mp map 'mp_x' from SP", "test", 1),
               "Cannot load mp map 'mp_x' from SP");
}

TEST_F(Localization, AOneByteReferenceOfEightyOrMoreIsAGlyphPair) {
  start(nullptr);
  const struct {
    const char* reference;
    const char* pair;
  } cases[] = {{"\xa9", "\xc2\x29"}, {"\xff", "\xc2\x7f"}, {"\x81", "\xc2\x01"}};
  // The pair is 0xC2 followed by the byte less 0x80: 0xA9 gives 0x29, 0xFF gives 0x7F.
  for (const auto& c : cases) EXPECT_STREQ(Loc_GetLocalizedString(c.reference), c.pair);
  // The same inside a message.
  EXPECT_STREQ(Loc_LocalizeTextMessage("\xa9", "test", 1), "\xc2\x29");
}

TEST_F(Localization, SafeCopiesAreCutToTheTextSize) {
  start(nullptr);
  const std::string longReference(3000, 'R');
  // The last byte of the buffer is kept for the terminator, so LOC_TEXT_SIZE - 1 characters
  // remain.
  EXPECT_EQ(std::string(Loc_SafeGetLocalizedString(longReference.c_str())), std::string(LOC_TEXT_SIZE - 1, 'R'));
  EXPECT_EQ(std::string(Loc_SafeTranslateString(longReference.c_str())), std::string(LOC_TEXT_SIZE - 1, 'R'));
}

// ======== message assembly ========

TEST_F(Localization, MessagesAssembleTranslationsAndParameters) {
  // "&&1" marks the slot for the first parameter, "&&2" for the second, wherever they stand in the
  // text.
  translations()["EXE_SCORE"] = "Score: &&1";
  translations()["EXE_TWO"] = "&&2 before &&1";
  translations()["EXE_PLAIN"] = "Plain";
  translations()["EXE_TWICE"] = "&&1 and &&1";
  translations()["EXE_NAME"] = "Hero";
  translations()["EXE_KILLS"] = "&&1 kills";
  start(nullptr);
  // In a message, 0x1F opens a literal piece, 0x1E a translated piece and 0x16 a parameter, which
  // may itself be marked literal or translated. In "EXE_TWICE" A fills the first "&&1"; B then
  // looks for "&&2", finds none and is dropped. A slot inside a parameter becomes "%&1", so it is
  // not filled in turn.
  struct Case {
    const char* name;
    std::string message;
    const char* mode0;
    const char* mode1;  // null: no result
  } cases[] = {
      {"a parameter in its slot", "EXE_SCORE\x16" "5", "Score: 5", "Score: 5"},
      {"a literal parameter", "EXE_SCORE\x16\x1f" "12 points", "Score: 12 points", "Score: 12 points"},
      {"a translated parameter", "EXE_SCORE\x16\x1e" "EXE_NAME", "Score: Hero", "Score: Hero"},
      {"a parameter's own slot shows as %", "EXE_SCORE\x16\x1f" "a&&1b", "Score: a%&1b", "Score: a%&1b"},
      {"slots filled by number", "EXE_TWO\x16\x1f" "A\x16\x1f" "B", "B before A", "B before A"},
      {"a piece without an open slot is appended", "EXE_PLAIN\x16\x1f" "X", "PlainX", "PlainX"},
      {"a piece whose slot is missing is dropped", "EXE_TWICE\x16\x1f" "A\x16\x1f" "B", "A and &&1", "A and &&1"},
      {"a translated parameter with a slot", "EXE_KILLS\x16\x1e" "EXE_SCORE", "Score: %&1 kills",
       "Score: %&1 kills"},
      {"a missing key", "EXE_MISSING", "EXE_MISSING", nullptr},
      {"a missing key among others", "EXE_PLAIN\x1e" "EXE_MISSING", "PlainEXE_MISSING", nullptr},
      {"a missing multi-byte parameter", "EXE_SCORE\x16" "42", "Score: 42", nullptr},
      {"literal pieces need no key", "\x1fHello \x1e" "EXE_NAME", "Hello Hero", "Hello Hero"},
      {"empty pieces are skipped", "\x1f\x1f" "A\x1e\x1e" "EXE_NAME", "AHero", "AHero"},
      {"an empty message", "", "", ""},
  };
  for (const Case& c : cases) {
    // Mode 0 keeps the key's own text when it has no translation, so it gives a result in all the
    // cases.
    const char* r0 = Loc_LocalizeTextMessage(c.message.c_str(), "test", 0);
    ASSERT_NE(r0, nullptr) << c.name;
    EXPECT_STREQ(r0, c.mode0) << c.name;
    // Mode 1 gives null if a piece that needs a key has none. The parameter "5" passes because a
    // one-byte reference is its own text; "42" does not.
    const char* r1 = Loc_LocalizeTextMessage(c.message.c_str(), "test", 1);
    if (c.mode1)
      EXPECT_STREQ(r1, c.mode1) << c.name;
    else
      EXPECT_EQ(r1, nullptr) << c.name;
  }
  // A null message reads as empty even in mode 1.
  EXPECT_STREQ(Loc_LocalizeTextMessage(nullptr, "test", 1), "");
  EXPECT_STREQ(UI_SafeLocalizeTextMessage("EXE_SCORE\x16" "7"), "Score: 7");
  // Like mode 0, this form shows the missing key.
  EXPECT_STREQ(UI_SafeLocalizeTextMessage("EXE_MISSING"), "EXE_MISSING");
}

TEST_F(Localization, MessagePiecesAndResultsAreCutToTheTextSize) {
  const std::string longText(1500, 'x');
  translations()["EXE_LONG"] = longText + "&&1";
  start(nullptr);
  EXPECT_EQ(std::string(Loc_LocalizeTextMessage(("\x1f" + longText).c_str(), "test", 0)),
            std::string(LOC_TEXT_SIZE - 1, 'x'));
  // The slot lies past the cut, so the parameter finds none.
  EXPECT_EQ(std::string(Loc_LocalizeTextMessage("EXE_LONG\x16\x1fP", "test", 0)), std::string(LOC_TEXT_SIZE - 1, 'x'));
  // The first long piece fills the slot and the second, having no slot, is appended; the cut
  // applies to the assembled result too.
  translations()["EXE_SLOT"] = "&&1";
  EXPECT_EQ(std::string(Loc_LocalizeTextMessage(("EXE_SLOT\x16\x1f" + longText + "\x1f" + longText).c_str(), "t", 0)),
            std::string(LOC_TEXT_SIZE - 1, 'x'));
}

TEST_F(Localization, EachThreadRotatesThroughItsOwnTenResults) {
  start(nullptr);
  // Keeps the raw pointers, since the test is about which buffer each result uses.
  std::vector<const char*> results;
  for (int32_t i = 0; i < LOC_MESSAGE_BUFFER_COUNT; ++i)
    results.push_back(Loc_LocalizeTextMessage(("\x1fm" + std::to_string(i)).c_str(), "test", 0));
  EXPECT_EQ(std::set<const char*>(results.begin(), results.end()).size(), size_t(LOC_MESSAGE_BUFFER_COUNT));
  // Every result is still intact after nine more messages.
  for (int32_t i = 0; i < LOC_MESSAGE_BUFFER_COUNT; ++i) EXPECT_EQ(std::string(results[i]), "m" + std::to_string(i));
  // The eleventh reuses the first.
  EXPECT_EQ(Loc_LocalizeTextMessage("\x1f" "again", "test", 0), results[0]);

  // Another thread's messages go to its own buffers and leave ours alone.
  const char* mine = Loc_LocalizeTextMessage("\x1fmain thread", "test", 0);
  // Both safe calls follow a message and must leave it intact, and their own results are read
  // after the other thread has finished.
  const char* mySafe = Loc_SafeGetLocalizedString("MAIN_REFERENCE");
  const char* myTranslation = Loc_SafeTranslateString("MAIN_TEXT");
  std::set<const char*> theirs;
  std::thread other([&] {
    // Twice around the ring, so that each of the other thread's message buffers is used and
    // reused.
    for (int32_t i = 0; i < 2 * LOC_MESSAGE_BUFFER_COUNT; ++i)
      theirs.insert(Loc_LocalizeTextMessage("\x1fother thread", "test", 0));
    theirs.insert(Loc_SafeGetLocalizedString("OTHER_REFERENCE"));
    theirs.insert(Loc_SafeTranslateString("OTHER_TEXT"));
  });
  other.join();
  // Ten message buffers and one for each of the two safe functions, so the three do not share
  // storage.
  EXPECT_EQ(theirs.size(), size_t(LOC_MESSAGE_BUFFER_COUNT + 2));
  // Compares addresses only; the other thread has ended, so its texts must not be read here.
  EXPECT_EQ(theirs.count(mine), 0u);
  EXPECT_STREQ(mine, "main thread");
  EXPECT_STREQ(mySafe, "MAIN_REFERENCE");
  EXPECT_STREQ(myTranslation, "MAIN_TEXT");
}

// Two threads building messages at once each read back their own texts.
TEST_F(Localization, ThreadsBuildingMessagesAtOnceKeepTheirResults) {
  // Filled before the threads start, because the table is not locked.
  translations()["EXE_SCORE"] = "Score: &&1";
  start(nullptr);
  std::atomic<int> wrong{0};
  auto work = [&](const std::string& tag) {
    for (int i = 0; i < 2000; ++i) {
      // The tag and the number make each text unique, so a result from the other thread or an
      // earlier round shows as wrong.
      const std::string value = tag + std::to_string(i);
      const char* r = Loc_LocalizeTextMessage(("EXE_SCORE\x16\x1f" + value).c_str(), "test", 0);
      const char* s = Loc_SafeGetLocalizedString(value.c_str());
      // Gives the other thread a chance to run between building the texts and reading them, when a
      // shared buffer would be overwritten.
      std::this_thread::yield();
      if (std::string(r) != "Score: " + value || std::string(s) != value) wrong.fetch_add(1);
    }
  };
  std::thread a(work, "a");
  std::thread b(work, "b");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ======== substitution and the glyph blink ========

// Moves the virtual clock to the given point of the second.
void atMillisecondOfSecond(uint32_t ms) {
  // The clock can only be moved forward, so the distance wraps into the next second: from 900 to
  // 100 is (100 + 1000 - 900) % 1000 = 200. Adding 1000 first keeps the unsigned subtraction from
  // going below zero.
  const uint32_t now = Sys_Milliseconds() % 1000;
  ShimClock_AdvanceMs((ms + 1000 - now) % 1000);
}

TEST_F(Localization, SubstitutionReplacesNumberedSlots) {
  // Substitution also blinks glyphs by the time of the second, so the clock is held at 100, before
  // the blink.
  ShimClock_InstallVirtual(0);
  atMillisecondOfSecond(100);
  const LocParams two{2, {"one", "two"}};
  const LocParams withNull{2, {nullptr, "two"}};
  // The size counts the terminator: 8 leaves seven characters, "one and", and 6 leaves "no sl". It
  // binds texts with slots and texts without. A null parameter, or no parameters at all, empties
  // the slot.
  struct Case {
    const char* text;
    const LocParams* params;
    int32_t size;
    const char* result;
  } cases[] = {
      {"&&1 and &&2", &two, 64, "one and two"},
      {"&&2&&1&&2", &two, 64, "twoonetwo"},
      {"a&&0b&&4c", &two, 64, "abc"},  // digits 0 and 4 drop all three characters
      {"&&x && &", &two, 64, "&&x && &"},
      {"[&&1]", &withNull, 64, "[]"},
      {"&&1&&2", nullptr, 64, ""},
      {"no slots", &two, 64, "no slots"},
      {"&&1 and &&2", &two, 8, "one and"},
      {"no slots here", &two, 6, "no sl"},
  };
  for (const Case& c : cases) {
    char out[64];
    Loc_SubstituteParams(c.text, c.params, out, c.size);
    EXPECT_STREQ(out, c.result) << c.text << " size " << c.size;
  }
  EXPECT_STREQ(Loc_SubstituteIntParam("&&1 left", -3), "-3 left");
  EXPECT_STREQ(Loc_SubstituteStringParam("Hi &&1", "you"), "Hi you");
  const int32_t values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A slot number is one digit, so 9 is the highest that can be reached; the tenth value is
  // accepted but has no slot.
  EXPECT_STREQ(Loc_SubstituteIntParams("&&9&&1", 10, values), "91");
  // The count decides, not the array: slot 3 is empty with a count of 2, although a third value is
  // there.
  EXPECT_STREQ(Loc_SubstituteIntParams("&&3", 2, values), "");
  // Gives later tests the real clock back.
  ShimClock_UninstallVirtual();
}

TEST_F(Localization, ButtonGlyphsBlinkLateInEverySecond) {
  ShimClock_InstallVirtual(0);
  const LocParams one{1, {"\x11"}};
  // The blink begins after millisecond 800, not at it, and adds 8 to the glyph: 0x10 becomes 0x18
  // and 0x11 becomes 0x19.
  struct Case {
    uint32_t ms;
    const char* blinked;
  } cases[] = {{0, "\x10\x11"}, {800, "\x10\x11"}, {801, "\x18\x19"}, {999, "\x18\x19"}};
  for (const Case& c : cases) {
    atMillisecondOfSecond(c.ms);
    // An array and not a pointer to a literal, because the glyphs are changed in place.
    char text[] = "\x10\x11";
    Loc_BlinkButtonGlyphs(text, 8);
    EXPECT_STREQ(text, c.blinked) << c.ms;
    char out[16];
    // One glyph stands in the text and the other comes from the parameter; both blink, so the
    // blink covers the finished result.
    Loc_SubstituteParams("\x10&&1", &one, out, sizeof(out));
    EXPECT_STREQ(out, c.blinked) << c.ms;
  }
  // Only the length given blinks; a text without slots is copied unblinked.
  atMillisecondOfSecond(900);
  char text[] = "\x10\x10";
  Loc_BlinkButtonGlyphs(text, 1);
  EXPECT_STREQ(text, "\x18\x10");
  char out[16];
  // The clock still stands at 900, so the glyph stays unblinked for want of a slot and not because
  // of the time.
  Loc_SubstituteParams("\x10", &one, out, sizeof(out));
  EXPECT_STREQ(out, "\x10");
  ShimClock_UninstallVirtual();
}

// ======== UTF-8 ========

TEST_F(Localization, Utf8CharactersDecodeAndMalformedOnesGiveZero) {
  // Malformed input gives code point 0 and length 1, so a reader moves on by one byte and can pick
  // up the next good character. The empty text gives the same answer, so a caller must test for
  // the end itself.
  const struct {
    const char* text;
    uint32_t codePoint;
    int32_t length;
  } cases[] = {
      {"A", 'A', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"", 0, 1},
      {"\x80", 0, 1},              // a continuation byte alone
      {"\xc3", 0, 1},              // cut by the terminator
      {"\xe2\x82", 0, 1},
      {"\xc0\x80", 0, 1},          // overlong
      {"\xf4\x90\x80\x80", 0, 1},  // beyond Unicode
      {"\xff", 0, 1},
  };
  for (const auto& c : cases) {
    int32_t length = -1;
    EXPECT_EQ(Loc_DecodeUtf8Char(c.text, &length), c.codePoint) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    const char* p = c.text;
    EXPECT_EQ(Loc_ReadUtf8Char(&p), c.codePoint);
    // Reading must advance the pointer by exactly the length that decoding reports.
    EXPECT_EQ(p, c.text + c.length);
  }
  // The stray 0x80 gives a single 0 and the "z" behind it still reads. The loop tests for the
  // terminator first, since a read there would step past it.
  const char* text = "a\xc3\xa9\x80z";
  std::vector<uint32_t> read;
  while (*text) read.push_back(Loc_ReadUtf8Char(&text));
  EXPECT_EQ(read, (std::vector<uint32_t>{'a', 0xE9, 0, 'z'}));
}

TEST_F(Localization, VisibleCharactersSkipLineBreaksAndColourCodes) {
  // A colour code is "^" and one character from "0" to ";", and neither counts: "^1Hi" with a line
  // break has 2 visible characters. "<" comes right after ";", so in "^<x" all three count, as
  // does a "^" at the end.
  const struct {
    const char* text;
    int32_t count;
  } cases[] = {
      {"^1Hi\n", 2},
      {"a\r\nb", 2},
      {"^0^;x", 1},        // "0" to ";" are colour codes
      {"^<x", 3},          // "<" is not
      {"^", 1},
      {"\xc3\xa9t\xc3\xa9", 3},
      {"\x80\x80", 2},     // each malformed byte is one
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Loc_CountVisibleChars(c.text), c.count) << c.text;
  EXPECT_EQ(Loc_CountVisibleChars(nullptr), 0);
}

}  // namespace
