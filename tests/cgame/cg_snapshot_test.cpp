// The client game's captures and transitions against a small fake server:
// the fixture lists entities and effect entities, the capture takes them
// and the transitions reset, interpolate, enter actors and free what left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/cg_model_transfer.h"
#include "cgame/cg_snapshot.h"
#include "core/calllog.h"
#include "localchan/lchan.h"

namespace {

// What the server side would supply, read by the hooks at call time, so a test changes a field and
// the next capture sees it. The lists hold entity numbers; fxRecords is indexed by effect entity
// number, not by position in fx.
struct FakeServer {
  uint32_t serverTime = 1000;
  std::vector<uint16_t> entities;
  std::vector<uint16_t> fx;
  uint8_t fxRecords[CG_MAX_FX_ENTITIES][36];
  PlayerState ps;
  bool connected = false;
  std::vector<uint16_t> sounds;
};
// The hooks are plain function pointers without a context argument, so they reach the current
// test's fake through this global. SetUp points it at the new fake before it registers the hooks.
FakeServer* server;

// Copies each count and its list in the listed order. Nothing is cut to size here, so a test must
// not list more than the arrays of ServerSnapshot hold.
void fill(ServerSnapshot* out) {
  out->serverTime = server->serverTime;
  out->entityCount = int32_t(server->entities.size());
  for (size_t i = 0; i < server->entities.size(); ++i) out->entities[i] = server->entities[i];
  out->fxCount = int32_t(server->fx.size());
  for (size_t i = 0; i < server->fx.size(); ++i) out->fxEntities[i] = server->fx[i];
  out->soundCount = int32_t(server->sounds.size());
  for (size_t i = 0; i < server->sounds.size(); ++i) out->sounds[i] = server->sounds[i];
}

// Hooks not set here stay null. The sound origin is built from its index so that a test can
// recognise it: index 7 gives x 7, yaw 90 and word 107.
CgServerSnapshotHooks fakeServerHooks() {
  CgServerSnapshotHooks h{};
  h.fillServerSnapshot = fill;
  // Points into the fake's own record rather than a copy, so a byte changed between frames shows
  // at the next call.
  h.fxEntity = [](int32_t i) -> const void* { return server->fxRecords[i]; };
  h.soundOrigin = [](int32_t i, SoundObjectRecord* out) {
    *out = SoundObjectRecord{{float(i), 2.0f, 3.0f}, {0.0f, 90.0f, 0.0f}, uint32_t(100 + i)};
    return true;
  };
  return h;
}
// The setter is given the address, so the table has static storage and outlives each test that
// registers it.
const CgServerSnapshotHooks FAKE_SERVER_HOOKS = fakeServerHooks();

CgClientHooks fakeHooks() {
  CgClientHooks h{};
  // Looked up on each call, so a test can connect the client after SetUp; the fake starts
  // disconnected.
  h.localClientConnected = [](int32_t) { return server->connected; };
  return h;
}
const CgClientHooks FAKE_HOOKS = fakeHooks();

// Counts entries equal to the whole string since the log was last cleared. The counts therefore
// add up over several frames of one test.
int32_t logged(const std::string& entry) {
  int32_t n = 0;
  for (const std::string& e : CallLog_Entries())
    if (e == entry) ++n;
  return n;
}

// Writes the last four bytes of the type data, the word whose change makes a kept entity count as
// retyped. The copy by bytes asks no alignment of the array.
void setTypeWord(EntityState* s, uint32_t word) { std::memcpy(s->typeData + ES_TYPE_DATA_SIZE - 4, &word, 4); }

// Gives each test a fresh fake server and reset client state. SetUp registers the hooks only once
// the fake exists, and TearDown removes them before the fake is deleted, so no hook is left
// registered that reads a deleted object.
class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    // The braces matter: they zero fxRecords, which has no initialiser of its own.
    fake = new FakeServer{};
    LChan_Init();
    server = fake;
    CG_SetClientHooks(&FAKE_HOOKS);
    CG_SetServerSnapshotHooks(&FAKE_SERVER_HOOKS);
    // The client's copy of the local player's state, as its start-up leaves it.
    LChan_SetLocalPlayerState(0, fake->ps);
    CG_ResetSnapshotState();
    CG_ResetFrameState();
    // Cleared after the resets, so that whatever they log does not count in a test.
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    CG_SetClientHooks(nullptr);
    CG_SetServerSnapshotHooks(nullptr);
    CG_ResetSnapshotState();
    *CG_GetReliableCopy(0) = ReliableCommandQueue{};
    LChan_Init();
    delete fake;
  }
  // One server frame captured and taken by the main thread.
  void frame(uint32_t time) {
    // The order is fixed: the capture marks what departed or was replaced, the transition acts on
    // those marks, and the freeing comes last because it clears the departed mask.
    fake->serverTime = time;
    CG_CaptureServerFrame(0.05f, 1);
    CG_TransitionEntities();
    CG_FreeDepartedEntities();
  }
  // Replaces the whole list, so an entity left out of it departs at the next capture.
  void list(std::initializer_list<uint16_t> entities) { fake->entities = entities; }
  // The fake server fills the records the client game captures.
  EntityState& state(int32_t n) { return *LChan_WriteSnapshotEntityState(n); }
  FakeServer* fake;
};

