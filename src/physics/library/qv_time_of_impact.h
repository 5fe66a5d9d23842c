// Time of impact: the first fraction of a step at which two convex shapes,
// each moving along its sweep, come within a small target distance of each
// other. Conservative advancement: the distance query gives the closest
// features at the current fraction, a separating function built from them is
// pushed forward in time by root finding until it reaches the target, and
// the search repeats from there. The continuous-collision stage uses the
// fraction to stop fast bodies at the moment they meet.
#pragma once

#include <cstdint>

#include "physics/library/qv_sweep.h"

// Smallest target distance (0.5 cm).
inline constexpr float QV_TOI_LINEAR_SLOP = 0.19685039f;
// Subtracted from the summed radii to give the target: three slops, so that
// rounded shapes stop with their skins slightly overlapping.
inline constexpr float QV_TOI_TARGET_REDUCTION = 0.59055114f;
// Half-width of the accepted band around the target (a quarter slop).
inline constexpr float QV_TOI_TOLERANCE = 0.049212597f;
// The root finder stops when |separation - target| is below this.
inline constexpr float QV_TOI_ROOT_TOLERANCE = 0.0049212598f;
inline constexpr int32_t QV_TOI_MAX_ITERATIONS = 20;
inline constexpr int32_t QV_TOI_MAX_PUSH_BACK_ITERATIONS = 32;
inline constexpr int32_t QV_TOI_MAX_ROOT_ITERATIONS = 50;

enum qvTOIState : int32_t {
  QV_TOI_TOUCHING = 0,    // within the band at t (also when the round limit is reached)
  QV_TOI_SEPARATED = 1,   // no impact within the step; t = 1
  QV_TOI_OVERLAPPED = 2,  // overlapping at t, or the function fell below the band at t
};

struct qvTOIInput {
  qvSimplexCache cache;  // warm start
  qvDistanceProxy proxyA;
  qvDistanceProxy proxyB;
  qvSweep sweepA;
  qvSweep sweepB;
};

struct qvTOIOutput {
  qvSimplexCache cache;  // from the last distance query
  qvVec pointA;          // witness points, world
  qvVec pointB;
  qvVec t;  // splatted fraction of the step
  int32_t state;  // qvTOIState
  int32_t iterations;      // distance evaluations after the first
  int32_t rootIterations;  // the most root-finder steps any one push took
};

// Always searches the whole step. Returns the largest iteration count any
// call of the process has reported so far.
int32_t qvTimeOfImpact(qvTOIOutput* out, const qvTOIInput& in);

// Process-wide counters; updated atomically (calls run on several job
// threads at once) and read by nothing in the simulation.
struct qvTOIStatistics {
  int64_t calls;
  int64_t iterations;
  int32_t maxIterations;
  int32_t maxRootIterations;
};
qvTOIStatistics qvTOI_GetStatistics();
void qvTOI_ResetStatistics();
