// Batch choice over hand-made part tables (the renderer's eviction order
// is the image streaming arena's own test's).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/db_file.h"
#include "database/db_stream_sched.h"
#include "renderer/r_public.h"

namespace {

class StreamSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    DB_ResetImageStreamTables();
    DB_StreamInit();
  }
  void TearDown() override {
    DB_ResetImageStreamTables();
    DB_StreamInit();
  }
  // A part of image `image` at `level` lying at [start, start + size) of
  // `file`, wanted at `priority`.
  static uint16_t part(uint32_t image, int32_t level, XZoneFile* file, uint64_t start, uint64_t size, float priority) {
    DBStreamTables* t = DB_GetStreamTables();
    t->locations[image * STREAM_PART_LEVELS + level] = {start, start + size, file};
    const uint32_t slot = DB_ImagePartSlot(image, level);
    DB_GetStreamSchedule()->priority[slot] = priority;
    return static_cast<uint16_t>(slot);
  }
  static void candidates(const std::vector<uint16_t>& parts) {
    DBStreamSchedule* s = DB_GetStreamSchedule();
    s->candidateCount = static_cast<int32_t>(parts.size());
    if (!parts.empty()) std::memcpy(s->candidates, parts.data(), parts.size() * sizeof(uint16_t));
    DB_StreamQuantizePriorities();
  }
  static void resident(uint16_t p) { DB_StreamBitSet(DB_GetStreamTables()->resident, p); }
  static std::vector<uint16_t> batch() {
    const DBStreamSchedule* s = DB_GetStreamSchedule();
    return {s->batch, s->batch + s->batchCount};
  }
  XZoneFile fileA_{}, fileB_{};
};

constexpr uint64_t MB = 0x100000;

TEST_F(StreamSchedule, TheAnchorPrefersTheNearerPartBeforeTheHead) {
  // Equal priorities: the 9 MB part then the 8 MB part picks 8 MB (less
  // than 2 MB before); the other order picks 9 MB (nearer the head).
  for (bool nineFirst : {true, false}) {
    DB_ResetImageStreamTables();
    const uint16_t at9 = part(nineFirst ? 1 : 2, 0, &fileA_, 9 * MB, 0x1000, 1.0f);
    const uint16_t at8 = part(nineFirst ? 2 : 1, 0, &fileA_, 8 * MB, 0x1000, 1.0f);
    candidates({at9, at8});
    DB_StreamSelectBatch(false, &fileA_, 10 * MB);
    ASSERT_EQ(DB_GetStreamSchedule()->batchFile, &fileA_);
    // The batch starts at the anchor: a part before it stays out.
    const std::vector<uint16_t> expected = nineFirst ? std::vector<uint16_t>{at8, at9} : std::vector<uint16_t>{at9};
    EXPECT_EQ(batch(), expected) << nineFirst;
  }
}

TEST_F(StreamSchedule, TheFirstPriorityGivesTheThresholdAndTheBatchLimit) {
  struct Case {
    float priority;
    int32_t threshold;
    float inside;   // a second part's priority that still joins
    float outside;  // and one that does not
  };
  const Case cases[] = {
      {0.3f, 819, 0.99f, 1.01f},    // limit 16384
      {2.0f, 28672, 2.99f, 3.01f},  // limit 49152
      {0.0f, 0, 0.0f, 0.0001f},     // only the priority-0 parts
  };
  for (const Case& c : cases) {
    DB_ResetImageStreamTables();
    DB_StreamInit();
    const uint16_t first = part(1, 0, &fileA_, 0, 0x1000, c.priority);
    const uint16_t in = part(2, 0, &fileA_, 0x1000, 0x1000, c.inside);
    const uint16_t out = part(3, 0, &fileA_, 0x2000, 0x1000, c.outside);
    candidates({out, in, first});
    DB_StreamSelectBatch(false, &fileA_, 0);
    EXPECT_EQ(DB_GetStreamSchedule()->threshold, c.threshold) << c.priority;
    EXPECT_EQ(batch(), (std::vector<uint16_t>{first, in})) << c.priority;
  }
}

TEST_F(StreamSchedule, ABatchIsOneFileInOffsetOrderAndHoldsNoLevelWithoutItsLowerLevel) {
  const uint16_t img1l0 = part(1, 0, &fileA_, 0x30000, 0x1000, 0.2f);
  const uint16_t img1l1 = part(1, 1, &fileA_, 0x10000, 0x1000, 0.3f);
  const uint16_t img1l2 = part(1, 2, &fileA_, 0x20000, 0x1000, 0.1f);  // level 1 follows it in the list
  const uint16_t img2l2 = part(2, 2, &fileA_, 0x40000, 0x1000, 0.4f);  // level 1 neither resident nor queued
  const uint16_t other = part(3, 0, &fileB_, 0x0, 0x1000, 0.25f);
  const uint16_t far = part(4, 0, &fileA_, 0x30000 + STREAM_BATCH_SPAN, 0x1000, 0.3f);
  candidates({img1l2, img2l2, other, img1l0, img1l1, far});
  resident(img1l0);
  DB_StreamSelectBatch(false, &fileA_, 0);
  // Anchor: level 2 of image 1 cannot anchor (level 1 missing); image 1's
  // level 1 at 0x10000 is nearest the head.
  EXPECT_EQ(DB_GetStreamSchedule()->batchFile, &fileA_);
  EXPECT_EQ(batch(), (std::vector<uint16_t>{img1l1}));
  // With level 1 resident, level 2 joins; image 2's level 2 never does.
  resident(img1l1);
  DB_StreamSelectBatch(false, &fileA_, 0);
  EXPECT_EQ(batch(), (std::vector<uint16_t>{img1l2}));
  (void)other;
  (void)far;
}

TEST_F(StreamSchedule, WithNoCandidateThereIsNoBatch) {
  candidates({});
  DB_StreamSelectBatch(false, &fileA_, 0);
  EXPECT_EQ(DB_GetStreamSchedule()->batchFile, nullptr);
  EXPECT_EQ(DB_GetStreamSchedule()->threshold, STREAM_THRESHOLD_NONE);
}

}  // namespace