// The fraction is the frame time's distance from the previous capture over the distance between
// both captures: 1025 between 1000 and 1050 gives 25 / 50 = 0.5. A time of 1100 gives 100 / 50 =
// 2, while 900 would be negative and is held at 0. Two captures of the same time give 0 instead of
// a division by zero.
TEST_F(Snapshots, FrameInterpolationFollowsTheTwoCapturesWithoutAnUpperClamp) {
  struct Case {
    uint32_t prev, cur;
    int32_t frameTime;
    float expected;
  };
  const Case cases[] = {
      {1000, 1050, 1025, 0.5f},  {1000, 1050, 1000, 0.0f}, {1000, 1050, 1100, 2.0f},
      {1000, 1050, 900, 0.0f},   {1000, 1000, 1020, 0.0f},
  };
  for (const Case& c : cases) {
    // Without the reset the captures of the case before would still count as history, and its
    // times run past the 1000 this case starts from.
    CG_ResetSnapshotState();
    frame(c.prev);
    frame(c.cur);
    CG_SetFrameServerTime(c.frameTime, 0, 0);
    CG_UpdateFrameInterpolation();
    CG_AdvanceTime(0);
    EXPECT_FLOAT_EQ(CG_GetClientGameState(0)->frameInterpolation, c.expected)
        << c.prev << " " << c.cur << " at " << c.frameTime;
  }
}

TEST_F(Snapshots, ANewEntityIsResetAndAKeptOneOnlyInterpolatedUnlessTeleportedOrRetyped) {
  struct Case {
    const char* what;
    uint32_t flagsAfter;
    uint32_t typeWordAfter;
    bool resetExpected;
  };
  const Case cases[] = {
      {"unchanged", 0, 0, false},
      {"teleport bit toggled", EF_TELEPORT_BIT, 0, true},
      {"type-data word changed", 0, 9, true},
  };
  for (const Case& c : cases) {
    CG_ResetSnapshotState();
    // The record outlives the reset of the client state, so the flags and type word of the case
    // before are wiped here. Each case then starts from zero, and a set teleport bit is a change.
    state(5) = EntityState{};
    state(5).eType = 2;
    state(5).pos.trBase[0] = 10.0f;
    list({5});
    frame(1000);
    EXPECT_FLOAT_EQ(CG_GetEntity(5)->lerpOrigin[0], 10.0f) << "a new entity is placed at once";
    EXPECT_TRUE(CG_GetEntity(5)->flags & CG_ENT_IN_SNAPSHOT);
    // The next state moves it; only a reset places it there at once.
    state(5).pos.trBase[0] = 20.0f;
    state(5).eFlags = c.flagsAfter;
    setTypeWord(&state(5), c.typeWordAfter);
    frame(1050);
    // No interpolation runs in this test, so a kept entity still stands at 10 after the
    // transition. The next state holds 20 either way, which shows that the new state was taken
    // even without a reset.
    EXPECT_FLOAT_EQ(CG_GetEntity(5)->lerpOrigin[0], c.resetExpected ? 20.0f : 10.0f) << c.what;
    EXPECT_FLOAT_EQ(CG_GetTransitionState(5)->nextState.pos.trBase[0], 20.0f) << c.what;
  }
}

