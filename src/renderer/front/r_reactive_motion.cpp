// Reactive motion: the effector lists, the frame's block and slots, and
// the per-model evaluation of the "reactive motion" job.
#include "renderer/front/r_reactive_motion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/mem_alloc.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_buffers.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

constexpr float TWO_PI = 6.28318530717958647692f;

// A set's slots are most of a megabyte, and a frame writes only the slots
// its models take: the set lives in fresh zero pages, which cost nothing
// until a slot is written, where a cleared heap block writes every page.
struct SetPages {
  // The set was built by placement new in pages, so its destructor is called by hand and the pages
  // go back through the matching free; a plain delete would hand them to the wrong allocator.
  void operator()(ReactiveSet* set) const {
    set->~ReactiveSet();
    Mem_VirtualFree(set);
  }
};
using SetStorage = std::unique_ptr<ReactiveSet, SetPages>;

// Everything the module keeps between calls. The staging block may be replaced at any point in the
// frame's set-up, while the evaluation reads only the copy in frame, which changes in
// R_BeginReactiveFrame.
struct ReactiveState {
  ReactiveActor actors[R_REACTIVE_MAX_ACTORS];
  uint32_t actorCount;
  ReactiveHelicopter helicopters[R_REACTIVE_MAX_HELICOPTERS];
  uint32_t helicopterCount;
  ReactiveMotionBlock staging;
  ReactiveMotionBlock frame;
  uint32_t slotCounter;
  uint32_t setIndex;
  SetStorage sets[R_REACTIVE_SETS];
  // One entry per static model of the current world, holding the slot its results went to. Entry 0
  // is ambiguous: it means not evaluated, the first model evaluated, or out of slots.
  std::vector<uint16_t> slotTable;
  // The world and model count the bits were built for; a mismatch with the current world is what
  // triggers a rebuild.
  const GfxWorldFront* bitsWorld;
  uint32_t bitsModelCount;
  std::vector<uint32_t> reactiveBits;
};
// Built on the first call, so use does not depend on the order in which static objects of
// different sources are initialised.
ReactiveState& state() {
  static ReactiveState s{};
  return s;
}
RReactiveModelHooks g_hooks{};

float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

ReactiveSet* setAt(uint32_t index) {
  ReactiveState& s = state();
  if (index >= R_REACTIVE_SETS) return nullptr;
  // The set is created on first request. Leaving out parentheses after the type keeps the
  // construction from zeroing the arrays, which would touch each page and lose the benefit of
  // fresh zero pages; the buffer pointers rely on those pages reading as null.
  if (!s.sets[index]) s.sets[index] = SetStorage(new (Mem_VirtualAlloc(sizeof(ReactiveSet))) ReactiveSet);
  return s.sets[index].get();
}

void rebuildReactiveBits(const GfxWorldFront* world) {
  ReactiveState& s = state();
  // The key is stored before the early return below, so a world without models or hooks gets
  // cleared bits once instead of a rebuild each frame.
  s.bitsWorld = world;
  s.bitsModelCount = world ? world->statics.staticModelCount : 0;
  // The extra word keeps the vector non-empty even for zero models, which R_GetWorldReactiveBits
  // needs to return a pointer.
  s.reactiveBits.assign(s.bitsModelCount / 32 + 1, 0u);
  if (!world || !world->statics.staticModelInsts || !g_hooks.modelData) return;
  for (uint32_t m = 0; m < s.bitsModelCount; ++m) {
    RReactiveModelData data{};
    const XModel* model = world->statics.staticModelInsts[m].model;
    // Bits run from the top of each word: model 33 goes to word 1 as 0x80000000 >> 1 = 0x40000000.
    // R_UpdateReactiveMotion relies on the same order when it combines these words with the
    // visibility words.
    if (model && g_hooks.modelData(model, &data)) s.reactiveBits[m >> 5] |= 0x80000000u >> (m & 31);
  }
}

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float distSq3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

}  // namespace

