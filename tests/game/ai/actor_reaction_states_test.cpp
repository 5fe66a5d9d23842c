// The states an actor enters on top of what it does or in place of it:
// pain and flashbanged (each plays its script and pops when it ends), the
// traversal (negotiation) state, and the grenade reaction (noticing,
// fleeing, cowering, lingering, returns and their claims). Small assembled
// scripts stand in for the species' animation scripts: "long" runs until
// it is killed, "short" ends one tick after it starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "core/memory/memfile.h"
#include "core/print.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_negotiation.h"
#include "game/ai/actor_pain.h"
#include "game/ai/actor_path.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_claims.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_scr_load.h"
#include "game/g_sentry.h"
#include "scrasm.h"
#include "support/expect_error.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// A think starts one of these scripts and frame() advances it. mainLong waits for a killanimscript
// notify on its own entity, so no number of ticks ends it, and a state playing it lasts until
// something else takes the actor out. mainShort returns after its one-tick wait, which lets a test
// see a state both while its script runs and after it ends.
constexpr const char* PROGRAM = R"(
func mainLong
  CheckArgumentCount
  PushString "killanimscript"
  PushSelf
  WaitForNotify
  ReturnNothing
func mainShort
  CheckArgumentCount
  WaitOneTick
  ReturnNothing
)";

// One table serves every species, because testSets ignores its argument. Tests change an entry
// before the think that starts its script, and they compare actor->script with the entry's
// address, so the set has to stay in place while an actor uses it.
AnimScriptSet g_set;
const AnimScriptSet* testSets(int32_t) { return &g_set; }

// Weapon 7 is a returnable grenade of explosion radius 100 (danger 228);
// weapon 8 a smoke grenade; anything else is no grenade.
GrenadeWeaponInfo testWeapons(uint32_t weapon) {
  // All three records carry radius 100, so a different reaction to weapons 7 and 8 comes from the
  // class and the flags, not from the blast size.
  if (weapon == 7) return {100.0f, 0, true, true};
  if (weapon == 8) return {100.0f, GRENADE_CLASS_HARMLESS, false, true};
  return {100.0f, 0, false, false};
}

// The print sink is a lambda that captures nothing, so it can't reach the fixture and collects its
// lines here instead. The list outlives a single test, which is why SetUp empties it.
std::vector<std::string>& printed() {
  static std::vector<std::string> lines;
  return lines;
}

// Adds to the base fixture a running script system, the assembled program, the handlers of the
// states under test, a floor with a line of path nodes, and one axis human at the origin. Nearly
// all of this is global engine state, so whatever SetUp installs TearDown has to take out again,
// or the next test starts with it.
class ReactionStatesTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    Scr_InitVariables();
    Scr_Init();
    Scr_ClearBuiltins();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    std::string error;
    ASSERT_TRUE(ScrAsm_Assemble(PROGRAM, &image_, &error)) << error;
    // Patching puts interned strings into the assembled code, so it comes before the code is
    // handed to Scr_SetProgram. Each interned string is kept in strings_ so that TearDown can
    // release it; a string used twice is listed twice and released twice.
    ScrAsm_PatchStrings(&image_, [this](const std::string& text) {
      const ScrString str = ScrString_Intern(text.c_str(), 0);
      strings_.push_back(str);
      return str;
    });
    std::vector<ScrProgramFunction> functions;
    for (const ScrAsmFunction& f : image_.functions) functions.push_back({f.offset, f.size});
    Scr_SetProgram(image_.code.data(), uint32_t(image_.code.size()), functions.data(), uint32_t(functions.size()));
    g_set = {};
    // Every state starts out with the long script, so a state ends by its script only where a test
    // has put mainShort into that state's entry.
    for (AnimScriptRecord& r : g_set.states) r = {fn("mainLong"), 0, 0};
    Actor_SetAnimScriptSetSource(testSets);
    Actor_InstallAnimScriptStates();
    Actor_InstallPainStates();
    Actor_InstallNegotiationState();
    Actor_InstallGrenadeState();
    GrenadeReact_ClearLevel();
    GrenadeReact_SetWeaponInfoLookup(testWeapons);

    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    installMap();
    // A line of nodes along x, and one off to the side.
    PathGraphBuilder b;
    // Node i stands at x = -400 + 100 * i. line_[4] is therefore at the origin, under the actor,
    // line_[5] is at 100, and the ends are at -400 and 400.
    for (int i = 0; i < 9; ++i) line_[i] = b.AddNode(NODE_PATH, -400.0f + 100.0f * i, 0, 0);
    for (int i = 0; i + 1 < 9; ++i) b.LinkBoth(line_[i], line_[i + 1]);
    install(b);
    Path_ResetLinks();
    const float at[3] = {0, 0, 0};
    actor_ = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
    ASSERT_NE(actor_, nullptr);
    ASSERT_TRUE(rig().giveBody(actor_));
    printed().clear();
  }
  void TearDown() override {
    // The sink, the weapon lookup and the script set source point at functions of this file and
    // are cleared for every test, including those that set no sink. The interned strings are
    // released only after the program and the script variables are gone, and before the script
    // system shuts down.
    Com_SetPrintSink(nullptr);
    GrenadeReact_SetWeaponInfoLookup(nullptr);
    GrenadeReact_ClearLevel();
    Actor_SetAnimScriptSetSource(nullptr);
    Actor_ResetStateHandlers();
    Scr_ClearProgram();
    Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    for (ScrString str : strings_) ScrString_RemoveRefToString(str);
    Scr_ClearBuiltins();
    Scr_Shutdown();
    ActorTest::TearDown();
  }
  uint32_t fn(const char* name) const { return image_.functionOffset(name); }
  // Runs the threads due now and then moves script time on. A script waiting for the next tick is
  // thus resumed by the second call, not the first, so tests call this twice to end mainShort.
  // Game time doesn't move here; tests set it themselves with G_SetTime.
  void frame() {
    Scr_RunCurrentThreads();
    Scr_IncTime();
  }
  // Reads the state at the actor's current stack level. A pushed state hides the one below it, so
  // after pain or flashbanged pops this gives the exposed state again. subOf reads the sub-state
  // at the same level.
  int32_t top(const Actor* a) const { return a->stateStack[a->stateLevel]; }
  int32_t subOf(const Actor* a) const { return a->subStateStack[a->stateLevel]; }
  GameEntity* grenadeAt(float x, float y, uint32_t weapon = 7, GameEntity* owner = nullptr) {
    GameEntity* g = G_Spawn();
    const float at[3] = {x, y, 0.0f};
    G_SetOrigin(g, at);
    g->eType = ET_MISSILE;
    g->weapon = weapon;
    g->pos.trType = TR_STATIONARY;
    // The fuse runs 5000 ms from now, longer than the time steps taken while a test's grenade is
    // live, and the stationary trajectory keeps it where the test put it. Tests about the fuse
    // overwrite this value.
    g->explodeTime = G_GetTime() + 5000;
    if (owner) {
      g->ownerNum = owner->number;
      g->hasOwner = 1;
    }
    return g;
  }
  // An allied enemy sentient 300 units along -y.
  GameEntity* giveEnemy(Actor* a, float x = 0.0f, float y = -300.0f) {
    GameEntity* e = spawn(nextEnt_++, x, y, 0);
    Sentient* s = sentientFor(e, TEAM_ALLIES);
    Actor_UpdateKnownPos(a, s, 1);
    Sentient_SetEnemy(a->sentient, s->ent, false);
    return e;
  }

  ScrAsmImage image_;
  std::vector<ScrString> strings_;
  uint32_t line_[9] = {};
  // Number for the next helper entity. Each use counts it up, so the enemies, attackers and crates
  // of one test get different numbers.
  uint32_t nextEnt_ = 200;
  Actor* actor_ = nullptr;
};

