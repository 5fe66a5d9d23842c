// The client entity walk on the client-game state alone: pose-only records,
// interpolation with the short way round, deferral of facing movers and the
// own turret, the 16-unit refilter, the late physics entity, positions on a
// mover and the entities' level save with its refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj_pool.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_aimassist.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_fx.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/calllog.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "game/g_client_services.h"
#include "game/g_entity.h"
#include "platform/win/sys_messages.h"
#include "renderer/r_public.h"
#include "renderer/r_standin.h"
#include "cg_test_sound_cache.h"
#include "cg_test_sound_plays.h"
#include "anim/dobj.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "sound/snd_test_requests.h"

namespace {

// The two snapshots that SetUp hangs into the client state as prevSnap and snap. Tests fill them
// directly; the entity walk takes its entity, sound and scriptable lists from g_next.
ServerSnapshot g_prev;
ServerSnapshot g_next;

int32_t g_bodiesMade;
// Counts up before returning, so the first handle is 1 and 0 is not handed out.
uint64_t makeBody(int32_t, const float*, const float*) { return uint64_t(++g_bodiesMade); }
// Reports 7 on each axis whatever the handle, so a test can tell a pose taken from the body (7)
// from one taken from the trajectory.
bool bodyPose(uint64_t, float* origin, float* angles) {
  for (int32_t i = 0; i < 3; ++i) origin[i] = angles[i] = 7.0f;
  return true;
}

// A fake physics that keeps bodies and ragdolls as poses it can save.
struct FakeRagdoll {
  int32_t entityNum;
  bool follows;
  // Starts at 1 for a new ragdoll. The tests raise it by hand: at 1 the trajectory still places
  // the entity, at 3 the entity follows the ragdoll's origin, and of the states 3 and 5 only 5 is
  // kept by the save.
  int32_t state;
  float origin[3];
};
std::vector<FakeRagdoll> g_ragdolls;
std::vector<std::string> g_played;  // "entity sound x y z"
struct FakeBody {
  float origin[3];
  float angles[3];
};
std::vector<FakeBody> g_bodies;
int32_t g_bodiesDestroyed;
bool g_refuseRagdollLoad;

// The handle is the position in g_ragdolls plus one, so 0 stays free for "no ragdoll". Entries
// must not be erased one by one, or later handles would point at the wrong ragdoll.
uint32_t fakeRagdoll(int32_t entityNum, bool follows) {
  g_ragdolls.push_back({entityNum, follows, 1, {0, 0, 0}});
  return uint32_t(g_ragdolls.size());
}
// An unknown handle, including one left over after the list was cleared, gives -1 rather than
// reading outside the vector.
int32_t fakeRagdollState(uint32_t h) { return h && h <= g_ragdolls.size() ? g_ragdolls[h - 1].state : -1; }
bool fakeRagdollOrigin(uint32_t h, float* out) {
  if (!h || h > g_ragdolls.size()) return false;
  std::memcpy(out, g_ragdolls[h - 1].origin, 12);
  return true;
}
// Writes only the origin, 12 bytes for three floats. The handle is not checked, so it must be a
// live one.
void fakeSaveRagdoll(uint32_t h, MemFile* f) { MemFile_WriteData(f, 12, g_ragdolls[h - 1].origin); }
// Reads its 12 bytes before it may refuse, and adds nothing to the list when it does; 0 is the
// refusal. A loaded ragdoll starts in state 5, not in 1 like a newly made one.
uint32_t fakeLoadRagdoll(int32_t entityNum, bool follows, MemFile* f) {
  FakeRagdoll r{entityNum, follows, 5, {}};
  MemFile_ReadData(f, 12, r.origin);
  if (g_refuseRagdollLoad) return 0;
  g_ragdolls.push_back(r);
  return uint32_t(g_ragdolls.size());
}
// Stores the pose it is given and returns the position plus one, so fakeBodyPose can hand back
// exactly these floats.
uint64_t fakeBody(int32_t, const float* origin, const float* angles) {
  FakeBody b{};
  std::memcpy(b.origin, origin, 12);
  std::memcpy(b.angles, angles, 12);
  g_bodies.push_back(b);
  return uint32_t(g_bodies.size());
}
bool fakeBodyPose(uint64_t h, float* origin, float* angles) {
  if (!h || h > g_bodies.size()) return false;
  std::memcpy(origin, g_bodies[h - 1].origin, 12);
  std::memcpy(angles, g_bodies[h - 1].angles, 12);
  return true;
}
// Writes the pose and then a name. fakeLoadBody reads them in the same order and returns 0 if the
// name does not match, which shows up a save and a load that have drifted apart in the stream.
void fakeSaveBody(int32_t, uint64_t h, MemFile* f) {
  MemFile_WriteData(f, sizeof(FakeBody), &g_bodies[h - 1]);
  MemFile_WriteString(f, "prop");
}
uint64_t fakeLoadBody(int32_t, MemFile* f) {
  FakeBody b{};
  MemFile_ReadData(f, sizeof(b), &b);
  const char* name = MemFile_ReadString(f);
  if (!name || std::strcmp(name, "prop") != 0) return 0;
  g_bodies.push_back(b);
  return uint64_t(g_bodies.size());
}
// Only counts the call and leaves the body in g_bodies, because erasing it would shift the handles
// of the bodies behind it.
void fakeDestroyBody(uint64_t) { ++g_bodiesDestroyed; }

// The row starts zeroed, so a hook that is not filled in here stays null.
CgEntityPhysicsHooks fakePhysics() {
  CgEntityPhysicsHooks h{};
  h.createBody = fakeBody;
  h.bodyPose = fakeBodyPose;
  h.createRagdoll = fakeRagdoll;
  h.ragdollState = fakeRagdollState;
  h.ragdollOrigin = fakeRagdollOrigin;
  h.saveBody = fakeSaveBody;
  h.loadBody = fakeLoadBody;
  h.destroyBody = fakeDestroyBody;
  h.saveRagdoll = fakeSaveRagdoll;
  h.loadRagdoll = fakeLoadRagdoll;
  return h;
}

std::vector<uint16_t> g_scriptables;
void recordScriptable(int32_t, uint16_t index) { g_scriptables.push_back(index); }

// The %g format drops trailing zeros, so 100.0f becomes "100" and the expected lines stay short.
// Order in the text: entity, sound, origin.
void recordSound(int32_t, int32_t entityNum, const float* origin, uint16_t sound) {
  char text[128];
  std::snprintf(text, sizeof(text), "%d %u %g %g %g", entityNum, unsigned(sound), origin[0], origin[1], origin[2]);
  g_played.emplace_back(text);
}

// Runs the entity code on the global client state with no level loaded. That state outlives a
// test, so SetUp resets it and each test fills in just the entity fields, snapshots and hooks it
// needs.
class EntitiesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A recoverable error needs the main thread and no message box.
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
  }
  void SetUp() override {
    CG_SetClientHooks(nullptr);
    CG_SetEntityPhysicsHooks(nullptr);
    CG_ResetSnapshotState();
    CG_ResetFrameState();
    std::memset(&g_prev, 0, sizeof(g_prev));
    std::memset(&g_next, 0, sizeof(g_next));
    // Set after the resets above, so whatever those leave in these fields is replaced. Several
    // tests count from this time of 1000.
    cgs().prevSnap = &g_prev;
    cgs().snap = &g_next;
    cgs().time = 1000;
    g_bodiesMade = 0;
    g_ragdolls.clear();
    g_bodies.clear();
    g_played.clear();
    g_bodiesDestroyed = 0;
    g_refuseRagdollLoad = false;
    CG_SetEntitySoundHooks(nullptr);
    CG_SetEntityScriptableHooks(nullptr);
    g_scriptables.clear();
    CallLog_Clear();
    // The log must be on before the code under test runs, since logged() counts its entries.
    CallLog_Enable(true);
  }
  // Takes the fake rows out again, so a later test does not call into fakes whose lists have been
  // cleared.
  void TearDown() override {
    CallLog_Enable(false);
    CG_SetEntityPhysicsHooks(nullptr);
    CG_SetEntitySoundHooks(nullptr);
    CG_SetEntityScriptableHooks(nullptr);
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  // Rewrites the snapshot's entity list from the start. Entries behind the new count may keep old
  // numbers; the count alone ends the list.
  void list(std::initializer_list<uint16_t> entities) {
    g_next.entityCount = 0;
    for (uint16_t n : entities) g_next.entities[g_next.entityCount++] = n;
  }
  int32_t logged(const std::string& entry) {
    int32_t n = 0;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test: a
    // bare function name also counts entries that carry arguments after it.
    for (const std::string& e : CallLog_Entries())
      if (e.rfind(entry, 0) == 0) ++n;
    return n;
  }
};

