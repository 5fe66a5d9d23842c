// Model ambient occlusion and the post-opaque composite.
#include "renderer/back/post/r_post_opaque.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_hemi_ao.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_mdao.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"

namespace {

// State kept between calls: one fog record per view, reached through R_GetViewAoFog, and the
// sampler the third model-AO compute pass binds. The sampler is an owned COM reference, created by
// R_CreateMdaoSampler and dropped by R_ReleaseMdaoSampler.
struct PostOpaque {
  GfxAoFogInputs fog[R_MAX_FRAME_VIEWS];
  ID3D11SamplerState* mdaoSampler;
};
PostOpaque g_post{};

struct IndexName {
  uint32_t index;
  const char* name;
};
// The index is a sum of parts: 0 to 2 for the AO value, 4 for normal fog or 8 for sun-direction
// fog, 16 for "_hf" and 32 for "_fsf". So 37 = 1 + 4 + 32 is low-quality AO with normal fog and
// "_fsf". Sun-direction fog has no "_fsf" rows because R_PostOpaqueMaterialIndex adds 32 for
// normal fog alone. A new part needs both a row here and a term there.
constexpr IndexName COMPOSITE_MATERIALS[20] = {
    {1, "postopaquefx_ssaolq"},
    {2, "postopaquefx_ssaohq"},
    {4, "postopaquefx_fog"},
    {5, "postopaquefx_ssaolq_fog"},
    {6, "postopaquefx_ssaohq_fog"},
    {8, "postopaquefx_dfog"},
    {9, "postopaquefx_ssaolq_dfog"},
    {10, "postopaquefx_ssaohq_dfog"},
    {20, "postopaquefx_fog_hf"},
    {21, "postopaquefx_ssaolq_fog_hf"},
    {22, "postopaquefx_ssaohq_fog_hf"},
    {24, "postopaquefx_dfog_hf"},
    {25, "postopaquefx_ssaolq_dfog_hf"},
    {26, "postopaquefx_ssaohq_dfog_hf"},
    {36, "postopaquefx_fog_fsf"},
    {37, "postopaquefx_ssaolq_fog_fsf"},
    {38, "postopaquefx_ssaohq_fog_fsf"},
    {52, "postopaquefx_fog_hf_fsf"},
    {53, "postopaquefx_ssaolq_fog_hf_fsf"},
    {54, "postopaquefx_ssaohq_fog_hf_fsf"},
};

// Compared with the distance at which exponential fog has let half the light through. Transmission
// exp(-d * x) is one half at x = LN2 / d, so a density of 0.0001 gives about 6931, well under this
// limit, and picks an "_hf" material.
constexpr float FOG_HALF_DISTANCE_LIMIT = 99000.0f;
constexpr float FOG_START_LIMIT = 8910.0f;
constexpr float LN2 = 0.69314718f;

const GfxViewInfo* infoOf(const GfxScenePassView* v) { return v ? v->info : nullptr; }

// Swaps a scene or frame buffer target for its alias without depth. Any other value passes through
// unchanged, an alias included, so applying it twice does no harm.
uint32_t noDepthAlias(uint32_t target) {
  switch (target) {
    case R_RENDERTARGET_FRAME_BUFFER: return R_RENDERTARGET_FRAME_BUFFER_NODEPTH;
    case R_RENDERTARGET_SCENE: return R_RENDERTARGET_SCENE_NODEPTH;
    case R_RENDERTARGET_SCENE_PINGPONG: return R_RENDERTARGET_SCENE_PINGPONG_NODEPTH;
    default: return target;
  }
}

// Sums the three axis rows weighted by the components of v: (0, 0, 1) gives axis[2] itself. The
// output must not overlap v, since v is read again after out[0] has been written.
void rotate(const float (*axis)[3], const float* v, float* out) {
  for (int32_t k = 0; k < 3; ++k) out[k] = v[0] * axis[0][k] + v[1] * axis[1][k] + v[2] * axis[2][k];
}

// The pending surface is ended before the target changes, so that it is drawn with the target it
// was built for. Without a device context the source state still gets its viewport and view
// rectangle, but no target is bound.
void bindTarget(GfxDrawContext c, uint32_t target) {
  if (!c.source) return;
  R_EndBatchSurface();
  R_SetTargetViewport(c.source, target);
  if (c.device && c.device->context) R_SetRenderTarget(c, target);
  R_SetFullTargetViewRect(c.source);
}

// Null when there is no built-in of that name; R_DrawMdao checks for that before it dispatches.
const GfxComputeShader* computeShader(const char* name) {
  return static_cast<const GfxComputeShader*>(R_FindBuiltinComputeShader(name));
}

}  // namespace

// ---- fog -------------------------------------------------------------------

