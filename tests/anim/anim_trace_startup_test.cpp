// Hit-volume traces on the engine as its own start-up leaves it: a pooled
// client DObj gets the skeleton of its hit bones (the mask the trace code
// asks for) and a segment through its hand's volume hits it there, and
// through the hand's collision surface.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel_trace.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "xmodel_builder.h"
#include "q7sp/test_engine.h"

namespace {

std::optional<int32_t> quitExitCode() {
  try {
    Com_Quit();
  } catch (const ShimProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

TEST(AnimTraceStartup, APooledDObjIsHitInTheVolumeOfItsHand) {
  TestInstallFolder install;
  TestConsoleInput console;
  ShimProcess_SetExitThrows(true);
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  XModelBuilder b;
  XModel* body = b.model("body", {"root", "hand"});
  body->trans[0] = 30.0f;  // the hand 30 units along x
  const float offset[3] = {0, 0, 0}, half[3] = {2, 2, 2};
  b.setHitVolume(body, 1, offset, half, 4);
  // Its collision surface: a cube about the hand's base position.
  reinterpret_cast<DObjAnimMat*>(body->baseMat)[1].trans[0] = 30.0f;
  XModelBuilder::setContents(body, 1);
  XModelBuilder::CollisionList hand;
  hand.bone = 1;
  const float cubeLo[3] = {29, -1, -1}, cubeHi[3] = {31, 1, 1};
  hand.triangles = XModelBuilder::boxTriangles(cubeLo, cubeHi);
  b.addCollisionSurface(body, {hand});
  DObjModelEntry entry{body, 0, 0};
  DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, 9);
  ASSERT_NE(obj, nullptr);

  uint32_t mask[DOBJ_BONE_MASK_WORDS];
  DObjGetHitBoneBits(obj, mask);
  EXPECT_EQ(mask[0], 0xC0000000u) << "the hand and its root";
  std::vector<DObjAnimMat> frameMemory(size_t(DObjGetSkelAllocSize(obj)) / sizeof(DObjAnimMat));
  DObjSetSkel(obj, frameMemory.data(), 1);
  DObjCalcSkel(obj, mask);

  uint8_t modes[256];
  for (uint8_t& m : modes) m = 2;
  DObjTraceResult r{};
  r.fraction = 1.0f;
  const float start[3] = {30, 0, 50}, end[3] = {30, 0, -50};
  DObjTraceBoneVolumes(obj, start, end, modes, &r);
  EXPECT_EQ(r.partIndex, 1);
  EXPECT_EQ(r.partClass, 4);
  EXPECT_EQ(r.partName, XModelBuilder::name("hand"));
  EXPECT_NEAR(r.fraction, 0.48f, 1e-6f);
  EXPECT_NEAR(r.normal[2], 1.0f, 1e-6f);

  // The surface trace, with the skeleton of the surface bones.
  uint32_t surfaceMask[DOBJ_BONE_MASK_WORDS];
  DObjGetSurfaceBoneBits(obj, 1, surfaceMask);
  EXPECT_EQ(surfaceMask[0], 0xC0000000u);
  DObjCalcSkel(obj, surfaceMask);
  DObjTraceResult s{};
  s.fraction = 1.0f;
  EXPECT_EQ(DObjTraceSurfaces(obj, start, end, 1, &s), 1);
  EXPECT_EQ(s.partName, XModelBuilder::name("hand"));
  EXPECT_NEAR(s.fraction, 0.49f, 1e-6f);
  EXPECT_NEAR(s.normal[2], 1.0f, 1e-6f);

  Com_SafeClientDObjFree(9);
  EXPECT_EQ(quitExitCode(), 0);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
