// Physical depth of field with bokeh: the CoC equation, the pass plan and
// its drawing.
#include "renderer/back/post/r_dof_bokeh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_scene.h"

namespace {

// Plans and draws the physical depth of field for one view. The view's value block and the scene's
// measures go into R_PlanDofBokeh, which only fills a list of passes with their targets, textures
// and constants; R_DofPhysicalBokeh then walks that list on the context and flips the scene pair.
// The list starts with the tile maxima and ends with a pass into the other scene target. g_dof
// holds what the calls share: the lens hooks, the dvars and the last plan. With no hooks installed
// the equation stays zero, and with no dvars registered the shape is circular.
constexpr const char* PRESET_NAMES[] = {"Low", "Med", "High", nullptr};
constexpr const char* SHAPE_NAMES[] = {"Hexagonal", "Octagonal", "Circular", nullptr};
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

constexpr const char* CIRCULAR[3] = {"dof_circular_low", "dof_circular_med", "dof_circular_high"};
constexpr const char* BOX_HALF[3] = {"dof_box_half_low", "dof_box_half_med", "dof_box_half_high"};
constexpr const char* BOX_HALF_MAX[3] = {"dof_box_half_max_low", "dof_box_half_max_med", "dof_box_half_max_high"};
constexpr const char* BOX[3] = {"dof_box_low", "dof_box_med", "dof_box_high"};
constexpr const char* BOX_MIN[3] = {"dof_box_min_low", "dof_box_min_med", "dof_box_min_high"};
// The circular prepass's parameter scale by quality.
constexpr float CIRCULAR_PREPASS_SCALE[3] = {0.25f, 1.0f / 6.0f, 0.125f};

// The lens pointer is kept as given, not copied, so the hook table must outlive its use here. The
// dvar pointers are null until R_RegisterDofBokehDvars has run.
struct DofModule {
  const RDofLensHooks* lens;
  dvar* preset;
  dvar* shape;
  dvar* rotation;
  dvar* sharpness;
  GfxDofBokehPlan last;
};
constinit DofModule g_dof{};
const HookRecordRegistration R_DOF_LENS_HOOKS_RECORD{
    "RDofLensHooks", [] { return hookRecord(g_dof.lens); },
    HOOK_MEMBERS(RDofLensHooks, HOOK_NEEDED(focalLength), HOOK_NEEDED(cocScaleBias))};

const Material* builtinByName(const char* name) {
  return R_FindBuiltinMaterial(name);
}

// The result indexes the three-entry name and scale tables, so it is capped here as well: a block
// need not come from R_DofBlockOf.
uint32_t qualityOf(const GfxDofBlock* dof) { return std::min<uint32_t>(dof->bokehQuality, 2); }

// The sizes are used as divisors, so a target with no size counts as one pixel.
float safeSize(uint16_t v) { return v ? float(v) : 1.0f; }

// The output must not overlap the input, since out[0] is written before d[0] is read again. A
// quarter turn takes (1, 0) to (0, 1).
void rotate(const float* d, float radians, float* out) {
  const float c = std::cos(radians), s = std::sin(radians);
  out[0] = d[0] * c - d[1] * s;
  out[1] = d[0] * s + d[1] * c;
}

// Builders of the plan's passes.
struct Planner {
  GfxDofBokehPlan* plan;
  // Nothing checks the pass count here. Each shape plans 3 tile passes and 4 of its own, 7 in all,
  // and R_DOF_MAX_PASSES leaves room for one more. The returned pointer goes into the plan's fixed
  // array, so later calls do not move it.
  GfxDofPass* add(const char* material, uint32_t t0, uint32_t t1 = R_RENDERTARGET_NONE) {
    GfxDofPass& p = plan->passes[plan->passCount++];
    p = GfxDofPass{};
    p.material = material;
    p.targets[0] = t0;
    p.targets[1] = t1;
    p.targets[2] = R_RENDERTARGET_NONE;
    return &p;
  }
  // Appends without a check; dof_upsample already fills all R_DOF_MAX_PASS_TEXTURES slots.
  static void bind(GfxDofPass* p, uint32_t id, uint32_t target) { p->textures[p->textureCount++] = {id, target}; }
};

// No pixel aspect here: the direction is in pixels of each axis.
void directionParams(const GfxDofBlock* dof, const GfxDofViewShape* shape, float radius, const float* dir,
                     float weight, float* out) {
  const float r = radius * 0.5f;
  float d[2];
  // Every direction of a shape turns by the same angle, which rotates the bokeh without bending
  // it.
  rotate(dir, dof->bokehRotation * DEGREES_TO_RADIANS, d);
  // Pixels become texture coordinates: with R = 32 the half radius is 16, and an unrotated (1, 0)
  // on a 1920 wide scene gives 16 / 1920 = 0.0083.
  out[0] = r * d[0] / shape->width;
  out[1] = r * d[1] / shape->height;
  out[2] = r;
  out[3] = weight;
}

GfxDofViewShape shapeOf(const GfxScenePassView* view, const GfxDofBlock* dof) {
  GfxDofViewShape s{};
  const VidConfig* vid = R_GetVidConfig();
  uint16_t rw = 0, rh = 0;
  R_GetPassRenderSize(&rw, &rh);
  // The configured scene size wins, then the pass's render size, then 1, so the divisions below
  // never meet a zero.
  s.width = vid && vid->sceneWidth > 0 ? float(vid->sceneWidth) : safeSize(rw);
  s.height = vid && vid->sceneHeight > 0 ? float(vid->sceneHeight) : safeSize(rh);
  const float displayAspect = vid && vid->aspectRatio > 0.0f ? vid->aspectRatio : s.width / s.height;
  // A 1920 x 1080 scene on a 16:9 display gives 1. At 960 x 1080 it gives 2, as each pixel is
  // shown twice as wide as it is high.
  s.aspect = s.height * displayAspect / s.width;
  const GfxViewInfo* info = view->info;
  const float tanY = info ? info->viewParms.tanHalfFovY : 0.0f;
  const float tanX = info ? info->viewParms.tanHalfFovX : 0.0f;
  s.nearPlane = info ? info->viewParms.zNear : 0.0f;
  const RDofLensHooks* lens = g_dof.lens;
  // The test on tanY also guards the division that yields the hook's aspect. Without a lens or
  // view info the focal length stays 0.
  if (lens && lens->focalLength && tanY > 0.0f)
    s.focalLength = lens->focalLength(tanY, dof->filmDiagonal, tanX / tanY) * R_DOF_MM_TO_INCH;
  return s;
}

}  // namespace

