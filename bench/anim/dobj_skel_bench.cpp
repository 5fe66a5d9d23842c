// Skeletons of a frame: 256 DObjs of an 80-bone model, each blending four
// animations (keyed rotations and translations on every bone) under one
// node, computed from a new frame stamp for all their bones. Items are
// skeletons; the rate is skeletons per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "core/memory/scratch_stack.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

void discardPrint(int32_t, const char*) {}

constexpr int32_t OBJECTS = 256;
constexpr int32_t BONES = 80;
constexpr uint32_t ANIMS = 4;

struct Scene {
  Scene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    ScratchStack_Init();
    XAnimInit();
    DObjInit();
    body = mb.chain("body", "j_", BONES);
    table = ab.anims(2 + ANIMS);
    XAnimSetNodeChildren(table, 0, 1, 1, 0);
    XAnimSetNodeChildren(table, 1, 2, ANIMS, 0);
    for (uint32_t a = 0; a < ANIMS; ++a) {
      std::vector<XAnimBuilder::Part> parts;
      for (int32_t b = 0; b < BONES; ++b)
        parts.push_back({"j_" + std::to_string(b), b % 2 ? XANIM_PART_QUAT : XANIM_PART_YAW,
                         b % 4 == 0 ? XANIM_PART_TRANS : XANIM_PART_NO_TRANS, uint16_t(10 + 5 * a)});
      XAnimSetLeafParts(table, 2 + a, ab.anim("walk" + std::to_string(a), uint16_t(60 + 30 * a), parts));
    }
    XAnimSetupSync(table);
    objs.resize(OBJECTS);
    for (int32_t i = 0; i < OBJECTS; ++i) {
      XAnimTree* tree = XAnimCreateTree(table, XAnimBuilder::allocate);
      DObjModelEntry entry{body, 0, 0};
      DObjCreate(&entry, 1, tree, &objs[size_t(i)], 0);
      for (uint32_t a = 0; a < ANIMS; ++a) {
        XAnimSetGoalWeightAndParents(&objs[size_t(i)], 2 + a, 0.25f, 0.0f, 1.0f, 0, 0, false);
        XAnimInfo* in = XAnimGetInfo(XAnimGetInfoIndex(tree, 2 + a));
        in->state.weight = 0.25f;
        in->state.currentAnimTime = float((i * 7 + int32_t(a) * 13) % 100) / 100.0f;
      }
      XAnimGetInfo(XAnimGetInfoIndex(tree, 1))->state.weight = 1.0f;
    }
    buffers.assign(size_t(OBJECTS) * size_t(DObjGetSkelAllocSize(&objs[0])) / sizeof(DObjAnimMat), DObjAnimMat{});
  }

  XModelBuilder mb;
  XAnimBuilder ab;
  XModel* body = nullptr;
  XAnims* table = nullptr;
  std::vector<DObj> objs;
  std::vector<DObjAnimMat> buffers;
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_DObjCalcSkel256x80(benchmark::State& state) {
  Scene& s = scene();
  const size_t stride = size_t(DObjGetSkelAllocSize(&s.objs[0])) / sizeof(DObjAnimMat);
  uint32_t stamp = 1;
  for (auto _ : state) {
    ++stamp;
    for (int32_t i = 0; i < OBJECTS; ++i) {
      DObj* obj = &s.objs[size_t(i)];
      if (!DObjSkelExists(obj, stamp)) DObjSetSkel(obj, s.buffers.data() + stride * size_t(i), stamp);
      uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u, 0, 0, 0, 0, 0};
      DObjCalcSkel(obj, mask);
    }
    benchmark::DoNotOptimize(s.buffers.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * OBJECTS);
}
BENCHMARK(BM_DObjCalcSkel256x80)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
