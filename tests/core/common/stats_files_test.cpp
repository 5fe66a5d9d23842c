// The stats files as the core moves them: which copy is taken, what the
// stats storage is told, the checksum a read checks and a write stamps.
// The storage and its files are fakes behind the module's hooks.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/com_stats.h"

namespace {

struct FakeFile {
  int32_t result;  // what the read answers
  std::vector<uint8_t> image;
};

// Both arrays are indexed by the location the hooks receive. Each write is appended to its
// location's list, so the tests can count writes as well as compare bytes.
struct FakeStorage {
  LiveStorageStats stats{};
  FakeFile files[2];
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> written[2];
};
// The hook lambdas capture nothing, so they reach the running test's storage through this pointer.
// The fixture owns the object.
FakeStorage* g_storage;

void record(const std::string& call) { g_storage->calls.push_back(call); }

void installFakes() {
  StatsFileHooks hooks{};
  // Only controller 0 has stats. Any other gets null, which the check with controller 1 relies on.
  hooks.getStats = [](int32_t controller) { return controller == 0 ? &g_storage->stats : nullptr; };
  hooks.updateGettingDataPopup = [] { record("popup"); };
  hooks.getStatsFileName = [](char* buffer, int32_t size, const char* suffix) {
    std::snprintf(buffer, static_cast<size_t>(size), "q7_m12345678%s%s", *suffix ? "_" : "", suffix);
  };
  hooks.readFile = [](int32_t location, const char* name, void* buffer, int32_t size) {
    record("read " + std::to_string(location) + " " + name);
    const FakeFile& f = g_storage->files[location];
    // The copy is bounded by both the caller's size and the image's, so an empty image copies
    // nothing. With any other result the buffer is left as it was.
    if (f.result == STATS_READ_OK) std::memcpy(buffer, f.image.data(), std::min<size_t>(size, f.image.size()));
    return f.result;
  };
  hooks.writeFile = [](int32_t location, const char* name, const void* buffer, int32_t size) {
    record("write " + std::to_string(location) + " " + name);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // The bytes are copied during the call, so later changes to the caller's buffer can't alter
    // what was recorded.
    g_storage->written[location].emplace_back(bytes, bytes + size);
    return true;
  };
  hooks.onStatsRead = [](int32_t controller, int32_t arg) {
    record("read ok " + std::to_string(controller) + " " + std::to_string(arg));
  };
  hooks.onStatsNotFound = [](int32_t controller, int32_t arg) {
    record("not found " + std::to_string(controller) + " " + std::to_string(arg));
  };
  hooks.onStatsReadError = [](int32_t controller, int32_t arg, int32_t reason, int32_t arg2) {
    record("error " + std::to_string(controller) + " " + std::to_string(arg) + " " + std::to_string(reason) + " " +
           std::to_string(arg2));
  };
  LiveStorage_SetStatsFileHooks(hooks);
}

// A file image of the format with data filled with the byte and a checksum
// that matches.
std::vector<uint8_t> image(uint8_t fill, uint32_t format = STATS_FILE_FORMAT) {
  std::vector<uint8_t> bytes(STATS_FILE_SIZE, fill);
  // The layout is the format in bytes 0 to 3, the checksum in 4 to 7 and the data from 8 on, with
  // both numbers lowest byte first: format 3 becomes 03 00 00 00. The checksum covers the data
  // alone, so an image of another format still has a matching one.
  for (int32_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(format >> (8 * i));
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, bytes.data() + 8, STATS_DATA_SIZE));
  for (int32_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return bytes;
}

class StatsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    g_storage = &storage_;
    installFakes();
  }
  void TearDown() override {
    // The hooks are taken out before the pointer is cleared, so that no fake is left installed to
    // follow a null g_storage.
    LiveStorage_SetStatsFileHooks({});
    g_storage = nullptr;
  }
  void files(int32_t remoteResult, std::vector<uint8_t> remote, int32_t localResult, std::vector<uint8_t> local) {
    storage_.files[STATS_LOCATION_REMOTE] = {remoteResult, std::move(remote)};
    storage_.files[STATS_LOCATION_LOCAL] = {localResult, std::move(local)};
  }
  // The last call the storage received.
  std::string outcome() const { return storage_.calls.empty() ? "" : storage_.calls.back(); }
  // The stats buffer starts with the four checksum bytes, so index 100 lies well inside the data
  // and shows the fill byte of the copy taken.
  uint8_t dataByte() const { return storage_.stats.statsBuffer[100]; }

  FakeStorage storage_;
};

