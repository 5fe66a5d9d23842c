// Particle simulation animation playback: the asset's frames decoded
// particle by particle, placed in the element's frame, written as quads
// and ordered back to front.
#include "effects/fx_particle_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/math/math_half.h"
#include "effects/fx_draw.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_services.h"
#include "effects/fx_sprite.h"
#include "renderer/r_fx_services.h"

namespace {

// Draws one stored frame of a particle simulation as camera-facing quads. The elapsed time picks a
// frame and a fraction within it, and the frame names a range of quantised particle states. If the
// asset asks for sorting, a first pass decodes positions only and orders them by distance; the
// second pass decodes each particle in full, moves it to world space and writes its quad. Large
// frames are split into several surfaces. The sort buffers are shared by all drawers, so a sorted
// draw holds their lock until it returns.
constexpr float PI = 3.14159265358979f;

// Offsets of the asset record's fields.
constexpr size_t SIM_MATERIAL = 8, SIM_FPS = 16, SIM_DURATION = 20, SIM_FRAME_COUNT = 24, SIM_POS_MIN = 28,
                 SIM_POS_RANGE = 40, SIM_SIZE_RANGE = 52, SIM_COLOR_COUNT = 60, SIM_STATE_COUNT = 64,
                 SIM_PER_PARTICLE = 68, SIM_SORT = 69, SIM_STATES = 72, SIM_FRAMES = 80, SIM_COLORS = 88;

// The module's sort pairs and the radix sort's second buffer: one frame at
// a time.
std::mutex g_sortLock;
// Guarded by g_sortLock, from the first write until the last quad has been read out of it.
FxSimSortEntry g_sort[FX_SIM_SORT_LIMIT];
FxSimSortEntry g_sortSpare[FX_SIM_SORT_LIMIT];

// Farthest first: a radix sort on the distances' bits (squared distances
// are never negative, so their bit patterns order as they do), stable, in
// three passes of 11 bits over the inverted bits.
void sortFarthestFirst(FxSimSortEntry* entries, FxSimSortEntry* spare, uint32_t count) {
  // Inverting the bits turns an ascending sort into farthest first: 4.0 is 0x40800000 and gives
  // key 0xBF7FFFFF, which sorts before 1.0 with key 0xC07FFFFF.
  auto key = [](const FxSimSortEntry& e) {
    uint32_t bits;
    std::memcpy(&bits, &e.distanceSq, sizeof(bits));
    return ~bits;
  };
  FxSimSortEntry* from = entries;
  FxSimSortEntry* to = spare;
  // The shifts are 0, 11 and 22; the last pass sees only the 10 bits that remain.
  for (int32_t shift = 0; shift < 32; shift += 11) {
    uint32_t counts[2049] = {};
    // Each digit is counted one slot higher, so after the running sum counts[b] is the number of
    // entries with a smaller digit, which is where digit b starts. Digit 2047 needs slot 2048,
    // hence 2049 slots.
    for (uint32_t i = 0; i < count; ++i) ++counts[((key(from[i]) >> shift) & 0x7FFu) + 1];
    for (uint32_t b = 1; b < 2049; ++b) counts[b] += counts[b - 1];
    // Walking forward keeps equal digits in their earlier order; without that, a later pass would
    // undo the work of the passes before it.
    for (uint32_t i = 0; i < count; ++i) to[counts[(key(from[i]) >> shift) & 0x7FFu]++] = from[i];
    std::swap(from, to);
  }
  // Three passes: the result is in the spare buffer.
  std::memcpy(entries, from, count * sizeof(FxSimSortEntry));
}

// The position alone of a particle (the sort's first pass).
void decodePosition(const FxParticleSimView* a, const FxSimParticleState* st, float q, float* out) {
  // Must give the same position as FX_DecodeSimParticle, or the sort order would not match the
  // quads that are drawn.
  for (int32_t k = 0; k < 3; ++k)
    out[k] = (static_cast<float>(st->pos[k]) + (static_cast<float>(st->nextPos[k]) - static_cast<float>(st->pos[k])) * q) /
                 65535.0f * a->posRange[k] +
             a->posMin[k];
}

float lerp(float a, float b, float f) { return a + (b - a) * f; }

template <typename T>
T readAt(const uint8_t* p, size_t offset) {
  T v;
  // Copying the bytes avoids reading the record through a pointer of an unrelated type and needs
  // no alignment.
  std::memcpy(&v, p + offset, sizeof(v));
  return v;
}

void writeCorner(GfxCodeMeshVertex* v, const float* p, float s, float t, float atlasValue, const float* colour,
                 uint32_t normal, uint32_t tangent) {
  v->xyzw[0] = p[0];
  v->xyzw[1] = p[1];
  v->xyzw[2] = p[2];
  v->xyzw[3] = atlasValue;
  std::memcpy(v->color, colour, sizeof(v->color));
  v->unused = 0;
  // Two half floats share one word, s in the low 16 bits and t in the high 16.
  v->texCoord = static_cast<uint32_t>(FloatToHalf(s)) | (static_cast<uint32_t>(FloatToHalf(t)) << 16);
  v->normal = normal;
  v->tangent = tangent;
}

void writeQuadIndices(uint16_t* out, uint16_t v) {
  // Two triangles share the diagonal from v to v + 2: v = 8 gives 8, 9, 10 and 10, 11, 8.
  const uint16_t tri[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 3), v};
  std::memcpy(out, tri, sizeof(tri));
}

}  // namespace

