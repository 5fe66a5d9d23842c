// Texture readback through a staging texture.
#include "renderer/device/r_readback.h"

#include <cstring>

#include "core/math/math_half.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"

namespace {

// Copies a rectangle of pixels from the GPU into caller memory. A target number or the back buffer
// is turned into a texture and mip under the context lock; the mip is copied whole into a
// temporary staging texture, which is mapped and converted row by row. Format and layout together
// fix the bytes written per pixel, and a pair without a stride is refused before any GPU object is
// made.
constexpr uint32_t FORMAT_RGBA16_FLOAT = 10;
constexpr uint32_t FORMAT_R11G11B10_FLOAT = 26;
constexpr uint32_t FORMAT_RGBA8_TYPELESS = 27;
constexpr uint32_t FORMAT_RGBA8_UNORM = 28;
constexpr uint32_t FORMAT_R32_TYPELESS = 39;
constexpr uint32_t FORMAT_R32_FLOAT = 41;
constexpr uint32_t FORMAT_R16_TYPELESS = 53;
constexpr uint32_t FORMAT_R16_FLOAT = 54;

// Bytes per output pixel for the format and layout; 0 when refused.
uint32_t outputStride(uint32_t format, uint32_t layout) {
  switch (format) {
    case FORMAT_RGBA8_TYPELESS:
    case FORMAT_RGBA8_UNORM: return layout >= 1 && layout <= 4 ? layout : 0;
    case FORMAT_R11G11B10_FLOAT:
    case FORMAT_R32_TYPELESS:
    case FORMAT_R32_FLOAT: return 4;
    case FORMAT_R16_TYPELESS:
    case FORMAT_R16_FLOAT: return 2;
    // Three or four channels of 1 byte (3, 4) or of 2 bytes (6, 8); 5 and 7 fit no whole set of
    // channels.
    case FORMAT_RGBA16_FLOAT: return layout == 3 || layout == 4 || layout == 6 || layout == 8 ? layout : 0;
    default: return 0;
  }
}

void copyRow(uint32_t format, uint32_t layout, const uint8_t* source, uint32_t width, uint8_t* out) {
  switch (format) {
    case FORMAT_RGBA8_TYPELESS:
    case FORMAT_RGBA8_UNORM:
      // The source steps 4 bytes and the output layout bytes: with layout 3, pixel 2 is read at
      // byte 8 and written at byte 6, its fourth byte dropped.
      for (uint32_t i = 0; i < width; ++i) std::memcpy(out + i * layout, source + i * 4, layout);
      return;
    case FORMAT_RGBA16_FLOAT: {
      const bool alpha = layout == 4 || layout == 8;
      const bool wide = layout >= 6;
      const int32_t order[4] = {2, 1, 0, 3};  // blue, green, red, alpha
      for (uint32_t i = 0; i < width; ++i) {
        uint16_t channels[4];
        std::memcpy(channels, source + i * 8, sizeof(channels));
        uint8_t* o = out + i * layout;
        for (int32_t c = 0; c < (alpha ? 4 : 3); ++c) {
          const uint16_t h = channels[order[c]];
          if (wide)
            std::memcpy(o + c * 2, &h, sizeof(h));
          else
            o[c] = static_cast<uint8_t>(R_HalfToByte(h) & 0xFF);
        }
      }
      return;
    }
    default:
      // For these formats the stride equals the source pixel size (4 or 2 bytes), so the row is
      // copied unconverted.
      std::memcpy(out, source, size_t(width) * outputStride(format, layout));
      return;
  }
}

}  // namespace

int32_t R_HalfToByte(uint16_t half) {
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  const uint32_t mantissa = half & 0x3FFu;
  if (exponent == 0 && mantissa != 0) return 0;
  // Truncating an infinity or a NaN has no defined integer.
  if (exponent == 0x1F) return 0;
  // A half of 0.5 gives 127.5 and so 127; 1.0 gives 255. Zero passes the first test and becomes 0
  // here.
  return static_cast<int32_t>(HalfToFloat(half) * 255.0f);
}

