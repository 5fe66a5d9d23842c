// Conservative advancement with root finding on separating functions.
#include "physics/library/qv_time_of_impact.h"

#include <atomic>

namespace {

// Finds how far two moving convex proxies can advance through a step before their gap falls to a
// target derived from their radii. qvTimeOfImpact keeps its state in a Search and alternates a
// distance query at t1, which picks a direction, with root finding along it, which pulls t2 back
// from the end of the step. Once the deepest points at t2 lie within tolerance of the target, t1
// moves there and the query repeats. Every exit goes through Search::stop, which writes the state
// and time. The counters are shared by all calls and updated atomically one by one, so a reading
// taken during calls may mix moments.
struct Statistics {
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> iterations{0};
  std::atomic<int32_t> maxIterations{0};
  std::atomic<int32_t> maxRootIterations{0};
};
Statistics statistics;

// A failed exchange reloads seen, so the loop ends once value is stored or another thread has
// stored one at least as large.
void raise(std::atomic<int32_t>* target, int32_t value) {
  int32_t seen = target->load(std::memory_order_relaxed);
  while (value > seen && !target->compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

struct Search {
  const qvTOIInput* in;
  qvTOIOutput* out;
  qvSweep sweepA;  // both relative to sweep A's start centre
  qvSweep sweepB;
  qvVec origin;
  qvDistanceOutput distance;

  // The distance query at fraction t, without the radii; updates the
  // output's cache and witness points. True when the distance is exactly 0.
  bool measure(float t) {
    qvDistanceInput d;
    d.proxyA = in->proxyA;
    d.proxyB = in->proxyB;
    d.transformA = qvSweep_GetTransform(sweepA, t);
    d.transformB = qvSweep_GetTransform(sweepB, t);
    // The last simplex seeds this query, which starts near its answer when t has changed little.
    d.cache = out->cache;
    // The radii are already part of the target distance; counting them here would apply them
    // twice.
    d.useRadii = 0;
    qvDistance(&distance, d);
    out->cache = distance.cache;
    out->pointA = qvVec_Add(distance.pointA, origin);
    out->pointB = qvVec_Add(distance.pointB, origin);
    return qvVec_X(distance.distance) == 0.0f;
  }

  // The return value is the highest iteration count of any call since the last reset, not the
  // state, which goes to the output.
  int32_t stop(int32_t state, float t) {
    out->state = state;
    out->t = qvVec_Splat(t);
    raise(&statistics.maxIterations, out->iterations);
    return statistics.maxIterations.load(std::memory_order_relaxed);
  }

  void recordRootSteps(int32_t steps) {
    if (steps > out->rootIterations) out->rootIterations = steps;
    raise(&statistics.maxRootIterations, steps);
  }
};

// Only relative positions matter to the search, and small coordinates keep float precision when
// the bodies are far from the world origin.
qvSweep relativeTo(const qvSweep& s, qvVec origin) {
  qvSweep r = s;
  r.c = qvVec_Sub(s.c, origin);
  r.c0 = qvVec_Sub(s.c0, origin);
  return r;
}

bool fullSimplex(const qvSimplexCache& cache) { return cache.indexA[3] != QV_CACHE_UNUSED; }

}  // namespace

int32_t qvTimeOfImpact(qvTOIOutput* out, const qvTOIInput& in) {
  statistics.calls.fetch_add(1, std::memory_order_relaxed);
  const float radii = qvVec_X(in.proxyA.radius) + qvVec_X(in.proxyB.radius);
  // The reduction lets the rounded shapes overlap slightly at impact; the slop is the floor when
  // the radii are small.
  const float target = radii - QV_TOI_TARGET_REDUCTION > QV_TOI_LINEAR_SLOP ? radii - QV_TOI_TARGET_REDUCTION
                                                                            : QV_TOI_LINEAR_SLOP;
  const float upper = target + QV_TOI_TOLERANCE;
  const float lower = target - QV_TOI_TOLERANCE;

  Search s;
  s.in = &in;
  s.out = out;
  s.origin = qvVec_ClearW(in.sweepA.c0);
  s.sweepA = relativeTo(in.sweepA, s.origin);
  s.sweepB = relativeTo(in.sweepB, s.origin);
  out->cache = in.cache;
  out->iterations = 0;
  out->rootIterations = 0;

  float t1 = 0.0f;
  bool allowEdges = true;
  int32_t rounds = 0;
  if (s.measure(t1)) return s.stop(QV_TOI_OVERLAPPED, t1);

  for (;;) {
    if (fullSimplex(out->cache)) return s.stop(QV_TOI_OVERLAPPED, t1);
    if (qvVec_X(s.distance.distance) < upper) return s.stop(QV_TOI_TOUCHING, t1);

    qvSeparationFunction f;
    qvSeparationFunction_Initialize(&f, s.distance, &in.proxyA, s.sweepA, &in.proxyB, s.sweepB, allowEdges, t1);
    // A ban on edge pairs lasts for one round only.
    allowEdges = true;

    // Pushes t2 back from the end of the step towards the first moment the
    // deepest points of the function reach the target.
    float t2 = 1.0f;
    float s2;
    int32_t indexA, indexB;
    bool failed = !qvSeparationFunction_FindMinSeparation(&f, &s2, &indexA, &indexB, t2);
    for (int32_t pass = 0; !failed;) {
      if (s2 > upper) return s.stop(QV_TOI_SEPARATED, 1.0f);
      // Inside the band, t1 can advance to t2 and a fresh distance query picks the next direction.
      if (s2 > lower) {
        t1 = t2;
        break;
      }
      float s1;
      // The vertices found at t2 are measured at t1, giving the other end of the bracket.
      if (!qvSeparationFunction_Evaluate(&f, &s1, indexA, indexB, t1)) {
        failed = true;
        break;
      }
      if (s1 < lower) return s.stop(QV_TOI_OVERLAPPED, t1);
      if (s1 <= upper) return s.stop(QV_TOI_TOUCHING, t1);

      // Alternating bisection and secant steps between a1 (above the
      // target) and a2 (below it).
      float a1 = t1, a2 = t2;
      int32_t step = 0;
      for (; step < QV_TOI_MAX_ROOT_ITERATIONS; ++step) {
        // s1 starts above the target and s2 below it, so the divisor is not zero. With target 1,
        // s1 = 5 at 0 and s2 = -3 at 1, step 0 tries 0.5; if sigma is 2 there, step 1 tries 0.5 +
        // (-1)(0.5) / (-5) = 0.6.
        const float t = (step & 1) ? a1 + (target - s1) * (a2 - a1) / (s2 - s1) : 0.5f * (a1 + a2);
        float sigma;
        if (!qvSeparationFunction_Evaluate(&f, &sigma, indexA, indexB, t)) {
          failed = true;
          break;
        }
        const float gap = sigma - target;
        if ((gap < 0.0f ? -gap : gap) < QV_TOI_ROOT_TOLERANCE) {
          t2 = t;
          break;
        }
        if (sigma > target) {
          a1 = t;
          s1 = sigma;
        } else {
          a2 = t;
          s2 = sigma;
        }
      }
      // step counts from zero, so a root found at step 0 is recorded as 1; after a full run step
      // already equals the limit.
      s.recordRootSteps(failed ? step : (step < QV_TOI_MAX_ROOT_ITERATIONS ? step + 1 : step));
      if (failed) break;
      if (++pass == QV_TOI_MAX_PUSH_BACK_ITERATIONS) break;
      if (!qvSeparationFunction_FindMinSeparation(&f, &s2, &indexA, &indexB, t2)) failed = true;
    }

    if (failed) {
      // t1 has not moved, so the next round repeats the same moment with a face axis in place of
      // the edge pair. Such a round does not count towards the limit.
      allowEdges = false;
    } else if (++rounds == QV_TOI_MAX_ITERATIONS) {
      return s.stop(QV_TOI_TOUCHING, t1);
    }

    ++out->iterations;
    statistics.iterations.fetch_add(1, std::memory_order_relaxed);
    if (s.measure(t1)) return s.stop(QV_TOI_OVERLAPPED, t1);
  }
}

qvTOIStatistics qvTOI_GetStatistics() {
  return {statistics.calls.load(), statistics.iterations.load(), statistics.maxIterations.load(),
          statistics.maxRootIterations.load()};
}

void qvTOI_ResetStatistics() {
  statistics.calls = 0;
  statistics.iterations = 0;
  statistics.maxIterations = 0;
  statistics.maxRootIterations = 0;
}
