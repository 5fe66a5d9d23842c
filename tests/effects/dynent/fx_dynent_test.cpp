// The client's dynamic entities over a small list of their own: explosions
// by distance and count, bullets (explosive, another player's), damage and
// breaking, sleeping objects near and far from the viewer, the tree's links
// and the records' layout. Physics and the client game are small fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/dynent/fx_dynent.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "support/effects/fx_pending_requests.h"

namespace {

// Shared by traceBox and the modelBounds hook, so the traced box and the bounds the tree is given
// agree. Changing it shifts the worked numbers in the tests, such as the face at x = 92 of a
// dynent at x = 100.
constexpr float MODEL_HALF = 8.0f;  // every test model is a box of ±8
// Equal to the half side, not the 13.86 of the box's corner. Along an axis the sphere and the box
// face then lie at the same distance: a dynent at x = 18 has its surface 10 units from the origin
// by either measure.
constexpr float MODEL_RADIUS = 8.0f;
// Serves both as the definitions' contents and as the model's flags. It has to share a bit with
// DYNENT_CONTENTS_MASK, or the queries and traces in these tests would find nothing.
constexpr uint32_t SOLID = 1;

// ---- fake physics -----------------------------------------------------------------

struct Body {
  // Tests write origin and asleep to play the simulation's part. The impulse is a running sum and
  // pushes counts the calls behind it; bullet impacts have a counter of their own, so the two
  // kinds of push can be told apart.
  float origin[3];
  float impulse[3];
  int32_t pushes;
  int32_t bulletPushes;
  bool asleep;
  bool alive;
};
// Destroying a body only clears its alive flag, so a test can still look at it afterwards. Looking
// up an unknown handle with [] adds an entry, which makes a growing size the sign that a stray
// handle was used.
std::map<uint64_t, Body> g_bodies;
// Starts at 1 because a physObj of 0 means that a dynent has no body.
uint64_t g_nextHandle = 1;

// The hooks capture nothing, so whatever they record goes to g_bodies, where the tests read it
// back. A test that needs more hooks starts from this set and adds or replaces single entries.
FxPhysicsHooks fakePhysics() {
  FxPhysicsHooks h{};
  h.objCreate = [](int32_t world, const float* position, const float*, const float*, const PhysPreset*) -> uint64_t {
    EXPECT_EQ(world, DYNENT_PHYSICS_WORLD);
    Body b{};
    // The start position is the one creation argument that is kept. The new body is awake and has
    // no pushes, so any push counted later came after its creation.
    std::memcpy(b.origin, position, sizeof(b.origin));
    b.alive = true;
    g_bodies[g_nextHandle] = b;
    return g_nextHandle++;
  };
  h.objDestroy = [](int32_t, uint64_t handle) { g_bodies[handle].alive = false; };
  h.objGetInterpolatedState = [](int32_t, uint64_t handle, float* origin, float*) {
    // Writes the position alone; the second output is left as the caller passed it.
    std::memcpy(origin, g_bodies[handle].origin, 3 * sizeof(float));
  };
  h.objIsAsleep = [](int32_t, uint64_t handle) { return g_bodies[handle].asleep; };
  h.objAddImpulse = [](int32_t, uint64_t handle, const float*, const float* impulse) {
    Body& b = g_bodies[handle];
    // Summed rather than overwritten, so a test sees the total of every push since the body was
    // made.
    for (int i = 0; i < 3; ++i) b.impulse[i] += impulse[i];
    ++b.pushes;
  };
  h.objBulletImpact = [](int32_t, uint64_t handle, const float*, const float*, float, float) {
    ++g_bodies[handle].bulletPushes;
  };
  h.objGetCenterOfMass = [](int32_t, uint64_t handle, float* out) {
    std::memcpy(out, g_bodies[handle].origin, 3 * sizeof(float));
  };
  h.objSetBoxCollision = [](int32_t, uint64_t, const float*, const float*, int32_t) {};
  return h;
}

// ---- fake client game --------------------------------------------------------------

struct TestList {
  std::vector<DynEntityDef> defs;
  std::vector<DynEntityPose> poses;
  std::vector<DynEntityClient> clients;
  std::vector<DynEntityLink> links;
};
TestList g_models;
alignas(16) uint8_t g_modelBlock[2048];  // the one model every dynent draws as (never read here)
const XModel* testModel() { return reinterpret_cast<const XModel*>(g_modelBlock); }
float g_view[3];
std::vector<int32_t> g_otherPlayers;
int32_t g_sounds = 0;

// A segment against a box of ±MODEL_HALF in the model's frame.
void traceBox(const XModel*, const float* start, const float* end, uint32_t, FxDynEntTraceHit* hit) {
  float enter = 0.0f, leave = 1.0f;
  int axisHit = -1;
  for (int i = 0; i < 3; ++i) {
    const float d = end[i] - start[i];
    // A segment parallel to these faces cannot be divided by d. Outside them it misses the box
    // altogether; between them this axis sets no limit.
    if (std::fabs(d) < 1e-9f) {
      if (std::fabs(start[i]) > MODEL_HALF) return;
      continue;
    }
    float t0 = (-MODEL_HALF - start[i]) / d, t1 = (MODEL_HALF - start[i]) / d;
    // With a negative d the far face comes out first, as for a shot fired back towards the origin;
    // the swap keeps t0 as the entry.
    if (t0 > t1) std::swap(t0, t1);
    // Because enter begins at 0, faces behind the start never set axisHit. The last axis to raise
    // enter is the face the segment goes in through.
    if (t0 > enter) enter = t0, axisHit = i;
    leave = std::min(leave, t1);
    if (enter > leave) return;
  }
  // A start inside the box leaves axisHit at -1 and counts as no hit. The strict comparison keeps
  // the earlier hit on a tie.
  if (axisHit < 0 || !(enter < hit->fraction)) return;
  hit->fraction = enter;
  hit->normal[0] = hit->normal[1] = hit->normal[2] = 0.0f;
  // The entered face is the one on the start's side, so its normal points back towards the start.
  hit->normal[axisHit] = start[axisHit] < 0.0f ? -1.0f : 1.0f;
}

FxDynEntClientHooks fakeClient() {
  FxDynEntClientHooks h{};
  // Answers with g_models as it stands at the call, and with a zeroed list for brushes or when
  // there are no definitions. Swapping or emptying the vectors is therefore how a test stages a
  // map change.
  h.mapList = [](int32_t list, FxDynEntMapList* out) {
    *out = FxDynEntMapList{};
    if (list != DYNENT_LIST_MODEL || g_models.defs.empty()) return;
    out->count = uint16_t(g_models.defs.size());
    out->defs = g_models.defs.data();
    out->poses = g_models.poses.data();
    out->clients = g_models.clients.data();
    out->links = g_models.links.data();
  };
  h.worldBounds = [](float* out) {
    // The first three floats are zero, and the tests place their dynents no farther out than 3800
    // on x and 3600 on y, so each lies within 4096 of that point.
    const float box[6] = {0.0f, 0.0f, 0.0f, 4096.0f, 4096.0f, 512.0f};
    std::memcpy(out, box, sizeof(box));
  };
  h.traceModel = traceBox;
  h.modelBounds = [](const XModel*, float* mins, float* maxs) {
    for (int i = 0; i < 3; ++i) mins[i] = -MODEL_HALF, maxs[i] = MODEL_HALF;
  };
  h.modelRadius = [](const XModel*) { return MODEL_RADIUS; };
  h.modelFlags = [](const XModel*) { return SOLID; };
  h.isOtherPlayer = [](int32_t, int32_t entityNum) {
    // The client index is ignored: an entity counts as another player just when the test has put
    // its number in g_otherPlayers.
    for (int32_t e : g_otherPlayers)
      if (e == entityNum) return true;
    return false;
  };
  h.viewOrigin = [](int32_t, float* out) { std::memcpy(out, g_view, sizeof(g_view)); };
  return h;
}

// Explosion and bullet scales of 1 (the f32 at 24 and 28).
struct alignas(8) TestPreset {
  uint8_t bytes[96];
};
TestPreset makePreset() {
  TestPreset p{};
  const float one = 1.0f;
  // Copied bytewise, since the array holds no float objects that could be assigned through a
  // pointer.
  std::memcpy(p.bytes + 24, &one, 4);
  std::memcpy(p.bytes + 28, &one, 4);
  return p;
}
TestPreset g_preset = makePreset();
const PhysPreset* testPreset() { return reinterpret_cast<const PhysPreset*>(&g_preset); }

// Effect and sound matter here only by address: the tests compare the pointer that was played with
// these, and the sound's bytes are not read by the fakes.
FxEffectDef g_breakFx{};
alignas(8) uint8_t g_breakSound[256];

DynEntityDef makeDef(uint32_t type, float x, float y, uint16_t health) {
  DynEntityDef def{};
  def.type = type;
  // A quaternion of four zeros is no rotation, so w has to be 1 for the unturned pose. The
  // origin's z stays 0, which puts every dynent's centre on the plane the tests shoot along.
  def.baseQuat[3] = 1.0f;
  def.baseOrigin[0] = x;
  def.baseOrigin[1] = y;
  def.model = testModel();
  def.health = health;
  def.physPreset = testPreset();
  def.contents = SOLID;
  def.destroyFx = &g_breakFx;
  def.destroySound = reinterpret_cast<const SoundAliasList*>(g_breakSound);
  return def;
}

// Each test gets cleared fakes and hooks, then calls startList. Tests that loop over cases call
// SetUp and TearDown themselves inside the framework's own pair, so SetUp has to work twice in a
// row and TearDown has to bear a second call when nothing is started and the hooks are already
// gone.
class DynEnts : public ::testing::Test {
 protected:
  void SetUp() override {
    FX_InitSystem(0);
    FX_TestClearPlays();
    g_bodies.clear();
    // Restarting the handles lets a test name the first body it causes as handle 1.
    g_nextHandle = 1;
    g_models = TestList{};
    g_otherPlayers.clear();
    g_sounds = 0;
    std::memset(g_view, 0, sizeof(g_view));
    g_breakFx = FxEffectDef{};
    g_breakFx.name = "test_break";
    const FxPhysicsHooks physics = fakePhysics();
    FX_SetPhysicsHooks(&physics);
    const FxDynEntClientHooks client = fakeClient();
    DynEnt_SetClientHooks(&client);
    FxClientGameHooks game{};
    game.playSoundAliasByName = [](int32_t, int32_t owner, const float*, const SoundAliasList* sound) {
      EXPECT_EQ(owner, DYNENT_ATTACKER_WORLD);
      // Compares addresses, so g_sounds counts the break sound and no other.
      g_sounds += sound == reinterpret_cast<const SoundAliasList*>(g_breakSound) ? 1 : 0;
      return 0;
    };
    FX_SetClientGameHooks(&game);
  }
  void TearDown() override {
    // Runs before the hooks are cleared, because shutting down destroys the remaining bodies
    // through objDestroy.
    DynEnt_ShutdownClient(0);
    DynEnt_SetClientHooks(nullptr);
    FX_SetPhysicsHooks(nullptr);
    FX_SetClientGameHooks(nullptr);
  }
  // The list's dynents, started as the map's.
  void startList(const std::vector<DynEntityDef>& defs) {
    // The four arrays run in parallel, one entry per definition. Poses, clients and links begin
    // zeroed and DynEnt_InitClient fills them through the pointers that mapList gives out, so the
    // vectors must not be resized while the list is running.
    g_models.defs = defs;
    g_models.poses.assign(defs.size(), DynEntityPose{});
    g_models.clients.assign(defs.size(), DynEntityClient{});
    g_models.links.assign(defs.size(), DynEntityLink{});
    DynEnt_InitClient(0);
  }
  static DynEntityClient client(uint16_t i) {
    // Gives a snapshot, not a live view: fetch it again after each call that may change the
    // dynent.
    DynEntityClient c{};
    EXPECT_TRUE(DynEnt_GetClient(DYNENT_LIST_MODEL, i, &c));
    return c;
  }
  static const Body* body(uint16_t i) {
    const uint64_t h = client(i).physObj;
    // Null when the dynent has no body. The pointer stays good while other bodies are added, since
    // a std::map does not move its entries.
    return h ? &g_bodies[h] : nullptr;
  }
};

TEST_F(DynEnts, RecordsKeepTheirSizesAndTheTypeTableItsFlags) {
  EXPECT_EQ(sizeof(DynEntityDef), 136u);
  EXPECT_EQ(sizeof(DynEntityPose), 36u);
  EXPECT_EQ(sizeof(DynEntityClient), 40u);
  EXPECT_EQ(sizeof(DynEntityLink), 20u);
  EXPECT_EQ(sizeof(DynEntityNode), 20u);
  EXPECT_EQ(sizeof(DynEntityProps), 16u);
  struct Row {
    uint32_t type;
    const char* name;
    bool valid, physics, damage, released;
  };
  // The last row lies past the known types: such a number has to give the same "invalid" entry as
  // type 0, not a null pointer, as the loop reads the result unchecked.
  const Row rows[] = {{0, "invalid", false, false, false, false},        {1, "clutter", true, true, false, false},
                      {2, "destruct", true, true, true, false},          {3, "hinge", true, true, false, false},
                      {4, "scriptableinst", true, false, true, false},   {5, "scriptablephys", true, true, false, true},
                      {6, "linked", true, false, false, false},          {7, "linked_noshadow", true, false, false, false},
                      {99, "invalid", false, false, false, false}};
  for (const Row& r : rows) {
    const DynEntityProps* p = DynEnt_GetProps(r.type);
    EXPECT_STREQ(p->name, r.name) << r.type;
    EXPECT_EQ(p->valid != 0, r.valid) << r.type;
    EXPECT_EQ(p->physics != 0, r.physics) << r.type;
    EXPECT_EQ(p->takesDamage != 0, r.damage) << r.type;
    EXPECT_EQ(p->serverReleased != 0, r.released) << r.type;
    EXPECT_EQ(p->clientTrace, 0) << "no type admits client traces";
  }
}

// Inner radius 10, outer 100: the surface (radius 8) within 10 units takes
// everything, at 55 half of the range above the minimum, from 100 nothing.
TEST_F(DynEnts, AnExplosionScalesForceAndDamageWithTheSurfacesDistance) {
  struct Case {
    float surface;
    int32_t health;   // left of 1000
    float force;      // its impulse's length
  };
  // The arguments are inner 10, outer 100, damage 100 down to 20. At 55 the share is (100 - 55) /
  // (100 - 10) = 0.5, so damage is 20 + 0.5 × 80 = 60 and force 12500 × 0.5 = 6250. At exactly 100
  // the minimum of 20 is not dealt either: the outer edge already counts as out of range.
  const Case cases[] = {{10.0f, 1000 - 100, 12500.0f}, {55.0f, 1000 - 60, 6250.0f}, {100.0f, 1000, 0.0f},
                        {0.0f, 1000 - 100, 12500.0f}, {120.0f, 1000, 0.0f}};
  for (const Case& c : cases) {
    SetUp();
    // The radius is added because the distance that counts is the one to the surface: for a
    // surface at 55 the centre stands at 63.
    startList({makeDef(DYNENT_TYPE_DESTRUCT, c.surface + MODEL_RADIUS, 0.0f, 1000)});
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    DynEnt_ExplosionEvent(0, 3998, false, origin, 10.0f, 100.0f, nullptr, 1.0f, 100, 20, false);
    EXPECT_EQ(client(0).health, c.health) << c.surface;
    const Body* b = body(0);
    if (c.force == 0.0f) {
      // Out of range, having no body and having an unpushed one are both accepted.
      EXPECT_TRUE(!b || b->pushes == 0) << c.surface;
    } else {
      ASSERT_NE(b, nullptr) << c.surface;
      // The whole length is compared, not x alone, because part of the force goes into the lift
      // along z.
      const float len = std::sqrt(b->impulse[0] * b->impulse[0] + b->impulse[1] * b->impulse[1] +
                                  b->impulse[2] * b->impulse[2]);
      EXPECT_NEAR(len, c.force, 1.0f) << c.surface;
      EXPECT_GT(b->impulse[0], 0.0f) << "pushed away from the blast";
      EXPECT_GT(b->impulse[2], 0.0f) << "and lifted";
    }
    TearDown();
  }
}

// Forty destructibles in reach: a full explosion touches the 32 nearest, an
// explosive bullet's small one the 5 nearest.
TEST_F(DynEnts, OnlyTheNearestDynEntsOfAnExplosionAreTouched) {
  struct Case {
    bool small;
    int32_t touched;
  };
  for (const Case c : {Case{false, 32}, Case{true, 5}}) {
    SetUp();
    std::vector<DynEntityDef> defs;
    // Dynent i stands 20 + i units out, in a ring so none hides another.
    for (int32_t i = 0; i < 40; ++i) {
      // Steps of 0.157 radians take forty dynents once around the circle. Distance grows with the
      // index, so the n nearest are exactly those with an index below n.
      const float a = float(i) * 0.157f, r = 20.0f + float(i);
      defs.push_back(makeDef(DYNENT_TYPE_DESTRUCT, r * std::cos(a), r * std::sin(a), 500));
    }
    startList(defs);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // The farthest surface is at 59 - 8 = 51, well inside the inner radius of 200, so distance
    // spares none of them. Any dynent left at 500 was skipped by the limit on the count alone.
    DynEnt_ExplosionEvent(0, 3998, false, origin, 200.0f, 300.0f, nullptr, 1.0f, 100, 100, c.small);
    int32_t touched = 0;
    for (uint16_t i = 0; i < 40; ++i) {
      const bool hit = client(i).health < 500;
      touched += hit ? 1 : 0;
      EXPECT_EQ(hit, i < c.touched) << "dynent " << i << (c.small ? " small" : " full");
    }
    EXPECT_EQ(touched, c.touched);
    TearDown();
  }
}

TEST_F(DynEnts, ADestructibleOfHealth50SurvivesDamage49AndBreaksAtTheNextPoint) {
  startList({makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 0.0f, 50)});
  // The point is the face towards the origin, 100 - 8 = 92.
  const float point[3] = {92.0f, 0.0f, 0.0f}, dir[3] = {1.0f, 0.0f, 0.0f};
  DynEnt_ApplyDamage(0, 0, 3998, DYNENT_LIST_MODEL, point, dir, 49, 2);
  EXPECT_EQ(client(0).health, 1);
  EXPECT_TRUE(client(0).flags & DYNENT_CF_PRESENT);
  // Checked before the last point of damage, so that the single play found afterwards must come
  // from the break.
  EXPECT_TRUE(FX_TestPlays().empty());
  DynEnt_ApplyDamage(0, 0, 3998, DYNENT_LIST_MODEL, point, dir, 1, 2);
  const DynEntityClient c = client(0);
  EXPECT_EQ(c.health, 0);
  EXPECT_EQ(c.flags & (DYNENT_CF_PRESENT | DYNENT_CF_INTACT | DYNENT_CF_LINKED), 0) << "gone from the tree";
  const std::vector<FxTestPlay> plays = FX_TestPlays();
  ASSERT_EQ(plays.size(), 1u) << "the break effect";
  EXPECT_EQ(plays[0].def, &g_breakFx);
  EXPECT_FLOAT_EQ(plays[0].origin[0], 100.0f) << "at the pose";
  EXPECT_EQ(g_sounds, 1) << "the break sound";
  // A broken dynent is found by nothing.
  uint16_t found[4];
  const float origin[3] = {100.0f, 0.0f, 0.0f};
  // The sphere is centred on the dynent's own place, so an empty answer can only mean that the
  // broken dynent is no longer offered.
  EXPECT_EQ(DynEnt_QuerySphere(DYNENT_LIST_MODEL, origin, 50.0f, DYNENT_CONTENTS_MASK, found, 4), 0);
  const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {200.0f, 0.0f, 0.0f};
  EXPECT_FALSE(DynEnt_BulletHit(0, 3998, start, end, 25, 2, false, 0));
}

