// Narrow-phase calls per second: the distance query (GJK) and the
// separating-axis generators (SAT) for the pairs the contact update runs,
// over a ring of resting and sliding placements, with and without the
// pair's cache.
// Run a Release build: ./q7_physics_collide_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_polytope_builders.h"

namespace {

// Measures single collision calls on shapes that are built once and then shared. Shape A stays at
// the origin while B steps through a closed ring of precomputed placements, so a loop pays for a
// table lookup and not for trigonometry. Some benchmarks shift B up or down first, to get the gap
// or overlap they want. The cached runs carry a cache from one placement to the next, and the
// uncached ones mark it empty before each call. Contact points are summed and reported as a mean
// per call.
constexpr int32_t PLACEMENTS = 256;

// Built on first use and destroyed at exit, when the polytope data is cleared. Callers fetch it
// before their loop, so the building is not timed.
struct Shapes {
  qvPolytopeData boxData, cylinderData;
  qvPolytope box, cylinder;
  qvCapsule capsule;
  qvSphere sphere;
  qvTriangle triangle;
  // B resting on A's top face, turning and sliding a little between calls.
  qvTransform resting[PLACEMENTS];

  Shapes() {
    qvPolytopeData_Init(&boxData);
    qvPolytopeData_Init(&cylinderData);
    qvPolytopeData_SetBoxIdentity(&boxData, qvVec_Set(4, 3, 2));
    qvPolytopeData_SetCylinder(&cylinderData, qvVec_Set(0, 0, -2), qvVec_Set(0, 0, 2), 2.5f);
    qvPolytope_Set(&box, &boxData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvPolytope_Set(&cylinder, &cylinderData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvCapsule_Set(&capsule, qvVec_Set(-3, 0, 0), qvVec_Set(3, 0, 0), 1.0f);
    qvSphere_Set(&sphere, qvVec_Zero(), 1.5f);
    triangle.vertices[0] = qvVec_Set(-40, -40, 0);
    triangle.vertices[1] = qvVec_Set(40, -40, 0);
    triangle.vertices[2] = qvVec_Set(0, 40, 0);
    // Each entry is the triangle's own corner opposite that edge: edge 0 to 1 gets vertex 2, edge
    // 1 to 2 gets vertex 0, edge 2 to 0 gets vertex 1.
    triangle.neighbors[0] = triangle.vertices[2];
    triangle.neighbors[1] = triangle.vertices[0];
    triangle.neighbors[2] = triangle.vertices[1];
    triangle.triangleIndex = 5;
    for (int32_t i = 0; i < PLACEMENTS; ++i) {
      const float t = 6.2831855f * static_cast<float>(i) / PLACEMENTS;
      // A quaternion takes half the angle, hence the 0.5: the rock reaches 0.2 rad either way. At
      // i = 64, h is 0.1 and the box sits at (0, 1, 4.1); its lowest edge is then at 4.1 - 3 sin
      // 0.2 - 2 cos 0.2, about 1.54, some 0.46 below A's top face at 2. Level, the same box clears
      // that face by 0.1.
      const float h = 0.5f * 0.2f * std::sin(t);  // a gentle rock about x
      resting[i] = {qvVec_Set(std::sin(h), 0, 0, std::cos(h)), qvVec_Set(1.5f * std::cos(t), 1.0f * std::sin(t), 4.1f)};
    }
  }
  ~Shapes() {
    qvPolytopeData_Clear(&boxData);
    qvPolytopeData_Clear(&cylinderData);
  }
};

Shapes& shapes() {
  static Shapes s;
  return s;
}

// The index wraps after 256 calls. As the ring is closed, the step from the last placement to the
// first is as small as the others. The result is a copy, so callers may shift it.
qvTransform at(int32_t i) { return shapes().resting[i % PLACEMENTS]; }

// kAvgIterations divides the total by the iteration count: 1024 points over 256 calls show as 4.
void finish(benchmark::State& state, int64_t points) {
  state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}

void BM_DistanceBoxBox(benchmark::State& state) {
  Shapes& s = shapes();
  qvDistanceInput in;
  qvDistanceProxy_Set(&in.proxyA, &s.box);
  qvDistanceProxy_Set(&in.proxyB, &s.box);
  in.transformA = qvTransform_Identity();
  in.useRadii = 1;
  int32_t i = 0;
  for (auto _ : state) {
    in.transformB = at(i++);
    // Level boxes end up 6.1 - 4 = 2.1 apart, and even at the full rock the gap stays near 1.5.
    in.transformB.p = qvVec_Add(in.transformB.p, qvVec_Set(0, 0, 2));  // apart, so the query iterates
    // Emptied for each call, so no query starts from the result of the last one.
    in.cache = qvSimplexCache_Empty();
    qvDistanceOutput out;
    qvDistance(&out, in);
    benchmark::DoNotOptimize(out.distance);
  }
  // A distance query makes no manifold, so there are no points to report.
  finish(state, 0);
}

// With the cache kept, a call starts from what the previous placement left. Neighbouring
// placements differ by 1/256 of the ring, a slide of at most about 0.037, so that result is close
// to the new case. Resetting kind alone is what marks the cache empty.
void runPolytopes(benchmark::State& state, const qvPolytope* a, const qvPolytope* b, bool cached) {
  qvSeparationCache cache = {0, 0, 0, QV_SEPARATION_EMPTY, 0};
  int64_t points = 0;
  int32_t i = 0;
  for (auto _ : state) {
    if (!cached) cache.kind = QV_SEPARATION_EMPTY;
    qvManifold m;
    qvCollidePolytopes(&m, &cache, a, b, at(i++));
    points += m.pointCount;
    benchmark::DoNotOptimize(m.points[0].separation);
  }
  finish(state, points);
}

void BM_SatBoxBox(benchmark::State& s) { runPolytopes(s, &shapes().box, &shapes().box, false); }
void BM_SatBoxBoxCached(benchmark::State& s) { runPolytopes(s, &shapes().box, &shapes().box, true); }
void BM_SatCylinderCylinder(benchmark::State& s) { runPolytopes(s, &shapes().cylinder, &shapes().cylinder, false); }
void BM_SatCylinderCylinderCached(benchmark::State& s) { runPolytopes(s, &shapes().cylinder, &shapes().cylinder, true); }

void BM_PolytopeCapsule(benchmark::State& state) {
  Shapes& s = shapes();
  qvSimplexCache cache = qvSimplexCache_Empty();
  int64_t points = 0;
  int32_t i = 0;
  for (auto _ : state) {
    const qvTransform xf = at(i++);
    qvCapsule c;
    // This call takes no transform for the capsule, so its ends are moved into A's space first.
    // They lie on the x axis, which the rock turns about, so only the slide changes them.
    qvCapsule_Set(&c, qvTransform_Apply(xf, s.capsule.ends[0]), qvTransform_Apply(xf, s.capsule.ends[1]), s.capsule.radius);
    // Lowers the axis from 4.1 to 2.9; with radius 1 the capsule reaches 1.9, an overlap of 0.1
    // with the box top.
    c.ends[0] = qvVec_Sub(c.ends[0], qvVec_Set(0, 0, 1.2f));
    c.ends[1] = qvVec_Sub(c.ends[1], qvVec_Set(0, 0, 1.2f));
    qvManifold m;
    qvCollidePolytopeCapsule(&m, &cache, &s.box, &c);
    points += m.pointCount;
  }
  finish(state, points);
}

void BM_PolytopeSphere(benchmark::State& state) {
  Shapes& s = shapes();
  qvSimplexCache cache = qvSimplexCache_Empty();
  int64_t points = 0;
  int32_t i = 0;
  for (auto _ : state) {
    qvSphere sphere;
    // A sphere about its own origin needs only the position, not the rotation. Its centre at 3.2
    // and radius 1.5 give a lowest point of 1.7, so it overlaps the top face by 0.3.
    qvSphere_Set(&sphere, qvVec_Sub(at(i++).p, qvVec_Set(0, 0, 0.9f)), s.sphere.radius);
    qvManifold m;
    qvCollidePolytopeSphere(&m, &cache, &s.box, &sphere);
    points += m.pointCount;
  }
  finish(state, points);
}

void runPolytopeTriangle(benchmark::State& state, bool cached) {
  Shapes& s = shapes();
  qvSeparationCache cache = {0, 0, 0, QV_SEPARATION_EMPTY, 0};
  int64_t points = 0;
  int32_t i = 0;
  for (auto _ : state) {
    if (!cached) cache.kind = QV_SEPARATION_EMPTY;
    qvTransform xf = at(i++);
    // The triangle lies in the plane z = 0, not on a top face at 2. Lowering the box to 2.0 puts
    // its level underside exactly on that plane, and the rock then pushes an edge through it.
    xf.p = qvVec_Sub(xf.p, qvVec_Set(0, 0, 2.1f));
    qvManifold m;
    qvCollidePolytopeTriangle(&m, &cache, &s.triangle, &s.box, xf);
    points += m.pointCount;
  }
  finish(state, points);
}

void BM_SatBoxTriangle(benchmark::State& s) { runPolytopeTriangle(s, false); }
void BM_SatBoxTriangleCached(benchmark::State& s) { runPolytopeTriangle(s, true); }

void BM_CapsuleTriangle(benchmark::State& state) {
  Shapes& s = shapes();
  qvSimplexCache cache = qvSimplexCache_Empty();
  int64_t points = 0;
  int32_t i = 0;
  for (auto _ : state) {
    const qvTransform xf = at(i++);
    qvCapsule c;
    qvCapsule_Set(&c, qvTransform_Apply(xf, s.capsule.ends[0]), qvTransform_Apply(xf, s.capsule.ends[1]), s.capsule.radius);
    // The axis ends up at 1.2, so the capsule of radius 1 hovers 0.2 above the triangle's plane.
    // The pair stays apart at every placement.
    c.ends[0] = qvVec_Sub(c.ends[0], qvVec_Set(0, 0, 2.9f));
    c.ends[1] = qvVec_Sub(c.ends[1], qvVec_Set(0, 0, 2.9f));
    qvManifold m;
    qvCollideCapsuleTriangle(&m, &cache, &s.triangle, &c);
    points += m.pointCount;
  }
  finish(state, points);
}

// No unit is set here, so times are shown in nanoseconds, the library's default.
BENCHMARK(BM_DistanceBoxBox);
BENCHMARK(BM_SatBoxBox);
BENCHMARK(BM_SatBoxBoxCached);
BENCHMARK(BM_SatCylinderCylinder);
BENCHMARK(BM_SatCylinderCylinderCached);
BENCHMARK(BM_PolytopeCapsule);
BENCHMARK(BM_PolytopeSphere);
BENCHMARK(BM_SatBoxTriangle);
BENCHMARK(BM_SatBoxTriangleCached);
BENCHMARK(BM_CapsuleTriangle);

}  // namespace

BENCHMARK_MAIN();
