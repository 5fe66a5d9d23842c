// Picmip levels with their memory floors, the picmip of each semantic and
// the streamed levels an image leaves out.
#include <gtest/gtest.h>

#include "renderer/device/r_image.h"
#include "renderer/device/r_image_quality.h"

namespace {

// Both floors are inclusive: 2048 MB gives 1 and 2049 MB gives 0 for the client class, while the
// other class still gives 0 at 1536 MB and 1 at 1400 MB.
TEST(ImageQuality, MemoryFloorsRaiseEveryLevelToOne) {
  struct Case {
    int32_t systemMB;
    RWindowsClass windows;
    int32_t expected;
  } cases[] = {
      {8192, R_WINDOWS_CLIENT, 0},            // 8 GiB: no floor
      {2048, R_WINDOWS_CLIENT, 1},            // 2 GiB on Windows 7
      {1536, R_WINDOWS_CLIENT, 1},            // 1.5 GiB on Vista
      {2049, R_WINDOWS_CLIENT, 0},
      {1536, R_WINDOWS_OLDER_OR_SERVER, 0},   // that class's floor is 1400
      {1400, R_WINDOWS_OLDER_OR_SERVER, 1},
  };
  for (const Case& c : cases) {
    // The video-memory level is 0 and the choice is not manual, so a 1 here can come from system
    // memory alone.
    const RPicmipLevels l = R_ComputePicmipLevels(0, false, {}, c.systemMB, c.windows);
    EXPECT_EQ(l.general, c.expected) << c.systemMB;
    EXPECT_EQ(l.bump, c.expected);
    EXPECT_EQ(l.specular, c.expected);
  }
  // Manual levels pass through unchanged at 8192 MB, including the 0 for bump, which a floor would
  // have raised.
  const RPicmipLevels manual = R_ComputePicmipLevels(0, true, {2, 0, 3}, 8192, R_WINDOWS_CLIENT);
  EXPECT_EQ(manual.general, 2);
  EXPECT_EQ(manual.bump, 0);
  EXPECT_EQ(manual.specular, 3);
  EXPECT_EQ(R_ComputePicmipLevels(2, false, {}, 8192, R_WINDOWS_CLIENT).bump, 2) << "the video-memory level";
}

TEST(ImageQuality, SemanticsPickTheirLevel) {
  // Three different levels show which one a semantic took: 2 expects 1 (general), 5 expects 2
  // (bump), 8 expects 3 (specular).
  R_SetPicmipLevels({1, 2, 3});
  struct Case {
    uint8_t semantic, p0, p1;
  } cases[] = {{2, 1, 2}, {17, 1, 2}, {5, 2, 2}, {13, 2, 2}, {8, 3, 2}, {7, 0, 0}, {18, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    // Filled with 9, so an expected 0 proves that the entry was written.
    uint8_t picmip[2] = {9, 9};
    R_PicmipForSemantic(c.semantic, picmip);
    EXPECT_EQ(picmip[0], c.p0) << int(c.semantic);
    EXPECT_EQ(picmip[1], c.p1) << int(c.semantic);
  }
  R_SetPicmipLevels({0, 0, 0});
}

// Levels go in smallest first. Semantic 2 makes the general level the one that counts.
GfxImage streamedImage(std::initializer_list<std::pair<uint16_t, uint16_t>> levels) {
  GfxImage image{};
  image.semantic = 2;
  int i = 0;
  for (const auto& [w, h] : levels) image.streamedLevels[i++] = {w, h, 0};
  return image;
}

TEST(ImageQuality, StreamedLevelsLeftOutByPicmip) {
  struct Case {
    int32_t general;
    GfxImage image;
    uint8_t leftOut;
    // Levels left over, but at least one if the image has any: 4 - 1 = 3, while one level with 2
    // left out still gives 1.
    int32_t wanted;
  } cases[] = {
      {1, streamedImage({{256, 256}, {512, 512}, {1024, 1024}, {2048, 2048}}), 1, 3},
      {2, streamedImage({{256, 256}, {512, 512}, {1024, 1024}, {2048, 2048}}), 2, 2},
      {1, streamedImage({{256, 32}, {512, 64}, {1024, 128}, {2048, 256}}), 0, 4},  // a side within the limit
      {2, streamedImage({{2048, 2048}}), 2, 1},                                    // one level: the class level
      {0, streamedImage({{256, 256}, {512, 512}}), 0, 2},
  };
  for (Case& c : cases) {
    R_SetPicmipLevels({c.general, 0, 0});
    R_ChooseImagePicmip(&c.image, c.image.picmip);
    EXPECT_EQ(c.image.picmip[0], c.leftOut) << c.general << " " << c.image.streamedLevels[0].width;
    EXPECT_EQ(R_StreamedLevelsWanted(&c.image), c.wanted);
  }
  // The flag wins over level 3 in both entries.
  GfxImage never = streamedImage({{256, 256}, {2048, 2048}});
  never.flags = IMG_FLAG_NOPICMIP;
  R_SetPicmipLevels({3, 3, 3});
  R_ChooseImagePicmip(&never, never.picmip);
  EXPECT_EQ(never.picmip[0], 0);
  EXPECT_EQ(never.picmip[1], 0);
  // With no streamed levels the minimum of one does not apply.
  const GfxImage none{};
  EXPECT_EQ(R_StreamedLevelCount(&none), 0);
  EXPECT_EQ(R_StreamedLevelsWanted(&none), 0);
  R_SetPicmipLevels({0, 0, 0});
}

}  // namespace