// A bullet of 25 twice breaks the test level's crate; another player's
// bullet does nothing here, a non-player's counts.
TEST_F(DynEnts, BulletsOfTheLocalPlayerAndOfNonPlayersHitOtherPlayersDoNot) {
  startList({makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 0.0f, 50)});
  g_otherPlayers = {1};
  const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {200.0f, 0.0f, 0.0f};
  // Entity 1 is listed as another player. The refused shot must leave no trace: health stays at 50
  // and no body is made.
  EXPECT_FALSE(DynEnt_BulletHit(0, 1, start, end, 25, 2, false, 0));
  EXPECT_EQ(client(0).health, 50);
  EXPECT_EQ(client(0).physObj, 0u);
  EXPECT_TRUE(DynEnt_BulletHit(0, 0, start, end, 25, 2, false, 0)) << "the local player";
  EXPECT_EQ(client(0).health, 25);
  // The dynent had no body before, so the accepted hit both made this one and pushed it once.
  ASSERT_NE(body(0), nullptr);
  EXPECT_EQ(body(0)->bulletPushes, 1);
  EXPECT_TRUE(DynEnt_BulletHit(0, 200, start, end, 25, 2, false, 0)) << "an actor";
  EXPECT_FALSE(client(0).flags & DYNENT_CF_PRESENT) << "broken at the second hit";
  EXPECT_EQ(FX_TestPlays().size(), 1u);
  // Another client, or the switch off: nothing.
  startList({makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 0.0f, 50)});
  // Only the client index differs from the local player's hit above: 1 in place of 0.
  EXPECT_FALSE(DynEnt_BulletHit(1, 0, start, end, 25, 2, false, 0));
  EXPECT_EQ(client(0).health, 50);
}

