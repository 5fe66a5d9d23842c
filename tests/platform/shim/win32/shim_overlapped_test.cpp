// Shim overlapped reads: completions run on the issuing thread, in issue
// order, only during its alertable waits; end of file and failures report
// as the Windows reads do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shim/win32/event.h"
#include "platform/shim/win32/overlapped.h"

namespace {

namespace fs = std::filesystem;

struct Done {
  std::vector<int> order;
  std::vector<uint32_t> errors;
  std::vector<uint32_t> bytes;
  std::vector<std::thread::id> threads;
};
struct Tagged {
  Done* done;
  int tag;
};

void record(uint32_t error, uint32_t bytes, void* context) {
  auto* t = static_cast<Tagged*>(context);
  t->done->order.push_back(t->tag);
  t->done->errors.push_back(error);
  t->done->bytes.push_back(bytes);
  t->done->threads.push_back(std::this_thread::get_id());
}

class ShimOverlapped : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("q7_overlapped_" + std::to_string(getpid()) + ".bin");
    std::ofstream out(path_, std::ios::binary);
    for (int i = 0; i < 10000; ++i) out.put(static_cast<char>(i % 251));
  }
  void TearDown() override {
    ShimFile_HoldReadsForTest(false);
    ShimFile_FailReadsForTest(0, 0, 0);
    fs::remove(path_);
  }
  fs::path path_;
};

TEST_F(ShimOverlapped, OpeningAMissingFileOrAFolderGivesTheInvalidHandle) {
  EXPECT_EQ(ShimFile_OpenRead((path_.string() + ".none").c_str()), SHIM_INVALID_FILE);
  EXPECT_EQ(ShimFile_OpenRead(fs::temp_directory_path().string().c_str()), SHIM_INVALID_FILE);
  EXPECT_EQ(ShimFile_Descriptor(SHIM_INVALID_FILE), -1);
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  EXPECT_GE(ShimFile_Descriptor(f), 0);
  ShimFile_Close(f);
  ShimFile_Close(SHIM_INVALID_FILE);  // nothing happens
}

// Completions wait for the issuing thread's alertable wait and then run
// there, all of them, in the order the reads were issued.
TEST_F(ShimOverlapped, CompletionsRunInIssueOrderDuringTheAlertableWait) {
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  Done done;
  Tagged tags[3] = {{&done, 1}, {&done, 2}, {&done, 3}};
  std::vector<uint8_t> buffers[3] = {std::vector<uint8_t>(100), std::vector<uint8_t>(100), std::vector<uint8_t>(100)};
  ShimFile_HoldReadsForTest(true);
  const uint64_t before = ShimFile_LastReadForTest().count;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ShimFile_ReadEx(f, buffers[i].data(), 100, 1000u * i, record, &tags[i]));
  // Held: nothing was read, so nothing can complete.
  EXPECT_EQ(ShimThread_SleepEx(20, true), SHIM_WAIT_TIMEOUT);
  EXPECT_EQ(ShimFile_LastReadForTest().count, before);
  ShimFile_HoldReadsForTest(false);
  // A wait that is not alertable runs nothing.
  ShimThread_SleepEx(50, false);
  EXPECT_TRUE(done.order.empty());
  while (done.order.size() < 3) ASSERT_EQ(ShimThread_SleepEx(SHIM_INFINITE, true), SHIM_WAIT_IO_COMPLETION);
  EXPECT_EQ(done.order, (std::vector<int>{1, 2, 3}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(done.errors[i], 0u);
    EXPECT_EQ(done.bytes[i], 100u);
    EXPECT_EQ(done.threads[i], std::this_thread::get_id());
    EXPECT_EQ(buffers[i][0], static_cast<uint8_t>((1000 * i) % 251));
  }
  ShimFile_Close(f);
}

