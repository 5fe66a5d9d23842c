// The video decoder of our own format: what it refuses, the key frames of
// each mode, the pacing by the clock, decoding into the caller's buffers and
// the frame that follows the last.
#include "platform/shim/video/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shim/win32/clock.h"
#include "support/video/test_video.h"

namespace {

// Opens a video from bytes in memory and closes it at the end of the scope. `data` holds its own
// copy because callers pass temporaries, and it outlives BinkClose, since members are destroyed
// after the destructor's body.
struct OpenVideo {
  explicit OpenVideo(const std::vector<uint8_t>& bytes) : data(bytes) {
    BinkSetMemory(nullptr, nullptr);
    BinkSetSoundSystem(nullptr, 2);
    // The pointer passed to BinkOpen says nothing about the size, so the length has to be set
    // before the open.
    BinkSetOpenLength(data.size());
    bink = BinkOpen(reinterpret_cast<const char*>(data.data()), BINK_OPEN_FROM_MEMORY);
  }
  // Also runs after a refused open, with `bink` null.
  ~OpenVideo() { BinkClose(bink); }
  std::vector<uint8_t> data;
  Bink* bink = nullptr;
};

TEST(ShimVideo, RefusesWhatIsNotAWholeVideo) {
  std::vector<uint8_t> good = TestVideo_Bytes({.frames = 3});
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>& bytes);
    const char* error;
  };
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }, "Not a video file"},
      {"no frames",
       [](std::vector<uint8_t>& b) { std::memset(b.data() + offsetof(VideoFileHeader, frameCount), 0, 4); },
       "Not a video file"},
      {"zero rate", [](std::vector<uint8_t>& b) { std::memset(b.data() + offsetof(VideoFileHeader, frameRate), 0, 4); },
       "Not a video file"},
      {"huge width",
       [](std::vector<uint8_t>& b) {
         const uint32_t w = VIDEO_MAX_DIMENSION + 1;
         std::memcpy(b.data() + offsetof(VideoFileHeader, width), &w, 4);
       },
       "Not a video file"},
      {"five tracks",
       [](std::vector<uint8_t>& b) {
         const uint32_t n = 5;
         std::memcpy(b.data() + offsetof(VideoFileHeader, trackCount), &n, 4);
       },
       "Not a video file"},
      {"last frame cut", [](std::vector<uint8_t>& b) { b.pop_back(); }, "Truncated video"},
      {"header cut", [](std::vector<uint8_t>& b) { b.resize(sizeof(VideoFileHeader) - 1); }, "Truncated header"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one defect at a time is tested.
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    OpenVideo video(bytes);
    EXPECT_EQ(video.bink, nullptr) << c.what;
    EXPECT_STREQ(BinkGetError(), c.error) << c.what;
  }
  // The control: the same bytes unspoiled do open, so each refusal above comes from its one
  // change.
  OpenVideo video(good);
  EXPECT_NE(video.bink, nullptr);
}

TEST(ShimVideo, KeyFramesOfEachMode) {
  // Key frames are 1, 11, 21 and so on up to 91. Nearest takes 14 to 11 (3 away, against 7) and 17
  // to 21 (4 away, against 6). No key follows 93, so next gives the last frame, 95; frame 500 lies
  // past the end and previous gives 91.
  OpenVideo video(TestVideo_Bytes({.frames = 95, .keyInterval = 10}));
  ASSERT_NE(video.bink, nullptr);
  struct Case {
    uint32_t frame;
    int32_t mode;
    uint32_t key;
  };
  const Case cases[] = {
      {1, BINK_KEY_PREVIOUS, 1},  {11, BINK_KEY_PREVIOUS, 11}, {20, BINK_KEY_PREVIOUS, 11},
      {12, BINK_KEY_NEXT, 21},    {21, BINK_KEY_NEXT, 21},     {93, BINK_KEY_NEXT, 95},
      {14, BINK_KEY_NEAREST, 11}, {17, BINK_KEY_NEAREST, 21},  {500, BINK_KEY_PREVIOUS, 91},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BinkGetKeyFrame(video.bink, c.frame, c.mode), c.key) << c.frame << " " << c.mode;
}

TEST(ShimVideo, DecodesOnTimeIntoTheBufferNotShownAndWrapsAfterTheLast) {
  // Installed before the open, so that the pacing counts from 0 and moves only when the test
  // advances it.
  ShimClock_InstallVirtual(0);
  OpenVideo video(TestVideo_Bytes({.frames = 3, .rate = 10, .width = 4, .height = 2}));
  ASSERT_NE(video.bink, nullptr);
  BinkFrameBuffers buffers{};
  BinkGetFrameBuffersInfo(video.bink, &buffers);
  EXPECT_EQ(buffers.yWidth, 4u);
  EXPECT_EQ(buffers.cWidth, 2u);
  EXPECT_FALSE(buffers.frames[0][BINK_PLANE_A].allocate);
  // Two buffers of four planes; 8 bytes hold the 4 x 2 luma plane at a pitch of 4. The alpha plane
  // gets no buffer, as the video asks for none.
  uint8_t planes[2][4][8] = {};
  for (int32_t b = 0; b < 2; ++b)
    for (int32_t p = 0; p < 3; ++p) {
      buffers.frames[b][p].buffer = planes[b][p];
      buffers.frames[b][p].pitch = 4;
    }
  BinkRegisterFrameBuffers(video.bink, &buffers);
  EXPECT_EQ(BinkWait(video.bink), 0) << "the first frame is due at once";
  ASSERT_EQ(BinkDoFrame(video.bink), 0);
  // `frameNum` is the index of the buffer decoded into, not a video frame: it goes from 0 to 1,
  // then back to 0 with the second frame, so the picture decoded before stays intact.
  EXPECT_EQ(buffers.frameNum, 1);
  EXPECT_EQ(planes[1][BINK_PLANE_Y][0], TestVideo_FrameValue(1));
  EXPECT_EQ(planes[1][BINK_PLANE_CB][0], TestVideo_FrameValue(1) + 2);
  EXPECT_EQ(BinkWait(video.bink), 1);
  // At 10 frames a second the next frame is due 100 ms after the first.
  ShimClock_AdvanceMs(100);
  EXPECT_EQ(BinkWait(video.bink), 0);
  BinkNextFrame(video.bink);
  ASSERT_EQ(BinkDoFrame(video.bink), 0);
  EXPECT_EQ(buffers.frameNum, 0);
  EXPECT_EQ(planes[0][BINK_PLANE_Y][0], TestVideo_FrameValue(2));
  // Steps from frame 2 to 3, and the call after it from 3 to 1; frame 3 is passed over without
  // being decoded.
  BinkNextFrame(video.bink);
  BinkNextFrame(video.bink);
  EXPECT_EQ(video.bink->frameNum, 1u) << "after the last frame comes the first";
  ShimClock_UninstallVirtual();
}

}  // namespace
