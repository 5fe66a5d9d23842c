// The separable Gaussian blur of the back end: a screen radius becomes at
// most 32 passes, each a symmetric filter of up to 16 bilinear tap pairs
// along one axis (or an 8-tap 2D filter for small radii and for a change of
// resolution), drawn through ping-pong targets into the destination.
//
// A large Gaussian is split into passes whose variances add up: a 1D pass
// takes at most R_BLUR_MAX_1D pixels of sigma, the rest is left for the
// next pass on that axis. A change of size is done by a first 2D pass with
// a small sigma; what remains is carried on in destination pixels.
//
// Render thread only, inside a state scope of the caller.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_prim2d.h"

struct Material;
struct GfxImage;

inline constexpr float R_BLUR_MAX_2D = 1.918457f;       // largest sigma of a 2D pass
inline constexpr float R_BLUR_MIN_PASS = 0.32950512f;   // smallest sigma worth a pass
inline constexpr float R_BLUR_MAX_1D = 18.408936f;      // largest sigma of a 1D pass
inline constexpr float R_BLUR_MAX_1D_SQ = 338.88892f;
inline constexpr uint32_t R_BLUR_MAX_TAPS = 16;
inline constexpr uint32_t R_BLUR_MAX_PASSES = 32;
// The sampler filter cap every pass sets (no cap).
inline constexpr uint8_t R_BLUR_NO_FILTER_CAP = 7;

// Flag bits of R_BlurTargetEx.
inline constexpr uint64_t R_BLUR_FLAG_LINEAR = 1u << 0;          // the linear variant; ping-pongs read as sRGB
inline constexpr uint64_t R_BLUR_FLAG_PLAIN_FIRST = 1u << 1;     // plain first pass; the source read as sRGB
inline constexpr uint64_t R_BLUR_FLAG_VIEWPORT_SOURCE = 1u << 2; // the source is the view's viewport only
inline constexpr uint64_t R_BLUR_FLAG_KEEP_FIRST = 1u << 3;      // the first pass never clears
inline constexpr uint64_t R_BLUR_FLAG_KEEP_LATER = 1u << 4;      // the later passes never clear

// The filter reads the source at +offset and -offset (texture coordinates)
// and adds both samples with the weight.
struct GfxBlurTap {
  float offset[2];
  float zero;
  float weight;
};
static_assert(sizeof(GfxBlurTap) == 16);

struct GfxBlurPass {
  const Material* material;
  uint32_t tapCount;  // 1..16
  GfxBlurTap taps[R_BLUR_MAX_TAPS];
  uint32_t samplerFilterCap;
};

struct GfxBlurSetup {
  uint32_t passCount;
  GfxBlurPass passes[R_BLUR_MAX_PASSES];
  GfxImage* sourceImage;
  uint32_t destination;
  uint32_t pingPongMode;  // 1: one ping-pong target alternating with the destination; 2: two
  uint32_t pingPong[2];
  uint32_t srgbSwitch;
  uint32_t srgbState;
};

// The view a blur runs for: its viewport in render pixels and the size of
// its target (a view whose target has the frame buffer's size covers it).
struct GfxBlurView {
  GfxPassView pass;
  uint16_t targetWidth;
  uint16_t targetHeight;
};

// sigma in pixels of a radius in 1/480 of the render height, circular on
// screen with non-square pixels.
void R_GetBlurRadiusPixels(float radius, float* sigmaX, float* sigmaY);
// The full kernel widths 2n + 1 in pixels.
void R_GetBlurKernelSizes(int32_t* widthX, int32_t* widthY, float radius);
// The texel pairs (1..16) that carry the Gaussian of sigma.
uint32_t R_GaussianTapCount(float sigma);
// The taps of one axis: n pairs for a source of s and a destination of d
// texels; the count kept.
uint32_t R_GaussianTaps(float sigma, float sourceSize, float destSize, uint32_t n, float* offsets, float* weights);
// Fills at most maxPasses passes (variant 0 plain, 1 linear); the count.
uint32_t R_BuildGaussianPasses(float sigmaX, float sigmaY, uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH,
                               uint32_t maxPasses, uint32_t variant, uint64_t flags, GfxBlurPass* passes);
// The twelve filter-tap constants of a pass, as the shaders read them.
void R_PackBlurTaps(const GfxBlurPass* pass, float constants[12][4]);
void R_RunBlurPasses(GfxBlurSetup* setup, const GfxBlurView* view, uint64_t flags);
// Mode 2 through the two ping-pong targets, the linear variant, no flags.
void R_BlurTarget(float radius, uint32_t source, uint32_t destination, const GfxBlurView* view);
// Mode 1 through the HDR ping-pong target when both targets are float ones.
void R_BlurTargetEx(float radius, uint32_t source, uint32_t destination, const GfxBlurView* view, uint64_t flags);
// The filter materials, [variant][tap count - 1] (null before the built-in
// tables are filled).
const Material* R_GetBlurMaterial(uint32_t variant, uint32_t taps);
// Binds the UI blur of the 2D drawing to this blur (the back end's start).
void R_InitBlur();
