// Image quality: picmip levels and the streamed levels an image loads.
#include "renderer/device/r_image_quality.h"

#include <algorithm>
#include <atomic>

#include "renderer/device/r_image.h"

namespace {
// Turns the machine's three quality levels into the number of streamed levels an image loads.
// R_ComputePicmipLevels works the levels out, R_SetPicmipLevels shares them through these atomics,
// and R_PicmipForSemantic picks one by semantic. R_ChooseImagePicmip then limits that choice by
// the sizes the image really has. R_StreamedLevelsWanted reads the pair stored in the image, so
// that has to be filled first.
std::atomic<int32_t> g_general{0}, g_bump{0}, g_specular{0};
}  // namespace

RPicmipLevels R_ComputePicmipLevels(int32_t videoMemoryLevel, bool manual, const RPicmipLevels& manualLevels,
                                    int32_t systemMB, RWindowsClass windows) {
  RPicmipLevels l = manual ? manualLevels : RPicmipLevels{videoMemoryLevel, videoMemoryLevel, videoMemoryLevel};
  const int32_t floorMB = windows == R_WINDOWS_CLIENT ? 2048 : 1400;
  if (systemMB <= floorMB) {
    l.general = std::max(l.general, 1);
    l.bump = std::max(l.bump, 1);
    l.specular = std::max(l.specular, 1);
  }
  return l;
}

void R_SetPicmipLevels(const RPicmipLevels& levels) {
  g_general.store(levels.general);
  g_bump.store(levels.bump);
  g_specular.store(levels.specular);
}

RPicmipLevels R_GetPicmipLevels() { return {g_general.load(), g_bump.load(), g_specular.load()}; }

void R_PicmipForSemantic(uint8_t semantic, uint8_t picmip[2]) {
  int32_t level = -1;
  switch (semantic) {
    case 2: case 3: case 10: case 11: case 12: case 14: case 16: case 17: level = g_general.load(); break;
    case 5: case 13: level = g_bump.load(); break;
    case 8: level = g_specular.load(); break;
    default: break;
  }
  // Still -1 when the semantic belongs to no class: such an image keeps its full size.
  if (level < 0) {
    picmip[0] = picmip[1] = 0;
    return;
  }
  picmip[0] = uint8_t(std::clamp(level, 0, 3));
  picmip[1] = 2;
}

int32_t R_StreamedLevelCount(const GfxImage* image) {
  int32_t n = 0;
  while (n < R_STREAMED_LEVELS && image->streamedLevels[n].width != 0) ++n;
  return n;
}

int32_t R_StreamedLevelsWanted(const GfxImage* image) {
  const int32_t n = R_StreamedLevelCount(image);
  if (n == 0) return 0;
  return std::max(n - int32_t(image->picmip[0]), 1);
}

void R_ChooseImagePicmip(const GfxImage* image, uint8_t picmip[2]) {
  if (image->flags & IMG_FLAG_NOPICMIP) {
    picmip[0] = picmip[1] = 0;
    return;
  }
  R_PicmipForSemantic(image->semantic, picmip);
  const int32_t p = picmip[0];
  const int32_t limit = 1024 >> p;
  const int32_t top = R_StreamedLevelCount(image) - 1;
  if (top < 1) return;
  const int32_t m = std::min(top, p);
  picmip[0] = uint8_t(m);
  if (m <= 0) return;
  // Streamed levels run from smallest to largest, so the walk starts at the last entry and stops
  // at the first one small enough to keep. With square levels of 128, 256 and 512 and p = 2, limit
  // is 256 and m is 2: 512 is dropped, 256 is kept, and picmip[0] becomes 1.
  for (int32_t i = 0; i < m; ++i) {
    const GfxImageStreamPart& level = image->streamedLevels[top - i];
    if (level.width <= limit || level.height <= limit) {
      picmip[0] = uint8_t(i);
      return;
    }
  }
}
