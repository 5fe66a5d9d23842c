// Textures and formats: the image record that the database loads from fast
// files (and that the backend and the cinematic player make in code), the
// creation of its texture and views from a description and creation flags,
// its video-memory estimates, its linear and sRGB views, and its release.
//
// The record's layout is the fast file's: the database reads it through a
// packed mirror (src/database/records/image.rec names the same members).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"

// One streamed level: the size of its largest mip, and in sizeAndLevels its
// byte size (low 26 bits, the levels below it included) and its mip count
// (high 6 bits). A level with width 0 ends the list.
struct GfxImageStreamPart {
  uint16_t width;
  uint16_t height;
  uint32_t sizeAndLevels;
};
static_assert(sizeof(GfxImageStreamPart) == 8);
inline constexpr uint32_t R_STREAM_LEVEL_BYTES_MASK = 0x3FFFFFFu;
inline constexpr uint32_t R_STREAM_LEVEL_MIPS_SHIFT = 26;

inline constexpr int32_t R_STREAMED_LEVELS = 4;

// Map types.
inline constexpr uint8_t MAPTYPE_1D = 2;
inline constexpr uint8_t MAPTYPE_2D = 3;
inline constexpr uint8_t MAPTYPE_3D = 4;
inline constexpr uint8_t MAPTYPE_CUBE = 5;
inline constexpr uint8_t MAPTYPE_ARRAY = 6;
// Image flags.
inline constexpr uint8_t IMG_FLAG_NOPICMIP = 0x02;
inline constexpr uint8_t IMG_FLAG_FROM_CREATION_BIT28 = 0x08;
inline constexpr uint8_t IMG_FLAG_WATER_CPU_WRITE = 0x20;
// Categories and the semantic whose pixel data is one byte.
inline constexpr uint8_t IMG_CATEGORY_CODE = 4;
inline constexpr uint8_t IMG_CATEGORY_WATER = 5;
inline constexpr uint8_t IMG_SEMANTIC_WATER = 11;

// The names in pairs are one member: the fast file's name and the
// renderer's (picmip is what the database's stream set-up fills, the first
// card-memory word holds the file's pixel data size until the texture's
// estimate replaces it).
struct GfxImage {
  ID3D11Resource* texture;
  ID3D11ShaderResourceView* view;
  ID3D11ShaderResourceView* alternateView;
  uint32_t format;
  uint8_t mapType;
  uint8_t semantic;
  uint8_t category;
  uint8_t flags;
  union {
    uint8_t picmip[2];
    uint8_t streamState[2];
  };
  uint8_t pad22[2];
  union {
    uint32_t cardMemory[2];
    uint32_t pixelDataSize;
  };
  uint16_t width;
  uint16_t height;
  uint16_t depth;
  uint16_t arraySize;
  union {
    uint8_t mipCount;
    uint8_t levelCount;
  };
  union {
    uint8_t streamed;
    uint8_t streamKind;
  };
  uint8_t pad36[2];
  union {
    uint8_t* streamedPixels;
    uint8_t* pixels;
  };
  union {
    GfxImageStreamPart streamedLevels[R_STREAMED_LEVELS];
    GfxImageStreamPart streamParts[R_STREAMED_LEVELS];
  };
  const char* name;
};
static_assert(sizeof(GfxImage) == 104);
static_assert(offsetof(GfxImage, view) == 0x08 && offsetof(GfxImage, alternateView) == 0x10);
static_assert(offsetof(GfxImage, format) == 0x18 && offsetof(GfxImage, mapType) == 0x1C);
static_assert(offsetof(GfxImage, semantic) == 0x1D && offsetof(GfxImage, category) == 0x1E);
static_assert(offsetof(GfxImage, flags) == 0x1F && offsetof(GfxImage, picmip) == 0x20);
static_assert(offsetof(GfxImage, cardMemory) == 0x24 && offsetof(GfxImage, width) == 0x2C);
static_assert(offsetof(GfxImage, height) == 0x2E && offsetof(GfxImage, depth) == 0x30);
static_assert(offsetof(GfxImage, arraySize) == 0x32 && offsetof(GfxImage, mipCount) == 0x34);
static_assert(offsetof(GfxImage, streamed) == 0x35 && offsetof(GfxImage, streamedPixels) == 0x38);
static_assert(offsetof(GfxImage, streamedLevels) == 0x40 && offsetof(GfxImage, name) == 0x60);

