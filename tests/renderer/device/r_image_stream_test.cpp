// The image streaming arena over a small arena and a hand-made database:
// spans, eviction, the must-succeed end, pending uploads and drops, the
// full lists, and (with the recording device) the texture switches and the
// freed-memory fence.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

constexpr uint32_t IMAGES = 64;

// The database's side: images by number, candidates with priorities and
// resident bits.
struct FakeDatabase {
  GfxImage images[IMAGES];
  std::vector<uint16_t> candidates;
  std::vector<int32_t> priority = std::vector<int32_t>(R_STREAM_MAX_IMAGES * R_STREAM_LEVELS, 0);
  std::vector<bool> resident = std::vector<bool>(R_STREAM_MAX_IMAGES * R_STREAM_LEVELS, false);
  int32_t uploadsDone = 0;
};
FakeDatabase* g_db;

GfxImage* imageByNumber(uint32_t n) { return n < IMAGES ? &g_db->images[n] : nullptr; }
uint32_t numberOfImage(const GfxImage* image) {
  const ptrdiff_t n = image - g_db->images;
  return n >= 0 && n < ptrdiff_t(IMAGES) ? uint32_t(n) : R_STREAM_MAX_IMAGES;
}
const uint16_t* candidates(int32_t* count) {
  *count = int32_t(g_db->candidates.size());
  return g_db->candidates.data();
}
int32_t priority(uint32_t levelIndex) { return g_db->priority[levelIndex]; }
bool isResident(uint32_t levelIndex) { return g_db->resident[levelIndex]; }
void clearResident(uint32_t levelIndex) {
  for (uint32_t l = levelIndex / R_STREAM_MAX_IMAGES; l < uint32_t(R_STREAM_LEVELS); ++l)
    g_db->resident[l * R_STREAM_MAX_IMAGES + levelIndex % R_STREAM_MAX_IMAGES] = false;
}
void uploadsDone() { ++g_db->uploadsDone; }
constexpr RStreamDatabaseHooks HOOKS{imageByNumber, numberOfImage, candidates, priority,
                                     isResident,    clearResident, uploadsDone};

uint32_t levelIndex(uint32_t image, int32_t level) { return uint32_t(level) * R_STREAM_MAX_IMAGES + image; }

class StreamArena : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    g_db = &db_;
    R_StreamReleaseRanges();
    R_StreamSetDatabaseHooks(&HOOKS);
  }
  void TearDown() override {
    R_StreamShutdown();
    R_StreamReleaseRanges();
    R_StreamSetDatabaseHooks(nullptr);
    R_StreamSetBudgetLimit(0);
    R_ResetGpuMemoryTotal();
    g_db = nullptr;
  }
  // One range of the arena, at an offset of the backing store.
  void addRange(uint32_t offset, uint32_t bytes) { R_StreamAddFreeRange(base() + offset, base() + offset + bytes); }
  uint8_t* base() { return arena_.data(); }
  uint32_t offsetOf(const uint8_t* p) { return uint32_t(p - base()); }
  // Space taken and installed as image n's data.
  uint8_t* install(uint32_t n, uint32_t bytes, int32_t p = 0) {
    uint8_t* at = R_StreamAlloc(bytes, p);
    if (at) R_StreamInstallBlock(&db_.images[n], at, bytes);
    return at;
  }
  // Image n with levels of these byte sizes (the levels below included).
  void levels(uint32_t n, std::initializer_list<uint32_t> sizes) {
    int32_t l = 0;
    for (uint32_t s : sizes) {
      db_.images[n].streamedLevels[l] = {uint16_t(16 << l), uint16_t(16 << l), (uint32_t(l + 1) << 26) | s};
      ++l;
    }
  }

  FakeDatabase db_{};
  std::vector<uint8_t> arena_ = std::vector<uint8_t>(1 << 20);
};

