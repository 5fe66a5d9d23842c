// Render targets: the fixed table of every texture the backend renders
// into, addressed by R_RENDERTARGET_* ids, with the views each target is
// bound through; which targets exist under which video settings, their
// sizes, formats and shared depth buffers, their creation at device start
// and after a lost-device reset, and their release.
//
// Reference rule: every record owns one reference to each view it holds;
// an alias or a shared depth view takes one more. Releasing every record
// once therefore releases every object exactly once. The image of a record
// is a code-image slot of the device code; aliases share the slot and its
// release empties it, so the second release of a shared slot does nothing.
#pragma once

#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"

struct GfxImage;

// ---------------------------------------------------------------------------
// Ids and names
// ---------------------------------------------------------------------------

enum GfxRenderTargetId : uint32_t {
  R_RENDERTARGET_SAVED_SCREEN = 0,
  R_RENDERTARGET_FRAME_BUFFER = 1,
  R_RENDERTARGET_FRAME_BUFFER_NODEPTH = 2,
  R_RENDERTARGET_LETTERBOX_FRAME_BUFFER = 3,
  R_RENDERTARGET_SCENE = 4,
  R_RENDERTARGET_SCENE_PINGPONG = 5,
  R_RENDERTARGET_RESOLVED_POST_SUN = 6,
  R_RENDERTARGET_RESOLVED_SCENE = 7,
  R_RENDERTARGET_FLOAT_Z = 8,
  R_RENDERTARGET_FLOAT_Z_COPY = 9,
  R_RENDERTARGET_PINGPONG_0 = 10,
  R_RENDERTARGET_PINGPONG_1 = 11,
  R_RENDERTARGET_LDR_SCENE_PINGPONG_0 = 12,
  R_RENDERTARGET_LDR_SCENE_PINGPONG_1 = 13,
  R_RENDERTARGET_SMAA_EDGES = 14,
  R_RENDERTARGET_SMAA_BLEND = 15,
  R_RENDERTARGET_SMAA_TEMPORAL_0 = 16,
  R_RENDERTARGET_SMAA_FILMIC_0 = 20,
  R_RENDERTARGET_SCENE_SPECULAR = 22,
  R_RENDERTARGET_SCENE_ALBEDO = 23,
  R_RENDERTARGET_POST_EFFECT_0 = 24,
  R_RENDERTARGET_POST_EFFECT_1 = 25,
  R_RENDERTARGET_SHADOWMAP_LARGE = 26,
  R_RENDERTARGET_SHADOWMAP_SMALL = 27,
  R_RENDERTARGET_TRANS_SHADOWMAP_LARGE = 28,
  R_RENDERTARGET_TRANS_SHADOWMAP_SMALL = 29,
  R_RENDERTARGET_MDAO = 30,
  R_RENDERTARGET_MDAO_FLOATZ_SCALED = 31,
  R_RENDERTARGET_SSAO = 32,
  R_RENDERTARGET_SSAO_BLURRED = 38,
  R_RENDERTARGET_SSAO_FLOATZ_MIP1 = 44,
  R_RENDERTARGET_SSAO_BLURRED_W1H0 = 49,
  R_RENDERTARGET_SSAO_BLURRED_W2H0 = 50,
  R_RENDERTARGET_SSAO_BLURRED_W3H0 = 51,
  R_RENDERTARGET_HDR_POSTFX_0 = 52,
  R_RENDERTARGET_HDR_POSTFX_1 = 53,
  R_RENDERTARGET_HDR_PINGPONG = 54,
  R_RENDERTARGET_DEPTH_BLUR_0 = 55,
  R_RENDERTARGET_DEPTH_BLUR_1 = 56,
  R_RENDERTARGET_BLUR_DISTORTION_MIPMAP = 57,
  R_RENDERTARGET_BLUR_DISTORTION_MIP0 = 58,
  R_RENDERTARGET_SCENE_VELOCITY = 64,
  R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY = 65,
  R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG = 66,
  R_RENDERTARGET_SCENE_VELOCITY_TILE0 = 67,
  R_RENDERTARGET_SCENE_VELOCITY_TILE1 = 68,
  R_RENDERTARGET_DOF_FLOATZ = 69,
  R_RENDERTARGET_DOF_HALF_PREPASS = 70,
  R_RENDERTARGET_DOF_HALF_COLOR_PINGPONG = 71,
  R_RENDERTARGET_DOF_HALF_ALPHA_PINGPONG = 72,
  R_RENDERTARGET_DOF_HALF_COLOR = 73,
  R_RENDERTARGET_DOF_HALF_ALPHA = 74,
  R_RENDERTARGET_DOF_TILE0_PINGPONG = 75,
  R_RENDERTARGET_DOF_TILE0_PINGPONG_HALF = 76,
  R_RENDERTARGET_DOF_TILE0 = 77,
  R_RENDERTARGET_DOF_TILE1 = 78,
  R_RENDERTARGET_SCENE_NODEPTH = 79,
  R_RENDERTARGET_SCENE_PINGPONG_NODEPTH = 80,
  R_RENDERTARGET_UI3D = 81,
  R_RENDERTARGET_UI3D_PING_PONG = 82,
  R_RENDERTARGET_SCENE_MIPMAP = 83,
  R_RENDERTARGET_SCENE_MIP1 = 84,
  R_RENDERTARGET_SCENE_MIP1_PINGPONG = 92,
  R_RENDERTARGET_VEIL_MIP1 = 100,
  R_RENDERTARGET_SCENE_HIGHLIGHTDIR = 108,
  R_RENDERTARGET_SCENE_HIGHLIGHTDIR_SCALED = 109,
  R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_0 = 110,
  R_RENDERTARGET_CACHED_SPOT_0 = 126,
  R_RENDERTARGET_CACHED_SUN_BSP_ONLY_0 = 142,
  R_RENDERTARGET_CACHED_SUN_0 = 222,
  R_RENDERTARGET_DEPTH_HACK_DOF = 302,
  R_RENDERTARGET_NONE = 304,
};

