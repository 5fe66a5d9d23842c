// File system: search order, name cleaning, handles, reads, writes, listings.
#include <gtest/gtest.h>

#include "support/expect_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/memory/hunk.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace fs = std::filesystem;


namespace {


// A fresh installation folder per test; base and home are the same unless a
// test sets a home of its own before starting the search paths.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    ScrString_Init();
    Cmd_Init();
    Dvar_Init();
    Hunk_Init();
    // mkdtemp fills in the six X characters in place, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/q7fs_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The installation sits one level below root_, which leaves room beside it for a home, a CD
    // folder or a file that lookups must not reach.
    base_ = root_ + "/install";
    fs::create_directories(base_);
  }

  // This also runs after tests that did not call Start, such as the name tests, so FS_Shutdown has
  // to cope with a file system that was not started.
  void TearDown() override {
    FS_Shutdown();
    Hunk_Shutdown();
    Dvar_Shutdown();
    Cmd_ClearAll();
    fs::remove_all(root_);
  }

  // Sets the path variables before FS_Startup, which builds the search paths from them. An empty
  // home falls back to base_, and an empty game leaves fs_game untouched.
  void Start(const std::string& home = "", const std::string& game = "") {
    Dvar_SetCommand("fs_basepath", base_.c_str());
    Dvar_SetCommand("fs_homepath", (home.empty() ? base_ : home).c_str());
    if (!game.empty()) Dvar_SetCommand("fs_game", game.c_str());
    FS_Startup("main");
  }

  // Writes straight to disk without the engine, creating parent folders first. Binary mode keeps
  // the bytes exactly as given, and an empty text still creates a zero-length file, which the
  // listing tests rely on.
  static void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Reads from disk without the search paths, so a write test can check the exact folder a file
  // landed in. A missing file gives an empty string, so comparing with non-empty text also proves
  // that the file exists.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Reads a whole file through the search paths; "<missing>" when not found.
  static std::string Read(const char* name) {
    void* buffer = nullptr;
    const int64_t length = FS_ReadFile(name, &buffer);
    if (length < 0) return "<missing>";
    // Built from the returned length rather than the terminating zero, so zero bytes inside a file
    // survive, and copied before the engine's buffer is freed.
    std::string text(static_cast<const char*>(buffer), static_cast<size_t>(length));
    FS_FreeFile(buffer);
    return text;
  }

  // Collects folder names from the head of the list, which is searched first. Only gamedir is
  // kept, so the same folder under base and under home shows up as two equal entries.
  static std::vector<std::string> SearchOrder() {
    std::vector<std::string> order;
    for (const searchpath_t* sp = FS_GetSearchPaths(); sp; sp = sp->next) order.push_back(sp->dir->gamedir);
    return order;
  }

  std::string root_;
  std::string base_;
};

// ===========================================================================
// Search paths
// ===========================================================================

TEST_F(FsTest, DefaultSearchOrderPutsPlainFoldersFirst) {
  fs::create_directories(base_ + "/main/english");
  Put(base_ + "/main/english/x.txt", "x");
  Put(base_ + "/raw/english/y.txt", "y");
  fs::create_directories(base_ + "/players2/english");  // empty: not added
  Start();
  // Base and home are the same here, so no folder is listed twice. The language folders follow the
  // whole run of plain ones, with main still ahead of raw.
  EXPECT_EQ(SearchOrder(), (std::vector<std::string>{"main", "main_shared", "players2", "raw", "raw_shared",
                                                     "devraw", "devraw_shared", "main/english", "raw/english"}));
  EXPECT_STREQ(FS_GetCurrentGameDir(), "main");
}

TEST_F(FsTest, SeparateHomeAndGameFoldersJoinTheOrder) {
  const std::string home = root_ + "/home";
  fs::create_directories(home);
  Start(home, "MyMod");
  EXPECT_STREQ(fs_game->current.string, "mymod");  // lower-cased on registration
  const std::vector<std::string> order = SearchOrder();
  // A fatal assertion, because the indexing below would read past the end of a shorter list.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "mymod");  // under home (the last added comes first)
  EXPECT_EQ(order[1], "mymod");  // under base
  EXPECT_EQ(order[2], "main");
  // The first two entries have the same gamedir, so the path is what tells the home copy from the
  // base copy.
  EXPECT_STREQ(FS_GetSearchPaths()->dir->path, home.c_str());
  EXPECT_STREQ(FS_GetCurrentGameDir(), "mymod");
  int32_t homeCount = 0;
  for (const searchpath_t* sp = FS_GetSearchPaths(); sp; sp = sp->next) homeCount += home == sp->dir->path;
  EXPECT_EQ(homeCount, 6);  // four development folders, main and the mod
}

