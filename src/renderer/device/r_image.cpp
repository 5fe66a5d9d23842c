// Textures and formats.
#include "renderer/device/r_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"

namespace {

// Makes, sizes, fills and releases the Direct3D 11 textures behind GfxImage. Creation flags become
// usage, bind and CPU access bits, the format tables pick the texture and view formats, and a
// created texture passes through tookTexture, which adds its estimated bytes to the GPU memory
// total; R_ReleaseImageResources takes the same estimate off again. For a streamed level,
// R_CreateStreamedLevelTexture builds a texture beside the one the image shows, and
// R_UploadImageLevels and R_CopyMips can then fill it. Those two use the immediate context without
// taking its lock, so their caller must already hold it.
ID3D11Device* device() { return R_GetCreatedDevice(); }

// Next mip size, rounded down but kept at 1 or more: 5 gives 2, then 1, then stays 1.
uint32_t half(uint32_t v) { return std::max(v >> 1, 1u); }

uint32_t kindOf(uint32_t flags) { return flags & IMG_CREATE_KIND_MASK; }

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Called before the FAILED test of a create call, so running out of memory raises its own error;
// other failures are left to the caller.
void checkOutOfMemory(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
}

// A depth format cannot be read by a shader, so a depth image gets the matching readable one: 40
// is viewed as 41.
DXGI_FORMAT viewFormat(uint32_t flags, uint32_t format) {
  return (flags & IMG_CREATE_DEPTH) ? R_ReadableDepthFormat(format) : DXGI_FORMAT(format);
}

// A typeless texture lets views of different formats share it, for example a depth view and a
// shader view; without the flag the format is used as given.
DXGI_FORMAT textureFormat(uint32_t flags, uint32_t format) {
  return (flags & IMG_CREATE_TYPELESS) ? R_TypelessFamily(format) : DXGI_FORMAT(format);
}

// A texture made for an image: its estimate joins the total.
void tookTexture(GfxImage* image, ID3D11Resource* texture) {
  // The pointer must be set first: the estimate is read from image->texture and would be 0 without
  // it.
  image->texture = texture;
  R_TrackImageMemory(image);
}

}  // namespace

// ===========================================================================
// Format tables
// ===========================================================================

DXGI_FORMAT R_TypelessFamily(uint32_t f) {
  // The numbers are DXGI_FORMAT values. Members of one family fold to its typeless parent, so 28
  // and 29 both give 27; a format with no row comes back unchanged.
  switch (f) {
    case 16: return DXGI_FORMAT(15);
    case 20: case 21: return DXGI_FORMAT(19);
    case 28: case 29: case 30: case 31: case 32: return DXGI_FORMAT(27);
    case 40: case 41: return DXGI_FORMAT(39);
    case 54: case 55: return DXGI_FORMAT(53);
    case 71: case 72: return DXGI_FORMAT(70);
    case 74: case 75: return DXGI_FORMAT(73);
    case 77: case 78: return DXGI_FORMAT(76);
    case 95: case 96: return DXGI_FORMAT(94);
    case 98: case 99: return DXGI_FORMAT(97);
    default: return DXGI_FORMAT(f);
  }
}

DXGI_FORMAT R_TypedDefault(uint32_t f) {
  // Goes back from a typeless parent to one typed member. For 39 and 53 that is 41 and 56, the
  // same formats R_ReadableDepthFormat gives, not the depth ones. 19 has no row and stays
  // typeless, but R_FormatBytes knows its size.
  switch (f) {
    case 15: return DXGI_FORMAT(16);
    case 27: return DXGI_FORMAT(28);
    case 39: return DXGI_FORMAT(41);
    case 53: return DXGI_FORMAT(56);
    case 70: return DXGI_FORMAT(71);
    case 73: return DXGI_FORMAT(74);
    case 76: return DXGI_FORMAT(77);
    case 82: return DXGI_FORMAT(83);
    case 94: return DXGI_FORMAT(95);
    case 97: return DXGI_FORMAT(98);
    default: return DXGI_FORMAT(f);
  }
}

DXGI_FORMAT R_SrgbFormat(uint32_t f) {
  // Accepts the typeless parent as well as typed members. Formats without an sRGB partner, such as
  // 83 or 95, return themselves, which R_SetImageColorSpace then sees as nothing to change.
  switch (f) {
    case 27: case 28: case 30: case 31: case 32: return DXGI_FORMAT(29);
    case 70: case 71: return DXGI_FORMAT(72);
    case 73: case 74: return DXGI_FORMAT(75);
    case 76: case 77: return DXGI_FORMAT(78);
    case 97: case 98: return DXGI_FORMAT(99);
    default: return DXGI_FORMAT(f);
  }
}

DXGI_FORMAT R_LinearViewFormat(uint32_t f) {
  // Only typeless input is changed: 72 would stay 72. A caller starting from an sRGB format must
  // fold it with R_TypelessFamily first, giving 72, 70, then 71.
  switch (f) {
    case 27: return DXGI_FORMAT(28);
    case 70: return DXGI_FORMAT(71);
    case 73: return DXGI_FORMAT(74);
    case 76: return DXGI_FORMAT(77);
    case 97: return DXGI_FORMAT(98);
    default: return DXGI_FORMAT(f);
  }
}