// When neither copy could be read, the local result alone decides the report: a missing local file
// gives "not found" even if the remote one is damaged, and a damaged local file gives an error
// even if the remote one is missing. An unknown answer such as 7 counts as damage.
TEST_F(StatsFiles, TheLocalCopyWinsWhenItWasRead) {
  struct Case {
    const char* what;
    int32_t remoteResult;
    int32_t localResult;
    std::string outcome;
    uint8_t data;  // the byte the buffer then holds (0: untouched)
  };
  const Case cases[] = {
      {"both read", STATS_READ_OK, STATS_READ_OK, "read ok 0 1", 0x22},
      {"only the remote one", STATS_READ_OK, STATS_READ_NOT_FOUND, "read ok 0 1", 0x11},
      {"remote, local damaged", STATS_READ_OK, STATS_READ_ERROR, "read ok 0 1", 0x11},
      {"only the local one", STATS_READ_NOT_FOUND, STATS_READ_OK, "read ok 0 1", 0x22},
      {"none", STATS_READ_NOT_FOUND, STATS_READ_NOT_FOUND, "not found 0 1", 0},
      {"local missing, remote damaged", STATS_READ_ERROR, STATS_READ_NOT_FOUND, "not found 0 1", 0},
      {"local damaged, no remote", STATS_READ_NOT_FOUND, STATS_READ_ERROR, "error 0 1 0 0", 0},
      {"an unknown answer", STATS_READ_NOT_FOUND, 7, "error 0 1 0 0", 0},
  };
  for (const Case& c : cases) {
    // Assigning a fresh value empties the buffer and the call list but keeps the object's address,
    // so g_storage stays valid.
    storage_ = FakeStorage{};
    files(c.remoteResult, image(0x11), c.localResult, image(0x22));
    LiveStorage_ReadStatsFiles(0);
    EXPECT_EQ(outcome(), c.outcome) << c.what;
    EXPECT_EQ(dataByte(), c.data) << c.what;
    // The popup is updated before any file is touched, and both locations are then read in a fixed
    // order, even when the first read succeeds.
    EXPECT_EQ(storage_.calls.front(), "popup");
    EXPECT_EQ(storage_.calls[1], "read 0 q7_m12345678");
    EXPECT_EQ(storage_.calls[2], "read 1 q7_m12345678");
    // The three flags are set whatever the outcome, also when no copy was found or accepted.
    EXPECT_TRUE(storage_.stats.statsFetched && storage_.stats.readAttempted && storage_.stats.storageAvailable);
  }
}

// The image's checksum matches, so the format alone causes the refusal. It is reported as reason
// 2, where damage is reason 0, and the data never reaches the stats buffer.
TEST_F(StatsFiles, ACopyOfAnotherFormatIsTheWrongVersion) {
  files(STATS_READ_NOT_FOUND, {}, STATS_READ_OK, image(0x22, 3));
  LiveStorage_ReadStatsFiles(0);
  EXPECT_EQ(outcome(), "error 0 1 2 0");
  EXPECT_EQ(dataByte(), 0);
}

// The storage may hand over bytes that no longer match their checksum; they
// are damaged stats, never accepted.
TEST_F(StatsFiles, ACopyWhoseDataDoesNotMatchItsChecksumIsDamaged) {
  // The offsets hit the checksum's first byte, the data's first byte and the file's last byte, so
  // a check that skips either end of the data would fail here.
  for (size_t damaged : {size_t{4}, size_t{8}, size_t{STATS_FILE_SIZE - 1}}) {
    storage_ = FakeStorage{};
    std::vector<uint8_t> local = image(0x22);
    local[damaged] ^= 0x40;
    files(STATS_READ_NOT_FOUND, {}, STATS_READ_OK, local);
    LiveStorage_ReadStatsFiles(0);
    EXPECT_EQ(outcome(), "error 0 1 0 0") << damaged;
    EXPECT_EQ(dataByte(), 0) << damaged;
    EXPECT_FALSE(LiveStorage_IsStatsFileImageIntact(local.data(), STATS_FILE_SIZE)) << damaged;
  }
  EXPECT_TRUE(LiveStorage_IsStatsFileImageIntact(image(0x22).data(), STATS_FILE_SIZE));
  // The intact check looks at the checksum and not the format, so format 3 passes here although a
  // read refuses it. A size four bytes short is refused.
  EXPECT_TRUE(LiveStorage_IsStatsFileImageIntact(image(0x22, 3).data(), STATS_FILE_SIZE));
  EXPECT_FALSE(LiveStorage_IsStatsFileImageIntact(image(0x22).data(), STATS_FILE_SIZE - 4));
}