void R_SetReactiveModelHooks(const RReactiveModelHooks* hooks) {
  g_hooks = hooks ? *hooks : RReactiveModelHooks{};
  state().bitsWorld = nullptr;  // rebuilt with the new hooks
}

// ---- effector lists ----

void R_AddReactiveActor(const float* position, const float* horizontalVelocity, uint32_t flags) {
  ReactiveState& s = state();
  // Actors beyond the table's size are dropped without a message.
  if (!position || s.actorCount >= R_REACTIVE_MAX_ACTORS) return;
  ReactiveActor& a = s.actors[s.actorCount++];
  const float radius = dvarFloat(rdv.r_reactiveMotionActorRadius, 40.0f);
  a.position[0] = position[0];
  a.position[1] = position[1];
  // The sphere is lifted by its own radius so that it rests on the given position: z = 100 with
  // radius 40 and no offset puts the centre at 140.
  a.position[2] = position[2] + radius + dvarFloat(rdv.r_reactiveMotionActorZOffset, 0.0f);
  a.radius = radius;
  const float vx = horizontalVelocity ? horizontalVelocity[0] : 0.0f;
  const float vy = horizontalVelocity ? horizontalVelocity[1] : 0.0f;
  const float speed = std::sqrt(vx * vx + vy * vy);
  // A standing actor divides by 1 instead of 0 and so gets a zero direction, not NaN.
  const float divisor = speed > 0.0f ? speed : 1.0f;
  a.direction[0] = vx / divisor;
  a.direction[1] = vy / divisor;
  a.direction[2] = 0.0f;
  const float vmax = dvarFloat(rdv.r_reactiveMotionActorVelocityMax, 0.5f);
  // The factor stays within 0 to 1: with a maximum of 0.5, a speed of 0.25 gives 0.5 and a speed
  // of 300 gives 1. A maximum of zero or less switches the factor off.
  a.speedFactor = vmax > 0.0f ? std::min(speed, vmax) / vmax : 0.0f;
  // No distance is known here. The array from R_GetReactiveActors is writable, so distances can be
  // filled in before sorting with R_CompareReactiveActors.
  a.sortDistance = 0.0f;
  a.flags = flags;
}

void R_AddReactiveHelicopter(const float* position) {
  ReactiveState& s = state();
  if (!position || s.helicopterCount >= R_REACTIVE_MAX_HELICOPTERS) return;
  ReactiveHelicopter& h = s.helicopters[s.helicopterCount++];
  std::memcpy(h.position, position, sizeof(h.position));
  h.radius = dvarFloat(rdv.r_reactiveMotionHelicopterRadius, 800.0f);
  const float strength = dvarFloat(rdv.r_reactiveMotionHelicopterStrength, 5.0f);
  for (float& v : h.strength) v = strength;
}

// A three-way comparison in the form qsort expects, nearest first. Comparing instead of
// subtracting keeps differences below 1 from being truncated to equal.
int R_CompareReactiveActors(const void* a, const void* b) {
  const float da = static_cast<const ReactiveActor*>(a)->sortDistance;
  const float db = static_cast<const ReactiveActor*>(b)->sortDistance;
  return da < db ? -1 : (da > db ? 1 : 0);
}

ReactiveActor* R_GetReactiveActors(uint32_t* count) {
  *count = state().actorCount;
  return state().actors;
}
const ReactiveHelicopter* R_GetReactiveHelicopters(uint32_t* count) {
  *count = state().helicopterCount;
  return state().helicopters;
}
// Only the counts are reset; old entries stay in memory until new ones overwrite them, so a
// pointer fetched earlier must not be read past the new count.
void R_ClearReactiveEffectors() {
  state().actorCount = 0;
  state().helicopterCount = 0;
}

// ---- the block and the frame ----