namespace {

// fog: CONST_SRC_CODE_FOG, sun: CONST_SRC_CODE_FOG_SUN_CONSTS, dir:
// CONST_SRC_CODE_FOG_SUN_DIR (null: no fog).
GfxAoFogInputs readFog(const float* fog, const float* sun, const float* dir) {
  // The defaults describe no fog: parameters (0, 1, 0, 0), zero density and a plane facing along
  // the third axis. With a null fog pointer they are returned as they are, and sun and dir are not
  // read.
  GfxAoFogInputs f{};
  f.sunFogParams[1] = 1.0f;
  f.plane[2] = 1.0f;
  if (!fog) return f;
  f.density = -fog[2];
  // The constant holds density times start, so the start is recovered by division: -0.001 and 0.5
  // give density 0.001 and start 500. A density of zero or less skips the division and leaves the
  // start at 0.
  f.start = f.density > 0.0f ? fog[3] / f.density : 0.0f;
  std::memcpy(f.sunFogParams, fog, sizeof(f.sunFogParams));
  f.sunFogDensity = -sun[0];
  std::memcpy(f.sunFogDirection, dir, sizeof(f.sunFogDirection));
  return f;
}

}  // namespace

// Expects the full table of code constants, indexed by the constants' own ids. The sunFog flag
// comes out false in either case, so a caller with sun-direction fog sets it afterwards.
void R_ReadAoFogInputs(const float (*k)[4], GfxAoFogInputs* out) {
  *out = k ? readFog(k[CONST_SRC_CODE_FOG], k[CONST_SRC_CODE_FOG_SUN_CONSTS], k[CONST_SRC_CODE_FOG_SUN_DIR])
           : readFog(nullptr, nullptr, nullptr);
}

void R_ReadViewAoFog(const GfxViewInfo* info, GfxAoFogInputs* out) {
  if (!info) {
    *out = readFog(nullptr, nullptr, nullptr);
    return;
  }
  // The view stores just the fog range of the constants, beginning at R_FOG_CONST_FIRST, so the
  // ids are rebased before indexing.
  const float (*c)[4] = info->setup.fogConstants;
  *out = readFog(c[CONST_SRC_CODE_FOG - R_FOG_CONST_FIRST], c[CONST_SRC_CODE_FOG_SUN_CONSTS - R_FOG_CONST_FIRST],
                 c[CONST_SRC_CODE_FOG_SUN_DIR - R_FOG_CONST_FIRST]);
  // Must follow readFog, which returns a fresh record with the flag cleared.
  out->sunFog = info->setup.sunDirFog != 0;
}

// The flag decides which values are looked at. Sun-direction fog is on when its parameters differ
// from (0, 1, 0, 0) in at least one component, whatever its density; normal fog is on when its
// density is above zero.
bool R_FogActive(const GfxAoFogInputs& f) {
  if (f.sunFog) {
    const float* p = f.sunFogParams;
    return p[0] != 0.0f || p[1] != 1.0f || p[2] != 0.0f || !(p[3] == 0.0f);
  }
  return f.density > 0.0f;
}

// Without fog the result is the AO value alone, so 0 means there is nothing to composite. For
// example, AO 2 with normal fog of density 0.0001 starting at 500 gives 2 + 4 + 16 + 32 = 54,
// "postopaquefx_ssaohq_fog_hf_fsf".
uint32_t R_PostOpaqueMaterialIndex(uint32_t ao, const GfxAoFogInputs& f) {
  if (ao == 3) ao = 2;
  if (!R_FogActive(f)) return ao;
  uint32_t index = ao | (f.sunFog ? 8u : 4u);
  const float density = f.sunFog ? f.sunFogDensity : f.density;
  // The density test comes first so that zero never reaches the division. Sun-direction fog with
  // active parameters but no density therefore stays on the plain "_dfog" material.
  if (density > 0.0f && LN2 / density < FOG_HALF_DISTANCE_LIMIT) index += 16;
  if (!f.sunFog && f.start < FOG_START_LIMIT) index += 32;
  return index;
}

// A linear search is enough for twenty rows. Index 0 has no row, which is why the composite
// returns before asking for a name.
const char* R_PostOpaqueMaterialName(uint32_t index) {
  for (const IndexName& m : COMPOSITE_MATERIALS)
    if (m.index == index) return m.name;
  return nullptr;
}

// Gives a pointer into the shared state, which the caller may write through. An index outside the
// frame's views gives null, and callers must check for it.
GfxAoFogInputs* R_GetViewAoFog(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < R_MAX_FRAME_VIEWS ? &g_post.fog[viewIndex] : nullptr;
}

// ---- view questions --------------------------------------------------------

int32_t R_MdaoMode(const GfxScenePassView* v) {
  if (!v || !(v->flags & R_SCENE_VIEW_MODEL_AO)) return 0;
  const GfxViewInfo* info = infoOf(v);
  return info ? info->setup.mdao.mode : 0;
}