void R_DofBlockOf(const GfxViewInfo* view, GfxDofBlock* out) {
  *out = GfxDofBlock{};
  if (!view) return;
  // The indices are an agreement with the front end that fills the array: a value moved there must
  // move here, and in R_DofBokehEnabled, which reads slots 8 and 9 itself.
  const float* v = view->setup.dof.values;
  out->viewModelStart = v[0], out->viewModelEnd = v[1];
  out->nearStart = v[2], out->nearEnd = v[3], out->farStart = v[4], out->farEnd = v[5];
  out->nearBlur = v[6], out->farBlur = v[7];
  out->physicalEnabled = v[8] != 0.0f;
  out->bokehEnabled = v[9] != 0.0f;
  out->bokehRotation = v[10], out->bokehSharpness = v[11];
  // The front end's block has no reduced-radius value: full radius.
  out->reducedRadius = 0;
  out->filmDiagonal = v[12], out->minFocusDistance = v[13], out->maxCocDiameter = v[14];
  out->fStop = v[15], out->focusDistance = v[16], out->physicalWeight = v[17];
  out->viewModelFStop = v[18], out->viewModelFocusDistance = v[19];
  // A preset out of range goes to the nearest end: -1 becomes 0 and 5 becomes 2.
  const int32_t q = view->setup.dof.bokehPreset;
  out->bokehQuality = q < 0 ? 0 : q > 2 ? 2 : uint32_t(q);
}