TEST_F(StreamArena, TheLowestFittingFreeRangeIsTakenWithoutMoves) {
  // Free holes of these sizes at 0x0000, 0x2000 and 0x6000, blocks between.
  struct Case {
    uint32_t request;
    uint32_t expectedOffset;
  };
  const Case cases[] = {{0x800, 0x0}, {0x1000, 0x0}, {0x1004, 0x2000}, {0x2000, 0x2000}, {0x3000, 0x6000},
                        {0x3, 0x0}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    addRange(0, 0x10000);
    ASSERT_EQ(offsetOf(install(0, 0x1000)), 0u);
    ASSERT_EQ(offsetOf(install(1, 0x1000)), 0x1000u);
    ASSERT_EQ(offsetOf(install(2, 0x2000)), 0x2000u);
    ASSERT_EQ(offsetOf(install(3, 0x2000)), 0x4000u);
    ASSERT_EQ(offsetOf(install(4, 0x4000)), 0x6000u);
    ASSERT_EQ(offsetOf(install(5, 0x6000)), 0xA000u);
    for (uint32_t n : {0u, 2u, 4u}) R_StreamFreeImageData(&db_.images[n]);
    const uint8_t* at = R_StreamAlloc(c.request, 0);
    ASSERT_NE(at, nullptr) << c.request;
    EXPECT_EQ(offsetOf(at), c.expectedOffset) << c.request;
    EXPECT_EQ(R_StreamGetCounts().copies, 0) << c.request;
    EXPECT_EQ(R_StreamFreeBytes(), 0x10000u - 0x9000u - ((c.request + 3) & ~3u)) << c.request;
  }
}

TEST_F(StreamArena, AFragmentedArenaCompactsAndThenTakesTheJoinedSpace) {
  addRange(0, 0x4000);
  install(0, 0x1000);
  install(1, 0x800);
  install(2, 0x1000);
  install(3, 0x1800);
  R_StreamFreeImageData(&db_.images[0]);
  R_StreamFreeImageData(&db_.images[2]);
  std::memset(db_.images[1].streamedPixels, 0x5A, 0x800);
  // 0x2000 free in two holes around the 0x800 block, which has nowhere
  // else to go: the block moves down into the first hole (a queued copy)
  // and the answer is no.
  EXPECT_EQ(R_StreamAlloc(0x2000, 0), nullptr);
  EXPECT_EQ(offsetOf(db_.images[1].streamedPixels), 0u);
  EXPECT_EQ(R_StreamGetCounts().copies, 1);
  R_StreamProcessPending();
  EXPECT_EQ(R_StreamGetCounts().copies, 0);
  for (uint32_t i = 0; i < 0x800; ++i) ASSERT_EQ(db_.images[1].streamedPixels[i], 0x5A) << i;
  // Asked again, the joined space is taken without a move.
  uint8_t* at = R_StreamAlloc(0x2000, 0);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(offsetOf(at), 0x800u);
  EXPECT_EQ(R_StreamGetCounts().copies, 0);
}

TEST_F(StreamArena, ASpanWhoseBlocksFitElsewhereMovesThemAndIsTaken) {
  addRange(0, 0x5000);
  install(0, 0x1000);
  install(1, 0x800);
  install(2, 0x1000);
  install(3, 0x1800);
  R_StreamFreeImageData(&db_.images[0]);
  R_StreamFreeImageData(&db_.images[2]);
  std::memset(db_.images[1].streamedPixels, 0x5A, 0x800);
  // The span at 0 opens with a free range the 0x800 block after it fits
  // in: the block slides down first, and the joined space after it is
  // taken.
  uint8_t* at = R_StreamAlloc(0x2000, 0);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(offsetOf(at), 0x800u);
  EXPECT_EQ(offsetOf(db_.images[1].streamedPixels), 0u);
  EXPECT_EQ(R_StreamGetCounts().copies, 1);
  R_StreamProcessPending();
  for (uint32_t i = 0; i < 0x800; ++i) ASSERT_EQ(db_.images[1].streamedPixels[i], 0x5A) << i;
}

TEST_F(StreamArena, AFullArenaDropsALessWantedLevelAndAnswersNoWhenThatIsNotEnough) {
  // Two ranges of 0x800 with no room between: a request of 0x1000 has no
  // span. Image 7's level 0 is less wanted than the request, image 8's
  // more.
  addRange(0, 0x800);
  addRange(0x1000, 0x800);
  levels(7, {0x300});
  db_.images[7].cardMemory[0] = 0x300;
  db_.resident[levelIndex(7, 0)] = db_.resident[levelIndex(8, 0)] = true;
  db_.priority[levelIndex(7, 0)] = 40;
  db_.priority[levelIndex(8, 0)] = 5;
  db_.candidates = {uint16_t(levelIndex(8, 0)), uint16_t(levelIndex(7, 0))};
  EXPECT_EQ(R_StreamAlloc(0x1000, 10), nullptr);
  EXPECT_FALSE(db_.resident[levelIndex(7, 0)]) << "the less wanted level went";
  EXPECT_TRUE(db_.resident[levelIndex(8, 0)]);
  EXPECT_EQ(db_.images[7].cardMemory[0], 0u);
  EXPECT_EQ(db_.images[7].mipCount, 1u);
  // Asked again: the walk stops at image 8.
  EXPECT_EQ(R_StreamAlloc(0x1000, 10), nullptr);
  EXPECT_TRUE(db_.resident[levelIndex(8, 0)]);
}

