// Anim trees on the hot paths: goal weights set over a tree of 64 leaves
// under 8 blend nodes (the infos exist; items are setter calls), the same
// with siblings cleared, and root-motion delta sampling of a full and a
// yaw-only track at many times (items are samples).
#include <benchmark/benchmark.h>

#include <vector>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

// Times goal-weight setters and root-motion sampling against one scene, built on first use and
// kept because the library may call a benchmark function several times. Its constructor starts the
// engine parts, fills the animation table, then creates the tree and binds it to a DObj. The two
// setter benchmarks share that tree's state, so one starts from the weights the other left. The
// two sampling benchmarks use just the animations in moves.
void discardPrint(int32_t, const char*) {}

constexpr uint32_t NODES = 8;
constexpr uint32_t LEAVES_PER_NODE = 8;

struct Scene {
  Scene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    XAnimInit();
    DObjInit();
    // Index layout: 0 is the root, 1 to 8 the blend nodes and 9 to 72 the leaves, 73 entries in
    // all. The eight leaves of loop step n start at 9 + 8n, so n = 2 gives 25 to 32. The
    // benchmarks rely on this when they start at 1 + NODES.
    const uint32_t size = 1 + NODES + NODES * LEAVES_PER_NODE;
    table = ab.anims(size);
    XAnimSetNodeChildren(table, 0, 1, NODES, 0);
    body = mb.chain("body", "j_", 40);
    std::vector<XAnimBuilder::Part> parts;
    for (int i = 0; i < 20; ++i) parts.push_back({"j_" + std::to_string(i * 2), XANIM_PART_QUAT, XANIM_PART_TRANS, 20});
    for (uint32_t n = 0; n < NODES; ++n) {
      const uint32_t first = 1 + NODES + n * LEAVES_PER_NODE;
      XAnimSetNodeChildren(table, 1 + n, first, LEAVES_PER_NODE, 0);
      for (uint32_t k = 0; k < LEAVES_PER_NODE; ++k)
        XAnimSetLeafParts(table, first + k, ab.anim("a" + std::to_string(first + k), 60, parts));
    }
    XAnimSetupSync(table);
    tree = XAnimCreateTree(table, XAnimBuilder::allocate);
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, tree, &obj, 0);
    // Gives each leaf a weight before timing, so the setter benchmarks don't measure a leaf's
    // first use.
    for (uint32_t a = 1 + NODES; a < size; ++a) XAnimSetGoalWeightAndParents(&obj, a, 0.5f, 0.2f, 1.0f, 0, 0, false);

    for (uint16_t frames : {uint16_t(120), uint16_t(600)}) {
      XAnim* m = ab.anim("move" + std::to_string(frames), frames, {}, XANIM_FLAG_DELTA_ROTATION);
      std::vector<uint16_t> keyFrames, trans;
      std::vector<int16_t> quat, yaw;
      const uint16_t keys = 40;
      for (uint16_t k = 0; k <= keys; ++k) {
        // Spreads 41 keys evenly from frame 0 to the last: every 3 frames for 120, every 15 for
        // 600. A frame count below 40 would repeat key frames.
        keyFrames.push_back(uint16_t(k * frames / keys));
        trans.insert(trans.end(), {uint16_t(k * 100), uint16_t(k * 50), uint16_t(k)});
        quat.insert(quat.end(), {int16_t(k), int16_t(2 * k), int16_t(3 * k), int16_t(32767 - k)});
        yaw.insert(yaw.end(), {int16_t(k * 10), int16_t(32767 - k)});
      }
      const float min[3] = {0, 0, 0}, size3[3] = {0.01f, 0.01f, 0.01f};
      ab.deltaTrans(m, trans, keyFrames, false, min, size3);
      ab.deltaQuat(m, quat, keyFrames);
      ab.deltaQuat2D(m, yaw, keyFrames);
      moves.push_back(m);
    }
  }

  XModelBuilder mb;
  XAnimBuilder ab;
  XAnims* table = nullptr;
  XModel* body = nullptr;
  XAnimTree* tree = nullptr;
  DObj obj{};
  std::vector<XAnim*> moves;
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_SetGoalWeight(benchmark::State& state) {
  Scene& s = scene();
  const uint32_t first = 1 + NODES, count = NODES * LEAVES_PER_NODE;
  uint32_t i = 0;
  float w = 0.25f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(XAnimSetGoalWeight(&s.obj, first + i, w, 0.2f, 1.0f, 0, 0, false));
    if (++i == count) {
      i = 0;
      // Changes the goal after each pass, so a leaf isn't handed the value it got one pass
      // earlier. The exact float comparison works because w holds only 0.25 or 0.75, both exact in
      // binary.
      w = w == 0.25f ? 0.75f : 0.25f;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetGoalWeight);

void BM_SetGoalWeightClearSiblingsAndParents(benchmark::State& state) {
  Scene& s = scene();
  const uint32_t first = 1 + NODES, count = NODES * LEAVES_PER_NODE;
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(XAnimSetGoalWeightClearSiblingsAndParents(&s.obj, first + i, 1.0f, 0.3f, 1.0f, 0, false));
    if (++i == count) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetGoalWeightClearSiblingsAndParents);

// Arg: the animation's frame count (u8 or u16 frame tables).
void BM_DeltaRotation(benchmark::State& state) {
  Scene& s = scene();
  const XAnim* m = s.moves[state.range(0) >= 256 ? 1 : 0];
  float r[4], t[4];
  uint32_t step = 0;
  for (auto _ : state) {
    // Cycles through 997 evenly spaced times from 0 to 996/997, so the end time 1.0 is not
    // sampled.
    XAnimGetDeltaRotation(m, float(step % 997) / 997.0f, r, t);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(t);
    ++step;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeltaRotation)->Arg(120)->Arg(600);

void BM_DeltaRotation2D(benchmark::State& state) {
  Scene& s = scene();
  const XAnim* m = s.moves[state.range(0) >= 256 ? 1 : 0];
  float r[2], t[4];
  uint32_t step = 0;
  for (auto _ : state) {
    XAnimGetDeltaRotation2D(m, float(step % 997) / 997.0f, r, t);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(t);
    ++step;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeltaRotation2D)->Arg(120)->Arg(600);

}  // namespace

BENCHMARK_MAIN();
