// The scene's pass order for one view whose 85 lists are empty, drawn on
// the render thread's road on the recording device (target: under 100 us
// of render-thread CPU); and 66 draw lists recorded into the deferred
// contexts by 8 threads against 1 (target: at least 4 times faster).
// Run a Release build: ./q7_renderer_scene_passes_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/r_backend.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

struct Engine {
  Engine() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    TestStartRenderDevice("320x240");
    R_InitCodeInputs();
    ShimD3D_SetFramesKept(1);
    frame = std::make_unique<GfxBackEndData>();
    for (auto& s : frame->stageDone) s.store(1);
    frame->complete.store(1);
    frame->viewCount = 1;
    R_SetBackendCurrentFrame(frame.get());
  }
  std::unique_ptr<GfxBackEndData> frame;
};
Engine& engine() {
  static Engine e;
  return e;
}

void present() { R_GetWindowSwapChain(0)->Present(0, 0); }

void BM_ScenePassOrderOfEmptyLists(benchmark::State& state) {
  Engine& e = engine();
  GfxScenePassView v = *R_GetScenePassView(0);
  v.flags = R_SCENE_VIEW_ALL_LIGHTMAP_PREPASS;
  GfxScenePassView* views[1] = {&v};
  R_SetFrameScenePassViews(e.frame.get(), views, 1);
  int n = 0;
  for (auto _ : state) {
    R_ExecuteSceneViews(e.frame.get());
    if (++n % 64 == 0) {
      state.PauseTiming();
      present();
      state.ResumeTiming();
    }
  }
  present();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScenePassOrderOfEmptyLists)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A pool of recording threads kept across iterations: each round they
// take the next list until the 66 are recorded.
class RecordPool {
 public:
  explicit RecordPool(int32_t count) {
    for (int32_t t = 0; t < count; ++t)
      threads_.emplace_back([this] {
        uint32_t seen = 0;
        for (;;) {
          uint32_t round;
          while ((round = round_.load(std::memory_order_acquire)) == seen) std::this_thread::yield();
          if (round == STOP) return;
          seen = round;
          for (size_t i; (i = next_.fetch_add(1)) < cmds_->size();) R_RecordDrawList(&(*cmds_)[i]);
          done_.fetch_add(1, std::memory_order_acq_rel);
        }
      });
  }
  ~RecordPool() {
    round_.store(STOP, std::memory_order_release);
    for (std::thread& t : threads_) t.join();
  }
  void run(const std::vector<GfxDrawListCmd>* cmds) {
    cmds_ = cmds;
    next_.store(0);
    done_.store(0);
    round_.fetch_add(1, std::memory_order_acq_rel);
    while (done_.load(std::memory_order_acquire) != threads_.size()) std::this_thread::yield();
  }

 private:
  static constexpr uint32_t STOP = 0xFFFFFFFFu;
  std::vector<std::thread> threads_;
  std::atomic<uint32_t> round_{0};
  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
  const std::vector<GfxDrawListCmd>* cmds_ = nullptr;
};

// Each recording draws its list once: the same fixed cost per list.
void BM_RecordSixtySixLists(benchmark::State& state) {
  engine();
  // Freed command-list memory stays with the allocator: otherwise each
  // round's recordings fault fresh pages in, and the kernel's page faults
  // and shoot-downs, not the recording, decide the figure.
  if (state.range(1)) {
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
  }
  RecordPool pool(int32_t(state.range(0)));
  // Sixteen frames' 66 lists a round, so that a round is long beside the
  // threads' wake-up on a loaded machine; the time is reported per frame.
  constexpr int32_t FRAMES = 16;
  std::vector<std::unique_ptr<GfxBackEndData>> frames;
  std::vector<GfxDrawListCmd> cmds;
  for (int32_t f = 0; f < FRAMES; ++f) {
    frames.push_back(std::make_unique<GfxBackEndData>());
    for (int32_t id = 0; id < 66; ++id)
      cmds.push_back(GfxDrawListCmd{frames[f].get(), id, &frames[f]->drawListSlots[id].pending, nullptr});
  }
  for (auto _ : state) {
    pool.run(&cmds);
    state.PauseTiming();
    for (auto& f : frames)
      for (int32_t id = 0; id < 66; ++id) {
        GfxDrawListSlot& s = f->drawListSlots[id];
        if (s.commandList) s.commandList->Release();
        s.commandList = nullptr;
      }
    present();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 66 * FRAMES);
  state.counters["us_per_frame"] =
      benchmark::Counter(double(state.iterations()) * FRAMES, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordSixtySixLists)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