// In these cases the parity of a number from 4000 up picks one of two shared records: 4002 and
// 5000 give the first, 4003 the second. 3999 is still an ordinary entity, and a negative number
// gives null even at -4000, which is a multiple of 4000.
TEST_F(EntitiesTest, NumbersFrom4000ReachThePoseOnlyRecords) {
  ClientEntity* first = CG_GetEntity(0, 4000);
  ClientEntity* second = CG_GetEntity(0, 4001);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);
  struct Case {
    int32_t entityNum;
    ClientEntity* expected;
  };
  const Case cases[] = {{4002, first}, {4003, second}, {5000, first}, {3999, CG_GetEntity(3999)},
                        {0, CG_GetEntity(0)}, {-1, nullptr}, {-4000, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(CG_GetEntity(0, c.entityNum), c.expected) << c.entityNum;
  EXPECT_EQ(CG_GetPoseOnlyType(0), CG_POSE_TYPE_POSE_ONLY);
  EXPECT_EQ(CG_GetPoseOnlyType(1), 0);
  // Only entities in the snapshot are valid when validity is asked for.
  EXPECT_EQ(CG_GetEntityIfValid(0, 12, true), nullptr);
  // Entity 12 was not marked as in the snapshot, so it is refused only when validity is asked for.
  // The pose-only number below passes even then.
  EXPECT_NE(CG_GetEntityIfValid(0, 12, false), nullptr);
  EXPECT_EQ(CG_GetEntityIfValid(0, 4002, true), first);
}

TEST_F(EntitiesTest, PlacementAccessorsFrom4000ReadSoundOriginsOrTheView) {
  // The two accessors read the same number differently: for 4005 CG_GetEntityOriginAndAxis takes
  // the sound object's record, while CG_GetEntityAxisAndOrigin takes the view. They also take
  // their output arguments in opposite order.
  SoundObjectRecord* object = CG_GetSoundObjectRecord(4005);
  ASSERT_NE(object, nullptr);
  object->origin[0] = 11.0f;
  object->angles[1] = 90.0f;
  cgs().refdef.origin[2] = 33.0f;
  cgs().refdef.axis[0][0] = 0.5f;
  ClientEntity* cent = CG_GetEntity(8);
  cent->lerpOrigin[1] = 22.0f;
  float origin[3] = {};
  float axis[3][3] = {};
  CG_GetEntityOriginAndAxis(0, 4005, origin, axis);
  EXPECT_FLOAT_EQ(origin[0], 11.0f);
  // At yaw 90 the forward vector is (cos 90, sin 90, 0) = (0, 1, 0), so its second component is 1.
  EXPECT_NEAR(axis[0][1], 1.0f, 1e-5f);  // facing yaw 90
  CG_GetEntityAxisAndOrigin(0, 4005, axis, origin);
  EXPECT_FLOAT_EQ(origin[2], 33.0f);
  EXPECT_FLOAT_EQ(axis[0][0], 0.5f);
  CG_GetEntityOriginAndAxis(0, 8, origin, axis);
  EXPECT_FLOAT_EQ(origin[1], 22.0f);
  EXPECT_NEAR(axis[0][0], 1.0f, 1e-5f);
}

TEST_F(EntitiesTest, TheLocalPlayerIsEntityZeroWhileConnectedAndBoostModeIsTheMovementBit) {
  // Static, so that the lambda below can read it without a capture; a lambda with a capture would
  // not convert to a function pointer.
  static bool connected = false;
  CgClientHooks row = CG_GetClientHooks();
  // The full row is kept and put back at the end. Only localClientConnected is replaced, so the
  // other hooks keep working meanwhile.
  const CgClientHooks saved = row;
  row.localClientConnected = [](int32_t n) { return connected && n == 0; };
  CG_SetClientHooks(&row);
  struct Case {
    int32_t entity;
    bool connected;
    bool local;
  };
  const Case cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {-1, true, false}, {3998, true, false}};
  for (const Case& c : cases) {
    connected = c.connected;
    EXPECT_EQ(CG_IsLocalPlayerEntity(c.entity), c.local) << c.entity << " " << c.connected;
  }
  CG_SetClientHooks(&saved);

  ClientEntity* cent = CG_GetEntity(0, 44);
  ASSERT_NE(cent, nullptr);
  // The word is tested as a mask, not compared as a whole: the bit counts beside 0x100, and all
  // other bits together without it do not.
  const struct {
    uint32_t typeWord;
    bool boost;
  } words[] = {{0, false}, {CG_MOVEMENT_EFFECTS_BIT, true}, {0x100u | CG_MOVEMENT_EFFECTS_BIT, true}, {0x100, false},
               {~CG_MOVEMENT_EFFECTS_BIT, false}};
  for (const auto& w : words) {
    cent->currentState.typeWord = w.typeWord;
    EXPECT_EQ(CG_IsEntityBoostMode(cent), w.boost) << std::hex << w.typeWord;
  }
  cent->currentState.typeWord = 0;
  EXPECT_FALSE(CG_IsEntityBoostMode(nullptr));
}