TEST_F(FsTest, PlainFoldersWinOverLanguageFolders) {
  Put(base_ + "/main/both.txt", "plain");
  Put(base_ + "/main/english/both.txt", "english");
  Put(base_ + "/main/english/only.txt", "english only");
  Start();
  EXPECT_EQ(Read("both.txt"), "plain");
  EXPECT_EQ(Read("only.txt"), "english only");
  // The language changes after the search paths were built, so the lookup itself has to skip
  // folders of another language.
  FS_SetLanguage(1);  // another language: the english folder no longer counts
  EXPECT_EQ(Read("only.txt"), "<missing>");
  // Back to the first language, so that the next miss can come only from fs_ignoreLocalized.
  FS_SetLanguage(0);
  Dvar_SetBool(const_cast<dvar*>(fs_ignoreLocalized), true);
  EXPECT_EQ(Read("only.txt"), "<missing>");
}

TEST_F(FsTest, EarlierSearchPathsHideLaterOnes) {
  // The two files test neighbouring steps of the order: a.cfg exists in raw and devraw, b.cfg in
  // main and raw, and the earlier folder wins both times.
  Put(base_ + "/raw/a.cfg", "raw");
  Put(base_ + "/devraw/a.cfg", "devraw");
  Put(base_ + "/main/b.cfg", "main");
  Put(base_ + "/raw/b.cfg", "raw");
  Start();
  EXPECT_EQ(Read("a.cfg"), "raw");
  EXPECT_EQ(Read("b.cfg"), "main");
}

TEST_F(FsTest, FilesFoundOnTheCdPathAreCopiedWhenAsked) {
  const std::string cd = root_ + "/cd";
  Put(cd + "/main/from_cd.txt", "cd data");
  Dvar_SetCommand("fs_cdpath", cd.c_str());
  Dvar_SetCommand("fs_copyfiles", "1");
  Start();
  EXPECT_TRUE(fs_copyfiles->current.enabled);
  EXPECT_EQ(Read("from_cd.txt"), "cd data");
  // Slurp shows that the copy is really on disk and not just readable through the CD path. Home
  // equals base in this test, so it does not tell which of the two receives copies.
  EXPECT_EQ(Slurp(base_ + "/main/from_cd.txt"), "cd data");
}

// The hook below captures nothing, so it records the controllers it is called with here. The list
// outlives a single test run and is therefore cleared at the start.
std::vector<int32_t> g_statsCleared;

TEST_F(FsTest, InvalidGameFolderIsRefusedAndClearsTheStatsChangedFlag) {
  g_statsCleared.clear();
  FsHooks hooks{};
  hooks.clearStatsChanged = [](int32_t controller) { g_statsCleared.push_back(controller); };
  FS_SetHooks(hooks);
  Start();
  for (const char* value : {"../escape", "c::drive"}) {
    std::string text;
    // A refused value raises ERR_DROP and leaves the old value, here the empty string, in place.
    // One value contains ".." and the other "::", the same two sequences that file names may not
    // contain.
    EXPECT_EQ(ExpectComError([&] { Dvar_SetString(const_cast<dvar*>(fs_game), value); }, &text), ERR_DROP);
    EXPECT_EQ(text, std::string("ERROR: Invalid server value '") + value + "' for 'fs_game'\n\n");
    EXPECT_STREQ(fs_game->current.string, "");
  }
  // One call for each of the two refused values, both for controller 0.
  EXPECT_EQ(g_statsCleared, (std::vector<int32_t>{0, 0}));
  Dvar_SetString(const_cast<dvar*>(fs_game), "mymod");
  EXPECT_EQ(g_statsCleared.size(), 2u);  // accepted values leave the flag alone
  // Put back to empty hooks so that later tests in the same process do not call this one's.
  FS_SetHooks(FsHooks{});
}

// The current game folder is cut like the search path's folder, so a file
// written there is read back.
TEST_F(FsTest, LongGameFolderIsCutTheSameForWritingAndReading) {
  // The name has to be longer than MAX_QPATH - 1 for a cut to happen at all; the last place is
  // kept for the terminating zero.
  const std::string game(70, 'g');
  Start("", game);
  EXPECT_EQ(std::string(FS_GetCurrentGameDir()), game.substr(0, MAX_QPATH - 1));
  EXPECT_EQ(SearchOrder().front(), game.substr(0, MAX_QPATH - 1));
  ASSERT_TRUE(FS_WriteFile("written.txt", "back", 4));
  EXPECT_EQ(Read("written.txt"), "back");
}

