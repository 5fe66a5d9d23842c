// Linking game entities into the server's world: the absolute box by solid
// type and angles, packed bounds, the linked flag, the entity sectors'
// answers, brush-model bounds and the physics proxy in world 103.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "server/sv_world.h"
#include "support/expect_error.h"
#include "test_map_builder.h"

namespace {

// Each test gets a fresh collision map, entity table and sector state. The map is a floor plus one
// brush model; entities come from entity() unlinked, so a test can still change fields before it
// calls SV_LinkEntity.
class SvLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CmTest_StartEngine();
    builder.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    // The model's box spans 64 by 32 by 8 units from z 0, which is where the half size 32 and the
    // middle height 4 in the brush-model test come from. The index is kept because entities refer
    // to the model through collisionModel.
    brushModel = uint32_t(builder.beginModel());
    const float mins[3] = {-32.0f, -16.0f, 0.0f}, maxs[3] = {32.0f, 16.0f, 8.0f};
    builder.addBox(mins, maxs);
    builder.endModel();
    builder.install();
    CM_ClearWorld();
    G_InitEntities();
  }
  void TearDown() override {
    G_InitEntities();
    CmTest_StopEngine();
  }
  // Sets x and y and leaves z as G_InitEntity left it. The box is centred 36 above the origin with
  // half height 36, so it stands on the origin and reaches z 72.
  GameEntity* entity(uint32_t number, float x, float y, uint32_t contents) {
    GameEntity* ent = G_InitEntity(number);
    ent->currentOrigin[0] = x;
    ent->currentOrigin[1] = y;
    ent->box = {{0.0f, 0.0f, 36.0f}, {16.0f, 16.0f, 36.0f}};
    ent->contents = contents;
    return ent;
  }
  // Asks with a box of half size 1 at height 36 and a mask of all bits, so any nonzero contents
  // can match. The list must hold 8 entries, the limit passed on.
  uint32_t found(float x, float y, uint16_t* list) {
    const CmBounds box = {{x, y, 36.0f}, {1.0f, 1.0f, 1.0f}};
    return CM_AreaEntities(&box, list, 8, 0xFFFFFFFF);
  }
  TestMapBuilder builder;
  uint32_t brushModel = 0;
};

TEST_F(SvLinkTest, ASolidEntityIsFoundAroundItsOrigin) {
  GameEntity* ent = entity(7, 100.0f, -50.0f, CONTENTS_SOLID);
  SV_LinkEntity(ent);
  EXPECT_TRUE(ent->linkFlags & ENT_LINKED);
  EXPECT_FLOAT_EQ(ent->absMidPoint[0], 100.0f);
  EXPECT_FLOAT_EQ(ent->absMidPoint[2], 36.0f);
  EXPECT_FLOAT_EQ(ent->absHalfSize[1], 17.0f) << "the half size and a margin of 1";
  uint16_t list[8];
  // The entity's absolute box covers x 83 to 117 and y -67 to -33, and the query covers x 109 to
  // 111 and y -41 to -39, well inside it.
  ASSERT_EQ(found(110.0f, -40.0f, list), 1u);
  EXPECT_EQ(list[0], 7);
  EXPECT_EQ(found(300.0f, 300.0f, list), 0u);
  // Moved and linked again: found at the new place only.
  ent->currentOrigin[0] = -500.0f;
  // No unlink comes between the two links, so linking has to replace the former place itself. The
  // box now covers x -517 to -483.
  SV_LinkEntity(ent);
  EXPECT_EQ(found(110.0f, -40.0f, list), 0u);
  EXPECT_EQ(found(-500.0f, -50.0f, list), 1u);
}

TEST_F(SvLinkTest, AnEntityWithoutContentsLeavesTheSectorsButStaysMarkedLinked) {
  GameEntity* ent = entity(3, 0.0f, 0.0f, CONTENTS_SOLID);
  SV_LinkEntity(ent);
  ent->contents = 0;
  // Linking with contents 0 takes the entity out of its sector (0 means none) but keeps ENT_LINKED
  // set until SV_UnlinkEntity. The flag alone therefore does not promise that an area query finds
  // the entity.
  SV_LinkEntity(ent);
  uint16_t list[8];
  EXPECT_EQ(found(0.0f, 0.0f, list), 0u);
  EXPECT_EQ(CM_GetEntityLink(3)->sector, 0);
  EXPECT_TRUE(ent->linkFlags & ENT_LINKED);
  SV_UnlinkEntity(ent);
  EXPECT_FALSE(ent->linkFlags & ENT_LINKED);
}