// ---- pain and flashbanged ----------------------------------------------------------

TEST_F(ReactionStatesTest, PainNeverPopsInItsStartFrameAndPopsWhenItsScriptEnds) {
  g_set.states[ANIMSCRIPT_PAIN] = {fn("mainShort"), 0, 0};
  ASSERT_TRUE(Actor_PushState(actor_, AI_STATE_PAIN));
  think(actor_);
  EXPECT_TRUE(Actor_IsInPain(actor_)) << "the start frame starts the script first";
  EXPECT_EQ(actor_->script, &g_set.states[ANIMSCRIPT_PAIN]);
  EXPECT_TRUE(Actor_IsAnimScriptRunning(actor_));
  G_SetTime(G_GetTime() + 50);
  think(actor_);
  EXPECT_TRUE(Actor_IsInPain(actor_)) << "the script still runs";
  frame();
  frame();
  ASSERT_FALSE(Actor_IsAnimScriptRunning(actor_));
  G_SetTime(G_GetTime() + 50);
  think(actor_);
  think(actor_);
  EXPECT_FALSE(Actor_IsInPain(actor_));
  EXPECT_EQ(top(actor_), AI_STATE_EXPOSED);
}

// The long script holds the pain state open, so only the time since its start can clear the
// attacker: at 450 ms he is still recorded, at 500 ms he is gone.
TEST_F(ReactionStatesTest, ThePainAttackerIsToldOfOnce500MsAfterTheStart) {
  GameEntity* attacker = giveEnemy(actor_);
  struct Case {
    bool attacker;
    int32_t after;
    bool cleared;
  };
  for (const Case c : {Case{true, 450, false}, Case{true, 500, true}, Case{false, 600, false}}) {
    SCOPED_TRACE(c.after);
    ASSERT_TRUE(Actor_PushState(actor_, AI_STATE_PAIN));
    Actor_SetPainAttacker(actor_, c.attacker ? attacker : nullptr);
    const int32_t start = G_GetTime();
    think(actor_);
    EXPECT_EQ(Actor_GetPainStartTime(actor_), start);
    G_SetTime(start + c.after);
    think(actor_);
    EXPECT_TRUE(Actor_IsInPain(actor_)) << "the long pain script keeps the state";
    // With no attacker set the getter gives null at any time, so the third case expects null
    // whatever its cleared field says.
    EXPECT_EQ(Actor_GetPainAttacker(actor_) == nullptr, c.attacker ? c.cleared : true);
    // The long script never ends the state by itself. Popping it here, with a think to settle the
    // change, lets the next case push pain afresh and get a new start time.
    Actor_PopState(actor_);
    think(actor_);
    G_SetTime(G_GetTime() + 50);
  }
}