void R_SetReactiveMotionBlock(const ReactiveMotionBlock* block) {
  ReactiveMotionBlock& b = state().staging;
  if (!block) {
    b = ReactiveMotionBlock{};
    return;
  }
  b = *block;
  // The counts are limited as the block comes in, so the copy made for the frame cannot index
  // beyond its effector arrays.
  b.sphereCount = std::min(b.sphereCount, R_REACTIVE_MAX_SPHERES);
  b.helicopterCount = std::min(b.helicopterCount, R_REACTIVE_MAX_HELI_EFFECTORS);
}
const ReactiveMotionBlock* R_GetFrameReactiveMotionBlock() { return &state().frame; }

void R_BeginReactiveFrame() {
  ReactiveState& s = state();
  // The sets alternate 0, 1, 0, so the slots written for the previous frame stay untouched while
  // this frame's are filled.
  s.setIndex = (s.setIndex + 1) % R_REACTIVE_SETS;
  s.slotCounter = 0;
  s.frame = s.staging;
  const GfxWorldFront* world = R_GetWorld();
  // The model count is compared as well as the pointer, since a newly loaded world may sit at the
  // same address as the old one.
  if (world != s.bitsWorld || (world && world->statics.staticModelCount != s.bitsModelCount))
    rebuildReactiveBits(world);
  // Zeroing the table each frame drops the slots of models that are no longer evaluated.
  s.slotTable.assign(world ? world->statics.staticModelCount : 0, 0);
}

// Hands out the counter's value and advances it, but refuses the last slot: at 3470 it returns
// 3470 and moves to 3471, and from then on it warns and returns 0 with the counter unchanged. A
// returned 0 is therefore either the first slot or a refusal, which the caller tells apart by the
// counter.
uint32_t R_AllocReactiveSlot(uint32_t* counter) {
  const uint32_t n = *counter + 1;
  if (n >= R_REACTIVE_SLOTS) {
    R_WarnOncePerFrame(R_WARN_REACTIVE_MODELS);
    return 0;
  }
  const uint32_t slot = *counter;
  *counter = n;
  return slot;
}

uint32_t R_GetReactiveSlotCount() { return state().slotCounter; }
ReactiveSet* R_GetFrameReactiveSet() { return setAt(state().setIndex); }
uint16_t R_GetReactiveSlotOfStaticModel(uint32_t staticModel) {
  const ReactiveState& s = state();
  return staticModel < s.slotTable.size() ? s.slotTable[staticModel] : 0;
}
const uint32_t* R_GetWorldReactiveBits() {
  const ReactiveState& s = state();
  return s.bitsWorld && !s.reactiveBits.empty() ? s.reactiveBits.data() : nullptr;
}

void R_CreateReactiveBuffers(ReactiveSet* set) {
  if (!set) return;
  // Only the slots are cleared, not the whole set, because the buffer pointers behind them decide
  // below which buffers still have to be created. Calling this again fills gaps without replacing
  // live buffers.
  Mem_ClearPages(set->slots, sizeof(set->slots));
  for (uint32_t i = 0; i < R_REACTIVE_SLOTS; ++i)
    if (!set->buffers[i]) R_CreateDynamicConstantBuffer(R_REACTIVE_SLOT_BYTES, "Reactive Motion", &set->buffers[i]);
}

void R_ReleaseReactiveBuffers(ReactiveSet* set) {
  if (!set) return;
  for (ID3D11Buffer*& b : set->buffers) {
    if (!b) continue;
    R_ReleaseGpuBuffer(b);
    // Nulling the pointer makes a second release harmless and lets R_CreateReactiveBuffers build
    // the buffer anew.
    b = nullptr;
  }
}

ReactiveSet* R_GetReactiveSet(uint32_t index) { return setAt(index); }

void R_ShutdownReactiveMotion() {
  ReactiveState& s = state();
  for (auto& set : s.sets) {
    // The buffers must go first, since the only pointers to them lie inside the pages freed by the
    // reset.
    if (set) R_ReleaseReactiveBuffers(set.get());
    set.reset();
  }
  s.slotTable.clear();
  s.reactiveBits.clear();
  s.bitsWorld = nullptr;
  s.slotCounter = 0;
  s.actorCount = s.helicopterCount = 0;
  s.staging = ReactiveMotionBlock{};
  s.frame = ReactiveMotionBlock{};
}

