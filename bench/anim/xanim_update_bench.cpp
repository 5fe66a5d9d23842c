// The frame update of 1000 anim trees, one DObj each: half play two
// looping leaves blended under the root, half a loopsync group of a 1 s and
// a 2 s animation; every leaf carries four notetracks and, for the client
// update, a client notify id. Items are trees updated.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "anim/xanim_update.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

void discardPrint(int32_t, const char*) {}

constexpr int TREES = 1000;
// 0 root: 1 "walk", 2 "run", 3 loopsync; 3: 4 "cycle1" (1 s), 5 "cycle2" (2 s)
constexpr uint32_t WALK = 1, RUN = 2, CYCLE1 = 4, CYCLE2 = 5;

struct Scene {
  Scene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    XAnimInit();
    DObjInit();
    table = ab.anims(6);
    XAnimSetNodeChildren(table, 0, 1, 3, 0);
    XAnimSetNodeChildren(table, 3, 4, 2, XANIM_NODE_LOOPSYNC);
    body = mb.chain("body", "j_", 40);
    std::vector<XAnimBuilder::Part> parts;
    for (int i = 0; i < 20; ++i) parts.push_back({"j_" + std::to_string(i * 2), XANIM_PART_QUAT, XANIM_PART_TRANS, 20});
    const std::pair<uint32_t, uint16_t> leaves[] = {{WALK, 30}, {RUN, 20}, {CYCLE1, 30}, {CYCLE2, 60}};
    for (auto [index, frames] : leaves) {
      XAnim* a = ab.anim("leaf" + std::to_string(index), frames, parts, XANIM_FLAG_LOOPING);
      ab.notetracks(a, {{"step_l", 0.1f}, {"step_r", 0.6f}, {"sound", 0.3f}, {"fx", 0.85f}});
      XAnimSetLeafParts(table, index, a);
    }
    XAnimSetupSync(table);
    for (int i = 0; i < TREES; ++i) {
      XAnimTree* tree = XAnimCreateTree(table, XAnimBuilder::allocate);
      DObj& obj = objs.emplace_back();
      DObjModelEntry entry{body, 0, 0};
      DObjCreate(&entry, 1, tree, &obj, uint16_t(i + 1));
      const float rate = 0.8f + 0.4f * float(i % 5) / 4.0f;
      if (i % 2 == 0) {
        XAnimSetGoalWeightAndParents(&obj, WALK, 0.7f, 0.0f, rate, 0, 1, false);
        XAnimSetGoalWeightAndParents(&obj, RUN, 0.3f, 0.0f, rate, 0, 2, false);
      } else {
        XAnimSetGoalWeightAndParents(&obj, CYCLE1, 0.5f, 0.0f, 1.0f, 0, 3, false);
        XAnimSetGoalWeightAndParents(&obj, CYCLE2, 0.5f, 0.0f, 1.0f, 0, 4, false);
        XAnimSetRate(tree, 3, rate);
      }
    }
  }

  XModelBuilder mb;
  XAnimBuilder ab;
  XAnims* table = nullptr;
  XModel* body = nullptr;
  std::deque<DObj> objs;
};

Scene& scene() {
  static Scene s;
  return s;
}

// The client's one-call update of every tree in a 50 ms frame, its notify
// list emptied each frame as the client game does.
void BM_XAnimUpdate1000Trees(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    XAnimClearNotifyList();
    for (DObj& obj : s.objs) XAnimUpdate(&obj, 0.05f, true, 0);
  }
  state.SetItemsProcessed(state.iterations() * TREES);
}
BENCHMARK(BM_XAnimUpdate1000Trees)->Unit(benchmark::kMicrosecond);

// The server's frame: the weight pass, then the split time passes.
void BM_ServerUpdate1000Trees(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    for (DObj& obj : s.objs) {
      XAnimPrepareUpdate(&obj, 0.05f);
      while (XAnimUpdateToNextNotify(&obj, 0.05f, true)) {
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * TREES);
}
BENCHMARK(BM_ServerUpdate1000Trees)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