// Real targets are ids 0 to 302.
inline constexpr uint32_t R_RENDERTARGET_COUNT = 303;
// The seven target suites bound as one (their names follow the targets'
// in the names table).
inline constexpr uint32_t R_RENDERTARGET_SUITE_COUNT = 7;
inline constexpr uint32_t R_RENDERTARGET_NAME_COUNT = R_RENDERTARGET_COUNT + R_RENDERTARGET_SUITE_COUNT;
static_assert(R_RENDERTARGET_NAME_COUNT == 310);
inline constexpr uint32_t R_SCENE_MIP_LEVELS_MAX = 8;
inline constexpr uint32_t R_CACHED_SPOT_TARGETS = 16;
inline constexpr uint32_t R_CACHED_SUN_TARGETS = 80;
static_assert(R_RENDERTARGET_CACHED_SUN_0 + R_CACHED_SUN_TARGETS == R_RENDERTARGET_DEPTH_HACK_DOF);

// Index 0-302 a target's name, 303-309 the suites'; "R_RENDERTARGET_NONE"
// for 304 and any other id outside the table (an id is stored in many
// records: a bad one must still print).
const char* R_RenderTargetName(uint32_t id);
// The whole table (310 entries) for diagnostics.
const char* const* R_RenderTargetNames();

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

struct GfxRenderTarget {
  GfxImage* image;  // the code-image slot owning the texture; null when not made
  ID3D11RenderTargetView* colourView;
  ID3D11DepthStencilView* depthView;
  ID3D11RenderTargetView* srgbView;
  ID3D11UnorderedAccessView* uavView;
  ID3D11DepthStencilView* readOnlyDepthView;
  uint16_t width;
  uint16_t height;
  uint32_t mipLevel;
  uint32_t format;
};
static_assert(sizeof(GfxRenderTarget) == 64);

// Kinds of R_CreateRenderTarget: what texture is asked for and which views
// are made.
enum GfxRenderTargetKind : uint32_t {
  R_RT_KIND_DEPTH = 0,         // depth texture: depth and read-only depth views
  R_RT_KIND_SHARED_DEPTH = 1,  // colour; given the shared scene depth-stencil afterwards
  R_RT_KIND_COLOUR_2 = 2,
  R_RT_KIND_COLOUR = 3,
  R_RT_KIND_SRGB = 4,          // colour with an sRGB colour view as well
  R_RT_KIND_SCENE = 5,         // the scene target itself (as kind 4)
  R_RT_KIND_MIPPED = 6,        // colour with a full mip chain, view of mip 0
  R_RT_KIND_COUNT = 7,
};

// The fixed formats other parts bind by.
inline constexpr DXGI_FORMAT R_SCENE_DEPTH_VIEW_FORMAT = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
inline constexpr DXGI_FORMAT R_SHADOW_DEPTH_FORMAT = DXGI_FORMAT_D32_FLOAT;
inline constexpr DXGI_FORMAT R_FLOAT_Z_FORMAT = DXGI_FORMAT_R32_FLOAT;
inline constexpr DXGI_FORMAT R_SCENE_COLOUR_FORMAT = DXGI_FORMAT_R11G11B10_FLOAT;

// ---------------------------------------------------------------------------
// Settings the creation reads
// ---------------------------------------------------------------------------