TEST_F(ReactionStatesTest, FlashbangedPlaysTheFlashedScriptAndPopsWhenItEnds) {
  g_set.states[ANIMSCRIPT_FLASHED] = {fn("mainShort"), 0, 0};
  Actor_SetFlashbanged(actor_, true);
  think(actor_);
  EXPECT_TRUE(Actor_IsFlashbanged(actor_));
  EXPECT_EQ(actor_->script, &g_set.states[ANIMSCRIPT_FLASHED]);
  EXPECT_FALSE(Actor_HasPath(actor_));
  frame();
  frame();
  G_SetTime(G_GetTime() + 50);
  think(actor_);
  think(actor_);
  EXPECT_FALSE(Actor_IsFlashbanged(actor_));
  EXPECT_EQ(top(actor_), AI_STATE_EXPOSED);
}

// Looks at the handler tables directly, since the other pain and flashbanged tests run only a
// human.
TEST_F(ReactionStatesTest, EverySpeciesTableCarriesPainAndFlashbanged) {
  for (int32_t species = 0; species < AI_SPECIES_COUNT; ++species) {
    EXPECT_EQ(Actor_GetStateHandlers(species, AI_STATE_PAIN)->think, Actor_Pain_Think) << species;
    EXPECT_EQ(Actor_GetStateHandlers(species, AI_STATE_FLASHBANGED)->think, Actor_Flashbanged_Think) << species;
  }
}

// ---- negotiation ------------------------------------------------------------------------

class NegotiationTest : public ReactionStatesTest {
 protected:
  // The actor stands on the traversal's start (line_[4], the origin); its
  // end is line_[5].
  void giveTraversal(Actor* a) {
    ActorPath& p = a->path;
    p = ActorPath{};
    Path_Init(&p);
    // Path points are stored goal first: points[0] is line_[6] at x = 200, points[1] is line_[5]
    // at 100 and points[2] is line_[4] at 0. The actor walks down the indices, so traversalIndex 2
    // marks the traversal's start and lookaheadIndex 1 its end.
    const uint32_t nodes[3] = {line_[6], line_[5], line_[4]};
    for (uint32_t n : nodes) {
      PathPoint& pt = p.points[p.pointCount++];
      Path_GetNodeOrigin(node(n), pt.pos);
      pt.node = static_cast<int32_t>(n);
    }
    p.builtCount = p.pointCount;
    p.traversalIndex = 2;
    p.lookaheadIndex = 1;
    // The script belongs to the start node, not to the path. That is how a loaded actor can find
    // it again when its saved record doesn't bring it.
    node(line_[4])->traverseScript = fn("mainShort");
  }
};

// An empty path is refused, and so is traversalIndex 0: index 0 is the goal, so no point is left
// to serve as the traversal's end. The same path with index 2 is accepted, which shows that the
// index alone made the difference.
TEST_F(NegotiationTest, APathWithoutATraversalRefusesTheState) {
  EXPECT_FALSE(Actor_Negotiation_Start(actor_, AI_STATE_EXPOSED));
  giveTraversal(actor_);
  actor_->path.traversalIndex = 0;
  EXPECT_FALSE(Actor_Negotiation_Start(actor_, AI_STATE_EXPOSED));
  EXPECT_FALSE(Actor_CheckTraversalReached(actor_));
  giveTraversal(actor_);
  EXPECT_TRUE(Actor_Negotiation_Start(actor_, AI_STATE_EXPOSED));
  EXPECT_EQ(actor_->forceragdollimmediate, 1);
  EXPECT_EQ(Actor_GetNegotiationMode(actor_), ACTOR_NEGOTIATION_MODE_NOGRAVITY);
}

// The request is set to 1 again before each call, since the finish for any state but death clears
// it and would leave the next case nothing to show.
TEST_F(NegotiationTest, OnlyDeathKeepsTheRagdollAskedForDuringTheTraversal) {
  for (const int32_t next : {AI_STATE_DEATH, AI_STATE_EXPOSED, AI_STATE_PAIN}) {
    actor_->forceragdollimmediate = 1;
    Actor_Negotiation_Finish(actor_, next);
    EXPECT_EQ(actor_->forceragdollimmediate, next == AI_STATE_DEATH ? 1 : 0) << next;
  }
  EXPECT_EQ(Actor_GetStateHandlers(AI_SPECIES_DOG, AI_STATE_NEGOTIATION)->finish == Actor_Negotiation_Finish, false)
      << "only species 0 has the finish";
  EXPECT_EQ(Actor_GetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_NEGOTIATION)->finish, Actor_Negotiation_Finish);
}

