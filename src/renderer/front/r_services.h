// Small services several subsystems share: the inverse-square light
// falloff, float colours packed into bytes, the sphere-against-planes
// rejection, the texture memory budget and the video-memory levels behind
// the default texture quality, the colour a client's frame is cleared
// with, the case-folding name hash, and the save and restore of the
// per-client settings slots.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemFile;

// Distance factor of lights with inverse-square falloff: 1 at the light,
// 0 from sqrt(r'^2 - 1) on, where r' is the radius but at least 1.01.
float R_InverseSquareFalloff(float distance, float radius);

// (The colour packing R_ColorToRgba8 lives with the 2D commands,
// renderer/device/r_2d.h.)

// A plane (normal, d): p lies on the inner side when dot(p, normal) + d >= 0.
struct RCullPlane {
  float normal[3];
  float dist;
};
static_assert(sizeof(RCullPlane) == 16);
// True as soon as the sphere lies wholly outside one of the planes.
bool R_SphereOutsidePlanes(const float* centre, float radius, const RCullPlane* planes, uint32_t planeCount);

// Video-memory levels by picmip level 0..3: 2400, 1900, 1400, 900 MiB.
inline constexpr int32_t R_PICMIP_LEVELS = 4;
uint64_t R_GetPicmipMemoryLevel(int32_t picmip);
// The texture budget follows the adapter's dedicated video memory, but is
// never below the current "r_picmip" level's amount; the extra allowance
// is the adapter's shared system memory. Set once per renderer start
// after the device exists (the device start-up's R_InitTextureMemoryBudget
// step).
void R_ComputeTextureMemoryBudget();
// The budget for that much video memory at that "r_picmip" level.
uint64_t R_ChooseTextureMemoryBudget(uint64_t videoMemory, int32_t picmip);
uint64_t R_GetTextureMemoryBudget();
uint64_t R_GetTextureMemoryExtraAllowance();
// The first level whose amount, less 100 MiB, the memory reaches; 3 when
// none.
uint32_t R_GetPicmipForVideoMemory(uint64_t bytes);
// Texture memory in MiB the graphics menu expects: by hand, a 70/20/10
// weighting of the colour, normal-map and specular levels rounded up;
// otherwise the estimate of the level the video memory picks.
uint32_t R_EstimateTextureMemoryMB(uint64_t videoMemoryBytes, bool manual, uint32_t colorLevel,
                                   uint32_t normalLevel, uint32_t specularLevel);

// The colour (RGBA floats) the backend clears local client `client`'s frame
// with: the blended fog's colour while there is a far plane, else by
// "r_clear". False when the frame need not be cleared (the colour is then
// transparent black).
bool R_GetClearColor(float* out, int32_t client);
// What the clear colour asks of the client game: its exposure scale (1
// while nothing answers).
struct RClearColorHooks {
  float (*exposureScale)(int32_t client);
};
void R_SetClearColorHooks(const RClearColorHooks* hooks);
// The blended fog record's settings slot.
inline constexpr int32_t R_FOG_SLOT_BLENDED = 6;

// 1.0 for the exposure value -8 (no exposure), else 2^(ev - 2.84) x scale.
float R_EvToScaleOrOne(float ev, float scale);

// Case-folding name hash: h = (c | 0x20) ^ (h * 33) over the signed bytes,
// from 0.
uint32_t R_HashString(const char* text);

// Saves or restores (as the memory file goes) local client 0's eight
// settings records and the active record's index. A restored index outside
// 0..7 is a corrupt file: the common error, nothing restored.
void R_ArchiveSettingsSlots(MemFile* file);

// The scene buffers' page allocations, straight to the core's.
void* R_AllocPages(size_t size);
void R_FreePages(void* pages);

// A state byte (given or through a pointer): 3 when its bit 0x08 is set,
// else 1.
inline uint32_t R_StateByteMode(uint8_t state) { return (state & 0x08) ? 3u : 1u; }
inline uint32_t R_StateByteModeOf(const uint8_t* state) { return R_StateByteMode(*state); }