uint32_t R_PostOpaqueAoValue(const GfxScenePassView* v) {
  if (!v) return 0;
  // A negative model-AO mode is raised to 0 before the cast; as an unsigned number it would
  // otherwise win the maximum.
  uint32_t ao = std::max<uint32_t>(R_GetSsaoMode(v->viewIndex), uint32_t(std::max(0, R_MdaoMode(v))));
  return ao == 3 ? 2 : ao;
}

// Reads the stored fog record, so the record must already hold this frame's values when the scene
// target is chosen. A view index without a record can still be active through AO.
bool R_PostOpaqueActive(const GfxScenePassView* v) {
  if (!v) return false;
  const GfxAoFogInputs* fog = R_GetViewAoFog(v->viewIndex);
  return R_PostOpaqueAoValue(v) > 0 || (fog && R_FogActive(*fog));
}

// Works the settings out afresh instead of reading the backend's per-view records, because those
// belong to the backend's own frame. The answer has to agree with R_PostOpaqueActive: if the two
// differed, the opaque lists would be recorded into one target while the composite read the other.
uint32_t R_ViewFirstSceneTarget(const GfxViewInfo* info) {
  if (!info) return R_RENDERTARGET_SCENE;
  const RefDefAmbientOcclusion& scene = info->setup.ambientOcclusion;
  const GfxAoSceneValues values{scene.ssaoStrength, scene.ssaoPower, scene.hemiAoStrength, scene.hemiAoPower,
                                scene.hemiAoRejectionFalloff, info->setup.aoDiminish};
  const GfxRenderTarget* ssao = R_GetRenderTarget(R_RENDERTARGET_SSAO);
  GfxSsaoSettings settings{};
  // The last argument tells the set-up that the SSAO target, or its image, does not exist.
  R_SetupSsaoSettings(&settings, values, !ssao || !ssao->image);
  const int32_t mdao = (info->viewFlags & R_SCENE_VIEW_MODEL_AO) ? info->setup.mdao.mode : 0;
  GfxAoFogInputs fog{};
  R_ReadViewAoFog(info, &fog);
  const bool active = settings.mode > 0 || mdao > 0 || R_FogActive(fog);
  return active ? R_RENDERTARGET_SCENE_PINGPONG : R_RENDERTARGET_SCENE;
}

uint32_t R_ViewSetupFirstSceneTarget(const GfxViewInfo* info) {
  const uint32_t t = info ? info->setup.firstSceneTarget : uint32_t(R_RENDERTARGET_NONE);
  // Accepts just the two scene targets. Zero-filled or otherwise unset values turn into
  // R_RENDERTARGET_NONE unless they happen to equal one of those ids.
  return t == R_RENDERTARGET_SCENE || t == R_RENDERTARGET_SCENE_PINGPONG ? t : uint32_t(R_RENDERTARGET_NONE);
}

uint32_t R_PostOpaqueSceneTarget(const GfxScenePassView* v) {
  return R_PostOpaqueActive(v) ? R_RENDERTARGET_SCENE_PINGPONG : R_RENDERTARGET_SCENE;
}

// ---- the composite ---------------------------------------------------------

void R_SetAoCompositeConstants(const GfxSsaoSettings& s, uint32_t ao, bool mdaoPath, uint32_t target,
                               GfxSsaoPassParams* out) {
  static constexpr float T[4] = {1.0f, 2.0f, 2.0f, 2.0f};
  // No view of this engine halves its steps; the model-AO path never does.
  const float h = 1.0f;
  (void)mdaoPath;
  // The step is rounded to whole texels and held at 1 or more: AO 2 with a blurStep of 1.3 gives
  // 2.6, rounded to 3, while AO 0 with 0.2 gives 0, raised to 1. AO values above 3 use the last
  // table entry.
  const float step = std::max(1.0f, std::floor(T[std::min<uint32_t>(ao, 3)] * s.blurStep * h + 0.5f));
  const float colourScale = s.diminish;
  // Strength and diminish are multiplied into the colour coefficients here, which are the usual
  // luma weights and sum to k. The strength field below therefore carries the diminish factor
  // alone.
  const float k = colourScale * s.strength;
  uint16_t tw = 0, th = 0;
  R_GetRenderTargetSize(target, &tw, &th);
  GfxSsaoPassParams p{};
  p.power = s.power;
  p.blurStep = step;
  p.blurSharpness = s.blurSharpness;
  // A target that reports no height counts as one texel high, which keeps the division defined.
  p.stepX = step / float(th ? th : 1);
  p.stepY = 0.0f;
  p.colorCoeff[0] = 0.299f * k;
  p.colorCoeff[1] = 0.587f * k;
  p.colorCoeff[2] = 0.114f * k;
  p.strength = colourScale;
  *out = p;
}