DXGI_FORMAT R_CubeFormat(uint32_t f) {
  // Moves typed linear colour formats to sRGB, 71 to 72 for instance. Typeless parents pass
  // through, so a cube asked for as typeless remains typeless.
  switch (f) {
    case 28: return DXGI_FORMAT(29);
    case 71: return DXGI_FORMAT(72);
    case 74: return DXGI_FORMAT(75);
    case 77: return DXGI_FORMAT(78);
    default: return DXGI_FORMAT(f);
  }
}

DXGI_FORMAT R_ReadableDepthFormat(uint32_t f) {
  // Maps a depth format to the member of its family that a shader view can use; others return
  // unchanged.
  switch (f) {
    case 20: return DXGI_FORMAT(21);
    case 40: return DXGI_FORMAT(41);
    case 55: return DXGI_FORMAT(56);
    default: return DXGI_FORMAT(f);
  }
}

// Returns bytes per texel, or per 4x4 block when *blockCompressed is set; the out pointer may be
// null. An unlisted format gives 0, which makes sizes computed from it 0 as well. The compressed
// sRGB formats 72, 75 and 78 are not listed, so a size for them needs the format folded first, as
// R_EstimateTextureSize does.
uint32_t R_FormatBytes(uint32_t f, bool* blockCompressed) {
  bool block = false;
  uint32_t bytes = 0;
  switch (f) {
    case 2: bytes = 16; break;
    case 10: case 11: case 16: case 19: case 20: case 21: bytes = 8; break;
    case 24: case 26: case 28: case 29: case 34: case 37: case 40: case 41: case 45: bytes = 4; break;
    case 49: case 51: case 54: case 55: case 56: bytes = 2; break;
    case 61: case 65: bytes = 1; break;
    case 71: case 80: bytes = 8, block = true; break;
    case 74: case 77: case 83: case 84: case 95: case 96: case 98: case 99: bytes = 16, block = true; break;
    default: break;
  }
  if (blockCompressed) *blockCompressed = block;
  return bytes;
}

RTextureUsage R_TextureUsageForFlags(uint32_t flags) {
  RTextureUsage u{D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0};
  if (flags & IMG_CREATE_DYNAMIC) u.usage = D3D11_USAGE_DYNAMIC, u.cpu = D3D11_CPU_ACCESS_WRITE;
  // Must follow the dynamic case: with both flags staging wins the usage, while the CPU write
  // access already set remains. The bind bits are cleared because a staging texture cannot be
  // bound to the pipeline.
  if (flags & IMG_CREATE_STAGING) u.usage = D3D11_USAGE_STAGING, u.bind = 0;
  if (flags & IMG_CREATE_RENDER_TARGET) u.bind |= D3D11_BIND_RENDER_TARGET;
  // The conditional binds more loosely than the bitwise or, so a depth target gets the
  // depth-stencil bit alone and a colour target gets both the render-target and unordered-access
  // bits.
  if (flags & IMG_CREATE_TARGET)
    u.bind |= (flags & IMG_CREATE_DEPTH) ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS;
  if (flags & IMG_CREATE_CPU_READ) u.cpu |= D3D11_CPU_ACCESS_READ;
  if (flags & IMG_CREATE_CPU_WRITE) u.cpu |= D3D11_CPU_ACCESS_WRITE;
  return u;
}

// ===========================================================================
// Sizes
// ===========================================================================

uint32_t R_MipCount(uint32_t flags, uint32_t width, uint32_t height, uint32_t depth) {
  if (flags & IMG_CREATE_ONE_LEVEL) return 1;
  // Halves the largest side down to 1 and counts the levels: 1024 gives 11, and 640 gives 10 (640,
  // 320, 160, 80, 40, 20, 10, 5, 2, 1). A depth of 0 has no influence.
  uint32_t largest = std::max(width, height);
  if (depth) largest = std::max(largest, depth);
  uint32_t count = 1;
  while (largest > 1) largest >>= 1, ++count;
  return count;
}

uint64_t R_LevelByteSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth) {
  bool block = false;
  // Held in 64 bits so that the products below do not wrap at 32 bits for large textures.
  const uint64_t bytes = R_FormatBytes(format, &block);
  // Sides round up to whole 4x4 blocks. A 6x6 level of format 71 takes 2 * 2 * 8 = 32 bytes, and a
  // 1x1 level still takes a full 8.
  if (block) return uint64_t((width + 3) / 4) * ((height + 3) / 4) * depth * bytes;
  return uint64_t(width) * height * depth * bytes;
}