// ---- creation flags ----

inline constexpr uint32_t IMG_CREATE_NO_PICMIP = 1u << 0;
inline constexpr uint32_t IMG_CREATE_ONE_LEVEL = 1u << 1;
inline constexpr uint32_t IMG_CREATE_CPU_READ = 1u << 11;
inline constexpr uint32_t IMG_CREATE_CPU_WRITE = 1u << 12;
inline constexpr uint32_t IMG_CREATE_KIND_MASK = 0x38000u;  // bits 15-17
inline constexpr uint32_t IMG_CREATE_KIND_2D = 0;
inline constexpr uint32_t IMG_CREATE_KIND_CUBE = 0x8000u;
inline constexpr uint32_t IMG_CREATE_KIND_3D = 0x10000u;
inline constexpr uint32_t IMG_CREATE_KIND_ARRAY = 0x20000u;
inline constexpr uint32_t IMG_CREATE_RENDER_TARGET = 1u << 23;
inline constexpr uint32_t IMG_CREATE_DYNAMIC = 1u << 24;
inline constexpr uint32_t IMG_CREATE_TARGET = 1u << 25;
inline constexpr uint32_t IMG_CREATE_SETS_FLAG3 = 1u << 28;
inline constexpr uint32_t IMG_CREATE_STAGING = 1u << 29;
inline constexpr uint32_t IMG_CREATE_DEPTH = 1u << 30;
inline constexpr uint32_t IMG_CREATE_TYPELESS = 1u << 31;

// ---- format tables ----

DXGI_FORMAT R_TypelessFamily(uint32_t format);
DXGI_FORMAT R_TypedDefault(uint32_t typeless);
DXGI_FORMAT R_SrgbFormat(uint32_t format);
DXGI_FORMAT R_LinearViewFormat(uint32_t typeless);
DXGI_FORMAT R_CubeFormat(uint32_t format);
DXGI_FORMAT R_ReadableDepthFormat(uint32_t format);
// Bytes per pixel, or per 4 x 4 block (then *blockCompressed is set); 0 for
// formats the table does not list.
uint32_t R_FormatBytes(uint32_t format, bool* blockCompressed);

// Usage, binding and CPU access of a set of creation flags.
struct RTextureUsage {
  D3D11_USAGE usage;
  uint32_t bind;
  uint32_t cpu;
};
RTextureUsage R_TextureUsageForFlags(uint32_t flags);

// ---- sizes ----

uint32_t R_MipCount(uint32_t flags, uint32_t width, uint32_t height, uint32_t depth);
// Bytes of one level of that size in that format (blocks round up).
uint64_t R_LevelByteSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth);
uint32_t R_TextureByteSize(uint32_t flags, uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                           uint32_t layers);
uint32_t R_EstimateTextureSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                               uint32_t arraySize);

// ---- creation ----

// The texture of a 2D image. A texture the device refuses is the
// recoverable error "Create2DTexture( ... ) failed" (code 1); out of video
// memory ends the program.
void Create2DTexture(GfxImage* image, uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t flags,
                     uint32_t format, const D3D11_SUBRESOURCE_DATA* initialData);
bool R_Create3DTexture(GfxImage* image, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                       uint32_t flags, uint32_t format, const D3D11_SUBRESOURCE_DATA* initialData);
bool R_Create2DArrayTexture(GfxImage* image, uint32_t width, uint32_t height, uint32_t arraySize, uint32_t mipLevels,
                            uint32_t flags, uint32_t format, const D3D11_SUBRESOURCE_DATA* initialData);
bool R_CreateCubeTexture(GfxImage* image, uint32_t edge, uint32_t mipLevels, uint32_t flags, uint32_t format,
                         const D3D11_SUBRESOURCE_DATA* initialData);