// Applies AO and fog to the scene in one draw. It gathers the AO constants for whichever kind is
// on, adds the fog constants, then either hands over to R_DrawHemiAo or flips the scene targets
// and draws from the old one into the new one. The early returns come before any state is changed,
// so a view with nothing to do leaves the scene target as it was.
void R_DrawPostOpaqueComposite(GfxScenePassView* v) {
  if (!v) return;
  GfxSsaoSettings* s = R_GetViewSsaoSettings(v->viewIndex);
  GfxAoFogInputs* fog = R_GetViewAoFog(v->viewIndex);
  if (!s || !fog) return;
  const uint32_t ao = R_PostOpaqueAoValue(v);
  const bool fogOn = R_FogActive(*fog);
  const uint32_t index = R_PostOpaqueMaterialIndex(ao, *fog);
  if (index == 0) return;
  const GfxDrawContext c = R_GetBatchDrawContext();
  if (!c.source) return;
  // Kept for the whole function: after the flip further down this is the target the composite
  // reads from.
  const uint32_t current = R_CurrentSceneTarget(v);
  bindTarget(c, current);
  R_Set2DMode(c.source);
  uint8_t floatZSampler = 0;
  // The current depth image and its sampler are remembered because the image is bound with another
  // sampler for this pass; the last line puts the old pair back.
  GfxImage* floatZ = R_GetCodeTexture(c.source, TEXTURE_SRC_CODE_FLOATZ, &floatZSampler);
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FLOATZ, floatZ, 0x18);

  // The three AO sources are tried in this order: hemispherical, screen-space, then model AO
  // alone. Model AO gets its own branch just when the SSAO mode is 0; otherwise the SSAO view
  // carries it through modelAo.
  const bool hemi = s->hemiEnable && s->mode > 0;
  GfxSsaoPassParams params{};
  GfxSsaoView ssaoView{};
  ssaoView.viewIndex = v->viewIndex;
  ssaoView.modelAo = (v->flags & R_SCENE_VIEW_MODEL_AO) != 0;
  const GfxViewInfo* info = infoOf(v);
  if (info) std::memcpy(ssaoView.projection, info->viewParms.projectionMatrix, sizeof(ssaoView.projection));
  std::memcpy(ssaoView.viewport, v->sceneViewport, sizeof(ssaoView.viewport));
  // A view without a usable scene viewport is treated as covering the whole current target.
  if (ssaoView.viewport[2] <= 0 || ssaoView.viewport[3] <= 0) {
    uint16_t w = 0, h = 0;
    R_GetRenderTargetSize(current, &w, &h);
    ssaoView.viewport[2] = int16_t(w);
    ssaoView.viewport[3] = int16_t(h);
  }
  if (hemi) {
    R_SetAoCompositeConstants(*s, ao, false, R_RENDERTARGET_SSAO, &params);
    R_SetSsaoApplyConstants(*s, &params);
  } else if (s->mode > 0) {
    R_SetAoCompositeConstants(*s, ao, false, R_RENDERTARGET_SSAO, &params);
    R_DrawSsao(*s, ssaoView, &params);
    bindTarget(c, current);
  } else if (ao > 0) {
    // Nothing has to be drawn for this branch, since the occlusion already lies in the model-AO
    // target. The image and the two constants are bound directly, and the step is divided by that
    // target's own height.
    R_SetAoCompositeConstants(*s, ao, true, R_RENDERTARGET_MDAO, &params);
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_SSAO, R_AoTargetImage(R_RENDERTARGET_MDAO),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_SSAO));
    uint16_t mw = 0, mh = 0;
    R_GetRenderTargetSize(R_RENDERTARGET_MDAO, &mw, &mh);
    R_SetCodeConstant(c.source, CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP, params.power, params.blurSharpness,
                      params.blurStep / float(mh ? mh : 1), 0.0f);
    R_SetCodeConstant(c.source, CONST_SRC_CODE_SSAO_COLOR_COEFF, params.colorCoeff[0], params.colorCoeff[1],
                      params.colorCoeff[2], params.strength);
  }
  // The fog vectors are turned by the view's axes, so without view info these constants keep their
  // earlier values.
  if (fogOn && info) {
    const float (*axis)[3] = info->viewParms.axis;
    float d[3];
    if (fog->sunFog) {
      rotate(axis, fog->sunFogDirection, d);
      R_SetCodeConstant(c.source, CONST_SRC_CODE_FOG_SUN_DIR, d[0], d[1], d[2], 0.0f);
      R_SetCodeConstant(c.source, CONST_SRC_CODE_ATMOS_FOG_PARMS_6, axis[2][0], axis[2][1], axis[2][2], 0.0f);
    } else {
      // With the default plane (0, 0, 1, 0) the rotated normal equals axis[2], the same vector
      // that goes into the next constant.
      rotate(axis, fog->plane, d);
      R_SetCodeConstant(c.source, CONST_SRC_CODE_ATMOS_FOG_PARMS_4, d[0], d[1], d[2], fog->plane[3]);
      // A scale of 1 leaves the density unchanged when the variable is not registered.
      const float scale = rdv.r_fog_depthhack_scale ? rdv.r_fog_depthhack_scale->current.value : 1.0f;
      R_SetCodeConstant(c.source, CONST_SRC_CODE_ATMOS_FOG_PARMS_6, axis[2][0], axis[2][1], axis[2][2],
                        fog->density * scale);
    }
  }
  // The hemispherical path receives the material index and the view and takes over the drawing, so
  // the flip and the material pass in the other branch must not run as well.
  if (hemi) {
    GfxHemiAoView hv{};
    hv.nearPlane = info ? info->viewParms.zNear : 0.0f;
    // Falls back to a neutral half-angle tangent without view info, and the width below is kept at
    // 1 or more.
    hv.tanHalfFovX = info ? info->viewParms.tanHalfFovX : 1.0f;
    hv.viewportWidth = uint32_t(std::max<int16_t>(1, ssaoView.viewport[2]));
    hv.compositeVariant = index;
    hv.modelAo = R_MdaoMode(v) > 0;
    R_DrawHemiAo(c.source, c.device, *s, hv, v);
  } else {
    // One draw cannot read and write the same texture, so the scene's two targets change roles
    // first. From here R_CurrentSceneTarget names the one to write, while the saved target still
    // holds the opaque scene.
    R_FlipSceneTargets(v);
    const uint32_t into = noDepthAlias(R_CurrentSceneTarget(v));
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, R_AoTargetImage(current),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_RESOLVED_SCENE));
    bindTarget(c, into);
    R_DrawAoMaterialPass(R_PostOpaqueMaterialName(index));
  }
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FLOATZ, floatZ, floatZSampler);
}

