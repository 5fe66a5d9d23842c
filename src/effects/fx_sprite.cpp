// Sprite quads: placement of types 0 to 4, the atlas rules and the shared
// quad writer.
#include "effects/fx_sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/math/math_poly.h"
#include "core/math/math_vector.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_services.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/r_fx_services.h"

namespace {

// Turns one element into one camera-dependent quad. A drawer first runs prepare, which fills the
// shared FxDrawState with life time, world origin, visual state and pivot; then it culls, builds a
// width axis, a height axis and a normal, and hands them to FX_EmitSpriteQuad. The writer takes
// size, rotation, pivot, colour and origin from that state, so a drawer that moves its quad must
// change ds->origin before the call. Quads gather in the system's open code-mesh batch, except
// that a spherical sprite is flushed by itself.
constexpr float PI = 3.14159265358979f;
// A spherical sprite is never pulled nearer the camera than this.
constexpr float SPHERE_NEAR_PLANE = 5.0f;

// Zero stays zero (the quad is still written).
float normalize3(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  if (len > 0.0f)
    for (int32_t i = 0; i < 3; ++i) v[i] /= len;
  // The length before scaling is returned, so a 0 tells the no-roll billboard that its cross
  // product had no direction.
  return len;
}

uint32_t frac16(int32_t seed, int32_t slot) {
  return static_cast<uint32_t>(FX_RandomValue(seed, slot) * 65536.0f) & 0xFFFFu;
}

// Finds the corner of cell k, counting along a row first. With colIndexBits 2 and rowIndexBits 1
// the grid is 4 by 2, and cell 6 lies in column 2 of row 1, so s and t are both 0.5.
void cellOf(const FxElemAtlas& atlas, int32_t k, float* s, float* t) {
  const int32_t columns = 1 << std::min<int32_t>(atlas.colIndexBits, 15);
  const int32_t rows = 1 << std::min<int32_t>(atlas.rowIndexBits, 15);
  *s = static_cast<float>(k % columns) / static_cast<float>(columns);
  *t = static_cast<float>(k >> std::min<int32_t>(atlas.colIndexBits, 15)) / static_cast<float>(rows);
}

// The threshold culls of FX_CullElemByAlpha without its lighting (the
// spherical sprite lights itself); the shadow-pass alpha is scaled the same.
bool culledByAlphaUnlit(FxDrawState* ds) {
  const FxElemDef* def = ds->elemDef;
  // The setting counts in steps of 1/255. Without it the threshold is 0, and since the tests use
  // >=, a completely faded element is still dropped.
  const float threshold =
      static_cast<float>(fxDvars.fx_alphaThreshold ? Dvar_GetInt(fxDvars.fx_alphaThreshold) : 0) / 255.0f;
  if (threshold >= ds->fadeFactor) return true;
  if ((def->flags & FX_ELEM_USE_OCCLUSION_QUERY) && threshold >= ds->occlusionFactor) return true;
  FX_SampleVisStateColor(&ds->sampler, ds->msecLifeSpan, &ds->visState);
  if (threshold >= ds->visState.color[3]) return true;
  // Scaled after the cull, so a small shadowAlphaScale does not itself drop the sprite here.
  if (ds->cascade >= 0) ds->visState.color[3] *= def->shadowAlphaScale;
  return false;
}

// Life, position, visual state and pivots of the element being drawn.
void prepare(FxDrawState* ds, const float* localOffset) {
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FX_GetElemWorldOrigin(ds, localOffset);
  FX_SetupElemVisualState(ds);
  FX_SampleVisStatePivot(&ds->sampler, &ds->visState);
}

// True means the element is not drawn. The sphere test comes first, so an element outside the view
// skips the sampling and lighting of the alpha test.
bool cullAndLight(FxDrawState* ds) {
  if (FX_CullElemSphere(ds)) return true;
  return FX_CullElemByAlpha(ds);
}

// The packing of a unit vector, kept for the next quad that packs the same
// one (a pass's billboards share their normal, unturned ones their tangent).
uint32_t packedUnitVec(FxPackedVecMemo* memo, const float* v) {
  // The bits are compared, so 0.0 and -0.0 differ. That costs one more packing but cannot return
  // the packing of another vector.
  if (!memo->valid || std::memcmp(memo->v, v, sizeof(memo->v)) != 0) {
    std::memcpy(memo->v, v, sizeof(memo->v));
    memo->packed = FX_PackCodeMeshUnitVec(v);
    memo->valid = 1;
  }
  return memo->packed;
}

// The translucent sort key of the quads of one effect and sort order: the
// depth of the effect's origin, the same for every one of them.
uint16_t depthSortKey(FxDrawState* ds, uint8_t bias) {
  FxSortKeyMemo* memo = &ds->memos.sortKey;
  const float* point = ds->effect->frameNow.origin;
  const float* viewOrigin = ds->camera->origin;
  const uint32_t generation = R_GetDepthSortGeneration();
  // The stored key is reused only while bias, generation, effect origin and camera origin all
  // match. Leaving one out would let a quad sort by the depth of another effect or view.
  if (!memo->valid || memo->bias != bias || memo->generation != generation ||
      std::memcmp(memo->point, point, sizeof(memo->point)) != 0 ||
      std::memcmp(memo->viewOrigin, viewOrigin, sizeof(memo->viewOrigin)) != 0) {
    memo->key = static_cast<uint16_t>(R_CalcDepthSortKey(point, viewOrigin, bias));
    std::memcpy(memo->point, point, sizeof(memo->point));
    std::memcpy(memo->viewOrigin, viewOrigin, sizeof(memo->viewOrigin));
    memo->generation = generation;
    memo->bias = bias;
    memo->valid = 1;
  }
  return memo->key;
}

// Bytes 32 to 35 are not written.
void writeCorner(GfxCodeMeshVertex* v, const float* p, uint32_t texCoord, float atlasValue, const float* colour,
                 uint32_t normal, uint32_t tangent) {
  v->xyzw[0] = p[0];
  v->xyzw[1] = p[1];
  v->xyzw[2] = p[2];
  // The fourth position component carries the atlas value, not a homogeneous coordinate.
  v->xyzw[3] = atlasValue;
  std::memcpy(v->color, colour, sizeof(v->color));
  v->texCoord = texCoord;
  v->normal = normal;
  v->tangent = tangent;
}

}  // namespace