TEST_F(DynEnts, ABulletHitsTheNearestDynEntAlongItsPath) {
  // The farther dynent comes first in the list, so taking the first hit by index would give the
  // wrong answer. The third one's box spans y from 42 to 58 and the path along y = 0 misses it.
  startList({makeDef(DYNENT_TYPE_DESTRUCT, 300.0f, 0.0f, 100), makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 0.0f, 100),
         makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 50.0f, 100)});
  const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {1000.0f, 0.0f, 0.0f};
  EXPECT_TRUE(DynEnt_BulletHit(0, 0, start, end, 10, 2, false, 0));
  EXPECT_EQ(client(0).health, 100);
  EXPECT_EQ(client(1).health, 90) << "the nearer one";
  EXPECT_EQ(client(2).health, 100) << "beside the path";
  // From the far side the other one is nearer.
  const float back[3] = {1000.0f, 0.0f, 0.0f}, origin[3] = {0.0f, 0.0f, 0.0f};
  // Reversed, index 0 is entered at x = 308 (fraction 0.692) and index 1 at x = 108 (fraction
  // 0.892), so now index 0 takes the damage.
  EXPECT_TRUE(DynEnt_BulletHit(0, 0, back, origin, 10, 2, false, 0));
  EXPECT_EQ(client(0).health, 90);
}