// A name that misses on letter case lists each folder on its way once; the
// engine's own writes and deletes there are seen at once.
TEST_F(FsTest, CaseMissesListEachFolderOnce) {
  Put(base_ + "/main/Data/Config.CFG", "cased");
  Start();
  // The counter is not reset by the test, so only differences from this starting point are
  // compared.
  const uint64_t before = FS_GetCaseFolderScanCount();
  EXPECT_EQ(Read("data/config.cfg"), "cased");
  const uint64_t first = FS_GetCaseFolderScanCount() - before;
  EXPECT_GT(first, 0u);
  // The first read has already listed the folders, so a hundred more with the same wrong case must
  // not add a single scan.
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(Read("data/config.cfg"), "cased");
  EXPECT_EQ(FS_GetCaseFolderScanCount() - before, first);

  // The folder part matches the existing Data without regard to case, while the new file keeps the
  // spelling given here, New.Cfg.
  ASSERT_TRUE(FS_WriteFile("DATA/New.Cfg", "new", 3));
  EXPECT_TRUE(fs::exists(base_ + "/main/Data/New.Cfg"));  // into the folder as it is spelled on disk
  EXPECT_EQ(Read("data/new.cfg"), "new");
  EXPECT_TRUE(FS_Delete("data/NEW.cfg"));
  // A remembered listing that still held the deleted name would show up here; the next line checks
  // that the folder's other file is still found.
  EXPECT_EQ(Read("data/new.cfg"), "<missing>");
  EXPECT_EQ(Read("data/config.cfg"), "cased");
}