int32_t R_ReadTextureRegion(ID3D11Texture2D* texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t mip, uint32_t outputLayout, void* outPixels) {
  ID3D11Device* device = R_GetCreatedDevice();
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!texture || !outPixels || !device || !context) return 0;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  if (mip >= desc.MipLevels) return 0;
  // Shifting a small side can reach 0, but a mip is at least 1 wide: 5 >> 3 counts as 1.
  const uint32_t mipWidth = desc.Width >> mip ? desc.Width >> mip : 1;
  const uint32_t mipHeight = desc.Height >> mip ? desc.Height >> mip : 1;
  // Only a rectangle inside the mip, of a format the copies know, is read.
  if (x > mipWidth || width > mipWidth - x || y > mipHeight || height > mipHeight - y) return 0;
  const uint32_t stride = outputStride(desc.Format, outputLayout);
  if (stride == 0) return 0;
  // A staging texture can have no bind flags and no multisampling, so what the source had is
  // cleared. It takes the size of the whole mip, not of the rectangle, because the copy passes no
  // source box.
  D3D11_TEXTURE2D_DESC staging = desc;
  staging.Width = mipWidth;
  staging.Height = mipHeight;
  staging.MipLevels = 1;
  staging.ArraySize = 1;
  staging.SampleDesc = {1, 0};
  staging.Usage = D3D11_USAGE_STAGING;
  staging.BindFlags = 0;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  staging.MiscFlags = 0;
  ID3D11Texture2D* copy = nullptr;
  if (FAILED(device->CreateTexture2D(&staging, nullptr, &copy)) || !copy) return 0;
  const uint32_t subresource = mip;
  if (desc.SampleDesc.Count > 1) {
    // A resolve needs a typed format.
    const DXGI_FORMAT typed = R_TypedDefault(desc.Format);
    context->ResolveSubresource(copy, 0, texture, subresource, typed ? typed : desc.Format);
  } else {
    context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, subresource, nullptr);
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped))) {
    copy->Release();
    return 0;
  }
  // The size of a source pixel, which differs from stride when channels are dropped or narrowed: x
  // = 10 in the 16-bit float format starts 80 bytes into the row.
  const uint32_t sourceBytes = desc.Format == FORMAT_RGBA16_FLOAT ? 8 : desc.Format == FORMAT_R16_TYPELESS ||
                                                                              desc.Format == FORMAT_R16_FLOAT
                                                                          ? 2
                                                                          : 4;
  const uint8_t* base = static_cast<const uint8_t*>(mapped.pData);
  uint8_t* out = static_cast<uint8_t*>(outPixels);
  // Source rows lie RowPitch apart, which may exceed the bytes of their pixels, while output rows
  // are packed; outPixels must hold width x height x stride bytes. An empty rectangle writes
  // nothing and still returns 1.
  for (uint32_t row = 0; row < height; ++row)
    copyRow(desc.Format, outputLayout, base + size_t(y + row) * mapped.RowPitch + size_t(x) * sourceBytes, width,
            out + size_t(row) * width * stride);
  context->Unmap(copy, 0);
  copy->Release();
  return 1;
}

int32_t R_ReadRenderTargetRegion(int32_t source, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                 uint32_t outputLayout, void* outPixels) {
  R_LockGfxContextForThread();
  ID3D11Texture2D* texture = nullptr;
  uint32_t mip = 0;
  bool fromSwapChain = false;
  if (source == R_READBACK_BACK_BUFFER) {
    IDXGISwapChain* chain = R_GetWindowSwapChain(0);
    if (!chain || FAILED(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture))) || !texture) {
      R_UnlockGfxContext();
      return 0;
    }
    // GetBuffer added a reference, so this texture is released at the end; a render target's
    // texture is only borrowed.
    fromSwapChain = true;
  } else {
    const GfxRenderTarget* target = source >= 0 ? R_GetRenderTarget(uint32_t(source)) : nullptr;
    if (target && target->image && target->image->texture) {
      D3D11_RESOURCE_DIMENSION dim{};
      // Only a 2D texture may be cast to ID3D11Texture2D; for another kind texture stays null and
      // the read returns 0.
      target->image->texture->GetType(&dim);
      if (dim == D3D11_RESOURCE_DIMENSION_TEXTURE2D) texture = static_cast<ID3D11Texture2D*>(target->image->texture);
      mip = target->mipLevel;
    }
  }
  const int32_t result = R_ReadTextureRegion(texture, x, y, width, height, mip, outputLayout, outPixels);
  if (fromSwapChain) texture->Release();
  R_UnlockGfxContext();
  return result;
}