// A sleeping physics dynent keeps its object within 30 units of the viewer
// and loses it beyond.
TEST_F(DynEnts, ASleepingObjectFartherThan30UnitsFromTheViewerIsDropped) {
  struct Case {
    float distance;
    bool kept;
  };
  for (const Case c : {Case{29.0f, true}, Case{31.0f, false}}) {
    SetUp();
    startList({makeDef(DYNENT_TYPE_CLUTTER, 500.0f, 0.0f, 10)});
    const float far[3] = {1000.0f, 1000.0f, 0.0f};
    std::memcpy(g_view, far, sizeof(far));
    const float origin[3] = {480.0f, 0.0f, 0.0f};
    // With a damage of 0 this explosion serves only to give the dynent a body. Its centre is 20
    // units away and its surface 12, inside the inner radius.
    DynEnt_ExplosionEvent(0, 3998, false, origin, 50.0f, 100.0f, nullptr, 1.0f, 0, 0, false);
    // Kept aside, because after the update the client's own field may be 0 while the fake body
    // still has to be checked.
    const uint64_t handle = client(0).physObj;
    ASSERT_NE(handle, 0u);
    g_bodies[handle].asleep = true;
    // Puts the viewer on the dynent's own line at y = 0 and z = 0, so the distance to its origin
    // is exactly the case's 29 or 31.
    g_view[0] = 500.0f + c.distance;
    g_view[1] = 0.0f;
    DynEnt_Update(0);
    EXPECT_EQ(client(0).physObj != 0, c.kept) << c.distance;
    EXPECT_EQ(g_bodies[handle].alive, c.kept) << c.distance;
    TearDown();
  }
}