// The difference is wrapped into a half turn before it is scaled. From 350 to 10 it is -340, which
// wraps to +20, and half of that gives 360; from 10 to 350 it wraps to -20 and gives 0. The result
// is not brought back into 0 to 360, and at fraction 1.5 it runs on to 350 + 30 = 380.
TEST_F(EntitiesTest, AnglesInterpolateTheShortWayRound) {
  struct Case {
    float from, to, fraction, expected;
  };
  const Case cases[] = {
      {350, 10, 0.5f, 360},   // through 0, not 180
      {10, 350, 0.5f, 0},
      {170, -170, 0.5f, 180},
      {0, 90, 0.25f, 22.5f},
      {350, 10, 1.5f, 380},   // past the next snapshot: not clamped
  };
  ClientEntity* cent = CG_GetEntity(30);
  for (const Case& c : cases) {
    cent->currentState.apos = {};
    cent->currentState.apos.trBase[1] = c.from;
    CG_GetTransitionState(30)->nextState.apos = {};
    CG_GetTransitionState(30)->nextState.apos.trBase[1] = c.to;
    // A start value that is no case's answer, so the call has to write the angle and report a
    // change.
    cent->lerpAngles[1] = -1.0f;
    cgs().frameInterpolation = c.fraction;
    EXPECT_TRUE(CG_CalcEntityLerpPositions(cent));
    EXPECT_NEAR(cent->lerpAngles[1], c.expected, 1e-4f) << c.from << " -> " << c.to;
  }
}

// Each trajectory is evaluated at its own snapshot's time and the two results are blended. In x
// the entity is at 0 at time 1000 and at 100 units a second x 0.05 s = 5 at 1050, so halfway gives
// 2.5; in z the bases 0 and 20 give 10.
TEST_F(EntitiesTest, OriginsInterpolateBetweenTheTwoSnapshotsTrajectories) {
  g_prev.serverTime = 1000;
  g_next.serverTime = 1050;
  ClientEntity* cent = CG_GetEntity(31);
  cent->currentState.pos = {};
  cent->currentState.pos.trType = TR_LINEAR;
  cent->currentState.pos.trTime = 1000;
  cent->currentState.pos.trDelta[0] = 100.0f;  // 5 units by the next snapshot
  CgEntityTransitionState* ts = CG_GetTransitionState(31);
  ts->nextState.pos = cent->currentState.pos;
  ts->nextState.pos.trBase[2] = 20.0f;
  cgs().frameInterpolation = 0.5f;
  EXPECT_TRUE(CG_CalcEntityLerpPositions(cent));
  EXPECT_FLOAT_EQ(cent->lerpOrigin[0], 2.5f);
  EXPECT_FLOAT_EQ(cent->lerpOrigin[2], 10.0f);
  // Stationary and already at its base: left alone, no change.
  cent->currentState.pos = {};
  ts->nextState.pos = {};
  ts->nextState.pos.trBase[0] = 4.0f;
  cent->currentState.apos = ts->nextState.apos = {};
  // The angles must match their base as well, so that nothing but the origin could be reported as
  // a change.
  for (float& v : cent->lerpAngles) v = 0.0f;
  cent->lerpOrigin[0] = 4.0f;
  cent->lerpOrigin[1] = cent->lerpOrigin[2] = 0.0f;
  EXPECT_FALSE(CG_CalcEntityLerpPositions(cent));
  EXPECT_FLOAT_EQ(cent->lerpOrigin[0], 4.0f);
  // Away from its base it moves there (fraction 1).
  cent->lerpOrigin[1] = 9.0f;
  cgs().frameInterpolation = 1.0f;
  EXPECT_TRUE(CG_CalcEntityLerpPositions(cent));
  EXPECT_FLOAT_EQ(cent->lerpOrigin[0], 4.0f);
  EXPECT_FLOAT_EQ(cent->lerpOrigin[1], 0.0f);
}

