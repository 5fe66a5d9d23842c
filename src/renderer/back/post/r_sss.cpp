// Screen-space subsurface scattering: the kernel on the CPU and the pass.
#include "renderer/back/post/r_sss.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"

namespace {

constexpr const char* HORIZONTAL[R_SSS_PRESETS] = {"sss_reflectance_x_low", "sss_reflectance_x_med",
                                                   "sss_reflectance_x_high"};
constexpr const char* VERTICAL[R_SSS_PRESETS] = {"sss_reflectance_y_low", "sss_reflectance_y_med",
                                                 "sss_reflectance_y_high"};

struct SssModule {
  GfxSssKernelEntry kernels[R_SSS_KERNEL_ENTRIES];
  uint32_t builds;
  GfxSssPassRecord last;
};
constinit SssModule g_sss{};

float dvarValue(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t dvarInt(const dvar* d) { return d ? d->current.integer : 0; }

GfxSssProfile profileFromDvars() {
  GfxSssProfile p{{1.0f, 0.3f, 0.05f}, {0.25f, 0.08f, 0.02f}, 0.6f};
  if (const dvar* w = rdv.r_sssWideRadius) std::memcpy(p.wide, w->current.vector, sizeof(p.wide));
  if (const dvar* n = rdv.r_sssNarrowRadius) std::memcpy(p.narrow, n->current.vector, sizeof(p.narrow));
  p.blend = dvarValue(rdv.r_sssBlendWeight, p.blend);
  return p;
}

float maxWide(const GfxSssProfile* p) { return std::max({p->wide[0], p->wide[1], p->wide[2]}); }

float gaussian(float d, float sigma) { return std::exp(-d * d / (2.0f * sigma * sigma)) / sigma; }

// Testing a dvar clears its changed mark.
bool testChanged(dvar* d) {
  if (!d || !d->modified) return false;
  Dvar_ClearModified(d);
  return true;
}

uint32_t presetOf(const dvar* d) {
  const int32_t p = dvarInt(d);
  return p < 0 ? 0 : p >= int32_t(R_SSS_PRESETS) ? R_SSS_PRESETS - 1 : uint32_t(p);
}

const Material* builtinByName(const char* name) {
  return R_FindBuiltinMaterial(name);
}

}  // namespace

float R_SssProfileAt(const GfxSssProfile* p, uint32_t c, float x) {
  const float d = x * 3.0f * maxWide(p);
  return p->blend * gaussian(d, p->narrow[c]) + (1.0f - p->blend) * gaussian(d, p->wide[c]);
}

uint32_t R_SssImportanceChannel(const GfxSssProfile* p) {
  uint32_t c = 0;
  if (p->wide[1] > p->wide[c]) c = 1;
  if (p->wide[2] > p->wide[c]) c = 2;
  return c;
}

void R_BuildSssKernelBlock(const GfxSssProfile* p, uint32_t n, GfxSssKernelEntry* out) {
  if (n == 0 || n > R_SSS_MAX_SAMPLES) return;
  const uint32_t channel = R_SssImportanceChannel(p);
  // The importance channel's profile and its cumulative distribution.
  float cumulative[R_SSS_TABLE_POINTS + 1];
  cumulative[0] = 0.0f;
  for (uint32_t i = 0; i < R_SSS_TABLE_POINTS; ++i) {
    const float x = float(i) * R_SSS_TABLE_STEP - 1.0f;
    cumulative[i + 1] = cumulative[i] + R_SssProfileAt(p, channel, x) / float(R_SSS_TABLE_POINTS);
  }
  const float total = cumulative[R_SSS_TABLE_POINTS];
  if (total > 0.0f)
    for (float& c : cumulative) c /= total;
  // Offsets spaced evenly in probability.
  float offsets[R_SSS_MAX_SAMPLES];
  for (uint32_t s = 0; s < n; ++s) {
    const float u = float(2 * s + 1) / float(2 * n);
    const float* first = std::upper_bound(cumulative, cumulative + R_SSS_TABLE_POINTS + 1, u);
    int32_t i = int32_t(first - cumulative) - 1;
    i = std::clamp(i, 0, int32_t(R_SSS_TABLE_POINTS) - 1);
    const float span = cumulative[i + 1] - cumulative[i];
    const float within = span > 0.0f ? (u - cumulative[i]) / span : 0.0f;
    offsets[s] = (within + float(i)) * (1.0f / float(R_SSS_TABLE_POINTS)) * 2.0f - 1.0f;
  }
  // Simpson's rule over each sample's interval, in sample order.
  GfxSssKernelEntry ordered[R_SSS_MAX_SAMPLES] = {};
  for (uint32_t s = 0; s < n; ++s) {
    const float a = s == 0 ? -1.0f : 0.5f * (offsets[s - 1] + offsets[s]);
    const float e = s + 1 == n ? 1.0f : 0.5f * (offsets[s] + offsets[s + 1]);
    for (uint32_t c = 0; c < 3; ++c)
      ordered[s].weight[c] =
          (R_SssProfileAt(p, c, a) + 4.0f * R_SssProfileAt(p, c, 0.5f * (a + e)) + R_SssProfileAt(p, c, e)) *
          (e - a) / 6.0f;
    ordered[s].offset = offsets[s];
  }
  // The centre sample first, the ones before it each one place later.
  const uint32_t mid = n / 2;
  out[0] = ordered[mid];
  for (uint32_t s = 0; s < mid; ++s) out[s + 1] = ordered[s];
  for (uint32_t s = mid + 1; s < n; ++s) out[s] = ordered[s];
}

void R_BuildSssKernels() {
  const GfxSssProfile p = profileFromDvars();
  for (uint32_t preset = 0; preset < R_SSS_PRESETS; ++preset)
    R_BuildSssKernelBlock(&p, R_SSS_SAMPLES[preset], &g_sss.kernels[R_SSS_FIRST[preset]]);
  ++g_sss.builds;
}

const GfxSssKernelEntry* R_GetSssKernels() { return g_sss.kernels; }
uint32_t R_GetSssKernelBuilds() { return g_sss.builds; }

bool R_SssAvailable() { return dvarInt(rdv.r_sssLimit) != 0 && dvarInt(rdv.r_depthPrepass) != 0; }
bool R_SssDebugMaterial() { return rdv.r_sssDebugMaterial && rdv.r_sssDebugMaterial->current.enabled; }

const GfxSssPassRecord* R_GetLastSssPass() { return &g_sss.last; }

void R_DrawSubsurfaceScattering(GfxDrawContext c, GfxScenePassView* view) {
  GfxSssPassRecord& r = g_sss.last;
  r = GfxSssPassRecord{};
  if (!view || (view->flags & R_SCENE_VIEW_NO_SSS) || !R_SssAvailable()) return;
  r.ran = true;
  const bool enabled = rdv.r_sssEnable && rdv.r_sssEnable->current.enabled;
  const float g = enabled ? dvarValue(rdv.r_sssGlobalRadius, 0.48f) : 0.0f;
  // Only the first changed one is cleared: a second change rebuilds again
  // next frame.
  if (testChanged(rdv.r_sssWideRadius) || testChanged(rdv.r_sssNarrowRadius) ||
      testChanged(rdv.r_sssBlendWeight) || testChanged(rdv.r_sssPreset)) {
    R_BuildSssKernels();
    r.rebuilt = true;
  }
  const uint32_t preset = presetOf(rdv.r_sssPreset);
  r.preset = preset;
  // The pixel aspect of the scene, then the view's own shape.
  const VidConfig* vid = R_GetVidConfig();
  const float pixelAspect = vid && vid->pixelAspect > 0.0f ? vid->pixelAspect : 1.0f;
  uint16_t rw = 0, rh = 0;
  R_GetPassRenderSize(&rw, &rh);
  const float vw = view->sceneViewport[2] > 0 ? float(view->sceneViewport[2]) : float(rw ? rw : 1);
  const float vh = view->sceneViewport[3] > 0 ? float(view->sceneViewport[3]) : float(rh ? rh : 1);
  const float a = pixelAspect * vw / vh;
  const float tanHalfFovY = view->info && view->info->viewParms.tanHalfFovY > 0.0f ? view->info->viewParms.tanHalfFovY
                                                                                   : 1.0f;
  const GfxSssProfile p = profileFromDvars();
  const float w = maxWide(&p);
  const float w2 = std::max({p.wide[0] * p.wide[0], p.wide[1] * p.wide[1], p.wide[2] * p.wide[2]});
  const float params[4] = {a, 1.0f / a, dvarValue(rdv.r_sssJitterRadius, 0.11f), 0.0f};
  const float scale[4] = {0.5f * g / tanHalfFovY, 3.0f * w / std::max(g, R_SSS_EPSILON),
                          1.0f / (2.0f * 0.6931472f * w2), 0.0f};
  std::memcpy(r.params, params, sizeof(params));
  std::memcpy(r.scale, scale, sizeof(scale));
  r.kernelCount = R_SSS_SAMPLES[preset];
  const uint32_t current = R_CurrentSceneTarget(view), other = R_OtherSceneTarget(view);
  r.horizontalTarget = other, r.horizontalSource = current;
  r.verticalTarget = current, r.verticalSource = other;
  r.horizontalMaterial = HORIZONTAL[preset];
  r.verticalMaterial = VERTICAL[preset];
  r.cleared = true;  // the scene record has no no-clear flag: the target is always cleared
  if (!c.source) return;

  R_BeginStateScope(c.source, c.device);
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_SSSS_PARAMS, params);
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_SSSS_SCALE, scale);
  const GfxSssKernelEntry* k = &g_sss.kernels[R_SSS_FIRST[preset]];
  for (uint32_t i = 0; i < r.kernelCount; ++i) {
    // Each entry is sent again: its version moves even when the value did not.
    const uint32_t id = CONST_SRC_CODE_SSSS_KERNEL_0 + i;
    std::memcpy(c.source->input.consts[id], &k[i], sizeof(k[i]));
    R_RaiseConstVersion(c.source, id);
  }
  if (c.device && c.device->context) {
    GfxPassView pass{};
    std::memcpy(pass.viewport, view->sceneViewport, sizeof(pass.viewport));
    if (pass.viewport[2] <= 0 || pass.viewport[3] <= 0) pass = GfxPassView{{0, 0, int16_t(rw), int16_t(rh)}};
    auto blurInto = [&](uint32_t target, uint32_t from, const char* material, bool clear) {
      R_SetTargetViewport(c.source, target);
      R_SetViewRect(c.source, pass.viewport);
      R_SetRenderTarget(c, target);
      R_Set3DMode(c.source);
      if (clear) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        R_ClearBoundTargets(c.device, R_CLEAR_COLOR, black, 1.0f, 0);
      }
      const GfxRenderTarget* src = R_GetRenderTarget(from);
      R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, src ? src->image : nullptr,
                            R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_RESOLVED_SCENE));
      if (const Material* m = builtinByName(material)) R_DrawViewPass(m, &pass);
    };
    blurInto(other, current, r.horizontalMaterial, r.cleared);
    blurInto(current, other, r.verticalMaterial, false);
    R_EndBatchSurface();
  }
  R_EndStateScope(c.source, c.device);
}