uint32_t R_TextureByteSize(uint32_t flags, uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                           uint32_t layers) {
  uint64_t total = R_LevelByteSize(format, width, height, depth);
  // The sum of the sides is 3 exactly at 1x1x1, so the chain runs down to and including that
  // level. For 8x8x1 in format 71 the levels are 32 + 8 + 8 + 8 = 56 bytes.
  if (!(flags & IMG_CREATE_ONE_LEVEL) && width + height + depth >= 4) {
    do {
      width = half(width), height = half(height), depth = half(depth);
      total += R_LevelByteSize(format, width, height, depth);
    } while (width + height + depth >= 4);
  }
  // One layer is rounded up to 4 bytes before it is multiplied. A 2x2 texture at 1 byte per texel
  // is 4 + 1 = 5, rounded to 8, so as a cube it counts 48 bytes.
  total = (total + 3) & ~uint64_t(3);
  if (kindOf(flags) == IMG_CREATE_KIND_CUBE) total *= 6;
  if (kindOf(flags) == IMG_CREATE_KIND_ARRAY) total *= layers;
  // Clamped rather than truncated, so a huge texture reports the 32-bit maximum instead of a small
  // wrapped number.
  return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

uint32_t R_EstimateTextureSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                               uint32_t arraySize) {
  // A level count of 1 means a single level; another count is estimated as a full chain down to
  // 1x1x1, even if the texture has fewer mips.
  const uint32_t flags = mipLevels == 1 ? IMG_CREATE_ONE_LEVEL : 0;
  // Folding to the family and back gives a format R_FormatBytes can size: 72 becomes 70, then 71,
  // at 8 bytes per block. The kind bits stay clear here, so layers are multiplied once, below; a
  // cube arrives with an array size of 6.
  const uint64_t one = R_TextureByteSize(flags, R_TypedDefault(R_TypelessFamily(format)), width, height, depth, 1);
  return uint32_t(std::min<uint64_t>(one * std::max(arraySize, 1u), 0xFFFFFFFFu));
}

uint32_t R_EstimateImageTextureBytes(const GfxImage* image) {
  // An image without a texture counts 0, so tracking or untracking it changes nothing.
  if (!image || !image->texture) return 0;
  // The dimension decides which interface the casts below may use. Reading the texture's own
  // description, not the image's fields, keeps the figure the same if those fields change between
  // creation and release.
  D3D11_RESOURCE_DIMENSION dim{};
  image->texture->GetType(&dim);
  switch (dim) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D: {
      D3D11_TEXTURE1D_DESC d{};
      static_cast<ID3D11Texture1D*>(image->texture)->GetDesc(&d);
      return R_EstimateTextureSize(d.Format, d.Width, 1, 1, d.MipLevels, d.ArraySize);
    }
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D: {
      D3D11_TEXTURE2D_DESC d{};
      static_cast<ID3D11Texture2D*>(image->texture)->GetDesc(&d);
      return R_EstimateTextureSize(d.Format, d.Width, d.Height, 1, d.MipLevels, d.ArraySize);
    }
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D: {
      D3D11_TEXTURE3D_DESC d{};
      static_cast<ID3D11Texture3D*>(image->texture)->GetDesc(&d);
      // A 3D texture has no array layers; its depth already enters the level sizes.
      return R_EstimateTextureSize(d.Format, d.Width, d.Height, d.Depth, d.MipLevels, 1);
    }
    default:
      return 0;
  }
}

// Adds what R_UntrackImageMemory later subtracts. The two must be paired for one texture and
// called while image->texture still points to it, or the running total drifts.
void R_TrackImageMemory(const GfxImage* image) { R_AddGpuMemory(R_EstimateImageTextureBytes(image)); }
void R_UntrackImageMemory(const GfxImage* image) { R_SubtractGpuMemory(R_EstimateImageTextureBytes(image)); }

void R_SetImageCardMemory(GfxImage* image, uint32_t flags) {
  // Fills both cardMemory entries, one for each picmip setting. With picmip 2 a 1024x512 image is
  // counted as 256x128; sides stop at 1. An image flagged as exempt from picmip gets the full size
  // in both.
  for (int i = 0; i < 2; ++i) {
    uint32_t w = image->width, h = image->height, d = std::max<uint32_t>(image->depth, 1);
    if (!(flags & IMG_CREATE_NO_PICMIP)) {
      w = std::max(w >> image->picmip[i], 1u);
      h = std::max(h >> image->picmip[i], 1u);
      d = std::max(d >> image->picmip[i], 1u);
    }
    image->cardMemory[i] = R_TextureByteSize(flags, image->format, w, h, d, image->arraySize);
  }
}

// ===========================================================================
// Creation
// ===========================================================================

void Create2DTexture(GfxImage* image, uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t flags,
                     uint32_t format, const D3D11_SUBRESOURCE_DATA* initialData) {
  image->mapType = MAPTYPE_2D;
  image->depth = 1;
  image->view = nullptr;
  ID3D11Device* d = device();
  // Without a device the image keeps its new map type and an empty view, and its texture pointer
  // is not touched.
  if (!d) return;
  const RTextureUsage u = R_TextureUsageForFlags(flags);
  // Render targets may generate their mips; a single level has none to make.
  const bool generatesMips = (flags & IMG_CREATE_RENDER_TARGET) && mipLevels != 1;
  D3D11_TEXTURE2D_DESC desc{width, height, mipLevels, 1, textureFormat(flags, format), {1, 0},
                            u.usage, u.bind, u.cpu, generatesMips ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0u};
  ID3D11Texture2D* texture = nullptr;
  const HRESULT hr = d->CreateTexture2D(&desc, initialData, &texture);
  checkOutOfMemory(hr);
  // A failed 2D texture raises ERR_DROP, while the other makers report failure by returning false.
  if (FAILED(hr))
    Com_Error(ERR_DROP, "Create2DTexture( %s, %i, %i, %i, %i ) failed: %08x = %s", image->name ? image->name : "",
              int32_t(width), int32_t(height), 0, int32_t(format), uint32_t(hr), R_ErrorText(hr));
  tookTexture(image, texture);
  // Staging textures lack this bind bit and Direct3D refuses them a shader view, so the view stays
  // null.
  if (!(u.bind & D3D11_BIND_SHADER_RESOURCE)) return;
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = viewFormat(flags, format);
  v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  // Starts at mip 0; a level count of -1 means down to the last mip.
  v.Texture2D = {0, uint32_t(-1)};
  const HRESULT vh = d->CreateShaderResourceView(texture, &v, &image->view);
  checkOutOfMemory(vh);
  // A missing view is not treated as an error: the texture stays with the image, so code that
  // shades from it must allow for a null view.
  if (FAILED(vh)) image->view = nullptr;
}

