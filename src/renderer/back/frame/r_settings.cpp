// Renderer settings at the main thread's frame start. Every step reads its
// dvars through the registered records (no look-up by name: this runs every
// frame), compares with the value it applied last, and touches the device
// only after the render thread is paused.
#include "renderer/back/frame/r_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/back/model/r_world_order.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

struct SubdivCache {
  uint32_t subdiv;
  uint32_t limit;
  uint32_t adaptive;
  uint32_t baseFactor;  // the float's bits: a change of any bit counts
  uint32_t patchFactor;
  bool operator==(const SubdivCache&) const = default;
};

struct TessellationCache {
  uint32_t words[11];
  bool operator==(const TessellationCache&) const = default;
};

struct SettingsState {
  // Applied values.
  uint32_t colorMap;
  uint32_t depthSortEnable;
  SubdivCache subdiv;
  TessellationCache tessellation;
  uint32_t uavOverlap;
  uint32_t distortionEnabled;
  uint32_t lightingStateKey;
  bool lightingStateChanged;
  int32_t lightingStateOmnvar = -1;
  // Published for the frame being built.
  uint8_t backendFlags;
  bool textureOverride;
  float depthSortRange;
  int32_t uiBlurDstMode;
  float outdoorFeather[4];
  float distortionParms[4];
  GfxLightGridLookupOverride modelOverride;
  GfxLightGridLookupOverride fxOverride;
  // The trace.
  bool tracing;
  uint32_t traceCount;
  const char* trace[R_SETTINGS_TRACE_MAX];
  uint32_t pauses;
};

constinit SettingsState g_settings{};
constinit RLightingStateOmnvarHooks g_omnvarHooks{nullptr, nullptr};

void record(const char* name) {
  SettingsState& s = g_settings;
  if (!s.tracing) return;
  if (s.traceCount < R_SETTINGS_TRACE_MAX) s.trace[s.traceCount++] = name;
}

uint32_t word(const dvar* d) { return d ? Dvar_LoadWord(d->current) : 0u; }
bool on(const dvar* d) { return word(d) != 0; }
int32_t integer(const dvar* d) { return d ? d->current.integer : 0; }
float value(const dvar* d) { return d ? d->current.value : 0.0f; }
bool modified(const dvar* d) { return d && d->modified; }
// The test that takes the change: its modified flag is cleared.
bool takeModified(dvar* d) {
  if (!modified(d)) return false;
  Dvar_ClearModified(d);
  return true;
}

// The pause of this module: the main thread takes the device from a
// running render thread; the next frame record (or the frame's end) gives
// it back.
void pauseRenderThread() {
  const bool wasPaused = R_IsRenderThreadPaused();
  R_PauseRenderThread();
  if (!wasPaused && R_IsRenderThreadPaused()) {
    ++g_settings.pauses;
    record("pause");
  }
}

// ---- the steps ------------------------------------------------------------------

void stepBackendFlags() {
  record("backend flags");
  SettingsState& s = g_settings;
  s.backendFlags = uint8_t((s.backendFlags & ~R_BACKEND_STATE_CMDBUF_WORKER) |
                           (on(rdv.r_cmdbuf_worker) ? R_BACKEND_STATE_CMDBUF_WORKER : 0));
}

void stepSunSettings() {
  record("sun settings");
  if (!on(rdv.r_sun_from_dvars) || !R_GetWorld()) return;
  // The world's sun settings are rebuilt from the sun dvars by their own
  // module; until it exists the call keeps its place here.
  record("R_ApplySunSettings");
}

// The normal value of every texture-map dvar is its "Unchanged" entry and of
// the mip display its "Disabled" one: index 0 of their name tables.
constexpr int32_t TEXTURE_MAP_NORMAL = 0;

void stepTextureOverride() {
  record("texture override");
  SettingsState& s = g_settings;
  const bool normal = s.colorMap == uint32_t(TEXTURE_MAP_NORMAL) && integer(rdv.r_detailMap) == TEXTURE_MAP_NORMAL &&
                      integer(rdv.r_normalMap) == TEXTURE_MAP_NORMAL &&
                      integer(rdv.r_specularMap) == TEXTURE_MAP_NORMAL &&
                      integer(rdv.r_displacementMap) == TEXTURE_MAP_NORMAL &&
                      integer(rdv.r_specOccMap) == TEXTURE_MAP_NORMAL &&
                      integer(rdv.r_envBrdfLutMap) == TEXTURE_MAP_NORMAL && integer(rdv.r_texShowMipMode) == 0;
  s.textureOverride = !normal;
}