// A null asset returns false with a zeroed view. A rate or duration that is not finite also
// returns false, but the view is then already filled, so callers must go by the result.
bool FX_GetParticleSimView(ParticleSimAnimation* asset, FxParticleSimView* out) {
  *out = FxParticleSimView{};
  if (!asset) return false;
  uint8_t* p = reinterpret_cast<uint8_t*>(asset);
  out->material = readAt<const Material*>(p, SIM_MATERIAL);
  out->framesPerSecond = readAt<float>(p, SIM_FPS);
  out->duration = readAt<float>(p, SIM_DURATION);
  out->frameCount = readAt<uint32_t>(p, SIM_FRAME_COUNT);
  std::memcpy(out->posMin, p + SIM_POS_MIN, sizeof(out->posMin));
  std::memcpy(out->posRange, p + SIM_POS_RANGE, sizeof(out->posRange));
  std::memcpy(out->sizeRange, p + SIM_SIZE_RANGE, sizeof(out->sizeRange));
  out->colorCount = readAt<uint32_t>(p, SIM_COLOR_COUNT);
  out->stateCount = readAt<uint32_t>(p, SIM_STATE_COUNT);
  out->perParticleVisState = p[SIM_PER_PARTICLE];
  out->sortBackToFront = p[SIM_SORT];
  // Points into the asset itself, so that the drawer can switch sorting off there and not just in
  // its view.
  out->sortByte = p + SIM_SORT;
  out->states = readAt<const uint8_t*>(p, SIM_STATES);
  out->frames = readAt<const uint8_t*>(p, SIM_FRAMES);
  out->colors = readAt<const float*>(p, SIM_COLORS);
  return std::isfinite(out->framesPerSecond) && std::isfinite(out->duration);
}

void FX_DecodeSimParticle(const FxParticleSimView* a, const FxSimParticleState* st, float q, FxSimParticle* out) {
  // Stored values 0 to 65535 span posMin to posMin + posRange. With pos 0, nextPos 65535, q 0.5,
  // range 10 and minimum -5, the result is 0.5 * 10 - 5 = 0.
  for (int32_t k = 0; k < 3; ++k)
    out->pos[k] = lerp(st->pos[k], st->nextPos[k], q) / 65535.0f * a->posRange[k] + a->posMin[k];
  for (int32_t k = 0; k < 2; ++k) out->size[k] = lerp(st->size[k], st->nextSize[k], q) / 65535.0f * a->sizeRange[k];
  // The start angle covers a full turn, so 16384 is about 1.571 radians. The signed delta covers
  // half a turn either way and is applied in proportion to q.
  out->rotation = static_cast<float>(st->rotation) / 65535.0f * 2.0f * PI +
                  static_cast<float>(st->rotationDelta) / 32767.0f * PI * q;
  // A duration or rate of 0 makes this product 0, and the test below then avoids dividing by it.
  const float frames = a->duration * a->framesPerSecond;
  out->normTime = (frames != 0.0f ? q / frames : 0.0f) + static_cast<float>(st->life) / 65535.0f * a->duration;
  // A colour index the table lacks counts as white.
  static constexpr float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float* c0 = a->colors && st->colorStart < a->colorCount ? a->colors + 4 * st->colorStart : WHITE;
  const float* c1 = a->colors && st->colorEnd < a->colorCount ? a->colors + 4 * st->colorEnd : WHITE;
  for (int32_t k = 0; k < 4; ++k) out->color[k] = lerp(c0[k], c1[k], q);
}

