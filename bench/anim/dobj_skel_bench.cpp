// Skeletons of a frame: 256 DObjs of an 80-bone model, each blending four
// animations (keyed rotations and translations on every bone) under one
// node, computed from a new frame stamp for all their bones. A second run
// gives the model two legs with foot IK definitions (a pelvis chain and
// two foot chains on a sloped ground patch, their weights from notetracks)
// and the hand IK's four bones (IK weight 0.5). Items are skeletons; the
// rate is skeletons per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_ik.h"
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

void discardPrint(int32_t, const char*) {}

constexpr int32_t OBJECTS = 256;
constexpr int32_t BONES = 80;
constexpr uint32_t ANIMS = 4;

// The engine parts skeletons need, started once for both scenes.
void startEngine() {
  static bool started = false;
  if (started) return;
  started = true;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_SetUnattended();
  Com_SetPrintSink(discardPrint);
  ScrString_Init();
  ScratchStack_Init();
  Dvar_Init();
  Dvar_RegisterBool("r_useXAnimIK", true, 0);
  Scr_InitConstStrings();
  XAnimInit();
  DObjInit();
}

// Bones of the IK model: tag_origin, pelvis, two legs of hip, knee and
// foot, then a chain from the pelvis whose bones 40 to 42 are the left
// shoulder, elbow and wrist and whose last bone is the hand IK's target.
std::string ikBoneName(int32_t b) {
  static const char* const LEGS[8] = {"tag_origin", "pelvis", "hip_l", "knee_l", "foot_l", "hip_r", "knee_r", "foot_r"};
  if (b < 8) return LEGS[b];
  switch (b) {
    case 40: return "j_shoulder_le";
    case 41: return "j_elbow_le";
    case 42: return "j_wrist_le";
    case BONES - 1: return "tag_ik_target";
    default: return "j_" + std::to_string(b);
  }
}

struct Scene {
  explicit Scene(bool ik) {
    startEngine();
    if (ik) {
      std::vector<std::string> names;
      std::vector<uint8_t> parents = {1, 1, 1, 1, 4, 1, 1, 7};  // bones 1 .. 8
      for (int32_t b = 0; b < BONES; ++b) names.push_back(ikBoneName(b));
      parents.resize(BONES - 1, 1);
      body = mb.model("ik_body", names, 1, parents);
      const float pelvis[3] = {0, 0, 40}, hipL[3] = {0, 5, 0}, hipR[3] = {0, -5, 0}, knee[3] = {1, 0, -19},
                  foot[3] = {-1, 0, -19}, spine[3] = {0.5f, 0, 0.5f};
      XModelBuilder::setLocalPose(body, 1, pelvis);
      XModelBuilder::setLocalPose(body, 2, hipL);
      XModelBuilder::setLocalPose(body, 5, hipR);
      for (int32_t b : {3, 6}) XModelBuilder::setLocalPose(body, b, knee);
      for (int32_t b : {4, 7}) XModelBuilder::setLocalPose(body, b, foot);
      for (int32_t b = 8; b < BONES; ++b) XModelBuilder::setLocalPose(body, b, spine);
      mb.setIkDefs(body, {{2, {"foot_l"}, {}}, {2, {"foot_r"}, {}}});
    } else {
      body = mb.chain("body", "j_", BONES);
    }
    table = ab.anims(2 + ANIMS);
    XAnimSetNodeChildren(table, 0, 1, 1, 0);
    XAnimSetNodeChildren(table, 1, 2, ANIMS, 0);
    for (uint32_t a = 0; a < ANIMS; ++a) {
      std::vector<XAnimBuilder::Part> parts;
      for (int32_t b = 0; b < BONES; ++b)
        parts.push_back({ik ? ikBoneName(b) : "j_" + std::to_string(b), b % 2 ? XANIM_PART_QUAT : XANIM_PART_YAW,
                         b % 4 == 0 ? XANIM_PART_TRANS : XANIM_PART_NO_TRANS, uint16_t(10 + 5 * a)});
      XAnim* anim = ab.anim((ik ? "ik_walk" : "walk") + std::to_string(a), uint16_t(60 + 30 * a), parts);
      if (ik) {
        anim->ikFlags = a % 2 ? 1 : 0;
        if (a % 2 == 0)
          ab.notetracks(anim, {{"foot_ik_blend_in", 0.1f}, {"foot_ik_active", 0.3f}, {"foot_ik_blend_out", 0.7f},
                               {"foot_ik_inactive", 0.9f}});
      }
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
        in->state.weight = 0.25f;
        in->state.currentAnimTime = float((i * 7 + int32_t(a) * 13) % 100) / 100.0f;
      }
      XAnimGetInfo(XAnimGetInfoIndex(tree, 1))->state.weight = 1.0f;
      if (DObjIkInfo* info = objs[size_t(i)].ikInfo) {
        // The patch of a ground rising 10 degrees along +x, 5 units up.
        float* patch = objs[size_t(i)].ikState + info->groundSampler.stateSlot;
        patch[3] = -1.0f / 30.0f;
        patch[4] = 5.0f;
        patch[5] = 30.0f * 0.17633f;
      }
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

void skeletons(benchmark::State& state, Scene& s) {
  const size_t stride = size_t(DObjGetSkelAllocSize(&s.objs[0])) / sizeof(DObjAnimMat);
  static uint32_t stamp = 1;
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
void BM_DObjCalcSkel256x80(benchmark::State& state) {
  static Scene s(false);
  skeletons(state, s);
}
void BM_DObjCalcSkel256x80FootAndHandIk(benchmark::State& state) {
  static Scene s(true);
  if (s.objs[0].ikInfo == nullptr) state.SkipWithError("no IK record");
  skeletons(state, s);
}
BENCHMARK(BM_DObjCalcSkel256x80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DObjCalcSkel256x80FootAndHandIk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