// Another thread's completion never runs on this thread.
TEST_F(ShimOverlapped, CompletionsStayWithTheirThread) {
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  Done mine, theirs;
  Tagged mineTag{&mine, 1}, theirTag{&theirs, 2};
  std::vector<uint8_t> a(64), b(64);
  std::atomic<bool> issued{false};
  std::thread::id other;
  std::thread t([&] {
    other = std::this_thread::get_id();
    ASSERT_TRUE(ShimFile_ReadEx(f, b.data(), 64, 0, record, &theirTag));
    issued = true;
    while (theirs.order.empty()) ShimThread_SleepEx(SHIM_INFINITE, true);
  });
  while (!issued) std::this_thread::yield();
  ASSERT_TRUE(ShimFile_ReadEx(f, a.data(), 64, 64, record, &mineTag));
  while (mine.order.empty()) ShimThread_SleepEx(SHIM_INFINITE, true);
  t.join();
  EXPECT_EQ(mine.order, std::vector<int>{1});
  EXPECT_EQ(theirs.order, std::vector<int>{2});
  EXPECT_EQ(mine.threads[0], std::this_thread::get_id());
  EXPECT_EQ(theirs.threads[0], other);
  ShimFile_Close(f);
}

TEST_F(ShimOverlapped, TheEndOfTheFileAndFailuresReportAsErrors) {
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  Done done;
  Tagged t[4] = {{&done, 1}, {&done, 2}, {&done, 3}, {&done, 4}};
  std::vector<uint8_t> buffer(8192);
  ShimFile_FailReadsForTest(2, 1, 0x20000005u);  // the third read fails
  ASSERT_TRUE(ShimFile_ReadEx(f, buffer.data(), 8192, 4096, record, &t[0]));   // reaches past the end: short
  ASSERT_TRUE(ShimFile_ReadEx(f, buffer.data(), 4096, 10000, record, &t[1]));  // starts at the end
  ASSERT_TRUE(ShimFile_ReadEx(f, buffer.data(), 4096, 0, record, &t[2]));  // an injected failure
  ASSERT_TRUE(ShimFile_ReadEx(f, buffer.data(), 4096, 0, record, &t[3]));  // the fault is spent
  while (done.order.size() < 4) ShimThread_SleepEx(SHIM_INFINITE, true);
  EXPECT_EQ(done.errors, (std::vector<uint32_t>{0, SHIM_ERROR_HANDLE_EOF, 0x20000005u, 0}));
  EXPECT_EQ(done.bytes, (std::vector<uint32_t>{10000 - 4096, 0, 0, 4096}));
  EXPECT_EQ(ShimFile_LastReadForTest().offset, 0u);
  EXPECT_EQ(ShimFile_LastReadForTest().size, 4096u);
  EXPECT_FALSE(ShimFile_ReadEx(SHIM_INVALID_FILE, buffer.data(), 1, 0, record, &t[0]));
  EXPECT_FALSE(ShimFile_ReadEx(f, buffer.data(), 1, 0, nullptr, nullptr));
  ShimFile_Close(f);
}