TEST_F(NegotiationTest, TheTraversalScriptRunsThenTheEndIsClaimedAndOnlyADogKeepsItsVelocity) {
  for (const int32_t species : {AI_SPECIES_HUMAN, AI_SPECIES_DOG}) {
    SCOPED_TRACE(species);
    const float at[3] = {0, 0, 0};
    Actor* a = rig().spawn(species, TEAM_AXIS, at);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(rig().giveBody(a));
    giveTraversal(a);
    a->motion.isAlive = 1;
    ASSERT_TRUE(Actor_CheckTraversalReached(a));
    think(a);
    ASSERT_EQ(top(a), AI_STATE_NEGOTIATION);
    EXPECT_TRUE(Actor_IsAnimScriptRunning(a));
    EXPECT_EQ(a->script, Actor_GetNegotiationScript(a));
    EXPECT_EQ(a->script->main, fn("mainShort"));
    EXPECT_EQ(a->pushable, 0);
    frame();
    frame();
    // The speed is set after the script has ended and before the think that notices it, so what
    // remains shows what that think did: the human is stopped at 0, the dog keeps 120.
    a->motion.velocity[0] = 120.0f;
    G_SetTime(G_GetTime() + 50);
    // The state's think is called directly here to see its return value and the claimed node
    // before any transition runs. The full think that follows then takes the actor out of the
    // state.
    EXPECT_EQ(Actor_Negotiation_Think(a), ACTOR_THINK_AGAIN) << "the script has ended";
    EXPECT_EQ(a->sentient->node, node(line_[5])) << "the End side is claimed";
    EXPECT_EQ(a->motion.velocity[0], species == AI_SPECIES_DOG ? 120.0f : 0.0f);
    think(a);
    EXPECT_NE(top(a), AI_STATE_NEGOTIATION);
    // Only species 0 has the finish that clears the ragdoll request.
    EXPECT_EQ(a->forceragdollimmediate, species == AI_SPECIES_DOG ? 1 : 0);
  }
}

// ---- the states' records in a level save -----------------------------------------------

class StateRecordSaveTest : public NegotiationTest {
 protected:
  void SetUp() override {
    NegotiationTest::SetUp();
    // A level's nodes are spawned before a load names them.
    while (Path_SpawnNode()) {
    }
  }
  void TearDown() override {
    MemFile_Reset();
    NegotiationTest::TearDown();
  }
  // The actor's save record, then its slot and every state record emptied
  // as a level load finds them.
  std::vector<uint8_t> saveAndEmpty(Actor* a) {
    // The buffer starts at 0x40000 bytes, 262144, and is cut to the size written. The call with
    // segment -1 comes before file.size is read, and load() makes the matching move to segment -1
    // after reading the actor.
    std::vector<uint8_t> bytes(0x40000);
    MemFile file;
    MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
    Actor_Save(a, &file);
    MemFile_StartSegment(&file, -1);
    bytes.resize(file.size);
    // Pain, negotiation and reaction records are kept apart from the actor slots, so each table is
    // emptied by its own call. Without that, values left in memory would pass for loaded ones.
    Actor_ClearSlots();
    Actor_ClearPainRecords();
    Actor_ClearNegotiationRecords();
    GrenadeReact_ClearLevel();
    return bytes;
  }
  static Actor* load(std::vector<uint8_t>& bytes) {
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
    Actor* a = Actor_Load(&file);
    MemFile_MoveToSegment(&file, -1);
    return a;
  }
};

TEST_F(StateRecordSaveTest, PainTraversalAndReactionComeBackAndTheTraversalPlaysOn) {
  G_SetTime(700);
  ASSERT_TRUE(Actor_Pain_Start(actor_, AI_STATE_EXPOSED));
  GameEntity* attacker = spawn(nextEnt_++, 300, 0, 0);
  Actor_SetPainAttacker(actor_, attacker);
  giveTraversal(actor_);
  ASSERT_TRUE(Actor_CheckTraversalReached(actor_));
  // Only the transitions are run, not a whole think, so the actor is saved in the negotiation
  // state before it has thought there. The traversal script first starts in the loaded actor's
  // think.
  Actor_ProcessTransitions(actor_);
  ASSERT_EQ(top(actor_), AI_STATE_NEGOTIATION);
  // Starting a negotiation sets the no-gravity mode. A different mode is stored here so that
  // finding it after the load proves it came from the save and not from a fresh start.
  Actor_SetNegotiationMode(actor_, ACTOR_NEGOTIATION_MODE_FULL);
  Actor_SetReactionSave(actor_, ActorReactionSave{950, 900, {1.5f, -2.0f, 3.0f}, true});
  const int32_t slot = Actor_GetSlotIndex(actor_);

  std::vector<uint8_t> bytes = saveAndEmpty(actor_);
  EXPECT_EQ(Actor_GetPainAttacker(actor_), nullptr) << "emptied before the load";
  EXPECT_EQ(Actor_GetNegotiationScript(actor_)->main, 0u);
  Actor* a = load(bytes);
  ASSERT_EQ(Actor_GetSlotIndex(a), slot);
  EXPECT_EQ(Actor_GetPainStartTime(a), 700);
  EXPECT_EQ(Actor_GetPainAttacker(a), attacker);
  EXPECT_EQ(Actor_GetNegotiationMode(a), ACTOR_NEGOTIATION_MODE_FULL);
  EXPECT_EQ(Actor_GetNegotiationScript(a)->main, fn("mainShort")) << "the script comes again from the begin node";
  EXPECT_EQ(Actor_GetGrenadeTime(a), 950);
  EXPECT_TRUE(Actor_IsGrenadeReturnPlanned(a));
  const ActorReactionSave reaction = Actor_GetReactionSave(a);
  EXPECT_EQ(reaction.lastPathTime, 900);
  EXPECT_FLOAT_EQ(reaction.pickup[1], -2.0f);

  // The loaded actor crosses: the traversal script runs, then it ends.
  a->motion.isAlive = 1;
  think(a);
  ASSERT_EQ(top(a), AI_STATE_NEGOTIATION);
  EXPECT_TRUE(Actor_IsAnimScriptRunning(a));
  EXPECT_EQ(a->script, Actor_GetNegotiationScript(a));
  frame();
  frame();
  G_SetTime(G_GetTime() + 50);
  EXPECT_EQ(Actor_Negotiation_Think(a), ACTOR_THINK_AGAIN);
  EXPECT_EQ(a->sentient->node, node(line_[5])) << "the End side is claimed";
}

