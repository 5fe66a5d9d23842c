// The stats files on disk, in the started engine: "uploadStats" writes the
// local file and its ".bak" copy into the "players2" folder of the home
// path, "readStats" reads them back, a damaged or missing file falls back to
// its copy, and a write that fails keeps the old files.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "core/com_config.h"
#include "core/com_stats.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "online/live_public.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"

namespace {

namespace fs = std::filesystem;

// Runs the engine's stats upload and read commands against real files and checks the bytes on
// disk, the call log and the loaded buffer. One engine start serves the whole suite, while each
// test begins without the two stats files and with an empty log. A test uploads a buffer filled
// with one known byte, may damage or block the files, then empties the buffer and reads back. A
// data byte equal to the fill can therefore only have come from disk.
std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation matters when the new content is shorter, since no old tail may survive. The temporary
// stream closes at the end of the statement, so the file is complete on return.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
}

// Reads four bytes as a little-endian number, highest byte first: 78 56 34 12 gives 0x12345678.
// There is no bounds check, so the caller must know that at + 3 is inside the vector.
uint32_t word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int32_t i = 3; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

class StatsFilesOnDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The install folder and console input must exist before the engine starts, and they stay
    // until the suite ends.
    install_ = new TestInstallFolder;
    console_ = new TestConsoleInput;
    TestStartEngine();
  }
  static void TearDownTestSuite() {
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  void SetUp() override {
    char name[STATS_FILE_NAME_SIZE];
    LiveStorage_GetStatsFileName(name, sizeof(name), "");
    char id[32];
    std::snprintf(id, sizeof(id), "%llx", static_cast<unsigned long long>(Steam_GetUserId()));
    folder_ = install_->path() / CONFIG_FOLDER;
    // The user id is lower-case hex: with the name "n" and id 0x1F the files are "n_1f.stat" and
    // "n.bak_1f.stat".
    main_ = folder_ / (std::string(name) + "_" + id + ".stat");
    backup_ = folder_ / (std::string(name) + ".bak_" + id + ".stat");
    fs::remove(main_);
    fs::remove(backup_);
    // Only the local files are looked at: the remote storage has nothing.
    Stats_StandInSetReadResult(STATS_LOCATION_REMOTE, STATS_READ_NOT_FOUND);
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    Stats_StandInSetReadResult(STATS_LOCATION_REMOTE, -1);
  }

  static void run(const char* command) {
    Cbuf_AddText(0, command);
    Cbuf_Execute(0, 0);
  }
  // Changed stats whose data bytes hold the fill.
  static void upload(uint8_t fill) {
    LiveStorageStats* s = LiveStorage_GetStats(0);
    // The fill starts after the buffer's first four bytes, which this leaves as they were.
    std::memset(s->statsBuffer + 4, fill, STATS_DATA_SIZE);
    s->statsFetched = s->statsChanged = s->storageAvailable = 1;
    run("uploadStats\n");
  }
  // Reads the stats back into an emptied buffer; what the storage heard.
  static std::string readBack() {
    LiveStorageStats* s = LiveStorage_GetStats(0);
    std::memset(s->statsBuffer, 0, sizeof(s->statsBuffer));
    // Drops what the upload logged, so the first matching entry belongs to this read.
    CallLog_Clear();
    run("readStats\n");
    for (const std::string& e : CallLog_Entries())
      if (e.rfind("LiveStorage_OnStats", 0) == 0) return e;
    return "<nothing>";
  }
  static uint8_t dataByte() { return LiveStorage_GetStats(0)->statsBuffer[4000]; }

  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
  fs::path folder_, main_, backup_;
};
TestInstallFolder* StatsFilesOnDisk::install_;
TestConsoleInput* StatsFilesOnDisk::console_;

TEST_F(StatsFilesOnDisk, UploadWritesBothFilesWholeAndReadStatsTakesThemBack) {
  upload(0x3C);
  for (const fs::path& file : {main_, backup_}) {
    const std::vector<uint8_t> bytes = readBytes(file);
    // Must stop the test on a mismatch, because the checks below index into the bytes; a missing
    // file reads as empty and ends here too.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(STATS_FILE_SIZE)) << file;
    EXPECT_EQ(word(bytes, 0), STATS_FILE_FORMAT);
    // The checksum covers the data only, not the eight header bytes before it.
    EXPECT_EQ(word(bytes, 4), static_cast<uint32_t>(crc32(0L, bytes.data() + 8, STATS_DATA_SIZE)));
    EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](uint8_t b) { return b == 0x3C; }));
  }
  // Nothing of the way the files were put in place is left behind.
  for (const fs::directory_entry& e : fs::directory_iterator(folder_)) EXPECT_NE(e.path().extension(), ".tmp");
  EXPECT_EQ(LiveStorage_GetStats(0)->statsChanged, 0);

  EXPECT_EQ(readBack(), "LiveStorage_OnStatsRead 0 1");
  EXPECT_EQ(dataByte(), 0x3C);
}