void stepMissingLightGrid() {
  record("missing light grid");
  if (!takeModified(rdv.r_showMissingLightGrid)) return;
  pauseRenderThread();
  record("R_ResetModelLightingCache");
  R_ResetModelLightingCache();
}

void stepSamplers() {
  record("samplers");
  // Every flag is looked at (and cleared): one rebuild takes them all.
  bool changed = false;
  for (dvar* d : {rdv.r_texFilterAnisoMax, rdv.r_texFilterDisable, rdv.r_texFilterAnisoMin, rdv.r_texFilterMipMode,
                  rdv.r_texFilterMipBias})
    changed |= takeModified(d);
  if (!changed) return;
  pauseRenderThread();
  record("R_UpdateSamplerFilters");
  R_UpdateSamplerFilters();
}

void stepShadowPreset() {
  record("shadow offset preset");
  R_ApplyShadowOffsetPreset();
}

void stepShadowRasterizers() {
  record("shadow rasterizers");
  // The first modified one decides; the flags the test does not reach stay
  // set, as the next change finds them.
  if (!takeModified(rdv.sm_polygonOffsetBias) && !takeModified(rdv.sm_polygonOffsetScale) &&
      !takeModified(rdv.sm_polygonOffsetClamp))
    return;
  // The render thread may be drawing with the objects that are replaced.
  pauseRenderThread();
  record("R_RebuildShadowRasterizerStates");
  R_RebuildShadowRasterizerStates();
  // The immediate record binds the new object at the next draw.
  R_GetImmediateDeviceState()->rasterizerState = nullptr;
}

void stepOutdoorFeather() {
  record("outdoor feather");
  if (!takeModified(rdv.r_outdoorFeather)) return;
  const float f = value(rdv.r_outdoorFeather);
  for (float& c : g_settings.outdoorFeather) c = f;
}

void stepDistortion() {
  record("distortion");
  SettingsState& s = g_settings;
  const uint32_t enabled = on(rdv.r_distortion) && !on(rdv.r_distortion_script_force_off) ? 1u : 0u;
  std::memset(s.distortionParms, 0, sizeof(s.distortionParms));
  if (enabled != s.distortionEnabled) pauseRenderThread();
  s.distortionEnabled = enabled;
}

// The render-target images the code textures default to, by code texture.
struct TargetDefault {
  uint32_t codeTexture;
  uint32_t target;
};
constexpr TargetDefault TARGET_DEFAULTS[] = {
    {14, R_RENDERTARGET_SCENE_MIPMAP},            // the scene mip chain
    {15, R_RENDERTARGET_FLOAT_Z},                 // the float depth
    {13, R_RENDERTARGET_SCENE_PINGPONG},          // the scene ping-pong
    {17, R_RENDERTARGET_RESOLVED_SCENE},          // the resolved scene
    {16, R_RENDERTARGET_BLUR_DISTORTION_MIPMAP},  // the blur-distortion mip chain
};

void stepCodeTextureDefaults() {
  record("code texture defaults");
  GfxCodeInput* t = R_GetCodeInputTemplate();
  for (const TargetDefault& d : TARGET_DEFAULTS) {
    const GfxRenderTarget* rt = R_GetRenderTarget(d.target);
    GfxImage* image = rt ? rt->image : nullptr;
    if (t->codeImages[d.codeTexture] == image) continue;
    // The render thread copies the template into the views it draws: a new
    // image (the first frame, targets made again) goes in while it waits.
    pauseRenderThread();
    t->codeImages[d.codeTexture] = image;
  }
}

void stepDepthSort() {
  record("depth sort");
  SettingsState& s = g_settings;
  const uint32_t enable = on(rdv.r_depthSortEnable) ? 1u : 0u;
  if (enable != s.depthSortEnable) {
    pauseRenderThread();
    record("R_RequestWorldSurfacePreparation");
    R_RequestWorldSurfacePreparation(false);
  }
  s.depthSortEnable = enable;
  s.depthSortRange = value(rdv.r_depthSortRange);
}

