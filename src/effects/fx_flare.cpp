// Lens flares: projection, fades and the screen-space quad.
#include "effects/fx_flare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/math/math_vector.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_sprite.h"
#include "effects/fx_system.h"
#include "renderer/r_fx_services.h"

float FX_SampleFlareCurve(const FxFlareDef& def, int32_t curve, float x) {
  const uint32_t n = def.curveCount[curve];
  const float* samples = def.curveSamples[curve];
  if (n == 0 || !samples) return 1.0f;
  const float scaled = x * static_cast<float>(n);
  const int32_t i = std::clamp(static_cast<int32_t>(std::trunc(scaled)), 0, static_cast<int32_t>(n) - 1);
  const float f = scaled - static_cast<float>(i);
  const float value = (1.0f - f) * samples[i] + f * samples[i + 1];
  return std::clamp(value, 0.0f, 1.0f);
}

// centre is in screen units and e1 and e2 are half diagonals in the same units. False means no
// quad was added.
bool FX_EmitFlareQuad(FxDrawState* ds, const float* centre, const float* e1, const float* e2) {
  // The emissive pass owns the flare list; the other passes write none.
  if (ds->cascade != -1 || !ds->buffer) return false;
  const FxElemDef* def = ds->elemDef;
  const FxVisual* visual = FX_GetElemVisual(def, ds->randomSeed);
  const Material* material = visual ? visual->material : nullptr;
  uint32_t base = 0;
  uint16_t* indices = nullptr;
  if (!R_ReserveFlareSpace(4, 6, &base, &indices)) return false;
  FxAtlasCoords atlas;
  FX_GetAtlasTexCoords(ds, &atlas);
  uint32_t normal = 0;
  uint32_t tangent = 0;
  // The normal and tangent slots carry the next atlas frame's offsets when frames blend, and stay
  // zero otherwise.
  if (def->atlas.flags & FX_ATLAS_FRAME_BLEND) {
    normal = FX_PackAtlasOffset(atlas.nextS);
    tangent = FX_PackAtlasOffset(atlas.nextT);
  }
  const float sEnd = atlas.s0 + atlas.ds;
  const float tEnd = atlas.t0 + atlas.dt;
  // The corners go round the quad, so triangles 0-1-2 and 2-3-0 share a diagonal. Unrotated, with
  // e1 = (w, h) and e2 = (-w, h), they run top right, bottom right, bottom left, top left, and st
  // must keep that order.
  const float corners[4][2] = {{centre[0] + e1[0], centre[1] + e1[1]},
                               {centre[0] - e2[0], centre[1] - e2[1]},
                               {centre[0] - e1[0], centre[1] - e1[1]},
                               {centre[0] + e2[0], centre[1] + e2[1]}};
  const float st[4][2] = {{sEnd, atlas.t0}, {sEnd, tEnd}, {atlas.s0, tEnd}, {atlas.s0, atlas.t0}};
  GfxCodeMeshVertex* v = R_GetFlareVerts() + base;
  for (int32_t k = 0; k < 4; ++k) {
    v[k].xyzw[0] = corners[k][0];
    v[k].xyzw[1] = corners[k][1];
    v[k].xyzw[2] = 1.0f;
    v[k].xyzw[3] = atlas.atlasValue;
    std::memcpy(v[k].color, ds->visState.color, sizeof(v[k].color));
    v[k].unused = 0;
    v[k].texCoord = static_cast<uint32_t>(FloatToHalf(st[k][0])) | (static_cast<uint32_t>(FloatToHalf(st[k][1])) << 16);
    v[k].normal = normal;
    v[k].tangent = tangent;
  }
  const uint16_t first = static_cast<uint16_t>(base);
  const uint16_t tri[6] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2), uint16_t(first + 3),
                           first};
  std::memcpy(indices, tri, sizeof(tri));
  // The pointer difference counts indices, not bytes.
  R_AddFlareSurf(material, static_cast<uint32_t>(indices - R_GetFlareIndexBase()), 2, 4);
  return true;
}