TEST_F(StatsFilesOnDisk, ADamagedOrMissingFileFallsBackToItsCopy) {
  enum Damage { NONE, FLIPPED, CHECKSUM, SHORT, LONG, MISSING };
  const auto damage = [](const fs::path& file, Damage how) {
    std::vector<uint8_t> bytes = readBytes(file);
    switch (how) {
      case NONE: return;
      // Byte 5000 lies in the data, so the stored checksum no longer matches.
      case FLIPPED: bytes[5000] ^= 0x01; break;
      // Byte 6 is inside the checksum word at 4 to 7, so here the data stays intact.
      case CHECKSUM: bytes[6] ^= 0x80; break;
      case SHORT: bytes.resize(bytes.size() - 4); break;
      // Everything before the extra byte is still valid; only the length gives it away.
      case LONG: bytes.push_back(0); break;
      // Returns early, as the write below would create the file again.
      case MISSING: fs::remove(file); return;
    }
    writeBytes(file, bytes);
  };
  struct Case {
    const char* what;
    Damage main;
    Damage backup;
    std::string outcome;
  };
  const Case cases[] = {
      {"both good", NONE, NONE, "LiveStorage_OnStatsRead 0 1"},
      {"a changed data byte", FLIPPED, NONE, "LiveStorage_OnStatsRead 0 1"},
      {"a changed checksum", CHECKSUM, NONE, "LiveStorage_OnStatsRead 0 1"},
      {"cut short", SHORT, NONE, "LiveStorage_OnStatsRead 0 1"},
      {"too long", LONG, NONE, "LiveStorage_OnStatsRead 0 1"},
      {"missing", MISSING, NONE, "LiveStorage_OnStatsRead 0 1"},
      {"both damaged", FLIPPED, SHORT, "LiveStorage_OnStatsReadError 0 1 0 0"},
      {"damaged, no copy", FLIPPED, MISSING, "LiveStorage_OnStatsReadError 0 1 0 0"},
      {"neither", MISSING, MISSING, "LiveStorage_OnStatsNotFound 0 1"},
  };
  for (const Case& c : cases) {
    // Rewrites both files, undoing the previous case's damage.
    upload(0x5D);
    damage(main_, c.main);
    damage(backup_, c.backup);
    EXPECT_EQ(readBack(), c.outcome) << c.what;
    const bool read = c.outcome == "LiveStorage_OnStatsRead 0 1";
    // After a failed read the buffer still holds the zeros readBack put there.
    EXPECT_EQ(dataByte(), read ? 0x5D : 0) << c.what;
    if (c.outcome.find("Error") != std::string::npos) {
      EXPECT_EQ(LiveStorage_StandInGetLastReadError(), STATS_READ_FAILED_OFFLINE) << c.what;
    }
  }
}

TEST_F(StatsFilesOnDisk, AFileOfAnotherFormatIsTheWrongVersion) {
  upload(0x11);
  std::vector<uint8_t> bytes = readBytes(main_);
  // Changes the low byte of the format word. The checksum still matches and the backup is
  // untouched, yet the read reports an error: another format does not fall back to the copy.
  bytes[0] = 3;
  writeBytes(main_, bytes);
  EXPECT_EQ(readBack(), "LiveStorage_OnStatsReadError 0 1 2 0");
  EXPECT_EQ(LiveStorage_StandInGetLastReadError(), STATS_READ_WRONG_VERSION);
}

TEST_F(StatsFilesOnDisk, AWriteThatFailsKeepsTheOldFiles) {
  upload(0x21);
  const std::vector<uint8_t> before = readBytes(main_);
  // The new file cannot be made: its temporary name is taken by a folder.
  const fs::path blocker = fs::path(main_.string() + ".tmp");
  // The child makes the folder non-empty, so a plain file removal cannot clear it out of the way.
  fs::create_directories(blocker / "x");
  upload(0x42);
  EXPECT_EQ(readBytes(main_), before);
  // Both files held the same bytes after the first upload, so one saved vector serves for both.
  EXPECT_EQ(readBytes(backup_), before);
  // The install folder is shared by the suite and SetUp removes only the two stats files, so a
  // leftover would trip the ".tmp" check.
  fs::remove_all(blocker);
  EXPECT_EQ(readBack(), "LiveStorage_OnStatsRead 0 1");
  EXPECT_EQ(dataByte(), 0x21);
}

}  // namespace
