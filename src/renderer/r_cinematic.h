// What the cinematic player uses of the render device and backend: 2D
// textures the CPU maps, the four cinematic code-image slots the cinematic
// shaders sample, the backend's frame count, and the hook row through which
// the device runs the player's per-frame and device-reset steps.
#pragma once

#include <cstdint>

struct GfxTexture;

// DXGI format 61: one 8-bit channel.
inline constexpr int32_t R_TEXTURE_FORMAT_R8_UNORM = 61;
// Usage of a texture the CPU writes (dynamic) or reads back (staging).
inline constexpr uint32_t R_TEXTURE_USAGE_DYNAMIC = 1;
inline constexpr uint32_t R_TEXTURE_USAGE_STAGING = 2;

// A 2D texture of one 8-bit channel (null when the sizes are 0 or above
// 16384, or the format is another). Released with R_ReleaseTexture2D.
GfxTexture* Image_Create2DTexture(uint32_t width, uint32_t height, int32_t mipCount, int32_t format, uint32_t usage,
                                  const char* name);
void R_ReleaseTexture2D(GfxTexture* texture);

enum RTextureMap : int32_t { R_MAP_WRITE_DISCARD = 0, R_MAP_WRITE = 1, R_MAP_READ = 2 };
// Maps the texture for the CPU under the GPU context lock: its bytes and
// row pitch; false for a null texture or one already mapped.
bool R_MapTexture(GfxTexture* texture, RTextureMap mode, uint8_t** data, uint32_t* pitch);
void R_UnmapTexture(GfxTexture* texture);
// Whole-resource copy between textures of one size.
void R_CopyTexture(GfxTexture* destination, const GfxTexture* source);

// The cinematic code-image slots.
enum RCinematicImage : int32_t {
  R_CINEMATIC_IMAGE_Y = 0,
  R_CINEMATIC_IMAGE_CR = 1,
  R_CINEMATIC_IMAGE_CB = 2,
  R_CINEMATIC_IMAGE_A = 3,
};
inline constexpr int32_t R_CINEMATIC_IMAGE_COUNT = 4;
// Binds a texture to a slot, or one of the built-in images "$white",
// "$black", "$gray" by name (the texture then null).
void R_SetCinematicImage(int32_t slot, GfxTexture* texture);
void R_SetCinematicBuiltinImage(int32_t slot, const char* builtinName);

// The backend's frame count, in the renderer's frame numbers
// (R_GetFrameCount): every frame up to it is finished with, so a buffer
// shown in frame N may be written again once the count reaches N. Any
// thread may read it.
uint32_t RB_GetBackendFrameCount();

// The cinematic player's steps the device runs; installed by the player's
// start-up (each may be null).
struct RCinematicHooks {
  void (*updateFrame)(int32_t force);  // once per render frame
  void (*beforeDeviceReset)();
  void (*afterDeviceReset)();
  void (*shutdown)();  // the device shuts down
};
void R_SetCinematicHooks(const RCinematicHooks* hooks);  // null: none
// The render frame's cinematic step (the frame's renderer step calls it).
void R_RunCinematicFrame(uint32_t frameCount);
// A device reset: the player's hooks around it.
void R_ResetDevice();
// The two halves, for a reset with work between them (the lost-device
// recovery): the player stops its background reading, then resumes it.
void R_BeginCinematicDeviceReset();
void R_EndCinematicDeviceReset();
// The device shuts down (R_Shutdown with the window, or the client shell
// shutting the renderer down with its cinematics).
void R_ShutdownCinematics();
