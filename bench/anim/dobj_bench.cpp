// DObjs on the hot paths: pooled creation and freeing of a body with an
// attached weapon and a duplicating head (the duplicate search), copies to
// the client, the bone lookup with and without its cache byte, the walk
// over a bone's descendants, the LOD choice with its bone bits, and the
// bone expression evaluator. Items are DObjs, lookups, bones or programs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_bones.h"
#include "anim/dobj_pool.h"
#include "anim/xanim_expression.h"
#include "anim/xmodel.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"

namespace {

void discardPrint(int32_t, const char*) {}

// A body of 80 bones, a head of 20 whose first 8 repeat body bone names, a
// weapon of 12 hanging from the body's hand.
struct Scene {
  Scene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    DObjInit();
    Com_InitDObjs();
    body = b.chain("body", "j_", 80);
    std::vector<std::string> headBones;
    for (int32_t i = 0; i < 20; ++i) headBones.push_back(i < 8 ? "j_" + std::to_string(72 + i) : "h_" + std::to_string(i));
    head = b.model("head", headBones);
    weapon = b.chain("weapon", "w_", 12);
    for (XModel* m : {body, head, weapon}) {
      b.addLod(m, 500.0f, {b.material(std::string(m->name) + "_near")}, {0, 1, 2, 3});
      b.addLod(m, 2000.0f, {b.material(std::string(m->name) + "_far")}, {0});
    }
    entries[0] = {body, 0, 0};
    entries[1] = {head, 0, 0};
    entries[2] = {weapon, XModelBuilder::name("j_40"), 0};
  }
  XModelBuilder b;
  XModel* body = nullptr;
  XModel* head = nullptr;
  XModel* weapon = nullptr;
  DObjModelEntry entries[3];
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_ServerDObjCreateFree(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    DObj* obj = Com_ServerDObjCreate(s.entries, 3, nullptr, 7);
    benchmark::DoNotOptimize(obj);
    Com_SafeServerDObjFree(7);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerDObjCreateFree);

void BM_CopyServerDObjToClient(benchmark::State& state) {
  Scene& s = scene();
  Com_ServerDObjCreate(s.entries, 3, nullptr, 8);
  for (auto _ : state) {
    Com_SafeClientDObjFree(8);
    benchmark::DoNotOptimize(Com_CopyServerDObjToClient(8));
    Com_CommitPendingClientDObj(8);
  }
  Com_SafeClientDObjFree(8);
  Com_SafeServerDObjFree(8);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyServerDObjToClient);

// Lookups of 16 names spread over the three models; cached: every name
// keeps its cache byte between passes.
void boneLookups(benchmark::State& state, bool cached) {
  Scene& s = scene();
  DObj obj{};
  DObjCreate(s.entries, 3, nullptr, &obj, 0);
  std::vector<ScrString> names;
  for (int32_t i = 0; i < 16; ++i)
    names.push_back(XModelBuilder::name(i % 3 == 0 ? ("w_" + std::to_string(i % 12)).c_str()
                                                   : ("j_" + std::to_string(i * 5)).c_str()));
  std::vector<uint8_t> cache(names.size(), DOBJ_BONE_NONE);
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (!cached) cache[i] = DOBJ_BONE_NONE;
      benchmark::DoNotOptimize(DObjGetBoneIndex(&obj, names[i], &cache[i]));
    }
  }
  DObjFree(&obj);
  state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
void BM_DObjGetBoneIndexSearch(benchmark::State& state) { boneLookups(state, false); }
void BM_DObjGetBoneIndexCached(benchmark::State& state) { boneLookups(state, true); }
BENCHMARK(BM_DObjGetBoneIndexSearch);
BENCHMARK(BM_DObjGetBoneIndexCached);

void BM_DescendantsOfABone(benchmark::State& state) {
  Scene& s = scene();
  DObj obj{};
  DObjCreate(s.entries, 3, nullptr, &obj, 0);
  int64_t bones = 0;
  for (auto _ : state) {
    uint8_t cursor = DOBJ_BONE_NONE;
    while (DObjGetNextDescendantBone(&obj, 60, &cursor)) ++bones;
  }
  DObjFree(&obj);
  state.SetItemsProcessed(bones);
}
BENCHMARK(BM_DescendantsOfABone);

void BM_DObjLodsAndBoneBits(benchmark::State& state) {
  Scene& s = scene();
  DObj obj{};
  DObjCreate(s.entries, 3, nullptr, &obj, 0);
  const float position[3] = {300.0f, 100.0f, 0.0f};
  uint8_t lods[3];
  uint32_t bits[8];
  for (auto _ : state) {
    DObjGetLods(&obj, position, lods);
    benchmark::DoNotOptimize(DObjGetLodBoneBits(&obj, bits, lods));
  }
  DObjFree(&obj);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DObjLodsAndBoneBits);

uint32_t bits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof(word));
  return word;
}

// A two-bone blend: out = in0 * w + in1 * (1 - w), then its fraction and a
// sine of it.
void BM_XAnimEvalExpression(benchmark::State& state) {
  const uint32_t program[] = {1, 0, 1, 2, 7, 1, 1, 2, bits(1.0f), 1, 2, 6, 7, 5, 17, 10, 3, 3, 0};
  float registers[4] = {0.4f, 1.7f, 0.25f, 0.0f};
  for (auto _ : state) {
    benchmark::DoNotOptimize(XAnimEvalExpression(program, uint32_t(std::size(program)), registers, 4));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XAnimEvalExpression);

}  // namespace

BENCHMARK_MAIN();