void R_SetDofLensHooks(const RDofLensHooks* hooks) { g_dof.lens = hooks; }
const RDofLensHooks* R_GetDofLensHooks() { return g_dof.lens; }

float R_DofMaxBlurRadius(const GfxDofBlock* dof, float height) {
  // A diameter of 10 gives 22.5 at 1080 lines and 45 at 2160, which the cap brings to 32. Halving
  // comes before the cap, so the reduced radius at 2160 lines is 22.5 and not 16.
  float r = dof->maxCocDiameter * height / 480.0f;
  if (dof->reducedRadius) r *= 0.5f;
  return std::min(r, R_DOF_MAX_RADIUS);
}

void R_SetDofEquation(const GfxDofBlock* dof, const GfxDofViewShape* shape, float* out) {
  // Cleared first, so that the early return below leaves a valid equation without blur. Its test
  // is written as a negation to catch a NaN radius too.
  std::fill(out, out + 4, 0.0f);
  const float R = R_DofMaxBlurRadius(dof, shape->height);
  const RDofLensHooks* lens = g_dof.lens;
  // No radius means no blur: the constants would divide by it.
  if (!(R > 0.0f) || !lens || !lens->cocScaleBias) return;
  // The width is restated in square pixels, which makes it height x display aspect: 960 with a
  // pixel aspect of 2 becomes 1920.
  const float w = shape->width * shape->aspect, h = shape->height;
  const float divisor = dof->filmDiagonal * R_DOF_MM_TO_INCH;
  const float f = shape->focalLength;
  lens->cocScaleBias(f, dof->fStop, dof->focusDistance, w, h, divisor, dof->minFocusDistance, shape->nearPlane,
                     R_DOF_SCENE_RANGE, &out[0], &out[1]);
  // The view model has its own lens settings and a fixed near plane, not the scene's.
  lens->cocScaleBias(f, dof->viewModelFStop, dof->viewModelFocusDistance, w, h, divisor, dof->minFocusDistance,
                     R_DOF_VIEWMODEL_NEAR, R_DOF_VIEWMODEL_RANGE, &out[2], &out[3]);
  // Scale and bias are both multiplied, so the whole linear function becomes a fraction of R: with
  // R = 22.5 and full weight, 22.5 maps to 1.
  const float k = dof->physicalWeight / R;
  for (int i = 0; i < 4; ++i) out[i] *= k;
}

void R_SetDofParams(const GfxDofBlock* dof, const GfxDofViewShape* shape, float s, float* out) {
  const float r = R_DofMaxBlurRadius(dof, shape->height) * 0.5f;
  // Dividing by the pixel aspect keeps the blur round on the display: pixels twice as wide need
  // half the horizontal offset. The factor s changes the two offsets only, not the radius in
  // out[2].
  out[0] = r * s / (shape->aspect * shape->width);
  out[1] = r * s / shape->height;
  out[2] = r;
  out[3] = 1.0f - dof->bokehSharpness;
}

bool R_DofActive(const GfxViewInfo* view) {
  if (!view) return false;
  GfxDofBlock d;
  R_DofBlockOf(view, &d);
  // A classic range counts only when it is more than one unit long, so 0 to 1 is still empty. The
  // far range also needs a blur amount, while the near range is taken without looking at nearBlur.
  return d.physicalWeight > 0.01f || d.viewModelEnd > d.viewModelStart + 1.0f || d.nearEnd > d.nearStart + 1.0f ||
         (d.farEnd > d.farStart + 1.0f && d.farBlur > 0.0f);
}

bool R_DofBokehEnabled(const GfxViewInfo* view) {
  if (!view) return false;
  const float* v = view->setup.dof.values;
  return v[8] != 0.0f && v[9] != 0.0f;
}

bool R_DofBokehActive(const GfxViewInfo* view) { return R_DofActive(view) && R_DofBokehEnabled(view); }

