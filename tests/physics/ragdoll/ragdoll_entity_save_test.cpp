// Client entities' bodies and ragdolls through the row physics installs for
// the client entity walk: a ragdoll trajectory makes a real ragdoll that
// comes to rest on a floor, a physics trajectory a real body, and a level
// save of the entities followed by a load gives both back with the same
// poses; a ragdoll record with counts out of range is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cgame/cg_entities.h"
#include "cgame/cg_snapshot.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "ragdoll_test_env.h"

namespace {

constexpr int32_t RAGDOLL_ENT = 12;
constexpr int32_t BODY_ENT = 13;

class EntityBodies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
  }
  void SetUp() override {
    env.start();
    CG_ResetSnapshotState();
    CG_GetClientGameState(0)->time = 5000;
    RagdollEnv::floorAt(0.0f);
    RagdollEnv::setFloat("phys_gravity_ragdoll", -800.0f);
    RagdollEnv::setInt("ragdoll_max_life", 100000);
  }
  void TearDown() override {
    CG_FreeEntityRagdolls(1);
    env.stop();
  }

  // An entity of the snapshot whose trajectory is of the type, at origin.
  static ClientEntity* entity(int32_t n, uint32_t trType, const float* origin) {
    ClientEntity* cent = CG_GetEntity(n);
    cent->flags |= CG_ENT_IN_SNAPSHOT;
    cent->currentState.eType = 1;
    cent->currentState.pos = {};
    cent->currentState.pos.trType = trType;
    cent->currentState.pos.trTime = CG_GetClientGameState(0)->time;
    std::memcpy(cent->currentState.pos.trBase, origin, sizeof(float) * 3);
    cent->currentState.apos = {};
    cent->currentState.apos.trType = trType;
    CG_GetTransitionState(n)->nextState = cent->currentState;
    return cent;
  }

  static std::vector<uint8_t> save() {
    std::vector<uint8_t> buffer(256 * 1024);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    CG_SaveEntities(&f);
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }

  // The error code of the load, 0 when it succeeded.
  static int32_t load(std::vector<uint8_t> bytes) {
    MemFile f;
    int32_t code = 0;
    try {
      MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
      CG_LoadEntities(&f);
      MemFile_MoveToSegment(&f, -1);
    } catch (const ComErrorUnwind& e) {
      code = e.code;
      Com_ResetErrorState();
    }
    MemFile_Reset();
    return code;
  }

  RagdollEnv env;
  PhysPreset preset{};
};

