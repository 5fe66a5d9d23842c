// The backend draw context: source-state set-up, the view modes and their
// matrices, the viewport constants, matrix write access, per-object
// constant uploads and the small unbind operations.
#include "renderer/back/draw/r_draw_context.h"

#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_cinematic.h"

std::atomic<uint64_t> g_sourceVersionStamps{0};

namespace {

constexpr float TWO_PI = 6.28318530717958647692f;
// The game-time constant's last component wraps twice a day of seconds, so
// that shaders keep float precision in long sessions.
constexpr double GAME_TIME_WRAP_SECONDS = 43200.0;
// Model-colour classes of materials whose effect colour resets to white.
constexpr uint32_t WHITE_MODEL_COLOR_CLASSES[] = {2, 4, 6, 8, 10, 12, 26, 28, 30};

GfxDeviceStateDefaults g_defaults{};

void bumpGroup(GfxSourceState* s, uint32_t g) { R_RaiseMatrixVersion(s, g); }

uint32_t baseIdOf(uint32_t group) { return R_CODE_MATRIX_FIRST + group * R_CODE_MATRIX_VARIANTS; }
Mat44& baseSlot(GfxSourceState* s, uint32_t group) { return s->matrices[group * R_CODE_MATRIX_VARIANTS]; }

// Sets a vector and raises its version whether or not it changed: the
// mode switches and viewport constants always count as new.
void forceConstant(GfxSourceState* s, uint32_t id, float x, float y, float z, float w) {
  float* v = s->input.consts[id];
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_RaiseConstVersion(s, id);
}

void setRows(Mat44 m, const float rows[4][4]) { std::memcpy(m, rows, sizeof(Mat44)); }

// World matrix 0 becomes the identity (translated by -eye in 3D).
void identityWorld(GfxSourceState* s, const float* eye) {
  Mat44& world = baseSlot(s, R_MATRIX_GROUP_WORLD);
  MatrixIdentity44(world);
  if (eye)
    for (int c = 0; c < 3; ++c) world[3][c] = -eye[c];
  s->constVersions[baseIdOf(R_MATRIX_GROUP_WORLD)] = s->matrixVersions[R_MATRIX_GROUP_WORLD];
  s->currentPlacement = nullptr;
}

void bumpViewGroups(GfxSourceState* s) {
  for (uint32_t g : {0u, 1u, 2u, 7u, 9u, 10u, 11u}) bumpGroup(s, g);
}

void setEyeRelativeIdentityWorld(GfxSourceState* s) {
  bumpViewGroups(s);
  identityWorld(s, s->eyeOrigin);
  R_SetCodeConstant(s, CONST_SRC_CODE_EYEOFFSET, s->eyeOrigin[0], s->eyeOrigin[1], s->eyeOrigin[2], 0.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_WORLD_MATRIX_EYE_OFFSET, 0.0f, 0.0f, 0.0f, 0.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX_EYE_OFFSET, 0.0f, 0.0f, 0.0f, 0.0f);
  s->eyeRelativeWorldSet = 0;
}

void setOrtho(GfxSourceState* s, const int16_t* rect, bool passDepth) {
  const float w = rect[2] ? float(rect[2]) : 1.0f;
  const float h = rect[3] ? float(rect[3]) : 1.0f;
  GfxViewParms& v = s->viewParms;
  MatrixIdentity44(v.viewMatrix);
  const float depthRow[4] = {0.0f, 0.0f, passDepth ? 1.0f : 0.0f, 0.0f};
  const float rows[4][4] = {{2.0f / w, 0.0f, 0.0f, 0.0f},
                            {0.0f, -2.0f / h, 0.0f, 0.0f},
                            {depthRow[0], depthRow[1], depthRow[2], depthRow[3]},
                            {-1.0f, 1.0f, passDepth ? 0.0f : 1.0f, 1.0f}};
  setRows(v.projectionMatrix, rows);
  setRows(v.viewProjectionMatrix, rows);
  std::memset(v.inverseViewProjectionMatrix, 0, sizeof(Mat44));
  bumpViewGroups(s);
  identityWorld(s, nullptr);
}

void enterScreenSpace(GfxSourceState* s, uint32_t mode, bool passDepth, bool resetPrevious) {
  int16_t rect[4];
  R_GetViewportRect(s, rect);
  s->flags |= R_SOURCE_FLAG_VIEWPORT_DIRTY;
  s->viewMode = mode;
  setOrtho(s, rect, passDepth);
  s->eyeOrigin[0] = s->eyeOrigin[1] = s->eyeOrigin[2] = 0.0f;
  s->eyeOrigin[3] = 1.0f;
  R_SetCodeConstant(s, CONST_SRC_CODE_EYEOFFSET, 0.0f, 0.0f, 0.0f, 1.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_WORLD_MATRIX_EYE_OFFSET, 0.0f, 0.0f, 0.0f, 1.0f);
  if (resetPrevious) {
    s->prevEyeOrigin[0] = s->prevEyeOrigin[1] = s->prevEyeOrigin[2] = 0.0f;
    s->prevEyeOrigin[3] = 1.0f;
    R_SetCodeConstant(s, CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX_EYE_OFFSET, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  s->eyeRelativeWorldSet = 0;
}

template <typename T, size_t N>
void emptyRange(GfxDirtyRange& r, T* const (&)[N]) {
  r = {int32_t(N), -1};
}
void emptyRange(GfxDirtyRange& r, uint32_t slots) { r = {int32_t(slots), -1}; }

}  // namespace

void R_SetDeviceStateDefaults(const GfxDeviceStateDefaults* defaults) {
  g_defaults = defaults ? *defaults : GfxDeviceStateDefaults{};
}
const GfxDeviceStateDefaults* R_GetDeviceStateDefaults() { return &g_defaults; }

// ===========================================================================
// Source state
// ===========================================================================

namespace {
// A code vector no one has set: each copy of the input starts with all of
// them so, save those a view's copy keeps.
struct UnknownVectors {
  alignas(16) float v[R_CODE_VECTOR_COUNT][4];
  constexpr UnknownVectors() : v{} {
    for (auto& x : v) x[0] = x[1] = x[2] = FLT_MAX, x[3] = 0.0f;
  }
};
constexpr UnknownVectors UNKNOWN_VECTORS{};
}  // namespace

void R_InitSourceState(GfxSourceState* s, const GfxCodeInput* input, bool perView) {
  // Every draw list starts one: the record is cleared around the input,
  // which is then written whole, and from the template (whose vectors all
  // start unknown) the vectors come from the table of unknown ones, in
  // one copy rather than one store of each of their floats.
  auto* bytes = reinterpret_cast<uint8_t*>(s);
  constexpr size_t inputAt = offsetof(GfxSourceState, input), inputEnd = inputAt + sizeof(GfxCodeInput);
  constexpr size_t vectors = sizeof(GfxCodeInput::consts);
  static_assert(offsetof(GfxCodeInput, consts) == 0, "the vectors lead the input");
  std::memset(bytes, 0, inputAt);
  std::memset(bytes + inputEnd, 0, sizeof(*s) - inputEnd);
  const bool copied = input != R_GetCodeInputTemplate();
  if (copied) {
    std::memcpy(&s->input, input, sizeof(GfxCodeInput));
  } else {
    std::memcpy(s->input.consts, UNKNOWN_VECTORS.v, vectors);
    std::memcpy(bytes + inputAt + vectors, reinterpret_cast<const uint8_t*>(input) + vectors,
                sizeof(GfxCodeInput) - vectors);
  }
  // The cinematic planes come from the last hand-over of the backend frame
  // (the template keeps the table's black for a slot that holds nothing).
  GfxImage* cinematic[R_CINEMATIC_IMAGE_COUNT];
  R_GetPublishedCinematicImages(cinematic);
  for (int32_t i = 0; i < R_CINEMATIC_IMAGE_COUNT; ++i)
    if (cinematic[i]) s->input.codeImages[TEXTURE_SRC_CODE_CINEMATIC_Y + i] = cinematic[i];
  for (auto& suite : s->targetSuites)
    for (uint32_t& id : suite) id = R_RENDERTARGET_NONE;
  for (uint32_t id = 0; copied && id < R_CODE_VECTOR_COUNT; ++id) {
    if (id >= R_CODE_FIRST_KEPT_VECTOR && R_CodeConstantUpdateClass(id) == R_CODE_CLASS_COPIED)
      s->constVersions[id] = 1;
    else
      std::memcpy(s->input.consts[id], UNKNOWN_VECTORS.v[id], sizeof(s->input.consts[id]));
  }
  s->flags = perView ? R_SOURCE_FLAG_SCENE_DEPTH_RANGE : 0;
  s->useTessellatedTechniques = 0;
  s->samplerFilterCap = R_SAMPLER_FILTER_NO_CAP;
  const uint64_t stamp = R_NewVersionStamp();
  for (uint64_t& b : s->versionStamps) b = stamp;
  if (s->input.viewFlags & R_VIEW_FLAG_FLOAT_Z_COPY) {
    const GfxRenderTarget* copy = R_GetRenderTarget(R_RENDERTARGET_FLOAT_Z_COPY);
    s->input.codeImages[TEXTURE_SRC_CODE_FLOATZ] = copy ? copy->image : nullptr;
  }
  R_CodeSlotsChanged(s);
}

void R_SetupSourceStateForView(GfxSourceState* s, const GfxBackendViewParms* parms, const GfxViewInfo* view,
                               const GfxViewParms* eyeOffsetSource) {
  s->viewParmsCopy = parms ? *parms : GfxBackendViewParms{};
  s->viewInfo = view;
  s->eyeOffsetSource = eyeOffsetSource;
  s->viewMode = R_VIEW_MODE_NONE;
  R_Set3DMode(s);
  const GfxBackendViewParms& p = s->viewParmsCopy;
  R_SetGameTimeConstant(s, p.time);
  R_SetScriptParmsConstant(s, 0.0f);
  // The identity colour matrix.
  R_SetCodeConstant(s, CONST_SRC_CODE_COLOR_MATRIX_R, 1.0f, 0.0f, 0.0f, 0.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_COLOR_MATRIX_G, 0.0f, 1.0f, 0.0f, 0.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_COLOR_MATRIX_B, 0.0f, 0.0f, 1.0f, 0.0f);
  R_SetGenericMaterialData(s, 0);
  R_SetNearPlaneConstants(s);
  if (view)
    for (uint32_t k = 0; k < 6; ++k) R_SetCodeConstantVec(s, CONST_SRC_CODE_UI3D_UV_SETUP_0 + k, &view->ui3dParms[4 * k]);
  s->input.codeImages[TEXTURE_SRC_CODE_SHADOWMAP_SUN] = p.sunShadowMap;
  s->input.codeImages[TEXTURE_SRC_CODE_TRANS_SHADOWMAP_SUN] = p.transSunShadowMap;
  R_CodeSlotsChanged(s);
  for (uint32_t k = 0; k < 3; ++k)
    R_SetCodeConstant(s, CONST_SRC_CODE_SUN_SHADOWMAP_PIXEL_ADJUST_ARRAY_0 + k, p.sunShadowPixelAdjust[0],
                      p.sunShadowPixelAdjust[1], 0.0f, 0.0f);
  R_SetCodeConstantVec(s, CONST_SRC_CODE_SUN_SHADOWMAP_CASCADE_V_CLAMP, p.sunShadowCascadeVClamp);
  R_SetCodeConstantVec(s, CONST_SRC_CODE_SUN_SHADOWMAP_NEAR_FAR_PLANE, p.sunShadowNearFarPlane);
  // Subsurface scattering is available once its targets exist.
  const GfxRenderTarget* specular = R_GetRenderTarget(R_RENDERTARGET_SCENE_SPECULAR);
  if (specular && specular->image)
    R_SetCodeConstant(s, CONST_SRC_CODE_SSS_MRT_OFF_SHADER_OFF, R_IsSssStencilMode(s->depthStencilMode) ? 0.0f : 1.0f,
                      0.0f, 0.0f, 0.0f);
  else
    R_SetCodeConstant(s, CONST_SRC_CODE_SSS_MRT_OFF_SHADER_OFF, 1.0f, 1.0f, 0.0f, 0.0f);
}

void R_SetViewportConstants(GfxSourceState* s, const int16_t* rect) {
  s->flags &= uint8_t(~(R_SOURCE_FLAG_VIEWPORT_DIRTY | R_SOURCE_FLAG_VIEWPORT_SET));
  const float tw = float(int16_t(s->targetWidth)), th = float(int16_t(s->targetHeight));
  if (tw == 0.0f || th == 0.0f) return;
  const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  forceConstant(s, CONST_SRC_CODE_RENDER_TARGET_SIZE, tw, th, 1.0f / tw, 1.0f / th);
  forceConstant(s, CONST_SRC_CODE_CLIP_SPACE_LOOKUP_SCALE, 0.5f * w / tw, -0.5f * h / th, 0.0f, 1.0f);
  forceConstant(s, CONST_SRC_CODE_CLIP_SPACE_LOOKUP_OFFSET, 0.5f * w / tw + x / tw, 0.5f * h / th + y / th, 0.0f,
                0.0f);
}

void R_Set3DMode(GfxSourceState* s) {
  if (s->viewMode == R_VIEW_MODE_3D) return;
  s->viewMode = R_VIEW_MODE_3D;
  if (s->viewInfo) s->viewParms = s->viewInfo->viewParms;
  s->depthHackProjectionTerm = s->viewParms.depthHackNear;
  for (int c = 0; c < 3; ++c) s->eyeOrigin[c] = s->viewParms.origin[c];
  s->eyeOrigin[3] = 1.0f;
  if (s->eyeOffsetSource) {
    for (int c = 0; c < 3; ++c) s->prevEyeOrigin[c] = s->eyeOffsetSource->origin[c];
    s->prevEyeOrigin[3] = 1.0f;
  } else {
    std::memcpy(s->prevEyeOrigin, s->eyeOrigin, sizeof(s->eyeOrigin));
  }
  setEyeRelativeIdentityWorld(s);
}

void R_Set2DMode(GfxSourceState* s) {
  if (s->viewMode == R_VIEW_MODE_2D) return;
  enterScreenSpace(s, R_VIEW_MODE_2D, false, true);
}

void R_Set2DDepthMode(GfxSourceState* s) {
  if (s->viewMode == R_VIEW_MODE_2D_DEPTH) return;
  enterScreenSpace(s, R_VIEW_MODE_2D_DEPTH, true, false);
}

void R_Set2DModeWithRect(GfxSourceState* s, const int16_t* rect) {
  s->flags |= R_SOURCE_FLAG_VIEWPORT_DIRTY;
  s->viewMode = R_VIEW_MODE_2D;
  setOrtho(s, rect, false);
}

void R_MarkObjectMatrixWritten(GfxSourceState* s, uint32_t n) {
  if (n >= R_OBJECT_MATRIX_SETS) return;
  const uint32_t g = R_MATRIX_GROUP_WORLD + 3 * n;
  bumpGroup(s, g);
  bumpGroup(s, g + 1);
  bumpGroup(s, g + 2);
  if (n == 0) bumpGroup(s, R_MATRIX_GROUP_WORLD_OUTDOOR_LOOKUP);
  s->constVersions[baseIdOf(g)] = s->matrixVersions[g];
}

float* R_GetWorldMatrixForWrite(GfxSourceState* s) { return R_GetObjectMatrixForWrite(s, 0); }

float* R_GetObjectMatrixForWrite(GfxSourceState* s, uint32_t index) {
  if (index >= R_OBJECT_MATRIX_SETS) return nullptr;
  R_MarkObjectMatrixWritten(s, index);
  // Whoever writes the world matrix now, it no longer follows the placement
  // the draw routines last set it from.
  if (index == 0) s->currentPlacement = nullptr;
  return &baseSlot(s, R_MATRIX_GROUP_WORLD + 3 * index)[0][0];
}

float* R_GetPrevWorldMatrixForWrite(GfxSourceState* s) {
  bumpGroup(s, R_MATRIX_GROUP_PREV_FRAME_WORLD);
  s->constVersions[baseIdOf(R_MATRIX_GROUP_PREV_FRAME_WORLD)] = s->matrixVersions[R_MATRIX_GROUP_PREV_FRAME_WORLD];
  return &baseSlot(s, R_MATRIX_GROUP_PREV_FRAME_WORLD)[0][0];
}

void R_SetShadowLookupMatrix(GfxSourceState* s, const float* matrix, uint32_t index) {
  if (index >= 4) return;
  std::memcpy(s->shadowLookupInput[index], matrix, sizeof(Mat44));
  bumpGroup(s, R_MATRIX_GROUP_SHADOW_LOOKUP + index);
}

void R_SetNearPlaneConstants(GfxSourceState* s) {
  const Mat44& m = s->viewParms.inverseViewProjectionMatrix;
  const float d = m[2][3] + m[3][3];
  // A screen-space block has no inverse: the plane collapses to the eye.
  const float k = d != 0.0f ? 1.0f / d : 0.0f;
  const float* e = s->eyeOrigin;
  R_SetCodeConstant(s, CONST_SRC_CODE_NEARPLANE_ORG, (m[2][0] + m[3][0]) * k - e[0], (m[2][1] + m[3][1]) * k - e[1],
                    (m[2][2] + m[3][2]) * k - e[2], 0.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_NEARPLANE_DX, 2.0f * k * m[0][0], 2.0f * k * m[0][1], 2.0f * k * m[0][2], 0.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_NEARPLANE_DY, -2.0f * k * m[1][0], -2.0f * k * m[1][1], -2.0f * k * m[1][2],
                    0.0f);
}

void R_SetGameTimeConstant(GfxSourceState* s, float t) {
  const float f = t - std::floor(t);
  const float wrapped = float(std::fmod(double(t), GAME_TIME_WRAP_SECONDS));
  R_SetCodeConstant(s, CONST_SRC_CODE_GAMETIME, std::sin(TWO_PI * f), std::cos(TWO_PI * f), f, wrapped);
}

void R_SetScriptParmsConstant(GfxSourceState* s, float v) {
  // The loaded world's probe-luminance switch is not kept by this
  // renderer's worlds: the luminance term stays off.
  const bool probeLuminance = false && rdv.r_reflectionProbeNmlLuminance &&
                              rdv.r_reflectionProbeNmlLuminance->current.enabled;
  R_SetCodeConstant(s, CONST_SRC_CODE_SCRIPT_PARMS, v, v, v, probeLuminance ? 1.0f : 0.0f);
  s->lastScriptParm = v;
}

void R_SetGenericMaterialData(GfxSourceState* s, uint32_t c) {
  const float scale =
      (rdv.r_globalGenericMaterialScale ? rdv.r_globalGenericMaterialScale->current.value : 1.0f) / 255.0f;
  R_SetCodeConstant(s, CONST_SRC_CODE_GENERIC_MATERIAL_DATA, float((c >> 24) & 0xFF) * scale,
                    float((c >> 16) & 0xFF) * scale, float((c >> 8) & 0xFF) * scale, float(c & 0xFF) * scale);
  s->lastModelColor = c;
}

void R_ResetEffectModelColor(GfxSourceState* s, uint32_t modelColorClass) {
  s->techniqueFlags &= ~R_TECH_FLAG_OWN_MODEL_COLOR;
  for (uint32_t c : WHITE_MODEL_COLOR_CLASSES) {
    if (c != modelColorClass) continue;
    forceConstant(s, CONST_SRC_CODE_EFFECT_MODEL_COLOR, 1.0f, 1.0f, 1.0f, 1.0f);
    forceConstant(s, CONST_SRC_CODE_EFFECT_MODEL_COLOR_EMISSIVE, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
}

// ===========================================================================
// Device state
// ===========================================================================

namespace {
// The pass-buffer cache holds most of a record, and a record reset or
// copied per scope has seldom drawn with more than a few passes. An entry
// that names no pass is all zero in every record made zero (a look-up,
// which names its pass, is the only write to an entry; a reset and a copy
// keep it so), and no read of an entry looks past a pass it does not name:
// the clear and the copy stop after the last entry that names one.
std::byte* bytesOf(void* p) { return static_cast<std::byte*>(p); }
const std::byte* bytesOf(const void* p) { return static_cast<const std::byte*>(p); }

// Bytes from the record's start to the end of its last entry in use (to
// the cache's start when none is).
size_t inUseBytes(const GfxDeviceState* d) {
  uint32_t used = R_PASS_BUFFER_CACHE_SIZE;
  while (used && !d->passBuffers[used - 1].pass) --used;
  return size_t(bytesOf(d->passBuffers + used) - bytesOf(d));
}
size_t cacheEndBytes(const GfxDeviceState* d) {
  return size_t(bytesOf(d->passBuffers + R_PASS_BUFFER_CACHE_SIZE) - bytesOf(d));
}

// The record's defaults, as a reset leaves them whether or not it has a
// context: all zero but the cached constant keys (all ones: invalid).
void clearRecord(GfxDeviceState* d) {
  const size_t cacheEnd = cacheEndBytes(d);
  std::memset(static_cast<void*>(d), 0, inUseBytes(d));
  std::memset(bytesOf(d) + cacheEnd, 0, sizeof(*d) - cacheEnd);
  for (GfxArgCategory& c : d->categories) std::memset(c.cacheKeys, 0xFF, sizeof(c.cacheKeys));
}
}  // namespace

void R_CopyDeviceState(GfxDeviceState* to, const GfxDeviceState* from) {
  if (to == from) return;
  // Past the source's last entry in use its entries are zero; the
  // destination's are past its own.
  const size_t fromUsed = inUseBytes(from), cacheEnd = cacheEndBytes(from);
  if (fromUsed == cacheEnd) {
    std::memcpy(static_cast<void*>(to), from, sizeof(*from));
    return;
  }
  const size_t toUsed = inUseBytes(to);
  std::memcpy(static_cast<void*>(to), from, fromUsed);
  if (toUsed > fromUsed) std::memset(bytesOf(to) + fromUsed, 0, toUsed - fromUsed);
  std::memcpy(bytesOf(to) + cacheEnd, bytesOf(from) + cacheEnd, sizeof(*from) - cacheEnd);
}

void R_SendDeviceStateDefaults(ID3D11DeviceContext* context) {
  if (!context) return;
  // The state objects (R_ResetStateObjects on a record at its defaults:
  // blend factor all ones, every sample, stencil reference 0).
  const float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  context->RSSetState(nullptr);
  context->OMSetBlendState(nullptr, blendFactor, 0xFFFFFFFFu);
  context->OMSetDepthStencilState(R_GetDefaultDepthStencilState(), 0);
  // Triangle lists.
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // No shaders.
  context->VSSetShader(nullptr, nullptr, 0);
  context->HSSetShader(nullptr, nullptr, 0);
  context->DSSetShader(nullptr, nullptr, 0);
  context->PSSetShader(nullptr, nullptr, 0);
  // Every sampler slot on the default sampler.
  ID3D11SamplerState* samplers[R_PS_SAMPLER_SLOTS];
  for (ID3D11SamplerState*& s : samplers) s = g_defaults.defaultSampler;
  context->VSSetSamplers(0, R_VS_SAMPLER_SLOTS, samplers);
  context->DSSetSamplers(0, R_DS_SAMPLER_SLOTS, samplers);
  context->PSSetSamplers(0, R_PS_SAMPLER_SLOTS, samplers);
  // No scissor (a cleared record's scissor is never the whole target).
  const D3D11_RECT r{0, 0, R_NO_SCISSOR_EXTENT, R_NO_SCISSOR_EXTENT};
  context->RSSetScissorRects(1, &r);
  // The buffers every draw may read.
  context->HSSetConstantBuffers(5, 1, &g_defaults.subdomainMapping);
  const RDynamicBuffers* dynamic = R_GetDynamicBuffers();
  ID3D11Buffer* instances[2] = {dynamic ? dynamic->instanceTransforms : nullptr,
                                dynamic ? dynamic->instanceLighting : nullptr};
  context->VSSetConstantBuffers(6, 2, instances);
}

void R_ResetDeviceState(GfxDeviceState* d) {
  ID3D11DeviceContext* context = d->context;
  // 1. The record's defaults.
  clearRecord(d);
  d->context = context;
  d->depthRangeMode = -1;
  d->depthRange[0] = 0.0f;
  d->depthRange[1] = 1.0f;
  d->renderTarget = R_RENDERTARGET_NONE;
  d->renderTargetSet = R_RENDERTARGET_SET_NONE;
  for (uint32_t& id : d->suiteTargets) id = R_RENDERTARGET_NONE;
  R_ResetBlendFactor(d);
  if (!context) return;
  // 2. What is bound with a context: the default depth-stencil state,
  // triangle lists, every sampler slot on the default sampler, nothing
  // pending, no scissor; the next stream and pixel shader always bind.
  d->depthStencilState = R_GetDefaultDepthStencilState();
  d->topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  std::memset(d->vsSamplers, R_DEFAULT_SAMPLER_INDEX, sizeof(d->vsSamplers));
  std::memset(d->dsSamplers, R_DEFAULT_SAMPLER_INDEX, sizeof(d->dsSamplers));
  std::memset(d->psSamplers, R_DEFAULT_SAMPLER_INDEX, sizeof(d->psSamplers));
  emptyRange(d->vsSamplerDirty, R_VS_SAMPLER_SLOTS);
  emptyRange(d->dsSamplerDirty, R_DS_SAMPLER_SLOTS);
  emptyRange(d->psSamplerDirty, R_PS_SAMPLER_SLOTS);
  emptyRange(d->vsTextureDirty, d->vsTextures);
  emptyRange(d->dsTextureDirty, d->dsTextures);
  emptyRange(d->psTextureDirty, d->psTextures);
  for (GfxVertexStream& s : d->streams) s.buffer = reinterpret_cast<ID3D11Buffer*>(~uintptr_t(0));
  d->pixelShader = reinterpret_cast<const void*>(~uintptr_t(0));
  const int16_t none[4] = {0, 0, int16_t(R_NO_SCISSOR_EXTENT), int16_t(R_NO_SCISSOR_EXTENT)};
  std::memcpy(d->scissor, none, sizeof(none));
  // 3. The same to the context.
  R_SendDeviceStateDefaults(context);
}

namespace {
void upload(GfxDeviceState* d, ID3D11Buffer* buffer, const void* data, uint32_t size) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(d->context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped.pData) return;
  std::memcpy(mapped.pData, data, size);
  d->context->Unmap(buffer, 0);
}
}  // namespace

void R_UploadObjectConstants(GfxDeviceState* d, ID3D11Buffer* buffer, const void* data, uint32_t size) {
  if (!d->context || !buffer) return;
  GfxArgCategory& prim = d->categories[0];
  if (prim.vertexPixelBuffer != buffer) {
    d->context->VSSetConstantBuffers(0, 1, &buffer);
    prim.vertexPixelBuffer = buffer;
  }
  upload(d, buffer, data, size);
}

void R_UploadObjectConstantsTess(GfxDeviceState* d, ID3D11Buffer* buffer, const void* data, uint32_t size) {
  if (!d->context || !buffer) return;
  GfxArgCategory& prim = d->categories[0];
  if (prim.vertexPixelBuffer != buffer) {
    d->context->VSSetConstantBuffers(0, 1, &buffer);
    prim.vertexPixelBuffer = buffer;
  }
  if (prim.hullDomainBuffer != buffer) {
    d->context->HSSetConstantBuffers(0, 1, &buffer);
    d->context->DSSetConstantBuffers(0, 1, &buffer);
    prim.hullDomainBuffer = buffer;
  }
  upload(d, buffer, data, size);
}

void R_UploadObjectConstants80(GfxDeviceState* d, ID3D11Buffer* buffer, const void* data) {
  R_UploadObjectConstants(d, buffer, data, R_OBJECT_CONSTANTS_SMALL);
}
void R_UploadObjectConstants128(GfxDeviceState* d, ID3D11Buffer* buffer, const void* data) {
  R_UploadObjectConstants(d, buffer, data, R_OBJECT_CONSTANTS_LARGE);
}

void R_UnbindTextureEverywhere(GfxDeviceState* d, const GfxImage* image) {
  if (!image || !image->view || !d->context) return;
  ID3D11ShaderResourceView* const view = image->view;
  ID3D11ShaderResourceView* const null = nullptr;
  for (uint32_t i = 0; i < R_VS_TEXTURE_SLOTS; ++i)
    if (d->vsTextures[i] == view) d->vsTextures[i] = nullptr, d->context->VSSetShaderResources(i, 1, &null);
  for (uint32_t i = 0; i < R_DS_TEXTURE_SLOTS; ++i)
    if (d->dsTextures[i] == view) d->dsTextures[i] = nullptr, d->context->DSSetShaderResources(i, 1, &null);
  for (uint32_t i = 0; i < R_PS_TEXTURE_SLOTS; ++i)
    if (d->psTextures[i] == view) d->psTextures[i] = nullptr, d->context->PSSetShaderResources(i, 1, &null);
  R_DeviceSlotsChanged(d);
  R_FlushDeviceSlots(d);
}

void R_UnbindRenderTargets(GfxDrawContext c) {
  if (c.device->context) c.device->context->OMSetRenderTargets(0, nullptr, nullptr);
  c.device->renderTarget = R_RENDERTARGET_NONE;
}

void R_UnbindRenderTargetIfCurrent(GfxDrawContext c, uint32_t target) {
  GfxDeviceState* d = c.device;
  if (d->renderTarget != target) return;
  if (d->appliedStateBits[0] & R_STATE0_SRGB_WRITE) {
    // Back to the plain colour view before letting go, as the sRGB switch
    // would, so the next bind starts from the linear view.
    d->appliedStateBits[0] &= ~R_STATE0_SRGB_WRITE;
    const GfxRenderTarget* rt = R_GetRenderTarget(target);
    if (rt && d->context) {
      ID3D11RenderTargetView* plain = rt->colourView;
      d->context->OMSetRenderTargets(1, &plain, rt->depthView);
    }
  }
  c.source->targetViewportKind = 0;
  if (d->context) d->context->OMSetRenderTargets(0, nullptr, nullptr);
  d->renderTarget = R_RENDERTARGET_NONE;
  d->renderTargetSet = R_RENDERTARGET_SET_NONE;
  c.source->viewMode = R_VIEW_MODE_NONE;
  c.source->flags |= R_SOURCE_FLAG_VIEWPORT_DIRTY;
}

bool R_IsSssStencilMode(uint32_t mode) { return mode == 1 || mode == 4 || mode == 6; }
