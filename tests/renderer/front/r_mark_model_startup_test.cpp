// Impact marks on an animated model through the engine's start-up on the
// test level: the level's actor wears its model (one surface on its one
// bone, a quad on the model's front), and a mark aimed at that front is
// clipped per bone through the client game's answers (the surface's parts
// from its part words, the model's base pose, the DObj's models, the
// entity's pose from the client skeleton): its fragments lie on the quad in
// the bone's base-pose space and name the actor and its bone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_system.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_mark_projection.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

struct alignas(16) PlainMaterial {
  uint8_t bytes[480] = {};
};

struct Collected {
  uint32_t batches = 0;
  std::vector<MarkVertex> verts;
  std::vector<MarkTriangle> tris;
};
void collect(void* context, uint32_t triCount, const MarkTriangle* tris, uint32_t vertCount, const MarkVertex* verts,
             const float*, const float*) {
  auto* c = static_cast<Collected*>(context);
  ++c->batches;
  const uint32_t base = uint32_t(c->verts.size());
  for (uint32_t i = 0; i < triCount; ++i) {
    MarkTriangle t = tris[i];
    for (uint32_t k = 0; k < 3; ++k) t.indices[k] = uint16_t(t.indices[k] + base);
    c->tris.push_back(t);
  }
  c->verts.insert(c->verts.end(), verts, verts + vertCount);
}

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

void setDvar(const char* name, int32_t value) {
  Cbuf_ExecuteText(0, 0, (std::string("set ") + name + " " + std::to_string(value) + "\n").c_str());
}

// The first actor with a client model (-1: none).
int32_t findActor() {
  for (int32_t e = 0; e < 1024; ++e) {
    const ClientEntity* cent = CG_GetEntity(0, e);
    if (cent && cent->currentState.eType == ET_ACTOR && Com_GetClientDObj(e, 0)) return e;
  }
  return -1;
}

// Projects a model mark of half size `radius` at `centre` facing along
// `normal` (horizontal) onto the DObj alone.
Collected projectOnto(const DObj* obj, const ClientEntity* cent, int32_t entityNum, const float* centre,
                      const float* normal, float radius, bool* ok) {
  MarkProjection ctx{};
  std::memcpy(ctx.centre, centre, sizeof(ctx.centre));
  ctx.radius = radius;
  ctx.radiusSq = radius * radius;
  const float axis[3][3] = {{normal[0], normal[1], 0.0f}, {-normal[1], normal[0], 0.0f}, {0.0f, 0.0f, 1.0f}};
  const FxSystem* fx = FX_GetSystem(0);
  PlainMaterial mark;
  R_BeginMarkProjection(&ctx, 1, axis, fx ? fx->camera.viewOffset : nullptr,
                        reinterpret_cast<const Material*>(mark.bytes), true, 0);
  EXPECT_TRUE(R_AddMarkAnimatedModel(&ctx, obj, cent, uint16_t(entityNum)));
  std::vector<MarkTriangle> tris(R_MARK_TRIANGLE_CAPACITY);
  std::vector<MarkVertex> verts(R_MARK_VERTEX_CAPACITY);
  Collected got;
  *ok = R_ProjectMark(&ctx, collect, &got, R_MARK_TRIANGLE_CAPACITY, tris.data(), R_MARK_VERTEX_CAPACITY,
                      verts.data());
  return got;
}

TEST(MarkModelStartup, AMarkOnTheActorsFrontLiesOnItsSurfaceInItsBonesSpace) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    setDvar(TEST_LEVEL_ACTOR_MODEL_DVAR, 1);  // the actor spawns with its body
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    int32_t actor = -1;
    for (int32_t i = 0; i < 200 && (actor = findActor()) < 0; ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_GE(actor, 0) << "the level's actor has a client model";
    // In the player's view, so that the frames pose its skeleton.
    setDvar(TEST_LEVEL_PLACE_ACTOR_DVAR, 1);
    const ClientEntity* cent = CG_GetEntity(0, actor);
    for (int32_t i = 0; i < 200 && (cent->lerpOrigin[0] != TEST_LEVEL_ACTOR_IN_VIEW[0] ||
                                    cent->lerpOrigin[1] != TEST_LEVEL_ACTOR_IN_VIEW[1]);
         ++i)
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_FLOAT_EQ(cent->lerpOrigin[0], TEST_LEVEL_ACTOR_IN_VIEW[0]) << "the level teleported the actor";
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    const DObj* obj = Com_GetClientDObj(actor, 0);
    ASSERT_NE(obj, nullptr);

    // The model's front in the world: the actor's origin, turned by its yaw.
    const float yaw = cent->lerpAngles[1] * float(M_PI / 180.0);
    const float forward[3] = {std::cos(yaw), std::sin(yaw), 0.0f};
    const float radius = 4.0f;
    const float centre[3] = {cent->lerpOrigin[0] + forward[0] * TEST_LEVEL_ACTOR_FRONT_X,
                             cent->lerpOrigin[1] + forward[1] * TEST_LEVEL_ACTOR_FRONT_X,
                             cent->lerpOrigin[2] + 6.0f};
    bool ok = false;
    Collected got = projectOnto(obj, cent, actor, centre, forward, radius, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(got.batches, 1u) << "the mark reached the actor's surface through its bone";
    ASSERT_FALSE(got.tris.empty());
    for (const MarkTriangle& t : got.tris) {
      EXPECT_EQ(t.info.kind, MARK_FRAGMENT_ANIMATED_MODEL);
      EXPECT_EQ(t.info.lighting0, 0u) << "the model's one bone";
      EXPECT_EQ(t.info.owner, uint16_t(actor));
      EXPECT_EQ(t.info.subIndex, 0u) << "the DObj's first model";
    }
    // In the bone's base-pose space: on the quad, inside the mark's square.
    for (const MarkVertex& v : got.verts) {
      EXPECT_NEAR(v.xyz[0], TEST_LEVEL_ACTOR_FRONT_X, 1e-2f);
      EXPECT_LE(std::fabs(v.xyz[1]), radius + 0.5f);
      EXPECT_LE(std::fabs(v.xyz[2] - 6.0f), radius + 0.5f);
    }
    float area = 0.0f;
    for (const MarkTriangle& t : got.tris) {
      const float* a = got.verts[t.indices[0]].xyz;
      const float* b = got.verts[t.indices[1]].xyz;
      const float* c = got.verts[t.indices[2]].xyz;
      area += 0.5f * std::fabs((b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]));
    }
    EXPECT_NEAR(area, 4.0f * radius * radius, 1.0f);

    // The same box projected from inside the model: the quad faces away.
    const float back[3] = {-forward[0], -forward[1], 0.0f};
    got = projectOnto(obj, cent, actor, centre, back, radius, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(got.tris.empty()) << "the quad faces the other way";
  });
}

}  // namespace