// ---------------------------------------------------------------------------
// Atlas
// ---------------------------------------------------------------------------

uint32_t FX_PackAtlasOffset(float v) {
  // Splits the offset over two components: x holds whole steps of 1/1023 and y the remainder of a
  // step. For 0.25 the scaled value is 255.75, so x is 255/1023 and y is 0.75. An offset of -0.75,
  // from a wrap back to the first column, is first raised to 0.25.
  if (v <= 0.0f) v += 1.0f;
  const float scaled = 1023.0f * v;
  const float whole = std::floor(scaled);
  const float x = whole / 1023.0f;
  const float y = std::fabs(scaled - whole);
  // z fills the vector up to length 1. When x and y alone are longer than that, as with 0.9 and
  // 0.75, the clamp to 0 keeps the square root from yielding NaN.
  const float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
  const float vec[3] = {x, y, z};
  return FX_PackCodeMeshUnitVec(vec);
}

// Works out a fractional frame number from the start mode and the time played, clamps it if asked,
// then gives out either that number for the shader or the cell's rectangle with the step to the
// next cell.
void FX_GetAtlasTexCoords(const FxDrawState* ds, FxAtlasCoords* out) {
  const FxElemAtlas& atlas = ds->elemDef->atlas;
  const int32_t n = atlas.frameCount;
  *out = FxAtlasCoords{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  // One frame or none uses the whole texture; this also keeps n = 0 away from the modulo
  // operations below.
  if (n <= 1) return;
  float frame = 0.0f;
  int32_t offset = 0;
  switch (atlas.flags & FX_ATLAS_START_MASK) {
    case FX_ATLAS_START_FIXED:
      frame = static_cast<float>(atlas.startFrame);
      break;
    case FX_ATLAS_START_RANDOM:
      // With n = 6 and a fraction of 40000, 240000 >> 16 gives frame 3.
      frame = static_cast<float>((frac16(ds->randomSeed, FX_RAND_ATLAS_START) * static_cast<uint32_t>(n)) >> 16);
      break;
    case FX_ATLAS_START_INDEXED:
      // A null elem counts as sequence 0, so a caller without an element gets frame 0.
      frame = static_cast<float>((ds->elem ? ds->elem->sequence : 0) % n);
      break;
    default:
      // The start frame shifts the cells here, not the play position: it is added after the wrap,
      // so startFrame 8 with 4 frames plays cells 8 to 11.
      offset = atlas.startFrame;
      break;
  }
  float last;
  if (atlas.flags & FX_ATLAS_PLAY_OVER_LIFE) {
    frame += static_cast<float>(n) * ds->normTime;
    last = static_cast<float>(n - 1);
  } else {
    if (atlas.framesPerSecond) frame += static_cast<float>(atlas.framesPerSecond) * ds->msecElapsed / 1000.0f;
    // The final frame counted over all loops: 2 loops of 8 frames end at 15. A loopCount of 0
    // gives -1, so with the clamp flag the last frame shows from the start.
    last = static_cast<float>(atlas.loopCount) * static_cast<float>(n) - 1.0f;
  }
  // The clamped frame is a whole number, so the blend fraction below becomes 0 and the last frame
  // does not mix with the first.
  if ((atlas.flags & FX_ATLAS_CLAMP_LAST) && frame >= last) frame = static_cast<float>(n - 1);
  if (atlas.flags & FX_ATLAS_SHADER_PICKS) {
    out->atlasValue = std::fmod(frame, static_cast<float>(n)) + static_cast<float>(offset);
    return;
  }
  // Frame 9.4 of 8 shows cell 1, has cell 2 as its successor and blends by 0.4.
  const int32_t i = static_cast<int32_t>(std::trunc(frame)) % n;
  float s0, t0, s1, t1;
  cellOf(atlas, i + offset, &s0, &t0);
  // The successor wraps before the offset is added, so the last frame leads back to this
  // animation's first and the step can be negative.
  cellOf(atlas, (i + 1) % n + offset, &s1, &t1);
  out->s0 = s0;
  out->t0 = t0;
  out->ds = 1.0f / static_cast<float>(1 << std::min<int32_t>(atlas.colIndexBits, 15));
  out->dt = 1.0f / static_cast<float>(1 << std::min<int32_t>(atlas.rowIndexBits, 15));
  out->nextS = s1 - s0;
  out->nextT = t1 - t0;
  out->atlasValue = frame - std::floor(frame);
}

// ---------------------------------------------------------------------------
// The quad writer
// ---------------------------------------------------------------------------

bool FX_EmitSpriteQuad(FxDrawState* ds, const float* A, const float* B, const float* N) {
  CodeMeshBuffer* buffer = ds->buffer;
  if (!buffer) return false;
  const FxElemDef* def = ds->elemDef;
  const FxVisual* visual = FX_GetElemVisual(def, ds->randomSeed);
  const Material* material = visual ? visual->material : nullptr;
  uint32_t base = 0;
  uint16_t first = 0;
  uint16_t* indices = nullptr;
  // Space is reserved before the batch is touched, so a full buffer leaves the batch unchanged.
  // The 16-bit indices count from base, and first is this quad's place after it.
  if (!R_ReserveCodeMeshSpace(buffer, 4, 6, 0, &base, &first, &indices, nullptr)) return false;
  const uint16_t key = R_GetCodeMeshBufferIndex(buffer) == R_CODE_MESH_TRANSLUCENT ? depthSortKey(ds, def->sortOrder) : 0;
  FxCodeMeshBatch* batch = &ds->system->codeMeshBatch;
  FX_BeginBatch(buffer, indices, batch, material, base, ds->effect->def ? ds->effect->def->name : nullptr, key);
  batch->indexCount += 6;

  // Every quad turns by its rotation: the engine's polynomial sine and
  // cosine cost less than two library calls.
  const float c = mathpoly::PolyCos(ds->visState.rotation);
  const float s = mathpoly::PolySin(ds->visState.rotation);
  const float width = ds->visState.size[0];
  const float height = ds->visState.size[1];
  float W[3], H[3], dirW[3], C[3];
  for (int32_t k = 0; k < 3; ++k) {
    // Sizes are half extents: a width of 10 makes a quad 20 across. At rotation 0, W points along
    // A and H against B.
    dirW[k] = A[k] * c + B[k] * s;
    W[k] = width * dirW[k];
    H[k] = height * (A[k] * s - B[k] * c);
    // The pivot is measured in half extents and turns with the quad; pivot[0] = 1 puts the
    // element's origin on the edge at C - W.
    C[k] = ds->origin[k] + ds->visState.pivot[0] * W[k] + ds->visState.pivot[1] * H[k];
  }
  FxAtlasCoords atlas;
  FX_GetAtlasTexCoords(ds, &atlas);
  const float sEnd = atlas.s0 + atlas.ds;
  const float tEnd = atlas.t0 + atlas.dt;
  float corners[4][3];
  for (int32_t k = 0; k < 3; ++k) {
    corners[0][k] = C[k] - W[k] + H[k];
    corners[1][k] = C[k] - W[k] - H[k];
    corners[2][k] = C[k] + W[k] - H[k];
    corners[3][k] = C[k] + W[k] + H[k];
  }
  // The corners' texture coordinates take two values each way: four
  // conversions serve the four corners.
  const uint32_t s0 = FloatToHalf(atlas.s0), s1 = FloatToHalf(sEnd);
  const uint32_t t0 = FloatToHalf(atlas.t0), t1 = FloatToHalf(tEnd);
  // s sits in the low half and t in the high half, in the order of the corners above.
  const uint32_t texCoords[4] = {s0 | (t1 << 16), s0 | (t0 << 16), s1 | (t0 << 16), s1 | (t1 << 16)};
  uint32_t normal, tangent;
  if (def->atlas.flags & FX_ATLAS_FRAME_BLEND) {
    normal = FX_PackAtlasOffset(atlas.nextS);
    tangent = FX_PackAtlasOffset(atlas.nextT);
  } else {
    normal = packedUnitVec(&ds->memos.normal, N);
    tangent = packedUnitVec(&ds->memos.tangent, dirW);
  }
  // Mode 4 samples light at each corner, in the camera pass only; a shadow cascade keeps the flat
  // colour.
  const bool perVertexLight = def->lightingMode == 4 && ds->cascade < 0;
  const float inverse = ds->system->lightExposureInverse;
  GfxCodeMeshVertex* v = R_GetCodeMeshVerts(buffer, base) + first;
  for (int32_t k = 0; k < 4; ++k) {
    float colour[4];
    std::memcpy(colour, ds->visState.color, sizeof(colour));
    if (perVertexLight) {
      float light[3] = {0.0f, 0.0f, 0.0f};
      R_SampleLightGridAtPoint(corners[k], 0, inverse, light, 0);
      if (def->flags & FX_ELEM_DYNAMIC_LIGHTS) R_AddDynamicLightsToPoint(corners[k], inverse, light);
      // Alpha is left alone. Light 0.5, lightScale 2, multiplier 0.25 and colour 0.8 give 0.8 +
      // 0.2 = 1.0.
      for (int32_t ch = 0; ch < 3; ++ch)
        colour[ch] = light[ch] * def->lightScale * ds->visState.color[ch] +
                     ds->visState.lightingMultipliers[ch] * ds->visState.color[ch];
    }
    writeCorner(&v[k], corners[k], texCoords[k], atlas.atlasValue, colour, normal, tangent);
  }
  const uint16_t tri[6] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2), uint16_t(first + 3),
                           first};
  std::memcpy(indices, tri, sizeof(tri));
  return true;
}

