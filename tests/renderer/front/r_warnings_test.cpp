// Renderer warnings through their rate rule: printed once per frame at
// most, held back for "r_warningRepeatDelay" seconds' worth of frames at the
// measured rate, printed at once when no rate is known yet, and cut at the
// text limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/shim/win32/clock.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_public.h"

namespace {

std::vector<std::string> g_printed;

void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}

class RendererWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    ShimClock_InstallVirtual(1000);
    Dvar_Init();
    R_RegisterWarningDvars();
    R_ClearWarningTimes();
    R_ResetFrameRateMeasurement();
    g_printed.clear();
    Com_SetPrintSink(capture);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    Dvar_Shutdown();
    ShimClock_UninstallVirtual();
  }
  // One renderer frame of `ms` milliseconds.
  static void frame(uint32_t ms) {
    ShimClock_AdvanceMs(ms);
    R_SetFrameTime(int32_t(ms));
  }
  // Frames at 100 per second until the rate is measured.
  static void settleAt100Fps() {
    frame(10);
    R_GetMeasuredFrameRate();
    frame(10);
    ASSERT_FLOAT_EQ(R_GetMeasuredFrameRate(), 100.0f);
  }
  static int32_t printedCount(const char* text) {
    int32_t n = 0;
    for (const std::string& line : g_printed) n += line.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(RendererWarnings, TheTableHoldsEveryNumberAndSharesOneTextForTheBoundsWarnings) {
  for (int32_t i = 0; i < R_WARNING_COUNT; ++i) EXPECT_NE(R_GetWarningFormat(i), nullptr) << i;
  EXPECT_EQ(R_GetWarningFormat(R_WARNING_COUNT), nullptr);
  EXPECT_EQ(R_GetWarningFormat(-1), nullptr);
  EXPECT_STREQ(R_GetWarningFormat(76), R_GetWarningFormat(78));
  EXPECT_STREQ(R_GetWarningFormat(R_WARN_WORKER_CMD_SIZE), "worker command size exceeded for %s\n");
  EXPECT_FALSE(R_WarnOncePerFrame(R_WARNING_COUNT));
  EXPECT_FALSE(R_WarnOncePerFrame(-3));
  EXPECT_TRUE(g_printed.empty());
}

TEST_F(RendererWarnings, TheFirstWarningPrintsBeforeAnyRateAndOnlyOnceInItsFrame) {
  frame(16);
  EXPECT_TRUE(R_WarnOncePerFrame(R_WARN_WORKER_CMD_SIZE, "physics"));
  EXPECT_FALSE(R_WarnOncePerFrame(R_WARN_WORKER_CMD_SIZE, "physics"));
  EXPECT_EQ(printedCount("worker command size exceeded for physics\n"), 1);
  EXPECT_EQ(g_printed.size(), 1u);
  // Without a rate it was held back for its own frame only.
  frame(16);
  EXPECT_TRUE(R_WarnOncePerFrame(R_WARN_WORKER_CMD_SIZE, "physics"));
  // Another number has its own time.
  EXPECT_TRUE(R_WarnOncePerFrame(13));
  EXPECT_EQ(printedCount("MAX_ADDED_DLIGHTS(32) exceeded.\n"), 1);
}

TEST_F(RendererWarnings, ANeverRaisedWarningPrintsEvenInTheHeldBackFrameOfAClearedTable) {
  // After a clear every held-back frame is 0: in frame 0 (a client that has
  // drawn nothing yet, the effects' unit passes) the first raise still
  // prints, the second waits.
  if (R_GetFrameCount() != 0) GTEST_SKIP() << "the renderer already counted frames in this process";
  EXPECT_TRUE(R_WarnOncePerFrame(81));
  EXPECT_FALSE(R_WarnOncePerFrame(81));
  EXPECT_EQ(printedCount("Maximum number of effects reach for the frame."), 1);
}

TEST_F(RendererWarnings, AtOneHundredFramesASecondTheWarningRepeatsFiveHundredAndOneFramesLater) {
  settleAt100Fps();
  const uint32_t raisedAt = R_GetFrameCount();
  ASSERT_TRUE(R_WarnOncePerFrame(0));
  EXPECT_EQ(R_GetWarningNextFrame(0), raisedAt + 500);
  uint32_t repeatedAt = 0;
  for (int32_t i = 0; i < 600 && !repeatedAt; ++i) {
    frame(10);
    if (R_WarnOncePerFrame(0)) repeatedAt = R_GetFrameCount();
  }
  EXPECT_EQ(repeatedAt, raisedAt + 501);
  EXPECT_EQ(printedCount("entity buffer exceeded"), 2);
}

TEST_F(RendererWarnings, ADelayOfZeroPrintsOncePerFrame) {
  Dvar_SetFloatByName("r_warningRepeatDelay", 0.0f);
  settleAt100Fps();
  for (int32_t i = 0; i < 5; ++i) {
    frame(10);
    EXPECT_TRUE(R_WarnOncePerFrame(10));
    EXPECT_FALSE(R_WarnOncePerFrame(10));
  }
  EXPECT_EQ(printedCount("max surface buffer exceeded\n"), 5);
}

TEST_F(RendererWarnings, TheFrameRateFollowsConsecutiveFramesAndDropsAfterSkippedOnes) {
  frame(10);
  EXPECT_EQ(R_GetMeasuredFrameRate(), 0.0f) << "no rate before a second frame";
  frame(20);
  EXPECT_FLOAT_EQ(R_GetMeasuredFrameRate(), 50.0f);
  EXPECT_FLOAT_EQ(R_GetMeasuredFrameRate(), 50.0f) << "measured once per frame";
  // Two frames pass unmeasured: no rate, and the next is measured over
  // the whole interval since the last measurement.
  frame(10);
  frame(10);
  EXPECT_EQ(R_GetMeasuredFrameRate(), 0.0f);
  frame(5);
  EXPECT_FLOAT_EQ(R_GetMeasuredFrameRate(), 40.0f);
  // No time passed: counted as one millisecond.
  frame(0);
  EXPECT_FLOAT_EQ(R_GetMeasuredFrameRate(), 1000.0f);
}

TEST_F(RendererWarnings, ALongTextIsCutAtTheLimit) {
  frame(16);
  const std::string longName(3000, 'x');
  ASSERT_TRUE(R_WarnOncePerFrame(62, longName.c_str()));
  ASSERT_EQ(g_printed.size(), 1u);
  const std::string prefix = "Out of debug memory for (";
  ASSERT_NE(g_printed[0].find(prefix + "xxx"), std::string::npos);
  // The text keeps its first R_WARNING_TEXT_SIZE - 1 bytes.
  EXPECT_EQ(std::count(g_printed[0].begin(), g_printed[0].end(), 'x'),
            std::ptrdiff_t(R_WARNING_TEXT_SIZE - 1 - prefix.size()));
  EXPECT_EQ(g_printed[0].find(")\n"), std::string::npos);
}

}  // namespace