namespace {
// A made texture joins the image; the shader view follows when the texture
// is bound for shading: from the given description, or (view null) from
// the texture's own, as the array and cube kinds take it.
template <typename Texture>
bool finish(GfxImage* image, Texture* texture, HRESULT hr, bool shaderBound,
            const D3D11_SHADER_RESOURCE_VIEW_DESC* view) {
  checkOutOfMemory(hr);
  // Leaves image->texture as it was. True means that the texture was made; its view may still be
  // null.
  if (FAILED(hr)) return false;
  tookTexture(image, texture);
  if (shaderBound) {
    const HRESULT vh = device()->CreateShaderResourceView(texture, view, &image->view);
    checkOutOfMemory(vh);
    if (FAILED(vh)) image->view = nullptr;
  }
  return true;
}
}  // namespace

bool R_Create3DTexture(GfxImage* image, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                       uint32_t flags, uint32_t format, const D3D11_SUBRESOURCE_DATA* initialData) {
  image->mapType = MAPTYPE_3D;
  image->view = nullptr;
  // Nothing is created without a device, but the map type and the cleared view have already been
  // written.
  if (!device()) return false;
  const RTextureUsage u = R_TextureUsageForFlags(flags);
  const D3D11_TEXTURE3D_DESC desc{width, height, depth, mipLevels, textureFormat(flags, format), u.usage, u.bind, u.cpu, 0};
  ID3D11Texture3D* texture = nullptr;
  const HRESULT hr = device()->CreateTexture3D(&desc, initialData, &texture);
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = viewFormat(flags, format);
  v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  v.Texture3D = {0, uint32_t(-1)};
  return finish(image, texture, hr, (u.bind & D3D11_BIND_SHADER_RESOURCE) != 0, &v);
}

bool R_Create2DArrayTexture(GfxImage* image, uint32_t width, uint32_t height, uint32_t arraySize, uint32_t mipLevels,
                            uint32_t flags, uint32_t format, const D3D11_SUBRESOURCE_DATA* initialData) {
  image->mapType = MAPTYPE_ARRAY;
  image->view = nullptr;
  if (!device()) return false;
  const RTextureUsage u = R_TextureUsageForFlags(flags);
  const D3D11_TEXTURE2D_DESC desc{width, height, mipLevels, arraySize, textureFormat(flags, format), {1, 0},
                                  u.usage, u.bind, u.cpu, 0};
  ID3D11Texture2D* texture = nullptr;
  const HRESULT hr = device()->CreateTexture2D(&desc, initialData, &texture);
  // With a null view description Direct3D derives the view from the texture itself, covering its
  // layers and mips.
  return finish(image, texture, hr, (u.bind & D3D11_BIND_SHADER_RESOURCE) != 0, nullptr);
}

bool R_CreateCubeTexture(GfxImage* image, uint32_t edge, uint32_t mipLevels, uint32_t flags, uint32_t format,
                         const D3D11_SUBRESOURCE_DATA* initialData) {
  image->mapType = MAPTYPE_CUBE;
  image->view = nullptr;
  if (!device()) return false;
  const RTextureUsage u = R_TextureUsageForFlags(flags);
  // A cube is six square layers, so one edge serves as both width and height. Typed colour formats
  // are moved to sRGB, and R_SetImageColorSpace leaves cubes out, so they are not switched back
  // later. The cube flag is what makes the default view a cube view instead of an array view.
  const D3D11_TEXTURE2D_DESC desc{edge, edge, mipLevels, 6, R_CubeFormat(textureFormat(flags, format)), {1, 0},
                                  u.usage, u.bind, u.cpu, D3D11_RESOURCE_MISC_TEXTURECUBE};
  ID3D11Texture2D* texture = nullptr;
  const HRESULT hr = device()->CreateTexture2D(&desc, initialData, &texture);
  return finish(image, texture, hr, (u.bind & D3D11_BIND_SHADER_RESOURCE) != 0, nullptr);
}