TEST_F(StreamArena, ALevelAboveZeroThatFreesEnoughIsDroppedToTheLevelBelow) {
  addRange(0, 0x800);
  levels(9, {0x300, 0x1400});
  db_.images[9].cardMemory[0] = 0x1400;
  db_.resident[levelIndex(9, 0)] = db_.resident[levelIndex(9, 1)] = true;
  db_.priority[levelIndex(9, 0)] = 40;
  db_.priority[levelIndex(9, 1)] = 50;
  db_.candidates = {uint16_t(levelIndex(9, 0)), uint16_t(levelIndex(9, 1))};
  EXPECT_EQ(R_StreamAlloc(0x1000, 10), nullptr);
  EXPECT_FALSE(db_.resident[levelIndex(9, 1)]);
  EXPECT_TRUE(db_.resident[levelIndex(9, 0)]);
  EXPECT_EQ(db_.images[9].cardMemory[0], 0x300u) << "sized to the level below";
  EXPECT_EQ(db_.images[9].width, 16u);
  EXPECT_TRUE(R_StreamHasPending(9)) << "a drop to level 0 is queued";
}

TEST_F(StreamArena, AMustSucceedRequestWithNothingToEvictOrMoveEndsTheProgram) {
  addRange(0, 0x800);
  install(0, 0x800);
  EXPECT_EXIT(
      {
        Sys_SetUnattended();
        R_StreamAlloc(0x1000, R_STREAM_PRIORITY_MUST_SUCCEED);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(StreamArena, AMustSucceedRequestDropsLevelZeroDataAndTakesItsPlace) {
  addRange(0, 0x1000);
  levels(3, {0x1000});
  install(3, 0x1000);
  db_.images[3].cardMemory[0] = 0x1000;
  db_.resident[levelIndex(3, 0)] = true;
  db_.priority[levelIndex(3, 0)] = 100;
  db_.candidates = {uint16_t(levelIndex(3, 0))};
  uint8_t* at = R_StreamAlloc(0x1000, R_STREAM_PRIORITY_MUST_SUCCEED);
  EXPECT_EQ(at, base());
  EXPECT_EQ(db_.images[3].streamedPixels, nullptr);
  EXPECT_FALSE(db_.resident[levelIndex(3, 0)]);
}

TEST_F(StreamArena, ADropCancelsAPendingUploadAndGivesItsDataBack) {
  addRange(0, 0x4000);
  levels(2, {0x400, 0x1400});
  install(2, 0x1000);
  ASSERT_TRUE(R_QueueLevelUpload(&db_.images[2], 1));
  EXPECT_TRUE(R_StreamHasPending(2));
  R_QueueLevelDrop(&db_.images[2], 1);
  EXPECT_FALSE(R_StreamHasPending(2));
  EXPECT_EQ(db_.images[2].streamedPixels, nullptr);
  EXPECT_EQ(R_StreamFreeBytes(), 0x4000u);
  // With nothing pending the drop itself is queued.
  R_QueueLevelDrop(&db_.images[2], 1);
  EXPECT_TRUE(R_StreamHasPending(2));
}

TEST_F(StreamArena, AFullPendingListRefusesTheUploadAndGivesItsDataBack) {
  addRange(0, 0x4000);
  for (int32_t i = 0; i < R_STREAM_PENDING_MAX; ++i) ASSERT_TRUE(R_QueueLevelUpload(&db_.images[1 + i % 8], 0));
  install(20, 0x800);
  EXPECT_FALSE(R_QueueLevelUpload(&db_.images[20], 1));
  EXPECT_EQ(db_.images[20].streamedPixels, nullptr);
  EXPECT_EQ(R_StreamFreeBytes(), 0x4000u);
  EXPECT_EQ(R_StreamGetCounts().pending, R_STREAM_PENDING_MAX);
  R_StreamProcessPending();
  EXPECT_EQ(R_StreamGetCounts().pending, 0);
  EXPECT_EQ(db_.uploadsDone, 1);
}

TEST_F(StreamArena, AFullCopyQueueRefusesMovesSaveAMustSucceedOneWhichPerformsTheQueueFirst) {
  addRange(0, 0x5000);
  // A 0x800 block between two 0x1000 holes: taking 0x2000 slides it down
  // (one queued copy). Given back whole each round, the same layout queues
  // one copy more, until the queue is full.
  const auto layout = [&] {
    install(0, 0x1000);
    install(1, 0x800);
    install(2, 0x1000);
    install(3, 0x1800);
    R_StreamFreeImageData(&db_.images[0]);
    R_StreamFreeImageData(&db_.images[2]);
  };
  const auto giveBack = [&](uint8_t* span) {
    R_StreamInstallBlock(&db_.images[4], span, 0x2000);
    for (uint32_t n : {1u, 3u, 4u}) R_StreamFreeImageData(&db_.images[n]);
  };
  for (int32_t i = 0; i < R_STREAM_COPY_MAX; ++i) {
    layout();
    uint8_t* span = R_StreamAlloc(0x2000, 0);
    ASSERT_NE(span, nullptr) << i;
    giveBack(span);
    ASSERT_EQ(R_StreamGetCounts().copies, i + 1);
  }
  ASSERT_EQ(R_StreamFreeBytes(), 0x5000u);
  layout();
  std::memset(db_.images[1].streamedPixels, 0x5A, 0x800);
  // An ordinary request that needs a move finds no room in the queue.
  EXPECT_EQ(R_StreamAlloc(0x2000, 0), nullptr);
  EXPECT_EQ(R_StreamGetCounts().copies, R_STREAM_COPY_MAX);
  EXPECT_EQ(offsetOf(db_.images[1].streamedPixels), 0x1000u) << "the block stays";
  // A must-succeed one performs the queued copies, then queues its own.
  uint8_t* span = R_StreamAlloc(0x2000, R_STREAM_PRIORITY_MUST_SUCCEED);
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(offsetOf(span), 0x800u);
  EXPECT_EQ(R_StreamGetCounts().copies, 1);
  R_StreamProcessPending();
  for (uint32_t i = 0; i < 0x800; ++i) ASSERT_EQ(db_.images[1].streamedPixels[i], 0x5A) << i;
}

TEST_F(StreamArena, AReservedRangeMovesItsBlocksOutAndComesBack) {
  addRange(0, 0x4000);
  install(0, 0x1000);
  install(1, 0x1000);
  std::memset(db_.images[1].streamedPixels, 0x33, 0x1000);
  R_StreamReserveRange(base() + 0x800, 0x1000);
  const uint32_t at = offsetOf(db_.images[1].streamedPixels);
  EXPECT_TRUE(at >= 0x1800) << at;
  EXPECT_GE(offsetOf(db_.images[0].streamedPixels), 0x1800u);
  for (uint32_t i = 0; i < 0x1000; ++i) ASSERT_EQ(db_.images[1].streamedPixels[i], 0x33) << i;
  EXPECT_EQ(R_StreamFreeBytes(), 0x4000u - 0x2000u - 0x1000u);
  R_StreamReturnRange(base() + 0x800, 0x1000);
  EXPECT_EQ(R_StreamFreeBytes(), 0x4000u - 0x2000u);
  EXPECT_TRUE(R_StreamGetCounts().freedMemory);
}

TEST_F(StreamArena, TheTextureBudgetEvictsOnceAndLetsTheOverBudgetPriorityUseTheAllowance) {
  R_StreamSetBudgetLimit(0x2000);
  R_AddGpuMemory(0x1800);
  EXPECT_TRUE(R_StreamCanFit(0x800, 0));
  levels(5, {0x1800});
  db_.images[5].cardMemory[0] = 0x1800;
  db_.resident[levelIndex(5, 0)] = true;
  db_.priority[levelIndex(5, 0)] = 100;
  db_.candidates = {uint16_t(levelIndex(5, 0))};
  EXPECT_FALSE(R_StreamCanFit(0x1000, 200)) << "nothing less wanted";
  EXPECT_TRUE(db_.resident[levelIndex(5, 0)]);
  EXPECT_FALSE(R_StreamCanFit(0x1000, 0));
  EXPECT_FALSE(db_.resident[levelIndex(5, 0)]) << "evicted once, the answer still no";
}

// ---- with the recording device ----

class StreamArenaDevice : public StreamArena {
 protected:
  void SetUp() override {
    TestStartRenderDevice();
    StreamArena::SetUp();
  }
  void TearDown() override {
    for (GfxImage& image : db_.images) R_ReleaseImageResources(&image);
    StreamArena::TearDown();
    ShimD3D_ScriptQueryAnswers(0, false, 0);
    TestStopRenderDevice();
  }
  // A 2D RGBA image: level 0 16 x 16 with one mip, level 1 32 x 32 with two.
  GfxImage& rgba(uint32_t n) {
    GfxImage& image = db_.images[n];
    image.mapType = MAPTYPE_2D;
    image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    image.depth = 1;
    image.arraySize = 1;
    image.streamedLevels[0] = {16, 16, (1u << 26) | 1024};
    image.streamedLevels[1] = {32, 32, (2u << 26) | (1024 + 4096)};
    return image;
  }
  static std::vector<uint8_t> texels(ID3D11Resource* texture, uint32_t sub) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(ShimD3D_ReadTexels(texture, sub, &out));
    return out;
  }
};

TEST_F(StreamArenaDevice, AnUploadGrowsTheTextureKeepingItsSmallerMipsAndADropShrinksItBack) {
  addRange(0, 0x4000);
  GfxImage& image = rgba(9);
  uint8_t* level0 = install(9, 1024);
  std::memset(level0, 0x11, 1024);
  ASSERT_TRUE(R_QueueLevelUpload(&image, 0));
  R_StreamFlushPending();
  ASSERT_NE(image.texture, nullptr);
  EXPECT_EQ(image.width, 16u);
  EXPECT_EQ(texels(image.texture, 0), std::vector<uint8_t>(1024, 0x11));
  EXPECT_EQ(image.streamedPixels, nullptr) << "the data went once uploaded";
  // Level 1: its top mip read, the 16 x 16 mip comes from the old texture.
  uint8_t* level1 = install(9, 1024 + 4096);
  std::memset(level1, 0x22, 4096);
  ASSERT_TRUE(R_QueueLevelUpload(&image, 1));
  R_StreamFlushPending();
  D3D11_TEXTURE2D_DESC desc{};
  static_cast<ID3D11Texture2D*>(image.texture)->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.MipLevels, 2u);
  EXPECT_EQ(image.width, 32u);
  EXPECT_EQ(image.cardMemory[0], 1024u + 4096u);
  EXPECT_EQ(texels(image.texture, 0), std::vector<uint8_t>(4096, 0x22));
  EXPECT_EQ(texels(image.texture, 1), std::vector<uint8_t>(1024, 0x11));
  EXPECT_EQ(db_.uploadsDone, 2);
  // Dropped back to level 0: the 16 x 16 mip survives.
  R_QueueLevelDrop(&image, 1);
  R_SetImageToLevel(&image, 0);
  R_StreamFlushPending();
  static_cast<ID3D11Texture2D*>(image.texture)->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.MipLevels, 1u);
  EXPECT_EQ(texels(image.texture, 0), std::vector<uint8_t>(1024, 0x11));
}

