// Texture readback: a rectangle of the back buffer or of one of the
// backend's render targets copied through a staging texture into caller
// memory, 16-bit float colour turned into 8-bit channels on the way.
#pragma once

#include <cstdint>

class ID3D11Texture2D;

// Source 1: the current window's back buffer; any other value a backend
// render-target number. Takes the GPU context lock; 1 on success, else 0.
inline constexpr int32_t R_READBACK_BACK_BUFFER = 1;
int32_t R_ReadRenderTargetRegion(int32_t source, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                 uint32_t outputLayout, void* outPixels);
// The rectangle of that mip (resolved first when multisampled), rows packed
// one after the other into outPixels. outputLayout is the bytes per output
// pixel: 1 to 4 for the four-channel byte formats (the first bytes of each
// pixel); 3, 4, 6 or 8 for DXGI_FORMAT_R16G16B16A16_FLOAT (blue, green,
// red and, with 4 or 8, alpha; bytes below 6, 16-bit values from 6 on);
// not used by the 32- and 16-bit formats. 0, with nothing written, for a
// rectangle outside the mip, a format not listed or a layout the format
// cannot give. The caller holds the GPU context lock.
int32_t R_ReadTextureRegion(ID3D11Texture2D* texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t mip, uint32_t outputLayout, void* outPixels);
// The half float times 255, truncated towards zero (not clamped; the output
// byte is its low byte); a denormal, an infinity or a NaN gives 0.
int32_t R_HalfToByte(uint16_t half);