bool R_Create1DTexture(GfxImage* image, uint32_t width, uint32_t mipLevels, uint32_t flags, uint32_t format,
                       const D3D11_SUBRESOURCE_DATA* initialData) {
  image->mapType = MAPTYPE_1D;
  image->view = nullptr;
  if (!device()) return false;
  const RTextureUsage u = R_TextureUsageForFlags(flags);
  const D3D11_TEXTURE1D_DESC desc{width, mipLevels, 1, textureFormat(flags, format), u.usage, u.bind, u.cpu, 0};
  ID3D11Texture1D* texture = nullptr;
  const HRESULT hr = device()->CreateTexture1D(&desc, initialData, &texture);
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = viewFormat(flags, format);
  v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
  v.Texture1D = {0, uint32_t(-1)};
  // One-dimensional textures pass an explicit description, as 3D ones do, so that viewFormat can
  // choose the view's format.
  return finish(image, texture, hr, (u.bind & D3D11_BIND_SHADER_RESOURCE) != 0, &v);
}

void R_InitImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize, uint32_t flags,
                 uint32_t format, const char* name, const void* initialData) {
  // An existing name is kept. Only the pointer is stored, so the string must outlive the image.
  if (!image->name) image->name = name;
  image->format = format;
  // The fields hold 16 bits, so sizes and layer counts must be at most 65535.
  image->width = uint16_t(width);
  image->height = uint16_t(height);
  image->depth = uint16_t(depth);
  image->arraySize = uint16_t(arraySize);
  image->mipCount = uint8_t((flags & IMG_CREATE_ONE_LEVEL) ? 1 : R_MipCount(flags, width, height, depth));
  // When nothing is to be loaded for a renderer, the descriptive fields above are filled in but
  // the texture, card memory and creation flag are skipped.
  if (!R_LoadForRenderer()) return;
  // Initial data, when given, is one level of tightly packed texels.
  D3D11_SUBRESOURCE_DATA data{initialData, uint32_t(R_LevelByteSize(format, width, 1, 1)),
                              uint32_t(R_LevelByteSize(format, width, height, 1))};
  // There is a single entry here, while Direct3D reads one per mip and layer. Initial data
  // therefore suits an image with one level and one layer. Its row pitch covers one row of blocks
  // for compressed formats: 256 texels wide in format 71 gives 64 * 8 = 512 bytes.
  const D3D11_SUBRESOURCE_DATA* init = initialData ? &data : nullptr;
  const uint32_t mips = image->mipCount;
  switch (kindOf(flags)) {
    case IMG_CREATE_KIND_2D: Create2DTexture(image, width, height, mips, flags, format, init); break;
    case IMG_CREATE_KIND_CUBE: R_CreateCubeTexture(image, width, mips, flags, format, init); break;
    case IMG_CREATE_KIND_3D: R_Create3DTexture(image, width, height, depth, mips, flags, format, init); break;
    case IMG_CREATE_KIND_ARRAY: R_Create2DArrayTexture(image, width, height, arraySize, mips, flags, format, init); break;
    default: R_Create1DTexture(image, width, mips, flags, format, init); break;
  }
  R_SetImageCardMemory(image, flags);
  // Set or cleared explicitly, so an image initialised again does not keep the bit from its
  // earlier life.
  if (flags & IMG_CREATE_SETS_FLAG3)
    image->flags |= IMG_FLAG_FROM_CREATION_BIT28;
  else
    image->flags &= uint8_t(~IMG_FLAG_FROM_CREATION_BIT28);
}

void R_InitImageSimple(GfxImage* image, uint32_t width, uint32_t height, uint32_t depth, uint32_t flags,
                       uint32_t format, const char* name) {
  R_InitImage(image, width, height, depth, 1, flags, format, name, nullptr);
}

// ===========================================================================
// Loaded images
// ===========================================================================

namespace {
// Number of layers in Direct3D's subresource numbering. An array size of 0 counts as 1, so the
// loops using this run at least once.
uint32_t facesOf(const GfxImage* image) {
  if (image->mapType == MAPTYPE_CUBE) return 6;
  if (image->mapType == MAPTYPE_ARRAY) return std::max<uint32_t>(image->arraySize, 1);
  return 1;
}
}  // namespace

uint64_t R_ImagePixelBytes(const GfxImage* image) {
  uint64_t total = 0;
  // Walks faces and mips in the same order and with the same halving as
  // R_LoadImageTextureFromData. The two must stay in step, since this total is what bounds the
  // reads there.
  for (uint32_t face = 0; face < facesOf(image); ++face) {
    uint32_t w = image->width, h = image->height, d = std::max<uint32_t>(image->depth, 1);
    for (uint32_t mip = 0; mip < image->mipCount; ++mip) {
      total += R_LevelByteSize(image->format, w, h, d);
      w = half(w), h = half(h), d = half(d);
    }
  }
  return total;
}

