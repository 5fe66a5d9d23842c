// 512 bone ellipsoids of a frame: the bounds, the side-plane test, the
// slot and the 64- and 16-byte records, target under 100 us for all 512.
// Run a Release build: ./q7_renderer_mdao_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/device/r_mdao.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// The arguments of one R_AddMdaoBoneEllipsoid call, prepared beforehand so that random numbers and
// square roots stay out of the timing.
struct Bone {
  float quat[4];
  float position[3];
  float offset[3];
  float half[3];
};

void BM_BoneEllipsoids512(benchmark::State& state) {
  ScrString_Init();
  Dvar_Init();
  R_RegisterDvars();
  R_RegisterWarningDvars();
  GfxViewParms parms{};
  parms.axis[0][0] = parms.axis[1][1] = parms.axis[2][2] = 1.0f;
  // A tangent of 1 is a half angle of 45 degrees. Bones lie 100 to 300 units along axis[0] and at
  // most 50 to either side, well inside the view even at the near end.
  parms.tanHalfFovX = parms.tanHalfFovY = 1.0f;
  const MdaoSettings settings{2, 1000.0f, 900.0f, 1.0f, 1.0f};
  std::vector<Bone> bones(R_MDAO_MAX_ELLIPSOIDS);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (Bone& b : bones) {
    float q[4] = {u(rng), u(rng), u(rng), u(rng)};
    // Four random numbers are not a rotation until scaled to unit length.
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i) b.quat[i] = q[i] / len;
    b.position[0] = 200.0f + 100.0f * u(rng);
    b.position[1] = 50.0f * u(rng);
    b.position[2] = 50.0f * u(rng);
    for (int i = 0; i < 3; ++i) {
      b.offset[i] = u(rng);
      // Half sizes stay between 2 and 6, so no ellipsoid is flat.
      b.half[i] = 2.0f + std::fabs(u(rng)) * 4.0f;
    }
  }
  for (auto _ : state) {
    // The bones alone fill R_MDAO_MAX_ELLIPSOIDS, so each iteration begins the frame anew before
    // adding them.
    R_BeginMdaoFrame(0, parms, settings);
    MdaoFrame* frame = R_GetMdaoFrame(0);
    const MdaoView* view = R_GetMdaoFrameView(0);
    for (const Bone& b : bones) R_AddMdaoBoneEllipsoid(frame, view, b.quat, b.position, b.offset, b.half);
    benchmark::DoNotOptimize(frame->ellipsoidCount.load());
  }
  Dvar_Shutdown();
}
BENCHMARK(BM_BoneEllipsoids512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
