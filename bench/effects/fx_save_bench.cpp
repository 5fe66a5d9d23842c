// The effect and glass saves of a save game, on the main thread: the
// effect system's whole image with 1,024 live effects of 8 elements each
// written (FX_SaveSystem) and read back over a cleared system
// (FX_RestoreSystem); and the glass pool of a shattered 64 x 64 pane written
// (Glass_Save) and read back (Glass_Restore). One save or one restore is
// one iteration; the counters give the bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "effects/fx_dvars.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/glass/fx_glass.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "support/effects/glass_map_fixture.h"

namespace {

constexpr int32_t EFFECTS = 1024;
constexpr int32_t ELEMS_PER_EFFECT = 8;

// EffectsScene must name the four entries before findDef runs, since strcmp cannot take a null
// name.
FxEffectDef g_defs[4];
// An unknown name gives the first definition, so the result is never null.
const FxEffectDef* findDef(const char* name) {
  for (const FxEffectDef& d : g_defs)
    if (std::strcmp(d.name, name) == 0) return &d;
  return &g_defs[0];
}
void enumerateDefs(void (*fn)(const FxEffectDef*, void*), void* argument) {
  for (const FxEffectDef& d : g_defs) fn(&d, argument);
}
const FxEffectDefSource SOURCE{findDef, enumerateDefs};

// One 16 MiB buffer serves the saves and the restores. It is allocated once, outside the timing,
// and each write starts again at its front.
std::vector<uint8_t> g_bytes(1 << 24);

// Runs one save function over g_bytes and returns the bytes used. The size is read after the
// closing segment call, which readWith matches with its move to segment -1.
size_t writeWith(void (*fn)(MemFile*)) {
  MemFile f;
  MemFile_InitForWriting(&f, g_bytes.size(), g_bytes.data(), true, false);
  fn(&f);
  MemFile_StartSegment(&f, -1);
  return f.size;
}
// Reads back what writeWith left in g_bytes, so size must be that call's result and no other write
// may come between.
void readWith(size_t size, void (*fn)(MemFile*)) {
  MemFile f;
  MemFile_InitForReading(&f, size, g_bytes.data(), false);
  fn(&f);
  MemFile_MoveToSegment(&f, -1);
  MemFile_Reset();
}

// These two bind the first argument to 0, giving the effect calls the one-argument form that
// Glass_Save and Glass_Restore already have.
void saveEffects(MemFile* f) { FX_SaveSystem(0, f); }
void restoreEffects(MemFile* f) { FX_RestoreSystem(0, f); }

// Start-up and teardown shared by the two effect benchmarks, which may run one after the other in
// one process. The string list is not shut down here, hence the check before its start.
struct EffectsScene {
  EffectsScene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) ScrString_Init();
    Dvar_Init();
    FX_RegisterDvars();
    const char* names[4] = {"bench_smoke", "bench_sparks", "bench_dust", "bench_glow"};
    for (int i = 0; i < 4; ++i) {
      g_defs[i] = FxEffectDef{};
      g_defs[i].name = names[i];
    }
    // The source reads g_defs, so it is set only once the names are in place.
    FX_SetEffectDefSource(&SOURCE);
    FX_InitSystem(0);
  }
  ~EffectsScene() {
    FX_ShutdownSystem(0);
    FX_SetEffectDefSource(nullptr);
    Dvar_Shutdown();
  }
  // Effect i takes definition i % 4, so each of the four serves 256 effects; effect 5, for
  // example, uses g_defs[1] and the value 105.
  void fill() {
    FxSystem* system = FX_GetSystem(0);
    for (int32_t i = 0; i < EFFECTS; ++i) {
      FxEffect* effect = FX_AllocEffect(system);
      // When the pool gives no effect the fill stops early but still publishes those made. The
      // callers notice by the live count.
      if (!effect) break;
      FX_SetupNewEffect(system, effect, &g_defs[i % 4], 100 + i, nullptr, 7);
      effect->frameNow.origin[0] = float(i);
      for (int32_t e = 0; e < ELEMS_PER_EFFECT; ++e) FX_AllocElem(system, effect, 0, 0, 100 + i);
    }
    FX_PublishNewEffects(system);
  }
};

void BM_EffectsSave1024(benchmark::State& state) {
  EffectsScene scene;
  scene.fill();
  size_t bytes = 0;
  for (auto _ : state) bytes = writeWith(saveEffects);
  // Checked after the loop so that the count adds nothing to the timing.
  if (FX_LiveEffectCount(FX_GetSystem(0)) < EFFECTS) state.SkipWithError("the effects were not all made");
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EffectsSave1024)->Unit(benchmark::kMicrosecond);

void BM_EffectsRestore1024(benchmark::State& state) {
  EffectsScene scene;
  scene.fill();
  const size_t bytes = writeWith(saveEffects);
  for (auto _ : state) {
    state.PauseTiming();
    // Clears the last pass's effects untimed, so each restore starts from an empty system and the
    // final count comes from the restore alone.
    FX_InitSystem(0);
    state.ResumeTiming();
    readWith(bytes, restoreEffects);
  }
  if (FX_LiveEffectCount(FX_GetSystem(0)) < EFFECTS) state.SkipWithError("the effects did not come back");
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EffectsRestore1024)->Unit(benchmark::kMicrosecond);

// A pane shattered at its centre, its shards hanging in the frame.
struct GlassScene {
  GlassScene() : m(1, 512, 16384) {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    m.makeRectangle(0, 64.0f, 64.0f);
    m.defs[0].crackRingCount = 3;
    Glass_StartWith(&m.gs, "mp_bench");
    // Shards made at glass time 0 would be freed at once, so the clock must be past 0 before the
    // shatter.
    m.gs.time = 1000;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    const float view[3] = {0.0f, 0.0f, 100.0f};
    const GlassFrameShatterInfo info{1, 2.0f * 64.0f * 64.0f, view};
    Glass_ShatterGlass(0, centre, nullptr, &info);
  }
  // The body runs before the member m is destroyed, so the glass shuts down while the fixture's
  // arrays still exist.
  ~GlassScene() { Glass_Shutdown(); }
  GlassMapFixture m;
};

void BM_GlassSaveShatteredPane(benchmark::State& state) {
  GlassScene scene;
  size_t bytes = 0;
  for (auto _ : state) bytes = writeWith(Glass_Save);
  // A pane left whole would be a single piece and the timing would say little about a shattered
  // pool.
  if (scene.m.gs.activePieceCount < 2) state.SkipWithError("the pane did not break");
  state.counters["pieces"] = double(scene.m.gs.activePieceCount);
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_GlassSaveShatteredPane)->Unit(benchmark::kMicrosecond);

void BM_GlassRestoreShatteredPane(benchmark::State& state) {
  GlassScene scene;
  // Taken before any restore, as the loop replaces the pool it is counted from.
  const uint32_t pieces = scene.m.gs.activePieceCount;
  const size_t bytes = writeWith(Glass_Save);
  for (auto _ : state) readWith(bytes, Glass_Restore);
  if (pieces < 2 || scene.m.gs.activePieceCount != pieces) state.SkipWithError("the shards did not come back");
  state.counters["pieces"] = double(pieces);
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_GlassRestoreShatteredPane)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