TEST_F(EntityBodies, ASaveThenLoadGivesTheBodiesAndTheRestingRagdollTheirPoses) {
  // The ragdoll: a chain dropped from 60 units that comes to rest.
  RagdollEnv::chainDef(0, 5);
  const float high[3] = {0.0f, 0.0f, 60.0f};
  env.owner(RAGDOLL_ENT, 5, high);
  ClientEntity* dead = entity(RAGDOLL_ENT, 11, high);
  const CgEntityTransitionState* deadTs = CG_GetTransitionState(RAGDOLL_ENT);
  int32_t frames = 0;
  do {
    CG_CalcEntityLerpPositions(dead);
    RagdollEnv::frame(17);
  } while (++frames < 600 && (!deadTs->ragdollHandle ||
                              Ragdoll_FromHandle(int32_t(deadTs->ragdollHandle))->state != RAGDOLL_STATE_REST));
  ASSERT_NE(deadTs->ragdollHandle, 0u);
  const Ragdoll* resting = Ragdoll_FromHandle(int32_t(deadTs->ragdollHandle));
  ASSERT_EQ(resting->state, RAGDOLL_STATE_REST) << "after " << frames << " frames";
  CG_CalcEntityLerpPositions(dead);
  const Ragdoll before = *resting;
  float deadOrigin[3];
  std::memcpy(deadOrigin, dead->lerpOrigin, sizeof(deadOrigin));
  EXPECT_LT(deadOrigin[2], 30.0f) << "the root lies on the floor, not where the trajectory put it";

  // The body: a model with a preset, pushed by its first impulse.
  const float at[3] = {100.0f, 0.0f, 40.0f};
  DObj* obj = env.owner(BODY_ENT, 1, at);
  preset.mass = 10.0f;
  preset.friction = 0.5f;
  preset.contents = 0xFFFFFFFFu;
  preset.bulletForceScale = 1.0f;
  DObjGetModel(obj, 0)->physPreset = &preset;
  ClientEntity* prop = entity(BODY_ENT, 10, at);
  prop->currentState.pos.trDelta[0] = 50.0f;
  CG_GetTransitionState(BODY_ENT)->nextState = prop->currentState;
  CG_CalcEntityLerpPositions(prop);
  const uint64_t body = CG_GetTransitionState(BODY_ENT)->physicsHandle;
  ASSERT_NE(body, 0u);
  ASSERT_NE(body, CG_PHYS_HANDLE_FAILED);
  const float moved[3] = {110.0f, 5.0f, 42.0f};
  Phys_ObjSetPosition(PHYS_ID_CLIENT_ENTS, body, moved);
  CG_CalcEntityLerpPositions(prop);
  float propOrigin[3], propAngles[3];
  std::memcpy(propOrigin, prop->lerpOrigin, sizeof(propOrigin));
  std::memcpy(propAngles, prop->lerpAngles, sizeof(propAngles));

  const std::vector<uint8_t> saved = save();

  // Both go: the ragdoll released, the body destroyed.
  CG_FreeEntityRagdolls(1);
  Phys_ObjDestroy(PHYS_ID_CLIENT_ENTS, body);
  CG_GetTransitionState(BODY_ENT)->physicsHandle = 0;
  std::memset(dead->lerpOrigin, 0, sizeof(dead->lerpOrigin));
  std::memset(prop->lerpOrigin, 0, sizeof(prop->lerpOrigin));

  ASSERT_EQ(load(saved), 0) << Com_GetErrorText();
  ASSERT_EQ(deadTs->ragdoll, 1);
  const Ragdoll* restored = Ragdoll_FromHandle(int32_t(deadTs->ragdollHandle));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->state, RAGDOLL_STATE_REST);
  EXPECT_EQ(restored->curPose, before.curPose);
  EXPECT_EQ(std::memcmp(restored->pose, before.pose, sizeof(before.pose)), 0);
  EXPECT_EQ(std::memcmp(restored->center, before.center, sizeof(before.center)), 0);
  CG_CalcEntityLerpPositions(dead);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(dead->lerpOrigin[i], deadOrigin[i]) << i;

  const uint64_t again = CG_GetTransitionState(BODY_ENT)->physicsHandle;
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, CG_PHYS_HANDLE_FAILED);
  CG_CalcEntityLerpPositions(prop);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(prop->lerpOrigin[i], propOrigin[i], 1e-3f) << i;
    EXPECT_NEAR(prop->lerpAngles[i], propAngles[i], 1e-3f) << i;
  }
}

TEST_F(EntityBodies, ARagdollRecordOutOfRangeFailsTheLoad) {
  // An entry with a ragdoll record whose bone count is past the limit.
  std::vector<uint8_t> raw;
  const int16_t number = RAGDOLL_ENT;
  const uint32_t sequence = 3;
  raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(&number), reinterpret_cast<const uint8_t*>(&number) + 2);
  raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(&sequence), reinterpret_cast<const uint8_t*>(&sequence) + 4);
  raw.push_back(1);  // pose type
  raw.push_back(0);  // no body
  raw.push_back(1);  // a ragdoll
  const int32_t fields[] = {0, RAGDOLL_MAX_BONES + 1, 0, 0, 0, 0};
  raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(fields), reinterpret_cast<const uint8_t*>(fields) + sizeof(fields));
  raw.resize(raw.size() + 4096, 0);
  std::vector<uint8_t> buffer(raw.size() * 2 + 4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  MemFile_WriteData(&f, int32_t(raw.size()), raw.data());
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  CG_GetTransitionState(RAGDOLL_ENT)->lastEventSequence = 77;
  EXPECT_EQ(load(buffer), 1);
  EXPECT_EQ(CG_GetTransitionState(RAGDOLL_ENT)->lastEventSequence, 77u) << "nothing of the entry is kept";
  EXPECT_EQ(CG_GetTransitionState(RAGDOLL_ENT)->ragdoll, 0);
}

}  // namespace
