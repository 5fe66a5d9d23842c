// A small map of stages for the stage lookups: stage 0 the whole map,
// stage s (1 on) a cube of half size 10 centred on (100 s, 0, 0) whose
// shape is s - 1.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer/back/model/r_stages.h"

struct StageFixture {
  static inline std::vector<GfxStageRecord> stages;
  static void install(uint32_t count) {
    stages.assign(count, GfxStageRecord{});
    for (uint32_t s = 0; s < count; ++s) {
      stages[s].origin[0] = 100.0f * float(s);
      stages[s].shape = uint16_t(s ? s - 1 : 0);
    }
    static const GfxStageHooks hooks{
        [] { return uint32_t(stages.size()); }, []() -> const GfxStageRecord* { return stages.empty() ? nullptr : stages.data(); },
        [](uint32_t shape, const float* p) {
          return shape + 1 < stages.size() && std::fabs(p[0]) < 10 && std::fabs(p[1]) < 10 && std::fabs(p[2]) < 10;
        }};
    R_SetStageHooks(&hooks);
    R_ClearStageRemaps();
  }
  // A point inside stage s (the whole map's point for 0).
  static const float* in(uint32_t s) {
    static float points[256][3];
    points[s][0] = s ? 100.0f * float(s) + 1.0f : -5000.0f;
    points[s][1] = 2.0f;
    points[s][2] = -3.0f;
    return points[s];
  }
};