TEST_F(SvLinkTest, TheAbsoluteBoxFollowsSolidTypeAndAngles) {
  // A box 20 ahead of the origin: reach (|20| + 10, |0| + 5, |30| + 30).
  const bounds box = {{20.0f, 0.0f, 30.0f}, {10.0f, 5.0f, 30.0f}};
  // The half sizes are given without the link margin; the loop adds the 1.
  struct Case {
    const char* name;
    uint8_t solid;
    float angles[3];
    float mid[3];
    float half[3];
  };
  // Turned boxes are bounded by a radius around the origin, so the centre offset moves into the
  // half size. A yaw gives sqrt(900 + 25), about 30.4, in x and y; a pitch or roll gives sqrt(900
  // + 25 + 3600), about 67.3, on all three axes.
  const float yawRadius = std::sqrt(30.0f * 30.0f + 5.0f * 5.0f);
  const float turnRadius = std::sqrt(30.0f * 30.0f + 5.0f * 5.0f + 60.0f * 60.0f);
  const Case cases[] = {
      {"a box ignores its angles", SOLID_BOX, {30.0f, 45.0f, 10.0f}, {120.0f, 0.0f, 30.0f}, {10.0f, 5.0f, 30.0f}},
      {"no angles", SOLID_MODEL, {0.0f, 0.0f, 0.0f}, {120.0f, 0.0f, 30.0f}, {10.0f, 5.0f, 30.0f}},
      {"a yaw alone: the 2D radius, z kept", SOLID_MODEL, {0.0f, 45.0f, 0.0f}, {100.0f, 0.0f, 30.0f},
       {yawRadius, yawRadius, 30.0f}},
      {"a pitch: the 3D radius", SOLID_BRUSHMODEL, {10.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f},
       {turnRadius, turnRadius, turnRadius}},
      {"a roll: the 3D radius", SOLID_CYLINDER, {0.0f, 0.0f, 5.0f}, {100.0f, 0.0f, 0.0f},
       {turnRadius, turnRadius, turnRadius}},
  };
  for (const Case& c : cases) {
    GameEntity* ent = entity(9, 100.0f, 0.0f, CONTENTS_SOLID);
    ent->box = box;
    ent->solid = c.solid;
    for (int i = 0; i < 3; ++i) ent->currentAngles[i] = c.angles[i];
    SV_LinkEntity(ent);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(ent->absMidPoint[i], c.mid[i], 1e-4f) << c.name << " axis " << i;
      EXPECT_NEAR(ent->absHalfSize[i], c.half[i] + 1.0f, 1e-4f) << c.name << " axis " << i;
    }
  }
}

TEST_F(SvLinkTest, PackedBoundsCapEachFieldToAByteAndRaiseSmallOnesToOne) {
  struct Case {
    const char* name;
    uint8_t solid;
    uint32_t contents;
    bounds box;
    uint32_t packed;
  };
  // The low byte holds the half size in x. In the box cases with a result, the second byte equals
  // the bottom plus 1 and the third the top plus 32 before the cap: the raised box runs from 40 to
  // 60 and packs 41 and 92.
  const Case cases[] = {
      {"half x 0.5 packs as 1", SOLID_BOX, CONTENTS_SOLID, {{0, 0, 36}, {0.5f, 0.5f, 36}}, 1u | 1u << 8 | 104u << 16},
      {"half x 300 packs as 255", SOLID_BOX, CONTENTS_SOLID, {{0, 0, 100}, {300, 300, 100}},
       255u | 1u << 8 | 232u << 16},
      {"the height caps at 255", SOLID_BOX, 0x2000000, {{0, 0, 200}, {16, 16, 200}}, 16u | 1u << 8 | 255u << 16},
      {"a raised box", SOLID_BOX, 0x4000, {{0, 0, 50}, {16, 16, 10}}, 16u | 41u << 8 | 92u << 16},
      {"a model takes its model's", SOLID_MODEL, CONTENTS_SOLID, {{0, 0, 36}, {16, 16, 36}}, 0xFFFFFFu},
      {"contents without a packed bit", SOLID_BOX, 0x4, {{0, 0, 36}, {16, 16, 36}}, 0u},
  };
  for (const Case& c : cases) {
    GameEntity* ent = entity(11, 0.0f, 0.0f, c.contents);
    ent->solid = c.solid;
    ent->box = c.box;
    SV_LinkEntity(ent);
    EXPECT_EQ(ent->packedBounds, c.packed) << c.name;
  }
}