TEST_F(DynEnts, AMovingObjectCarriesItsDynEntAndTheTreeFollows) {
  startList({makeDef(DYNENT_TYPE_CLUTTER, 100.0f, 0.0f, 10)});
  const float origin[3] = {80.0f, 0.0f, 0.0f};
  DynEnt_ExplosionEvent(0, 3998, false, origin, 50.0f, 100.0f, nullptr, 1.0f, 0, 0, false);
  const uint64_t handle = client(0).physObj;
  ASSERT_NE(handle, 0u);
  // Moves the fake body as a simulation step would. The body stays awake, so the update has to
  // copy its position into the pose and link the dynent anew.
  g_bodies[handle].origin[0] = 1500.0f;
  g_bodies[handle].origin[1] = -700.0f;
  const float far[3] = {0.0f, 3000.0f, 0.0f};
  std::memcpy(g_view, far, sizeof(far));
  DynEnt_Update(0);
  EXPECT_FLOAT_EQ(DynEnt_GetPose(DYNENT_LIST_MODEL, 0)->origin[0], 1500.0f);
  uint16_t found[4];
  const float near[3] = {1500.0f, -700.0f, 0.0f};
  EXPECT_EQ(DynEnt_QueryCylinder(DYNENT_LIST_MODEL, near, 1.0f, DYNENT_CONTENTS_MASK, found, 4), 1);
  // The old place must come up empty too; a dynent left linked there would still be found by
  // traces through a spot it has left.
  EXPECT_EQ(DynEnt_QueryCylinder(DYNENT_LIST_MODEL, origin, 100.0f, DYNENT_CONTENTS_MASK, found, 4), 0);
}

// Many dynents spread over the world split the tree; unlinking them all
// gives every node but the root back.
TEST_F(DynEnts, TheTreeSplitsUnderManyDynEntsAndGivesItsNodesBack) {
  std::vector<DynEntityDef> defs;
  for (int32_t i = 0; i < 200; ++i)
    defs.push_back(makeDef(DYNENT_TYPE_CLUTTER, float(i % 20) * 400.0f - 3800.0f, float(i / 20) * 800.0f - 3600.0f, 1));
  startList(defs);
  const DynEntityTree* tree = DynEnt_GetTree(DYNENT_LIST_MODEL);
  // Free nodes are chained through their parent field and 0 ends the chain. The bound on n stops
  // the walk if the chain should ever loop.
  auto freeNodes = [&] {
    int32_t n = 0;
    for (uint16_t f = tree->freeHead; f && n < DYNENT_TREE_NODES; f = tree->nodes[f].parent) ++n;
    return n;
  };
  // Node 0 stands for "none" and node 1 is the root, so a tree without children has
  // DYNENT_TREE_NODES - 2 free nodes. Fewer than that means that splits took place.
  EXPECT_LT(freeNodes(), DYNENT_TREE_NODES - 2) << "children were made";
  for (uint16_t i = 0; i < 200; ++i) {
    const DynEntityDef& d = defs[i];
    uint16_t found[8];
    // Neighbours are at least 400 units apart, so a radius of 1 about a dynent's own origin can
    // reach that dynent alone.
    ASSERT_EQ(DynEnt_QueryCylinder(DYNENT_LIST_MODEL, d.baseOrigin, 1.0f, DYNENT_CONTENTS_MASK, found, 8), 1) << i;
    EXPECT_EQ(found[0], i);
    EXPECT_NE(client(i).flags & DYNENT_CF_LINKED, 0);
  }
  for (uint16_t i = 0; i < 200; ++i) DynEnt_Unlink(i, DYNENT_LIST_MODEL);
  EXPECT_EQ(freeNodes(), DYNENT_TREE_NODES - 2) << "only the root is left";
  EXPECT_EQ(tree->nodes[1].first, 0);
  // The contents bits have to go along with the last dynent, not just the list.
  EXPECT_EQ(tree->nodes[1].contents, 0u);
}