// Each bad value is put in through the record's own setter and saved normally, so the check under
// test is the one made on load. Modes 4 and -1 lie on either side of the accepted range, and a
// pick-up point with one coordinate not finite is enough to be refused.
TEST_F(StateRecordSaveTest, OutOfRangeStateRecordsAreRefusedAsCorrupt) {
  struct Case {
    const char* fault;
    void (*corrupt)(Actor*);
  };
  const Case cases[] = {
      {"pain attacker", [](Actor* a) { Actor_SetPainSave(a, ActorPainSave{0, uint16_t(MAX_GENTITIES + 1)}); }},
      {"negotiation mode", [](Actor* a) { Actor_SetNegotiationSave(a, ActorNegotiationSave{4, nullptr}); }},
      {"negotiation mode", [](Actor* a) { Actor_SetNegotiationSave(a, ActorNegotiationSave{-1, nullptr}); }},
      {"grenade pick-up point",
       [](Actor* a) { Actor_SetReactionSave(a, ActorReactionSave{0, 0, {0.0f, NAN, 0.0f}, false}); }},
      {"grenade pick-up point",
       [](Actor* a) { Actor_SetReactionSave(a, ActorReactionSave{0, 0, {INFINITY, 0.0f, 0.0f}, false}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Saving empties the slots and a refused load leaves no actor in use, so after the first case
    // actor_ can't be used and a new actor is spawned.
    Actor* a = actor_->inUse ? actor_ : rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS);
    ASSERT_NE(a, nullptr);
    c.corrupt(a);
    std::vector<uint8_t> bytes = saveAndEmpty(a);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { load(bytes); }, &text), ERR_DROP);
    // The error leaves load() before its closing segment move, so the memory file state is reset
    // by hand before the next case writes.
    MemFile_Reset();
    EXPECT_NE(text.find(std::string("Actor_Load: corrupt actor data (") + c.fault + ")"), std::string::npos) << text;
    EXPECT_EQ(Actor_GetInUseCount(), 0);
  }
}

// ---- grenades ----------------------------------------------------------------------------

TEST_F(ReactionStatesTest, AwarenessDecidesWhetherAPingIsNoticed) {
  giveEnemy(actor_);
  struct Case {
    float awareness;
    uint32_t weapon;
    int32_t lowest;
    int32_t highest;
  };
  // The fixed seed makes the draws repeat. At awareness 0.5, 400 pings should give about 200
  // notices, and the bounds 160 to 240 leave 40 either way. At 0 and 1 the count must be exact,
  // and smoke goes unnoticed even at full awareness.
  G_SeedRandom(1);
  for (const Case c : {Case{0.0f, 7, 0, 0}, Case{1.0f, 7, 400, 400}, Case{0.5f, 7, 160, 240},
                       Case{1.0f, 8, 0, 0}}) {
    SCOPED_TRACE(c.awareness);
    SCOPED_TRACE(c.weapon);
    actor_->grenadeawareness = c.awareness;
    GameEntity* g = grenadeAt(40, 0, c.weapon);
    int32_t noticed = 0;
    for (int i = 0; i < 400; ++i) {
      // The handle is emptied before each ping so that each one counts by itself; a grenade
      // noticed earlier would otherwise be counted again every time.
      actor_->grenade = 0;
      Actor_Grenade_OnPing(actor_, g);
      noticed += actor_->grenade != 0;
    }
    EXPECT_GE(noticed, c.lowest);
    EXPECT_LE(noticed, c.highest);
    G_FreeEntity(g);
  }
}

