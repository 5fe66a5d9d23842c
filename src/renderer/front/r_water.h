// Procedural water textures: a material's water record holds a wave
// spectrum (two amplitude grids and a phase rate per texel); the texture
// shows the magnitude of its inverse transform at the record's time, and
// is rebuilt whenever that time changes.
#pragma once

#include <cstdint>

struct GfxImage;
class ID3D11Texture2D;

inline constexpr uint32_t R_WATER_MIN_SIZE = 4;
inline constexpr uint32_t R_WATER_MAX_SIZE = 64;
inline constexpr uint32_t R_WATER_SINE_COUNT = 1024;

// The water record as the database stores it (4-byte aligned inside the
// zone, so it is read and written by copy).
struct GfxWater {
  float time;  // radians of the base wave the texture was last built for
  uint8_t pad4[4];
  float* amplitudeA;  // width x height real-part weights
  float* amplitudeB;  // width x height imaginary-part weights
  float* rate;        // width x height phase rates; zero bits: inactive texel
  uint32_t width;
  uint32_t height;
  // The upload description: the staging texture and its rows.
  ID3D11Texture2D* staging;
  uint32_t bytesPerRow;
  uint32_t rowCount;
  uint8_t pad38[0x48 - 0x38];
  GfxImage* image;
  GfxImage* imageB;
};
static_assert(sizeof(GfxWater) == 88);
static_assert(__builtin_offsetof(GfxWater, amplitudeA) == 0x08 && __builtin_offsetof(GfxWater, rate) == 0x18);
static_assert(__builtin_offsetof(GfxWater, width) == 0x20 && __builtin_offsetof(GfxWater, height) == 0x24);
static_assert(__builtin_offsetof(GfxWater, staging) == 0x28 && __builtin_offsetof(GfxWater, image) == 0x48);

// The sine table and the transform tables (renderer start-up).
void R_InitWaterTables();
// Whether the record's size can be built: square, a power of two, 4 to 64.
bool R_WaterSizeIsValid(uint32_t width, uint32_t height);
// Right after the database loaded a record: a size that cannot be built is
// warned about once (the record is left alone); otherwise the spectrum is
// reduced by "r_picmip_water".
void R_ApplyWaterPicmip(GfxWater* water);
// Rebuilds the record's texture for its current time (render thread).
void R_UpdateWaterTexture(GfxWater* water);
// The steps of a rebuild, on the record's own size.
void R_FFT2D(float* re, float* im, const GfxWater* water);
void R_TransposeSquare(float* data, uint32_t size);
void R_WaterMagnitudeToBytes(uint8_t* out, const float* re, const float* im, const GfxWater* water);
// The spectrum at a time into the work arrays (step 2 of a rebuild).
void R_WaterSpectrumAtTime(float* re, float* im, const GfxWater* water);
// The staging texture of the uploads (device release).
void R_ReleaseWaterStaging();
// The water records' hooks: the database's call after a record's load
// (it hands over the member that points at the record), and the
// backend's rebuild when it binds one.
void R_ApplyLoadedWaterPicmip(void* gridMember);
void R_InstallWaterUpdater();