// The tree after many dynents were linked, some in crowds on one spot (a
// node too small to split), some across splits: each dynent sits in one
// node's list, sorted by index, in the deepest node its box fits; a node
// with a child on a dynent's side would have passed it down.
TEST_F(DynEnts, EveryDynEntEndsInTheDeepestNodeItFitsInAListSortedByIndex) {
  std::vector<DynEntityDef> defs;
  for (int32_t i = 0; i < 150; ++i)
    defs.push_back(makeDef(DYNENT_TYPE_CLUTTER, float(i % 15) * 500.0f - 3500.0f, float(i / 15) * 700.0f - 3200.0f, 1));
  // Indices 150 to 269 stand within 2 units of each other, so no split can spread them out. The
  // two lines of 40 after them have boxes reaching 8 units to both sides of x = 0 or y = 0.
  for (int32_t i = 0; i < 120; ++i) defs.push_back(makeDef(DYNENT_TYPE_CLUTTER, 1210.0f + float(i % 3), -610.0f, 1));
  for (int32_t i = 0; i < 40; ++i) defs.push_back(makeDef(DYNENT_TYPE_CLUTTER, 0.0f, float(i) * 150.0f - 3000.0f, 1));
  for (int32_t i = 0; i < 40; ++i) defs.push_back(makeDef(DYNENT_TYPE_CLUTTER, float(i) * 150.0f - 3000.0f, 0.0f, 1));
  startList(defs);
  const DynEntityTree* tree = DynEnt_GetTree(DYNENT_LIST_MODEL);
  ASSERT_NE(tree, nullptr);

  std::vector<int32_t> seen(defs.size(), 0);
  int32_t nodesVisited = 0;
  // Walks from the root with each node's box.
  const auto visit = [&](auto&& self, uint16_t node, float x0, float y0, float x1, float y1) -> void {
    ++nodesVisited;
    const DynEntityNode& n = tree->nodes[node];
    int32_t last = -1;
    // Links hold the index plus 1, which leaves 0 free to end the list.
    for (uint16_t e = n.first; e; e = g_models.links[e - 1].next) {
      const uint16_t index = uint16_t(e - 1);
      ASSERT_LT(index, defs.size());
      // Strictly rising indices also rule out a list that repeats an entry or runs in a circle.
      EXPECT_GT(int32_t(index), last) << "node " << node;
      last = index;
      ++seen[index];
      const DynEntityLink& link = g_models.links[index];
      EXPECT_EQ(link.node, node);
      // A node's contents have to cover all the bits of each dynent in its own list.
      EXPECT_EQ(n.contents & client(index).contents, client(index).contents);
      // Side 0 lies above the split, side 1 below, and -1 means the box touches or crosses it and
      // belongs here. With a split at 0, a box from 2 to 18 goes to side 0, one from -18 to -2 to
      // side 1, and one from -8 to 8 stays.
      const int32_t side = link.mins[n.axis] > n.split ? 0 : link.maxs[n.axis] < n.split ? 1 : -1;
      if (side < 0) continue;
      EXPECT_EQ(n.child[side], 0) << "dynent " << index << " should have gone down from node " << node;
      // Works out the box the missing child would have. Staying in this node is right only if that
      // child's longer side would not exceed the smallest size a node may have.
      float mins[2] = {x0, y0}, maxs[2] = {x1, y1};
      if (side == 0) mins[n.axis] = n.split;
      else maxs[n.axis] = n.split;
      EXPECT_LE(std::max(maxs[0] - mins[0], maxs[1] - mins[1]), DYNENT_TREE_MIN_NODE_SIZE)
          << "dynent " << index << " fits a child node big enough to make";
    }
    for (int32_t side = 0; side < 2; ++side) {
      const uint16_t c = n.child[side];
      if (!c) continue;
      EXPECT_EQ(tree->nodes[c].parent, node);
      // The box is packed as x0, y0, x1, y1, so b[axis] is its lower edge and b[2 + axis] its
      // upper edge on the split axis.
      float b[4] = {x0, y0, x1, y1};
      if (side == 0) b[n.axis] = n.split;
      else b[2 + n.axis] = n.split;
      self(self, c, b[0], b[1], b[2], b[3]);
    }
  };
  visit(visit, 1, tree->center[0] - tree->halfSize[0], tree->center[1] - tree->halfSize[1],
        tree->center[0] + tree->halfSize[0], tree->center[1] + tree->halfSize[1]);
  // Guards the checks above against passing on a tree that never split.
  EXPECT_GT(nodesVisited, 20);
  // Exactly one visit each: 0 would be a dynent lost from the tree, 2 one that sits in two lists.
  for (size_t i = 0; i < defs.size(); ++i) EXPECT_EQ(seen[i], 1) << "dynent " << i;
  // The crowd shares one list.
  EXPECT_EQ(g_models.links[150].node, g_models.links[269].node);
}

TEST_F(DynEnts, WakesGiveObjectsOnlyToPhysicsTypesInRadiusAndRadiusZeroWakesNone) {
  startList({makeDef(DYNENT_TYPE_CLUTTER, 10.0f, 0.0f, 1), makeDef(DYNENT_TYPE_LINKED, 12.0f, 0.0f, 1),
         makeDef(DYNENT_TYPE_CLUTTER, 300.0f, 0.0f, 1)});
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // Dynent 0's surface is only 2 units away, so a radius of 0 has to be taken as "wake none" and
  // not as a very small reach.
  DynEnt_WakeInRadius(origin, 0.0f);
  EXPECT_EQ(client(0).physObj, 0u);
  DynEnt_WakeInRadius(origin, 50.0f);
  EXPECT_NE(client(0).physObj, 0u);
  EXPECT_EQ(client(1).physObj, 0u) << "not a physics type";
  EXPECT_EQ(client(2).physObj, 0u) << "out of reach";
  DynEnt_ShutdownClient(0);
  // Handle 1 is dynent 0's body, as it was the only one woken and handles start at 1 in each test.
  EXPECT_FALSE(g_bodies[1].alive) << "shut down with the client";
  EXPECT_EQ(DynEnt_GetCount(DYNENT_LIST_MODEL), 0) << "the level's lists are let go";
}

// Impact damage reported by contacts waits for the frame and breaks an
// intact destructible there.
TEST_F(DynEnts, ContactImpactsAboveTheThresholdDamageAtTheNextFrame) {
  DynEntityDef def = makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 0.0f, 10);
  def.impactThreshold = 5.0f;
  def.impactDamageScale = 2.0f;
  startList({def});
  const float origin[3] = {80.0f, 0.0f, 0.0f};
  // Contacts need a body, and this explosion provides one. It deals no damage, so the health is
  // still 10 when the impacts arrive.
  DynEnt_ExplosionEvent(0, 3998, false, origin, 50.0f, 100.0f, nullptr, 1.0f, 0, 0, false);
  ASSERT_NE(client(0).physObj, 0u);
  const float far[3] = {0.0f, 3000.0f, 0.0f};
  std::memcpy(g_view, far, sizeof(far));
  const uint64_t key = 0;  // index 0 of list 0
  DynEnt_ImpactDamageCallback(origin, origin, 4.0f, 0, 0, key);  // under the threshold
  DynEnt_ImpactDamageCallback(origin, origin, 7.0f, 0, 0, key);  // (7 - 5) × 2 = 4
  DynEnt_Update(0);
  // The impact of 4 is below the threshold and adds nothing; the one of 7 takes 4 from 10.
  EXPECT_EQ(client(0).health, 6);
  // (10 - 5) × 2 = 10 exceeds the 6 points left, so the update breaks it.
  DynEnt_ImpactDamageCallback(origin, origin, 10.0f, 0, 0, key);  // 10
  DynEnt_Update(0);
  EXPECT_FALSE(client(0).flags & DYNENT_CF_PRESENT);
}

// A hinged flap: the first bullet makes its hinge (at the angle its pose
// holds, about the definition's pivot) and pushes it; the frame turns the
// flap about the pivot by the hinge's rotation and lets the hinge go once
// it rests.
struct FakeHinge {
  // Every creation returns this same object, so created and freed count the hinges. The angle is
  // the one last asked for, the impulse is a sum, and rotation and atRest are set by the test for
  // the update to read.
  float angle;
  float impulse[3];
  float rotation[4];
  bool atRest;
  int32_t created;
  int32_t freed;
};
FakeHinge g_hinge;

