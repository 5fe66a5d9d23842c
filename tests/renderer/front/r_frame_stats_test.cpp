// The frame statistics record, the completed-frame catch-up and the
// dynamic text colours.
#include <gtest/gtest.h>

#include "renderer/device/r_gpu_sync.h"
#include "renderer/front/r_frame_stats.h"
#include "renderer/r_public.h"

namespace {

TEST(FrameStats, ARecordKeepsItsMinimumUntilAnotherIsRegistered) {
  GfxFrameStatsRecord a{5, 5, 5};
  R_SetFrameStatsRecord(&a);
  EXPECT_EQ(a.skinnedCacheMinFreeBytes, R_FRAME_STATS_UNSET);
  EXPECT_EQ(a.lightingCacheLowWater, R_FRAME_STATS_UNSET);
  EXPECT_EQ(a.skinnedCacheFreeBytes, 5) << "only the minimum and the low-water mark are reset";
  R_UpdateFrameStats(1000, 40);
  R_UpdateFrameStats(3000, 30);
  // The free bytes follow the latest call, while the other two keep the smallest value seen: 1000
  // of 1000 and 3000, 30 of 40 and 30.
  EXPECT_EQ(a.skinnedCacheFreeBytes, 3000);
  EXPECT_EQ(a.skinnedCacheMinFreeBytes, 1000);
  EXPECT_EQ(a.lightingCacheLowWater, 30);
  // The same record again keeps its minimum.
  R_SetFrameStatsRecord(&a);
  EXPECT_EQ(a.skinnedCacheMinFreeBytes, 1000);
  // Another record is reset; the first is no longer written.
  GfxFrameStatsRecord b{7, 7, 7};
  R_SetFrameStatsRecord(&b);
  EXPECT_EQ(b.skinnedCacheMinFreeBytes, R_FRAME_STATS_UNSET);
  EXPECT_EQ(b.lightingCacheLowWater, R_FRAME_STATS_UNSET);
  R_UpdateFrameStats(2000, 10);
  EXPECT_EQ(a.skinnedCacheFreeBytes, 3000);
  EXPECT_EQ(b.skinnedCacheMinFreeBytes, 2000);
  // None: nothing is written.
  R_SetFrameStatsRecord(nullptr);
  // Updating with no record must be harmless. Unregistering also matters because a and b are
  // locals, and a pointer kept after the test would dangle.
  R_UpdateFrameStats(1, 1);
  EXPECT_EQ(b.skinnedCacheFreeBytes, 2000);
  EXPECT_EQ(R_GetFrameStatsRecord(), nullptr);
}

TEST(FrameStats, TheCompletedCountCatchesUpWithTheIssuedCount) {
  // The counters outlive a test, so they are reset here and again at the end.
  R_ResetGpuFrameCounters();
  R_SyncCompletedFrameCount();
  RGpuFrameCounters c = R_GetGpuFrameCounters();
  EXPECT_EQ(c.issued, 0u);
  EXPECT_EQ(c.retired, 0u) << "equal counters change nothing";
  R_FrameLimiterIssue(nullptr);
  R_FrameLimiterIssue(nullptr);
  c = R_GetGpuFrameCounters();
  ASSERT_EQ(c.issued, 2u);
  ASSERT_EQ(c.retired, 0u);
  // One sync closes the whole gap, taking retired from 0 to 2, and leaves issued alone.
  R_SyncCompletedFrameCount();
  c = R_GetGpuFrameCounters();
  EXPECT_EQ(c.retired, 2u);
  EXPECT_EQ(c.issued, 2u);
  R_ResetGpuFrameCounters();
}

TEST(TextColors, ChannelsRoundToBytesAndNegativesGiveZero) {
  struct Case {
    float in;
    // Channels are scaled by 255, rounded and clamped: 0.5 gives 127.5 and so 128, 0.001 gives
    // 0.255 and so 0, 0.002 gives 0.51 and so 1.
    uint8_t want;
  } cases[] = {{1.0f, 255}, {0.5f, 128}, {-0.5f, 0}, {2.0f, 255}, {0.001f, 0}, {0.002f, 1}, {0.0f, 0}};
  for (const Case& c : cases) {
    const float colour[4] = {c.in, c.in, c.in, 1.0f};
    const float other[4] = {0.0f, 1.0f, 0.5f, 0.25f};
    // The arguments answer to '8', '9' and ':' in that order. The middle one differs, so a mix-up
    // between neighbours shows.
    R_SetDynamicTextColors(colour, other, colour);
    uint8_t out[4];
    ASSERT_TRUE(R_GetDynamicTextColor('8', out));
    EXPECT_EQ(out[0], c.want) << c.in;
    EXPECT_EQ(out[3], 255);
    ASSERT_TRUE(R_GetDynamicTextColor(':', out));
    EXPECT_EQ(out[1], c.want) << c.in;
    ASSERT_TRUE(R_GetDynamicTextColor('9', out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 128);
    // Alpha is converted like the other channels: 0.25 * 255 = 63.75, rounded to 64.
    EXPECT_EQ(out[3], 64);
  }
  uint8_t out[4];
  // Characters outside the dynamic codes return false, so callers must check the result before
  // using out.
  EXPECT_FALSE(R_GetDynamicTextColor('7', out));
  EXPECT_FALSE(R_GetDynamicTextColor('<', out));
}

}  // namespace
