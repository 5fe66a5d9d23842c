// Trail geometry and particle simulation playback on one worker: 512
// trails of 64 elements each written as ribbons (in four buffer claims of
// 128 trails, as a buffer's index room holds), and one simulation frame of
// 16,896 particles decoded, sorted back to front and written as quads. The
// aim is under 2 ms for each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "effects/fx_draw.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_particle_sim.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/fx_trail.h"
#include "fx_draw_support.h"
#include "renderer/r_fx_services.h"
#include "renderer/r_fx_standin.h"

namespace {

constexpr int32_t TRAILS = 512;
// 512 / 8 makes 64 effects, and 128 / 8 puts 16 of them in each claim.
constexpr int32_t TRAILS_PER_EFFECT = 8;
constexpr int32_t ELEMS_PER_TRAIL = 64;
constexpr int32_t TRAILS_PER_CLAIM = 128;

// Passed to the trail code as an FxElementMesh through a cast, so the order and offsets of the
// fields matter. pad44 fills bytes 44 to 47 and puts the last pointer on its 8-byte boundary at
// 48; the assertion below guards the total size.
struct TrailRecord {
  int32_t scrollTimeMsec;
  int32_t repeatDist;
  float rates[3];
  float fade[2];
  int32_t vertCount;
  const FxTrailProfileVertex* verts;
  int32_t indCount;
  int32_t pad44;
  const uint16_t* inds;
};
static_assert(sizeof(TrailRecord) == 56);
// The cross-section has two points, one on each side of the centre, joined by the index pair. Each
// trail element therefore adds two vertices, and each gap between neighbours one quad.
const FxTrailProfileVertex kRibbon[2] = {{{-1, 0}, {0, 1}, 0, 0, {0, 1}}, {{1, 0}, {0, 1}, 0, 1, {0, 1}}};
const uint16_t kPair[2] = {0, 1};
alignas(16) unsigned char g_material[512];

void BM_512TrailsOf64Elements(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->drawCamera = FxTest_CameraAlongX();
  system->camera = system->drawCamera;
  system->msecDraw = 500;
  R_FxStandInResetCodeMesh();
  // Static because the library may call this function several times while it settles the iteration
  // count. The eight definitions match the eight trails of an effect, trail t using definition t.
  static FxTestDef d({FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_TRAIL,
                      FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_TRAIL});
  static TrailRecord record{0, 10, {0, 0, 0}, {FX_TRAIL_NO_FADE, FX_TRAIL_NO_FADE}, 2, kRibbon, 2, 0, kPair};
  for (FxElemDef& e : d.elems) {
    e.visual.material = reinterpret_cast<Material*>(g_material);
    e.mesh = reinterpret_cast<FxElementMesh*>(&record);
    // Elements begin at 0 to 63 ms and are drawn at 500 ms, far inside this life, so none has run
    // out.
    e.lifeSpanMsec = {100000, 0};
  }
  // The trail element pool holds 4,096: each effect's eight trails share
  // one chain of 64 elements (drawing only reads them).
  std::vector<FxEffect*> effects;
  for (int32_t i = 0; i < TRAILS / TRAILS_PER_EFFECT; ++i) {
    FxEffect* e = FX_AllocEffect(system);
    FX_SetupNewEffect(system, e, &d.def, 0, nullptr, 1);
    // The trails below are pushed in front of this handle, so it must be the end mark before the
    // first one is linked.
    e->firstTrailHandle = FX_HANDLE_NONE;
    uint32_t firstElem = FX_HANDLE_NONE, lastElem = FX_HANDLE_NONE;
    for (int32_t k = 0; k < ELEMS_PER_TRAIL; ++k) {
      // The elements are taken straight from the pool and linked by hand. 64 effects of 64 use all
      // 4,096, so a larger TRAILS or ELEMS_PER_TRAIL would run the pool dry.
      const uint32_t index =
          FX_PoolPop(&system->firstFreeTrailElem, system->trailElems, sizeof(FxTrailElem), FX_TRAIL_ELEM_LIMIT);
      FxTrailElem& te = system->trailElems[index];
      std::memset(&te, 0, sizeof(te));
      te.origin[0] = 200.0f + float(i);
      // Neighbours lie 2 units apart, from y = -64 to y = 62, and distance grows by the same step
      // from 0 to 126, so it agrees with the length along the trail.
      te.origin[1] = float(k) * 2.0f - 64.0f;
      te.distance = float(k) * 2.0f;
      te.msecBegin = k;
      te.nextTrailElemHandle = FX_HANDLE_NONE;
      te.basis[0][1] = te.basis[1][2] = 127;
      te.sequence = uint8_t(k);
      const uint32_t h = FX_TrailElemHandle(int32_t(index));
      // Dividing by 9 turns a trail element handle back into its pool index. The first element has
      // no predecessor and becomes the head of the chain.
      if (lastElem != FX_HANDLE_NONE) system->trailElems[lastElem / 9].nextTrailElemHandle = h;
      else firstElem = h;
      lastElem = h;
    }
    for (int32_t t = 0; t < TRAILS_PER_EFFECT; ++t) {
      const uint32_t th = FX_AllocTrail(system);
      FxTrail* trail = FX_TrailFromHandle(system, th);
      trail->defIndex = uint8_t(t);
      trail->firstTrailElemHandle = firstElem;
      trail->lastTrailElemHandle = lastElem;
      // Each trail goes in at the front, so the effect's list runs from definition 7 down to 0.
      trail->nextTrailHandle = e->firstTrailHandle;
      e->firstTrailHandle = th;
    }
    effects.push_back(e);
  }
  FX_PublishNewEffects(system);
  FxDrawState parent{};
  // Every claim starts from an empty buffer and must take every trail
  // whole: a claim whose vertices or indices fall short of that (a refused
  // reservation skips a trail) or that is not granted counts as refused,
  // so the time is only good with "refused" at 0.
  constexpr uint32_t CLAIM_VERTICES = TRAILS_PER_CLAIM * ELEMS_PER_TRAIL * 2;
  // 64 elements have 63 gaps of six indices, so a claim needs 128 * 63 * 6 = 48,384 indices,
  // beside 128 * 64 * 2 = 16,384 vertices.
  constexpr uint32_t CLAIM_INDICES = TRAILS_PER_CLAIM * (ELEMS_PER_TRAIL - 1) * 6;
  // vertices and indices restart with each pass and end as the last pass's totals, 65,536 and
  // 193,536 when nothing is refused. refused adds up over the whole run, so one bad claim stays
  // visible.
  uint32_t vertices = 0, indices = 0, refused = 0;
  for (auto _ : state) {
    vertices = indices = 0;
    const int32_t effectsPerClaim = TRAILS_PER_CLAIM / TRAILS_PER_EFFECT;
    for (size_t first = 0; first < effects.size(); first += effectsPerClaim) {
      // Empties the buffers for each claim, not once a pass; otherwise the second claim would add
      // to the first one's contents.
      R_BeginCodeMeshFrame();
      CodeMeshBuffer* buffer = nullptr;
      if (!R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer)) {
        ++refused;
        // No buffer was granted, so there is nothing to unlock.
        continue;
      }
      if (buffer->vertCount != 0 || buffer->indexCount != 0) ++refused;  // not emptied
      // The batch describes data in the buffer just left, so it must not carry over into the next
      // claim.
      system->codeMeshBatch = FxCodeMeshBatch{};
      for (size_t i = first; i < first + effectsPerClaim && i < effects.size(); ++i)
        FX_DrawEffectTrails(&parent, buffer, system, effects[i], system->msecDraw);
      // Whatever the last trail left in the batch is written out while the buffer is still locked.
      FX_FlushBatch(buffer, &system->codeMeshBatch, false, nullptr);
      if (buffer->vertCount != CLAIM_VERTICES || buffer->indexCount != CLAIM_INDICES) ++refused;
      vertices += buffer->vertCount;
      indices += buffer->indexCount;
      R_UnlockCodeMeshBuffer(buffer);
    }
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["vertices"] = double(vertices);
  state.counters["indices"] = double(indices);
  state.counters["refused"] = double(refused);
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_512TrailsOf64Elements)->Unit(benchmark::kMicrosecond);

// A "particlesimanimation" record of one frame.
struct SimAsset {
  alignas(32) uint8_t bytes[96]{};
  std::vector<FxSimParticleState> states;
  uint32_t frame[2];
  float colors[4] = {1, 1, 1, 1};
  explicit SimAsset(uint32_t count) : states(count) {
    const float fps = 1.0f, duration = 1.0f;
    const float posMin[3] = {-50, -50, -50}, posRange[3] = {100, 100, 100}, sizeRange[2] = {2, 2};
    const Material* m = reinterpret_cast<const Material*>(g_material);
    std::memcpy(bytes + 8, &m, sizeof(m));
    std::memcpy(bytes + 16, &fps, 4);
    std::memcpy(bytes + 20, &duration, 4);
    const uint32_t one = 1;
    std::memcpy(bytes + 24, &one, 4);
    std::memcpy(bytes + 28, posMin, sizeof(posMin));
    std::memcpy(bytes + 40, posRange, sizeof(posRange));
    std::memcpy(bytes + 52, sizeRange, sizeof(sizeRange));
    std::memcpy(bytes + 60, &one, 4);
    std::memcpy(bytes + 64, &count, 4);
    bytes[69] = 1;
    // The multipliers are odd, so modulo 65,536 no two particles share a coordinate on an axis.
    // Index 9, for example, gets 71,271 - 65,536 = 5,735 on the first axis. This scatters the
    // particles, so the sort does not receive them in order. The next state equals the current
    // one, so blending between them moves nothing.
    for (uint32_t i = 0; i < count; ++i) {
      FxSimParticleState& s = states[i];
      s.pos[0] = s.nextPos[0] = uint16_t((i * 7919u) % 65536u);
      s.pos[1] = s.nextPos[1] = uint16_t((i * 104729u) % 65536u);
      s.pos[2] = s.nextPos[2] = uint16_t((i * 31u) % 65536u);
      s.size[0] = s.size[1] = s.nextSize[0] = s.nextSize[1] = 32768;
      s.id = uint16_t(i);
    }
    // The single frame spans the states from 0 to count.
    frame[0] = 0;
    frame[1] = count;
    const void* p = states.data();
    std::memcpy(bytes + 72, &p, sizeof(p));
    p = frame;
    std::memcpy(bytes + 80, &p, sizeof(p));
    p = colors;
    std::memcpy(bytes + 88, &p, sizeof(p));
  }
};

void BM_SimFrameOf16896ParticlesSorted(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->drawCamera = FxTest_CameraAlongX();
  system->camera = system->drawCamera;
  R_FxStandInResetCodeMesh();
  // The count is the sort's limit, the largest load it takes. Static, so repeated calls by the
  // library do not build the states again.
  static SimAsset asset(FX_SIM_SORT_LIMIT);
  static FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  FxEffect* effect = FxTest_MakeEffect(system, d, reinterpret_cast<Material*>(g_material), 200.0f);
  // Set after FxTest_MakeEffect has been handed a material, so that the definition ends up with
  // the simulation as its visual.
  d.elems[0].visual.particleSim = reinterpret_cast<ParticleSimAnimation*>(asset.bytes);
  // The draw function is called directly, so the state it reads is filled in by hand here, once
  // for all passes; only the buffer changes in the loop.
  FxDrawState ds{};
  ds.system = system;
  ds.effect = ds.drawEffect = effect;
  ds.elemDef = &d.elems[0];
  ds.camera = &system->drawCamera;
  ds.msecElapsed = 100.0f;
  ds.cascade = -2;
  ds.visState.size[0] = ds.visState.size[1] = 1.0f;
  for (float& c : ds.visState.color) c = 1.0f;
  ds.axis[0][0] = ds.axis[1][1] = ds.axis[2][2] = 1.0f;
  ds.orientOrigin[0] = 200.0f;
  // A runs along -y and B along +z; their cross product is N, along -x, which faces back towards a
  // view along +x.
  const float A[3] = {0, -1, 0}, B[3] = {0, 0, 1}, N[3] = {-1, 0, 0};
  uint32_t indices = 0;
  for (auto _ : state) {
    R_BeginCodeMeshFrame();
    CodeMeshBuffer* buffer = nullptr;
    if (!R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer)) break;
    ds.buffer = buffer;
    // Each pass has a newly emptied buffer, so it also needs a fresh batch.
    system->codeMeshBatch = FxCodeMeshBatch{};
    FX_DrawParticleSimAnimation(&ds, A, B, N);
    // Read before the unlock, while the buffer is still held by this thread.
    indices = buffer->indexCount;
    R_UnlockCodeMeshBuffer(buffer);
    benchmark::DoNotOptimize(indices);
  }
  // Six indices make a quad, so a full frame of 101,376 indices shows as 16,896; a lower figure
  // means particles were left out.
  state.counters["quads"] = double(indices / 6);
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_SimFrameOf16896ParticlesSorted)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