// ---------------------------------------------------------------------------
// Placement by type
// ---------------------------------------------------------------------------

float FX_ViewRelativeForwardScale(float fovDegrees) {
  // The scale is 1 at 65 degrees and grows as the view narrows: at 40 degrees it is 0.637 / 0.364,
  // about 1.75. A field of view of 0 takes the fallback of 1 instead of dividing by zero.
  const float half = 0.5f * fovDegrees * PI / 180.0f;
  const float t = std::tan(half);
  return t > 0.0f ? std::tan(32.5f * PI / 180.0f) / t : 1.0f;
}

void FX_DrawBillboardSprite(FxDrawState* ds) {
  // A copy is scaled, so the element's stored origin does not drift from frame to frame.
  float local[3] = {ds->elem->origin[0], ds->elem->origin[1], ds->elem->origin[2]};
  if ((ds->elemDef->flags & FX_ELEM_RUN_MASK) == FX_ELEM_RUN_RELATIVE_TO_CAMERA) {
    const auto fov = FX_GetClientGameHooks().viewFov;
    if (fov) local[0] *= FX_ViewRelativeForwardScale(fov(static_cast<int32_t>(ds->system->localClientNum)));
  }
  prepare(ds, local);
  if (cullAndLight(ds)) return;
  float A[3], B[3], N[3];
  for (int32_t k = 0; k < 3; ++k) {
    A[k] = ds->basis[1][k];
    B[k] = ds->basis[2][k];
    N[k] = ds->basis[0][k];
  }
  if (ds->elemDef->flags2 & FX_ELEM2_NO_ROLL) {
    const float up[3] = {0.0f, 0.0f, 1.0f};
    Vec3Cross(up, N, A);
    // Looking straight up or down makes the cross product zero, so the x axis serves as the
    // horizontal width axis.
    if (normalize3(A) == 0.0f) {
      A[0] = 1.0f;
      A[1] = A[2] = 0.0f;
    }
    Vec3Cross(N, A, B);
  }
  FX_EmitSpriteQuad(ds, A, B, N);
}