// ---- model AO --------------------------------------------------------------

void R_MdaoTileGrid(int32_t w, int32_t h, uint32_t* tx, uint32_t* ty) {
  *tx = uint32_t((std::max(0, w) / 2 + 15) / 16);
  *ty = uint32_t((std::max(0, h) / 2 + 15) / 16);
  // A viewport narrower than two pixels still has its one tile.
  if (*tx == 0 && w > 0) *tx = 1;
  // Sizes are halved, then rounded up to whole 16-texel tiles: 1280 x 720 becomes 640 x 360 and
  // gives 40 x 23 tiles. Zero or negative sizes give no tiles.
  if (*ty == 0 && h > 0) *ty = 1;
}

// Fills the block that the compute shaders read as their constant buffer, so the element numbers
// are a fixed layout and must not be shifted. Elements 66 and 67 are not set and stay 0.
// R_DrawMdao also reads elements 68 to 71 back for the volume pass.
void R_BuildMdaoConstants(MdaoFrame* m, const float* origin, const float (*P)[4], const float (*W)[4],
                          const int16_t* viewport, uint32_t lutWidth, uint32_t lutHeight) {
  float block[R_MDAO_CONSTANT_BYTES / 4] = {};
  block[0] = origin[0];
  block[1] = origin[1];
  block[2] = origin[2];
  block[3] = 1.0f;
  // Reciprocals of the projection's scale terms, with 0 standing in for a zero term so that no
  // infinity reaches the shaders.
  block[4] = P[0][0] != 0.0f ? 1.0f / P[0][0] : 0.0f;
  block[5] = P[1][1] != 0.0f ? 1.0f / P[1][1] : 0.0f;
  block[6] = P[2][2];
  block[7] = P[3][2];
  block[8] = viewport[0];
  block[9] = viewport[1];
  // Half the viewport size, as the passes work at half resolution.
  block[10] = viewport[2] * 0.5f;
  block[11] = viewport[3] * 0.5f;
  // The world-to-view matrix is a rotation: its inverse is its transpose.
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      // Only the 3 x 3 rotation is transposed; the translation is left out and the last row and
      // column are those of the identity. The full world-to-view matrix follows separately from
      // element 44.
      block[12 + r * 4 + c] = (r < 3 && c < 3) ? W[c][r] : (r == c ? 1.0f : 0.0f);
      block[28 + r * 4 + c] = P[r][c];
      block[44 + r * 4 + c] = W[r][c];
    }
  const uint32_t count = std::min(m->ellipsoidCount.load(), R_MDAO_MAX_ELLIPSOIDS);
  // The count is copied as raw integer bits. Assigning it would convert it to a float, and the bit
  // pattern would be a different number.
  std::memcpy(&block[60], &count, 4);
  block[61] = 1.015873f;
  block[62] = 0.984375f;
  block[63] = std::clamp(m->strength, 0.0f, 1.0f);
  block[64] = m->fadeScale;
  block[65] = m->fadeOffset;
  const float lw = float(std::max(1u, lutWidth)), lh = float(std::max(1u, lutHeight));
  // Scale and offset that map 0..1 onto the centres of the first and last texels. A width of 32
  // gives 0.96875 and 0.015625, so 0 lands on 0.015625 and 1 on 0.984375, and filtering does not
  // reach past the edge.
  block[68] = (lw - 1.0f) / lw;
  block[69] = 0.5f / lw;
  block[70] = (lh - 1.0f) / lh;
  block[71] = 0.5f / lh;
  std::memcpy(m->constants, block, sizeof(block));
}

