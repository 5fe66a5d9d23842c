// The hot routines of the math library (4x4 multiply, point transforms,
// angle-to-axis conversion) against plain scalar references written here.
// Run a Release build: ./q7_core_math_bench --benchmark_min_time=0.5s
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_types.h"

namespace {

constexpr int kPointCount = 10000;

// ---------------------------------------------------------------------------
// Plain scalar references
// ---------------------------------------------------------------------------

void refMultiply44(const Mat44 a, const Mat44 b, Mat44 out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
      out[i][j] = s;
    }
}

void refTransform44(const float* v, const Mat44 m, float* out) {
  for (int j = 0; j < 4; ++j) out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
}

void refTransform43(const float* v, const Mat43 m, float* out) {
  for (int j = 0; j < 3; ++j) out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + m[3][j];
}

// Angles to axis with the C library's sine and cosine (six calls).
void refAnglesToAxis(const float* angles, Axis out) {
  const float p = angles[0] * DEG2RAD, y = angles[1] * DEG2RAD, r = angles[2] * DEG2RAD;
  const float sp = std::sin(p), cp = std::cos(p);
  const float sy = std::sin(y), cy = std::cos(y);
  const float sr = std::sin(r), cr = std::cos(r);
  out[0][0] = cp * cy;
  out[0][1] = cp * sy;
  out[0][2] = -sp;
  out[1][0] = -(cr * sy - sr * sp * cy);
  out[1][1] = -(-cr * cy - sr * sp * sy);
  out[1][2] = sr * cp;
  out[2][0] = cr * sp * cy + sr * sy;
  out[2][1] = cr * sp * sy - sr * cy;
  out[2][2] = cr * cp;
}

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

void fillMat44(Mat44 m, float seed) {
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = std::sin(seed + static_cast<float>(i));
}

struct Points {
  std::vector<float> in4, out4, in3, out3;
  Points() : in4(kPointCount * 4), out4(kPointCount * 4), in3(kPointCount * 3), out3(kPointCount * 3) {
    for (int i = 0; i < kPointCount; ++i) {
      for (int k = 0; k < 3; ++k) in3[i * 3 + k] = in4[i * 4 + k] = std::cos(0.1f * static_cast<float>(i + k));
      in4[i * 4 + 3] = 1.0f;
    }
  }
};

std::vector<float> makeAngles() {
  std::vector<float> a(3 * 1024);
  for (size_t i = 0; i < a.size(); ++i) a[i] = std::fmod(static_cast<float>(i) * 37.7f, 720.0f) - 360.0f;
  return a;
}

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

void BM_MatrixMultiply44(benchmark::State& state) {
  alignas(16) Mat44 a, b, out;
  fillMat44(a, 0.3f);
  fillMat44(b, 1.7f);
  for (auto _ : state) {
    MatrixMultiply44(a, b, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MatrixMultiply44);

void BM_MatrixMultiply44_ScalarRef(benchmark::State& state) {
  alignas(16) Mat44 a, b, out;
  fillMat44(a, 0.3f);
  fillMat44(b, 1.7f);
  for (auto _ : state) {
    refMultiply44(a, b, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MatrixMultiply44_ScalarRef);

void BM_TransformPoints44(benchmark::State& state) {
  Points pts;
  alignas(16) Mat44 m;
  fillMat44(m, 0.9f);
  for (auto _ : state) {
    for (int i = 0; i < kPointCount; ++i) MatrixTransformVector44(&pts.in4[i * 4], m, &pts.out4[i * 4]);
    benchmark::DoNotOptimize(pts.out4.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_TransformPoints44);

void BM_TransformPoints44_ScalarRef(benchmark::State& state) {
  Points pts;
  alignas(16) Mat44 m;
  fillMat44(m, 0.9f);
  for (auto _ : state) {
    for (int i = 0; i < kPointCount; ++i) refTransform44(&pts.in4[i * 4], m, &pts.out4[i * 4]);
    benchmark::DoNotOptimize(pts.out4.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_TransformPoints44_ScalarRef);

// A rotation by (10, 20, 30) degrees with a translation of (1, 2, 3).
void fillMat43(Mat43 m) {
  const float angles[3] = {10, 20, 30};
  AnglesToAxis(angles, m);
  m[3][0] = 1;
  m[3][1] = 2;
  m[3][2] = 3;
}

void BM_TransformPoints43(benchmark::State& state) {
  Points pts;
  Mat43 m;
  fillMat43(m);
  for (auto _ : state) {
    for (int i = 0; i < kPointCount; ++i) MatrixTransformVector43(&pts.in3[i * 3], m, &pts.out3[i * 3]);
    benchmark::DoNotOptimize(pts.out3.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_TransformPoints43);

void BM_TransformPoints43_ScalarRef(benchmark::State& state) {
  Points pts;
  Mat43 m;
  fillMat43(m);
  for (auto _ : state) {
    for (int i = 0; i < kPointCount; ++i) refTransform43(&pts.in3[i * 3], m, &pts.out3[i * 3]);
    benchmark::DoNotOptimize(pts.out3.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_TransformPoints43_ScalarRef);

void BM_AnglesToAxis(benchmark::State& state) {
  const std::vector<float> angles = makeAngles();
  Axis out;
  for (auto _ : state) {
    for (size_t i = 0; i < angles.size(); i += 3) {
      AnglesToAxis(&angles[i], out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size() / 3));
}
BENCHMARK(BM_AnglesToAxis);

void BM_AnglesToAxis_ScalarRef(benchmark::State& state) {
  const std::vector<float> angles = makeAngles();
  Axis out;
  for (auto _ : state) {
    for (size_t i = 0; i < angles.size(); i += 3) {
      refAnglesToAxis(&angles[i], out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size() / 3));
}
BENCHMARK(BM_AnglesToAxis_ScalarRef);

void BM_AxisToAngles(benchmark::State& state) {
  const std::vector<float> angles = makeAngles();
  std::vector<float> axes(angles.size() * 3);
  for (size_t i = 0; i < angles.size(); i += 3) AnglesToAxis(&angles[i], reinterpret_cast<float(*)[3]>(&axes[i * 3]));
  float out[3];
  for (auto _ : state) {
    for (size_t i = 0; i < angles.size(); i += 3) {
      AxisToAngles(reinterpret_cast<const float(*)[3]>(&axes[i * 3]), out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size() / 3));
}
BENCHMARK(BM_AxisToAngles);

}  // namespace

BENCHMARK_MAIN();
