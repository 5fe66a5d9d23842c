// What the cinematic player uses of the render device and backend: 2D
// textures the CPU maps, the four cinematic code-image slots the cinematic
// shaders sample, the backend's frame count, and the hook row through which
// the device runs the player's per-frame and device-reset steps.
#pragma once

#include <cstdint>

struct GfxTexture;
struct GfxImage;

// DXGI format 61: one 8-bit channel.
inline constexpr int32_t R_TEXTURE_FORMAT_R8_UNORM = 61;
// Usage 0 is a texture the shaders sample (mapped only to write it whole,
// with R_MAP_WRITE_DISCARD; the bytes reach it at the unmap). A texture
// the CPU writes and reads back (dynamic or staging) is a staging texture
// of the device, a copy source, never sampled.
inline constexpr uint32_t R_TEXTURE_USAGE_DYNAMIC = 1;
inline constexpr uint32_t R_TEXTURE_USAGE_STAGING = 2;

// A 2D texture of one 8-bit channel, an image of the render device (null
// when the sizes are 0 or above 16384, the format is another, or no device
// makes textures). Released with R_ReleaseTexture2D, which also empties
// the slots that hold it.
GfxTexture* Image_Create2DTexture(uint32_t width, uint32_t height, int32_t mipCount, int32_t format, uint32_t usage,
                                  const char* name);
void R_ReleaseTexture2D(GfxTexture* texture);

enum RTextureMap : int32_t { R_MAP_WRITE_DISCARD = 0, R_MAP_WRITE = 1, R_MAP_READ = 2 };
// Maps the texture for the CPU under the GPU context lock: its bytes and
// row pitch; false for a null texture, one already mapped, or a mode the
// texture's usage does not allow.
bool R_MapTexture(GfxTexture* texture, RTextureMap mode, uint8_t** data, uint32_t* pitch);
void R_UnmapTexture(GfxTexture* texture);
// Whole-resource copy between textures of one size, under the GPU
// context lock (a mapped one is not copied).
void R_CopyTexture(GfxTexture* destination, const GfxTexture* source);
// The image a texture is (its texture, view and description).
const GfxImage* R_GetCinematicTextureImage(const GfxTexture* texture);
// Cinematic textures alive now.
int32_t R_GetCinematicTextureCount();

// The cinematic code-image slots.
enum RCinematicImage : int32_t {
  R_CINEMATIC_IMAGE_Y = 0,
  R_CINEMATIC_IMAGE_CR = 1,
  R_CINEMATIC_IMAGE_CB = 2,
  R_CINEMATIC_IMAGE_A = 3,
};
inline constexpr int32_t R_CINEMATIC_IMAGE_COUNT = 4;
// Binds a texture to a slot, or one of the built-in images "$white",
// "$black", "$gray" by name (another name is looked up as an image). The
// thread that executes a backend frame hands the slots to the views at the
// start of the frame (R_PublishCinematicImages).
void R_SetCinematicImage(int32_t slot, GfxTexture* texture);
void R_SetCinematicBuiltinImage(int32_t slot, const char* builtinName);
// What a slot holds: its image (null when none, or when the built-in
// image is not loaded) and the name it was bound by (the texture's name,
// or the built-in image's).
GfxImage* R_GetCinematicImage(int32_t slot);
bool R_GetCinematicImageName(int32_t slot, char* out, int32_t size);
// Every slot empty and nothing handed to the views (the device and the
// zones' images go); released textures are freed.
void R_ClearCinematicImages();
// The start of a backend frame, after the cinematic update: the slots as
// they stand become the cinematic code images of every source state set up
// from now on (the frame's own views, and the draw lists workers record
// meanwhile); an empty slot leaves the code-texture table's black. A
// released texture that a slot once held is freed at the second hand-over
// after its release was seen: until then a frame being drawn, or one being
// recorded for the frame after it, may still sample it.
void R_PublishCinematicImages();
// What the views were last handed, slot by slot (null: none), from any
// thread.
void R_GetPublishedCinematicImages(GfxImage* out[R_CINEMATIC_IMAGE_COUNT]);
// Hand-overs since the process began.
uint32_t R_GetCinematicPublishCount();

// The backend's frame count, in the renderer's frame numbers
// (R_GetFrameCount): every frame up to it is finished with, so a buffer
// shown in frame N may be written again once the count reaches N. Any
// thread may read it.
uint32_t RB_GetBackendFrameCount();
// The renderer frame that shows what the cinematic update binds now: the
// frame the calling thread executes (the backend frame's begin step), else
// the frame the main thread builds.
uint32_t RB_GetDisplayFrameCount();

// The cinematic player's steps the device runs; installed by the player's
// start-up (each may be null).
struct RCinematicHooks {
  void (*updateFrame)(int32_t force);  // once per render frame
  void (*beforeDeviceReset)();
  void (*afterDeviceReset)();
  void (*shutdown)();  // the device shuts down
  // A start that asked to be synchronous waits for the player's thread and
  // binds its first frame (nothing when none was handed over this frame).
  void (*syncStart)();
};
void R_SetCinematicHooks(const RCinematicHooks* hooks);  // null: none
// The cinematic textures' per-frame update once the render thread is
// started: the player takes its request and binds the planes of its last
// frame, then (unless flags bit 0, R_CINEMATIC_KEEP_RENDER_LOCK) waits out
// a synchronous start with the device lock let go. A backend frame that
// begins new work runs it with the bit at its start, on the thread that
// executes the frame, and hands the slots to its views; its scene step runs
// the wait (below).
inline constexpr uint32_t R_CINEMATIC_KEEP_RENDER_LOCK = 0x1;
void R_Cinematic_UpdateTextures(uint32_t flags);
// The scene step's part: the synchronous start's wait with the device lock
// let go, the device-away count raised meanwhile (the front end does not
// open a new frame while a device owner is away).
void R_Cinematic_UpdateTexturesUnlocked();
// Updates run since the process began (tests read them).
uint32_t R_GetCinematicTextureUpdateCount();
// A device reset: the player's hooks around it.
void R_ResetDevice();
// The two halves, for a reset with work between them (the lost-device
// recovery): the player stops its background reading, then resumes it.
void R_BeginCinematicDeviceReset();
void R_EndCinematicDeviceReset();
// The device shuts down (R_Shutdown with the window, or the client shell
// shutting the renderer down with its cinematics).
void R_ShutdownCinematics();
