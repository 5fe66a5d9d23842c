// Skeletons with the hand IK: 256 DObjs of an 80-bone chain whose bones 40
// to 42 are the left shoulder, elbow and wrist and whose last bone is the
// IK target tag, blending four animations of every bone, two of them with
// the IK flag (IK weight 0.5). The same frame with "r_useXAnimIK" on and
// off. Items are skeletons.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "core/print.h"
#include "game/builtins/scr_const_strings.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

// Computes the skeletons of 256 DObjs per iteration, with one run for each setting of the IK dvar.
// Both runs share a single scene: a root, one blend node and four leaf animations, with a separate
// tree for each DObj. The scene sets weights and times once, and the timed loop only hands out
// matrix buffers and computes poses, so the two runs blend the same inputs and differ in the dvar.
void discardPrint(int32_t, const char*) {}

constexpr int32_t OBJECTS = 256;
constexpr int32_t BONES = 80;
constexpr uint32_t ANIMS = 4;

// Names both the model's bones and the animation parts, so the two stay matched when a name
// changes here.
std::string boneName(int32_t b) {
  switch (b) {
    case 40: return "j_shoulder_le";
    case 41: return "j_elbow_le";
    case 42: return "j_wrist_le";
    case BONES - 1: return "tag_ik_target";
    default: return "j_" + std::to_string(b);
  }
}

struct Scene {
  Scene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    ScratchStack_Init();
    Dvar_Init();
    useIk = Dvar_RegisterBool("r_useXAnimIK", true, 0);
    Scr_InitConstStrings();
    XAnimInit();
    DObjInit();
    std::vector<std::string> names;
    for (int32_t b = 0; b < BONES; ++b) names.push_back(boneName(b));
    body = mb.model("body", names);
    table = ab.anims(2 + ANIMS);
    XAnimSetNodeChildren(table, 0, 1, 1, 0);
    XAnimSetNodeChildren(table, 1, 2, ANIMS, 0);
    for (uint32_t a = 0; a < ANIMS; ++a) {
      std::vector<XAnimBuilder::Part> parts;
      for (int32_t b = 0; b < BONES; ++b)
        parts.push_back({boneName(b), b % 2 ? XANIM_PART_QUAT : XANIM_PART_YAW,
                         b % 4 == 0 ? XANIM_PART_TRANS : XANIM_PART_NO_TRANS, uint16_t(10 + 5 * a)});
      XAnim* anim = ab.anim("walk" + std::to_string(a), uint16_t(60 + 30 * a), parts);
      // Flags animations 1 and 3. At 0.25 each they hold 0.5 of the total weight of 1, which gives
      // the half IK weight.
      anim->ikFlags = a % 2 ? 1 : 0;
      XAnimSetLeafParts(table, 2 + a, anim);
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
        // No update pass runs in this benchmark, so the current weight and time are written
        // straight into the state instead of being reached from the goal.
        in->state.weight = 0.25f;
        // Staggers the poses over 0 to 0.99: object 15 with animation 1 gives (105 + 13) % 100 =
        // 18, so 0.18. Times repeat every 100 objects.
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
  dvar* useIk = nullptr;
  std::vector<DObj> objs;
  std::vector<DObjAnimMat> buffers;
};

Scene& scene() {
  static Scene s;
  return s;
}

void skeletons(benchmark::State& state, bool ik) {
  Scene& s = scene();
  // Set on each run, since the shared scene keeps the value the previous run left.
  Dvar_SetBool(s.useIk, ik);
  const size_t stride = size_t(DObjGetSkelAllocSize(&s.objs[0])) / sizeof(DObjAnimMat);
  // Static, so the count carries on across both benchmarks and repeated calls. Restarting it could
  // offer a stamp an object already has, and DObjSkelExists would then skip the new buffer.
  static uint32_t stamp = 1;
  for (auto _ : state) {
    ++stamp;
    for (int32_t i = 0; i < OBJECTS; ++i) {
      DObj* obj = &s.objs[size_t(i)];
      if (!DObjSkelExists(obj, stamp)) DObjSetSkel(obj, s.buffers.data() + stride * size_t(i), stamp);
      // Selects 32 + 32 + 16 = 80 bones; the third word is filled from its top bit down. Changing
      // BONES means changing these words too. The mask is built anew for each object, so no call
      // sees what an earlier one left in it.
      uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u, 0, 0, 0, 0, 0};
      DObjCalcSkel(obj, mask);
    }
    benchmark::DoNotOptimize(s.buffers.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * OBJECTS);
}

void BM_DObjCalcSkelHandIk(benchmark::State& state) { skeletons(state, true); }
void BM_DObjCalcSkelHandIkOff(benchmark::State& state) { skeletons(state, false); }
BENCHMARK(BM_DObjCalcSkelHandIk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DObjCalcSkelHandIkOff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