void R_UploadMdaoOccluders(GfxBackEndData* frame) {
  if (!frame) return;
  // Two records alternate from frame to frame, chosen by the lowest bit of the record index.
  // R_DrawMdao picks its record the same way and must keep doing so.
  MdaoFrame* m = R_GetMdaoFrame(frame->recordIndex & 1);
  if (!m) return;
  // Clamped before the constants are built and before the byte sizes are worked out, so neither
  // the shader's count nor the copy goes past the arrays.
  if (m->ellipsoidCount.load() > R_MDAO_MAX_ELLIPSOIDS) m->ellipsoidCount.store(R_MDAO_MAX_ELLIPSOIDS);
  // The constants come from the first view alone. Without its info the block keeps what it held
  // before, but it is still uploaded.
  const GfxViewInfo* info = frame->views[0];
  if (info) {
    const GfxImage* lut = R_GetBuiltinImage(R_BUILTIN_MDAO_OCCLUDER_LUT);
    R_BuildMdaoConstants(m, info->viewParms.origin, info->viewParms.projectionMatrix, info->viewParms.viewMatrix,
                         info->secondRect, lut ? lut->width : 1, lut ? lut->height : 1);
  }
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (context) {
    R_LockGfxContext();
    auto upload = [&](ID3D11Buffer* buffer, const void* data, size_t bytes) {
      // A buffer that does not exist counts as done; reporting failure would ask for a whole
      // upload each frame.
      if (!buffer) return true;
      D3D11_MAPPED_SUBRESOURCE mapped{};
      if (SUCCEEDED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) && mapped.pData) {
        std::memcpy(mapped.pData, data, bytes);
        context->Unmap(buffer, 0);
        return true;
      }
      return false;
    };
    // Gathering fills entries from 0 up and the count starts again at 0
    // after each upload, so the entries past the count are those the last
    // upload wrote: writing them again would copy 40 KB a frame (an idle
    // front end's frames gather none) to change nothing.
    const uint32_t entries = m->uploadWhole ? R_MDAO_MAX_ELLIPSOIDS : m->ellipsoidCount.load();
    upload(m->constantBuffer, m->constants, sizeof(m->constants));
    // A failed map leaves the buffer behind the arrays: the next upload
    // writes them whole.
    const bool ellipsoidsDone = upload(m->ellipsoidBuffer, m->ellipsoids, entries * sizeof(m->ellipsoids[0]));
    const bool boundsDone = upload(m->boundsBuffer, m->bounds, entries * sizeof(m->bounds[0]));
    // Both buffers share one flag, so a failure of either makes the next upload write both whole.
    // The constant buffer needs no such flag, being written in full each time.
    m->uploadWhole = !(ellipsoidsDone && boundsDone);
    R_UnlockGfxContext();
  }
  // Reset even without a device context, so the next gathering starts from entry 0 and the count
  // cannot grow across frames.
  m->ellipsoidCount.store(0);
}

