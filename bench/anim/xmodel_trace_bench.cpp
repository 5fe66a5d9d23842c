// Hit-volume traces: 10,000 segments, each against 64 posed DObjs of a
// 40-bone body (a hit volume on every other bone, four hit classes of
// different modes), each posed differently (bones shifted and turned a
// little about a vertical chain); the segments, in the DObjs' own space,
// cross the body at random heights and angles. Items are segment-DObj
// traces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel_trace.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"

namespace {

void discardPrint(int32_t, const char*) {}

constexpr int32_t DOBJS = 64;
constexpr int32_t SEGMENTS = 10000;
constexpr int32_t BONES = 40;

struct Scene {
  Scene() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    DObjInit();
    body = b.chain("body", "j_", BONES);
    for (int32_t bone = 0; bone < BONES; bone += 2) {
      const float offset[3] = {0, 0, 1}, half[3] = {3, 3, 2};
      b.setHitVolume(body, bone, offset, half, uint8_t(bone % 4));
    }
    for (int32_t c = 0; c < 256; ++c) modes[c] = 2;
    modes[1] = 5;
    modes[2] = 1;
    modes[3] = 202;
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    objs.resize(DOBJS);
    mats.resize(DOBJS);
    for (int32_t i = 0; i < DOBJS; ++i) {
      DObjModelEntry entry{body, 0, 0};
      DObjCreate(&entry, 1, nullptr, &objs[i], 0);
      mats[i].assign(BONES, DObjAnimMat{});
      for (int32_t bone = 0; bone < BONES; ++bone) {
        DObjAnimMat& m = mats[i][bone];
        const float angle = 0.1f * unit(rng);
        m.quat[2] = std::sin(angle);
        m.quat[3] = std::cos(angle);
        m.transWeight = 2.0f;
        m.trans[0] = 2.0f * unit(rng);
        m.trans[1] = 2.0f * unit(rng);
        m.trans[2] = 1.8f * float(bone);
      }
      DObjSetSkel(&objs[i], mats[i].data(), 1);
    }
    segments.resize(SEGMENTS);
    for (Segment& s : segments) {
      const float z = 36.0f + 36.0f * unit(rng), a = 3.14159265f * unit(rng);
      s.start[0] = 40.0f * std::cos(a);
      s.start[1] = 40.0f * std::sin(a);
      s.start[2] = z;
      s.end[0] = -s.start[0] + 4.0f * unit(rng);
      s.end[1] = -s.start[1] + 4.0f * unit(rng);
      s.end[2] = z + 10.0f * unit(rng);
    }
  }
  struct Segment {
    float start[3];
    float end[3];
  };
  XModelBuilder b;
  XModel* body = nullptr;
  std::vector<DObj> objs;
  std::vector<std::vector<DObjAnimMat>> mats;
  std::vector<Segment> segments;
  uint8_t modes[256];
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_DObjTraceBoneVolumes(benchmark::State& state) {
  Scene& s = scene();
  int64_t hits = 0;
  for (auto _ : state) {
    for (const Scene::Segment& seg : s.segments) {
      for (DObj& obj : s.objs) {
        DObjTraceResult r{};
        r.fraction = 1.0f;
        DObjTraceBoneVolumes(&obj, seg.start, seg.end, s.modes, &r);
        hits += r.partIndex != DOBJ_TRACE_NO_PART;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(SEGMENTS) * DOBJS);
  state.counters["hit_share"] =
      double(hits) / double(std::max<int64_t>(1, state.iterations() * int64_t(SEGMENTS) * DOBJS));
}
BENCHMARK(BM_DObjTraceBoneVolumes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