TEST_F(Snapshots, AnEntityThatLeavesIsFreedAndMarkedDeparted) {
  list({3, 4});
  frame(1000);
  list({4});
  // The steps of frame() are called one by one from here on, to look at the masks between them.
  fake->serverTime = 1050;
  CG_CaptureServerFrame(0.05f, 1);
  // The mask has one bit for each entity number, 32 to a word: entity 3 is bit 3 of word 0.
  EXPECT_TRUE(CG_GetDepartedMask()[0] & (1u << 3));
  EXPECT_FALSE(CG_GetDepartedMask()[0] & (1u << 4));
  CG_TransitionEntities();
  EXPECT_FALSE(CG_GetEntity(3)->flags & CG_ENT_IN_SNAPSHOT);
  EXPECT_TRUE(CG_GetEntity(4)->flags & CG_ENT_IN_SNAPSHOT);
  // Leaving takes two steps: the transition releases the effects and clears the snapshot flag, and
  // the later freeing removes the entity from the renderer and empties the mask.
  EXPECT_EQ(logged("CG_ReleaseEntityEffects"), 1);
  CG_FreeDepartedEntities();
  EXPECT_EQ(CG_GetDepartedMask()[0], 0u);
  EXPECT_EQ(logged("CG_RemoveEntityFromRenderer"), 1);
}

TEST_F(Snapshots, ACaptureStillPendingIsTransitionedByTheNextCaptureOnce) {
  list({1});
  // Only differences are compared, so the counters need not start at zero.
  const CgSnapshotCounters before = CG_GetSnapshotCounters();
  fake->serverTime = 1000;
  CG_CaptureServerFrame(0.05f, 1);
  fake->serverTime = 1050;
  CG_CaptureServerFrame(0.05f, 1);  // the first was never taken
  EXPECT_TRUE(CG_IsTransitionPending());
  CG_TransitionEntities();
  EXPECT_FALSE(CG_IsTransitionPending());
  const CgSnapshotCounters after = CG_GetSnapshotCounters();
  EXPECT_EQ(after.captures - before.captures, 2u);
  // The sum leaves open which side did each transition. Two for two captures means that the
  // pending one was neither dropped nor run twice.
  EXPECT_EQ((after.transitionsMain + after.transitionsServer) - (before.transitionsMain + before.transitionsServer),
            2u);
  EXPECT_EQ(after.lastTransitionedServerTime, 1050u);
}

TEST_F(Snapshots, AnEffectEntityKeepsItsEffectUntilItsStateNibbleChanges) {
  fake->fx = {2};
  // The low four bits of the record's second byte are the effect state. They end up in the low
  // four bits of the client record's flags, beside CG_FX_ACTIVE.
  fake->fxRecords[2][1] = 0x3;
  frame(1000);
  EXPECT_EQ(logged("CG_StopFxEntityEffect"), 1) << "a new effect entity starts afresh";
  EXPECT_TRUE(CG_GetFxEntityRecord(2)->flags & CG_FX_ACTIVE);
  frame(1050);
  EXPECT_EQ(logged("CG_StopFxEntityEffect"), 1) << "same state: the effect runs on";
  fake->fxRecords[2][1] = 0x5;
  frame(1100);
  EXPECT_EQ(logged("CG_StopFxEntityEffect"), 2);
  EXPECT_EQ(CG_GetFxEntityRecord(2)->flags & 0x0F, 0x5);
  fake->fx = {};
  frame(1150);
  EXPECT_EQ(logged("CG_StopFxEntityEffect"), 3) << "leaving stops it";
  EXPECT_FALSE(CG_GetFxEntityRecord(2)->flags & CG_FX_ACTIVE);
}