TEST_F(ReactionStatesTest, AGrenadeFarAwayIsNotKeptAndOneBesideSendsTheActorAwayFromTheBlast) {
  actor_->grenadeawareness = 1.0f;
  GameEntity* far = grenadeAt(1500, 0);
  Actor_Grenade_OnPing(actor_, far);
  EXPECT_EQ(actor_->grenade, 0) << "safe where it stands";
  GameEntity* g = grenadeAt(40, 0);
  Actor_Grenade_OnPing(actor_, g);
  ASSERT_EQ(EntHandle_GetEnt(actor_->grenade), g);
  EXPECT_GE(actor_->alertlevel, 2);
  Actor_SetCurrentState(actor_, AI_STATE_GRENADE);
  think(actor_);
  ASSERT_EQ(top(actor_), AI_STATE_GRENADE);
  EXPECT_EQ(subOf(actor_), ACTOR_GRENADE_FLEE);
  ASSERT_TRUE(Actor_HasPath(actor_));
  float goal[3];
  Path_GetGoalPos(&actor_->path, goal);
  // The danger radius is 228, so the goal must lie below 40 - 228 = -188. The first node of the
  // line that far out is at x = -200, 240 units from the grenade. The actor hasn't moved yet, so
  // its own position is still in danger.
  EXPECT_LT(goal[0], 40.0f - Grenade_DangerRadius(g)) << "the flight leaves the danger radius, away from it";
  EXPECT_FALSE(Grenade_IsPointSafe(g, actor_->ent->currentOrigin));
  EXPECT_TRUE(Grenade_IsPointSafe(g, goal));
}

TEST_F(ReactionStatesTest, ASmokeGrenadeIsNeverADanger) {
  // Both grenades lie at the same spot and have the same radius, so distance can't explain why one
  // endangers the actor and the other doesn't.
  GameEntity* smoke = grenadeAt(10, 0, 8);
  EXPECT_TRUE(Grenade_IsPointSafe(smoke, actor_->ent->currentOrigin));
  GameEntity* frag = grenadeAt(10, 0, 7);
  EXPECT_FALSE(Grenade_IsPointSafe(frag, actor_->ent->currentOrigin));
}

TEST_F(ReactionStatesTest, WithNoWayOutTheActorCowers) {
  // No node near enough to start a flight from.
  const float at[3] = {0, 1200, 0};
  Actor* alone = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  ASSERT_NE(alone, nullptr);
  ASSERT_TRUE(rig().giveBody(alone));
  GameEntity* g = grenadeAt(30, 1200);
  // The handle is set directly instead of by a ping, so the actor's awareness plays no part in
  // whether it reacts.
  EntHandle_SetEnt(&alone->grenade, g);
  Actor_SetCurrentState(alone, AI_STATE_GRENADE);
  think(alone);
  ASSERT_EQ(top(alone), AI_STATE_GRENADE);
  EXPECT_EQ(subOf(alone), ACTOR_GRENADE_COWER);
  EXPECT_EQ(alone->script, &g_set.states[ANIMSCRIPT_GRENADE_COWER]);
  EXPECT_STREQ(alone->debugStateName, "grenade_cower");
}

TEST_F(ReactionStatesTest, AShieldedCowererIgnoresBouncesWhereAnotherActorReconsiders) {
  GameEntity* g = grenadeAt(40, 0);
  GameEntity* body = spawn(nextEnt_++, 60, 0, 0);
  body->contents = 0x2000000u;
  struct Case {
    float shield;
    bool keepsCowering;
  };
  for (const Case c : {Case{0.5f, true}, Case{1.0f, false}}) {
    SCOPED_TRACE(c.shield);
    EntHandle_SetEnt(&actor_->grenade, g);
    // The value is a cosine: 0.5 is an angle of 60 degrees, while 1.0 is an angle of zero, which
    // covers nothing.
    actor_->frontshieldanglecos = c.shield;
    Actor_SetCurrentState(actor_, AI_STATE_GRENADE);
    think(actor_);
    ASSERT_EQ(top(actor_), AI_STATE_GRENADE);
    Actor_ClearPath(actor_);
    // Cowering is forced after the path is cleared, so a path found after the bounce can only come
    // from the actor reconsidering.
    actor_->subStateStack[actor_->stateLevel] = ACTOR_GRENADE_COWER;
    Grenade_OnBounce(g, body);
    EXPECT_EQ(subOf(actor_) == ACTOR_GRENADE_COWER, c.keepsCowering);
    EXPECT_EQ(Actor_HasPath(actor_), !c.keepsCowering);
    // Leaving for the exposed state makes the next case enter the grenade state anew instead of
    // carrying on from this one.
    Actor_SetState(actor_, AI_STATE_EXPOSED);
    think(actor_);
  }
  // A touch of something that is no body changes nothing.
  GameEntity* crate = spawn(nextEnt_++, 60, 20, 0);
  crate->contents = 1;
  EntHandle_SetEnt(&actor_->grenade, g);
  Actor_SetCurrentState(actor_, AI_STATE_GRENADE);
  think(actor_);
  actor_->subStateStack[actor_->stateLevel] = ACTOR_GRENADE_COWER;
  Grenade_OnBounce(g, crate);
  EXPECT_EQ(subOf(actor_), ACTOR_GRENADE_COWER);
}

