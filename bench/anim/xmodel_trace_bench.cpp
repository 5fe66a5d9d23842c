// Hit-volume traces: 10,000 segments, each against 64 posed DObjs of a
// 40-bone body (a hit volume on every other bone, four hit classes of
// different modes), each posed differently (bones shifted and turned a
// little about a vertical chain); the segments, in the DObjs' own space,
// cross the body at random heights and angles. Items are segment-DObj
// traces. The second run traces the same segments against the bodies'
// collision surfaces.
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

// The faces of the box lo..hi, each cut into n x n quads, outward.
std::vector<XModelBuilder::Triangle> subdividedBox(const float* lo, const float* hi, int32_t n) {
  std::vector<XModelBuilder::Triangle> out;
  for (const XModelBuilder::Triangle& face : XModelBuilder::boxTriangles(lo, hi)) {
    // Each box triangle is half of a face: cut it into n^2 triangles.
    const auto& c = face.corners;
    auto at = [&](float u, float v, float* p) {
      for (int i = 0; i < 3; ++i) p[i] = c[0][i] + u * (c[1][i] - c[0][i]) + v * (c[2][i] - c[0][i]);
    };
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n - i; ++j) {
        const float u = float(i) / float(n), v = float(j) / float(n), d = 1.0f / float(n);
        XModelBuilder::Triangle t;
        at(u, v, t.corners[0]);
        at(u + d, v, t.corners[1]);
        at(u, v + d, t.corners[2]);
        out.push_back(t);
        if (j < n - i - 1) {
          at(u + d, v, t.corners[0]);
          at(u + d, v + d, t.corners[1]);
          at(u, v + d, t.corners[2]);
          out.push_back(t);
        }
      }
  }
  return out;
}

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
    // Collision surfaces: on every other bone a 6 x 6 x 4 box whose faces
    // are cut into 4 x 4 quads (192 triangles a bone, 3840 in all), in the
    // base pose of a straight vertical chain.
    DObjAnimMat* base = reinterpret_cast<DObjAnimMat*>(body->baseMat);
    std::vector<XModelBuilder::CollisionList> lists;
    for (int32_t bone = 0; bone < BONES; ++bone) {
      base[bone].trans[2] = 1.8f * float(bone);
      if (bone % 2) continue;
      XModelBuilder::CollisionList list;
      list.bone = bone;
      const float lo[3] = {-3, -3, base[bone].trans[2] - 1}, hi[3] = {3, 3, base[bone].trans[2] + 3};
      list.triangles = subdividedBox(lo, hi, 4);
      lists.push_back(list);
    }
    XModelBuilder::setContents(body, 1);
    b.addCollisionSurface(body, lists);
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

// The same segments against the DObjs' collision surfaces in their poses
// (every bone is off its base pose, so each segment is carried per bone).
void BM_DObjTraceSurfaces(benchmark::State& state) {
  Scene& s = scene();
  int64_t hits = 0;
  for (auto _ : state) {
    for (const Scene::Segment& seg : s.segments) {
      for (DObj& obj : s.objs) {
        DObjTraceResult r{};
        r.fraction = 1.0f;
        hits += DObjTraceSurfaces(&obj, seg.start, seg.end, 1, &r) >= 0;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(SEGMENTS) * DOBJS);
  state.counters["hit_share"] =
      double(hits) / double(std::max<int64_t>(1, state.iterations() * int64_t(SEGMENTS) * DOBJS));
}
BENCHMARK(BM_DObjTraceSurfaces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