void R_RegisterDofBokehDvars() {
  g_dof.preset = Dvar_RegisterEnum("r_dof_physical_bokehPreset", PRESET_NAMES, 2, DVAR_NO_CONFIG);
  // The index is used directly as the shape, so the names must stay in the order of the
  // R_DOF_SHAPE_ constants. The default 2 is circular.
  g_dof.shape = Dvar_RegisterEnum("r_dof_physical_bokehShape", SHAPE_NAMES, 2, DVAR_NO_CONFIG);
  g_dof.rotation = Dvar_RegisterFloat("r_dof_physical_bokehRotation", 5.0f, 0.0f, 360.0f, DVAR_NO_CONFIG);
  g_dof.sharpness = Dvar_RegisterFloat("r_dof_physical_bokehSharpness", 0.8f, 0.0f, 1.0f, DVAR_SAVEGAME);
}

void R_PlanDofBokeh(const GfxDofBlock* dof, const GfxDofViewShape* shape, uint32_t bokehShape, uint32_t cur,
                    uint32_t other, const uint16_t* zSize, const uint16_t* tileSize, GfxDofBokehPlan* out) {
  *out = GfxDofBokehPlan{};
  out->shape = bokehShape <= R_DOF_SHAPE_OCTAGONAL ? bokehShape : R_DOF_SHAPE_CIRCULAR;
  out->radius = R_DofMaxBlurRadius(dof, shape->height);
  R_SetDofEquation(dof, shape, out->equation);
  Planner pl{out};
  const uint32_t q = qualityOf(dof);
  float base[4];
  R_SetDofParams(dof, shape, 1.0f, base);
  const float ws = safeSize(zSize[0]), hs = safeSize(zSize[1]);
  const float wt = safeSize(tileSize[0]), ht = safeSize(tileSize[1]);

  // The CoC's tile maxima: horizontal, vertical, then the neighbourhood.
  GfxDofPass* p = pl.add("dof_tile_downsample_0", R_RENDERTARGET_DOF_TILE0_PINGPONG);
  Planner::bind(p, TEXTURE_SRC_CODE_FLOATZ, R_RENDERTARGET_FLOAT_Z);
  // The offset leads from a tile's centre to the centre of its first depth texel, and the third
  // value steps one texel. With 1920 texels and 120 tiles it is -0.0039, or 7.5 texels back, half
  // of the 16 a tile covers less half a texel.
  const float tile0[4] = {0.5f / ws - 0.5f / wt, 0.0f, 1.0f / ws, 0.0f};
  p->tileParamsSet = true;
  std::memcpy(p->tileParams, tile0, sizeof(tile0));
  p = pl.add("dof_tile_downsample_1", R_RENDERTARGET_DOF_TILE0);
  Planner::bind(p, TEXTURE_SRC_CODE_DOF_TILE0, R_RENDERTARGET_DOF_TILE0_PINGPONG);
  const float tile1[4] = {0.0f, 0.5f / hs - 0.5f / ht, 0.0f, 1.0f / hs};
  p->tileParamsSet = true;
  std::memcpy(p->tileParams, tile1, sizeof(tile1));
  p = pl.add("dof_tile_neighbor", R_RENDERTARGET_DOF_TILE1);
  Planner::bind(p, TEXTURE_SRC_CODE_DOF_TILE0, R_RENDERTARGET_DOF_TILE0);
  // Only the three tile passes exist at this point. A pass added later must fill its own params,
  // or they stay zero.
  for (uint32_t i = 0; i < out->passCount; ++i) std::memcpy(out->passes[i].params, base, sizeof(base));

  // The shape's passes: reading the scene they pair the blurred target with
  // the blurred depth, reading the resolved scene they take that depth.
  auto directional = [&](const char* material, bool fromScene, const float* dir, float weight) {
    // The two kinds alternate: one from the scene writes the resolved scene and the blurred depth,
    // and the next reads both and writes the other scene target. No pass reads a target it writes.
    GfxDofPass* d = fromScene ? pl.add(material, R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_DOF_FLOATZ)
                              : pl.add(material, other);
    Planner::bind(d, TEXTURE_SRC_CODE_RESOLVED_SCENE, fromScene ? cur : uint32_t(R_RENDERTARGET_RESOLVED_SCENE));
    Planner::bind(d, TEXTURE_SRC_CODE_DOF_FLOATZ,
                  fromScene ? uint32_t(R_RENDERTARGET_FLOAT_Z) : uint32_t(R_RENDERTARGET_DOF_FLOATZ));
    directionParams(dof, shape, out->radius, dir, weight, d->params);
  };
  if (out->shape == R_DOF_SHAPE_HEXAGONAL) {
    // Three directions 120 degrees apart, each 1.1547 long, that sum to zero.
    const float dirs[3][2] = {{0.0f, 1.1547f}, {-1.0f, -0.5773f}, {1.0f, -0.5773f}};
    directional(BOX_HALF[q], true, dirs[0], 1.0f);
    directional(BOX_HALF[q], false, dirs[1], 1.0f);
    directional(BOX_HALF_MAX[q], true, dirs[1], 0.5f);
    // Draws into the same target as the second pass, so the order of the two pairs counts.
    directional(BOX_HALF[q], false, dirs[2], 0.6666667f);
  } else if (out->shape == R_DOF_SHAPE_OCTAGONAL) {
    // Unit directions 45 degrees apart: the first pair spans a square, the second the same square
    // turned by 45 degrees, and their overlap is an octagon.
    const float dirs[4][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.7071f, 0.7071f}, {0.7071f, -0.7071f}};
    directional(BOX[q], true, dirs[0], 1.0f);
    directional(BOX[q], false, dirs[1], 1.0f);
    directional(BOX[q], true, dirs[2], 1.0f);
    directional(BOX_MIN[q], false, dirs[3], 1.0f);
  } else {
    // The half-size chain goes from colour to the ping-pong pair and back, so each pass reads what
    // the one before it wrote.
    p = pl.add("dof_prepass", R_RENDERTARGET_DOF_HALF_PREPASS, R_RENDERTARGET_DOF_HALF_COLOR);
    Planner::bind(p, TEXTURE_SRC_CODE_RESOLVED_SCENE, cur);
    // A lower quality takes wider steps here: with R = 32 the offset is 4 pixels at low and 2 at
    // high.
    R_SetDofParams(dof, shape, CIRCULAR_PREPASS_SCALE[q], p->params);
    // The reduced radius picks the low gather whatever the quality, while the prepass scale above
    // still follows the quality.
    p = pl.add(dof->reducedRadius ? CIRCULAR[0] : CIRCULAR[q], R_RENDERTARGET_DOF_HALF_COLOR_PINGPONG,
               R_RENDERTARGET_DOF_HALF_ALPHA_PINGPONG);
    Planner::bind(p, TEXTURE_SRC_CODE_RESOLVED_SCENE, R_RENDERTARGET_DOF_HALF_COLOR);
    std::memcpy(p->params, base, sizeof(base));
    p = pl.add("dof_median", R_RENDERTARGET_DOF_HALF_COLOR, R_RENDERTARGET_DOF_HALF_ALPHA);
    Planner::bind(p, TEXTURE_SRC_CODE_DOF_HALF_COLOR, R_RENDERTARGET_DOF_HALF_COLOR_PINGPONG);
    Planner::bind(p, TEXTURE_SRC_CODE_DOF_HALF_ALPHA, R_RENDERTARGET_DOF_HALF_ALPHA_PINGPONG);
    std::memcpy(p->params, base, sizeof(base));
    // Reads the unblurred scene beside the half-size results and writes at scene size.
    p = pl.add("dof_upsample", other);
    Planner::bind(p, TEXTURE_SRC_CODE_RESOLVED_SCENE, cur);
    Planner::bind(p, TEXTURE_SRC_CODE_DOF_HALF_COLOR, R_RENDERTARGET_DOF_HALF_COLOR);
    Planner::bind(p, TEXTURE_SRC_CODE_DOF_HALF_ALPHA, R_RENDERTARGET_DOF_HALF_ALPHA);
    std::memcpy(p->params, base, sizeof(base));
  }
}

