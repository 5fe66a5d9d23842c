// What effects read of the collision model beside its traces: the sphere
// cull of a sweep, the dynamic-entity reading of a hit and the map's
// volume records.
#include <gtest/gtest.h>

#include "collision/cm_public.h"

namespace {

TEST(CollisionForEffects, TheSphereCullTakesTheClosestPointOfTheSweptPart) {
  TraceExtents e{};
  e.start[0] = 0.0f;
  e.end[0] = 100.0f;
  struct Case {
    float centre[3];
    float radius;
    float fraction;
    bool culled;
  };
  const Case cases[] = {
      {{50, 10, 0}, 5.0f, 1.0f, true},     // beside the middle, out of reach
      {{50, 4, 0}, 5.0f, 1.0f, false},     // within reach of the middle
      {{50, 4, 0}, 5.0f, 0.2f, true},      // the sweep stops at 20 first
      {{-3, 0, 0}, 5.0f, 1.0f, false},     // behind the start: the start is closest
      {{50, 5, 0}, 5.0f, 1.0f, true},      // exactly the radius away cannot be hit
  };
  for (const Case& c : cases)
    EXPECT_EQ(CM_TraceSphereCull(&e, c.centre, c.radius, c.fraction), c.culled)
        << c.centre[0] << " " << c.centre[1] << " " << c.fraction;
}

TEST(CollisionForEffects, DynamicEntityHitsNameTheirList) {
  TraceResult r{};
  r.hitId = 42;
  struct Case {
    uint32_t kind;
    int32_t list;
    uint16_t id;
  };
  const Case cases[] = {{TRACE_HITTYPE_DYNENT_MODEL, 0, 42}, {TRACE_HITTYPE_DYNENT_BRUSH, 1, 42},
                        {TRACE_HITTYPE_ENTITY, -1, 65535}, {TRACE_HITTYPE_GLASS, -1, 65535}};
  for (const Case& c : cases) {
    r.hitType = c.kind;
    int32_t list = -1;
    EXPECT_EQ(Trace_GetDynEntHit(&r, &list), c.id) << c.kind;
    EXPECT_EQ(list, c.list) << c.kind;
  }
}

TEST(CollisionForEffects, TheVolumeTableAndItsMapWideExposure) {
  uint32_t count = 7;
  CM_SetCollisionVolumeRecords(nullptr, 0);
  EXPECT_EQ(CM_GetCollisionVolumeRecords(&count), nullptr);
  EXPECT_EQ(count, 0u);
  CollisionVolumeRecord records[2]{};
  records[0].mapExposure = 2.5f;
  CM_SetCollisionVolumeRecords(records, 2);
  EXPECT_EQ(CM_GetCollisionVolumeRecords(&count), records);
  EXPECT_EQ(count, 2u);
  const float* asFloats = reinterpret_cast<const float*>(records);
  EXPECT_EQ(asFloats[6], 2.5f) << "the seventh float of record 0";
  CM_SetCollisionVolumeRecords(nullptr, 0);
}

}  // namespace