void R_LoadImageTextureFromData(const uint8_t* pixels, uint32_t pixelBytes, GfxImage* image) {
  // The old pointers are overwritten without a release, so the image must not own live objects
  // when it gets here.
  image->texture = nullptr;
  image->view = nullptr;
  image->alternateView = nullptr;
  if (!R_LoadForRenderer() || !device()) return;
  // Water ignores the supplied pixels and gets an empty texture. Its sides shrink by the water
  // picmip but not below 4: 256 with a setting of 2 gives 64. One image flag chooses between a
  // CPU-writable staging texture and a render target.
  if (image->category == IMG_CATEGORY_WATER) {
    const uint32_t water = uint32_t(R_GetPicmipWater());
    const uint32_t w = std::max(uint32_t(image->width) >> water, 4u);
    const uint32_t h = std::max(uint32_t(image->height) >> water, 4u);
    const uint32_t flags = (image->flags & IMG_FLAG_WATER_CPU_WRITE) ? IMG_CREATE_STAGING | IMG_CREATE_CPU_WRITE
                                                                      : IMG_CREATE_RENDER_TARGET;
    Create2DTexture(image, w, h, image->mipCount, flags, image->format, nullptr);
    return;
  }
  if (image->mipCount == 0 || image->mipCount > D3D11_REQ_MIP_LEVELS || !pixels) return;
  // The sizes and format say how many bytes every face and mip take; the
  // file supplied only what it stored. Nothing is read past that.
  const uint64_t needed = R_ImagePixelBytes(image);
  // The sum is 64-bit, so it cannot wrap below the 32-bit size it is compared with. It is 0 for a
  // format R_FormatBytes does not list or a zero-sized image, and both are refused.
  if (needed > pixelBytes || needed == 0) {
    Com_PrintWarning(0, "Image '%s': its %llu bytes of pixel data are fewer than its %llu bytes of levels; no texture\n",
                     image->name ? image->name : "", static_cast<unsigned long long>(pixelBytes),
                     static_cast<unsigned long long>(needed));
    return;
  }
  std::vector<D3D11_SUBRESOURCE_DATA> entries;
  const uint8_t* at = pixels;
  for (uint32_t face = 0; face < facesOf(image); ++face) {
    uint32_t w = image->width, h = image->height, d = std::max<uint32_t>(image->depth, 1);
    for (uint32_t mip = 0; mip < image->mipCount; ++mip) {
      // Entries go in mip by mip within a face, then face by face, the order in which Direct3D
      // expects initial data. The pitches describe one row and one depth slice.
      entries.push_back({at, uint32_t(R_LevelByteSize(image->format, w, 1, 1)),
                         uint32_t(R_LevelByteSize(image->format, w, h, 1))});
      // Steps over the level's whole depth, not just one slice, since a 3D mip stores its slices
      // together.
      at += R_LevelByteSize(image->format, w, h, d);
      w = half(w), h = half(h), d = half(d);
    }
  }
  switch (image->mapType) {
    case MAPTYPE_2D:
      Create2DTexture(image, image->width, image->height, image->mipCount, 0, image->format, entries.data());
      break;
    case MAPTYPE_3D:
      R_Create3DTexture(image, image->width, image->height, image->depth, image->mipCount, 0, image->format,
                        entries.data());
      break;
    case MAPTYPE_ARRAY:
      R_Create2DArrayTexture(image, image->width, image->height, image->arraySize, image->mipCount, 0, image->format,
                             entries.data());
      break;
    case MAPTYPE_CUBE:
      R_CreateCubeTexture(image, image->width, image->mipCount, 0, image->format, entries.data());
      break;
    // Other map types, 1D among them, get no texture from loaded pixels.
    default:
      break;
  }
}

// ===========================================================================
// Release, colour space, views, sizes
// ===========================================================================

void R_ReleaseImageResources(GfxImage* image) {
  if (!image) return;
  if (image->texture) {
    // Release returns the remaining count, so this pair reads it without changing it. A result of
    // 1 means the image holds the last reference and the bytes can leave the total; otherwise they
    // stay counted. It must run before the releases below, because the estimate reads the texture.
    image->texture->AddRef();
    if (image->texture->Release() == 1) R_UntrackImageMemory(image);
  }
  release(image->view);
  release(image->alternateView);
  release(image->texture);
}

void R_SetImageColorSpace(GfxImage* image, bool srgb) {
  if (!image || !image->texture || !image->view) return;
  if (image->mapType != MAPTYPE_2D && image->mapType != MAPTYPE_3D) return;
  // For format 71 the sRGB choice is 72 and the linear one goes 71, 70, 71. The typeless step also
  // brings an image stored as 72 back to 71.
  const DXGI_FORMAT wanted = srgb ? R_SrgbFormat(image->format) : R_LinearViewFormat(R_TypelessFamily(image->format));
  D3D11_SHADER_RESOURCE_VIEW_DESC current{};
  image->view->GetDesc(&current);
  // This check keeps repeated calls from toggling: the swap below exchanges the views without
  // looking at their formats.
  if (current.Format == wanted) return;
  // The second view is created on the first switch and then kept, so later switches are only a
  // pointer swap. If creation fails, the image keeps showing its present view.
  if (!image->alternateView) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v = current;
    v.Format = wanted;
    if (FAILED(device()->CreateShaderResourceView(image->texture, &v, &image->alternateView))) {
      image->alternateView = nullptr;
      return;
    }
  }
  std::swap(image->view, image->alternateView);
}

// Views mip 0 in the requested format, which may differ from the image's own if the texture is
// typeless. The caller owns the returned reference; null means missing input or a failed creation.
ID3D11RenderTargetView* R_CreateImageRenderTargetView(GfxImage* image, uint32_t format) {
  if (!image || !image->texture || !device()) return nullptr;
  D3D11_RENDER_TARGET_VIEW_DESC v{};
  v.Format = DXGI_FORMAT(format);
  v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  v.Texture2D = {0};
  ID3D11RenderTargetView* view = nullptr;
  if (FAILED(device()->CreateRenderTargetView(image->texture, &v, &view))) return nullptr;
  return view;
}

