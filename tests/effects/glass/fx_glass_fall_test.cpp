// What happens to shards: the frame's hold decides whether a shard stays,
// hangs on a hinge or falls; falling pieces get a body or take the simple
// path, which the frame update moves, lands and ends; bullets split the
// nearest broken pieces they cross. Physics, traces and effect plays are
// fakes the tests install.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/fx_client_hooks.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_system.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"
#include "support/effects/glass_map_fixture.h"

namespace {

// Sine and cosine of 45 degrees, so a quaternion with two of its parts at S45 has length 1 and
// turns by 90 degrees.
constexpr float S45 = 0.70710678f;
// A pane standing upright: axis rows x, world up, -y.
constexpr float UPRIGHT[4] = {S45, 0.0f, 0.0f, S45};
// A pane facing +x: axis rows -z, y, x.
constexpr float FACING_X[4] = {0.0f, S45, 0.0f, S45};

// What the hooks are told to answer and what they were asked. A test sets the answers before the
// call under test and reads the records after it. gtest builds a new fixture for every test, so
// nothing here carries over.
struct Fakes {
  // Handles start above 0 because 0 is how objCreate reports that no body was made.
  uint64_t nextBody = 100;
  bool refuseBodies = false;
  std::vector<std::string> calls;
  // Arguments of the latest hingeCreate. They have no initial values, so read them after a hinge
  // was made.
  float hingeAnchor[3], hingeAxis[3], hingeLimits[2], hingeFriction;
  std::vector<std::vector<float>> plays;  // origin, then forward row
  // Share of its path a traced piece covers: 1 means nothing was hit, 0.5 is a hit halfway.
  float traceFraction = 1.0f;
  uint8_t traceAllSolid = 0;
  int32_t traces = 0;
};
// The hooks are plain function pointers, so their lambdas cannot capture the fixture and reach its
// fakes through this pointer. It must be set for as long as the hooks are installed.
Fakes* g_fakes = nullptr;

// Fills in the hooks that most tests need and leaves the rest empty, such as objIsAsleep and
// objGetInterpolatedState. A test that needs one of those copies the table with
// FX_GetPhysicsHooks, adds it and installs the copy, which keeps the recording hooks.
void installFakes() {
  FxPhysicsHooks h{};
  h.objCreate = [](int32_t world, const float*, const float*, const float*, const PhysPreset*) -> uint64_t {
    // Recorded before a refusal is decided, so an empty list proves that no body was even asked
    // for.
    g_fakes->calls.push_back("create " + std::to_string(world));
    return g_fakes->refuseBodies ? 0 : g_fakes->nextBody++;
  };
  h.objDestroy = [](int32_t, uint64_t b) { g_fakes->calls.push_back("destroy " + std::to_string(b)); };
  h.objSetAngularVelocity = [](int32_t, uint64_t, const float*) {};
  h.objSetGlassShape = [](int32_t, uint64_t, const GlassSystem*, uint32_t, int32_t) {};
  h.jointDestroy = [](int32_t, uint64_t j) { g_fakes->calls.push_back("unhinge " + std::to_string(j)); };
  h.hingeCreate = [](int32_t, uint64_t, const float* anchor, const float* axis, float friction, float lo,
                     float hi) -> uint64_t {
    std::memcpy(g_fakes->hingeAnchor, anchor, sizeof(g_fakes->hingeAnchor));
    std::memcpy(g_fakes->hingeAxis, axis, sizeof(g_fakes->hingeAxis));
    g_fakes->hingeLimits[0] = lo;
    g_fakes->hingeLimits[1] = hi;
    g_fakes->hingeFriction = friction;
    g_fakes->calls.push_back("hinge");
    // Far from the body handles, which count up from 100, so a mix-up of joint and body would show
    // in the checks.
    return 900;
  };
  FX_SetPhysicsHooks(&h);
  FxClientGameHooks c{};
  c.elemTrace = [](int32_t, const float*, const float*, const float*, const float*, uint32_t mask,
                   FxElemTraceResult* out) {
    // Checked on each trace, so a trace with another content mask fails whichever test caused it.
    EXPECT_EQ(mask, 42000529u);
    ++g_fakes->traces;
    *out = FxElemTraceResult{};
    out->fraction = g_fakes->traceFraction;
    out->allSolid = g_fakes->traceAllSolid;
    // Hits report a floor facing +z, which the landing test expects back as the effect's forward
    // row.
    out->normal[2] = 1.0f;
  };
  FX_SetClientGameHooks(&c);
  Glass_SetEffectPlayHook([](const FxEffectDef*, const float* origin, const float (*axis)[3], bool) {
    // Six numbers for a play: 0 to 2 are the origin and 3 to 5 the forward row, so index 5 is the
    // forward z.
    g_fakes->plays.push_back({origin[0], origin[1], origin[2], axis[0][0], axis[0][1], axis[0][2]});
  });
}

// Stands in for the splitting code: it fills a split context by hand, and the tests pass it to
// Glass_DecideShardFall with shards they made themselves. Pane 0 is the parent of those shards and
// stays live beside them.
class GlassFall : public ::testing::Test {
 protected:
  GlassMapFixture m{1, 64, 4096};
  Fakes fakes;
  alignas(16) uint8_t effectBlock[4096] = {};  // stands for the effects the definition names
  std::unique_ptr<GlassSplitContext> ctx = std::make_unique<GlassSplitContext>();

