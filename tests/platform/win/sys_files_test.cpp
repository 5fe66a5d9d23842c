// Folder listings, paths, stream folders, language and number formats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform_test_env.h"
#include "platform/win/sys_files.h"

namespace {

namespace fs = std::filesystem;

// Builds a small folder tree for each test and deletes it afterwards. The entries cover the cases
// the listing must tell apart: upper and lower case extensions, a name that ends in "txt" without
// a dot, a folder with an extension, and a "CVS" folder.
class SysFiles : public ::testing::Test {
 protected:
  PlatformTestEnv env_;

  void SetUp() override {
    // The process id keeps test programs that run side by side out of each other's folders.
    // Whatever an earlier process with the same id left behind is removed first.
    dir = fs::temp_directory_path() / ("q7_files_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "CVS");
    fs::create_directories(dir / "x.txt");  // a folder with an extension
    for (const char* name : {"a.txt", "b.TXT", "c.cfg", "atxt"}) std::ofstream(dir / name) << "1";
    folder = dir.string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs one listing and checks its contract: a null result comes with a count of 0, otherwise the
  // array ends in a null entry and the count equals the entries before it. The names are copied
  // into a set before the list is freed, which also makes the comparison independent of the
  // folder's order.
  std::set<std::string> list(const char* ext, const char* filter, bool foldersOnly) {
    // Starts at -1, a value no listing returns, so a count that was never written is noticed.
    int32_t count = -1;
    char** names = Sys_ListFiles(folder.c_str(), ext, filter, &count, foldersOnly);
    std::set<std::string> out;
    if (!names) {
      EXPECT_EQ(count, 0);
      return out;
    }
    int32_t n = 0;
    for (; names[n]; ++n) out.insert(names[n]);
    EXPECT_EQ(n, count);
    Sys_FreeFileList(names);
    return out;
  }
  fs::path dir;
  std::string folder;
};

using Names = std::set<std::string>;

TEST_F(SysFiles, FilterMatchesTheBackslashFormOfEveryEntry) {
  EXPECT_EQ(list(nullptr, "*.txt", false), (Names{"\\a.txt", "\\b.TXT", "\\x.txt"}));
  EXPECT_EQ(list("cfg", "*.txt", true), (Names{"\\a.txt", "\\b.TXT", "\\x.txt"}));  // ext and flag ignored
  EXPECT_EQ(list(nullptr, "\\a*", false), (Names{"\\a.txt", "\\atxt"}));
  EXPECT_EQ(list(nullptr, "a*", false), Names{});  // the name begins with a backslash
  // Even "*" leaves out "CVS", and files and folders come back together.
  EXPECT_EQ(list(nullptr, "*", false), (Names{"\\a.txt", "\\b.TXT", "\\c.cfg", "\\atxt", "\\sub", "\\x.txt"}));
}

// The filter is the engine's wildcard matcher without regard to case: its
// bracket sets, "\\" and "/" as one separator, and its 63-character cut.
TEST_F(SysFiles, FilterIsTheEngineWildcardMatcher) {
  const std::string longName(70, 'n');
  std::ofstream(dir / longName) << "1";
  // The backslash and 62 letters fill the 63 characters that count, so the text behind them must
  // not matter. The file's name with its backslash has 71 characters and matches because it is cut
  // at the same place.
  const std::string cutPattern = "\\" + longName.substr(0, 62) + "-anything-beyond-the-cut";
  struct Case {
    std::string filter;
    Names names;
  } cases[] = {
      {"\\[ab]*", {"\\a.txt", "\\atxt", "\\b.TXT"}},
      {"\\[A-B].TXT", {"\\a.txt", "\\b.TXT"}},
      {"/c*", {"\\c.cfg"}},
      {":s?b", {"\\sub"}},
      {cutPattern, {"\\" + longName}},
  };
  // The expected names show the rules: "[ab]" also finds "b.TXT", "[A-B].TXT" finds "a.txt" but
  // not "atxt", and a leading "/" or ":" matches the backslash.
  for (const Case& c : cases) EXPECT_EQ(list(nullptr, c.filter.c_str(), false), c.names) << c.filter;
}

TEST_F(SysFiles, WithoutAFilterTheExtensionAndFlagChoose) {
  // The names come without a backslash here. "atxt" is missing because the extension has to follow
  // a dot.
  EXPECT_EQ(list("txt", nullptr, false), (Names{"a.txt", "b.TXT"}));  // files only
  EXPECT_EQ(list(nullptr, nullptr, false), (Names{"a.txt", "b.TXT", "c.cfg", "atxt"}));
  EXPECT_EQ(list("/", nullptr, false), (Names{"sub", "x.txt"}));  // folders, no ".", "..", "CVS"
  EXPECT_EQ(list("txt", nullptr, true), (Names{"x.txt"}));         // folders filtered by the extension
  EXPECT_EQ(list("", nullptr, true), (Names{"sub", "x.txt"}));
  EXPECT_EQ(list("dat", nullptr, false), Names{});
}

TEST_F(SysFiles, MissingFolderListsNothing) {
  // Starts at 5 so that the 0 expected below must have been written by the call.
  int32_t count = 5;
  EXPECT_EQ(Sys_ListFiles((folder + "\\nope").c_str(), "txt", nullptr, &count, false), nullptr);
  EXPECT_EQ(count, 0);
  Sys_FreeFileList(nullptr);
}

TEST_F(SysFiles, DirectoryContentIgnoresDotsAndCVS) {
  EXPECT_TRUE(Sys_DirectoryHasContent(folder.c_str()));
  // "sub" starts empty, then holds only "CVS" and still counts as empty, until a second folder
  // gives it content.
  EXPECT_FALSE(Sys_DirectoryHasContent((folder + "\\sub").c_str()));
  fs::create_directories(dir / "sub" / "CVS");
  EXPECT_FALSE(Sys_DirectoryHasContent((folder + "\\sub").c_str()));
  fs::create_directories(dir / "sub" / "deeper");
  EXPECT_TRUE(Sys_DirectoryHasContent((folder + "\\sub").c_str()));
}

TEST_F(SysFiles, PathsTakeBackslashes) {
  EXPECT_TRUE(Sys_FileExists((folder + "\\a.txt").c_str()));
  EXPECT_TRUE(Sys_FileExists((folder + "\\sub").c_str()));
  EXPECT_FALSE(Sys_FileExists((folder + "\\zz.txt").c_str()));
  const std::string exe = Sys_ExecutableFolder();
  EXPECT_FALSE(exe.empty());
  // The folder comes without a slash at its end, so a caller has to add the separator before a
  // file name.
  EXPECT_NE(exe.back(), '/');
  EXPECT_TRUE(fs::is_directory(exe));
  EXPECT_EQ(fs::path(Sys_DefaultInstallPath()), fs::current_path());
}

TEST_F(SysFiles, StreamFoldersDependOnAZoneFolder) {
  const fs::path zone = fs::path(Sys_DefaultInstallPath()) / "zone";
  const bool hadZone = fs::exists(zone);
  // The case without a zone folder can be tried only where none exists. Then the language is the
  // whole path of every second entry and the others are empty.
  if (!hadZone) {
    Sys_InitStreamFolders("german");
    const char* expected[] = {"", "german\\", "", "german\\", "", "german\\"};
    for (int32_t i = 0; i < STREAM_FOLDER_COUNT; ++i) EXPECT_STREQ(Sys_GetStreamFolder(i), expected[i]) << i;
    fs::create_directories(zone);
  }
  // The paths are worked out during this call, so it has to run again once the zone folder exists.
  Sys_InitStreamFolders("german");
  const char* expected[] = {"zone\\", "zone\\german\\", "raw\\video\\", "raw\\german\\video\\", "zone\\",
                            "zone\\german\\"};
  for (int32_t i = 0; i < STREAM_FOLDER_COUNT; ++i) EXPECT_STREQ(Sys_GetStreamFolder(i), expected[i]) << i;
  // Removes the folder only if this test made it, and fs::remove would refuse one that is not
  // empty.
  if (!hadZone) fs::remove(zone);
}

TEST_F(SysFiles, DefaultLanguageComesFromTheLocaleAndIsRemembered) {
  const char* saved = std::getenv("LC_ALL");
  // A copy is needed, since the pointer from getenv may no longer be valid after setenv.
  const std::string keep = saved ? saved : "";
  const struct {
    const char* locale;
    int32_t index;
  } cases[] = {{"de_DE.UTF-8", 2}, {"fr_CA", 1}, {"ja_JP.UTF-8", 5}, {"pt_BR", 15}, {"xx_YY", 0}, {"C", 0}};
  for (const auto& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    if (std::string(c.locale) == "C") {
      // LC_ALL takes precedence over LC_MESSAGES and LANG, so it must be gone before those two can
      // decide. The index is 0 here, as for the unknown "xx_YY".
      unsetenv("LC_ALL");
      setenv("LC_MESSAGES", "C", 1);
      setenv("LANG", "C", 1);
    }
    // Forgets the remembered language, otherwise each case would see the answer of the first.
    Sys_SetDefaultLanguage(LANGUAGE_UNSET);
    EXPECT_EQ(Sys_GetDefaultLanguage(), c.index) << c.locale;
  }
  setenv("LC_ALL", "de_DE", 1);
  // The locale now says German, which would give 2, but the last case of the loop left 0 behind.
  EXPECT_EQ(Sys_GetDefaultLanguage(), 0);  // remembered from the last look-up
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
  Sys_SetDefaultLanguage(LANGUAGE_UNSET);
}

TEST_F(SysFiles, DecimalSeparatorFollowsTheLanguage) {
  const struct {
    int32_t language;
    char separator;
  } cases[] = {{0, '.'}, {1, ','}, {2, ','}, {5, '.'}, {8, '.'}, {13, ','}, {14, '.'}, {16, ','}, {17, '.'}};
  char buf[16];
  for (const auto& c : cases) {
    fakes::setDvar("loc_language", c.language);
    EXPECT_EQ(Com_GetDecimalSeparator(), c.separator) << c.language;
    Com_FormatFloat(3.25f, buf, sizeof(buf), 2);
    // 3.25 has an exact binary form, so two decimals print it without rounding and only the
    // separator varies.
    EXPECT_EQ(std::string(buf), std::string("3") + c.separator + "25");
  }
  // A size of 5 leaves room for four characters and the terminator, so "123456.0" ends as "1234".
  Com_FormatFloat(123456.0f, buf, 5, 1);  // cut to the buffer
  EXPECT_STREQ(buf, "1234");
}

TEST_F(SysFiles, ThreadDataRangeIsPerThread) {
  char block[64];
  Sys_SetThreadDataRange(block, sizeof(block));
  void *b, *e;
  Sys_GetThreadDataRange(&b, &e);
  EXPECT_EQ(b, block);
  EXPECT_EQ(e, block + 64);
  // The new thread has set no range of its own, so it must read null while this thread's range is
  // still in place.
  std::thread([] {
    void *b2, *e2;
    Sys_GetThreadDataRange(&b2, &e2);
    EXPECT_EQ(b2, nullptr);
  }).join();
  // The range points into a local array, so it is cleared before the array goes out of scope.
  Sys_ClearThreadDataRange();
  Sys_GetThreadDataRange(&b, &e);
  EXPECT_EQ(b, nullptr);
}

}  // namespace
