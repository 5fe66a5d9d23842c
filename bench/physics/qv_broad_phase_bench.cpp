// The broad phase as a world step drives it: 10,000 boxes drifting through
// a volume, each moved every step (only those that leave their fat box are
// reinserted and buffered), then the candidate pairs of the buffered
// proxies found by box queries, sorted and made unique.
// Run a Release build: ./q7_physics_broad_phase_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "physics/library/qv_broad_phase.h"

namespace {

constexpr int32_t PROXIES = 10000;
constexpr float WORLD = 400.0f;  // side of the cube the boxes drift in
constexpr float MAX_SPEED = 1.5f;  // per step: most boxes stay in their fat box for a few steps

struct Body {
  float x, y, z, half;
  float vx, vy, vz;
  int32_t proxy;
};

struct Scene {
  qvBroadPhase bp;
  std::vector<Body> bodies;

  Scene() {
    qvBroadPhase_Init(&bp, 2 * PROXIES, PROXIES, 4 * PROXIES);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> pos(0, WORLD), speed(-MAX_SPEED, MAX_SPEED), size(0.5f, 3.0f);
    for (int32_t i = 0; i < PROXIES; ++i) {
      Body b{pos(rng), pos(rng), pos(rng), size(rng), speed(rng), speed(rng), speed(rng), -1};
      b.proxy = qvBroadPhase_CreateProxy(&bp, box(b), static_cast<uint64_t>(i), 0);
      bodies.push_back(b);
    }
  }
  ~Scene() { qvBroadPhase_Free(&bp); }

  static qvAABB box(const Body& b) {
    return {qvVec_Set(b.x - b.half, b.y - b.half, b.z - b.half), qvVec_Set(b.x + b.half, b.y + b.half, b.z + b.half)};
  }

  // Advances every body, bouncing off the walls, and moves its proxy.
  void move() {
    for (Body& b : bodies) {
      auto advance = [](float& p, float& v) {
        p += v;
        if (p < 0 || p > WORLD) v = -v;
      };
      advance(b.x, b.vx);
      advance(b.y, b.vy);
      advance(b.z, b.vz);
      qvBroadPhase_MoveProxy(&bp, b.proxy, box(b));
    }
  }

  struct Query {
    qvBroadPhase* bp;
    int32_t self;
  };
  static void addPair(void* context, int32_t proxy, uint64_t userData) {
    auto* q = static_cast<Query*>(context);
    if (proxy == q->self) return;
    qvBroadPhase_BufferPair(q->bp, qvDynamicTree_GetUserData(&q->bp->tree, q->self), userData);
  }

  // Candidate pairs of the buffered proxies; returns their number.
  int32_t findPairs() {
    qvDynamicTree_Rebalance(&bp.tree, 4);
    bp.pairCount = 0;
    for (int32_t i = 0; i < bp.moveCount; ++i) {
      const int32_t id = bp.moveBuffer[i];
      if (id < 0) continue;
      Query q{&bp, id};
      qvDynamicTree_Query(&bp.tree, qvDynamicTree_GetFatBox(&bp.tree, id), &addPair, &q);
    }
    bp.moveCount = 0;
    std::sort(bp.pairBuffer, bp.pairBuffer + bp.pairCount, [](const qvProxyPair& a, const qvProxyPair& b) {
      return a.keyA != b.keyA ? a.keyA < b.keyA : a.keyB < b.keyB;
    });
    const qvProxyPair* end = std::unique(bp.pairBuffer, bp.pairBuffer + bp.pairCount,
                                         [](const qvProxyPair& a, const qvProxyPair& b) {
                                           return a.keyA == b.keyA && a.keyB == b.keyB;
                                         });
    return static_cast<int32_t>(end - bp.pairBuffer);
  }
};

void BM_MoveProxies(benchmark::State& state) {
  Scene s;
  int64_t buffered = 0;
  for (auto _ : state) {
    s.move();
    buffered += s.bp.moveCount;
    s.bp.moveCount = 0;
  }
  state.counters["reinserted"] = benchmark::Counter(static_cast<double>(buffered), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * PROXIES);
}

void BM_StepMoveAndFindPairs(benchmark::State& state) {
  Scene s;
  int64_t buffered = 0, pairs = 0;
  for (auto _ : state) {
    s.move();
    buffered += s.bp.moveCount;
    pairs += s.findPairs();
  }
  state.counters["reinserted"] = benchmark::Counter(static_cast<double>(buffered), benchmark::Counter::kAvgIterations);
  state.counters["new_pairs"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * PROXIES);
}

// Every proxy buffered: the pair search a freshly filled world runs once.
void BM_FindAllPairs(benchmark::State& state) {
  Scene s;
  int64_t pairs = 0;
  for (auto _ : state) {
    for (const Body& b : s.bodies) qvBroadPhase_BufferMove(&s.bp, b.proxy);
    pairs += s.findPairs();
  }
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * PROXIES);
}

BENCHMARK(BM_MoveProxies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepMoveAndFindPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllPairs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