TEST_F(ReactionStatesTest, AfterTheGrenadeIsGoneCombatLingersBeforeTheExposedState) {
  // The linger length is drawn at random between the two limits, so eight rounds try several
  // lengths, and the seed keeps them the same from run to run.
  G_SeedRandom(3);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    GameEntity* g = grenadeAt(40, 0);
    EntHandle_SetEnt(&actor_->grenade, g);
    Actor_SetCurrentState(actor_, AI_STATE_GRENADE);
    think(actor_);
    ASSERT_EQ(top(actor_), AI_STATE_GRENADE);
    Actor_ClearPath(actor_);
    actor_->subStateStack[actor_->stateLevel] = ACTOR_GRENADE_COMBAT;
    const int32_t gone = G_GetTime();
    // The actors' handles are emptied while the entity still exists, and only then is it freed.
    // The next think, 50 ms later, finds no grenade and picks the end of the linger.
    Grenade_ForgetActors(g);
    G_FreeEntity(g);
    EXPECT_EQ(actor_->grenade, 0);
    G_SetTime(gone + 50);
    think(actor_);
    ASSERT_EQ(top(actor_), AI_STATE_GRENADE);
    EXPECT_EQ(subOf(actor_), ACTOR_GRENADE_LINGER_COWER) << "no enemy: it cowers out the linger";
    const int32_t end = Actor_GetGrenadeTime(actor_);
    EXPECT_GE(end, gone + 50 + ACTOR_GRENADE_LINGER_MIN_MS);
    EXPECT_LE(end, gone + 50 + ACTOR_GRENADE_LINGER_MAX_MS);
    G_SetTime(end);
    think(actor_);
    EXPECT_EQ(top(actor_), AI_STATE_GRENADE) << "still lingering";
    // At the end time itself the actor still lingers. The test then looks again 550 ms later and
    // doesn't fix the moment in between at which it leaves.
    G_SetTime(end + 550);
    think(actor_);
    think(actor_);
    EXPECT_EQ(top(actor_), AI_STATE_EXPOSED);
    G_SetTime(G_GetTime() + 50);
  }
}

TEST_F(ReactionStatesTest, WithAnEnemyTheLingerIsCombat) {
  giveEnemy(actor_);
  GameEntity* g = grenadeAt(40, 0);
  EntHandle_SetEnt(&actor_->grenade, g);
  Actor_SetCurrentState(actor_, AI_STATE_GRENADE);
  // With an enemy to throw it at, the actor could go for this returnable grenade. Ruling that out
  // keeps the test on the linger.
  actor_->nogrenadereturnthrow = 1;
  think(actor_);
  Actor_ClearPath(actor_);
  actor_->subStateStack[actor_->stateLevel] = ACTOR_GRENADE_COMBAT;
  Grenade_ForgetActors(g);
  G_FreeEntity(g);
  G_SetTime(G_GetTime() + 50);
  think(actor_);
  EXPECT_EQ(subOf(actor_), ACTOR_GRENADE_LINGER_COMBAT);
  EXPECT_STREQ(actor_->debugStateName, "grenade_combat");
  EXPECT_EQ(actor_->script, &g_set.states[ANIMSCRIPT_COMBAT]);
}

TEST_F(ReactionStatesTest, TheSecondClaimantOfAGrenadeWaitsOnTheFirst) {
  GameEntity* enemy = giveEnemy(actor_);
  const float at[3] = {100, 0, 0};
  Actor* second = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  ASSERT_NE(second, nullptr);
  Sentient_SetEnemy(second->sentient, enemy, false);
  for (Actor* a : {actor_, second}) {
    a->grenadeawareness = 1.0f;
    a->fixednode = 1;
  }
  GameEntity* g = grenadeAt(50, 0, 7, enemy);
  EntHandle_SetEnt(&actor_->grenade, g);
  EntHandle_SetEnt(&second->grenade, g);
  Actor_SetCurrentState(actor_, AI_STATE_GRENADE);
  think(actor_);
  ASSERT_EQ(top(actor_), AI_STATE_GRENADE);
  ASSERT_EQ(subOf(actor_), ACTOR_GRENADE_ACQUIRE) << "the first goes for it";
  EXPECT_EQ(EntHandle_GetEnt(g->pickerHandle), actor_->ent);
  EXPECT_TRUE(Actor_IsGrenadeReturnPlanned(actor_));
  Actor_SetCurrentState(second, AI_STATE_GRENADE);
  second->nogrenadereturnthrow = 0;
  think(second);
  ASSERT_EQ(top(second), AI_STATE_GRENADE);
  EXPECT_EQ(EntHandle_GetEnt(g->pickerHandle), actor_->ent) << "the claim stays with the first";
  EXPECT_NE(subOf(second), ACTOR_GRENADE_ACQUIRE) << "a claimed grenade is not tried at the start";
  // Entering the state passes over a claimed grenade, so the return is tried here by a direct
  // call. It succeeds without taking the claim: the picker stays the first actor, and waitsFor
  // makes the second wait on him.
  ASSERT_TRUE(Actor_TryGrenadeReturn(second, ACTOR_GRENADE_RETURN_FAR_SQ));
  EXPECT_EQ(second->waitsFor, actor_) << "the second defers to the first's move";
  EXPECT_EQ(EntHandle_GetEnt(g->pickerHandle), actor_->ent);
}