// Deferred entities are handed back in list order instead of being added by the walk. Of the six
// listed, 10 and 12 are deferred, 15 is an event entity, and 11, 13 and 14 make up the three that
// are added.
TEST_F(EntitiesTest, FacingMoversAndTheOwnTurretAreDeferred) {
  cgs().clientNum = 0;
  struct Setup {
    uint16_t entityNum;
    uint8_t type;
    uint32_t typeWord;
    uint16_t facing;
  };
  const Setup setups[] = {
      {10, CG_ET_TURRET, 0, 0},          // used by the local player: deferred
      {11, CG_ET_TURRET, 3, 0},          // another player's: in the walk
      {12, CG_ET_SCRIPTMOVER, 0, 40},    // faces entity 40: deferred
      {13, CG_ET_SCRIPTMOVER, 0, 3998},  // faces nothing: in the walk
      {14, 2, 0, 0},
      {15, 16 + 5, 0, 0},                // an event entity: skipped
  };
  for (const Setup& s : setups) {
    ClientEntity* cent = CG_GetEntity(s.entityNum);
    cent->currentState.eType = s.type;
    cent->currentState.typeWord = s.typeWord;
    // The number of the faced entity lies in the first two bytes of typeData, where 3998 stands
    // for none. For the turrets it is typeWord that names the user, matched here against clientNum
    // 0.
    std::memcpy(cent->currentState.typeData, &s.facing, sizeof(s.facing));
    CG_GetTransitionState(s.entityNum)->nextState = cent->currentState;
  }
  list({10, 11, 12, 13, 14, 15});
  uint16_t deferred[16];
  // Starts at -1, so the check on 2 also proves that the walk sets the count itself and does not
  // add to what it finds.
  int32_t count = -1;
  CG_AddPacketEntities(0, deferred, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(deferred[0], 10);
  EXPECT_EQ(deferred[1], 12);
  EXPECT_EQ(CG_GetEntityWalkStats().added, 3);
  EXPECT_EQ(CG_GetEntityWalkStats().eventChecks, 0);
  // On a frame with a transition the walked entities (and the event entity)
  // get their event checks; the deferred ones do not.
  CG_GetFrameState()->entitiesResetThisFrame = true;
  CG_AddPacketEntities(0, deferred, &count);
  // Four checks: the three added entities 11, 13 and 14, plus the event entity 15. Without the
  // transition flag the same list gave none.
  EXPECT_EQ(CG_GetEntityWalkStats().eventChecks, 4);
}

TEST_F(EntitiesTest, AModelIsRefilteredOnlyOnceItMovedMoreThan16Units) {
  ClientEntity* cent = CG_GetEntity(20);
  cent->currentState.eType = 2;
  cent->currentState.pos.trType = TR_STATIONARY;
  CgEntityTransitionState* ts = CG_GetTransitionState(20);
  // The distance is measured from where the model was last filed, not from the last frame, and
  // exactly 16 is not enough. After filing at 0, the steps to 10 and 16 are ignored; 16.01 files
  // it and becomes the new reference, so 20 is only 3.99 away and 40 is 23.99 away.
  struct Case {
    float x;
    int32_t filtered;
  };
  // The first walk always files it (reset position far away).
  const Case cases[] = {{0, 1}, {10, 0}, {16, 0}, {16.01f, 1}, {20, 0}, {40, 1}};
  list({20});
  cgs().frameInterpolation = 1.0f;
  for (const Case& c : cases) {
    ts->nextState.pos = {};
    ts->nextState.pos.trBase[0] = c.x;
    cent->lerpOrigin[0] = -999.0f;  // force the recomputation
    uint16_t deferred[4];
    int32_t count = 0;
    CG_AddPacketEntities(0, deferred, &count);
    EXPECT_EQ(CG_GetEntityWalkStats().filtered, c.filtered) << c.x;
    EXPECT_FLOAT_EQ(cent->lerpOrigin[0], c.x);
  }
}

// The walk hands the renderer its cell updates as one batch: a model that
// moved far enough is filed as a sphere 16 units larger than its radius; a
// change of the filter dvar takes every model out of the cell lists first
// and files it again, with the dvar on into the sphere list alone.
TEST_F(EntitiesTest, MovedModelsAreFiledIntoTheCellsInOneBatch) {
  Com_InitDObjs();
  dvar* skip = Dvar_RegisterBool("cg_skipDObjFilterIntoCells", false, 0);
  Dvar_SetBool(skip, false);
  DObj* obj = Com_ClientDObjCreate(nullptr, 0, nullptr, 21);
  ASSERT_NE(obj, nullptr);
  // Gives the sphere size expected below: 30 + 16 = 46. The margin matches the 16 units a model
  // may move before it is filed again, so the sphere still covers it in between.
  obj->radius = 30.0f;
  ClientEntity* cent = CG_GetEntity(21);
  cent->currentState.eType = 2;
  cent->currentState.pos.trType = TR_STATIONARY;
  CgEntityTransitionState* ts = CG_GetTransitionState(21);
  list({21});
  cgs().frameInterpolation = 1.0f;
  StandInRecorder& renderer = R_StandInRecorder();
  renderer.enable(true);
  // The rows build on one another. At 8 the model is within 16 units of its first filing, so
  // nothing is sent. Switching the dvar files it at 8 although it has not moved, 12 is then only 4
  // away, and switching back files it at 12. The first number of the filter call is 1 while the
  // dvar is on.
  struct Case {
    float x;
    bool skipFilter;
    std::vector<std::string> calls;  // between the batch's opening and flush
  };
  const Case cases[] = {
      {0.0f, false, {"R_FilterModelIntoScene 0 21 0 0 0 46"}},
      {8.0f, false, {}},
      {8.0f, true, {"R_UnlinkEntityFromCells 0 21", "R_FilterModelIntoScene 1 21 8 0 0 46"}},
      {12.0f, true, {}},
      {12.0f, false, {"R_UnlinkEntityFromCells 0 21", "R_FilterModelIntoScene 0 21 12 0 0 46"}},
  };
  for (const Case& c : cases) {
    Dvar_SetBool(skip, c.skipFilter);
    ts->nextState.pos = {};
    ts->nextState.pos.trBase[0] = c.x;
    cent->lerpOrigin[0] = -999.0f;
    renderer.clear();
    uint16_t deferred[4];
    int32_t count = 0;
    CG_AddPacketEntities(0, deferred, &count);
    // The opening and the flush are expected on every walk, even when no model needs an update
    // between them.
    std::vector<std::string> expected = {"R_BeginEntityCellUpdates"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.push_back("R_FlushEntityCellUpdates");
    std::vector<std::string> cellCalls;
    // The recorder sees other renderer calls too. Only the lines about cells and model filtering
    // are kept, and their order is compared.
    for (const std::string& line : renderer.lines())
      if (line.find("Cell") != std::string::npos || line.find("FilterModel") != std::string::npos)
        cellCalls.push_back(line);
    EXPECT_EQ(cellCalls, expected) << c.x << " " << c.skipFilter;
  }
  renderer.enable(false);
  renderer.clear();
  Com_ShutdownDObjs();
}

TEST_F(EntitiesTest, APhysicsEntityFirstSeenLateGetsNoBodyAndIsNotDrawn) {
  Com_InitDObjs();
  CgEntityPhysicsHooks hooks{};
  hooks.createBody = makeBody;
  hooks.bodyPose = bodyPose;
  CG_SetEntityPhysicsHooks(&hooks);
  // The limit is inclusive: an entity first seen exactly 1000 ms after its trajectory began still
  // gets a body, at 1001 ms it does not.
  struct Case {
    int32_t entityNum;
    int32_t lateBy;  // ms after the trajectory's start
    bool drawn;
  };
  const Case cases[] = {{50, 1001, false}, {51, 1000, true}, {52, 0, true}};
  for (const Case& c : cases) {
    ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, c.entityNum), nullptr);
    ClientEntity* cent = CG_GetEntity(c.entityNum);
    cent->currentState.eType = 2;
    cent->currentState.pos = {};
    cent->currentState.pos.trType = 9;
    // Puts the start of the trajectory lateBy milliseconds before the current time of 1000, so the
    // first case starts at -1.
    cent->currentState.pos.trTime = cgs().time - c.lateBy;
    cent->currentState.pos.trBase[0] = 3.0f;
    // The HUD's record of the entity comes right after the frame takes it.
    cent->currentState.eFlags |= EF_HUD_RECORD;
    CallLog_Clear();
    // The counter runs on across the cases, so each one compares the difference and not the total.
    const int32_t before = g_bodiesMade;
    CG_AddEntity(0, c.entityNum);
    const CgEntityTransitionState* ts = CG_GetTransitionState(c.entityNum);
    // The failure is stored in the handle itself. That value marks the attempt as made, which is
    // why the second CG_AddEntity below does not ask for a body again.
    EXPECT_EQ(ts->physicsHandle == CG_PHYS_HANDLE_FAILED, !c.drawn) << c.lateBy;
    EXPECT_EQ(g_bodiesMade - before, c.drawn ? 1 : 0) << c.lateBy;
    EXPECT_EQ(logged("CG_HudRecordEntity"), c.drawn ? 1 : 0) << c.lateBy;
    // A body's pose, or the trajectory base for the failed one.
    EXPECT_FLOAT_EQ(cent->lerpOrigin[0], c.drawn ? 7.0f : 3.0f) << c.lateBy;
    // Later frames never try again.
    CG_AddEntity(0, c.entityNum);
    EXPECT_EQ(g_bodiesMade - before, c.drawn ? 1 : 0) << c.lateBy;
  }
  Com_ShutdownDObjs();
}