TEST_F(DynEnts, AHingeIsMadeByTheFirstHitAndTurnsTheFlapAboutItsPivot) {
  // Static so that the hingeCreate hook, which captures nothing, can compare its address. It is
  // assigned afresh because a static keeps its values when the test is run again in the same
  // process.
  static DynEntityHingeDef hingeDef{};
  hingeDef = DynEntityHingeDef{};
  // The pivot lies on the flap's lower y edge: the dynent's origin is at (100, 0) and the box
  // reaches 8 units down to -8.
  hingeDef.pivot[0] = 100.0f;
  hingeDef.pivot[1] = -8.0f;
  hingeDef.axis[2] = 1.0f;
  hingeDef.minAngle = -90.0f;
  hingeDef.maxAngle = 90.0f;
  g_hinge = FakeHinge{};
  // The identity rotation, so the flap would not turn until the test asks for it.
  g_hinge.rotation[3] = 1.0f;
  FxDynEntGameHooks game{};
  game.hingeCreate = [](const DynEntityHingeDef* def, const PhysPreset*, const float*, float angle) -> void* {
    EXPECT_EQ(def, &hingeDef);
    g_hinge.angle = angle;
    ++g_hinge.created;
    return &g_hinge;
  };
  game.hingeAddImpulse = [](void*, const float*, const float* impulse) {
    for (int i = 0; i < 3; ++i) g_hinge.impulse[i] += impulse[i];
  };
  game.hingeGetRotation = [](const void*, float* q) { std::memcpy(q, g_hinge.rotation, sizeof(g_hinge.rotation)); };
  game.hingeIsAtRest = [](const void*) { return g_hinge.atRest; };
  game.hingeFree = [](void*) { ++g_hinge.freed; };
  DynEnt_SetGameHooks(&game);
  DynEntityDef def = makeDef(DYNENT_TYPE_HINGE, 100.0f, 0.0f, 1);
  def.hinge = &hingeDef;
  startList({def});
  const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {200.0f, 0.0f, 0.0f};
  EXPECT_TRUE(DynEnt_BulletHit(0, 0, start, end, 10, 2, false, 0));
  EXPECT_EQ(g_hinge.created, 1);
  EXPECT_FLOAT_EQ(g_hinge.angle, 0.0f) << "the pose is the base pose";
  EXPECT_NEAR(g_hinge.impulse[0], 1000.0f * 30.0f, 0.5f) << "bullet scale 1 x 1000 x 30 along the shot";
  EXPECT_EQ(client(0).physObj, 0u) << "a hinge has no body";
  EXPECT_EQ(client(0).health, 1) << "a hinge takes no damage";
  // A quarter turn about z: the flap's origin swings round the pivot.
  const float s = std::sqrt(0.5f);
  // A quaternion holds the sine and cosine of half the angle, and both are √0.5 at 45 degrees, so
  // this turns by 90. The origin's offset from the pivot goes from (0, 8) to (-8, 0), which puts
  // it at (92, -8).
  const float quarter[4] = {0.0f, 0.0f, s, s};
  std::memcpy(g_hinge.rotation, quarter, sizeof(quarter));
  const float far[3] = {0.0f, 3000.0f, 0.0f};
  std::memcpy(g_view, far, sizeof(far));
  DynEnt_Update(0);
  const DynEntityPose* pose = DynEnt_GetPose(DYNENT_LIST_MODEL, 0);
  EXPECT_NEAR(pose->origin[0], 92.0f, 1e-3f);
  EXPECT_NEAR(pose->origin[1], -8.0f, 1e-3f);
  EXPECT_EQ(g_hinge.freed, 0);
  g_hinge.atRest = true;
  DynEnt_Update(0);
  EXPECT_EQ(g_hinge.freed, 1) << "at rest it goes";
  EXPECT_EQ(client(0).hinge, nullptr);
  // Turned, a new hinge starts at the angle the pose holds.
  DynEnt_WakeInRadius(pose->origin, 40.0f);
  EXPECT_EQ(g_hinge.created, 2);
  EXPECT_NEAR(g_hinge.angle, 90.0f, 0.01f);
  // TearDown does not reset the game hooks, so this test clears its own.
  DynEnt_SetGameHooks(nullptr);
}

// The collision of a physics object: the model's own collision map first,
// else the definition's map collision map (with the model's centre of
// mass, or the definition's without a model), else a box; a map that lacks
// the collision map leaves the box.
TEST_F(DynEnts, AMapCollisionMapIndexComesAfterTheModelsOwnAndBeforeTheBox) {
  // Counts the calls of each collision hook in one case. The three variables below are static
  // because the hooks capture nothing.
  struct Seen {
    int32_t model = 0, collmap = 0, box = 0;
    uint16_t index = 0;
    float com[3] = {};
  };
  static Seen seen;
  static bool mapHasIt;
  static bool modelHasOwn;
  FxPhysicsHooks physics = fakePhysics();
  physics.objSetModelCollision = [](const XModel*, int32_t, uint64_t, int32_t) { ++seen.model; };
  physics.objSetBoxCollision = [](int32_t, uint64_t, const float*, const float*, int32_t) { ++seen.box; };
  physics.objSetCollmapCollision = [](int32_t world, uint64_t, uint16_t index, const float* com, int32_t) {
    EXPECT_EQ(world, DYNENT_PHYSICS_WORLD);
    ++seen.collmap;
    seen.index = index;
    std::memcpy(seen.com, com, sizeof(seen.com));
    // The answer decides what follows: false means the map lacks this collision map, and the box
    // hook must then be called as well.
    return mapHasIt;
  };
  FX_SetPhysicsHooks(&physics);
  FxDynEntClientHooks client = fakeClient();
  client.modelHasPhysCollmap = [](const XModel*) { return modelHasOwn; };
  client.modelCenterOfMass = [](const XModel*, float* out) { out[0] = 7.0f, out[1] = 8.0f, out[2] = 9.0f; };
  DynEnt_SetClientHooks(&client);

  struct Case {
    bool withModel, modelHasOwn;
    uint16_t index;
    bool mapHasIt;
    int32_t model, collmap, box;
    float com0;
  };
  // The centre of mass tells its source by its value: 7 comes from the model hook and -2 from the
  // definition. In the fourth case both the collision map and the box are counted, since the first
  // is tried and refused.
  const Case cases[] = {
      {true, true, 5, true, 1, 0, 0, 0.0f},     // the model's own wins
      {true, false, 5, true, 0, 1, 0, 7.0f},    // the map's, the model's centre
      {false, false, 5, true, 0, 1, 0, -2.0f},  // no model: the definition's centre
      {true, false, 5, false, 0, 1, 1, 7.0f},   // the map lacks it: the box
      {true, false, 0, true, 0, 0, 1, 0.0f},    // none named: the box
  };
  for (const Case& c : cases) {
    seen = Seen{};
    mapHasIt = c.mapHasIt;
    modelHasOwn = c.modelHasOwn;
    DynEntityDef def = makeDef(DYNENT_TYPE_CLUTTER, 0.0f, 0.0f, 0);
    if (!c.withModel) def.model = nullptr;
    def.physCollmap = c.index;
    def.centerOfMass[0] = -2.0f;
    // Called directly on a definition with no list started; the collision hooks ignore the handle,
    // so no fake body is needed.
    DynEnt_SetPhysicsCollision(&def, 1, 0);
    EXPECT_EQ(seen.model, c.model) << c.index << c.withModel << c.mapHasIt;
    EXPECT_EQ(seen.collmap, c.collmap) << c.index << c.withModel << c.mapHasIt;
    EXPECT_EQ(seen.box, c.box) << c.index << c.withModel << c.mapHasIt;
    // Index and centre mean something only if the collision map hook ran.
    if (c.collmap) {
      EXPECT_EQ(seen.index, c.index);
      EXPECT_EQ(seen.com[0], c.com0);
    }
  }
}