void FX_PackAtlasBlendOffsets(float nextS, float nextT, uint32_t* outNormal, uint32_t* outTangent) {
  *outNormal = FX_PackAtlasOffset(nextS);
  *outTangent = FX_PackAtlasOffset(nextT);
}

// Writes exactly four vertices from v onward. The corners run around the quad, which the index
// order of writeQuadIndices depends on.
void FX_WriteSimParticleQuad(FxDrawState* ds, const float* colour, const float* pMinusW, const float* pPlusW,
                             const float* H, float s0, float t0, float dsCoord, float dt, uint32_t normal,
                             uint32_t tangent, float atlasValue, GfxCodeMeshVertex* v) {
  float corners[4][3];
  for (int32_t k = 0; k < 3; ++k) {
    corners[0][k] = pMinusW[k] + H[k];
    corners[1][k] = pMinusW[k] - H[k];
    corners[2][k] = pPlusW[k] - H[k];
    corners[3][k] = pPlusW[k] + H[k];
  }
  const float st[4][2] = {{s0, t0 + dt}, {s0, t0}, {s0 + dsCoord, t0}, {s0 + dsCoord, t0 + dt}};
  const FxElemDef* def = ds->elemDef;
  // In this mode each corner is lit at its own position, so light can vary across one quad;
  // otherwise all four take the colour unchanged.
  const bool perVertexLight = def->lightingMode == 4 && ds->cascade < 0;
  const float inverse = ds->system ? ds->system->lightExposureInverse : 1.0f;
  for (int32_t k = 0; k < 4; ++k) {
    float c[4];
    std::memcpy(c, colour, sizeof(c));
    if (perVertexLight) {
      float light[3] = {0.0f, 0.0f, 0.0f};
      R_SampleLightGridAtPoint(corners[k], 0, inverse, light, 0);
      if (def->flags & FX_ELEM_DYNAMIC_LIGHTS) R_AddDynamicLightsToPoint(corners[k], inverse, light);
      // Alpha is left as passed in. With light 0.5, lightScale 2, colour 0.4 and multiplier 0.1, a
      // channel becomes 0.4 + 0.04 = 0.44.
      for (int32_t ch = 0; ch < 3; ++ch)
        c[ch] = light[ch] * def->lightScale * colour[ch] + ds->visState.lightingMultipliers[ch] * colour[ch];
    }
    writeCorner(&v[k], corners[k], st[k][0], st[k][1], atlasValue, c, normal, tangent);
  }
}

int32_t FX_CompareSortDistance(const FxSimSortEntry* a, const FxSimSortEntry* b) {
  return static_cast<int32_t>(b->distanceSq - a->distanceSq);
}