  void SetUp() override {
    g_fakes = &fakes;
    installFakes();
    // One zeroed block serves as every effect and as the preset. The fakes ignore these pointers;
    // what counts is that they are not null, since a definition without a shard preset gets no
    // bodies.
    m.defs[0].landingEffect = reinterpret_cast<const FxEffectDef*>(effectBlock);
    m.defs[0].shardPhysPreset = reinterpret_cast<const PhysPreset*>(effectBlock);
    m.defs[0].smallShatterEffect = reinterpret_cast<const FxEffectDef*>(effectBlock);
    m.defs[0].largeShatterEffect = reinterpret_cast<const FxEffectDef*>(effectBlock);
    m.makeRectangle(0, 16.0f, 16.0f);
    Glass_StartWith(&m.gs, "mp_test");
    // The base of the expected fall times. It must not be 0, because a shard decided at glass time
    // 0 is freed at once.
    m.gs.time = 1000;
    // Has to come before the fields below are set. It leaves the impulse and impact point at zero
    // and hasViewOrigin false, so a test fills in just what it is about.
    std::memset(static_cast<void*>(ctx.get()), 0, sizeof(GlassSplitContext));
    ctx->system = &m.gs;
    ctx->slot = 0;
    // A copy: a test that sets GLASS_PIECE_FALLING here makes the shards' parent count as falling
    // without touching pane 0 itself.
    ctx->state = m.gs.states[0];
    Glass_AxisFromOrientation(UPRIGHT, ctx->axis);
    // Goes into the radial push, which is divided by twice this radius, so by 64.
    ctx->firstRadius = 32.0f;
    ctx->side = 1.0f;
  }
  void TearDown() override {
    Glass_SetEffectPlayHook(nullptr);
    // Shut down while the hooks and g_fakes are still in place, so that a body or hinge it gives
    // up is reported to live fakes. g_fakes is cleared last, since the hooks read through it.
    Glass_Shutdown();
    FX_SetPhysicsHooks(nullptr);
    FX_SetClientGameHooks(nullptr);
    g_fakes = nullptr;
  }