// The synchronous read answers on the calling thread as the overlapped read
// would have completed: the same bytes, end of file and injected failures,
// counted in the same read record.
TEST_F(ShimOverlapped, SynchronousReadsAnswerAsTheOverlappedReadsComplete) {
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  struct Case {
    uint32_t size;
    uint64_t offset;
    uint32_t error;
    uint32_t bytes;
  };
  const Case cases[] = {
      {100, 1000, 0, 100},                     // inside the file
      {8192, 4096, 0, 10000 - 4096},           // reaches past the end: short
      {4096, 10000, SHIM_ERROR_HANDLE_EOF, 0},  // starts at the end
      {4096, 0, 0x20000005u, 0},               // the injected failure
      {4096, 0, 0, 4096},                      // the fault is spent
  };
  ShimFile_FailReadsForTest(3, 1, 0x20000005u);
  std::vector<uint8_t> buffer(8192);
  for (const Case& c : cases) {
    const uint64_t before = ShimFile_LastReadForTest().count;
    uint32_t error = 99, bytes = 99;
    ASSERT_TRUE(ShimFile_Read(f, buffer.data(), c.size, c.offset, &error, &bytes));
    EXPECT_EQ(error, c.error) << c.offset;
    EXPECT_EQ(bytes, c.bytes) << c.offset;
    EXPECT_EQ(ShimFile_LastReadForTest().count, before + 1);
    EXPECT_EQ(ShimFile_LastReadForTest().offset, c.offset);
    if (c.bytes) {
      EXPECT_EQ(buffer[0], static_cast<uint8_t>(c.offset % 251));
    }
  }
  EXPECT_FALSE(ShimThread_SleepEx(0, true) == SHIM_WAIT_IO_COMPLETION);  // nothing was queued
  uint32_t error = 0, bytes = 0;
  EXPECT_FALSE(ShimFile_Read(SHIM_INVALID_FILE, buffer.data(), 1, 0, &error, &bytes));
  ShimFile_Close(f);
}

// Held reads hold the synchronous read too, until they are released.
TEST_F(ShimOverlapped, SynchronousReadsWaitWhileReadsAreHeld) {
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  ShimFile_HoldReadsForTest(true);
  std::atomic<bool> finished{false};
  std::vector<uint8_t> buffer(64);
  uint32_t error = 99, bytes = 0;
  std::thread t([&] {
    ShimFile_Read(f, buffer.data(), 64, 251, &error, &bytes);
    finished = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(finished.load());
  ShimFile_HoldReadsForTest(false);
  t.join();
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(bytes, 64u);
  EXPECT_EQ(buffer[0], 0);
  ShimFile_Close(f);
}

// A thread's reads are in flight from their issue until their completion
// ran, whatever the reader thread did meanwhile.
TEST_F(ShimOverlapped, ReadsAreInFlightUntilTheirCompletionRan) {
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  EXPECT_FALSE(ShimFile_HasReadsInFlight());
  Done done;
  Tagged tags[2] = {{&done, 1}, {&done, 2}};
  std::vector<uint8_t> a(64), b(64);
  const uint64_t before = ShimFile_LastReadForTest().count;
  ASSERT_TRUE(ShimFile_ReadEx(f, a.data(), 64, 0, record, &tags[0]));
  ASSERT_TRUE(ShimFile_ReadEx(f, b.data(), 64, 64, record, &tags[1]));
  EXPECT_TRUE(ShimFile_HasReadsInFlight());
  while (ShimFile_LastReadForTest().count < before + 2) std::this_thread::yield();
  EXPECT_TRUE(ShimFile_HasReadsInFlight());  // performed, but not completed here yet
  bool other = true;
  std::thread([&] { other = ShimFile_HasReadsInFlight(); }).join();
  EXPECT_FALSE(other);  // another thread's own count
  while (done.order.size() < 2) ShimThread_SleepEx(SHIM_INFINITE, true);
  EXPECT_FALSE(ShimFile_HasReadsInFlight());
  ShimFile_Close(f);
}

// A handle closed while its read is in flight: the read still completes
// from the file it was issued on.
TEST_F(ShimOverlapped, ClosingUnderAPendingReadKeepsTheReadWhole) {
  ShimFile* f = ShimFile_OpenRead(path_.string().c_str());
  ASSERT_NE(f, SHIM_INVALID_FILE);
  Done done;
  Tagged t{&done, 1};
  std::vector<uint8_t> buffer(16);
  ShimFile_HoldReadsForTest(true);
  ASSERT_TRUE(ShimFile_ReadEx(f, buffer.data(), 16, 251, record, &t));
  ShimFile_Close(f);
  ShimFile_HoldReadsForTest(false);
  while (done.order.empty()) ShimThread_SleepEx(SHIM_INFINITE, true);
  EXPECT_EQ(done.bytes[0], 16u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[15], 15);
}

}  // namespace