void R_GetImageSize(const GfxImage* image, uint32_t* width, uint32_t* height) {
  // A streamed image reports the size recorded for its level 0 entry instead of its own width and
  // height fields.
  if (image->streamed) {
    *width = image->streamedLevels[0].width;
    *height = image->streamedLevels[0].height;
  } else {
    *width = image->width;
    *height = image->height;
  }
}

void R_SetSingleSample(D3D11_TEXTURE2D_DESC* desc) { desc->SampleDesc.Count = 1; }

// This and the next three wrappers differ in the flag bits they add. The bits are ORed in, so a
// caller can add flags but not remove these. No initial data is passed, so the contents are
// undefined until something is drawn or cleared.
void R_CreateRenderTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags, uint32_t format,
                               const char* name) {
  R_InitImageSimple(image, width, height, 1, flags | 0x2000003u, format, name);
}
void R_CreateMippedRenderTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags,
                                     uint32_t format, const char* name) {
  R_InitImageSimple(image, width, height, 1, flags | 0x2000001u, format, name);
}
void R_CreateTypelessRenderTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags,
                                       uint32_t format, const char* name) {
  R_InitImageSimple(image, width, height, 1, flags | 0x82000003u, format, name);
}
void R_CreateDepthTargetImage(GfxImage* image, uint32_t width, uint32_t height, uint32_t flags, uint32_t format,
                              const char* name) {
  R_InitImageSimple(image, width, height, 1, flags | 0xC2000003u, format, name);
}

// ===========================================================================
// Streamed levels and depth views
// ===========================================================================

namespace {
// One word packs both values: the mip count in the high bits and the stored byte count in the low
// bits, which R_UploadImageLevels masks out.
uint32_t levelMips(const GfxImageStreamPart& part) { return part.sizeAndLevels >> R_STREAM_LEVEL_MIPS_SHIFT; }

// Asks the texture for its real chain length, which subresource numbers depend on. An unsupported
// dimension gives 0, so R_CopyMips then refuses a copy of one or more mips.
uint32_t textureMips(ID3D11Resource* texture) {
  D3D11_RESOURCE_DIMENSION dim{};
  texture->GetType(&dim);
  switch (dim) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D: {
      D3D11_TEXTURE1D_DESC d{};
      static_cast<ID3D11Texture1D*>(texture)->GetDesc(&d);
      return d.MipLevels;
    }
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D: {
      D3D11_TEXTURE2D_DESC d{};
      static_cast<ID3D11Texture2D*>(texture)->GetDesc(&d);
      return d.MipLevels;
    }
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D: {
      D3D11_TEXTURE3D_DESC d{};
      static_cast<ID3D11Texture3D*>(texture)->GetDesc(&d);
      return d.MipLevels;
    }
    default:
      return 0;
  }
}
}  // namespace

bool R_CreateStreamedLevelTexture(const GfxImage* image, int32_t level, RImageTexture* out) {
  *out = RImageTexture{};
  if (!image || level < 0 || level >= R_STREAMED_LEVELS || !device()) return false;
  const GfxImageStreamPart& part = image->streamedLevels[level];
  const uint32_t mips = levelMips(part);
  if (part.width == 0 || part.height == 0 || mips == 0 || mips > D3D11_REQ_MIP_LEVELS) return false;
  // The scratch copy takes the texture: the image keeps the one it shows
  // until the caller swaps the new one in.
  GfxImage scratch = *image;
  // Cleared so that a failed creation leaves null here. Otherwise the image's current texture
  // would be handed out as if it were new.
  scratch.texture = nullptr;
  scratch.view = nullptr;
  scratch.alternateView = nullptr;
  switch (image->mapType) {
    case MAPTYPE_2D: Create2DTexture(&scratch, part.width, part.height, mips, 0, image->format, nullptr); break;
    case MAPTYPE_CUBE: R_CreateCubeTexture(&scratch, part.width, mips, 0, image->format, nullptr); break;
    case MAPTYPE_ARRAY:
      R_Create2DArrayTexture(&scratch, part.width, part.height, std::max<uint32_t>(image->arraySize, 1), mips, 0,
                             image->format, nullptr);
      break;
    case MAPTYPE_3D:
      R_Create3DTexture(&scratch, part.width, part.height, std::max<uint32_t>(image->depth, 1), mips, 0,
                        image->format, nullptr);
      break;
    // A 1D image has no streamed form here; *out was already emptied above.
    default: return false;
  }
  // The references pass to the caller through *out. The new texture's bytes already joined the
  // memory total when it was made, so whoever drops it must untrack it too.
  out->texture = scratch.texture;
  out->view = scratch.view;
  out->alternateView = scratch.alternateView;
  // Success speaks for the texture alone; out->view can be null if just the view failed.
  return out->texture != nullptr;
}

