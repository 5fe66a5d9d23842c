// The client entities' physics world through the engine's real start-up:
// "map test_level", then common frames on the virtual clock. The client
// frame queues the world's run to the client game's time on the physics
// workers; what the main thread writes into that world goes through
// physics' rows, which let a queued run finish first.
//   case 1: a physics entity the server sends is made a body on the client,
//           falls and settles on the floor; after every frame the world's
//           blended time is the client's time, never past it, for frames
//           of any length.
//   case 2: frames with writes: between and inside frames the main thread
//           makes, pushes and drops bodies and the player's body while the
//           queued runs go on (run under ThreadSanitizer, a write that did
//           not wait for the queue is a reported race).
// Each case starts the engine, which a process does once: one program each.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "physics/engine/phys_cgame_entities.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"
#include "xmodel_builder.h"

namespace {

void runFrame(int32_t msec = 50) {
  ShimClock_AdvanceMs(msec);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

void startLevel(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  for (int32_t frame = 0; frame < 10; ++frame) ASSERT_NO_FATAL_FAILURE(runFrame());
  ASSERT_TRUE(Phys_WorldExists(PHYS_ID_CLIENT_ENTS));
}

// A 16-unit crate standing on its origin, simulated with its own preset;
// its contents are 0, so the client gives it no proxies of its own.
constexpr float CRATE_HALF = 8.0f;
PhysPreset& cratePreset() {
  static PhysPreset preset = [] {
    PhysPreset p{};
    p.type = 3;
    p.mass = 10.0f;
    p.friction = 0.5f;
    p.contents = 0xFFFFFFFFu;
    p.bulletForceScale = 1.0f;
    return p;
  }();
  return preset;
}

XModel* crateModel(XModelBuilder& models, const char* name) {
  const float mins[3] = {-CRATE_HALF, -CRATE_HALF, 0.0f}, maxs[3] = {CRATE_HALF, CRATE_HALF, 2.0f * CRATE_HALF};
  XModel* model = models.boxModel(name, mins, maxs, 0);
  model->physPreset = &cratePreset();
  return model;
}

// A server entity whose position the client's physics owns (trajectory 10:
// an impulse at the centre of mass, none here), given the crate model on
// the client. Returns its number.
int32_t spawnPhysicsCrate(XModel* model, const float* at, const float* impulse) {
  SV_WaitServer();
  GameEntity* ent = G_Spawn();
  ent->eType = CG_ET_SCRIPTMOVER;
  ent->s.eType = CG_ET_SCRIPTMOVER;
  ent->solid = SOLID_BOX;
  ent->contents = CONTENTS_SOLID;
  ent->box = {{0.0f, 0.0f, CRATE_HALF}, {CRATE_HALF, CRATE_HALF, CRATE_HALF}};
  for (int32_t i = 0; i < 3; ++i) {
    ent->currentOrigin[i] = at[i];
    ent->pos.trBase[i] = at[i];
    ent->pos.trDelta[i] = impulse[i];
  }
  ent->pos.trType = 10;
  ent->pos.trTime = G_GetTime();
  const int32_t n = ent->number;
  DObjModelEntry entry{model, 0, 0};
  EXPECT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, n), nullptr);
  G_LinkEntity(ent);
  return n;
}

// Frames (at most 40) until the client made the entity's body.
uint64_t runUntilBody(int32_t n) {
  for (int32_t frame = 0; frame < 40; ++frame) {
    const uint64_t h = CG_GetTransitionState(n)->physicsHandle;
    if (h != 0) return h;
    runFrame();
    if (::testing::Test::HasFatalFailure()) return 0;
  }
  return CG_GetTransitionState(n)->physicsHandle;
}

void removeCrate(int32_t n) {
  SV_WaitServer();
  G_FreeEntity(G_GetEntity(n));
  for (int32_t frame = 0; frame < 40 && (CG_GetEntity(n)->flags & CG_ENT_IN_SNAPSHOT); ++frame) {
    ASSERT_NO_FATAL_FAILURE(runFrame());
  }
  SV_WaitServer();
  Com_SafeClientDObjFree(n);
}

// The world's clock after a frame (its queued run finished): the last step
// reached the client's time or a little past it (a step is never shorter
// than the world's shortest), and the fraction readers blend the last two
// steps by places their poses at the client's time exactly.
void expectClockAtClientTime(const char* what) {
  Phys_WaitForWorkerCmds();
  const int32_t now = CG_CurrentTime();
  const int32_t prev = Phys_GetPrevTime(PHYS_ID_CLIENT_ENTS);
  const int32_t cur = Phys_GetCurTime(PHYS_ID_CLIENT_ENTS);
  const float frac = Phys_GetFrac(PHYS_ID_CLIENT_ENTS);
  EXPECT_LE(prev, now) << what;
  EXPECT_GE(cur, now) << what;
  EXPECT_LT(cur - now, PHYS_MIN_STEP_MSEC_CLIENT) << what;
  EXPECT_GE(frac, 0.0f) << what;
  EXPECT_LE(frac, 1.0f) << what;
  const float blended = float(prev) + frac * float(cur - prev);
  EXPECT_NEAR(blended, float(now), 0.01f) << what << ": the poses read stand at the client's time";
}