  // A broken square shard (side in world units) at origin, its outline
  // clockwise from the lower left, edges left, top, right, bottom.
  uint32_t shard(const float* origin, float side, const float* quat, uint32_t support = 0, float radius = 0.0f) {
    const uint32_t slot = Glass_AllocPiece(4, 0, 0, 0);
    EXPECT_NE(slot, GLASS_NO_PIECE);
    GlassPiecePlace& p = m.gs.places[slot];
    std::memcpy(p.orientation, quat, sizeof(p.orientation));
    std::memcpy(p.origin, origin, sizeof(p.origin));
    // The default lies just above half the diagonal (side 8: 5.658 against 5.657). A given radius
    // changes how heavily the shard weighs on its hold without changing its outline.
    p.radius = radius > 0.0f ? radius : side * 0.7072f;
    GlassPieceState& s = m.gs.states[slot];
    s.flags = GLASS_PIECE_BROKEN;
    s.supportMask = support;
    // Both faces count, so side 8 gives 128 and side 16 gives 512, the areas the size scale is
    // tested with.
    s.area = 2.0f * side * side;
    m.gs.halfThickness[slot] = 0.5f;
    m.gs.motions[slot] = GlassPieceMotion{};
    // Set by hand because "not falling" has a marker of its own, which the tests compare with;
    // other values are times in ms.
    m.gs.motions[slot].fallTime = GLASS_NOT_FALLING;
    // Half the side in packed units, 32 to a world unit: side 8 gives 128, which is 4 world units.
    const int32_t h = int32_t(side * 16.0f);
    // Edge k runs from corner k to the next one, and its support bit is 0x80000000 >> k.
    // Reordering the corners would make the support masks name other edges.
    const int32_t corners[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
    for (uint32_t k = 0; k < 4; ++k) m.gs.geoData[s.geoDataStart + k] = Glass_PackPoint(corners[k][0], corners[k][1]);
    return slot;
  }
  // Counts pane 0 too, so the result is at least 1 while the pane is whole.
  uint32_t liveCount() const {
    uint32_t n = 0;
    for (uint32_t s = 0; s < m.gs.pieceLimit; ++s) n += Glass_IsSlotLive(&m.gs, s);
    return n;
  }
  // Moves the effects clock first, because the glass update takes its new time from it. The step
  // is then the span from m.gs.time to msec.
  void frameAt(int32_t msec) {
    FX_GetSystem(0)->msecNow = msec;
    Glass_FrameUpdate(0);
  }
};

constexpr uint32_t BOTTOM_EDGE = 0x80000000u >> 3;

TEST_F(GlassFall, TheFramesHoldOnABottomEdgeDecidesBetweenStayingAndAHingedFall) {
  // An 8-unit shard held along its whole bottom edge: the hold sums 8, so
  // the ratio is (radius / 8)^2; the fall delay eases from 0.9 s at ratio
  // 1.5 to 0.2 s at ratio 3.
  struct Case {
    // Ratios by radius: 8 gives 1 and 9.7 gives 1.47, both under 1.5, so the shard stays; 12 gives
    // 2.25 and 16 gives 4, so it falls.
    float radius;
    bool stays;
    // The easing is not linear. Ratio 2.25 is halfway from 1.5 to 3, where a straight line would
    // give 550 ms; 375 is 900 - 700 x 0.75, with 0.75 = 1 - 0.5 x 0.5. Ratio 4 is past the end and
    // stays at 200.
    uint32_t delayMs;
  } cases[] = {{8.0f, true, 0}, {9.7f, true, 0}, {12.0f, false, 375}, {16.0f, false, 200}};
  for (const Case& c : cases) {
    const float at[3] = {0.0f, 0.0f, 100.0f};
    const uint32_t slot = shard(at, 8.0f, UPRIGHT, BOTTOM_EDGE, c.radius);
    fakes.calls.clear();
    Glass_DecideShardFall(ctx.get(), slot, 0);
    const GlassPieceMotion& mo = m.gs.motions[slot];
    if (c.stays) {
      EXPECT_EQ(mo.fallTime, GLASS_NOT_FALLING) << c.radius;
      EXPECT_EQ(mo.physicsObject, 0u) << c.radius;
      EXPECT_EQ(m.gs.states[slot].supportMask, BOTTOM_EDGE) << c.radius;
    } else {
      EXPECT_EQ(mo.fallTime, 1000u + c.delayMs) << c.radius;
      EXPECT_NE(mo.physicsObject, 0u) << c.radius;
      EXPECT_EQ(mo.hingeJoint, 900u) << c.radius;
      // A hinged shard gives up its support at once, although the hinge still carries it until the
      // fall time.
      EXPECT_EQ(m.gs.states[slot].supportMask, 0u);
      // The hinge runs along the held bottom edge, at its lower end vertices.
      EXPECT_NEAR(std::fabs(fakes.hingeAxis[0]), 1.0f, 1e-5f);
      // The shard's centre is at z 100 and its half side is 4, so the held edge lies at 96. The
      // axis check above takes the absolute value because either direction along the edge will do.
      EXPECT_NEAR(fakes.hingeAnchor[2], 96.0f, 1e-4f);
      EXPECT_FLOAT_EQ(fakes.hingeLimits[0], -0.7853982f);
      EXPECT_FLOAT_EQ(fakes.hingeLimits[1], 0.7853982f);
      EXPECT_FLOAT_EQ(fakes.hingeFriction, 50.0f);
    }
    Glass_FreePiece(slot);
  }
}

TEST_F(GlassFall, AHingedShardIsReleasedWhenItsFallTimeComes) {
  const float at[3] = {0.0f, 0.0f, 100.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT, BOTTOM_EDGE, 16.0f);
  // Radius 16 gives the shortest delay, 200 ms, so the fall time is 1000 + 200 = 1200.
  Glass_DecideShardFall(ctx.get(), slot, 0);
  ASSERT_EQ(m.gs.motions[slot].hingeJoint, 900u);
  FxPhysicsHooks h = FX_GetPhysicsHooks();
  h.objGetInterpolatedState = [](int32_t, uint64_t, float* pos, float* quat) {
    pos[0] = 0.0f;
    pos[1] = 0.0f;
    pos[2] = 99.0f;
    std::memcpy(quat, UPRIGHT, sizeof(UPRIGHT));
  };
  FX_SetPhysicsHooks(&h);
  m.gs.time = 1100;
  frameAt(1150);  // before the fall time: still hinged
  EXPECT_EQ(m.gs.motions[slot].hingeJoint, 900u);
  EXPECT_TRUE(m.gs.states[slot].flags & GLASS_PIECE_FALLING);
  // Exactly the fall time: the release includes this moment. The joint goes, while the body and
  // the place read from it remain.
  frameAt(1200);
  EXPECT_EQ(m.gs.motions[slot].hingeJoint, 0u);
  EXPECT_EQ(m.gs.motions[slot].fallTime, GLASS_NOT_FALLING) << "a falling piece keeps its body";
  EXPECT_NE(m.gs.motions[slot].physicsObject, 0u);
  EXPECT_FLOAT_EQ(m.gs.places[slot].origin[2], 99.0f);
}

TEST_F(GlassFall, AZeroImpulseShatterSpinsAtMostOneAndAHalfSizeScalesWithoutAPush) {
  // Area 512: size scale 0.5. A far viewer keeps every body away, so the
  // launch velocities land in the motion record.
  ctx->hasViewOrigin = true;
  ctx->viewOrigin[0] = 5000.0f;
  // The scale shrinks as the area grows and is held between 0.25 and 1, so tiny shards get no
  // extra speed and huge ones still get some.
  EXPECT_FLOAT_EQ(Glass_SizeScale(512.0f), 0.5f);
  EXPECT_FLOAT_EQ(Glass_SizeScale(10.0f), 1.0f);
  EXPECT_FLOAT_EQ(Glass_SizeScale(1.0e6f), 0.25f);
  float maxSpin = 0.0f;
  for (int i = 0; i < 40; ++i) {
    const float at[3] = {float(i), 0.0f, 50.0f};
    const uint32_t slot = shard(at, 16.0f, UPRIGHT);
    Glass_DecideShardFall(ctx.get(), slot, 0);
    const GlassPieceMotion& mo = m.gs.motions[slot];
    ASSERT_TRUE(m.gs.states[slot].flags & GLASS_PIECE_SIMPLE_FALL);
    for (int k = 0; k < 3; ++k) {
      // Exactly zero is expected although the shards lie away from the impact point at the origin:
      // without an impulse there is no speed for the radial push to scale.
      EXPECT_EQ(mo.linearVelocity[k], 0.0f) << "no radial push";
      EXPECT_LE(std::fabs(mo.angularVelocity[k]), 1.5f * 0.5f);
      maxSpin = std::max(maxSpin, std::fabs(mo.angularVelocity[k]));
    }
    Glass_FreePiece(slot);
  }
  // Forty shards give 120 components. This guards against a spin that stays at or near zero, which
  // the upper bound alone would accept.
  EXPECT_GT(maxSpin, 0.3f) << "the spin is drawn";
}

TEST_F(GlassFall, AnImpulsePushesShardsAlongItAndAwayFromTheImpact) {
  ctx->impulse[1] = -1.0f;
  ctx->impactWorld[2] = 50.0f;
  ctx->hasViewOrigin = true;
  ctx->viewOrigin[0] = 5000.0f;
  const float at[3] = {10.0f, 0.0f, 50.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT);  // area 128: scale 1
  Glass_DecideShardFall(ctx.get(), slot, 0);
  const float* v = m.gs.motions[slot].linearVelocity;
  // speed in 200..400; radial push (origin - impact) x speed / (2 x 32).
  EXPECT_LE(v[1], -200.0f);
  EXPECT_GE(v[1], -400.0f);
  // The shard is 10 units from the impact along x, so a speed of 320 would give 320 x 10 / 64 = 50
  // sideways. The speed is drawn at random, so it is taken back from v[1].
  EXPECT_NEAR(v[0], -v[1] * 10.0f / 64.0f, 1e-3f);
}

TEST_F(GlassFall, AShardBeyondThePhysicsDistanceNeverGetsABody) {
  // Falling (its parent fell) and held weakly: near, both get a body; past
  // glass_physics_maxdist neither does.
  ctx->state.flags |= GLASS_PIECE_FALLING;
  for (const float viewX : {100.0f, 2000.0f}) {
    ctx->hasViewOrigin = true;
    ctx->viewOrigin[0] = viewX;
    const float at[3] = {0.0f, 0.0f, 100.0f};
    const uint32_t loose = shard(at, 8.0f, UPRIGHT);
    // Ratio 4 on its bottom edge, so near the viewer this one falls on a hinge while the loose one
    // falls freely.
    const uint32_t held = shard(at, 8.0f, UPRIGHT, BOTTOM_EDGE, 16.0f);
    fakes.calls.clear();
    Glass_DecideShardFall(ctx.get(), loose, 0);
    Glass_DecideShardFall(ctx.get(), held, 0);
    // The two viewers stand on either side of 512, at 100 and 2000.
    const bool far = viewX > 512.0f;
    for (const uint32_t s : {loose, held}) {
      EXPECT_EQ(m.gs.motions[s].physicsObject != 0, !far) << viewX;
      EXPECT_EQ((m.gs.states[s].flags & GLASS_PIECE_FAR) != 0, far) << viewX;
      EXPECT_EQ((m.gs.states[s].flags & GLASS_PIECE_SIMPLE_FALL) != 0, far) << viewX;
    }
    if (far) {
      EXPECT_TRUE(fakes.calls.empty());
    }
    Glass_FreePiece(loose);
    Glass_FreePiece(held);
  }
}

TEST_F(GlassFall, ABodyThatCannotBeMadeLeavesThePieceOnTheSimplePath) {
  fakes.refuseBodies = true;
  ctx->state.flags |= GLASS_PIECE_FALLING;
  const float at[3] = {0.0f, 0.0f, 100.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT);
  Glass_DecideShardFall(ctx.get(), slot, 0);
  EXPECT_EQ(m.gs.motions[slot].physicsObject, 0u);
  EXPECT_TRUE(m.gs.states[slot].flags & GLASS_PIECE_SIMPLE_FALL);
  // The simple path is computed from its start time, so a refused body must leave a real time
  // here, not the marker for not falling.
  EXPECT_EQ(m.gs.motions[slot].fallTime, 1000u);
}

TEST_F(GlassFall, ADefinitionWithoutAShardPresetSendsFallingPiecesOnTheSimplePath) {
  m.gs.defs[0].shardPhysPreset = nullptr;  // the running system's definitions
  ctx->state.flags |= GLASS_PIECE_FALLING;
  const float at[3] = {0.0f, 0.0f, 100.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT);
  fakes.calls.clear();
  Glass_DecideShardFall(ctx.get(), slot, 0);
  EXPECT_TRUE(fakes.calls.empty()) << "no body is asked for";
  EXPECT_TRUE(m.gs.states[slot].flags & GLASS_PIECE_SIMPLE_FALL);
}

TEST_F(GlassFall, AShardMadeAtGlassTimeZeroIsFreedAtOnce) {
  m.gs.time = 0;
  const float at[3] = {0.0f, 0.0f, 100.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT);
  // The call may free the slot it is given, so a caller has to check that the slot is live before
  // using it again.
  Glass_DecideShardFall(ctx.get(), slot, 0);
  EXPECT_FALSE(Glass_IsSlotLive(&m.gs, slot));
}

TEST_F(GlassFall, ASimplePathPieceFliesABallisticCurveAndEndsAfterTheSimpleDuration) {
  fakes.refuseBodies = true;  // every fall takes the simple path
  const float at[3] = {0.0f, 0.0f, 100.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT);
  const float v[3] = {10.0f, 0.0f, 0.0f}, w[3] = {0.0f, 0.0f, 0.0f};
  m.gs.time = 1000;
  Glass_StartFall(&m.gs, slot, v, w);
  ASSERT_TRUE(m.gs.states[slot].flags & GLASS_PIECE_SIMPLE_FALL);
  frameAt(1100);
  // x by v dt; z by -g (midpoint 1050 - 1000) / 1000 x dt = -800 x 0.05 x 0.1.
  EXPECT_NEAR(m.gs.places[slot].origin[0], 1.0f, 1e-4f);
  EXPECT_NEAR(m.gs.places[slot].origin[2], 96.0f, 1e-3f);
  EXPECT_GT(fakes.traces, 0);
  // The piece has flown 5000 ms since 1000. The limit is exceeded only past that, so 6000 keeps it
  // and 6001 ends it.
  frameAt(6000);
  EXPECT_TRUE(Glass_IsSlotLive(&m.gs, slot)) << "exactly the simple duration: still flying";
  frameAt(6001);
  EXPECT_FALSE(Glass_IsSlotLive(&m.gs, slot));
  // The frame gave the ended piece's geometry back.
  EXPECT_EQ(m.gs.needToCompact, 0);
  // Adds up the geometry of the live pieces, pane 0 included. Equality with geoDataCount shows
  // that the ended piece left no gap in the shared store.
  uint32_t units = 0;
  for (uint32_t s = 0; s < m.gs.pieceLimit; ++s)
    if (Glass_IsSlotLive(&m.gs, s)) units += Glass_PieceUnits(m.gs.states[s]);
  EXPECT_EQ(m.gs.geoDataCount, units);
  EXPECT_TRUE(fakes.plays.empty());
}

TEST_F(GlassFall, EveryFourthLandingPlaysItsEffectAtAQuarterChance) {
  fakes.refuseBodies = true;  // every fall takes the simple path
  // Eight pieces fall from 1000; their traces at 1300..1400 hit halfway.
  std::vector<uint32_t> slots;
  for (int i = 0; i < 8; ++i) {
    const float at[3] = {float(20 * i), 0.0f, 100.0f};
    slots.push_back(shard(at, 8.0f, UPRIGHT));
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    Glass_StartFall(&m.gs, slots.back(), zero, zero);
  }
  m.gs.fxChanceAccum = 0.0f;
  fakes.traceFraction = 1.0f;
  // A frame without a hit first, so the landings come 400 ms into the fall. A landing after 150 ms
  // would end the piece without an effect.
  frameAt(1300);
  fakes.traceFraction = 0.5f;
  frameAt(1400);
  for (const uint32_t s : slots) EXPECT_FALSE(Glass_IsSlotLive(&m.gs, s));
  // Each landing adds 0.25 to the accumulator and a play takes 1 away: eight landings make 2, so
  // two plays and nothing left over.
  ASSERT_EQ(fakes.plays.size(), 2u);
  // At the hit point, facing the hit normal.
  EXPECT_FLOAT_EQ(fakes.plays[0][5], 1.0f);
  EXPECT_FLOAT_EQ(m.gs.fxChanceAccum, 0.0f);
}

TEST_F(GlassFall, EarlyOrAllSolidLandingsEndThePieceWithoutAnEffect) {
  fakes.refuseBodies = true;  // every fall takes the simple path
  // At 150 ms into the fall a normal hit frees the piece, but an all-solid trace lets it fly on.
  // At 400 ms an all-solid trace frees it too. None of the three plays an effect.
  struct Case {
    int32_t now;
    uint8_t allSolid;
    bool freed;
  } cases[] = {{1150, 0, true}, {1150, 1, false}, {1400, 1, true}};
  for (const Case& c : cases) {
    const float at[3] = {0.0f, 0.0f, 100.0f};
    const uint32_t slot = shard(at, 8.0f, UPRIGHT);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    m.gs.time = 1000;
    Glass_StartFall(&m.gs, slot, zero, zero);
    // Close enough to 1 that one counted landing would play (0.9 + 0.25). An unchanged 0.9
    // afterwards shows that the landing was not counted at all.
    m.gs.fxChanceAccum = 0.9f;
    fakes.traceFraction = 0.5f;
    fakes.traceAllSolid = c.allSolid;
    fakes.plays.clear();
    frameAt(c.now);
    EXPECT_EQ(!Glass_IsSlotLive(&m.gs, slot), c.freed) << c.now << " " << int(c.allSolid);
    EXPECT_TRUE(fakes.plays.empty());
    EXPECT_FLOAT_EQ(m.gs.fxChanceAccum, 0.9f);
    Glass_FreePiece(slot);
  }
}

TEST_F(GlassFall, TheForceFlagPlaysTheLandingEffectEvenEarly) {
  fakes.refuseBodies = true;  // every fall takes the simple path
  const float at[3] = {0.0f, 0.0f, 100.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  Glass_StartFall(&m.gs, slot, zero, zero);
  m.gs.states[slot].flags |= GLASS_PIECE_FORCE_LANDING_FX;
  fakes.traceFraction = 0.5f;
  // The same 150 ms at which an unforced landing ends silently.
  frameAt(1150);
  EXPECT_FALSE(Glass_IsSlotLive(&m.gs, slot));
  EXPECT_EQ(fakes.plays.size(), 1u);
}

TEST_F(GlassFall, ARestingBodyLinksItsPieceWhereItLiesAndDropsTheBody) {
  FxPhysicsHooks h = FX_GetPhysicsHooks();
  h.objIsAsleep = [](int32_t, uint64_t) { return true; };
  h.objGetInterpolatedState = [](int32_t, uint64_t, float* pos, float* quat) {
    pos[0] = 5.0f;
    pos[1] = 6.0f;
    pos[2] = 1.0f;
    std::memcpy(quat, FACING_X, sizeof(FACING_X));
  };
  FX_SetPhysicsHooks(&h);
  const float at[3] = {0.0f, 0.0f, 100.0f};
  const uint32_t slot = shard(at, 8.0f, UPRIGHT);
  m.gs.states[slot].flags |= GLASS_PIECE_FALLING;
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  Glass_StartFall(&m.gs, slot, zero, zero);
  ASSERT_NE(m.gs.motions[slot].physicsObject, 0u);
  frameAt(1100);
  ASSERT_TRUE(Glass_IsSlotLive(&m.gs, slot));
  // The body is given up once it sleeps, so from here on the piece's own place record is what says
  // where it lies.
  EXPECT_EQ(m.gs.motions[slot].physicsObject, 0u);
  EXPECT_TRUE(m.gs.states[slot].flags & GLASS_PIECE_SETTLED);
  EXPECT_FLOAT_EQ(m.gs.places[slot].origin[2], 1.0f);
  // A second frame without a body must neither move the piece nor time it out.
  frameAt(1200);
  EXPECT_TRUE(Glass_IsSlotLive(&m.gs, slot)) << "a settled piece stays";
  EXPECT_FLOAT_EQ(m.gs.places[slot].origin[0], 5.0f);
}

// ---- bullets ----

TEST_F(GlassFall, ABulletAcrossSixShardsSplitsOnlyTheFourNearest) {
  // Six broken panes facing +x at x = 60, 50, ..., 10 (the farthest in
  // the lowest slots), and an intact pane beyond them.
  std::vector<uint32_t> slots;
  // Farthest first on purpose: taking the first four hits in slot order would split the wrong
  // panes, so the choice has to go by distance along the bullet.
  for (int i = 6; i >= 1; --i) {
    const float at[3] = {10.0f * float(i), 0.0f, 0.0f};
    slots.push_back(shard(at, 8.0f, FACING_X));
  }
  std::memcpy(m.gs.places[0].orientation, FACING_X, sizeof(FACING_X));
  m.gs.places[0].origin[0] = 95.0f;
  // The pane was moved by hand after start-up, so it is linked again for searches to find it at x
  // = 95.
  Glass_LinkPiece(0);
  const GlassPieceState intactBefore = m.gs.states[0];
  const float start[3] = {0.0f, 0.5f, 0.3f}, end[3] = {100.0f, 0.5f, 0.3f};
  Glass_BulletHit(&m.gs, start, end, 1.0f);
  // slots[0], slots[1]: x = 60, 50 (untouched); the others split and freed.
  for (uint32_t k = 0; k < 6; ++k) {
    const bool nearest = k >= 2;
    // A live slot alone proves nothing, since a freed one can be reused by a new shard. The four
    // corners and the exact origin together identify the untouched pane.
    const bool sameGeometry = Glass_IsSlotLive(&m.gs, slots[k]) && m.gs.states[slots[k]].outlineCount == 4 &&
                              m.gs.places[slots[k]].origin[0] == 10.0f * float(6 - k);
    EXPECT_EQ(sameGeometry, !nearest) << "pane at x = " << 10 * (6 - k);
  }
  EXPECT_TRUE(Glass_IsSlotLive(&m.gs, 0));
  EXPECT_EQ(m.gs.states[0].flags, intactBefore.flags) << "intact panes are not split here";
  // Three are the intact pane and the two far shards. More than four others means that the four
  // splits left more pieces than they took.
  EXPECT_GT(liveCount(), 3u + 4u) << "the split pieces left shards";
  // A bullet through the intact pane alone leaves it whole.
  const uint32_t live = liveCount();
  // Starts at x = 90, beyond the broken panes, so that the intact one at 95 is the sole candidate.
  const float s2[3] = {90.0f, 0.5f, 0.3f}, e2[3] = {100.0f, 0.5f, 0.3f};
  Glass_BulletHit(&m.gs, s2, e2, 1.0f);
  EXPECT_EQ(liveCount(), live);
  EXPECT_EQ(m.gs.states[0].flags, intactBefore.flags);
}

TEST_F(GlassFall, ABulletAlongAPanesPlaneOrOffItsOutlineLeavesItAlone) {
  const float at[3] = {20.0f, 0.0f, 0.0f};
  // The outline reaches 4 units from the centre, so the bullet at y = 6 passes beside it.
  const uint32_t slot = shard(at, 8.0f, FACING_X);
  const uint32_t before = liveCount();
  struct Case {
    float start[3], end[3];
  } cases[] = {
      {{20.0f, -50.0f, 0.0f}, {20.0f, 50.0f, 0.0f}},  // in the pane's plane: |dot| < 0.001
      {{0.0f, 6.0f, 0.0f}, {40.0f, 6.0f, 0.0f}},      // through the plane beside the outline
      {{0.0f, 0.0f, 0.0f}, {15.0f, 0.0f, 0.0f}},      // ends before the pane
  };
  for (const Case& c : cases) {
    Glass_BulletHit(&m.gs, c.start, c.end, 1.0f);
    EXPECT_TRUE(Glass_IsSlotLive(&m.gs, slot));
    EXPECT_EQ(liveCount(), before);
  }
}

TEST_F(GlassFall, PointsInPiecesCountTheOutlineAndTheHoles) {
  // A 16-unit square with a free square hole about (4, 4) and a triangle
  // hole attached at the lower-left corner.
  const uint32_t slot = Glass_AllocPiece(4, 5 + 3, 0, 0);
  // The hole data follows the outline in the same block: a header and four corners for the free
  // hole, a header and two for the attached one.
  ASSERT_NE(slot, GLASS_NO_PIECE);
  GlassPieceState& s = m.gs.states[slot];
  uint32_t* g = m.gs.geoData + s.geoDataStart;
  const int32_t h = 8 * 32;
  const uint32_t outline[4] = {Glass_PackPoint(-h, -h), Glass_PackPoint(-h, h), Glass_PackPoint(h, h),
                               Glass_PackPoint(h, -h)};
  std::memcpy(g, outline, sizeof(outline));
  // A hole header holds its point count in the low half and the outline vertex it hangs on in the
  // high half; 255 there stands for a free hole.
  g[4] = 4u | 255u << 16;
  g[5] = Glass_PackPoint(96, 96);
  g[6] = Glass_PackPoint(160, 96);
  g[7] = Glass_PackPoint(160, 160);
  g[8] = Glass_PackPoint(96, 160);
  g[9] = 2u | 0u << 16;  // attached at vertex 0 (-8, -8)
  // Two points are enough, because outline vertex 0 is the triangle's third corner.
  g[10] = Glass_PackPoint(-h + 96, -h);
  g[11] = Glass_PackPoint(-h, -h + 96);
  struct Case {
    // Packed units. The square hole spans 96 to 160, so 128 is in it and 200 is past it. The
    // corner hole has legs of 96: offsets 16 + 16 = 32 fall inside it, while 80 + 80 = 160 are
    // beyond its slanted side and in the glass again.
    int32_t x, y;
    bool inside;
  } cases[] = {{0, 0, true},           {128, 128, false},      {200, 200, true},     {-h + 16, -h + 16, false},
               {-h + 80, -h + 80, true}, {h + 10, 0, false},   {0, -h - 1, false}};
  for (const Case& c : cases) EXPECT_EQ(Glass_PointInPiece(&m.gs, slot, c.x, c.y), c.inside) << c.x << " " << c.y;
}

}  // namespace