TEST_F(DynEnts, TheClientTraceAgainstBrushDynEntsAdmitsNoTypeAndLeavesTheResult) {
  startList({makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 0.0f, 10)});
  // A fraction of 1 is the whole segment with nothing hit, so any change would show that a dynent
  // was accepted.
  FxDynEntTraceHit hit{1.0f, {0.0f, 0.0f, 0.0f}, 0};
  const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {200.0f, 0.0f, 0.0f};
  DynEnt_TraceBrushes(start, end, &hit);
  EXPECT_EQ(hit.fraction, 1.0f);
  // The bullet trace of the same segment does hit the model list.
  uint16_t index = 65535;
  DynEnt_TraceNode(DYNENT_LIST_MODEL, start, end, DYNENT_CONTENTS_MASK, &hit, &index);
  EXPECT_EQ(index, 0);
  EXPECT_NEAR(hit.fraction, 92.0f / 200.0f, 1e-4f);
  EXPECT_FLOAT_EQ(hit.normal[0], -1.0f) << "the face towards the shot";
}

// A map change may take the lists' memory before the client game shuts the
// dynents down: lists the collision map no longer holds are let go unread,
// and the objects made for them are destroyed all the same.
TEST_F(DynEnts, ListsTheMapNoLongerHoldsAreLetGoUnreadAndTheirObjectsDestroyed) {
  startList({makeDef(DYNENT_TYPE_CLUTTER, 100.0f, 0.0f, 1)});
  const float origin[3] = {80.0f, 0.0f, 0.0f};
  DynEnt_ExplosionEvent(0, 3998, false, origin, 50.0f, 100.0f, nullptr, 1.0f, 0, 0, false);
  const uint64_t handle = client(0).physObj;
  ASSERT_NE(handle, 0u);
  // The level went: its memory is garbage and the map lists nothing.
  TestList gone = std::move(g_models);
  g_models = TestList{};
  std::memset(static_cast<void*>(gone.clients.data()), 0xFF, gone.clients.size() * sizeof(DynEntityClient));
  std::memset(static_cast<void*>(gone.links.data()), 0xFF, gone.links.size() * sizeof(DynEntityLink));
  // Destroying an unknown handle would add an entry to the map, so an unchanged size shows that no
  // handle came out of the overwritten records.
  const size_t bodies = g_bodies.size();
  DynEnt_ShutdownClient(0);
  // The handle has to come from a record kept apart from the map's lists, since those no longer
  // hold it.
  EXPECT_FALSE(g_bodies[handle].alive) << "its object went with it";
  EXPECT_EQ(g_bodies.size(), bodies) << "no handle was read from the old memory";
  EXPECT_EQ(DynEnt_GetCount(DYNENT_LIST_MODEL), 0);
  // A frame after such a change reads nothing either.
  startList({makeDef(DYNENT_TYPE_CLUTTER, 100.0f, 0.0f, 1)});
  std::vector<DynEntityClient> started(1);
  // The count is unchanged and only the array's address differs, so the update has to compare the
  // arrays themselves. The swapped-out vector keeps the old memory alive until the test ends.
  g_models.clients.swap(started);  // the map now holds other arrays
  DynEnt_Update(0);
  EXPECT_EQ(DynEnt_GetCount(DYNENT_LIST_MODEL), 0) << "the map's new arrays are not the ones started";
}

// "dynEnt_active" off: bullets and explosions leave the dynents alone.
TEST_F(DynEnts, WithDynEntActiveOffHitsAndExplosionsDoNothing) {
  Dvar_Init();
  DynEnt_RegisterDvars();
  const dvar* active = Dvar_FindVar("dynEnt_active");
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->current.enabled, 1) << "on by default";
  startList({makeDef(DYNENT_TYPE_DESTRUCT, 100.0f, 0.0f, 50)});
  Dvar_SetBoolByName("dynEnt_active", false);
  const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {200.0f, 0.0f, 0.0f};
  EXPECT_FALSE(DynEnt_BulletHit(0, 0, start, end, 25, 2, false, 0));
  // The dynent's surface is 92 units away, inside the inner radius of 100, so with the switch on
  // this would take 40 points.
  DynEnt_ExplosionEvent(0, 3998, false, start, 100.0f, 200.0f, nullptr, 1.0f, 40, 40, false);
  EXPECT_EQ(client(0).health, 50);
  EXPECT_EQ(client(0).physObj, 0u);
  // Turning it back on lets the same shot land, which shows that the switch alone had stopped it,
  // and leaves it on for tests that run later in this process.
  Dvar_SetBoolByName("dynEnt_active", true);
  EXPECT_TRUE(DynEnt_BulletHit(0, 0, start, end, 25, 2, false, 0));
  EXPECT_EQ(client(0).health, 25);
}

}  // namespace