void R_CopyMips(ID3D11Resource* destination, uint32_t firstDestinationMip, const GfxImage* image,
                uint32_t firstSourceMip, uint32_t count) {
  if (!destination || !image || !image->texture || !R_GetCreatedContext()) return;
  const uint32_t destinationMips = textureMips(destination);
  const uint32_t sourceMips = textureMips(image->texture);
  // Whole subresources only: a range past either chain is not copied.
  if (firstDestinationMip + count > destinationMips || firstSourceMip + count > sourceMips) return;
  // A subresource number is layer * mips + mip, using each texture's own mip count. Mip 3 of face
  // 2 is 2 * 9 + 3 = 21 in a nine-mip texture but 2 * 7 + 3 = 17 in a seven-mip one. The paired
  // mips must have equal sizes, as no scaling takes place.
  for (uint32_t face = 0; face < facesOf(image); ++face)
    for (uint32_t i = 0; i < count; ++i)
      R_GetCreatedContext()->CopySubresourceRegion(destination, face * destinationMips + firstDestinationMip + i, 0,
                                                   0, 0, image->texture, face * sourceMips + firstSourceMip + i,
                                                   nullptr);
}

bool R_UploadImageLevels(ID3D11Resource* texture, const GfxImage* image, int32_t level, const uint8_t* pixels,
                         uint32_t pixelBytes) {
  if (!texture || !image || !pixels || level < 0 || level >= R_STREAMED_LEVELS || !R_GetCreatedContext())
    return false;
  const GfxImageStreamPart& part = image->streamedLevels[level];
  const uint32_t mips = levelMips(part);
  if (part.width == 0 || mips == 0) return false;
  const uint32_t depth = std::max<uint32_t>(image->depth, 1);
  uint32_t written = 1;
  // Level 0 writes its chain, limited to the mips it has; other levels write just their top mip
  // and leave the rest of the texture as it was.
  if (level == 0 && mips >= 2) written = std::min(R_MipCount(0, part.width, part.height, image->depth), mips);
  // Every face steps over all the level's mips; the written ones must lie
  // inside what the stream read and what the level says it stores.
  struct Entry {
    uint64_t offset;
    uint32_t rowPitch, slicePitch;
  };
  std::vector<Entry> entries;
  uint64_t at = 0, needed = 0;
  for (uint32_t face = 0; face < facesOf(image); ++face) {
    uint32_t w = part.width, h = std::max<uint32_t>(part.height, 1), d = depth;
    for (uint32_t mip = 0; mip < mips; ++mip) {
      const uint64_t bytes = R_LevelByteSize(image->format, w, h, d);
      if (mip < written) {
        entries.push_back({at, uint32_t(R_LevelByteSize(image->format, w, 1, 1)),
                           uint32_t(R_LevelByteSize(image->format, w, h, 1))});
        needed = std::max(needed, at + bytes);
      }
      // Advances over unwritten mips too, or the next face would start at the wrong place. In
      // format 71 a 64x64 level with two mips takes 2048 + 512 = 2560 bytes a face; if it is a
      // cube writing only top mips, the last write ends at 5 * 2560 + 2048 = 14848.
      at += bytes;
      w = half(w), h = half(h), d = half(d);
    }
  }
  // The smaller of what was read and what the level records is the limit. It is tested before the
  // first upload, so a refused level leaves the texture untouched.
  const uint64_t stored = std::min<uint64_t>(pixelBytes, part.sizeAndLevels & R_STREAM_LEVEL_BYTES_MASK);
  if (needed > stored || needed == 0) {
    Com_PrintWarning(0, "Image '%s': streamed level %d stores %llu bytes, fewer than its %llu bytes of mips; not uploaded\n",
                     image->name ? image->name : "", level, static_cast<unsigned long long>(stored),
                     static_cast<unsigned long long>(needed));
    return false;
  }
  // Runs through the entries in the order they were added, so both pairs of loops must nest alike.
  // The destination number uses the level's mip count, so the texture must have been made with
  // that many mips, as R_CreateStreamedLevelTexture does. UpdateSubresource copies the pixels
  // before returning, so the buffer may be freed afterwards.
  size_t e = 0;
  for (uint32_t face = 0; face < facesOf(image); ++face)
    for (uint32_t mip = 0; mip < written; ++mip, ++e)
      R_GetCreatedContext()->UpdateSubresource(texture, face * mips + mip, nullptr, pixels + entries[e].offset,
                                               entries[e].rowPitch, entries[e].slicePitch);
  return true;
}

ID3D11DepthStencilView* R_CreateImageDepthView(int32_t selector, GfxImage* image, uint32_t readOnlyFlags) {
  if (!image || !image->texture || !device()) return nullptr;
  D3D11_DEPTH_STENCIL_VIEW_DESC v{};
  // Selectors 0 and 1 share the main depth format; 2 and above take the alternate one. The texture
  // must have been created with a format that can be viewed this way.
  v.Format = selector < 2 ? R_DEPTH_FORMAT : R_ALTERNATE_DEPTH_FORMAT;
  v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  // Passed straight to Direct3D; its read-only bits let the same depth texture be sampled while it
  // is bound for testing.
  v.Flags = readOnlyFlags;
  v.Texture2D = {0};
  ID3D11DepthStencilView* view = nullptr;
  const HRESULT hr = device()->CreateDepthStencilView(image->texture, &v, &view);
  checkOutOfMemory(hr);
  // The caller owns the returned view. A failure other than running out of memory simply gives
  // null.
  return SUCCEEDED(hr) ? view : nullptr;
}