// Only the allied actor with 2000 ms left gains time, 1000 ms, so the grenade now explodes in
// 3000. The axis actor with the same fuse gains none, nor does the allied one with 4000 left.
TEST_F(ReactionStatesTest, AShortFuseIsPutOffOnlyForAnAlliedReturnOrAFriendlyThrower) {
  struct Case {
    int32_t team;
    int32_t enemyTeam;
    int32_t fuseLeft;
    int32_t putOff;
  };
  float x = -500.0f;
  for (const Case c : {Case{TEAM_AXIS, TEAM_ALLIES, 2000, 0}, Case{TEAM_ALLIES, TEAM_AXIS, 2000, 1000},
                       Case{TEAM_ALLIES, TEAM_AXIS, 4000, 0}}) {
    SCOPED_TRACE(c.team);
    SCOPED_TRACE(c.fuseLeft);
    // Starting from -500, the three cases stand at x = -300, -100 and 100, which are line_[1],
    // line_[3] and line_[5].
    x += 200.0f;  // on a node of the line, away from the others
    const float at[3] = {x, 0, 0};
    Actor* a = rig().spawn(AI_SPECIES_HUMAN, c.team, at);
    ASSERT_NE(a, nullptr);
    a->fixednode = 1;
    GameEntity* thrower = spawn(nextEnt_++, x, -300.0f, 0);
    Sentient* s = sentientFor(thrower, c.enemyTeam);
    Actor_UpdateKnownPos(a, s, 1);
    Sentient_SetEnemy(a->sentient, thrower, false);
    // At the actor's feet: no path needed to pick it up.
    GameEntity* g = grenadeAt(x, 0, 7, thrower);
    g->explodeTime = G_GetTime() + c.fuseLeft;
    EntHandle_SetEnt(&a->grenade, g);
    ASSERT_TRUE(Actor_TryGrenadeReturn(a, ACTOR_GRENADE_RETURN_FAR_SQ));
    EXPECT_EQ(g->explodeTime, G_GetTime() + c.fuseLeft + c.putOff);
    EXPECT_EQ(EntHandle_GetEnt(g->pickerHandle), a->ent);
  }
}

TEST_F(ReactionStatesTest, AReturnScriptEndingWithTheGrenadeStillHeldIsAnError) {
  Com_SetPrintSink([](int32_t, const char* text) { printed().push_back(text); });
  g_set.states[ANIMSCRIPT_GRENADE_RETURN_THROW] = {fn("mainShort"), 0, 0};
  GameEntity* g = grenadeAt(0, 0);
  EntHandle_SetEnt(&actor_->grenade, g);
  actor_->nogrenadereturnthrow = 1;
  Actor_SetCurrentState(actor_, AI_STATE_GRENADE);
  think(actor_);
  ASSERT_EQ(top(actor_), AI_STATE_GRENADE);
  // The claim is written by hand in place of the walk to the grenade, which already lies at the
  // actor's feet.
  EntHandle_SetEnt(&g->pickerHandle, actor_->ent);
  ASSERT_TRUE(Actor_PickUpGrenade(actor_));
  EXPECT_EQ(g->ownerNum, actor_->ent->number) << "the picker owns the grenade";
  // The sub-state is forced once the grenade is in hand. The next think starts the short script,
  // two frames end it, and the think after that finds the throw over with the grenade still held.
  actor_->subStateStack[actor_->stateLevel] = ACTOR_GRENADE_THROWBACK;
  G_SetTime(G_GetTime() + 50);
  think(actor_);
  EXPECT_TRUE(Actor_IsAnimScriptRunning(actor_));
  EXPECT_EQ(top(actor_), AI_STATE_GRENADE);
  frame();
  frame();
  G_SetTime(G_GetTime() + 50);
  // Lines printed while getting here are dropped, so the message must come from the think that
  // follows.
  printed().clear();
  think(actor_);
  bool reported = false;
  for (const std::string& line : printed()) reported |= line.find("still held") != std::string::npos;
  EXPECT_TRUE(reported);
  // The throw back is over: the state left it and the grenade fell from
  // the hand (the exposed state may take the live grenade up again).
  EXPECT_NE(subOf(actor_), ACTOR_GRENADE_THROWBACK);
  EXPECT_FALSE(Grenade_IsHeldByActor(g, actor_));
  EXPECT_EQ(g->pickerHandle, 0);
}

// The second actor holds a handle to another grenade, which must survive: only handles to the
// forgotten one are emptied.
TEST_F(ReactionStatesTest, ForgettingAGrenadeEmptiesEveryActorsHandleAndItsPicker) {
  const float at[3] = {60, 0, 0};
  Actor* other = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  GameEntity* g = grenadeAt(30, 0);
  GameEntity* kept = grenadeAt(-30, 0);
  EntHandle_SetEnt(&actor_->grenade, g);
  EntHandle_SetEnt(&other->grenade, kept);
  EntHandle_SetEnt(&g->pickerHandle, actor_->ent);
  Grenade_ForgetActors(g);
  EXPECT_EQ(actor_->grenade, 0);
  EXPECT_EQ(g->pickerHandle, 0);
  EXPECT_EQ(EntHandle_GetEnt(other->grenade), kept);
}

}  // namespace