// ---- evaluation ----

float R_ReactiveSin(float x) {
  // Uses sin(x) = cos(x + 3/4 turn), and cosine is even, so the sign can be dropped. The next two
  // lines fold the angle to y within a quarter turn of zero. For x = 0, theta is 0.75, frac is
  // 0.25 and y is 0; for a quarter turn, y is 0.25 and the result is about 1.
  const float theta = std::fabs(x + 3.0f * TWO_PI / 4.0f) / TWO_PI;
  const float frac = std::nearbyint(0.49999988f - theta) + theta - 0.5f;
  const float y = std::fabs(frac) - 0.25f;
  const float y2 = y * y;
  // An odd polynomial for sin(2 * pi * y), accurate only for the folded range of y.
  return y * (TWO_PI + y2 * (-41.3416748f + y2 * (81.6022263f + y2 * (-76.5749588f + y2 * 39.710659f))));
}

// Works in two passes: one test of the whole model against the effectors, then a loop over the
// bones that writes four floats each. Wind is computed for each bone; the push is added only when
// the model test found a sphere near.
void R_EvalReactiveModel(const RReactiveModelData* model, const float (*matrix)[4], float scale, uint32_t boneCount,
                         float* out) {
  const ReactiveMotionBlock& b = state().frame;
  if (!model || !out) return;
  // Past 16 bones the slot has no room: the first 16 are evaluated.
  boneCount = std::min({boneCount, model->boneCount, R_REACTIVE_MAX_BONES});
  const float* p = matrix[3];
  const float E[3] = {model->extent[0] * scale, model->extent[1] * scale, model->extent[2] * scale};
  const float ka = model->factors[0] * b.windAreaScale;
  const float kamp = model->factors[1] * b.windAmplitudeScale;
  const float kt = model->factors[2] * b.windTime;
  const float ktail = model->factors[3] * b.velocityTailScale;
  constexpr float OMEGA[3] = {0.9f, 1.5f, 1.2f};
  constexpr float F[3] = {3.6230521f, 8.250203f, 19.577715f};
  float tau[3];
  // The phase of three waves running at different rates, so that the axes do not swing in step.
  for (int j = 0; j < 3; ++j) tau[j] = (kt + 0.5f) * TWO_PI * OMEGA[j];
  const uint32_t spheres = std::min(b.sphereCount, R_REACTIVE_MAX_SPHERES);
  bool touched = false;
  for (uint32_t e = 0; e < spheres && !touched; ++e) {
    const float* s = b.spheres[e];
    const float grown = (1.0f + s[7] * ktail) * s[3];
    float reach = 0.0f;
    // A generous test of the model's box against the sphere, grown by its speed tail. With a grown
    // radius of 40 and extents of 10, reach is 3 * 50 * 50 = 7500, so a model within about 86
    // units counts as touched.
    for (int i = 0; i < 3; ++i) reach += (grown + E[i]) * (grown + E[i]);
    touched = distSq3(p, s) < reach;
  }
  float amp = kamp;
  for (uint32_t h = 0; h < std::min(b.helicopterCount, R_REACTIVE_MAX_HELI_EFFECTORS); ++h) {
    const float* hc = b.helicopters[h];
    float q = 0.0f;
    for (int i = 0; i < 3; ++i) q += (hc[3] + E[i]) * (hc[3] + E[i]);
    const float d2 = distSq3(p, hc);
    // Helicopters strengthen the gusts of the whole model instead of pushing single bones. The
    // gain falls with squared distance: where d2 is half of q, half of the strength is added, and
    // several helicopters add up.
    if (q > 0.0f && d2 < q) amp += (1.0f - d2 / q) * hc[4];
  }
  const float S = b.windStrength;
  const float* d = b.windDir;
  for (uint32_t bone = 0; bone < boneCount; ++bone) {
    const float* q = model->restPositions + size_t(bone) * model->restStride;
    float u[3];
    // The rest position becomes a fraction of the extent; a flat axis would divide by zero and
    // takes 0.
    for (int i = 0; i < 3; ++i) u[i] = E[i] != 0.0f ? q[i] / E[i] : 0.0f;
    float s[3];
    // The model's world position enters the wave's phase, so neighbouring plants do not sway in
    // unison.
    for (int k = 0; k < 3; ++k) s[k] = (u[0] * matrix[0][k] + u[1] * matrix[1][k] + u[2] * matrix[2][k] + p[k]) * ka;
    float W[3];
    for (int j = 0; j < 3; ++j) W[j] = R_ReactiveSin((2.0f - s[0] - s[1]) * F[j] + tau[j]);
    // Steady wind plus gusts, with the x gust weighted far above the other two. When amp is 0 the
    // first three values are just the wind direction times its strength.
    const float D[4] = {d[0] * (S + 7.5f * amp * W[0]), d[1] * (S + 1.7f * amp * W[1]), d[2] * (S + 1.7f * amp * W[2]),
                        S * S};
    float* r = out + 4 * bone;
    if (!touched) {
      std::memcpy(r, D, sizeof(D));
      continue;
    }
    float P[3];
    for (int k = 0; k < 3; ++k) P[k] = q[0] * matrix[0][k] + q[1] * matrix[1][k] + q[2] * matrix[2][k] + p[k];
    float T[4] = {0, 0, 0, 0};
    for (uint32_t e = 0; e < spheres; ++e) {
      const float* es = b.spheres[e];
      // The vertical part is halved and made negative whether the bone is above or below the
      // centre, so the push never points upward.
      const float v[3] = {P[0] - es[0], P[1] - es[1], -std::fabs(P[2] - es[2]) * 0.5f};
      const float L = length3(v);
      if (!(L > 0.0f)) continue;  // at the effector's centre: no direction to push
      const float n[3] = {v[0] / L, v[1] / L, v[2] / L};
      const float radius = es[3];
      if (!(radius > 0.0f)) continue;
      // The weight falls from 1 at the centre to 0 at the radius: at half the radius it is 1 -
      // 0.25 = 0.75.
      const float a = std::max(0.0f, 1.0f - L * L / (radius * radius));
      const float grown = radius * (1.0f + es[7] * ktail);
      const float c = grown > 0.0f ? std::max(0.0f, 1.0f - L * L / (grown * grown)) : 0.0f;
      // Only bones behind the moving effector give a negative dot product. There the weight shifts
      // from a to the longer-reaching c, which leaves a trail bent after the effector has passed;
      // ahead of it g0 is 0 and w stays a.
      const float g0 = std::min(0.0f, es[4] * n[0] + es[5] * n[1] + es[6] * n[2]);
      const float w = a + (c - a) * g0 * g0;
      for (int k = 0; k < 3; ++k) T[k] += w * n[k];
      T[3] += w * (-radius / L);
    }
    const float t2 = T[0] * T[0] + T[1] * T[1] + T[2] * T[2];
    if (!(t2 > 0.0f)) {
      std::memcpy(r, D, sizeof(D));
      continue;
    }
    const float tl = std::sqrt(t2);
    const float m2 = std::min(t2, 1.0f);
    // The push takes over from the wind as it grows. With t2 = 0.25 the result is a quarter push
    // and three quarters wind; from t2 = 1 on, the wind is gone. T is divided by its length so
    // that overlapping effectors do not add up without limit in x, y and z.
    for (int k = 0; k < 4; ++k) r[k] = T[k] / tl * m2 * b.effectorStrengthScale + (1.0f - m2) * D[k];
  }
}