TEST_F(EntitiesTest, APointOnAMoverFollowsTheMoversTrajectories) {
  ClientEntity* mover = CG_GetEntity(60);
  mover->currentState.eType = CG_ET_SCRIPTMOVER;
  mover->currentState.pos = {};
  mover->currentState.pos.trType = TR_LINEAR;
  mover->currentState.pos.trDelta[1] = 1000.0f;
  mover->currentState.apos = {};
  mover->currentState.apos.trType = TR_LINEAR;
  mover->currentState.apos.trDelta[1] = 90.0f;
  const float base[3] = {1, 2, 3};
  float position[3], change[3], turn[3];
  // The mover is evaluated at both times and the difference is used. Half a second at 1000 units a
  // second gives a change of 500, so y goes from 2 to 502; 90 degrees a second gives a turn of 45,
  // which is returned on its own and does not alter y here.
  CG_GetEntityPositionAtTime(base, 60, 1000, 1500, position, change, turn);
  EXPECT_FLOAT_EQ(change[1], 500.0f);
  EXPECT_FLOAT_EQ(position[1], 502.0f);
  EXPECT_FLOAT_EQ(turn[1], 45.0f);
  // Not a mover, or outside 1..3997: the base, no change.
  for (int32_t n : {0, 3998, 61}) {
    CG_GetEntityPositionAtTime(base, n, 1000, 1500, position, change, turn);
    EXPECT_FLOAT_EQ(position[1], 2.0f) << n;
    EXPECT_FLOAT_EQ(change[1], 0.0f) << n;
  }
}

// The answer is true when the entity carried a marker or the caller forces it. Slot and marker are
// cleared in all four cases, so a caller that ignores the answer still loses the cached slot.
TEST_F(EntitiesTest, TheLightingCacheResetClearsTheSlotAndAMarkerOrAForcedOne) {
  struct Case {
    uint8_t marker;
    bool force;
    bool rebuild;
  };
  const Case cases[] = {{0, false, false}, {1, false, true}, {0, true, true}, {1, true, true}};
  CgEntityTransitionState* ts = CG_GetTransitionState(70);
  for (const Case& c : cases) {
    ts->lightingMarker = c.marker;
    ts->lightingSlot = 5;
    EXPECT_EQ(CG_ResetEntityLightingCache(70, c.force), c.rebuild) << int(c.marker) << c.force;
    EXPECT_EQ(ts->lightingSlot, 0u);
    EXPECT_EQ(ts->lightingMarker, 0);
  }
  // The renderer reaches it through the row the client game installs.
  CG_InstallRendererHooks();
  ts->lightingMarker = 1;
  ts->lightingSlot = 9;
  // The same marked entity as before, but reached from the renderer's side. Its return value is
  // not looked at; the cleared fields show that the call arrived.
  R_ResetModelLightingCache(0, 70);
  EXPECT_EQ(ts->lightingSlot, 0u);
  EXPECT_EQ(ts->lightingMarker, 0);
  // Takes the row out again, so the renderer does not call the client game in later tests.
  R_SetClientGameHooks(nullptr);
}

// ---- the level save ----