void FX_DrawFlare(FxDrawState* ds) {
  if (!fxDvars.fx_flare || !Dvar_GetBool(fxDvars.fx_flare)) return;
  const FxElemDef* elemDef = ds->elemDef;
  if (!elemDef->curves || !ds->camera) return;
  FxFlareDef def;
  std::memcpy(&def, elemDef->curves, sizeof(def));

  // The projection below reads ds->origin and the fades change ds->visState, so both must be set
  // up first.
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FX_GetElemWorldOrigin(ds, ds->elem->origin);
  FX_SetupElemVisualState(ds);
  if (FX_CullElemByAlpha(ds)) return;

  const FxCamera* cam = ds->camera;
  float d[3];
  for (int32_t k = 0; k < 3; ++k) d[k] = ds->origin[k] - cam->origin[k];
  const float depth = Vec3Dot(d, cam->axis[0]);
  // Written as a negated test so that a NaN depth is rejected too; depth is a divisor below.
  if (!(depth > 0.0f)) return;
  const float tanX = cam->tanHalfFov[0];
  const float tanY = cam->tanHalfFov[1];
  if (!(tanX > 0.0f) || !(tanY > 0.0f)) return;
  // The camera's second axis points left.
  const float right = -Vec3Dot(d, cam->axis[1]);
  const float up = Vec3Dot(d, cam->axis[2]);
  // With screenScale 1 the view's edges are at -1 and 1: right = 50 at depth 100 with tanX = 1
  // gives x = 0.5. A scale of -0.5 would put it at -0.25, across the screen centre.
  const float x = right / (depth * tanX) * def.screenScale;
  const float y = up / (depth * tanY) * def.screenScale;
  const float r = std::sqrt(x * x + y * y);

  float a = 1.0f;
  float z = 1.0f;
  // The cosine of the angle off the view axis: 1 straight ahead, 0.5 at 60 degrees.
  if (def.flags & FX_FLARE_FADE_BY_VIEW_ANGLE) a = depth / std::sqrt(Vec3Dot(d, d));
  if ((def.flags & FX_FLARE_FACING_MASK) == FX_FLARE_FACING) {
    float facing[3];
    for (int32_t k = 0; k < 3; ++k)
      facing[k] = def.facing[0] * ds->axis[0][k] + def.facing[1] * ds->axis[1][k] + def.facing[2] * ds->axis[2][k];
    const float len = std::sqrt(Vec3Dot(d, d));
    float toCamera[3];
    for (int32_t k = 0; k < 3; ++k) toCamera[k] = len > 0.0f ? -d[k] / len : 0.0f;
    const float c = Vec3Dot(facing, toCamera);
    a *= FX_SampleFlareCurve(def, FX_FLARE_CURVE_FACING_ALPHA, c);
    z = FX_SampleFlareCurve(def, FX_FLARE_CURVE_FACING_SIZE, c);
  }
  if (def.flags & FX_FLARE_FADE_BY_SCREEN_POS) {
    // Maps -1..1 to the curve's 0..1, so the screen centre samples the middle.
    a *= FX_SampleFlareCurve(def, FX_FLARE_CURVE_SCREEN_X, (x + 1.0f) * 0.5f);
    a *= FX_SampleFlareCurve(def, FX_FLARE_CURVE_SCREEN_Y, (y + 1.0f) * 0.5f);
  }
  ds->visState.color[3] *= a;
  // The setting counts in 255ths. Alpha is tested again because the fades above came after the
  // first cull; even a threshold of 0 drops a fully faded flare.
  const float threshold =
      static_cast<float>(fxDvars.fx_alphaThreshold ? Dvar_GetInt(fxDvars.fx_alphaThreshold) : 0) / 255.0f;
  if (threshold >= ds->visState.color[3]) return;

  // A zero range turns depth scaling off and avoids the division. With start 100, range 400, start
  // size 1 and change 2, depth 300 multiplies z by 2; the line continues unclamped outside the
  // range.
  if (def.depthScaleRange != 0.0f)
    z *= (depth - def.depthScaleStart) / def.depthScaleRange * def.depthScaleSizeChange + def.depthScaleStartSize;

  float rotation = ds->visState.rotation;
  if (def.radialRotation != 0.0f) rotation += def.radialRotation * r + def.radialRotationBase;
  // At the centre the angle is 0: atan2 of a negative zero would be pi.
  if (def.rotationMultiplier != 0 && r > 0.0f)
    rotation += std::atan2(y, x) * static_cast<float>(def.rotationMultiplier);

  // Size varies linearly with distance from the centre: centre 1, change 2 and r = 0.5 give 2.
  const float widthLine = def.widthCentre + def.widthChange * r;
  const float w = widthLine * z * ds->visState.size[0];
  const float heightLine = (def.flags & FX_FLARE_OWN_HEIGHT_LINE) ? def.heightCentre + def.heightChange * r : widthLine;
  const float h = heightLine * z * ds->visState.size[1];

  const float c = std::cos(rotation);
  const float s = std::sin(rotation);
  // Half the view's extent at this depth. The corners are rotated in world units before this
  // per-axis division, so a turning flare is not sheared by the aspect ratio.
  const float sx = depth * tanX;
  const float sy = depth * tanY;
  const float e1[2] = {(w * c - h * s) / sx, (h * c + w * s) / sy};
  const float e2[2] = {(-w * c - h * s) / sx, (h * c - w * s) / sy};
  const float centre[2] = {x, y};
  FX_EmitFlareQuad(ds, centre, e1, e2);
}

void FX_RegisterFlareDrawer() { FX_SetElemDrawRoutine(FX_ELEM_TYPE_FLARE, FX_DrawFlare); }