TEST_F(StreamArenaDevice, SpaceGivenBackIsWrittenOnlyAfterTheFenceHasPassed) {
  addRange(0, 0x3000);
  install(0, 0x1000);
  install(1, 0x1000);
  install(2, 0x800);
  std::memset(db_.images[2].streamedPixels, 0x44, 0x800);
  // The GPU answers "not yet" a few times.
  ShimD3D_ScriptQueryAnswers(3, false, 0);
  R_StreamFreeImageData(&db_.images[0]);
  R_StreamProcessPending();
  EXPECT_TRUE(R_StreamGetCounts().fenceArmed) << "a fence stands behind the freed space";
  // Allocating again in the same frame: the block slides down into the
  // space given back (a queued copy), and the copy waits for the fence.
  R_StreamFreeImageData(&db_.images[1]);
  uint8_t* at = R_StreamAlloc(0x2400, 0);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(offsetOf(at), 0x800u);
  EXPECT_EQ(offsetOf(db_.images[2].streamedPixels), 0u);
  EXPECT_EQ(R_StreamGetCounts().copies, 1);
  EXPECT_EQ(R_StreamGetCounts().fenceWaits, 0u);
  R_StreamProcessPending();
  EXPECT_EQ(R_StreamGetCounts().copies, 0);
  EXPECT_EQ(R_StreamGetCounts().fenceWaits, 1u) << "the copy waited for the GPU";
  for (uint32_t i = 0; i < 0x800; ++i) ASSERT_EQ(db_.images[2].streamedPixels[i], 0x44) << i;
  // The block's old place has a fence of its own, which the database waits
  // for before it writes there.
  EXPECT_TRUE(R_StreamGetCounts().fenceArmed);
  EXPECT_TRUE(R_StreamWaitFreedMemory());
  EXPECT_FALSE(R_StreamWaitFreedMemory());
}

}  // namespace
