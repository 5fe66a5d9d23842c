// Impact-mark projection through the engine's start-up on the test level:
// a mark against the inside of the level's +x wall gets fragments lying on
// that wall's face, taken from the world geometry the level's map holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_mark_projection.h"
#include "renderer/front/r_sphere_query.h"
#include "renderer/front/r_world.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

// Stands in for a material through a cast: 480 zeroed bytes, so no mark flag or surface type is
// set to narrow which surfaces the mark accepts.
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
  // Indices are appended as they come, counted from the batch's own first vertex, so they match
  // the joined vertex list only while there is a single batch. The test asserts that before it
  // uses them.
  c->tris.insert(c->tris.end(), tris, tris + triCount);
  c->verts.insert(c->verts.end(), verts, verts + vertCount);
}

TEST(MarkProjectionStartup, AMarkOnTheLevelsWallLiesOnItsFace) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    // Time moves only by the explicit 50 ms steps, so each frame has a fixed length.
    for (int i = 0; i < 3; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    SV_WaitServer();
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_NE(world->vertices, nullptr);
    // The renderer world's +x wall: the last cell's far side.
    const float wallX = -0.5f * TEST_LEVEL_WORLD_CELL_SIZE + TEST_LEVEL_WORLD_CELLS * TEST_LEVEL_WORLD_CELL_SIZE;
    const float radius = 8.0f;
    // One bit per entry, 32 to a word. The extra word holds the remainder (33 entries need two
    // words) and keeps the buffer non-empty for a count of zero.
    std::vector<uint32_t> surfaceBits(world->statics.surfaceEntryCount / 32 + 1, 0);
    std::vector<uint32_t> modelBits(world->statics.staticModelCount / 32 + 1, 0);
    MarkProjection ctx{};
    // Two units inside the wall with a half size of 8, so the box spans wallX - 10 to wallX + 6
    // and the wall's plane cuts through it.
    ctx.centre[0] = wallX - 2.0f;
    ctx.centre[1] = 10.0f;
    ctx.centre[2] = 0.5f * TEST_LEVEL_WALL_HEIGHT;
    ctx.radius = radius;
    ctx.radiusSq = radius * radius;
    GfxSphereQuery query{};
    query.surfaceEntryBits = surfaceBits.data();
    query.staticModelBits = modelBits.data();
    std::memcpy(query.centre, ctx.centre, sizeof(query.centre));
    query.radius = radius;
    query.radiusSq = radius * radius;
    R_SphereQueryWorld(&query);
    // The projection reads the same words the sphere query has just filled, so the query has to
    // run first and the vector has to outlive the projection.
    ctx.worldSurfaceBits = surfaceBits.data();
    const float axis[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // away from the wall, into the room
    PlainMaterial mark;
    R_BeginMarkProjection(&ctx, 0, axis, nullptr, reinterpret_cast<const Material*>(mark.bytes), true, 0);
    std::vector<MarkTriangle> tris(R_MARK_TRIANGLE_CAPACITY);
    std::vector<MarkVertex> verts(R_MARK_VERTEX_CAPACITY);
    Collected got;
    // True alone does not prove a hit, since a mark that finds no surface also succeeds. The batch
    // and triangle checks below cover that.
    ASSERT_TRUE(R_ProjectMark(&ctx, collect, &got, R_MARK_TRIANGLE_CAPACITY, tris.data(), R_MARK_VERTEX_CAPACITY,
                              verts.data()));
    ASSERT_EQ(got.batches, 1u);
    ASSERT_FALSE(got.tris.empty());
    for (const MarkTriangle& t : got.tris) EXPECT_EQ(t.info.kind, MARK_FRAGMENT_WORLD);
    for (const MarkVertex& v : got.verts) {
      EXPECT_NEAR(v.xyz[0], wallX, 1e-3f);
      // The clipper keeps corners up to half a unit outside a plane, hence 8.5 rather than 8.
      EXPECT_LE(std::fabs(v.xyz[1] - ctx.centre[1]), radius + 0.5f);
      EXPECT_LE(std::fabs(v.xyz[2] - ctx.centre[2]), radius + 0.5f);
    }
    // The fragments cover the box's square on the wall.
    float area = 0.0f;
    for (const MarkTriangle& t : got.tris) {
      const float* a = got.verts[t.indices[0]].xyz;
      const float* b = got.verts[t.indices[1]].xyz;
      const float* c = got.verts[t.indices[2]].xyz;
      // Half the x component of the edges' cross product, which is the full area because the wall
      // is perpendicular to x. The absolute value makes winding irrelevant.
      area += 0.5f * std::fabs((b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]));
    }
    // The square is 16 units on a side, so 256 in area. A gap or an overlap between fragments
    // larger than one square unit shows up here.
    EXPECT_NEAR(area, 4.0f * radius * radius, 1.0f);
  });
}

}  // namespace
