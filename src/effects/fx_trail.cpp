// Trail geometry: gathering a trail's elements, building and lighting one
// cross-section per living element (with the section where an expired
// end's life reaches 1), and joining the sections by the profile.
#include "effects/fx_trail.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "core/math/math_half.h"
#include "core/math/math_vector.h"
#include "effects/fx_draw.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_services.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_services.h"

namespace {

float normalize3(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  if (len > 0.0f)
    for (int32_t i = 0; i < 3; ++i) v[i] /= len;
  return len;
}
float lerp(float a, float b, float f) { return a + (b - a) * f; }

bool isEmissiveDef(const FxElemDef* def) {
  return (def->flags2 & (FX_ELEM2_EMISSIVE_A | FX_ELEM2_EMISSIVE_B)) || (def->flags & FX_ELEM_USE_OCCLUSION_QUERY);
}

const FxElemDef* trailElemDef(const FxEffect* effect, const FxTrail* trail) {
  const FxEffectDef* def = effect ? effect->def : nullptr;
  if (!def || !def->elemDefs || trail->defIndex >= FX_ElemDefCount(def)) return nullptr;
  const FxElemDef* elemDef = &def->elemDefs[trail->defIndex];
  return elemDef->elemType == FX_ELEM_TYPE_TRAIL ? elemDef : nullptr;
}

// A stored basis component as a float: its value / 127, looked up by its
// byte (the same quotients, without six divisions a section).
constexpr auto kBasisUnit = [] {
  std::array<float, 256> t{};
  for (int32_t b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = static_cast<float>(static_cast<int8_t>(b)) / 127.0f;
  return t;
}();

// A section and what its element's life says of it.
struct Section {
  FxTrailSegment seg;
  float n;  // elapsed / life, unclamped
  float multipliers[3];
  // Whether seg's rotation and axes are those of rotationBits and the
  // stored basis bytes basisBits (not interpolated, not along the path).
  bool keyed;
  uint32_t rotationBits;
  uint64_t basisBits;
};

// Copies floats one at a time. Values just stored a float at a time read
// back a float at a time: one wide read of several narrow stores waits for
// them to reach the cache, a stall that cost more than the copy itself.
void copyFloats(float* dst, const float* src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    float f = src[i];
    asm("" : "+x"(f));  // keeps the compiler from merging the copies
    dst[i] = f;
  }
}

// The section of one trail element, coloured (lighting modes 0 to 2 in a
// normal pass, the shadow alpha in a shadow pass), before the light grid.
// hdr: whether particle HDR is on (FX_ParticleHdrEnabled, read once a trail).
void buildSection(FxDrawState* ds, const FxTrailElem* te, float texBase, float invRepeat, bool hdr, Section* out) {
  const FxElemDef* def = ds->elemDef;
  ds->randomSeed = FX_TrailElemSeed(static_cast<int8_t>(te->sequence), ds->effect->randomSeed, def->seedOffset);
  const int32_t life = FX_ElemLifeSpan(def, ds->randomSeed);
  const int64_t elapsedMsec = int64_t{ds->msecDraw} - te->msecBegin;
  const float elapsed = static_cast<float>(elapsedMsec);
  out->n = life > 0 ? elapsed / static_cast<float>(life) : 1.0f;
  // The draw passes' life rule: a life run out draws at 0.99 of it.
  ds->msecLifeSpan = static_cast<float>(life);
  const bool expired = elapsedMsec >= life;
  ds->msecElapsed = expired ? 0.99f * static_cast<float>(life) : elapsed;
  ds->normTime = expired ? 1.0f : out->n;
  std::memcpy(ds->origin, te->origin, sizeof(ds->origin));
  FX_SetupVisStateSampler(def, ds->effect, ds->randomSeed, ds->normTime, &ds->sampler);
  FX_SampleVisStateSize(&ds->sampler, &ds->visState);
  FX_SampleVisStateColor(&ds->sampler, ds->msecLifeSpan, &ds->visState);
  if (ds->cascade >= 0) {
    ds->visState.color[3] *= def->shadowAlphaScale;
  } else if (def->lightingMode == 0) {
    // As FX_ApplyHdrMultipliers.
    if (hdr)
      for (int32_t c = 0; c < 3; ++c) ds->visState.color[c] *= ds->visState.lightingMultipliers[c];
  } else if (def->lightingMode == 1 || def->lightingMode == 2) {
    FX_LightElemColor(ds, false, false);
  }
  FxTrailSegment& s = out->seg;
  s.hasDirLight = false;
  std::memcpy(s.origin, te->origin, sizeof(s.origin));
  s.s = te->distance * invRepeat + texBase;
  copyFloats(s.color, ds->visState.color, 4);
  s.width = ds->visState.size[0];
  s.height = ds->visState.size[1];
  s.rotation = ds->visState.rotation;
  for (int32_t a = 0; a < 2; ++a)
    for (int32_t k = 0; k < 3; ++k) s.axis[a][k] = kBasisUnit[static_cast<uint8_t>(te->basis[a][k])];
  out->keyed = true;
  out->rotationBits = std::bit_cast<uint32_t>(ds->visState.rotation);
  out->basisBits = 0;
  std::memcpy(&out->basisBits, te->basis, sizeof(te->basis));
  s.lightWrap = def->litTrailLightWrap;
  s.viewThreshold = def->litTrailViewThreshold;
  std::memcpy(out->multipliers, ds->visState.lightingMultipliers, sizeof(out->multipliers));
}

// The section where the life of the walk's expired neighbour reaches 1.
void interpolateSection(const Section& prev, const Section& next, Section* out) {
  const float f = (1.0f - prev.n) / (next.n - prev.n);
  *out = prev;
  FxTrailSegment& s = out->seg;
  const FxTrailSegment& a = prev.seg;
  const FxTrailSegment& b = next.seg;
  for (int32_t k = 0; k < 3; ++k) s.origin[k] = lerp(a.origin[k], b.origin[k], f);
  s.s = lerp(a.s, b.s, f);
  for (int32_t k = 0; k < 4; ++k) s.color[k] = lerp(a.color[k], b.color[k], f);
  s.width = lerp(a.width, b.width, f);
  s.height = lerp(a.height, b.height, f);
  s.rotation = lerp(a.rotation, b.rotation, f);
  for (int32_t x = 0; x < 2; ++x)
    for (int32_t k = 0; k < 3; ++k) s.axis[x][k] = lerp(a.axis[x][k], b.axis[x][k], f);
  for (int32_t k = 0; k < 3; ++k) out->multipliers[k] = lerp(prev.multipliers[k], next.multipliers[k], f);
  out->n = 1.0f;
  out->keyed = false;
}

// Axes along the path: side = horizontal normal of the direction, the
// second axis side × direction; a vertical path keeps the stored axes.
void axesFromPath(const float* from, const float* to, FxTrailSegment* s) {
  float dir[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  normalize3(dir);
  const float horizontal = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  if (!(horizontal > 0.0f)) return;
  const float side[3] = {dir[1] / horizontal, -dir[0] / horizontal, 0.0f};
  float up[3];
  Vec3Cross(side, dir, up);
  normalize3(up);
  std::memcpy(s->axis[0], side, sizeof(side));
  std::memcpy(s->axis[1], up, sizeof(up));
}

// The sections join the open batch: another material or vertex window
// emits the batch first; the depth-sort key stays what the batch held.
void joinBatch(CodeMeshBuffer* buffer, FxCodeMeshBatch* batch, uint16_t* indices, uint32_t count,
               const Material* material, uint32_t vertexBase, const char* name) {
  if (batch->indexCount != 0 && (batch->material != material || batch->vertexBase != vertexBase))
    FX_FlushBatch(buffer, batch, false, nullptr);
  if (batch->indexCount == 0) {
    batch->firstIndex = indices;
    batch->material = material;
    batch->name = name;
    batch->vertexBase = vertexBase;
  }
  batch->indexCount += count;
}

}  // namespace

// ---------------------------------------------------------------------------
// The definition
// ---------------------------------------------------------------------------

bool FX_GetTrailDefView(const FxElemDef* elemDef, FxTrailDefView* out) {
  *out = FxTrailDefView{};
  if (!elemDef || elemDef->elemType != FX_ELEM_TYPE_TRAIL || !elemDef->mesh) return false;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(elemDef->mesh);
  std::memcpy(&out->scrollTimeMsec, d + 0, 4);
  std::memcpy(&out->repeatDist, d + 4, 4);
  std::memcpy(out->fade, d + 20, 8);
  std::memcpy(&out->vertCount, d + 28, 4);
  std::memcpy(&out->verts, d + 32, sizeof(out->verts));
  std::memcpy(&out->indCount, d + 40, 4);
  std::memcpy(&out->inds, d + 48, sizeof(out->inds));
  if (out->vertCount <= 0 || !out->verts || out->indCount < 2 || !out->inds) return false;
  // A pair naming a vertex the profile lacks would join foreign sections.
  for (int32_t i = 0; i < out->indCount / 2 * 2; ++i)
    if (out->inds[i] >= out->vertCount) return false;
  return true;
}

int32_t FX_TrailIndicesPerSegment(const FxTrailDefView* trailDef) { return trailDef->indCount / 2 * 6; }

// ---------------------------------------------------------------------------
// Texture coordinates, sections and triangles
// ---------------------------------------------------------------------------

float FX_GetTrailTexCoordBase(const FxDrawState* ds, float firstDistance) {
  FxTrailDefView t;
  FX_GetTrailDefView(ds->elemDef, &t);
  // Without a repeat distance the texture does not run along the trail.
  float base = t.repeatDist > 0 ? -std::floor(firstDistance / static_cast<float>(t.repeatDist)) : 0.0f;
  const int32_t period = t.scrollTimeMsec;
  if (period != 0) {
    // The remainder takes the sign of the draw time.
    const float phase = static_cast<float>(ds->msecDraw % period) / static_cast<float>(period);
    if (period > 0) base -= phase;
    else base += 1.0f - phase;
  }
  return base;
}

namespace {

// What consecutive sections of one trail share: the profile's packed
// texture t and, while a section's rotation and axes equal the previous
// one's (the common case: no rotation over life, axes kept from spawn),
// its rotated axes and packed normals. Reusing them gives the same bits.
constexpr int32_t TRAIL_CACHED_VERTS = 32;
struct TrailEmitCache {
  bool haveAxes = false;  // xAxis, yAxis and packed are those of the key
  uint32_t rotationBits;
  uint64_t basisBits;
  float xAxis[3], yAxis[3];
  uint32_t packed[TRAIL_CACHED_VERTS];
  uint32_t tHalf[TRAIL_CACHED_VERTS];  // FloatToHalf(t) << 16