#if ENGINE_CASE == 1

TEST(ClientPhysicsStartup, APhysicsEntityFallsAndSettlesAndTheWorldKeepsTheClientsClock) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(startLevel(install));
    ASSERT_NO_FATAL_FAILURE(expectClockAtClientTime("after the level's start"));

    XModelBuilder models;
    const float dropAt[3] = {-250.0f, -250.0f, 96.0f};
    const float none[3] = {0.0f, 0.0f, 0.0f};
    const int32_t n = spawnPhysicsCrate(crateModel(models, "client_phys_crate"), dropAt, none);
    const uint64_t body = runUntilBody(n);
    ASSERT_NE(body, 0u);
    ASSERT_NE(body, CG_PHYS_HANDLE_FAILED) << "the crate's model has a preset: it gets a body";

    // It falls: the client's entity follows the body down, never below
    // the floor, and comes to rest standing on it.
    float lowest = dropAt[2], previous = dropAt[2];
    bool fell = false;
    for (int32_t frame = 0; frame < 60; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrame());
      SV_WaitServer();
      Phys_WaitForWorkerCmds();
      const float z = CG_GetEntity(n)->lerpOrigin[2];
      fell |= z < previous - 1.0f;
      lowest = std::fmin(lowest, z);
      previous = z;
    }
    EXPECT_TRUE(fell) << "the body moved between frames";
    EXPECT_GT(lowest, -2.0f) << "the floor holds it";
    const float* at = CG_GetEntity(n)->lerpOrigin;
    EXPECT_NEAR(at[2], 0.0f, 1.0f) << "resting on the floor";
    EXPECT_NEAR(at[0], dropAt[0], 1.0f);
    EXPECT_NEAR(at[1], dropAt[1], 1.0f);
    float v[3];
    Phys_WaitForWorkerCmds();
    Phys_ObjGetLinearVelocity(PHYS_ID_CLIENT_ENTS, PhysObjHandle(body), v);
    EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f) << "settled";

    // Frames of every length: short ones the world's shortest step runs
    // past, long ones it splits; the blended time is the client's each time.
    for (const int32_t msec : {50, 5, 16, 17, 33, 1, 100, 250, 8, 50}) {
      ASSERT_NO_FATAL_FAILURE(runFrame(msec));
      ASSERT_NO_FATAL_FAILURE(expectClockAtClientTime(("a frame of " + std::to_string(msec) + " ms").c_str()));
    }

    // Gone from the server: its body goes with the client's entity.
    ASSERT_NO_FATAL_FAILURE(removeCrate(n));
    EXPECT_EQ(CG_GetTransitionState(n)->physicsHandle, 0u);
  });
}

#elif ENGINE_CASE == 2