void FX_DrawOrientedSprite(FxDrawState* ds) {
  prepare(ds, ds->elem->origin);
  if (cullAndLight(ds)) return;
  float axis[3][3];
  FX_GetDrawStateAxis(ds, axis);
  FX_EmitSpriteQuad(ds, axis[1], axis[2], axis[0]);
}

void FX_DrawSphericalSprite(FxDrawState* ds) {
  prepare(ds, ds->elem->origin);
  // The shader's argument describes a ball around the origin, which a pivot would shift the quad
  // away from.
  ds->visState.pivot[0] = ds->visState.pivot[1] = 0.0f;
  if (FX_CullElemSphere(ds) || culledByAlphaUnlit(ds)) return;
  if (ds->cascade < 0) {
    FX_ApplyHdrMultipliers(ds);
    const uint8_t mode = ds->elemDef->lightingMode;
    if (mode >= 1 && mode <= 3) {
      float factors[3] = {1.0f, 1.0f, 1.0f};
      FX_SampleElemLighting(ds, &ds->sampler, ds->visState.color, nullptr, factors, mode == 3, false);
      // The floor of 0.5 limits the brightening to a factor of 2.
      for (int32_t ch = 0; ch < 3; ++ch) ds->visState.color[ch] /= std::max(factors[ch], 0.5f);
    }
  }
  const FxCamera* cam = ds->camera;
  float d[3];
  for (int32_t k = 0; k < 3; ++k) d[k] = cam->origin[k] - ds->origin[k];
  const float width = ds->visState.size[0];
  // The shader's argument describes the unmoved centre.
  const float argument[4] = {Vec3Dot(d, cam->axis[1]), -Vec3Dot(d, cam->axis[2]), -Vec3Dot(d, cam->axis[0]),
                             1.0f / std::max(width, 0.5f)};
  const float dist = std::sqrt(Vec3Dot(d, d));
  float N[3];
  // Pulling the quad forward by width would bring it too close, so it goes on the plane 5 units
  // ahead of the camera. Width 20 at distance 22 takes this branch; at distance 30 the quad moves
  // to 10 units away. A distance of 0 also lands here, which keeps it out of the division below.
  if (width > dist - SPHERE_NEAR_PLANE) {
    const float ahead = Vec3Dot(ds->origin, cam->axis[0]) - Vec3Dot(cam->origin, cam->axis[0]) - SPHERE_NEAR_PLANE;
    for (int32_t k = 0; k < 3; ++k) {
      ds->origin[k] -= ahead * cam->axis[0][k];
      N[k] = -cam->axis[0][k];
    }
  } else {
    for (int32_t k = 0; k < 3; ++k) {
      N[k] = d[k] / dist;
      ds->origin[k] += width * N[k];
    }
  }
  float A[3], B[3];
  Vec3Cross(ds->basis[2], N, A);
  normalize3(A);
  Vec3Cross(N, A, B);
  // Its own surface: the argument is per sprite.
  FxCodeMeshBatch* batch = &ds->system->codeMeshBatch;
  // The open batch is put aside first and this quad flushed at once, so neighbouring quads do not
  // share its argument.
  if (ds->buffer) FX_DeferBatch(ds->buffer, batch);
  if (FX_EmitSpriteQuad(ds, A, B, N)) FX_FlushBatch(ds->buffer, batch, true, argument);
}