void stepColorMapCache() {
  record("color map cache");
  g_settings.colorMap = uint32_t(integer(rdv.r_colorMap));
}

void stepSubdivision() {
  record("subdivision");
  SettingsState& s = g_settings;
  const SubdivCache now{word(rdv.r_subdiv), word(rdv.r_subdivLimit), uint32_t(integer(rdv.r_adaptiveSubdiv)),
                        word(rdv.r_adaptiveSubdivBaseFactor), word(rdv.r_adaptiveSubdivPatchFactor)};
  if (!(now == s.subdiv)) pauseRenderThread();
  s.subdiv = now;
  s.uiBlurDstMode = integer(rdv.r_uiBlurDstMode);
}

void stepTessellation() {
  record("tessellation budgets");
  SettingsState& s = g_settings;
  const TessellationCache now{{word(rdv.r_offchipTessellationAllowed), word(rdv.r_offchipTessellationTfThreshold),
                               word(rdv.r_offchipTessellationWaveThreshold), word(rdv.r_patchCountAllowed),
                               word(rdv.r_subdivPatchCount), word(rdv.r_displacementPatchCount),
                               word(rdv.r_defaultPatchCount), word(rdv.r_lateAllocParamCacheAllowed),
                               word(rdv.r_lateAllocParamCacheSubdiv), word(rdv.r_lateAllocParamCacheDisplacement),
                               word(rdv.r_lateAllocParamCacheDefault)}};
  if (!(now == s.tessellation)) pauseRenderThread();
  s.tessellation = now;
}

void stepUavOverlap() {
  record("uav overlap");
  SettingsState& s = g_settings;
  const uint32_t overlap = on(rdv.r_uav_overlap) ? 1u : 0u;
  if (overlap != s.uavOverlap) pauseRenderThread();
  s.uavOverlap = overlap;
}

void stepLightingState() {
  record("lighting state");
  SettingsState& s = g_settings;
  const RLightingStateOmnvarHooks& h = g_omnvarHooks;
  // Looked up each frame until the map's table has it.
  if (s.lightingStateOmnvar < 0) {
    record("find lighting_state");
    s.lightingStateOmnvar = h.findOmnvarIndex ? h.findOmnvarIndex(R_LIGHTING_STATE_OMNVAR) : -1;
  }
  uint32_t base = 0, stored = 0;
  if (s.lightingStateOmnvar < 0 || !h.readOmnvarWords ||
      !h.readOmnvarWords(0, s.lightingStateOmnvar, &base, &stored)) {
    s.lightingStateKey = 0;
    s.lightingStateChanged = false;
    return;
  }
  const uint32_t key = base + stored;  // unsigned: the sum wraps, never overflows
  s.lightingStateChanged = key != s.lightingStateKey;
  s.lightingStateKey = key;
  if (s.lightingStateChanged) {
    record("R_ResetLightGridCache");
    R_ResetLightGridCache();
  }
}

// The override's sample at the dvar's point, when it applies this frame.
bool applyLookupOverride(const dvar* use, dvar* point, GfxLightGridLookupOverride* out) {
  if (!on(use) || !modified(point)) {
    out->active = false;
    return false;
  }
  R_LightGridOverrideCoords(point->current.vector, out->coords);
  const GfxLightGrid* grid = R_GetLightGrid();
  out->sample = GfxLightGridPoint{};
  if (grid) R_LightGridFindPoint(grid, out->coords[0], out->coords[1], out->coords[2], &out->sample);
  Dvar_ClearModified(point);
  out->active = true;
  return true;
}

void stepModelLightingOverride() {
  record("model lighting override");
  applyLookupOverride(rdv.r_useLightGridDefaultModelLightingLookup, rdv.r_lightGridDefaultModelLightingLookup,
                      &g_settings.modelOverride);
}

void stepFxLightingOverride() {
  record("fx lighting override");
  if (!applyLookupOverride(rdv.r_useLightGridDefaultFXLightingLookup, rdv.r_lightGridDefaultFXLightingLookup,
                           &g_settings.fxOverride))
    return;
  record("R_ResetLightGridCache");
  R_ResetLightGridCache();
  record("R_UpdateFxLightingLookup");
  R_UpdateFxLightingLookup();
}

}  // namespace

void R_SetLightingStateOmnvarHooks(const RLightingStateOmnvarHooks* hooks) {
  g_omnvarHooks = hooks ? *hooks : RLightingStateOmnvarHooks{nullptr, nullptr};
}