std::vector<uint8_t> encode(const std::vector<uint8_t>& raw) {
  // Leaves room for twice the raw data and 4096 bytes more, so that what the memory file adds
  // while writing fits. The buffer is cut to f.size once the data is written.
  std::vector<uint8_t> buffer(raw.size() * 2 + 4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  if (!raw.empty()) MemFile_WriteData(&f, int32_t(raw.size()), raw.data());
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

// Loads; the error code, or 0 (and the error's text).
std::string g_errorText;
// Takes the bytes by value, because the reader needs a pointer it may write through and callers
// load the same save more than once. A refused load arrives as a ComErrorUnwind. Its text is
// copied before the error state is reset, and the reset lets the next load start normally.
// MemFile_Reset runs on both paths.
int32_t load(std::vector<uint8_t> bytes) {
  MemFile f;
  int32_t code = 0;
  try {
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    CG_LoadEntities(&f);
    MemFile_MoveToSegment(&f, -1);
  } catch (const ComErrorUnwind& e) {
    code = e.code;
    g_errorText = Com_GetErrorText();
    Com_ResetErrorState();
  }
  MemFile_Reset();
  return code;
}

void put(std::vector<uint8_t>& out, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + n);
}

// Builds one saved entry by hand, byte for byte: two bytes of entity number, four of event
// sequence, one of pose type and two zero bytes. It must follow the order in which CG_LoadEntities
// reads; a change of the save's layout has to be made here too.
std::vector<uint8_t> entry(int16_t number, uint32_t sequence, uint8_t poseType) {
  std::vector<uint8_t> out;
  put(out, &number, 2);
  put(out, &sequence, 4);
  out.push_back(poseType);
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST_F(EntitiesTest, TheSaveRoundTripsTheEntitiesInTheSnapshot) {
  for (int32_t n : {3, 77, 3999}) {
    // The save keeps only entities with this flag, so without it nothing would come back. 3999 is
    // the highest number an entry may have.
    CG_GetEntity(n)->flags |= CG_ENT_IN_SNAPSHOT;
    CG_GetTransitionState(n)->lastEventSequence = uint32_t(n * 10);
    CG_GetTransitionState(n)->poseType = uint8_t(n % 16);
  }
  std::vector<uint8_t> buffer(64 * 1024);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  CG_SaveEntities(&f);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  for (int32_t n : {3, 77, 3999}) {
    // Cleared before the load, so the values checked afterwards can only come from the saved
    // bytes.
    CG_GetTransitionState(n)->lastEventSequence = 0;
    CG_GetTransitionState(n)->poseType = 0;
  }
  ASSERT_EQ(load(buffer), 0) << Com_GetErrorText();
  for (int32_t n : {3, 77, 3999}) {
    EXPECT_EQ(CG_GetTransitionState(n)->lastEventSequence, uint32_t(n * 10)) << n;
    EXPECT_EQ(CG_GetTransitionState(n)->poseType, n % 16) << n;
  }
}

TEST_F(EntitiesTest, ALoadRefusesOutOfRangeEntriesAndStoresNothingOfThem) {
  // Numbers from 0 to 3999 and pose types up to 16 are accepted. The cases sit on both sides of
  // each limit: 3999 and 4000, 16 and 17.
  struct Case {
    int16_t number;
    uint8_t poseType;
    bool refused;
  };
  const Case cases[] = {{5, 16, false}, {3999, 0, false}, {4000, 0, true}, {int16_t(32767), 0, true},
                        {-2, 0, true},  {-32768, 0, true}, {6, 17, true},  {7, 255, true}};
  for (const Case& c : cases) {
    // A number outside the range has no transition state to look at, so for those only the error
    // is checked.
    CgEntityTransitionState* ts = c.number >= 0 && c.number < 4000 ? CG_GetTransitionState(c.number) : nullptr;
    if (ts) {
      // Start values that differ from the 99 and the pose type in the file. After a refusal they
      // must still be 1 and 2, which proves that the entry was checked before any part of it was
      // stored.
      ts->lastEventSequence = 1;
      ts->poseType = 2;
    }
    std::vector<uint8_t> raw = entry(c.number, 99, c.poseType);
    // 0xffff is -1 as a signed 16-bit number and ends the list of entries. Only that value does
    // so: the case of -2 is refused as out of range.
    const std::vector<uint8_t> end = {0xff, 0xff};
    raw.insert(raw.end(), end.begin(), end.end());
    const int32_t code = load(encode(raw));
    EXPECT_EQ(code, c.refused ? 1 : 0) << c.number << " " << int(c.poseType);
    if (c.refused) {
      EXPECT_NE(g_errorText.find("G_LoadGame: entitynum out of range"), std::string::npos);
    }
    if (ts) {
      EXPECT_EQ(ts->lastEventSequence, c.refused ? 1u : 99u) << c.number;
      EXPECT_EQ(ts->poseType, c.refused ? 2 : c.poseType) << c.number;
    }
  }
}

}  // namespace

namespace {

TEST_F(EntitiesTest, RagdollTrajectoriesMakeOneRagdollAndFollowItsRootOnceItRuns) {
  const CgEntityPhysicsHooks hooks = fakePhysics();
  CG_SetEntityPhysicsHooks(&hooks);
  // Trajectory types 11, 12 and 13 make a ragdoll, 14 and the linear one do not. The ragdoll goes
  // its own way only for type 13 with entity type 13 or 15 and a first type byte of 4; entity type
  // 2 with the same byte still follows.
  struct Case {
    int32_t entityNum;
    uint32_t trType;
    uint8_t eType;
    uint8_t firstTypeByte;
    bool ragdoll;
    bool follows;
  };
  const Case cases[] = {
      {80, 11, 1, 0, true, true},   {81, 12, 13, 0, true, true}, {82, 13, 15, 4, true, false},  // own pose
      {83, 13, 13, 4, true, false}, {84, 13, 2, 4, true, true},  // not an actor: follows
      {85, 10 + 4, 1, 0, false, false}, {86, TR_LINEAR, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    g_ragdolls.clear();
    ClientEntity* cent = CG_GetEntity(c.entityNum);
    CgEntityTransitionState* ts = CG_GetTransitionState(c.entityNum);
    cent->currentState.eType = c.eType;
    cent->currentState.typeData[0] = c.firstTypeByte;
    cent->currentState.pos = {};
    cent->currentState.pos.trType = c.trType;
    cent->currentState.pos.trBase[0] = 10.0f;
    ts->nextState.pos = cent->currentState.pos;
    // The first calculation makes the ragdoll as a side effect of placing the entity.
    CG_CalcEntityLerpPositions(cent);
    ASSERT_EQ(g_ragdolls.size(), c.ragdoll ? 1u : 0u) << c.entityNum;
    if (!c.ragdoll) continue;
    EXPECT_EQ(g_ragdolls[0].follows, c.follows) << c.entityNum;
    EXPECT_EQ(ts->ragdoll, 1);
    // Until the ragdoll's bodies run, the trajectory places the entity.
    g_ragdolls[0].origin[0] = 55.0f;
    // False because the ragdoll is still in state 1 and the entity already stands at its
    // trajectory's base of 10. The ragdoll's own 55 is ignored until the state is raised to 3.
    EXPECT_FALSE(CG_CalcEntityLerpPositions(cent));
    EXPECT_FLOAT_EQ(cent->lerpOrigin[0], 10.0f);
    g_ragdolls[0].state = 3;
    EXPECT_TRUE(CG_CalcEntityLerpPositions(cent));
    EXPECT_FLOAT_EQ(cent->lerpOrigin[0], 55.0f);
    EXPECT_EQ(g_ragdolls.size(), 1u) << "made once";
  }
}

TEST_F(EntitiesTest, TheWalkKeepsLoopingSoundsPlaysTheSoundObjectsAndStepsTheScriptables) {
  const CgEntitySoundHooks sounds{recordSound};
  CG_SetEntitySoundHooks(&sounds);
  const CgEntityScriptableHooks scriptables{recordScriptable};
  CG_SetEntityScriptableHooks(&scriptables);
  g_next.scriptableCount = 2;
  g_next.scriptables[0] = 9;
  g_next.scriptables[1] = 4;
  // Each entity tests one rule: 90 plays its sound, 91 has no loop sound and stays silent, 92 is a
  // brush model, and 93 is hidden.
  struct Ent {
    uint16_t number;
    uint16_t loop;
    uint32_t modelWord;
    uint32_t eFlags;
  };
  const Ent ents[] = {{90, 7, 5, 0}, {91, 0, 5, 0}, {92, 8, 0xffffff, 0}, {93, 9, 5, EF_HIDDEN}};
  for (const Ent& e : ents) {
    ClientEntity* cent = CG_GetEntity(e.number);
    cent->currentState.eType = 2;
    cent->currentState.loopSound = e.loop;
    cent->currentState.modelWord = e.modelWord;
    cent->currentState.eFlags = e.eFlags;
    cent->currentState.pos = {};
    cent->currentState.pos.trBase[0] = 100.0f;
    // Set on all four entities, yet only the brush model's sound may move by it: 92 plays at
    // height 20 and the others at 0.
    cent->box.midPoint[2] = 20.0f;
    CG_GetTransitionState(e.number)->nextState.pos = cent->currentState.pos;
  }
  list({90, 91, 92, 93});
  // The snapshot lists the object by its own number, 3, while the record and the sound call use
  // 4000 + 3. Its word, 12, is the sound that is played.
  SoundObjectRecord* object = CG_GetSoundObjectRecord(4000 + 3);
  object->origin[1] = 4.0f;
  object->word = 12;
  g_next.soundCount = 1;
  g_next.sounds[0] = 3;
  uint16_t deferred[8];
  int32_t count = 0;
  CG_AddPacketEntities(0, deferred, &count);
  const std::vector<std::string> expected = {
      "90 7 100 0 0",   // at the origin
      "92 8 100 0 20",  // a brush model's: at its centre
      "93 9 100 0 0",   // hidden entities still sound
      "4003 12 0 4 0",  // the sound object as 4000 + its number
  };
  EXPECT_EQ(g_played, expected);
  // The snapshot's scriptable objects each take their step, in list order.
  EXPECT_EQ(g_scriptables, (std::vector<uint16_t>{9, 4}));

  // With no row installed the client game's own sound play takes them: each
  // plays its cached sound.
  CG_SetEntitySoundHooks(nullptr);
  {
    // The same frame again without the recording row. The cache must hold the four expected sounds
    // before the walk, and its lines put the sound number last where recordSound puts it second.
    CgTestSoundCache cache;
    for (int32_t index : {7, 8, 9, 12}) cache.give(index);
    SndTest_SetPickFirstAlias(true);
    CgTest_RecordSounds(true);
    CG_AddPacketEntities(0, deferred, &count);
    const std::vector<std::string> plays = cache.plays();
    CgTest_RecordSounds(false);
    SndTest_SetPickFirstAlias(false);
    EXPECT_EQ(plays, (std::vector<std::string>{"90 100 0 0 7", "92 100 0 20 8", "93 100 0 0 9", "4003 0 4 0 12"}));
  }
}

// Players and marked targets refresh their aim-assist position; an entity
// that asks for it is recorded by the HUD once drawn (a hidden one is not).
TEST_F(EntitiesTest, AimTargetsAndHudRecordedEntitiesAreHandedOn) {
  // The last two columns are what one CG_AddEntity call should cause: whether the aim slot becomes
  // valid, and how often the HUD records the entity.
  struct Case {
    uint8_t type;
    uint32_t eFlags;
    int32_t aim;
    int32_t hud;
  };
  const Case cases[] = {
      {1, 0, 1, 0},
      {2, 0, 0, 0},
      {2, EF_AIM_TARGET, 1, 0},
      {2, EF_HUD_RECORD, 0, 1},
      {2, EF_HUD_RECORD | EF_HIDDEN, 0, 0},
  };
  // Entity 30 is the game's first aim target; aim assist keeps its
  // position in that slot.
  G_InitEntities();
  G_InitEntity(30);
  G_ClearAimTargets();
  // As the first target added after the clear, entity 30 gets slot 0, the slot that
  // targetPrevValid[0] reads below.
  ASSERT_TRUE(G_AddAimTarget(30));
  AimAssist_Reset(0, &CG_GetClientGameState(0)->predictedPlayerState);
  AimAssistState* aim = AimAssist_GetState(0);
  for (const Case& c : cases) {
    ClientEntity* cent = CG_GetEntity(30);
    cent->currentState.eType = c.type;
    cent->currentState.eFlags = c.eFlags;
    cent->currentState.pos = {};
    CG_GetTransitionState(30)->nextState.pos = cent->currentState.pos;
    CallLog_Clear();
    // Cleared before each case; a 1 left by the case before would hide a missing refresh and would
    // fail the cases that expect 0.
    aim->targetPrevValid[0] = 0;
    CG_AddEntity(0, 30);
    EXPECT_EQ(aim->targetPrevValid[0], c.aim) << int(c.type) << " " << c.eFlags;
    EXPECT_EQ(logged("CG_HudRecordEntity"), c.hud) << int(c.type) << " " << c.eFlags;
  }
  // Targets, entities and aim state are global, so they are put back for the tests that follow.
  G_ClearAimTargets();
  G_InitEntities();
  *aim = AimAssistState{};
}

TEST_F(EntitiesTest, APlayerOnAMoverIsCarriedOnlyWhenItCanBe) {
  ClientEntity* mover = CG_GetEntity(60);
  mover->currentState.eType = CG_ET_SCRIPTMOVER;
  mover->currentState.pos = {};
  mover->currentState.apos = {};
  CG_GetTransitionState(60)->nextState = mover->currentState;
  const float base[3] = {1, 2, 3};
  float position[3], change[3], turn[3];
  struct Case {
    uint8_t pmType;
    uint32_t pmFlags;
  };
  // A linked player, a used one, one the mover does not carry, and a mover
  // that stands still: the base, no change.
  const Case cases[] = {{1, 0}, {6, 0}, {0, 1u << 4}, {0, 0}};
  for (const Case& c : cases) {
    PlayerState ps{};
    ps.pmType = c.pmType;
    ps.pmFlags = c.pmFlags;
    // Only the last case has a mover that stands still. In the first three it would move by 500 in
    // the half second, so the unchanged base there comes from the player's state alone.
    mover->currentState.pos.trType = c.pmType == 0 && c.pmFlags == 0 ? TR_STATIONARY : TR_LINEAR;
    mover->currentState.pos.trDelta[1] = 1000.0f;
    CG_GetEntityPositionAtTime(base, 60, 1000, 1500, position, change, turn, 0, &ps);
    EXPECT_FLOAT_EQ(position[1], 2.0f) << int(c.pmType) << " " << c.pmFlags;
    EXPECT_FLOAT_EQ(change[1], 0.0f);
    EXPECT_FLOAT_EQ(turn[1], 0.0f);
  }
}

// Writes the current entities to a buffer cut to the used size. Entities must be flagged as in the
// snapshot beforehand, and the physics hooks must be installed if any of them has a body or a
// ragdoll.
std::vector<uint8_t> saveAll() {
  std::vector<uint8_t> buffer(64 * 1024);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  CG_SaveEntities(&f);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

TEST_F(EntitiesTest, BodiesAndAnActiveRagdollComeBackWithTheirPoses) {
  Com_InitDObjs();
  const CgEntityPhysicsHooks hooks = fakePhysics();
  CG_SetEntityPhysicsHooks(&hooks);
  // 100: a physics body; 101: an active ragdoll; 102: a ragdoll still
  // settling, which the save does not keep.
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, 100), nullptr);
  for (int32_t n : {100, 101, 102}) CG_GetEntity(n)->flags |= CG_ENT_IN_SNAPSHOT;
  const float origin[3] = {1, 2, 3}, angles[3] = {10, 20, 30};
  // The handle is put straight into the transition state, so no walk and no trajectory is needed
  // to have a body.
  CG_GetTransitionState(100)->physicsHandle = fakeBody(100, origin, angles);
  for (int32_t n : {101, 102}) {
    CgEntityTransitionState* ts = CG_GetTransitionState(n);
    ts->ragdoll = 1;
    ts->ragdollHandle = fakeRagdoll(n, true);
    // State 5 for entity 101 and 3 for 102: the first is to be saved, the second left out.
    g_ragdolls.back().state = n == 101 ? 5 : 3;
    // The height equals the entity number, so the check on 101 shows whose ragdoll came back.
    g_ragdolls.back().origin[2] = float(n);
  }
  const std::vector<uint8_t> saved = saveAll();
  for (int32_t n : {100, 101, 102}) {
    CG_GetTransitionState(n)->physicsHandle = 0;
    CG_GetTransitionState(n)->ragdoll = 0;
    CG_GetTransitionState(n)->ragdollHandle = 0;
  }
  // With the lists emptied too, an old handle finds nothing. Bodies and ragdolls found after the
  // load must have been made again from the saved bytes.
  g_bodies.clear();
  g_ragdolls.clear();
  ASSERT_EQ(load(saved), 0) << Com_GetErrorText();
  float o[3], a[3];
  ASSERT_TRUE(fakeBodyPose(CG_GetTransitionState(100)->physicsHandle, o, a));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(o[i], origin[i]);
    EXPECT_EQ(a[i], angles[i]);
  }
  const CgEntityTransitionState* rag = CG_GetTransitionState(101);
  ASSERT_EQ(rag->ragdoll, 1);
  ASSERT_TRUE(fakeRagdollOrigin(rag->ragdollHandle, o));
  EXPECT_EQ(o[2], 101.0f);
  EXPECT_EQ(CG_GetTransitionState(102)->ragdoll, 0);
  EXPECT_EQ(g_ragdolls.size(), 1u);

  // A ragdoll the physics cannot make again refuses the load, and the body
  // made for that entry goes again: nothing of it stays.
  CG_GetTransitionState(101)->physicsHandle = fakeBody(101, origin, angles);
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, 101), nullptr);
  // Saved while the physics still accepts ragdolls; g_refuseRagdollLoad affects loading only, so
  // the bytes themselves are valid.
  const std::vector<uint8_t> again = saveAll();
  CgEntityTransitionState* ts = CG_GetTransitionState(101);
  ts->physicsHandle = 0;
  ts->ragdoll = 0;
  ts->ragdollHandle = 0;
  g_refuseRagdollLoad = true;
  EXPECT_EQ(load(again), 1);
  // Both fields were zeroed before the load, so a handle other than 0 would be the body of the
  // refused entry left behind.
  EXPECT_EQ(ts->physicsHandle, 0u) << "nothing of the refused entry stays";
  EXPECT_EQ(ts->ragdoll, 0);
  EXPECT_GE(g_bodiesDestroyed, 1);
  // Without the physics' load a body entry cannot be kept: refused too.
  CG_SetEntityPhysicsHooks(nullptr);
  // The same bytes as before, so the missing load hook is now what makes the loader raise the
  // error.
  EXPECT_EQ(load(again), 1);
  Com_ShutdownDObjs();
}

}  // namespace
