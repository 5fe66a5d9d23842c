// Screen-space subsurface scattering: a separable blur of the lit opaque
// scene whose kernel follows a two-Gaussian diffusion profile per colour
// channel. The kernel is built on the CPU by importance sampling (samples
// spaced evenly in the profile's probability, weighted by Simpson's rule
// over each sample's interval); the pass blurs the current scene target
// horizontally into the other one and vertically back.
//
// The kernel table is written by the dvar registration (main thread, before
// the render thread draws) and by the pass (render thread); nothing else.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxScenePassView;

inline constexpr uint32_t R_SSS_PRESETS = 3;                   // Low, Med, High
inline constexpr uint32_t R_SSS_SAMPLES[R_SSS_PRESETS] = {5, 9, 13};
inline constexpr uint32_t R_SSS_FIRST[R_SSS_PRESETS] = {0, 5, 14};
inline constexpr uint32_t R_SSS_KERNEL_ENTRIES = 27;
inline constexpr uint32_t R_SSS_MAX_SAMPLES = 13;
static_assert(R_SSS_FIRST[2] + R_SSS_SAMPLES[2] == R_SSS_KERNEL_ENTRIES);
// The profile's tabulation: 1024 points over -1..1 (step 2/1023).
inline constexpr uint32_t R_SSS_TABLE_POINTS = 1024;
inline constexpr float R_SSS_TABLE_STEP = 0.0019550342f;
// The floor of the scale's divisor (a zero global radius still draws).
inline constexpr float R_SSS_EPSILON = 1.1920929e-7f;

// The profile's shape: per channel R, G, B.
struct GfxSssProfile {
  float wide[3];
  float narrow[3];
  float blend;
};
// One kernel entry: per-channel weights and the offset in -1..1 of the span.
struct GfxSssKernelEntry {
  float weight[3];
  float offset;
};
static_assert(sizeof(GfxSssKernelEntry) == 16);

// P_c(x) = b G(m_c) + (1 - b) G(w_c), G(s) = exp(-d^2 / (2 s^2)) / s with
// d = x * 3 * max(w).
float R_SssProfileAt(const GfxSssProfile* profile, uint32_t channel, float x);
// The channel of the largest wide radius (red on ties, green or blue only
// when strictly larger).
uint32_t R_SssImportanceChannel(const GfxSssProfile* profile);
// One preset block of n samples (1..13), the centre sample first.
void R_BuildSssKernelBlock(const GfxSssProfile* profile, uint32_t n, GfxSssKernelEntry* out);
// All three blocks from the current dvars (registration calls it once).
void R_BuildSssKernels();
// The table (27 entries) and how many times it was built.
const GfxSssKernelEntry* R_GetSssKernels();
uint32_t R_GetSssKernelBuilds();

// r_sssLimit and r_depthPrepass both non-zero.
bool R_SssAvailable();
bool R_SssDebugMaterial();

// What one run of the pass sets and draws (tests read it).
struct GfxSssPassRecord {
  bool ran;
  uint32_t preset;
  float params[4];  // CONST_SRC_CODE_SSSS_PARAMS
  float scale[4];   // CONST_SRC_CODE_SSSS_SCALE
  uint32_t kernelCount;
  bool rebuilt;
  bool cleared;
  uint32_t horizontalTarget, horizontalSource;
  uint32_t verticalTarget, verticalSource;
  const char* horizontalMaterial;
  const char* verticalMaterial;
};
// The pass for a view of the scene (skipped by the view's SSS-off flag,
// r_sssLimit 0 or r_depthPrepass 0). The ping-pong index is left as it is.
void R_DrawSubsurfaceScattering(GfxDrawContext context, GfxScenePassView* view);
const GfxSssPassRecord* R_GetLastSssPass();