namespace {
const HookRecordRegistration R_LIGHTING_STATE_OMNVAR_HOOKS_RECORD{
    "RLightingStateOmnvarHooks", [] { return hookRecord(&g_omnvarHooks); },
    HOOK_MEMBERS(RLightingStateOmnvarHooks, HOOK_NEEDED(findOmnvarIndex), HOOK_NEEDED(readOmnvarWords))};
}  // namespace

void R_ApplyShadowOffsetPreset() {
  if (!takeModified(rdv.sm_polygonOffsetPreset)) return;
  const int32_t preset = integer(rdv.sm_polygonOffsetPreset);
  float scale = 4.0f, clamp = 0.0f;
  int32_t bias = 128;
  if (preset == 1) {
    clamp = 0.00005f;
  } else if (preset == 2) {
    scale = 2.0f;
    bias = 64;
  }
  record("set shadow offsets");
  if (rdv.sm_polygonOffsetScale) Dvar_SetFloat(rdv.sm_polygonOffsetScale, scale);
  if (rdv.sm_polygonOffsetBias) Dvar_SetInt(rdv.sm_polygonOffsetBias, bias);
  if (rdv.sm_polygonOffsetClamp) Dvar_SetFloat(rdv.sm_polygonOffsetClamp, clamp);
}

void R_ApplyRendererDvarChanges() {
  stepBackendFlags();
  stepSunSettings();
  stepTextureOverride();
  stepMissingLightGrid();
  stepSamplers();
  stepShadowPreset();
  stepShadowRasterizers();
  stepOutdoorFeather();
  stepDistortion();
  stepCodeTextureDefaults();
  stepDepthSort();
  stepColorMapCache();
  stepSubdivision();
  stepTessellation();
  stepUavOverlap();
  stepLightingState();
  stepModelLightingOverride();
  stepFxLightingOverride();
}

void R_LightGridOverrideCoords(const float* point, uint32_t* coords) {
  int32_t i[3];
  for (int k = 0; k < 3; ++k) {
    // A NaN takes the grid's centre: no comparison holds for it.
    const float v = point[k] == point[k] ? std::clamp(point[k], -131072.0f, 131072.0f) : 0.0f;
    i[k] = int32_t(std::floor(v));
  }
  coords[0] = uint32_t(i[0] + 0x20000) >> 5;
  coords[1] = uint32_t(i[1] + 0x20000) >> 5;
  coords[2] = uint32_t(i[2] + 0x20000) >> 6;
}

uint8_t R_GetBackendStateFlags() { return g_settings.backendFlags; }
bool R_IsTextureOverrideActive() { return g_settings.textureOverride; }
float R_GetDepthSortRange() { return g_settings.depthSortRange; }
int32_t R_GetUiBlurDstMode() { return g_settings.uiBlurDstMode; }
const float* R_GetOutdoorFeatherConstant() { return g_settings.outdoorFeather; }
bool R_IsDistortionEnabled() { return g_settings.distortionEnabled != 0; }
const float* R_GetDistortionParms() { return g_settings.distortionParms; }
uint32_t R_GetLightingStateKey() { return g_settings.lightingStateKey; }
bool R_LightingStateKeyChanged() { return g_settings.lightingStateChanged; }
int32_t R_GetLightingStateOmnvarIndex() { return g_settings.lightingStateOmnvar; }
const GfxLightGridLookupOverride* R_GetModelLightingLookupOverride() { return &g_settings.modelOverride; }
const GfxLightGridLookupOverride* R_GetFxLightingLookupOverride() { return &g_settings.fxOverride; }

void R_SetRendererSettingsTrace(bool on) { g_settings.tracing = on; }
uint32_t R_GetRendererSettingsTrace(const char* const** names) {
  if (names) *names = g_settings.trace;
  return g_settings.traceCount;
}
void R_ClearRendererSettingsTrace() {
  g_settings.traceCount = 0;
  g_settings.pauses = 0;
}
uint32_t R_GetRendererSettingsPauseCount() { return g_settings.pauses; }

void R_ResetRendererSettings() {
  const bool tracing = g_settings.tracing;
  g_settings = SettingsState{};
  g_settings.lightingStateOmnvar = -1;
  g_settings.tracing = tracing;
}