// Runs in a fixed order: downsample depth and highlight direction, build tile boxes, cull
// occluders against them, compute the occlusion, then draw the volumes into the same target. Each
// stage reads what an earlier one wrote. Without a device context the dispatches are still passed
// to R_AoDispatch, with a null context.
void R_DrawMdao(GfxBackEndData* frame, GfxDeviceState* device, GfxScenePassView* view) {
  if (!view) return;
  MdaoFrame* m = frame ? R_GetMdaoFrame(frame->recordIndex & 1) : nullptr;
  const GfxDrawContext c = R_GetBatchDrawContext();
  GfxComputeContext cc{};
  const bool live = device && device->context;
  if (live) R_BeginComputeContext(&cc, device);
  GfxComputeContext* cp = live ? &cc : nullptr;
  // Downsample the depth and the highlight direction.
  if (c.source) {
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, R_AoTargetImage(R_RENDERTARGET_FLOAT_Z),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
    bindTarget(c, R_RENDERTARGET_MDAO_FLOATZ_SCALED);
    R_DrawAoMaterialPass("mdao_zdownsample");
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, R_AoTargetImage(R_RENDERTARGET_SCENE_HIGHLIGHTDIR),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
    bindTarget(c, R_RENDERTARGET_SCENE_HIGHLIGHTDIR_SCALED);
    R_DrawAoMaterialPass("mdao_hdirdownsample");
    // Ends the downsampling surfaces before the compute passes, which read both scaled targets.
    R_EndBatchSurface();
  }
  int16_t vw = view->sceneViewport[2], vh = view->sceneViewport[3];
  if (vw <= 0 || vh <= 0) {
    uint16_t w = 0, h = 0;
    R_GetRenderTargetSize(R_CurrentSceneTarget(view), &w, &h);
    vw = int16_t(w);
    vh = int16_t(h);
  }
  uint32_t tx = 0, ty = 0;
  R_MdaoTileGrid(vw, vh, &tx, &ty);
  const MdaoTileBuffers* tiles = R_GetMdaoTileBuffers();
  const GfxRenderTarget* scaled = R_GetRenderTarget(R_RENDERTARGET_MDAO_FLOATZ_SCALED);
  const GfxRenderTarget* hdir = R_GetRenderTarget(R_RENDERTARGET_SCENE_HIGHLIGHTDIR_SCALED);
  const GfxRenderTarget* mdaoTarget = R_GetRenderTarget(R_RENDERTARGET_MDAO);
  const GfxImage* lut = R_GetBuiltinImage(R_BUILTIN_MDAO_OCCLUDER_LUT);
  struct Pass {
    const char* shader;
    const char* reads[6];
    const char* writes;
  };
  // The strings in reads and writes go into the dispatch record as labels; they bind nothing. The
  // views really bound are chosen by pass number below, in the same slot order, so a change to one
  // must be made to the other.
  const Pass passes[3] = {
      {"ambshadows_bboxes/compute_tile_bboxes", {"mdao floatz scaled"}, "tile bounding boxes"},
      {"ambshadows_culling/cull_ambient_occluders", {"tile bounding boxes", "occluder bounds"}, "culled occluders"},
      {"ambshadows_gen/compute_ambient_shadows",
       {"mdao floatz scaled", "highlight direction scaled", "occluder records", "$mdao_occluder_lut",
        "culled occluders", "tile bounding boxes"},
       "R_RENDERTARGET_MDAO"},
  };
  for (uint32_t p = 0; p < 3; ++p) {
    GfxAoDispatchRecord d{};
    d.shader = passes[p].shader;
    for (uint32_t k = 0; k < 6; ++k) d.resources[k] = passes[p].reads[k];
    d.uav0 = passes[p].writes;
    d.groups[0] = tx;
    d.groups[1] = ty;
    d.groups[2] = 1;
    if (cp) {
      ID3D11Buffer* cb = m ? m->constantBuffer : nullptr;
      R_SetComputeConstantBuffers(cp, 0, 1, &cb);
      ID3D11ShaderResourceView* v[6] = {};
      ID3D11UnorderedAccessView* u = nullptr;
      if (p == 0) {
        v[0] = scaled && scaled->image ? scaled->image->view : nullptr;
        u = tiles ? tiles->uavs[0] : nullptr;
      } else if (p == 1) {
        v[0] = tiles ? tiles->views[0] : nullptr;
        v[1] = m ? m->boundsView : nullptr;
        u = tiles ? tiles->uavs[1] : nullptr;
      } else {
        v[0] = scaled && scaled->image ? scaled->image->view : nullptr;
        v[1] = hdir && hdir->image ? hdir->image->view : nullptr;
        v[2] = m ? m->ellipsoidView : nullptr;
        v[3] = lut ? lut->view : nullptr;
        v[4] = tiles ? tiles->views[1] : nullptr;
        v[5] = tiles ? tiles->views[0] : nullptr;
        u = mdaoTarget ? mdaoTarget->uavView : nullptr;
        if (g_post.mdaoSampler) R_SetComputeSamplers(cp, 0, 1, &g_post.mdaoSampler);
      }
      // The resource counts 1, 2 and 6 match the slots filled above, and the same counts are used
      // when the slots are cleared after the dispatch.
      R_SetComputeResources(cp, 0, p == 0 ? 1 : p == 1 ? 2 : 6, v);
      R_SetComputeUavs(cp, 0, 1, &u);
    }
    const GfxComputeShader* shader = computeShader(d.shader);
    R_AoDispatch(shader && shader->cs ? cp : nullptr, d);
    if (cp) {
      // The output of one pass is the input of the next: the tile boxes are written by pass 0 and
      // read by passes 1 and 2. Direct3D 11 does not allow a resource to be bound for reading and
      // unordered writing at once, so both sides are unbound before the next pass.
      R_ComputeBarrier(cp);
      R_ClearComputeResources(cp, 0, p == 0 ? 1 : p == 1 ? 2 : 6);
      R_ClearComputeUavs(cp, 0, 1);
    }
  }
  if (cp) {
    // The compute work is closed before the model-AO target, which the last pass wrote through an
    // unordered access view, is bound as a render target.
    R_FlushComputeContext(cp);
    R_EndComputeContext(cp);
  }
  // The occlusion volumes, drawn as boxes into the model-AO target.
  if (c.source) {
    bindTarget(c, R_RENDERTARGET_MDAO);
    const GfxViewInfo* info = view->info;
    // The last two values are the same pair the constant block holds in elements 61 and 62, so the
    // compute and volume passes have to be changed together.
    R_SetCodeConstant(c.source, CONST_SRC_CODE_MDAO_SCREEN_PARAMS, vw * 0.5f, vh * 0.5f, 1.015873f, 0.984375f);
    if (info) {
      const float (*P)[4] = info->viewParms.projectionMatrix;
      R_SetCodeConstant(c.source, CONST_SRC_CODE_MDAO_CAMERA_PARAMS, P[0][0] != 0.0f ? 1.0f / P[0][0] : 0.0f,
                        P[1][1] != 0.0f ? 1.0f / P[1][1] : 0.0f, P[2][2], P[3][2]);
    }
    if (m) {
      // Byte 272 is element 68 of the block built by R_BuildMdaoConstants (68 x 4), the start of
      // the four look-up scales and offsets.
      const float* lp = reinterpret_cast<const float*>(m->constants + 272);
      R_SetCodeConstantVec(c.source, CONST_SRC_CODE_MDAO_LOOKUP_PARAMS, lp);
    }
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_MDAO_DEPTH, scaled ? scaled->image : nullptr, 0x62);
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_MDAO_HDIR, hdir ? hdir->image : nullptr, 0xE2);
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_MDAO_LOOKUP, const_cast<GfxImage*>(lut), 0x62);
    // The counter is limited here as well, since the volume array holds no more than
    // R_MDAO_MAX_VOLUMES entries.
    const uint32_t volumes = m ? std::min(m->volumeCount.load(), R_MDAO_MAX_VOLUMES) : 0;
    for (uint32_t k = 0; k < volumes; ++k) {
      const MdaoVolume& vol = m->volumes[k];
      for (uint32_t r = 0; r < 4; ++r) {
        R_SetCodeConstantVec(c.source, CONST_SRC_CODE_MDAO_VIEWTOOCCLUDER_MATRIX_R0 + r, &vol.viewToBox[r * 4]);
        R_SetCodeConstantVec(c.source, CONST_SRC_CODE_MDAO_WORLDTOOCCLUDERFRAME_MATRIX_R0 + r, &vol.boxToView[r * 4]);
      }
      R_SetCodeConstant(c.source, CONST_SRC_CODE_MDAO_VOLUME_PARAMS, vol.invMinDimension, vol.fade, 0.0f, 0.0f);
      R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_MDAO_OCCLUSION_VOLUME, const_cast<GfxImage*>(vol.texture),
                            0xE2);
      // Drawn inside the loop because the matrices, parameters and texture change with the volume
      // and share the same slots.
      R_DrawAoMaterialPass("mdao_volume");
    }
    R_EndBatchSurface();
  }
  // The volumes are used up here, while the ellipsoid count was already cleared by the upload. A
  // second call on the same record before new volumes are gathered draws none.
  if (m) m->volumeCount.store(0);
}

void R_CreateMdaoSampler() {
  // Dropping the old sampler first lets this be called again after a device reset without leaking
  // a reference.
  R_ReleaseMdaoSampler();
  ID3D11Device* d = R_GetCreatedDevice();
  if (!d) return;
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  desc.MaxAnisotropy = 1;
  desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  desc.MinLOD = -3.4028235e38f;
  desc.MaxLOD = 3.4028235e38f;
  // A failed creation leaves null, and R_DrawMdao then skips binding the sampler.
  if (FAILED(d->CreateSamplerState(&desc, &g_post.mdaoSampler))) g_post.mdaoSampler = nullptr;
}

void R_ReleaseMdaoSampler() {
  if (g_post.mdaoSampler) g_post.mdaoSampler->Release();
  // Cleared so that a second release does nothing.
  g_post.mdaoSampler = nullptr;
}

void R_ResetAoState() {
  R_ResetViewSsaoSettings();
  // Writes the no-fog defaults, parameters (0, 1, 0, 0) included, instead of zeros. The sampler is
  // not touched here.
  for (GfxAoFogInputs& f : g_post.fog) R_ReadAoFogInputs(nullptr, &f);
  R_ResetHemiAoState();
}