  explicit TrailEmitCache(const FxTrailDefView* trailDef) {
    const int32_t n = std::min(trailDef->vertCount, TRAIL_CACHED_VERTS);
    for (int32_t i = 0; i < n; ++i) tHalf[i] = static_cast<uint32_t>(FloatToHalf(trailDef->verts[i].t)) << 16;
  }
};

void rotatedAxes(const FxTrailSegment* seg, float* xAxis, float* yAxis) {
  const float c = std::cos(seg->rotation);
  const float sn = std::sin(seg->rotation);
  for (int32_t k = 0; k < 3; ++k) {
    xAxis[k] = seg->axis[0][k] * c + seg->axis[1][k] * sn;
    yAxis[k] = seg->axis[0][k] * sn - seg->axis[1][k] * c;
  }
}

// Neighbouring profile vertices often share a normal: it is packed once.
void packNormals(const FxTrailDefView* trailDef, const float* xAxis, const float* yAxis, uint32_t* out) {
  float lastNormal[2] = {0.0f, 0.0f};
  uint32_t packed = 0;
  for (int32_t i = 0; i < trailDef->vertCount; ++i) {
    const FxTrailProfileVertex& pv = trailDef->verts[i];
    if (i == 0 || pv.normal[0] != lastNormal[0] || pv.normal[1] != lastNormal[1]) {
      float n[3];
      for (int32_t k = 0; k < 3; ++k) n[k] = xAxis[k] * pv.normal[0] + yAxis[k] * pv.normal[1];
      packed = FX_PackCodeMeshUnitVec(n);
      lastNormal[0] = pv.normal[0];
      lastNormal[1] = pv.normal[1];
    }
    out[i] = packed;
  }
}

// One section's vertices; cache (for profiles of up to TRAIL_CACHED_VERTS
// vertices) carries what the previous section of the same trail computed,
// reused when key (null: axes of no stored basis) names the same axes.
struct AxesKey {
  uint32_t rotationBits;
  uint64_t basisBits;
};
GfxCodeMeshVertex* emitSegmentVerts(const FxTrailDefView* trailDef, const FxTrailSegment* seg, GfxCodeMeshVertex* v,
                                    const float* cameraOrigin, TrailEmitCache* cache, const AxesKey* key) {
  if (cache && trailDef->vertCount > TRAIL_CACHED_VERTS) cache = nullptr;
  float xAxisLocal[3], yAxisLocal[3];
  uint32_t packedLocal[TRAIL_CACHED_VERTS];
  const float* xAxis = xAxisLocal;
  const float* yAxis = yAxisLocal;
  const uint32_t* packed = nullptr;
  if (cache) {
    if (!key || !cache->haveAxes || key->rotationBits != cache->rotationBits || key->basisBits != cache->basisBits) {
      rotatedAxes(seg, cache->xAxis, cache->yAxis);
      packNormals(trailDef, cache->xAxis, cache->yAxis, cache->packed);
      cache->haveAxes = key != nullptr;
      if (key) {
        cache->rotationBits = key->rotationBits;
        cache->basisBits = key->basisBits;
      }
    }
    xAxis = cache->xAxis;
    yAxis = cache->yAxis;
    packed = cache->packed;
  } else {
    rotatedAxes(seg, xAxisLocal, yAxisLocal);
    if (trailDef->vertCount <= TRAIL_CACHED_VERTS) {
      packNormals(trailDef, xAxisLocal, yAxisLocal, packedLocal);
      packed = packedLocal;
    }
  }
  // How much the view along the trail raises the directional term.
  float raise = 0.0f;
  if (seg->hasDirLight && seg->viewThreshold >= 0.0f && seg->viewThreshold < 1.0f && cameraOrigin) {
    float toCamera[3] = {cameraOrigin[0] - seg->origin[0], cameraOrigin[1] - seg->origin[1],
                         cameraOrigin[2] - seg->origin[2]};
    normalize3(toCamera);
    raise = std::max(0.0f, (std::fabs(Vec3Dot(seg->pathDir, toCamera)) - seg->viewThreshold) / (1.0f - seg->viewThreshold));
  }
  // A long profile packs its normals as it goes.
  float lastNormal[2] = {0.0f, 0.0f};
  uint32_t packedNow = 0;
  // The vertices go to the frame's code-mesh space, which this thread does
  // not read back: written whole past the cache when 16-byte aligned (no
  // line is fetched only to be overwritten); the caller fences.
  const bool stream = (reinterpret_cast<uintptr_t>(v) & 15u) == 0;
  const float* c = seg->color;
  for (int32_t i = 0; i < trailDef->vertCount; ++i, ++v) {
    const FxTrailProfileVertex& pv = trailDef->verts[i];
    const float px = pv.pos[0] * seg->width;
    const float py = pv.pos[1] * seg->height;
    const float x = seg->origin[0] + xAxis[0] * px + yAxis[0] * py;
    const float y = seg->origin[1] + xAxis[1] * px + yAxis[1] * py;
    const float z = seg->origin[2] + xAxis[2] * px + yAxis[2] * py;
    if (packed) {
      packedNow = packed[i];
    } else if (i == 0 || pv.normal[0] != lastNormal[0] || pv.normal[1] != lastNormal[1]) {
      float n[3];
      for (int32_t k = 0; k < 3; ++k) n[k] = xAxis[k] * pv.normal[0] + yAxis[k] * pv.normal[1];
      packedNow = FX_PackCodeMeshUnitVec(n);
      lastNormal[0] = pv.normal[0];
      lastNormal[1] = pv.normal[1];
    }
    float colour[4] = {c[0], c[1], c[2], c[3]};
    if (seg->hasDirLight) {
      float ln[3];
      for (int32_t k = 0; k < 3; ++k) ln[k] = xAxis[k] * pv.lightNormal[0] + yAxis[k] * pv.lightNormal[1];
      const float w = seg->lightWrap;
      float f = std::clamp((Vec3Dot(ln, seg->lightDir) + w) / (1.0f + w), 0.0f, 1.0f);
      if (!std::isfinite(f)) f = 0.0f;
      f = (1.0f - raise) * f + raise;
      for (int32_t k = 0; k < 3; ++k) colour[k] = c[k] + seg->dirColor[k] * f;
    }
    const uint32_t tHalf = cache ? cache->tHalf[i] : static_cast<uint32_t>(FloatToHalf(pv.t)) << 16;
    const uint32_t texCoord = static_cast<uint32_t>(FloatToHalf(seg->s + pv.sOffset)) | tHalf;
    if (stream) {
      __m128i* out = reinterpret_cast<__m128i*>(v);
      _mm_stream_si128(out + 0, _mm_castps_si128(_mm_setr_ps(x, y, z, 1.0f)));
      _mm_stream_si128(out + 1, _mm_castps_si128(_mm_setr_ps(colour[0], colour[1], colour[2], colour[3])));
      _mm_stream_si128(out + 2, _mm_setr_epi32(0, static_cast<int32_t>(texCoord), static_cast<int32_t>(packedNow),
                                               static_cast<int32_t>(FX_TRAIL_TANGENT_WORD)));
    } else {
      v->xyzw[0] = x;
      v->xyzw[1] = y;
      v->xyzw[2] = z;
      v->xyzw[3] = 1.0f;
      std::memcpy(v->color, colour, sizeof(colour));
      v->unused = 0;
      v->texCoord = texCoord;
      v->normal = packedNow;
      v->tangent = FX_TRAIL_TANGENT_WORD;
    }
  }
  return v;
}

}  // namespace

GfxCodeMeshVertex* FX_EmitTrailSegmentVerts(const FxTrailDefView* trailDef, const FxTrailSegment* seg,
                                            GfxCodeMeshVertex* v, const float* cameraOrigin) {
  v = emitSegmentVerts(trailDef, seg, v, cameraOrigin, nullptr, nullptr);
  _mm_sfence();
  return v;
}

namespace {

inline uint16_t* emitSegmentIndices(const FxTrailDefView* trailDef, uint16_t a, uint16_t* out) {
  const uint16_t b = static_cast<uint16_t>(a + trailDef->vertCount);
  for (int32_t i = 0; i + 1 < trailDef->indCount; i += 2) {
    const uint16_t p = trailDef->inds[i];
    const uint16_t q = trailDef->inds[i + 1];
    *out++ = static_cast<uint16_t>(a + p);
    *out++ = static_cast<uint16_t>(a + q);
    *out++ = static_cast<uint16_t>(b + p);
    *out++ = static_cast<uint16_t>(b + p);
    *out++ = static_cast<uint16_t>(b + q);
    *out++ = static_cast<uint16_t>(a + q);
  }
  return out;
}

}  // namespace

uint16_t* FX_EmitTrailSegmentIndices(const FxTrailDefView* trailDef, uint16_t a, uint16_t* out) {
  return emitSegmentIndices(trailDef, a, out);
}

void FX_LightTrailVertex(FxDrawState* ds, FxTrailSegment* seg) {
  const FxElemDef* def = ds->elemDef;
  float ambient[3] = {0.0f, 0.0f, 0.0f};
  const float inverse = ds->system->lightExposureInverse;
  R_SampleLightGridAtPoint(seg->origin, 0, inverse, ambient, 0);
  if (def->flags & FX_ELEM_DYNAMIC_LIGHTS) R_AddDynamicLightsToPoint(seg->origin, inverse, ambient);
  for (int32_t k = 0; k < 3; ++k)
    seg->color[k] = ds->visState.lightingMultipliers[k] * seg->color[k] + def->lightScale * seg->color[k] * ambient[k];
  // The renderer's light-grid sample names no primary lights: no section
  // takes a directional colour from it.
  seg->hasDirLight = false;
}

// ---------------------------------------------------------------------------
// One trail
// ---------------------------------------------------------------------------

void FX_DrawTrail(FxDrawState* ds, FxTrail* trail) {
  CodeMeshBuffer* buffer = ds->buffer;
  const FxElemDef* def = trailElemDef(ds->effect, trail);
  if (!buffer || !def || def->visualCount == 0) return;
  if (ds->cascade >= 0) {
    if (!(def->flags & FX_ELEM_DRAW_IN_SHADOWS)) return;
  } else if (isEmissiveDef(def) != (R_GetCodeMeshBufferIndex(buffer) == R_CODE_MESH_EMISSIVE)) {
    return;
  }
  FxTrailDefView trailDef;
  if (!FX_GetTrailDefView(def, &trailDef)) return;
  FxSystem* system = ds->system;

  // Gather the oldest elements: the update appends new ones at the end.
  const FxTrailElem* elems[FX_TRAIL_ELEMS_MAX_PER_TRAIL];
  int32_t kept = 0;
  int32_t length = 0;
  for (uint32_t h = trail->firstTrailElemHandle; h != FX_HANDLE_NONE && length < FX_TRAIL_ELEM_LIMIT;) {
    const FxTrailElem* te = FX_TrailElemFromHandle(system, h);
    if (!te) break;
    if (kept < FX_TRAIL_ELEMS_MAX_PER_TRAIL) elems[kept++] = te;
    ++length;
    h = te->nextTrailElemHandle;
  }
  if (length > FX_TRAIL_ELEMS_MAX_PER_TRAIL) R_WarnOncePerFrame(FX_WARN_TRAIL_ELEMS, length);
  int32_t drawable = 0;
  for (int32_t i = 0; i < kept; ++i)
    if (elems[i]->msecBegin <= ds->msecDraw) elems[drawable++] = elems[i];
  if (drawable == 0) return;

  uint32_t vertexBase = 0;
  uint16_t firstVertex = 0;
  const uint32_t reserved = static_cast<uint32_t>(trailDef.vertCount) * static_cast<uint32_t>(drawable);
  if (reserved > 0xFFFFu || !R_ReserveCodeMeshVerts(buffer, reserved, &vertexBase, &firstVertex)) return;
  GfxCodeMeshVertex* vertexStart = R_GetCodeMeshVerts(buffer, vertexBase) + firstVertex;
  GfxCodeMeshVertex* v = vertexStart;

  FxDrawState es = *ds;
  es.elemDef = def;
  es.elem = nullptr;
  // Without a repeat distance the texture does not run along the trail.
  const float invRepeat = trailDef.repeatDist > 0 ? 1.0f / static_cast<float>(trailDef.repeatDist) : 0.0f;
  const float texBase = FX_GetTrailTexCoordBase(&es, elems[0]->distance);
  const bool normalPass = ds->cascade < 0;
  const bool lit = normalPass && def->lightingMode >= 2 && def->lightingMode <= 4;
  const bool followPath = (def->flags & FX_ELEM_TRAIL_AXES_FOLLOW_PATH) && drawable >= 2;
  const float* cameraOrigin = ds->camera ? ds->camera->origin : nullptr;
  TrailEmitCache cache(&trailDef);
  const bool hdr = normalPass && def->lightingMode == 0 && FX_ParticleHdrEnabled();

  int32_t written = 0;
  float sNewest = 0.0f, sOldest = 0.0f;
  float lastOrigin[3] = {0.0f, 0.0f, 0.0f};
  auto emit = [&](Section& sec, bool light) {
    es.visState.lightingMultipliers[0] = sec.multipliers[0];
    es.visState.lightingMultipliers[1] = sec.multipliers[1];
    es.visState.lightingMultipliers[2] = sec.multipliers[2];
    if (light) FX_LightTrailVertex(&es, &sec.seg);
    // Only a directional term reads the path's direction.
    if (sec.seg.hasDirLight) {
      for (int32_t k = 0; k < 3; ++k) sec.seg.pathDir[k] = written > 0 ? sec.seg.origin[k] - lastOrigin[k] : 0.0f;
      normalize3(sec.seg.pathDir);
    }
    const AxesKey key{sec.rotationBits, sec.basisBits};
    v = emitSegmentVerts(&trailDef, &sec.seg, v, cameraOrigin, &cache, sec.keyed ? &key : nullptr);
    std::memcpy(lastOrigin, sec.seg.origin, sizeof(lastOrigin));
    if (written == 0) sOldest = sec.seg.s;
    sNewest = sec.seg.s;
    ++written;
  };
  // Two sections in turn: the element's and its older neighbour's. An
  // emitted section (life below 1) is never an expired neighbour, so its
  // lighting may change it in place.
  Section sections[2];
  for (int32_t i = 0; i < drawable; ++i) {
    Section& sec = sections[i & 1];
    const Section& prevSec = sections[(i + 1) & 1];
    buildSection(&es, elems[i], texBase, invRepeat, hdr, &sec);
    if (followPath) {
      sec.keyed = false;
      if (i > 0) axesFromPath(elems[i - 1]->origin, elems[i]->origin, &sec.seg);
      else axesFromPath(elems[0]->origin, elems[1]->origin, &sec.seg);
    }
    if (sec.n < 1.0f) {
      if (i > 0 && prevSec.n >= 1.0f) {
        Section end;
        interpolateSection(prevSec, sec, &end);
        emit(end, normalPass && (def->lightingMode == 3 || def->lightingMode == 4));
      }
      emit(sec, lit);
    }
  }
  // The streamed vertices are ordered before whatever publishes them.
  _mm_sfence();
  // Give back what expired elements did not use.
  const uint32_t used = static_cast<uint32_t>(written) * static_cast<uint32_t>(trailDef.vertCount);
  if (used < reserved) R_ReturnCodeMeshVerts(buffer, reserved - used);
  if (written < 2) return;

  const uint32_t indexCount = static_cast<uint32_t>(written - 1) * static_cast<uint32_t>(FX_TrailIndicesPerSegment(&trailDef));
  uint16_t* indices = nullptr;
  if (!R_ReserveCodeMeshIndices(buffer, indexCount, &indices)) return;
  uint16_t* out = indices;
  for (int32_t k = 0; k + 1 < written; ++k)
    out = emitSegmentIndices(&trailDef, static_cast<uint16_t>(firstVertex + k * trailDef.vertCount), out);

  const FxVisual* visual =
      FX_GetElemVisual(def, FX_TrailElemSeed(static_cast<int8_t>(trail->sequence), ds->effect->randomSeed, def->seedOffset));
  const Material* material = visual ? visual->material : nullptr;
  const char* name = ds->effect->def ? ds->effect->def->name : nullptr;
  FxCodeMeshBatch* batch = &system->codeMeshBatch;
  const bool fades = !(trailDef.fade[0] == FX_TRAIL_NO_FADE && trailDef.fade[1] == FX_TRAIL_NO_FADE);
  if (fades) {
    // Its own surface: the argument describes this trail alone.
    FX_FlushBatch(buffer, batch, false, nullptr);
    joinBatch(buffer, batch, indices, indexCount, material, vertexBase, name);
    const float argument[4] = {sNewest, sOldest, trailDef.fade[0], trailDef.fade[1]};
    FX_FlushBatch(buffer, batch, true, argument);
  } else {
    joinBatch(buffer, batch, indices, indexCount, material, vertexBase, name);
  }
}

void FX_DrawEffectTrails(const FxDrawState* parent, CodeMeshBuffer* buffer, FxSystem* system, FxEffect* effect,
                         int32_t msecDraw) {
  if (!buffer || !system || !effect || !effect->def) return;
  FxDrawState ds;
  std::memset(&ds, 0, sizeof(ds));
  ds.system = system;
  ds.effect = effect;
  ds.drawEffect = effect;
  ds.buffer = buffer;
  ds.msecDraw = msecDraw;
  ds.cascade = R_GetCodeMeshBufferIndex(buffer) - 2;
  ds.fadeFactor = 1.0f;
  ds.occlusionFactor = 1.0f;
  FX_SetupDrawCamera(&ds, nullptr);
  if (parent) {
    std::memcpy(ds.tint, parent->tint, sizeof(ds.tint));
    std::memcpy(ds.dynamicLight, parent->dynamicLight, sizeof(ds.dynamicLight));
  }
  int32_t guard = 0;
  for (uint32_t h = effect->firstTrailHandle; h != FX_HANDLE_NONE && guard < FX_TRAIL_LIMIT; ++guard) {
    FxTrail* trail = FX_TrailFromHandle(system, h);
    if (!trail) break;
    FX_DrawTrail(&ds, trail);
    h = trail->nextTrailHandle;
  }
}

void FX_RegisterTrailDrawer() { FX_SetTrailDrawRoutine(FX_DrawEffectTrails); }