// Both ends must lie at least radius behind the same plane. With radius 2, ends 2 and 5 behind
// count as outside, while an end only 1 behind keeps the capsule. Ends behind two different planes
// also keep it.
bool FX_CapsuleOutsidePlanes(const float (*planes)[4], uint32_t planeCount, const float* start, const float* end,
                             float radius) {
  for (uint32_t i = 0; i < planeCount; ++i)
    if (Vec3Dot(start, planes[i]) - planes[i][3] + radius <= 0.0f && Vec3Dot(end, planes[i]) - planes[i][3] + radius <= 0.0f)
      return true;
  return false;
}

// Lays the quad along the velocity with one end at the particle. With height 10, sign -1 covers 20
// units behind it and sign +1 covers 20 units ahead.
void FX_DrawVelocityAlignedSprite(FxDrawState* ds, float sign) {
  prepare(ds, ds->elem->origin);
  FxOrientation orient;
  std::memcpy(orient.origin, ds->orientOrigin, sizeof(orient.origin));
  std::memcpy(orient.axis, ds->axis, sizeof(orient.axis));
  float dir[3];
  FX_GetElementVelocity(ds->elemDef, ds->randomSeed, static_cast<int32_t>(ds->msecLifeSpan),
                        static_cast<int32_t>(ds->msecElapsed), &orient, ds->velocity, dir);
  // A particle at rest keeps a zero direction, so both axes vanish and the four corners fall on
  // one point.
  normalize3(dir);
  const float height = ds->visState.size[1];
  const float width = ds->visState.size[0];
  float centre[3], start[3], end[3];
  for (int32_t k = 0; k < 3; ++k) {
    centre[k] = ds->origin[k] + sign * height * dir[k];
    start[k] = centre[k] - height * dir[k];
    end[k] = centre[k] + height * dir[k];
  }
  // Culled as a segment with a radius, because the quad lies wholly to one side of the element's
  // origin.
  if (FX_CullTail(ds, start, end, width)) return;
  if (FX_CullElemByAlpha(ds)) return;
  // FX_EmitSpriteQuad centres on ds->origin, so the shifted centre has to be stored there.
  std::memcpy(ds->origin, centre, sizeof(centre));
  float v[3];
  if (ds->cascade >= 0) {
    std::memcpy(v, ds->basis[0], sizeof(v));  // the cascade's reversed forward axis
  } else {
    for (int32_t k = 0; k < 3; ++k) v[k] = ds->camera->origin[k] - centre[k];
  }
  float A[3], N[3];
  // Crossing the velocity with the direction to the viewer turns the quad about its own length to
  // face the view.
  Vec3Cross(dir, v, A);
  normalize3(A);
  Vec3Cross(A, dir, N);
  FX_EmitSpriteQuad(ds, A, dir, N);
}

void FX_DrawTail(FxDrawState* ds) { FX_DrawVelocityAlignedSprite(ds, -1.0f); }
void FX_DrawTailAhead(FxDrawState* ds) { FX_DrawVelocityAlignedSprite(ds, 1.0f); }

void FX_RegisterSpriteDrawers() {
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_DrawBillboardSprite);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_ORIENTED, FX_DrawOrientedSprite);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_SPHERICAL, FX_DrawSphericalSprite);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_TAIL, FX_DrawTail);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_TAIL_AHEAD, FX_DrawTailAhead);
}
