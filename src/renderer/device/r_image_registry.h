// The renderer's images by name and its built-in images: images are found
// through the asset database (the source it installs at its start, a
// missing name being the type's default image), the built-in slots that
// materials and the backend fall back on, the backend's render-target
// image records, the images that exist only in code ("$raw",
// "$default_depth"), and the picmip levels set with the device.
#pragma once

#include <cstdint>

struct GfxImage;

// What the renderer asks of the database: the image asset of a name, the
// type's default image when no zone holds it (never null once a zone with
// the default is loaded).
// For a device reset it also walks every loaded image (other copies
// included) and holds the image streaming paused around the reset.
struct RImageSource {
  GfxImage* (*find)(const char* name);
  void (*forEachImage)(void (*fn)(GfxImage* image, void* argument), void* argument);
  void (*pauseStreaming)();
  void (*resumeStreaming)();
};
void R_SetImageSource(const RImageSource* source);

// The image asset of that name (null without a database). R_RegisterImage
// (r_public.h) is the same lookup.
GfxImage* R_FindImage(const char* name);

// ---- built-in images ----

enum RBuiltinImage : int32_t {
  R_BUILTIN_WHITE,
  R_BUILTIN_BLACK,
  R_BUILTIN_WHITE_LIGHTMAP_YCOCG,
  R_BUILTIN_BLACK_LIGHTMAP_YCOCG,
  R_BUILTIN_DEFAULT_DEPTH,
  R_BUILTIN_BLACK_3D,
  R_BUILTIN_BLACK_CUBE,
  R_BUILTIN_GRAY,
  R_BUILTIN_IDENTITY_NORMAL_MAP,
  R_BUILTIN_MDAO_OCCLUDER_LUT,
  R_BUILTIN_COLOR_BLIND_TABLE,
  R_BUILTIN_AMBIENT_OCCLUSION,
  R_BUILTIN_IMAGE_COUNT,
};
// The asset name of a slot, or null for the slots filled in code.
const char* R_BuiltinImageName(RBuiltinImage slot);
GfxImage* R_GetBuiltinImage(RBuiltinImage slot);
// Every named slot from the database, in slot order; the default depth
// slot takes the default depth image, the colour-blindness slot the
// backend's record of the table.
void R_FindBuiltinImages();

// ---- the backend's render-target image records ----

inline constexpr int32_t R_RENDER_TARGET_IMAGE_COUNT = 315;
inline constexpr int32_t R_RENDER_TARGET_IMAGE_RAW = 21;
inline constexpr int32_t R_RENDER_TARGET_IMAGE_COLOR_BLIND_TABLE = 25;
inline constexpr int32_t R_RENDER_TARGET_IMAGE_DEFAULT_DEPTH = 89;
// Record `index` named from the backend's name table, with that category
// and semantic and its first card-memory estimate cleared; null for an
// index out of range.
GfxImage* R_GetRenderTargetImage(int32_t index, uint8_t category, uint8_t semantic);
// The record without changing it (null out of range).
GfxImage* R_RenderTargetImageRecord(int32_t index);

// ---- code images ----

GfxImage* R_GetRawImage();
GfxImage* R_GetDefaultDepthImage();
// The 4 x 4 default depth texture, every texel 0 (device-object creation);
// false when the device refused it.
bool R_CreateDefaultDepthImageTexture();
void R_ReleaseDefaultDepthImageTexture();

// ---- set-up ----

// The picmip levels from the usable video memory (or the three variables
// with "r_picmip_manual"), raised to at least 1 when system memory is low;
// written back to "r_picmip", "r_picmip_bump" and "r_picmip_spec".
void R_SetPicmip();
// After device creation: the picmip levels, the built-in images, a new
// image generation and the "$raw" record.
void R_InitImageRegistry();
// Grows by 1.0 at each image set-up and each release for a device reset.
float R_GetImageGeneration();
void R_AdvanceImageGeneration();
// The database's walk of its loaded images and its streaming pause (each
// does nothing without a source).
void R_ForEachLoadedImage(void (*fn)(GfxImage* image, void* argument), void* argument);

// The "imagelist" listing: every loaded image (and, with all, the
// backend's render-target records that have a map type), at most
// R_IMAGE_LIST_MAX, smallest first card-memory estimate first (equal ones
// in the order found). Answers how many were written to out.
inline constexpr int32_t R_IMAGE_LIST_MAX = 16384;
int32_t R_GatherImageList(bool all, GfxImage** out, int32_t capacity);
// The "imagelist" handler (an optional argument "all"): gathers the list
// and reads each texture's description; it prints nothing.
void R_ImageList_f();
void R_PauseImageStreaming();
void R_ResumeImageStreaming();
// The built-in slots forget their images (renderer shutdown: the zones'
// images may go); the records, the code images and the generation stay.
void R_ShutdownImageRegistry();