// Counts instead of searching, so that an actor entered twice fails as well as one that is
// missing.
int32_t actorsListed(int32_t n) {
  int32_t count = 0;
  for (int32_t i = 0; i < CG_MAX_ACTORS; ++i)
    if (CG_GetActorList()[i] == n) ++count;
  return count;
}

TEST_F(Snapshots, TheActorListHoldsEachActorOnceAndLosesItAsACorpse) {
  std::vector<uint16_t> actors;
  // One actor more than the list holds, numbered from 10. The last, 10 + CG_MAX_ACTORS, comes when
  // the list is full.
  for (uint16_t n = 10; n < 10 + CG_MAX_ACTORS + 1; ++n) {
    actors.push_back(n);
    state(n).eType = ET_ACTOR;
  }
  fake->entities = actors;
  frame(1000);
  // The same actors again: a kept entity must not be entered a second time.
  frame(1050);
  for (int32_t i = 0; i < CG_MAX_ACTORS; ++i) EXPECT_EQ(actorsListed(10 + i), 1) << "actor " << 10 + i;
  EXPECT_EQ(actorsListed(10 + CG_MAX_ACTORS), 0) << "a full list takes no more";
  state(10).eType = CG_ET_ACTOR_CORPSE;
  frame(1100);
  EXPECT_EQ(actorsListed(10), 0);
  EXPECT_EQ(CG_GetTransitionState(10)->poseType, CG_ET_ACTOR_CORPSE);
}

TEST_F(Snapshots, OnlyABrushModelMoverKeepsItsFilteredPositionAtReset) {
  struct Case {
    uint8_t type;
    uint32_t modelWord;
    bool keeps;
  };
  // Both conditions must hold. The second case has the mover type without the brush word, the
  // third the brush word without the mover type.
  const Case cases[] = {
      {CG_ET_SCRIPTMOVER, ES_MODEL_WORD_BRUSH, true},
      {CG_ET_SCRIPTMOVER, 4, false},
      {2, ES_MODEL_WORD_BRUSH, false},
  };
  for (const Case& c : cases) {
    CG_ResetSnapshotState();
    state(6) = EntityState{};
    state(6).eType = c.type;
    state(6).modelWord = c.modelWord;
    list({6});
    frame(1000);
    // A planted value that differs from CG_UNFILTERED_POSITION, so that keeping and resetting can
    // be told apart.
    CG_GetTransitionState(6)->lastFilteredPosition[0] = 5.0f;
    // Toggling the bit sends the entity, which stays in the snapshot, through the reset again.
    state(6).eFlags ^= EF_TELEPORT_BIT;
    frame(1050);
    EXPECT_FLOAT_EQ(CG_GetTransitionState(6)->lastFilteredPosition[0], c.keeps ? 5.0f : CG_UNFILTERED_POSITION)
        << int(c.type) << " " << c.modelWord;
  }
}

TEST_F(Snapshots, ThePredictedStateIsTheCapturedPlayerStateAndTheServerCommandsRun) {
  fake->connected = true;
  fake->ps.clientNum = 0;
  fake->ps.origin[0] = 42.0f;
  LChan_SetLocalPlayerState(0, fake->ps);
  CG_GetReliableCopy(0)->sequence = 7;
  CG_StartMapSnapshots(0);
  const ClientGameState* cgs = CG_GetClientGameState(0);
  ASSERT_NE(cgs->nextPlayerState, nullptr);
  EXPECT_EQ(cgs->serverCommandSequence, 7);
  EXPECT_FLOAT_EQ(cgs->predictedPlayerState.origin[0], 42.0f);
  EXPECT_EQ(cgs->viewReset, 1);
  fake->ps.origin[0] = 43.0f;
  LChan_SetLocalPlayerState(0, fake->ps);
  fake->serverTime = 1050;
  CG_CaptureServerFrame(0.05f, 1);
  // The player state is captured by its own call, apart from the entities, and both belong to
  // server time 1050.
  CG_CapturePlayerState(0, 1);
  CG_TransitionEntities();
  CG_SetFrameServerTime(1050, 0, 0);
  CG_UpdateTimeAndSnapshots(0);
  EXPECT_FLOAT_EQ(cgs->predictedPlayerState.origin[0], 43.0f);
  // Compares the whole state byte for byte, not just the origin: the prediction here is an exact
  // copy of the next player state.
  EXPECT_EQ(std::memcmp(&cgs->predictedPlayerState, cgs->nextPlayerState, sizeof(PlayerState)), 0);
  EXPECT_NE(cgs->prevPlayerState, cgs->nextPlayerState) << "the copies alternate";
}