// Frames with writes into the client entities' world from the main thread
// while its queued runs go on: crates sent by the server get bodies inside
// the frames; between frames the test pushes them, hits them, moves the
// player's body and drops a body, each right after a frame queued a run.
TEST(ClientPhysicsStartup, FramesWithWritesIntoTheClientWorld) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(startLevel(install));
    const CgEntityPhysicsHooks& row = CG_GetEntityPhysicsHooks();
    ASSERT_NE(row.addImpulse, nullptr);
    ASSERT_NE(row.bulletImpact, nullptr);
    ASSERT_NE(row.playerBody, nullptr);
    ASSERT_NE(row.createBody, nullptr);

    XModelBuilder models;
    XModel* crate = crateModel(models, "client_phys_busy_crate");
    std::vector<int32_t> crates;
    // Enough of them that a run takes a while on its worker.
    for (int32_t i = 0; i < 12; ++i) {
      const float at[3] = {-400.0f + 40.0f * float(i % 6), -250.0f - 40.0f * float(i / 6), 48.0f + 16.0f * float(i)};
      const float up[3] = {0.0f, 0.0f, 200.0f};
      crates.push_back(spawnPhysicsCrate(crate, at, up));
    }
    for (const int32_t n : crates) {
      ASSERT_NE(runUntilBody(n), 0u);
    }

    // A body of the test's own, made and dropped again and again.
    const int32_t ownNum = crates.back() + 1;
    DObjModelEntry entry{crate, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, ownNum), nullptr);

    const int32_t player = CG_GetClientGameState(0)->predictedPlayerState.clientNum;
    for (int32_t frame = 0; frame < 60; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrame(frame % 3 == 0 ? 16 : 50));
      // Right after the frame, its run may still be going on a worker: the
      // pushes first (they take no lock of the world's), then a body made.
      for (const int32_t n : crates) {
        const uint64_t h = CG_GetTransitionState(n)->physicsHandle;
        ASSERT_NE(h, 0u);
        ASSERT_NE(h, CG_PHYS_HANDLE_FAILED);
        const float* o = CG_GetEntity(n)->lerpOrigin;
        const float centre[3] = {o[0], o[1], o[2] + CRATE_HALF};
        const float kick[3] = {0.0f, 0.0f, frame % 10 == 0 ? 400.0f : 5.0f};
        row.addImpulse(h, centre, kick);
        const float sideways[3] = {1.0f, 0.0f, 0.0f};
        if (frame % 7 == 0) row.bulletImpact(n, h, centre, sideways, 50.0f);
      }
      const float eye[3] = {0.0f, 0.0f, 0.0f};
      const float still[3] = {0.0f, 0.0f, 0.0f};
      row.playerBody(player, eye, still, frame % 3, CONTENTS_SOLID);
      const float at[3] = {200.0f, -200.0f, 40.0f};
      const float angles[3] = {0.0f, float(frame), 0.0f};
      const uint64_t own = row.createBody(ownNum, at, angles);
      ASSERT_NE(own, 0u);
      if (frame % 2 == 0) {
        ASSERT_NO_FATAL_FAILURE(runFrame(16));
      }
      row.destroyBody(own);
    }

    // The crates stay in the level: above the floor, inside the walls.
    SV_WaitServer();
    Phys_WaitForWorkerCmds();
    for (const int32_t n : crates) {
      const float* o = CG_GetEntity(n)->lerpOrigin;
      EXPECT_GT(o[2], -2.0f) << "crate " << n;
      EXPECT_LT(std::fabs(o[0]), TEST_LEVEL_HALF_SIZE) << "crate " << n;
      EXPECT_LT(std::fabs(o[1]), TEST_LEVEL_HALF_SIZE) << "crate " << n;
    }
    ASSERT_NO_FATAL_FAILURE(expectClockAtClientTime("after the busy frames"));

    // Each way in: with a run of the world queued, the call returns only
    // once that run is done.
    const PhysClientProxyRow* proxies = Phys_GetClientProxyRow();
    ASSERT_NE(proxies, nullptr);
    const uint64_t crateBody = CG_GetTransitionState(crates[0])->physicsHandle;
    uint64_t own = 0;
    const float at[3] = {200.0f, -200.0f, 40.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    const PhysProxyPose pose{{200.0f, 200.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {}, {}};
    struct WayIn {
      const char* name;
      std::function<void()> call;
    };
    const WayIn waysIn[] = {
        {"createBody", [&] { own = row.createBody(ownNum, at, zero); }},
        {"bodyPose", [&] {
           float o[3], a[3];
           row.bodyPose(own, o, a);
         }},
        {"pushBody", [&] { row.pushBody(ownNum, own, 10, up, zero); }},
        {"bulletImpact", [&] { row.bulletImpact(crates[0], crateBody, at, up, 10.0f); }},
        {"addImpulse", [&] { row.addImpulse(crateBody, at, up); }},
        {"bodyMass", [&] {
           float centre[3], scale;
           row.bodyMass(crateBody, centre, &scale);
         }},
        {"destroyBody", [&] { row.destroyBody(own); }},
        {"playerBody", [&] { row.playerBody(player, zero, zero, 0, CONTENTS_SOLID); }},
        {"destroyPlayerBody", [&] { row.destroyPlayerBody(player); }},
        {"freeRagdoll", [&] { row.freeRagdoll(0); }},
        {"ragdollExplosion", [&] { row.ragdollExplosion(0, at, 10.0f, 100.0f, zero, 1.0f, false); }},
        {"proxy setStance", [&] { proxies->setStance(PHYS_ID_CLIENT_ENTS, ownNum, &pose, 0, CONTENTS_SOLID); }},
        {"proxy destroy", [&] { proxies->destroy(PHYS_ID_CLIENT_ENTS, ownNum); }},
        {"proxy destroyAll", [&] { proxies->destroyAll(ownNum); }},
    };
    for (const WayIn& way : waysIn) {
      Phys_WaitForWorkerCmds();
      const int32_t target = Phys_GetCurTime(PHYS_ID_CLIENT_ENTS) + 2 * PHYS_MIN_STEP_MSEC_CLIENT;
      Phys_QueueRunToTime(PHYS_ID_CLIENT_ENTS, target);
      way.call();
      EXPECT_GE(Phys_GetCurTime(PHYS_ID_CLIENT_ENTS), target) << way.name << " let the queued run finish first";
    }
    // The world ran ahead of the client: its clock starts again at the
    // client's time.
    for (int32_t frame = 0; frame < 3; ++frame) ASSERT_NO_FATAL_FAILURE(runFrame());
    ASSERT_NO_FATAL_FAILURE(expectClockAtClientTime("after the ways in"));
    Com_SafeClientDObjFree(ownNum);
    for (const int32_t n : crates) {
      ASSERT_NO_FATAL_FAILURE(removeCrate(n));
    }
  });
}

#endif

}  // namespace