TEST_F(FsTest, InitChecksTheInstallation) {
  // The variables are set by hand because Start would call FS_Startup, while this test is about
  // FS_Init.
  Dvar_SetCommand("fs_basepath", base_.c_str());
  Dvar_SetCommand("fs_homepath", base_.c_str());
  std::string text;
  EXPECT_EQ(ExpectComError([] { FS_Init(); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "Couldn't load fileSysCheck.cfg.  Make sure Corvane\xc2\xae: Solvaris is run from the correct folder.");
  // The failed attempt is shut down before FS_Init is tried again with the check file in place.
  FS_Shutdown();
  Put(base_ + "/main/fileSysCheck.cfg", "ok");
  FS_Init();
  EXPECT_TRUE(FS_Initialized());
  // The check for the file must not leave its handle open.
  EXPECT_EQ(FS_OpenHandleCount(), 0);
}

// ===========================================================================
// Names
// ===========================================================================

TEST_F(FsTest, SanitizeFilenameCases) {
  struct Case {
    const char* in;
    const char* out;  // null: refused
  };
  // A named string, because the table keeps only its c_str pointer and the text must outlive the
  // loop.
  const std::string longName(300, 'a');
  // Leading separators and "./" parts are dropped, backslashes become slashes and runs shrink to
  // one, so a//\b.txt gives a/b.txt. ".." is refused even inside a name, as in a..b, yet a single
  // dot as in .hidden stays. "::" is refused, but the one colon of a drive letter passes.
  const Case cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"/a/b.txt", "a/b.txt"},
      {"\\\\a\\b.txt", "a/b.txt"},
      {"./a/./b.txt", "a/b.txt"},
      {"a//\\b.txt", "a/b.txt"},
      {"a/.hidden", "a/.hidden"},
      {"..\\x", nullptr},
      {"a/../b", nullptr},
      {"a..b", nullptr},
      {"a::b", nullptr},
      {"::", nullptr},
      {"/etc/passwd", "etc/passwd"},
      {"C:\\Windows\\win.ini", "C:/Windows/win.ini"},
      {longName.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    char out[MAX_OSPATH];
    const bool ok = FS_SanitizeFilename(c.in, out, sizeof(out));
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    // For a refused name only the result counts; the contents of out are not looked at.
    if (ok && c.out) {
      EXPECT_STREQ(out, c.out) << c.in;
    }
  }
}

TEST_F(FsTest, HostileNamesOpenNothing) {
  Put(root_ + "/secret.txt", "secret");
  Put(base_ + "/main/inside.txt", "inside");
  Start();
  // This name does not break the cleaning rules: its leading slash is dropped and the rest is
  // looked up below the search folders, where no such file exists.
  const std::string absolute = root_ + "/secret.txt";
  const std::string longName = "main/" + std::string(300, 'b');
  const char* names[] = {"../secret.txt", "..\\secret.txt", "main/../../secret.txt", "x::y", absolute.c_str(),
                         longName.c_str(), ""};
  for (const char* n : names) {
    // Starts non-zero so that the check for 0 proves the failed open cleared it.
    int32_t h = 123;
    EXPECT_EQ(FS_FOpenFileRead(n, &h), -1) << n;
    EXPECT_EQ(h, 0) << n;
  }
  EXPECT_EQ(FS_OpenHandleCount(), 0);
  EXPECT_EQ(Read("/inside.txt"), "inside");
  EXPECT_EQ(Read("./inside.txt"), "inside");
  EXPECT_EQ(Read("\\inside.txt"), "inside");
}

TEST_F(FsTest, LookupsIgnoreCaseAndWindowsSeparators) {
  Put(base_ + "/main/Data/Config.CFG", "cased");
  Start();
  EXPECT_EQ(Read("data/config.cfg"), "cased");
  EXPECT_EQ(Read("DATA\\CONFIG.cfg"), "cased");
  EXPECT_EQ(FS_FOpenFileRead("data/missing.cfg", nullptr), -1);
  // Without a handle to fill, the call reports just that the file exists: the result is 1 although
  // the file is five bytes long.
  EXPECT_EQ(FS_FOpenFileRead("Data/Config.CFG", nullptr), 1);
}

TEST_F(FsTest, BuildOSPathJoinsAndCollapses) {
  Start();
  char out[MAX_OSPATH];
  FS_BuildOSPath("/base//dir", "main", "a\\\\b//c.txt", out);
  EXPECT_STREQ(out, "/base/dir/main/a/b/c.txt");
  FS_BuildOSPath("//net/share", "", "x", out);
  EXPECT_STREQ(out, "//net/share/main/x");  // a leading run stays; empty folder is the current one
  // With the eight characters of "/b/main/" in front, the path comes to 258 characters, which must
  // raise a fatal error rather than be cut short.
  const std::string longName(250, 'n');
  std::string text;
  EXPECT_EQ(ExpectComError([&] { FS_BuildOSPath("/b", "main", longName.c_str(), out); }, &text), ERR_FATAL);
  // The literal is split because F is a hexadecimal digit: written as one string, the \x1f escape
  // would swallow the first letter of the message.
  EXPECT_EQ(text, "\x1f" "FS_BuildOSPath: os path length exceeded\n");
}

TEST_F(FsTest, HashFileNameAndSeparators) {
  // Up to the first ".", lower-cased, "\" as "/", weights 119 + index.
  int32_t h = 0;
  const char* name = "AB\\c";
  const char folded[] = "ab/c";
  // For "ab/c" this adds 97*119, 98*120, 47*121 and 99*122, which makes 41068.
  for (int32_t i = 0; i < 4; ++i) h += folded[i] * (119 + i);
  // Folds the high bits into the low ones: 41068 >> 10 is 40 and 41068 >> 20 is 0, so the result
  // is 41028, and masking it with 1023 gives slot 68.
  h = h ^ (h >> 10) ^ (h >> 20);
  EXPECT_EQ(FS_HashFileName(name, 1024), static_cast<uint32_t>(h) & 1023u);
  EXPECT_EQ(FS_HashFileName("ab/c.ext", 1024), FS_HashFileName("AB\\C.other", 1024));
  // A writable array, since the separators are replaced in place; the colon counts as one too.
  char text[] = "a\\b:c";
  FS_ReplaceSeparators(text);
  EXPECT_STREQ(text, "a/b/c");
}

TEST_F(FsTest, MapNames) {
  struct Case {
    const char* in;
    const char* stripped;
    bool matched;
    const char* bsp;
  };
  // "so_" goes together with the word after it, so so_ghillies_x becomes x, but an mp_ that
  // follows is kept: so_mp_dome becomes mp_dome and not dome. The bsp path uses the stripped name,
  // and a remaining mp_ moves it into maps/mp.
  const Case cases[] = {
      {"so_survival_mp_dome", "mp_dome", true, "maps/mp/mp_dome.d3dbsp"},
      {"so_mp_dome", "mp_dome", true, "maps/mp/mp_dome.d3dbsp"},
      {"so_ghillies_x", "x", true, "maps/x.d3dbsp"},
      {"sp_intro", "intro", true, "maps/intro.d3dbsp"},
      {"mp_dome", "mp_dome", false, "maps/mp/mp_dome.d3dbsp"},
      {"lagos", "lagos", false, "maps/lagos.d3dbsp"},
  };
  for (const Case& c : cases) {
    char out[MAX_OSPATH];
    EXPECT_EQ(Com_StripMapPrefix(c.in, out), c.matched) << c.in;
    EXPECT_STREQ(out, c.stripped) << c.in;
    char bsp[MAX_OSPATH];
    Com_GetBspFilename(bsp, sizeof(bsp), c.in);
    EXPECT_STREQ(bsp, c.bsp) << c.in;
  }
  EXPECT_TRUE(Com_IsMpMapName("mp_x"));
  // The name is judged as given, without stripping, so so_mp_x is not a multiplayer name here even
  // though its bsp file would be placed under maps/mp.
  EXPECT_FALSE(Com_IsMpMapName("so_mp_x"));
}

// ===========================================================================
// Handles and reading
// ===========================================================================

TEST_F(FsTest, ReadFileGivesTheLengthAndATerminatingZero) {
  Put(base_ + "/main/ten.bin", "0123456789");
  Start();
  void* buffer = nullptr;
  EXPECT_EQ(FS_ReadFile("ten.bin", &buffer), 10);
  ASSERT_NE(buffer, nullptr);
  // The returned length of 10 leaves out this extra zero, which lets callers treat the contents as
  // a C string.
  EXPECT_EQ(static_cast<const char*>(buffer)[10], 0);
  EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);
  FS_FreeFile(buffer);
  // A null buffer asks for the length alone, so there is nothing to free.
  EXPECT_EQ(FS_ReadFile("ten.bin", nullptr), 10);
  // A junk pointer that is not null, so that the check below proves a missing file resets it. It
  // must not be freed or read.
  buffer = reinterpret_cast<void*>(1);
  EXPECT_EQ(FS_ReadFile("missing.bin", &buffer), -1);
  EXPECT_EQ(buffer, nullptr);
  std::string text;
  // An empty or null name is a fatal error, unlike a missing file, which just returns -1.
  EXPECT_EQ(ExpectComError([] { FS_ReadFile("", nullptr); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "\x1f" "FS_ReadFile with empty name\n");
  EXPECT_EQ(ExpectComError([] { FS_ReadFile(nullptr, nullptr); }), ERR_FATAL);
  EXPECT_EQ(FS_OpenHandleCount(), 0);
}

TEST_F(FsTest, ReadSeekAndLength) {
  Put(base_ + "/main/seek.bin", "abcdefghij");
  Start();
  int32_t h = 0;
  EXPECT_EQ(FS_FOpenFileRead("seek.bin", &h), 10);
  ASSERT_NE(h, 0);
  EXPECT_EQ(FS_FileLength(h), 10);
  // Four zeroed bytes, so that a three-byte read is still a terminated string.
  char part[4] = {};
  FS_Seek(h, 2, FS_SEEK_SET);
  EXPECT_EQ(FS_Read(part, 3, h), 3);
  EXPECT_STREQ(part, "cde");
  // The read above ended at offset 5, and skipping one byte gives offset 6, the letter g.
  FS_Seek(h, 1, FS_SEEK_CUR);
  EXPECT_EQ(FS_Read(part, 1, h), 1);
  EXPECT_EQ(part[0], 'g');
  // Two bytes before the end of ten is offset 8, so a request for three bytes can deliver only i
  // and j.
  FS_Seek(h, -2, FS_SEEK_END);
  EXPECT_EQ(FS_Read(part, 3, h), 2);  // only two bytes remain
  // Handle 0 stands for no file: reading from it gives 0 bytes, and closing it below does nothing.
  EXPECT_EQ(FS_Read(part, 3, 0), 0);
  FS_FCloseFile(h);
  FS_FCloseFile(0);
  EXPECT_EQ(FS_OpenHandleCount(), 0);
}

TEST_F(FsTest, MainThreadHandlesRunOut) {
  Put(base_ + "/main/f.txt", "x");
  Start();
  std::vector<int32_t> handles;
  // Takes the whole range of main-thread handles, 1 to 48, and keeps them open so that the next
  // open finds none free.
  for (int32_t i = 0; i < 48; ++i) {
    int32_t h = 0;
    ASSERT_EQ(FS_FOpenFileRead("f.txt", &h), 1);
    EXPECT_GE(h, 1);
    EXPECT_LE(h, 48);
    handles.push_back(h);
  }
  std::string text;
  // The forty-ninth open raises ERR_DROP instead of returning -1.
  EXPECT_EQ(ExpectComError([] {
              int32_t h = 0;
              FS_FOpenFileRead("f.txt", &h);
            }, &text),
            ERR_DROP);
  EXPECT_EQ(text, "\x1f" "FS_HandleForFile: none free");
  // The other kinds keep their own slots.
  int32_t db = 0;
  EXPECT_EQ(FS_FOpenFileReadForThread("f.txt", &db, FS_THREAD_DATABASE), 1);
  EXPECT_EQ(db, 63);
  for (int32_t h : handles) FS_FCloseFile(h);
  FS_FCloseFile(db);
  EXPECT_EQ(FS_OpenHandleCount(), 0);
}

TEST_F(FsTest, OtherThreadKindsHaveOneHandleEach) {
  Put(base_ + "/main/f.txt", "x");
  Start();
  const std::pair<FsThread, int32_t> kinds[] = {
      {FS_THREAD_DATABASE, 63}, {FS_THREAD_BACKEND, 64}, {FS_THREAD_SERVER, 65}};
  for (const auto& [kind, slot] : kinds) {
    int32_t first = 0, second = 7;
    EXPECT_EQ(FS_FOpenFileReadForThread("f.txt", &first, kind), 1);
    EXPECT_EQ(first, slot);
    // With its single handle taken, one of these kinds gets -1 and a cleared handle, not the error
    // the main thread raises. After the close below the same slot can be used again.
    EXPECT_EQ(FS_FOpenFileReadForThread("f.txt", &second, kind), -1);
    EXPECT_EQ(second, 0);
    FS_FCloseFile(first);
    EXPECT_EQ(FS_FOpenFileReadForThread("f.txt", &second, kind), 1);
    FS_FCloseFile(second);
  }
}

TEST_F(FsTest, UnknownThreadsCannotOpenForReading) {
  Put(base_ + "/main/f.txt", "x");
  Start();
  int64_t result = 0;
  int32_t handle = 5;
  FsThread kind = FS_THREAD_MAIN;
  // The results are stored in locals and checked after the call, back in the test's own code.
  Sys_RunAsThreadSlot(2, [&] {  // a worker thread
    kind = FS_GetCurrentThreadKind();
    result = FS_FOpenFileReadCurrentThread("f.txt", &handle);
  });
  EXPECT_EQ(kind, FS_THREAD_INVALID);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(handle, 0);
  // Appends from such a thread share the database thread's slot.
  int32_t appended = 0;
  Sys_RunAsThreadSlot(2, [&] { appended = FS_FOpenFileAppend("log.txt", false); });
  EXPECT_EQ(appended, 63);
  FS_FCloseFile(appended);
}

TEST_F(FsTest, EachEngineThreadOpensThroughItsOwnSlot) {
  Put(base_ + "/main/f.txt", "x");
  Start();
  struct Case {
    int32_t slot;
    FsThread kind;
    int32_t handle;
  };
  // Thread slot numbers and file handles are unrelated: thread slot 12 gets handle 63, slot 1 gets
  // 64 and slot 10 gets 65.
  const Case cases[] = {{12, FS_THREAD_DATABASE, 63}, {1, FS_THREAD_BACKEND, 64}, {10, FS_THREAD_SERVER, 65}};
  for (const Case& c : cases) {
    FsThread kind = FS_THREAD_MAIN;
    int32_t first = 0, second = 9;
    int64_t secondResult = 0;
    Sys_RunAsThreadSlot(c.slot, [&] {
      kind = FS_GetCurrentThreadKind();
      FS_FOpenFileReadCurrentThread("f.txt", &first);
      secondResult = FS_FOpenFileReadCurrentThread("f.txt", &second);
      // Closed so that the handle count is clean of this case; the second open failed and has
      // nothing to close.
      FS_FCloseFile(first);
    });
    EXPECT_EQ(kind, c.kind) << c.slot;
    EXPECT_EQ(first, c.handle) << c.slot;
    EXPECT_EQ(secondResult, -1) << c.slot;
    EXPECT_EQ(second, 0) << c.slot;
  }
}

// ===========================================================================
// Writing
// ===========================================================================

TEST_F(FsTest, WritesGoUnderTheHomeGameFolder) {
  const std::string home = root_ + "/home";
  Start(home);
  // The folders save and deep do not exist yet, so writing has to create the whole path.
  ASSERT_TRUE(FS_WriteFile("save/deep/a.txt", "hello", 5));
  EXPECT_EQ(Slurp(home + "/main/save/deep/a.txt"), "hello");
  // The second argument takes the place of the current game folder, so the file lands beside main
  // and not inside it.
  ASSERT_TRUE(FS_WriteFileToDir("config.cfg", "players2", "cfg", 3));
  EXPECT_EQ(Slurp(home + "/players2/config.cfg"), "cfg");
  EXPECT_FALSE(fs::exists(base_ + "/players2/config.cfg"));
  // Hostile names are refused and create nothing.
  EXPECT_FALSE(FS_WriteFile("../escape.txt", "x", 1));
  EXPECT_FALSE(FS_WriteFile("a::b", "x", 1));
  EXPECT_FALSE(FS_WriteFileToDir("x.txt", "../..", "x", 1));
  // A refused open for writing returns handle 0, where the opens for reading return -1.
  EXPECT_EQ(FS_FOpenFileWrite("..\\escape.txt", "main"), 0);
  // One step up from home/main is home and two steps up is root_, so both places are checked for a
  // stray file.
  EXPECT_FALSE(fs::exists(home + "/escape.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/escape.txt"));
  // A leading separator stays inside the game folder.
  ASSERT_TRUE(FS_WriteFile("/rooted.txt", "r", 1));
  EXPECT_TRUE(fs::exists(home + "/main/rooted.txt"));
  EXPECT_EQ(FS_OpenHandleCount(), 0);
}

TEST_F(FsTest, PrintfAppendAndModes) {
  Start();
  int32_t h = 0;
  // Write and append modes return 0 on success and pass the handle through h; read mode returns
  // the file's length, and a refused name gives -1.
  EXPECT_EQ(FSH_FOpenFile("log.txt", &h, FS_WRITE), 0);
  ASSERT_NE(h, 0);
  FS_Printf(h, "line %d\n", 1);
  FS_FCloseFile(h);
  EXPECT_EQ(FSH_FOpenFile("log.txt", &h, FS_APPEND_SYNC), 0);
  FS_Printf(h, "line %s\n", "two");
  // Has to be read before the close below, since closing would write out buffered text and hide a
  // missing flush.
  EXPECT_EQ(Slurp(base_ + "/main/log.txt"), "line 1\nline two\n");  // flushed at once
  FS_FCloseFile(h);
  h = FS_FOpenFileAppend("log.txt", true);
  ASSERT_NE(h, 0);
  EXPECT_EQ(FS_Write("3", 1, h), 1);
  FS_FCloseFile(h);
  EXPECT_EQ(FS_Write("x", 1, 0), -1);
  EXPECT_EQ(FSH_FOpenFile("log.txt", &h, FS_READ), 17);
  FS_FCloseFile(h);
  EXPECT_EQ(FSH_FOpenFile("../log.txt", &h, FS_APPEND), -1);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { FSH_FOpenFile("log.txt", &h, 5); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "\x1f" "FSH_FOpenFile: bad mode");
  EXPECT_EQ(FS_OpenHandleCount(), 0);
}

TEST_F(FsTest, DeleteRenameAndCopy) {
  Start();
  ASSERT_TRUE(FS_WriteFile("a.txt", "A", 1));
  FS_Rename("a.txt", "main", "b.txt", "players2");
  EXPECT_FALSE(fs::exists(base_ + "/main/a.txt"));
  EXPECT_EQ(Slurp(base_ + "/players2/b.txt"), "A");
  ASSERT_TRUE(FS_WriteFile("c.txt", "C", 1));
  // Gives the next rename a target that already exists, with other contents, so that a replacement
  // can be told from a rename that did nothing.
  ASSERT_TRUE(FS_WriteFileToDir("b.txt", "main", "old", 3));
  FS_Rename("c.txt", "main", "b.txt", "main");  // replaces an existing file
  EXPECT_EQ(Slurp(base_ + "/main/b.txt"), "C");
  EXPECT_TRUE(FS_Delete("b.txt"));
  // The second delete finds no file and reports false without raising an error.
  EXPECT_FALSE(FS_Delete("b.txt"));
  EXPECT_FALSE(FS_DeleteInDir("../install/main/x", "main"));
  EXPECT_TRUE(FS_DeleteInDir("b.txt", "players2"));
  Put(root_ + "/src/x.bin", "copy me");
  // Takes full disk paths rather than game names, and creates the missing folders dst and sub.
  FS_CopyFile((root_ + "/src/x.bin").c_str(), (root_ + "/dst/sub/x.bin").c_str());
  EXPECT_EQ(Slurp(root_ + "/dst/sub/x.bin"), "copy me");
  FS_CopyFile((root_ + "/src/none.bin").c_str(), (root_ + "/dst/none.bin").c_str());
  // A missing source must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(root_ + "/dst/none.bin"));
}

// ===========================================================================
// Listings
// ===========================================================================

TEST_F(FsTest, ListingsMergeSortAndDeduplicate) {
  Put(base_ + "/main/maps/b.map", "");
  Put(base_ + "/main/maps/A.map", "");
  Put(base_ + "/main/maps/notes.txt", "");
  Put(base_ + "/raw/maps/b.map", "");
  Put(base_ + "/raw/maps/c.map", "");
  fs::create_directories(base_ + "/raw/maps/sub");
  fs::create_directories(base_ + "/raw/maps/CVS");
  Start();
  int32_t count = 0;
  const char** list = FS_ListFiles("maps", "map", &count);
  ASSERT_NE(list, nullptr);
  // b.map exists in both main and raw but counts once; notes.txt has another extension.
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(list[0], "A.map");
  EXPECT_STREQ(list[1], "b.map");
  EXPECT_STREQ(list[2], "c.map");
  // A null pointer follows the last name, so the list can also be walked without the count.
  EXPECT_EQ(list[3], nullptr);
  FS_FreeFileList(list);
  // "/" as the extension asks for folders instead of files; CVS exists on disk but is left out.
  list = FS_ListFiles("maps", "/", &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(list[0], "sub");
  FS_FreeFileList(list);
  list = FS_ListFiles("maps", "", &count);
  // No extension means any file: the three maps and notes.txt. The folders do not count.
  EXPECT_EQ(count, 4);
  FS_FreeFileList(list);
  list = FS_ListFilteredFiles(FS_GetSearchPaths(), "maps", "", "*.txt", &count);
  ASSERT_EQ(count, 1);
  // Filtered names come back with a leading backslash, which the filter also has to match; here
  // the star covers it.
  EXPECT_STREQ(list[0], "\\notes.txt");
  FS_FreeFileList(list);
  // Nothing found gives a null list and a count of 0, not an empty list.
  EXPECT_EQ(FS_ListFiles("nothing_here", "map", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FS_ListFiles("../install", "", &count), nullptr);
  EXPECT_EQ(FS_ListFiles(nullptr, "", &count), nullptr);
}

// Filtered listings use the engine's wildcard matcher (bracket sets, "/"
// for "\\") without regard to case.
TEST_F(FsTest, FilteredListingsUseTheEngineMatcher) {
  Put(base_ + "/main/f/alpha.cfg", "");
  Put(base_ + "/main/f/Beta.cfg", "");
  Put(base_ + "/raw/f/gamma.cfg", "");
  Start();
  int32_t count = 0;
  // The "/" matches the backslash that starts each listed name, and the set [a-b] takes alpha and,
  // ignoring case, Beta, but not gamma.
  const char** list = FS_ListFilteredFiles(FS_GetSearchPaths(), "f", "", "/[a-b]*", &count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[0], "\\alpha.cfg");
  EXPECT_STREQ(list[1], "\\Beta.cfg");
  FS_FreeFileList(list);
}

TEST_F(FsTest, GetFileListCopiesOnlyWhatFits) {
  Put(base_ + "/main/l/aa.cfg", "");
  Put(base_ + "/main/l/bb.cfg", "");
  Put(base_ + "/main/l/cc.cfg", "");
  Start();
  char big[64];
  EXPECT_EQ(FS_GetFileList("l", "cfg", big, sizeof(big)), 3);
  // Three names of six letters plus a zero each make 21 bytes, packed one after another.
  EXPECT_EQ(std::memcmp(big, "aa.cfg\0bb.cfg\0cc.cfg\0", 21), 0);
  char small[16];  // two names take 14 bytes; a third would leave no final zero
  EXPECT_EQ(FS_GetFileList("l", "cfg", small, sizeof(small)), 2);
  EXPECT_EQ(std::memcmp(small, "aa.cfg\0bb.cfg\0", 14), 0);
  // Byte 13 ends the second name, and this further zero ends the list.
  EXPECT_EQ(small[14], 0);
}

}  // namespace