void R_UpdateReactiveMotion(const void* viewInfo) {
  ReactiveState& s = state();
  const GfxWorldFront* world = R_GetWorld();
  const uint32_t* reactive = R_GetWorldReactiveBits();
  if (!world || !reactive || !g_hooks.modelData || !world->statics.staticModelInsts) return;
  if (s.bitsWorld != world) return;  // the set-up of this world's frame has not run
  // The slot table was sized at the frame's start, so the smaller count keeps the writes below
  // within it.
  const uint32_t count = std::min<uint32_t>(world->statics.staticModelCount, uint32_t(s.slotTable.size()));
  const uint32_t* camera = R_GetStaticModelVisBits(0);
  const uint32_t* sun0 = R_GetStaticModelVisBits(1);
  const uint32_t* sun1 = R_GetStaticModelVisBits(2);
  if (!camera) return;
  const GfxLodParms* lod = R_GetClientFrameLodParms();
  const auto* view = static_cast<const GfxViewInfo*>(viewInfo);
  float lodOrigin[3] = {0, 0, 0};
  if (lod)
    std::memcpy(lodOrigin, lod->origin, sizeof(lodOrigin));
  else if (view)
    std::memcpy(lodOrigin, view->viewParms.origin, sizeof(lodOrigin));
  const float lodScale = lod ? lod->lodScaleSkinned : 1.0f;
  const float lodBias = lod ? lod->lodBiasSkinned : 0.0f;
  const float ramp = lod ? lod->clampedRamp : 1.0f;
  ReactiveSet* set = setAt(s.setIndex);
  for (uint32_t w = 0; w * 32 < count; ++w) {
    // Models seen only by a sun view are evaluated too, so that their shadows move; the camera's
    // bits are required and the sun's are optional.
    uint32_t bits = camera[w] | (sun0 ? sun0[w] : 0u) | (sun1 ? sun1[w] : 0u);
    bits &= reactive[w];
    while (bits) {
      // From the highest bit down: model w * 32 + k is bit 0x80000000 >> k.
      const uint32_t k = static_cast<uint32_t>(__builtin_clz(bits));
      bits &= ~(0x80000000u >> k);
      const uint32_t m = w * 32 + k;
      // The last word can hold bits beyond the model count.
      if (m >= count) continue;
      const GfxStaticModelDrawInst& inst = world->statics.staticModelInsts[m];
      const float d = std::sqrt(distSq3(lodOrigin, inst.origin));
      const float limit = (d * lodScale + lodBias) * ramp;
      // A distance of 0 means no limit. Otherwise the model is skipped once the scaled distance
      // reaches it: 600 units at scale 2, without bias and with ramp 1, gives 1200 and drops a
      // model whose limit is 1000.
      if (inst.reactiveDistance != 0 &&
          float(inst.reactiveDistance) * float(inst.reactiveDistance) <= limit * limit)
        continue;
      RReactiveModelData data{};
      if (!inst.model || !g_hooks.modelData(inst.model, &data)) continue;
      // A slot is taken only after the distance and data checks, so rejected models use none up.
      const uint32_t slot = R_AllocReactiveSlot(&s.slotCounter);
      s.slotTable[m] = static_cast<uint16_t>(slot);
      // Past the slots every further model shares slot 0 without
      // overwriting the first model's results.
      if (slot == 0 && s.slotCounter != 1) continue;
      const float matrix[4][4] = {{inst.axis[0][0], inst.axis[0][1], inst.axis[0][2], 0.0f},
                                  {inst.axis[1][0], inst.axis[1][1], inst.axis[1][2], 0.0f},
                                  {inst.axis[2][0], inst.axis[2][1], inst.axis[2][2], 0.0f},
                                  {inst.origin[0], inst.origin[1], inst.origin[2], 0.0f}};
      R_EvalReactiveModel(&data, matrix, inst.scale, data.boneCount,
                          reinterpret_cast<float*>(set->slots[slot]));
    }
  }
}