void FX_DrawParticleSimAnimation(FxDrawState* ds, const float* A, const float* B, const float* N) {
  CodeMeshBuffer* buffer = ds->buffer;
  if (!buffer) return;
  const FxElemDef* def = ds->elemDef;
  const FxVisual* visual = FX_GetElemVisual(def, ds->randomSeed);
  FxParticleSimView asset;
  if (!visual || !FX_GetParticleSimView(visual->particleSim, &asset)) return;
  // No looping: once the animation has run its duration nothing is drawn.
  const float t = ds->msecElapsed * 0.001f;
  // Written as negated comparisons so that a NaN time is rejected too.
  if (!(t < asset.duration) || !(t >= 0.0f)) return;
  // At 1.55 seconds and 30 frames per second f is 46.5, so frame 46 is drawn with q = 0.5.
  const float f = t * asset.framesPerSecond;
  if (!(f >= 0.0f) || f >= static_cast<float>(asset.frameCount)) return;
  const uint32_t frame = static_cast<uint32_t>(std::floor(f));
  const float q = f - std::floor(f);
  if (!asset.frames || !asset.states) return;
  // Each frame record is 8 bytes: frame 46 has its first state index at byte 368 and its count at
  // 372.
  const uint32_t first = readAt<uint32_t>(asset.frames, size_t{frame} * 8);
  const uint32_t count = readAt<uint32_t>(asset.frames, size_t{frame} * 8 + 4);
  if (count == 0) return;
  // Summed in 64 bits, because a 32-bit sum could wrap to a small number and pass the test.
  if (uint64_t{first} + count > asset.stateCount) return;  // a frame past the asset's states

  FX_DeferBatch(buffer, &ds->system->codeMeshBatch);
  if (asset.sortBackToFront && count > static_cast<uint32_t>(FX_SIM_SORT_LIMIT)) {
    // Idempotent, so unlocked: every drawer would write the same 0.
    *asset.sortByte = 0;
    // The view holds its own copy of the byte; left set, this draw would still sort and write past
    // the end of g_sort.
    asset.sortBackToFront = 0;
  }
  const bool sorted = asset.sortBackToFront != 0;
  // Created unlocked, so unsorted draws never wait. Once taken it is held to the end of the
  // function, because the quad loop reads g_sort, and every return releases it.
  std::unique_lock<std::mutex> sortHold(g_sortLock, std::defer_lock);

  const FxEffect* effect = ds->effect;
  FxOrientation orient;
  std::memcpy(orient.origin, ds->orientOrigin, sizeof(orient.origin));
  std::memcpy(orient.axis, ds->axis, sizeof(orient.axis));
  const float* elemOrigin = ds->elem ? ds->elem->origin : nullptr;
  const float* camera = ds->camera->origin;
  const bool frameBlend = def->atlas.flags & FX_ATLAS_FRAME_BLEND;
  const uint32_t packedN = FX_PackCodeMeshUnitVec(N);
  // Seed, time, size and colour are changed per particle in this copy, which leaves the caller's
  // state alone. Without perParticleVisState, the particles all keep the element's size and
  // colour.
  FxDrawState ps = *ds;  // the per-particle draw state
  auto stateOf = [&](uint32_t i) {
    FxSimParticleState st;
    std::memcpy(&st, asset.states + (size_t{first} + i) * sizeof(FxSimParticleState), sizeof(st));
    return st;
  };
  auto worldOf = [&](const FxSimParticle& p, float* world) {
    float local[3];
    // The element's origin is added before the orientation is applied, so the offset is rotated
    // along with the particle.
    for (int32_t k = 0; k < 3; ++k) local[k] = p.pos[k] + (elemOrigin ? elemOrigin[k] : 0.0f);
    FX_OrientationTransformPoint(&orient, local, world);
  };

  if (sorted) {
    // The order first (positions only), then the quads in that order.
    sortHold.lock();
    for (uint32_t i = 0; i < count; ++i) {
      const FxSimParticleState st = stateOf(i);
      FxSimParticle p;
      decodePosition(&asset, &st, q, p.pos);
      float world[3];
      worldOf(p, world);
      // Squared distances order the same way as distances, so no square root is needed.
      const float d[3] = {world[0] - camera[0], world[1] - camera[1], world[2] - camera[2]};
      g_sort[i] = FxSimSortEntry{d[0] * d[0] + d[1] * d[1] + d[2] * d[2], i};
    }
    // Farther first; particles less than a square unit apart may come in
    // either order.
    sortFarthestFirst(g_sort, g_sortSpare, count);
  }

  // A frame of 40000 unsorted particles goes out in runs of 16384, 16384 and 7232. A full run has
  // 65536 vertices, as many as a 16-bit index can tell apart.
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min<uint32_t>(count - done, FX_SIM_QUADS_PER_SURFACE);
    uint32_t vertexBase = 0;
    uint16_t firstVertex = 0;
    uint16_t* indices = nullptr;
    // When the buffer is full the rest of the frame is dropped, while runs already added stay
    // drawn.
    if (!R_ReserveCodeMeshSpace(buffer, static_cast<int32_t>(4 * run), static_cast<int32_t>(6 * run), 0, &vertexBase,
                                &firstVertex, &indices, nullptr))
      return;
    GfxCodeMeshVertex* verts = R_GetCodeMeshVerts(buffer, vertexBase) + firstVertex;
    for (uint32_t i = 0; i < run; ++i) {
      // Entry done + i of the order names the particle, so the quads land in the buffer farthest
      // first.
      const FxSimParticleState st = stateOf(sorted ? g_sort[done + i].particle : done + i);
      FxSimParticle p;
      FX_DecodeSimParticle(&asset, &st, q, &p);
      float world[3];
      worldOf(p, world);
      // The seed depends on the stored id and not on the place in the frame, so a particle with
      // the same id keeps its random choices when its position in the list or the sort changes.
      ps.randomSeed = static_cast<int32_t>(
          (uint32_t{st.id} * 10111u + effect->randomSeed + def->seedOffset) % static_cast<uint32_t>(FX_RANDOM_SEED_LIMIT));
      ps.normTime = p.normTime;
      if (asset.perParticleVisState) {
        // The element's visual state at the particle's own time and seed.
        FX_SetupVisStateSampler(def, effect, ps.randomSeed, std::clamp(p.normTime, 0.0f, 1.0f), &ps.sampler);
        FX_SampleVisStateSize(&ps.sampler, &ps.visState);
        FX_SampleVisStateColor(&ps.sampler, ps.msecLifeSpan, &ps.visState);
        if (def->tintStrength != 0) FX_ApplyTintStrength(&ps.sampler, ps.visState.color, def);
      }
      const float c = std::cos(p.rotation);
      const float s = std::sin(p.rotation);
      float dirW[3], W[3], H[3], pMinusW[3], pPlusW[3];
      for (int32_t k = 0; k < 3; ++k) {
        // At rotation 0, W points along A and H against B. Both are half extents: with unit axes,
        // a particle size of 3 and a visual size of 2, the quad is 12 units wide.
        dirW[k] = A[k] * c + B[k] * s;
        W[k] = dirW[k] * p.size[0] * ps.visState.size[0];
        H[k] = (A[k] * s - B[k] * c) * p.size[1] * ps.visState.size[1];
        pMinusW[k] = world[k] - W[k];
        pPlusW[k] = world[k] + W[k];
      }
      FxAtlasCoords atlas;
      // Must follow the seed and time updates above, since the lookup is given the particle's own
      // state.
      FX_GetAtlasTexCoords(&ps, &atlas);
      uint32_t normal = packedN, tangent = FX_PackCodeMeshUnitVec(dirW);
      // With frame blending the two slots carry texture offsets in place of the packed normal and
      // tangent.
      if (frameBlend) FX_PackAtlasBlendOffsets(atlas.nextS, atlas.nextT, &normal, &tangent);
      float colour[4];
      for (int32_t k = 0; k < 4; ++k) colour[k] = p.color[k] * ps.visState.color[k];
      FX_WriteSimParticleQuad(&ps, colour, pMinusW, pPlusW, H, atlas.s0, atlas.t0, atlas.ds, atlas.dt, normal,
                              tangent, atlas.atlasValue, verts + 4 * i);
      // Counted from vertexBase, like firstVertex, so quads of later runs also point at their own
      // vertices.
      writeQuadIndices(indices + 6 * i, static_cast<uint16_t>(firstVertex + 4 * i));
    }
    CodeMeshDrawSurf surf{};
    surf.material = asset.material;
    surf.vertexBase = vertexBase;
    surf.firstIndex = indices;
    surf.indexCount = 6 * run;
    surf.name = "ParticleSimAnimation";
    surf.sortKey = 0;
    R_AddCodeMeshDrawSurf(buffer, &surf);
    done += run;
  }
}

void FX_DrawParticleSimAnimationElem(FxDrawState* ds) {
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FX_GetElemWorldOrigin(ds, ds->elem->origin);
  FX_SetupElemVisualState(ds);
  // An element dropped here costs no sort and no buffer space.
  if (FX_CullElemByAlpha(ds)) return;
  // The billboard's axes: the view's right and up, facing the viewer.
  FX_DrawParticleSimAnimation(ds, ds->basis[1], ds->basis[2], ds->basis[0]);
}

void FX_RegisterParticleSimDrawer() {
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION, FX_DrawParticleSimAnimationElem);
}