bool R_Create1DTexture(GfxImage* image, uint32_t width, uint32_t mipLevels, uint32_t flags, uint32_t format,
                       const D3D11_SUBRESOURCE_DATA* initialData);
// Sets name (when it has none), format, sizes and mip count; with
// `r_loadForRenderer` on creates the texture by the flags' kind and computes
// both card-memory estimates.
void R_InitImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize, uint32_t flags,
                 uint32_t format, const char* name, const void* initialData);
void R_InitImageSimple(GfxImage* image, uint32_t width, uint32_t height, uint32_t depth, uint32_t flags,
                       uint32_t format, const char* name);
// The card-memory estimates of the image's two picmip settings.
void R_SetImageCardMemory(GfxImage* image, uint32_t flags);

// R_LoadImageTexture (r_public.h) makes the texture of a loaded image from
// its pixel data; pixelBytes is what the file supplied.
void R_LoadImageTextureFromData(const uint8_t* pixels, uint32_t pixelBytes, GfxImage* image);
// The bytes of every face and mip of the image's own sizes.
uint64_t R_ImagePixelBytes(const GfxImage* image);

// Both views and the texture go; the estimate leaves the total when no
// other reference holds the texture.
void R_ReleaseImageResources(GfxImage* image);
void R_SetImageColorSpace(GfxImage* image, bool srgb);
ID3D11RenderTargetView* R_CreateImageRenderTargetView(GfxImage* image, uint32_t format);
void R_GetImageSize(const GfxImage* image, uint32_t* width, uint32_t* height);
void R_SetSingleSample(D3D11_TEXTURE2D_DESC* desc);
void R_TrackImageMemory(const GfxImage* image);
void R_UntrackImageMemory(const GfxImage* image);
uint32_t R_EstimateImageTextureBytes(const GfxImage* image);

// The backend's depth formats: the depth views of selectors 0 and 1 use
// the first, the others the alternate one.
inline constexpr DXGI_FORMAT R_DEPTH_FORMAT = DXGI_FORMAT_D32_FLOAT;
inline constexpr DXGI_FORMAT R_ALTERNATE_DEPTH_FORMAT = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
// A 2D depth-stencil view of mip 0 (null when refused).
ID3D11DepthStencilView* R_CreateImageDepthView(int32_t selector, GfxImage* image, uint32_t readOnlyFlags);

// ---- streamed levels ----

struct RImageTexture {
  ID3D11Resource* texture;
  ID3D11ShaderResourceView* view;
  ID3D11ShaderResourceView* alternateView;
};
// A texture of the size and mip count of streamed level `level` (0-3), made
// in a scratch copy of the image (its estimate joins the total); the image
// keeps its own texture.
bool R_CreateStreamedLevelTexture(const GfxImage* image, int32_t level, RImageTexture* out);
// Whole subresources of every face from the image's texture into another;
// a range past either mip chain copies nothing. The caller holds the GPU
// context lock.
void R_CopyMips(ID3D11Resource* destination, uint32_t firstDestinationMip, const GfxImage* image,
                uint32_t firstSourceMip, uint32_t count);
// The pixels of streamed level `level` into a texture made for it, face by
// face and mip by mip (level 0 with several mips writes its whole chain,
// the others their top mip). pixelBytes is what the stream read: when the
// mips to write need more than that or than the level's stored size, one
// warning names the image and nothing is uploaded. The caller holds the
// GPU context lock.
bool R_UploadImageLevels(ID3D11Resource* texture, const GfxImage* image, int32_t level, const uint8_t* pixels,
                         uint32_t pixelBytes);

// Render-target presets (2D, depth 1).
void R_CreateRenderTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags, uint32_t format,
                               const char* name);
void R_CreateMippedRenderTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags,
                                     uint32_t format, const char* name);
void R_CreateTypelessRenderTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags,
                                       uint32_t format, const char* name);
void R_CreateDepthTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags, uint32_t format,
                              const char* name);
