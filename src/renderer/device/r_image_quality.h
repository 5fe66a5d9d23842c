// Image quality: the picmip levels (how much texture resolution the machine
// can afford) and, per image, how many of its largest streamed levels are
// left out.
#pragma once

#include <cstdint>

struct GfxImage;

struct RPicmipLevels {
  int32_t general;
  int32_t bump;
  int32_t specular;
};

// The system's class for the memory floor: client editions from Vista on
// (the floor is 2048 MiB), and older versions with the server editions of
// Vista and 7 (1400 MiB).
enum RWindowsClass : int32_t {
  R_WINDOWS_CLIENT = 0,
  R_WINDOWS_OLDER_OR_SERVER = 1,
};

// The levels: all three from the video-memory level unless manual, then
// raised to at least 1 when system memory is at or below the class's floor.
RPicmipLevels R_ComputePicmipLevels(int32_t videoMemoryLevel, bool manual, const RPicmipLevels& manualLevels,
                                    int32_t systemMB, RWindowsClass windows);
void R_SetPicmipLevels(const RPicmipLevels& levels);
RPicmipLevels R_GetPicmipLevels();

// The picmip pair of a semantic: semantics 2, 3, 10, 11, 12, 14, 16, 17 use
// the general level, 5 and 13 the bump level, 8 the specular level, any
// other {0, 0}; with a class picmip[1] is 2.
void R_PicmipForSemantic(uint8_t semantic, uint8_t picmip[2]);
// Streamed level entries before the first of width 0 (at most 4).
int32_t R_StreamedLevelCount(const GfxImage* image);
// 0 without streamed levels; else the count less picmip[0], at least 1.
int32_t R_StreamedLevelsWanted(const GfxImage* image);
// The image's own pair: picmip[0] is how many of its largest streamed
// levels are left out; a level with a side within 1024 >> picmip is kept.
void R_ChooseImagePicmip(const GfxImage* image, uint8_t picmip[2]);
