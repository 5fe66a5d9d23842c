// Log and warning channels, the stage timer and the atomic accumulators.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "physics/library/qv_diag.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/msgbox.h"
#include "qv_test_support.h"

namespace {

using QvDiagTest = QvTest;

TEST_F(QvDiagTest, LogCutsLongTextsTo255Characters) {
  // The text is 45 characters over the limit. The short line after it shows that a text that fits
  // arrives whole, with its newline.
  const std::string long300(300, 'x');
  qvLog("%s", long300.c_str());
  qvLog("body %d at %.1f\n", 7, 2.5);
  ASSERT_EQ(Logs().size(), 2u);
  EXPECT_EQ(Logs()[0], std::string(255, 'x'));
  EXPECT_EQ(Logs()[1], "body 7 at 2.5\n");
}

TEST_F(QvDiagTest, OnlyTheFirstWarningOfTheProcessIsDelivered) {
  qvWarning("first %d", 1);
  // The calls differ in text, so the check below shows which one got through and not only how
  // many.
  qvWarning("second %d", 2);
  qvWarning("%s", "third");
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0], "first 1");
}

TEST_F(QvDiagTest, ConcurrentWarningsDeliverExactlyOne) {
  // Worlds stepping on several threads may overflow their stacks at once.
  for (int32_t round = 0; round < 20; ++round) {
    // Only one warning is let through per process, so each round has to arm it again and empty the
    // record before its threads start.
    qvDiag_Reset();
    qvSetWarningHandler(&Channels::Warn);
    Channels::Get().Reset();
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 8; ++t) threads.emplace_back([t] { qvWarning("from %d", t); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Warnings().size(), 1u) << "round " << round;
  }
}

TEST_F(QvDiagTest, DefaultWarningIsATopmostBoxWithTheLibraryTitle) {
  qvSetWarningHandler(nullptr);
  // Quiet mode keeps a real box from blocking the run, and the history records what would have
  // been shown.
  ShimMsgBox_SetQuiet(true);
  ShimMsgBox_ClearHistory();
  qvWarning("shape %s", "broken");
  qvWarning("never shown");
  const auto shown = ShimMsgBox_History();
  // Switched back before the first assertion, since a failing ASSERT returns at once and would
  // leave quiet mode on for later tests.
  ShimMsgBox_SetQuiet(false);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "shape broken");
  EXPECT_EQ(shown[0].title, "Quillon Warning");
  EXPECT_EQ(shown[0].flags & 0x00040000u, 0x00040000u) << "topmost";
  EXPECT_EQ(shown[0].flags & 0xFu, SHIM_MB_OK);
}

TEST_F(QvDiagTest, DefaultLogWritesToStandardOutput) {
  qvSetLogHandler(nullptr);
  testing::internal::CaptureStdout();
  qvLog("to %s\n", "stdout");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
}

TEST_F(QvDiagTest, TimerMeasuresMillisecondsOfTheCounter) {
  ShimClock_InstallVirtual(1000);
  // The frequency is read after the virtual clock is in place, so that the ticks and their length
  // come from the same clock.
  qvTimer_InitFrequency();
  const double expected = 1000.0 / static_cast<double>(ShimClock_PerformanceFrequency());
  EXPECT_FLOAT_EQ(qvTimer_GetMillisecondsPerTick(), static_cast<float>(expected));
  qvTimer timer;
  qvTimer_Start(&timer);
  ShimClock_AdvanceMs(5);
  const float first = qvTimer_GetMilliseconds(&timer);
  ShimClock_AdvanceMs(20);
  // Reading does not move the start, so this gives 5 + 20 = 25 ms and not 20.
  const float second = qvTimer_GetMilliseconds(&timer);
  ShimClock_UninstallVirtual();
  EXPECT_NEAR(first, 5.0f, 0.01f);
  EXPECT_NEAR(second, 25.0f, 0.01f) << "read twice without a new start, the time grows";
}

TEST_F(QvDiagTest, AtomicFloatAdditionsFromManyJobsAreNotLost) {
  qvAtomicFloat sum;
  qvAtomicStoreFloat(&sum, 0.0f);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // A plain load, add and store would lose additions whenever two threads overlapped, and the
      // sum would end below 8 * 10000.
      for (int32_t i = 0; i < 10000; ++i) qvAtomicAddFloat(&sum, 1.0f);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(qvAtomicLoadFloat(&sum), 80000.0f);  // exact: every partial sum is an integer below 2^24

  std::atomic<uint32_t> lock{0};
  qvAtomicStore(&lock, 3);
  EXPECT_EQ(qvAtomicLoad(&lock), 3u);
}

}  // namespace
