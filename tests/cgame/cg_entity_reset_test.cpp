// The client's entity records and dynamic-entity render records after a
// clear: every record written since start-up is cleared, records never
// handed out read as cleared ones, and the renderer's source reads records
// past the last written one as reset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cgame/cg_dynent_render.h"
#include "cgame/cg_public.h"
#include "renderer/front/r_cells_static.h"

namespace {

bool allZero(const ClientEntity* cent) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(cent);
  for (size_t i = 0; i < sizeof(ClientEntity); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(ClientEntityClear, EveryRecordWrittenSinceStartUpIsCleared) {
  CG_ClearEntities();
  CG_GetEntity(7)->inUse = 1;
  CG_GetEntity(3998)->lerpOrigin[2] = 5.0f;
  // A pointer taken before a clear and written after it: the next clear
  // clears that record too.
  ClientEntity* kept = CG_GetEntity(1234);
  CG_ClearEntities();
  kept->lerpOrigin[0] = 3.0f;
  CG_ClearEntities();
  for (int32_t n = 0; n < int32_t(MAX_GENTITIES); ++n) ASSERT_TRUE(allZero(CG_GetEntity(n))) << "record " << n;
  EXPECT_EQ(CG_GetEntityType(0, 7), 0);
}

struct SphereRead {
  bool posed;
  float radius;
};
SphereRead sphereOf(uint32_t dynModel) {
  float centreRadius[4] = {};
  const bool posed = R_GetDynEntSource().modelSphere(dynModel, centreRadius);
  return {posed, centreRadius[3]};
}

TEST(DynEntRenderReset, RecordsReadAsResetUntilWrittenAgain) {
  CG_InstallDynEntRenderHooks();
  const RDynEntSource& source = R_GetDynEntSource();
  const float centre[3] = {1.0f, 2.0f, 3.0f};
  const float quat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const XModel* model = reinterpret_cast<const XModel*>(&centre);  // only compared
  for (uint32_t n : {0u, 9u, 40000u, CG_MAX_DYN_ENT_RENDER - 1}) {
    EXPECT_FALSE(sphereOf(n).posed) << n;
    EXPECT_EQ(source.brushModel(n), -1) << n;
  }
  CG_SetDynModelSphere(9, centre, 4.0f);
  CG_SetDynBrushModel(40000, 12);
  CG_SetDynModelPlacement(20, model, centre, quat);
  EXPECT_FALSE(sphereOf(8).posed) << "a record a write skipped over reads as reset";
  EXPECT_EQ(source.brushModel(39999), -1);
  EXPECT_EQ(sphereOf(9).radius, 4.0f);
  EXPECT_EQ(source.brushModel(40000), 12);
  const XModel* placed = nullptr;
  float origin[3];
  float rotation[4];
  EXPECT_TRUE(source.modelPlacement(20, &placed, origin, rotation));
  EXPECT_EQ(placed, model);

  CG_ResetDynEntRender();
  EXPECT_FALSE(sphereOf(9).posed);
  EXPECT_EQ(source.brushModel(40000), -1);
  EXPECT_FALSE(source.modelPlacement(20, &placed, origin, rotation));
  // A write after the reset brings back none of the records before it.
  CG_SetDynBrushModel(40001, 3);
  EXPECT_FALSE(sphereOf(9).posed);
  EXPECT_EQ(source.brushModel(40000), -1);
  EXPECT_FALSE(source.modelPlacement(20, &placed, origin, rotation));
  EXPECT_EQ(source.brushModel(40001), 3);
  CG_RemoveDynEntRenderHooks();
}

}  // namespace
