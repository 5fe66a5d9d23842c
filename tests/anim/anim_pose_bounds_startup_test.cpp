// What the engine's own start-up wires to the DObjs of entities: a
// script-owned anim tree from the script memory tree, the actor aim tags the
// start-up's handler rows find on the server and client DObjs, and the box
// physics gives an animated model from its bones' hit volumes.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_pmove.h"
#include "cgame/cg_public.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/library/qv_body.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "script/scr_memorytree.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"
#include "q7sp/test_engine.h"

namespace {

TEST(AnimPoseBoundsStartup, EntitiesDObjsAnswerTagsAndPhysicsBoxesAfterTheEngineStarts) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  // An actor: tag_origin, the spine 50 up, the neck 10 above it, a box on
  // the spine.
  XModelBuilder b;
  XModel* actor = b.model("actor", {"tag_origin", "j_spine4", "j_neck"});
  const float spine[3] = {0, 0, 50}, neck[3] = {0, 0, 10};
  XModelBuilder::setLocalPose(actor, 1, spine);
  XModelBuilder::setLocalPose(actor, 2, neck);
  const float offset[3] = {0, 0, 0}, half[3] = {10, 8, 20};
  b.setHitVolume(actor, 1, offset, half);
  XAnimBuilder animBuilder;
  XAnims* table = animBuilder.anims(2);
  XAnimSetNodeChildren(table, 0, 1, 1, 0);
  XAnimSetLeafParts(table, 1, animBuilder.anim("idle", 30, {{"j_neck", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 3}}));

  // The entity's tree comes from the script memory tree and goes back to it.
  const uint32_t freeUnits = MT_GetFreeUnitCount();
  XAnimTree* tree = Com_XAnimCreateTree(table);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(MT_Contains(tree));
  EXPECT_EQ(tree->anims, table);
  EXPECT_LT(MT_GetFreeUnitCount(), freeUnits);

  constexpr int32_t ACTOR = 40;
  GameEntity* ent = G_InitEntity(ACTOR);
  ent->eType = ET_ACTOR;
  ent->currentOrigin[0] = 300.0f;
  const DObjModelEntry entry{actor, 0, 0};
  DObj* server = Com_ServerDObjCreate(&entry, 1, tree, ACTOR);
  float at[3];
  ASSERT_TRUE(BG_GetActorAimTagPos(PMOVE_HANDLER_SERVER, ACTOR, at)) << "the server game's row";
  EXPECT_NEAR(at[0], 300.0f, 1e-4f);
  EXPECT_NEAR(at[2], 60.0f, 1e-4f);

  ClientEntity* cent = CG_GetEntity(ACTOR);
  cent->inUse = 1;
  cent->currentState.eType = ET_ACTOR;
  cent->lerpOrigin[1] = -40.0f;
  Com_CopyServerDObjToClient(ACTOR);
  Com_CommitPendingClientDObj(ACTOR);
  ASSERT_TRUE(BG_GetActorAimTagPos(PMOVE_HANDLER_CLIENT, ACTOR, at)) << "the client game's row";
  EXPECT_NEAR(at[1], -40.0f, 1e-4f);
  EXPECT_NEAR(at[2], 60.0f, 1e-4f);

  // Physics boxes the animated model by its spine's volume (the library
  // adds its skin), not by the 50-unit fallback.
  Phys_CreateServerWorld();
  const float identity[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
  PhysPreset preset{};
  preset.mass = 10.0f;
  preset.contents = 0xFFFFFFFFu;
  preset.bulletForceScale = 1.0f;
  const PhysObjHandle h = Phys_ObjCreate(PHYS_ID_SERVER, zero, identity, zero, &preset);
  ASSERT_NE(h, 0u);
  Phys_ObjSetDObjCollision(PHYS_ID_SERVER, h, server, false);
  const qvAABB box = qvBody_GetLocalBounds(Phys_ToLib(h));
  EXPECT_NEAR(qvVec_Z(box.upper), 70.0f, 0.5f);
  EXPECT_NEAR(qvVec_Z(box.lower), 30.0f, 0.5f);
  EXPECT_NEAR(qvVec_Y(box.upper), 8.0f, 0.5f);
  Phys_ObjDestroy(PHYS_ID_SERVER, h);

  Com_SafeClientDObjFree(ACTOR);
  Com_SafeServerDObjFree(ACTOR);
  Com_XAnimFreeTree(tree);
  EXPECT_EQ(MT_GetFreeUnitCount(), freeUnits);
  G_InitEntities();
  CG_ClearEntities();
  ShimClock_UninstallVirtual();
}

}  // namespace
