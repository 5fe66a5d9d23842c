// Linking game entities into the world: the absolute box from the origin
// and box, the linked flag, and the entity sectors' answers.
#include <gtest/gtest.h>

#include "collision/cm_public.h"
#include "game/g_entity.h"
#include "server/sv_world.h"
#include "test_map_builder.h"

namespace {

class SvLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CmTest_StartEngine();
    builder.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    builder.install();
    CM_ClearWorld();
    G_InitEntities();
  }
  void TearDown() override {
    G_InitEntities();
    CmTest_StopEngine();
  }
  GameEntity* entity(uint32_t number, float x, float y, uint32_t contents) {
    GameEntity* ent = G_InitEntity(number);
    ent->currentOrigin[0] = x;
    ent->currentOrigin[1] = y;
    ent->box = {{0.0f, 0.0f, 36.0f}, {16.0f, 16.0f, 36.0f}};
    ent->contents = contents;
    return ent;
  }
  uint32_t found(float x, float y, uint16_t* list) {
    const CmBounds box = {{x, y, 36.0f}, {1.0f, 1.0f, 1.0f}};
    return CM_AreaEntities(&box, list, 8, 0xFFFFFFFF);
  }
  TestMapBuilder builder;
};

TEST_F(SvLinkTest, ASolidEntityIsFoundAroundItsOrigin) {
  GameEntity* ent = entity(7, 100.0f, -50.0f, CONTENTS_SOLID);
  SV_LinkEntity(ent);
  EXPECT_TRUE(ent->linkFlags & ENT_LINKED);
  EXPECT_FLOAT_EQ(ent->absMidPoint[0], 100.0f);
  EXPECT_FLOAT_EQ(ent->absMidPoint[2], 36.0f);
  EXPECT_FLOAT_EQ(ent->absHalfSize[1], 16.0f);
  uint16_t list[8];
  ASSERT_EQ(found(110.0f, -40.0f, list), 1u);
  EXPECT_EQ(list[0], 7);
  EXPECT_EQ(found(300.0f, 300.0f, list), 0u);
  // Moved and linked again: found at the new place only.
  ent->currentOrigin[0] = -500.0f;
  SV_LinkEntity(ent);
  EXPECT_EQ(found(110.0f, -40.0f, list), 0u);
  EXPECT_EQ(found(-500.0f, -50.0f, list), 1u);
}

TEST_F(SvLinkTest, AnEntityWithoutContentsIsNotInTheSectors) {
  GameEntity* ent = entity(3, 0.0f, 0.0f, CONTENTS_SOLID);
  SV_LinkEntity(ent);
  ent->contents = 0;
  SV_LinkEntity(ent);
  uint16_t list[8];
  EXPECT_EQ(found(0.0f, 0.0f, list), 0u);
  EXPECT_EQ(CM_GetEntityLink(3)->sector, 0);
}

}  // namespace
