// Ragdolls as the engine's own start-up leaves them: the settings and
// commands registered by the client's start, the definitions built from the
// built-in content's "ragdoll_quillon.cfg" (a raw file of the code zone, as
// "exec" reads its scripts), and the ragdoll world's clock moved by the
// client game's frame once the client is active.
#include <gtest/gtest.h>

#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "physics/ragdoll/ragdoll_local.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"

namespace {

TEST(RagdollStartup, TheClientsStartBuildsTheDefinitionsFromTheConfigurationScript) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  for (const char* name : {"ragdoll_clear", "ragdoll_bone", "ragdoll_baselerp_bone", "ragdoll_joint",
                           "ragdoll_limit", "ragdoll_selfpair", "ragdoll_hitloc_mapping"})
    EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
  const dvar* maxSimulating = Dvar_FindVar("ragdoll_max_simulating");
  ASSERT_NE(maxSimulating, nullptr);
  EXPECT_EQ(maxSimulating->current.integer, 32);
  ASSERT_NE(Dvar_FindVar("ragdoll_resolve_penetration_bias"), nullptr);
  EXPECT_EQ(Dvar_FindVar("ragdoll_explode_force")->flags & 0xFFu, 68u);

  // The content's three definitions, every line of them accepted.
  const RagdollDef& body = g_ragdoll.defs[0];
  EXPECT_EQ(body.boneCount, 11);
  EXPECT_STREQ(body.bones[10].name, "j_knee_ri");
  EXPECT_EQ(body.bones[10].parent, 9);
  EXPECT_EQ(body.bones[7].shape, RAGDOLL_SHAPE_CYLINDER);
  EXPECT_EQ(body.bones[5].flip, 1);
  EXPECT_EQ(body.jointCount, 10);
  EXPECT_EQ(body.joints[0].kind, RAGDOLL_JOINT_SWIVEL);
  EXPECT_EQ(body.joints[0].limitCount, 3u);
  EXPECT_EQ(body.joints[3].kind, RAGDOLL_JOINT_HINGE);
  EXPECT_EQ(body.joints[3].limitAxis[0][2], -1.0f);
  EXPECT_FLOAT_EQ(body.joints[3].maxAngle[0], 140.0f * 0.017453292f);
  EXPECT_EQ(body.baseLerpBoneCount, 3);
  EXPECT_EQ(body.baseLerpBones[0].lerpMsec, 800);
  EXPECT_EQ(body.baseLerpBones[1].lerpMsec, 1000) << "the setting's default";
  EXPECT_EQ(body.selfPairCount, 2);
  EXPECT_EQ(body.hitLocMap[2], 2);   // head
  EXPECT_EQ(body.hitLocMap[4], 1);   // torso_upper
  EXPECT_EQ(body.hitLocMap[18], -1);  // gun
  EXPECT_EQ(g_ragdoll.defs[1].boneCount, 3);
  EXPECT_EQ(g_ragdoll.defs[2].boneCount, 1);
  EXPECT_TRUE(Ragdoll_BindDef(0));
  EXPECT_EQ(body.baseLerpBones[0].boneIndex, 2) << "the bone ending at the head";

  // The client game's frame of an active client advances the ragdoll clock
  // by the frame's milliseconds.
  const int32_t before = g_ragdoll.worldTime;
  ShimClock_AdvanceMs(20);
  Com_Frame();
  EXPECT_EQ(g_ragdoll.worldTime, before) << "no active client";
  CL_SetConnectionState(0, CA_ACTIVE);
  ShimClock_AdvanceMs(20);
  Com_Frame();
  EXPECT_GT(g_ragdoll.worldTime, before);
  EXPECT_EQ(static_cast<uint32_t>(g_ragdoll.worldTime - before), g_ragdoll.frameMsec);
  CL_SetConnectionState(0, 0);
  ShimClock_UninstallVirtual();
}

}  // namespace