TEST_F(StatsFiles, AWriteStampsTheChecksumAndWritesBothFilesOnce) {
  LiveStorageStats& s = storage_.stats;
  // Filling the buffer with one byte makes its data equal to that of image(0x5A), which then
  // serves as the expected file.
  std::memset(s.statsBuffer, 0x5A, sizeof(s.statsBuffer));
  s.statsFetched = s.statsChanged = s.statsChangedNext = s.storageAvailable = 1;
  LiveStorage_WriteStatsFiles(0);

  const std::vector<uint8_t> expected = image(0x5A);
  ASSERT_EQ(storage_.written[STATS_LOCATION_REMOTE].size(), 1u);
  ASSERT_EQ(storage_.written[STATS_LOCATION_LOCAL].size(), 1u);
  EXPECT_EQ(storage_.written[STATS_LOCATION_REMOTE][0], expected);
  EXPECT_EQ(storage_.written[STATS_LOCATION_LOCAL][0], expected);
  EXPECT_EQ(std::vector<std::string>(storage_.calls.begin(), storage_.calls.end()),
            (std::vector<std::string>{"write 0 q7_m12345678", "write 1 q7_m12345678"}));
  // The new checksum is also stored in the first four bytes of the stats buffer, which correspond
  // to file offset 4. The whole file stays in fileImage.
  EXPECT_EQ(0, std::memcmp(s.statsBuffer, expected.data() + 4, 4));
  EXPECT_EQ(0, std::memcmp(s.fileImage, expected.data(), STATS_FILE_SIZE));
  // A finished write clears both change flags and the in-progress mark. The cleared flags are what
  // make the second call below write nothing.
  EXPECT_EQ(s.statsChanged, 0);
  EXPECT_EQ(s.statsChangedNext, 0);
  EXPECT_EQ(s.writeInProgress, 0);

  // Nothing changed since: nothing is written.
  LiveStorage_WriteStatsFiles(0);
  EXPECT_EQ(storage_.written[STATS_LOCATION_LOCAL].size(), 1u);
}

TEST_F(StatsFiles, AWriteNeedsReadChangedStatsAndNoOtherWrite) {
  struct Case {
    uint8_t fetched, changed, available, inProgress;
    bool writes;
  };
  // The first row meets every condition. Each other row spoils exactly one, so a failure names the
  // condition that was ignored.
  const Case cases[] = {
      {1, 1, 1, 0, true}, {0, 1, 1, 0, false}, {1, 0, 1, 0, false}, {1, 1, 0, 0, false}, {1, 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    storage_ = FakeStorage{};
    LiveStorageStats& s = storage_.stats;
    s.statsFetched = c.fetched;
    s.statsChanged = c.changed;
    s.storageAvailable = c.available;
    s.writeInProgress = c.inProgress;
    LiveStorage_WriteStatsFiles(0);
    EXPECT_EQ(storage_.written[STATS_LOCATION_LOCAL].size(), c.writes ? 1u : 0u)
        << int(c.fetched) << int(c.changed) << int(c.available) << int(c.inProgress);
  }
  // A controller without stats storage does nothing.
  storage_.calls.clear();
  // The null stats for controller 1 must end both calls before any recorded hook runs, the popup
  // included.
  LiveStorage_WriteStatsFiles(1);
  LiveStorage_ReadStatsFiles(1);
  EXPECT_TRUE(storage_.calls.empty());
}

TEST_F(StatsFiles, WhatIsWrittenReadsBack) {
  LiveStorageStats& s = storage_.stats;
  // Steps of 7 wrap at 256 (index 37 gives 259, stored as 3) and repeat only after 256 bytes, so
  // data shifted by a few bytes would not compare equal.
  for (int32_t i = 0; i < STATS_BUFFER_SIZE; ++i) s.statsBuffer[i] = static_cast<uint8_t>(i * 7);
  s.statsFetched = s.statsChanged = s.storageAvailable = 1;
  LiveStorage_WriteStatsFiles(0);
  // The copy is taken after the write because writing replaces the pattern's first four bytes with
  // the checksum.
  LiveStorageStats written = s;
  // Clearing the buffer ensures that a match can come only from the read.
  std::memset(s.statsBuffer, 0, sizeof(s.statsBuffer));
  files(STATS_READ_NOT_FOUND, {}, STATS_READ_OK, storage_.written[STATS_LOCATION_LOCAL][0]);
  LiveStorage_ReadStatsFiles(0);
  EXPECT_EQ(outcome(), "read ok 0 1");
  EXPECT_EQ(0, std::memcmp(s.statsBuffer, written.statsBuffer, STATS_BUFFER_SIZE));
}

}  // namespace