// Target-exclusion bits of F (a set bit: those targets are not made).
inline constexpr uint32_t R_RT_EXCLUDE_SMAA = 1u << 1;
inline constexpr uint32_t R_RT_EXCLUDE_VELOCITY = 1u << 2;
inline constexpr uint32_t R_RT_EXCLUDE_SSAO = 1u << 3;
inline constexpr uint32_t R_RT_EXCLUDE_MDAO = 1u << 4;
inline constexpr uint32_t R_RT_EXCLUDE_DOF = 1u << 5;
inline constexpr uint32_t R_RT_EXCLUDE_HIGHLIGHTDIR = 1u << 6;
inline constexpr uint32_t R_RT_EXCLUDE_SSS = 1u << 7;
inline constexpr uint32_t R_RT_EXCLUDE_FLOAT_Z_COPY = 1u << 8;

// `sm_cacheSpotShadows` / `sm_cacheSunShadow` values the creation tests.
inline constexpr int32_t R_SHADOW_CACHE_DISABLED = 0;
inline constexpr int32_t R_SPOT_SHADOW_CACHE_NO_STENCIL = 5;

// One snapshot of what the creation reads, taken when targets are made.
struct GfxRenderTargetSettings {
  uint16_t renderWidth, renderHeight;    // W, H
  uint16_t displayWidth, displayHeight;  // Wo, Ho (the back buffer)
  uint16_t auxWidth, auxHeight;          // Wt, Ht
  uint16_t largeShadowSize;              // SL
  uint16_t smallShadowSize;              // SS
  uint32_t exclusionFlags;               // F
  bool letterbox;
  bool reducedMode;  // only the frame-buffer targets
  int32_t cacheSpotShadows;
  int32_t cacheSunShadow;
  int32_t postAA;
  bool nvidiaGpu;
  bool multiGpu;
};
// The device's video settings and the variables, now.
void R_GetRenderTargetSettings(GfxRenderTargetSettings* out);

// ---------------------------------------------------------------------------
// Creation and release
// ---------------------------------------------------------------------------

// Device creation and the lost-device reset: every target for the current
// settings on the created device and window 0's swap chain. Targets that
// exist are released first.
void R_InitRenderTargets();
// The same from a given snapshot, device and swap chain.
void R_InitRenderTargetsFrom(const GfxRenderTargetSettings& settings, ID3D11Device* device,
                             IDXGISwapChain* swapChain);
// Every view and image of every record, the shared scene depth-stencil and
// the depth- and stencil-read images; the table is cleared.
void R_ShutdownRenderTargets();

// The steps, for the parts that recreate some of them. Each needs the
// device the last R_InitRenderTargets* call named.
void R_CreateRenderTarget(int32_t slot, uint16_t width, uint16_t height, uint32_t sampleCount, DXGI_FORMAT format,
                          GfxRenderTargetKind kind, GfxRenderTarget* record);
void R_CreateRenderTargetMipView(int32_t slot, GfxRenderTarget* record, GfxImage* source, DXGI_FORMAT format,
                                 uint32_t mip);
void R_CreateShadowCacheTarget(int32_t slot, uint16_t width, uint16_t height, uint32_t sampleCount,
                               DXGI_FORMAT format, GfxRenderTarget* record);
void R_AliasRenderTarget(uint32_t source, uint32_t destination);
void R_CreateShadowCacheTargets(const GfxRenderTargetSettings& settings);
DXGI_FORMAT R_CreateFrameBufferTargets(const GfxRenderTargetSettings& settings, IDXGISwapChain* swapChain);
void R_CreateSceneTargets(const GfxRenderTargetSettings& settings, IDXGISwapChain* swapChain);
void R_CreateSceneMipTargets(const GfxRenderTargetSettings& settings);
// The multi-GPU resource hint for every target outside ids 92-283 with an
// image and a colour view; answers how many got it (0 unless both switches
// are set). This platform has no multi-GPU driver interface: the targets
// are only chosen.
uint32_t R_HintMultiGpuTargets(const GfxRenderTargetSettings& settings);

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

// The record of an id (null outside 0-302).
GfxRenderTarget* R_GetRenderTarget(uint32_t id);
// The target's image (null for an id outside the table or a target not made).
GfxImage* R_GetRenderTargetImage(uint32_t id);
bool R_IsFloatRenderTarget(uint32_t id);
uint32_t R_GetSceneMipCount();
// H times the display pixel aspect, divided by W.
float R_GetRenderAspect();
GfxImage* R_GetDepthReadImage();
GfxImage* R_GetStencilReadImage();
// Whether cached spot and sun shadows may be used (the dynamic buffers
// size their lists by it).
bool R_CachedSpotShadowsAvailable();
bool R_CachedSunShadowsAvailable();
// The sRGB variant of a colour format (other formats unchanged).
DXGI_FORMAT R_RenderTargetSrgbFormat(uint32_t format);