TEST_F(SvLinkTest, HitBoxesWidenTheSectorLinkOnlyWithAServerDObj) {
  GameEntity* ent = entity(12, 0.0f, 0.0f, CONTENTS_SOLID);
  ent->svFlags = SVF_ACTOR_HITBOXES;
  SV_LinkEntity(ent);
  // The entity stands at x 0, so its upper edge is 16 plus the margin of 1. The flag by itself
  // must not change that.
  EXPECT_FLOAT_EQ(CM_GetEntityLink(12)->maxs[0], 17.0f) << "no DObj: its own box";
}

TEST_F(SvLinkTest, ABrushModelGivesTheEntityItsBoundsAndContents) {
  // The entity starts with contents 0, which would keep it out of the sectors. The link's contents
  // checked below show that the model's contents are set before the entity is linked.
  GameEntity* ent = entity(5, 200.0f, 0.0f, 0);
  ent->solid = SOLID_BRUSHMODEL;
  ent->collisionModel = brushModel;
  EXPECT_TRUE(SV_SetBrushModel(ent));
  EXPECT_EQ(ent->contents, CM_GetModelContents(brushModel));
  EXPECT_FLOAT_EQ(ent->box.halfSize[0], 32.0f);
  EXPECT_FLOAT_EQ(ent->box.midPoint[2], 4.0f);
  EXPECT_TRUE(ent->linkFlags & ENT_LINKED);
  EXPECT_EQ(CM_GetEntityLink(5)->contents, CM_GetModelContents(brushModel)) << "linked with its model's contents";

  GameEntity* broken = entity(6, 0.0f, 0.0f, CONTENTS_SOLID);
  // No model has index 999. The error is raised before linking, so the entity must not be left
  // marked as linked.
  broken->collisionModel = 999;
  std::string text;
  EXPECT_EQ(ExpectComError([&] { SV_SetBrushModel(broken); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Invalid brush model assigned to entity ["), std::string::npos) << text;
  EXPECT_FALSE(broken->linkFlags & ENT_LINKED);
}

TEST_F(SvLinkTest, AModelEntityOfType9KeepsAnEntitySlotBodyInTheServerWorldUntilUnlinked) {
  Dvar_Init();
  Phys_Init();
  // The server world must exist before the entity is linked, as the link is what creates the body
  // in it. The systems are taken down in reverse order at the end.
  Phys_CreateServerWorld();
  GameEntity* ent = entity(20, 300.0f, 0.0f, CONTENTS_SOLID);
  ent->eType = SV_PHYSICS_ENTITY_TYPE_B;
  ent->solid = SOLID_MODEL;
  ent->collisionModel = brushModel;
  SV_LinkEntity(ent);
  EXPECT_NE(Phys_EntityObjGet(PHYS_ID_SERVER, 20), 0u);
  SV_UnlinkEntity(ent);
  EXPECT_EQ(Phys_EntityObjGet(PHYS_ID_SERVER, 20), 0u);

  // Neither a box nor another entity type keeps one.
  ent->solid = SOLID_BOX;
  SV_LinkEntity(ent);
  EXPECT_EQ(Phys_EntityObjGet(PHYS_ID_SERVER, 20), 0u);
  // The solid type goes back to a model, so the entity type is the one thing that differs from the
  // first link.
  ent->solid = SOLID_MODEL;
  ent->eType = 4;
  SV_LinkEntity(ent);
  EXPECT_EQ(Phys_EntityObjGet(PHYS_ID_SERVER, 20), 0u);
  Phys_DestroyServerWorld(false);
  Phys_Shutdown();
  Dvar_Shutdown();
}

}  // namespace