const GfxDofBokehPlan* R_GetLastDofBokehPlan() { return &g_dof.last; }

void R_DofPhysicalBokeh(GfxDrawContext c, GfxScenePassView* view) {
  if (!view) return;
  GfxDofBlock dof;
  R_DofBlockOf(view->info, &dof);
  const GfxDofViewShape shape = shapeOf(view, &dof);
  // A negative value becomes 0, which is hexagonal; without the dvar the shape is circular.
  const uint32_t bokehShape = g_dof.shape ? uint32_t(std::max(g_dof.shape->current.integer, 0))
                                          : R_DOF_SHAPE_CIRCULAR;
  uint16_t zSize[2] = {}, tileSize[2] = {};
  R_GetRenderTargetSize(R_RENDERTARGET_FLOAT_Z, &zSize[0], &zSize[1]);
  R_GetRenderTargetSize(R_RENDERTARGET_DOF_TILE0, &tileSize[0], &tileSize[1]);
  GfxDofBokehPlan plan;
  // Current and other are read before the flip at the end, so the plan names the targets as they
  // stand while drawing.
  R_PlanDofBokeh(&dof, &shape, bokehShape, R_CurrentSceneTarget(view), R_OtherSceneTarget(view), zSize, tileSize,
                 &plan);
  // Kept before drawing, so the plan can be read even when the context has no source or device.
  g_dof.last = plan;
  if (c.source) {
    R_BeginStateScope(c.source, c.device);
    R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_EQUATION, plan.equation);
    // Without a device context the constants, textures and suite are still set, but nothing is
    // drawn.
    const bool draw = c.device && c.device->context;
    for (uint32_t i = 0; i < plan.passCount; ++i) {
      const GfxDofPass& p = plan.passes[i];
      if (p.tileParamsSet) R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_TILE_PARAMS, p.tileParams);
      R_SetCodeConstantVec(c.source, CONST_SRC_CODE_DOF_PARAMS, p.params);
      for (uint32_t t = 0; t < p.textureCount; ++t) {
        const GfxRenderTarget* rt = R_GetRenderTarget(p.textures[t].target);
        R_SetCodeImageTexture(c.source, p.textures[t].id, rt ? rt->image : nullptr,
                              R_CodeTextureDefaultSampler(p.textures[t].id));
      }
      const bool mrt = p.targets[1] != R_RENDERTARGET_NONE;
      uint32_t* suite = c.source->targetSuites[R_DOF_MRT_SUITE];
      if (mrt) {
        for (uint32_t k = 0; k < R_DOF_MAX_PASS_TARGETS; ++k) suite[k] = p.targets[k];
        // The suite's number stays the same from pass to pass while its targets change, so a new
        // bind is asked for explicitly.
        c.source->forceTargetSetRebind = 1;
      }
      if (draw) {
        // The viewport follows the first target alone, so the targets of one pass must share a
        // size.
        R_SetTargetViewport(c.source, p.targets[0]);
        if (mrt)
          R_SetRenderTargetSuite(c, R_DOF_MRT_SUITE);
        else
          R_SetRenderTarget(c, p.targets[0]);
        // A material that is not found skips its own draw only; the passes after it still run.
        if (const Material* m = builtinByName(p.material)) R_DrawFullScreenPass(m);
        R_EndBatchSurface();
      }
      if (mrt) {
        // The suite names no target once the pass is drawn.
        for (uint32_t k = 0; k < R_DOF_MAX_PASS_TARGETS; ++k) suite[k] = R_RENDERTARGET_NONE;
        c.source->forceTargetSetRebind = 1;
      }
    }
    R_EndStateScope(c.source, c.device);
  }
  // The last planned pass writes the other target, and the flip makes that one current for what
  // follows.
  R_FlipSceneTargets(view);
}