TEST_F(Snapshots, AReplacedServerModelGivesTheEntityANewClientModelWithItsEffects) {
  // The expectations compare addresses only. Two static objects have different addresses even when
  // their values are equal.
  static const int modelA = 0, modelB = 0;
  LChan_PublishSnapshotEntityModel(8, &modelA, false);
  list({8});
  frame(1000);
  EXPECT_EQ(CG_GetTransitionState(8)->clientModel, &modelA) << "a new entity takes the server's model";
  // Drops what the first placement logged, so that the counts below belong to the later frames.
  CallLog_Clear();
  const uint32_t transfers = CG_GetAnimationTransferCount();
  frame(1050);
  EXPECT_EQ(CG_GetAnimationTransferCount() - transfers, 1u) << "an unchanged model carries its animation over";
  EXPECT_EQ(logged("CG_MoveEffectsToNewModel"), 0);
  // The last argument marks the model as replaced, which sets the entity's bit in the replaced
  // mask at the next capture.
  LChan_PublishSnapshotEntityModel(8, &modelB, true);
  fake->serverTime = 1100;
  CG_CaptureServerFrame(0.05f, 1);
  EXPECT_TRUE(CG_GetModelReplacedMask()[0] & (1u << 8));
  EXPECT_EQ(logged("CG_FreeClientModelTree"), 1) << "the old instance goes at the capture";
  CG_TransitionEntities();
  // The transition uses the mask up, so one replacement is handled once.
  EXPECT_EQ(CG_GetModelReplacedMask()[0], 0u);
  EXPECT_EQ(logged("CG_MoveEffectsToNewModel"), 1);
  EXPECT_EQ(CG_GetTransitionState(8)->clientModel, &modelB);
  EXPECT_FALSE(CG_GetEntity(8)->flags & CG_ENT_LIGHTING_ORIGIN_VALID);
}

TEST_F(Snapshots, SoundOriginsFillTheSoundObjectRecordsAfterTheEntities) {
  fake->sounds = {0, 7};
  frame(1000);
  // Sound origin n has its record at 4000 + n, so the listed 0 and 7 land at 4000 and 4007.
  const SoundObjectRecord* first = CG_GetSoundObjectRecord(4000);
  const SoundObjectRecord* second = CG_GetSoundObjectRecord(4007);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(second->origin[0], 7.0f);
  EXPECT_FLOAT_EQ(second->angles[1], 90.0f);
  EXPECT_EQ(second->word, 107u);
  EXPECT_EQ(first->word, 100u);
  EXPECT_EQ(CG_GetSoundObjectRecord(4001)->word, 0u) << "an origin not listed keeps its record";
  EXPECT_EQ(CG_GetSoundObjectRecord(CG_SOUND_OBJECT_COUNT), nullptr);
}

TEST(HandsModel, OnlyIndicesOneTo1023NameAModel) {
  struct Case {
    uint32_t index;
    int32_t configstring;
  };
  // An index from 1 to 1023 maps to 2431 + index: 1 gives 2432 and 1023 gives 3454. Zero and 1024
  // upwards give -1.
  const Case cases[] = {{0, -1}, {1, 2432}, {1023, 3454}, {1024, -1}, {65535, -1}};
  for (const Case& c : cases) EXPECT_EQ(CG_HandsModelConfigstring(c.index), c.configstring) << c.index;
}

}  // namespace
