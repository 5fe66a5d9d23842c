// The single-player builtins called by id on a level in memory: the save
// commit and its queries over the two save buffers, the precache refusals,
// the slow-motion and time-scale ramps through the frame's transitions,
// autosaves through the server's save queue, gravity and the flag bits,
// threat-bias groups and sentients, the change of level, cinematics through
// the server's row, vision sets and the sun's configuration strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "builtin_world_test.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/ai/threat_bias.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_cinematic_hooks.h"
#include "game/g_configstrings.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_world.h"
#include "server/sv_local.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// Calls the single-player script builtins by number on a level built in memory and checks what
// each leaves behind: the script error, the returned value, the last server command, the
// configuration strings and the engine's own records. The fixture brings up world, builtins and
// level in that order, adds one living player and puts recorders in the cinematic row. Tests go
// through call() for plain builtins and on() for those with an entity, and both also check the
// script stack. Save buffers, the save queue, time ramps, sentients and threat groups are
// process-wide, so they are reset before and after each test.
A E(const GameEntity* ent) { return A::Entity(ent->number); }

// Enumerators without a value take the one before plus one, so the order inside a run is part of
// the ids: ADD_GROUP is 0x103, HAS_GROUP 0x104 and ARE_TEAMS_ENEMIES 0x109. A name put into the
// middle of a run shifts those after it. In these tests the ids from 0x8000 up go through on(),
// the lower ones through call().
enum : uint32_t {
  SET_PHYSICS_GRAVITY_DIR = 0x06, SET_TIMESCALE_RAMP = 0x09, TOGGLE_FLAG2 = 0x0A, GET_SUN_ANGLES = 0x48,
  LERP_SUN_DIRECTION = 0x4A, LERP_SUN_ANGLES = 0x4B, CHANGE_LEVEL = 0x53, CHANGE_LEVEL_WITH_VICTORY = 0x54,
  MISSION_VICTORY = 0x56, PLAY_CINEMATIC = 0x57, PLAY_CINEMATIC_FLAGS1 = 0x58, PLAY_CINEMATIC_FLAGS14 = 0x5A,
  STOP_CINEMATIC = 0x5C, PRECACHE_DIGITAL_DISTORT = 0x80, AUTO_SAVE = 0x83, IS_SAVE_SIZE_OK = 0x84,
  WAS_SAVED_RECENTLY = 0x85, QUEUE_AUTO_SAVE = 0x86, COMMIT_SAVE = 0x87, IS_SAVE_PENDING_COMMIT = 0x88,
  SET_SLOW_MOTION = 0xAE, ADD_GROUP = 0x103, HAS_GROUP, GET_GROUP_BIAS, SET_GROUP_BIAS, SET_GROUP_BIAS_TO_ALL,
  SET_GROUP_IGNORES, ARE_TEAMS_ENEMIES, SET_VISION_SET_NIGHT = 0x140, PRECACHE_MAP_OVERLAY = 0x14A,
  ACCEPT_ONE_TO_THREE = 0x222, SET_VISION_SET_WATER = 0x248, WAKE_UP_PHYSICS = 0x244,
  SET_PLAYER_FLAG20000 = 0x8448, ADD_SENTIENT = 0x8139, REMOVE_SENTIENT, IS_HOSTILE_TO_ALLIES = 0x813D,
  GET_NEAREST_ENEMY_DIST_SQ = 0x8176, SET_SENTIENT_GROUP, GET_SENTIENT_GROUP, SET_ORCA_AVOIDANCE = 0x83C4,
};

// The name is held as a std::string, so a record stays valid after the pointer handed to the
// recorder is gone.
struct CinematicCall {
  std::string name;
  uint32_t flags;
  float rate;
};
// Kept outside the fixture because the recorders are lambdas that capture nothing and so cannot
// reach its members. SetUp has to empty them, or a test would see the calls of the one before.
std::vector<CinematicCall> g_cinematics;
int32_t g_cinematicStops = 0;

class SpBuiltins : public BuiltinWorldTest {
 protected:
  // The order matters: the dvars are registered before com_timescale is looked up or mapname is
  // set, and the player is added once the level has started.
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    startWorld(false);
    registerBuiltins();
    startLevel();
    Com_RegisterDvars();
    Com_InitFrameState();
    Com_ResetTimeScaleTransitions();
    // Autosave file names are built from this value, which is where the "sp_town" in the expected
    // names comes from.
    Dvar_RegisterString("mapname", "sp_town", 0);
    Sentient_InitGame();
    SaveGame_ResetBuffers();
    SV_ClearSaveRequests();
    player_ = level_->addPlayer(0);
    // An autosave is refused and a level change ignored while the player's health is 0, so the
    // tests start with a living player.
    player_->health = 100;
    // The client shell's cinematic row, with its calls recorded.
    row_ = *G_GetCinematicHooks();
    // The copy is taken before the two entries below are replaced. Taken later, it would hold the
    // recorders and TearDown would put them back.
    saved_ = row_;
    g_cinematics.clear();
    g_cinematicStops = 0;
    // Only the queue and stop entries are replaced; the rest of the row keeps the functions it
    // had.
    row_.cinematicQueue = [](const char* name, uint32_t flags, float rate) {
      g_cinematics.push_back({name, flags, rate});
    };
    row_.cinematicStop = [] { ++g_cinematicStops; };
    G_SetCinematicHooks(&row_);
  }
  // The hooks and the process-wide records are put back while the world still exists; then the
  // world stops and the leak check runs. This calls ScrVmTest::TearDown directly, because stopping
  // the world and checking for leftovers are already done here.
  void TearDown() override {
    G_SetCinematicHooks(&saved_);
    SV_ClearSaveRequests();
    SaveGame_ResetBuffers();
    Sentient_ClearAll();
    ThreatBias_Clear();
    Com_ResetTimeScaleTransitions();
    // The player added in SetUp occupies client slot 0, and the slot is given back by hand before
    // the world stops.
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }
  // The stack check runs for refused calls too, so a builtin that raises an error but leaves the
  // script stack unbalanced fails here, even in tests that look at nothing but scriptError.
  static BuiltinResult call(uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCall(id, args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  // The entity is passed by number, so self must be a live entity of the level.
  static BuiltinResult on(const GameEntity* self, uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, E(self), args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  // Names come back in queue order, and saveRequestCount bounds the read, so slots left over from
  // earlier requests do not show.
  static std::vector<std::string> queuedNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < SV_Static()->saveRequestCount; ++i) names.push_back(SV_Static()->saveRequests[i].name);
    return names;
  }
  // Gives an empty string when no command was sent, so a comparison fails cleanly where back() on
  // an empty list would be undefined.
  std::string lastCommand() const {
    const auto all = level_->commands();
    return all.empty() ? "" : all.back().text;
  }
  // The ramps are timed by this frame clock, while the level's own times, such as the sun's, come
  // from G_GetTime().
  static int32_t frameTime() { return Com_GetFrameState()->lastFrameTime; }

  GameEntity* player_ = nullptr;
  GCinematicHooks row_{};
  GCinematicHooks saved_{};
};

// ======== save commit ========

TEST_F(SpBuiltins, CommitSaveConsumesTheGamesOwnCommitThenShowsTheSavedMessage) {
  // Id 7 is both the committed save's id and the one asked for below, so the calls cannot fail on
  // a mismatch and the mark alone decides whether a message appears.
  SaveGameRecord* committed = SaveGame_GetBuffer(SAVE_BUFFER_LAST_COMMITTED);
  committed->header.saveId = 7;
  committed->state = SAVE_BUFFER_COMMITTED;
  SaveGame_SetSelfCommitMark(true);
  // The counter runs through 0, 1, 2 and back to 0. Starting from 2, one message gives 0 and the
  // next gives 1, hence the modulo in the checks below.
  const int32_t before = GScr_GetChyronCounter();
  EXPECT_FALSE(call(COMMIT_SAVE, {I(7)}).scriptError);
  EXPECT_FALSE(SaveGame_GetSelfCommitMark()) << "the mark is consumed";
  EXPECT_EQ(GScr_GetChyronCounter(), before) << "and nothing is shown";
  // The next call follows the normal road: the committed save's message,
  // once per call.
  EXPECT_FALSE(call(COMMIT_SAVE, {I(7)}).scriptError);
  EXPECT_EQ(GScr_GetChyronCounter(), (before + 1) % 3);
  EXPECT_FALSE(call(COMMIT_SAVE, {I(7)}).scriptError);
  EXPECT_EQ(GScr_GetChyronCounter(), (before + 2) % 3);
  // A quiet save shows nothing.
  committed->quiet = 1;
  EXPECT_FALSE(call(COMMIT_SAVE, {I(7)}).scriptError);
  // The count stays at two steps: the commit is still accepted, but a quiet record does not
  // advance the counter.
  EXPECT_EQ(GScr_GetChyronCounter(), (before + 2) % 3);
}

TEST_F(SpBuiltins, CommitSaveRefusesStaleAndWrongIds) {
  struct Case {
    const char* what;
    // State and id of the current buffer; committedId belongs to the last committed one. The
    // builtin weighs the two buffers against the id asked for.
    int32_t pendingState;
    uint32_t pendingId;
    uint32_t committedId;
    int32_t asked;
    bool error;
  };
  const Case cases[] = {
      {"nothing pending, committed id differs", SAVE_BUFFER_EMPTY, 0, 5, 7, true},
      {"nothing pending, committed id 0 counts as any", SAVE_BUFFER_EMPTY, 0, 0, 7, false},
      {"nothing pending, the committed id", SAVE_BUFFER_EMPTY, 0, 7, 7, false},
      {"a written save of another id", SAVE_BUFFER_WRITTEN, 4, 0, 7, true},
      // No file system runs here: the commit cannot write its file, which
      // is reported, not taken for done.
      {"the written save, its file not writable", SAVE_BUFFER_WRITTEN, 7, 0, 7, true},
  };
  for (const Case& c : cases) {
    // Both buffers start over for each row, so an id or state from one case cannot decide the
    // next.
    SaveGame_ResetBuffers();
    SaveGameRecord* current = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
    current->state = c.pendingState;
    current->header.saveId = c.pendingId;
    SaveGame_GetBuffer(SAVE_BUFFER_LAST_COMMITTED)->header.saveId = c.committedId;
    EXPECT_EQ(call(COMMIT_SAVE, {I(c.asked)}).scriptError, c.error) << c.what;
    // A commit that fails must leave the buffer in the written state, whether the id was wrong or
    // the file could not be written. Were the state dropped, the save could not be committed
    // afterwards.
    if (c.pendingState == SAVE_BUFFER_WRITTEN) {
      EXPECT_EQ(SaveGame_GetBuffer(SAVE_BUFFER_CURRENT)->state, SAVE_BUFFER_WRITTEN) << c.what << ": still waits";
    }
  }
}

TEST_F(SpBuiltins, SaveQueriesReadTheBuffersAndTheCommitTime) {
  // A level start: the last commit is long ago.
  EXPECT_EQ(call(WAS_SAVED_RECENTLY).intValue, 0);
  // The answer follows the failed mark of the current buffer's memory file, which the next line
  // sets by hand.
  EXPECT_EQ(call(IS_SAVE_SIZE_OK).intValue, 1);
  SaveGame_GetBuffer(SAVE_BUFFER_CURRENT)->memFile.failed = 1;
  EXPECT_EQ(call(IS_SAVE_SIZE_OK).intValue, 0) << "a save that ran out of room";

  SaveGameRecord* current = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
  current->state = SAVE_BUFFER_WRITTEN;
  current->header.saveId = 3;
  // Three things have to agree: the buffer is written, its id is the one asked for, and the
  // self-commit mark is clear. The lines below break the id and then the mark, each time with the
  // other two in place.
  EXPECT_EQ(call(IS_SAVE_PENDING_COMMIT, {I(3)}).intValue, 1);
  EXPECT_EQ(call(IS_SAVE_PENDING_COMMIT, {I(4)}).intValue, 0);
  SaveGame_SetSelfCommitMark(true);
  EXPECT_EQ(call(IS_SAVE_PENDING_COMMIT, {I(3)}).intValue, 0) << "the game committed it itself";
}

TEST_F(SpBuiltins, PrecacheRunsOnlyWhileTheLevelSpawns) {
  // The refused calls come first, so that the check of string 2426 shows they wrote nothing before
  // raising their error.
  EXPECT_TRUE(call(PRECACHE_MAP_OVERLAY, {S("overlay_a")}).scriptError);
  EXPECT_TRUE(call(PRECACHE_DIGITAL_DISTORT).scriptError);
  EXPECT_EQ(level_->configstring(2426), "");
  G_GetLevel()->spawning = 1;
  // The mixed case is deliberate input: the string is stored in lower case, as the check on
  // "overlay_a" shows.
  EXPECT_FALSE(call(PRECACHE_MAP_OVERLAY, {S("Overlay_A")}).scriptError);
  EXPECT_FALSE(call(PRECACHE_MAP_OVERLAY, {S("")}).scriptError);
  EXPECT_FALSE(call(PRECACHE_DIGITAL_DISTORT).scriptError);
  G_GetLevel()->spawning = 0;
  // The first overlay lands at offset 1 from the base.
  EXPECT_EQ(level_->configstring(CS_MAP_OVERLAYS + 1), "overlay_a");
  EXPECT_EQ(level_->configstring(CS_MAP_OVERLAYS + 2), "") << "the empty name adds nothing";
  EXPECT_EQ(level_->configstring(2426), "1");
}

TEST_F(SpBuiltins, PlaceholdersCheckTheirArgumentCounts) {
  // The accepted range is tested just outside both ends: no argument and four arguments are
  // refused, three pass.
  EXPECT_TRUE(call(ACCEPT_ONE_TO_THREE).scriptError);
  EXPECT_FALSE(call(ACCEPT_ONE_TO_THREE, {I(1), I(2), I(3)}).scriptError);
  EXPECT_TRUE(call(ACCEPT_ONE_TO_THREE, {I(1), I(2), I(3), I(4)}).scriptError);
}

// ======== ramps ========

TEST_F(SpBuiltins, SlowMotionRampPassesThroughTheCurrentScale) {
  // No frame runs in this test, so the clock stands still and every ramp below is timed from the
  // same t.
  const int32_t t = frameTime();
  ASSERT_FALSE(call(SET_SLOW_MOTION, {F(1.0f), F(0.3f), F(0.5f)}).scriptError);
  // The pointer is fetched once and read after each later call, because every slow-motion call
  // refills the same transition.
  const ComTransition* ramp = Com_GetSlowMotionTransition();
  EXPECT_TRUE(ramp->active);
  // A new ramp is placed in time so that the current scale lies on it. The scale is 1 here, which
  // is the ramp's first value, so none of the 500 ms counts as already run.
  EXPECT_EQ(ramp->startTime, t);
  EXPECT_EQ(ramp->endTime, t + 500);

  // Start and end equal: no division, the ramp ends at the next step.
  ASSERT_FALSE(call(SET_SLOW_MOTION, {F(0.3f), F(0.3f)}).scriptError);
  // Setting a ramp does not apply it. This step moves the scale, and it is also what finds the
  // ramp finished and switches it off.
  Com_GetSlowMotionFrameScale(0.016f);
  EXPECT_FALSE(ramp->active);
  EXPECT_FLOAT_EQ(Com_GetFrameState()->slowMotionScale, 0.3f);

  // From 0.3 back to 1 in half a second while the scale is 0.3.
  ASSERT_FALSE(call(SET_SLOW_MOTION, {F(0.3f), F(1.0f), F(0.5f)}).scriptError);
  // The step above left the scale at 0.3, the start of this ramp, so it begins now and runs its
  // full 500 ms.
  EXPECT_EQ(ramp->startTime, t);
  EXPECT_EQ(ramp->endTime, t + 500);

  // An end equal to the current value: the ramp is over at once.
  Com_ResetTimeScaleTransitions();
  ASSERT_FALSE(call(SET_SLOW_MOTION, {F(0.5f), F(1.0f)}).scriptError);
  // After the reset the scale is 1. On a ramp from 0.5 to 1 that is the fraction (1 - 0.5) / (1 -
  // 0.5) = 1, so the whole duration lies in the past and the end falls on t, whatever the default
  // length is.
  EXPECT_EQ(ramp->endTime, t);
  Com_GetSlowMotionFrameScale(0.016f);
  EXPECT_FALSE(ramp->active);
  EXPECT_FLOAT_EQ(Com_GetFrameState()->slowMotionScale, 1.0f);
  EXPECT_TRUE(call(SET_SLOW_MOTION).scriptError);
}

TEST_F(SpBuiltins, TimescaleRampPassesThroughTheCurrentScale) {
  dvar* scale = Dvar_FindVar("com_timescale");
  // 0.75 is halfway from 0.5 to 1, which makes the back-dating visible in the times below.
  Dvar_SetFloat(scale, 0.75f);
  const int32_t t = frameTime();
  ASSERT_FALSE(call(SET_TIMESCALE_RAMP, {F(0.5f), F(1.0f), F(2.0f)}).scriptError);
  const ComTransition* ramp = Com_GetTimeScaleTransition();
  EXPECT_TRUE(ramp->active);
  // The fraction already covered is (0.75 - 0.5) / (1 - 0.5) = 0.5. Half of the 2000 ms is put
  // before t and half after it, so the scale does not jump when the ramp starts.
  EXPECT_EQ(ramp->startTime, t - 1000);
  EXPECT_EQ(ramp->endTime, t + 1000);
  // Equal ends: the next frame takes the value and ends the ramp.
  ASSERT_FALSE(call(SET_TIMESCALE_RAMP, {F(0.5f), F(0.5f), F(2.0f)}).scriptError);
  // This ramp is stepped by the frame's millisecond conversion, and its value goes into the
  // com_timescale dvar instead of the frame state.
  Com_ModifyMsec(16);
  EXPECT_FALSE(ramp->active);
  EXPECT_FLOAT_EQ(scale->current.value, 0.5f);
}

// ======== autosaves ========

TEST_F(SpBuiltins, AutosaveFileNamesAndTheQueuesAnswers) {
  // The mark is set first so that its clearing can be seen. Left standing, it would make a later
  // commit of this autosave pass silently as one the game had done.
  SaveGame_SetSelfCommitMark(true);
  ASSERT_FALSE(call(AUTO_SAVE, {S("levelstart")}).scriptError);
  EXPECT_FALSE(SaveGame_GetSelfCommitMark()) << "an autosave clears the game's own commit mark";
  // The name "levelstart" is special: the file is named after the map alone, with no suffix.
  EXPECT_EQ(queuedNames(), (std::vector<std::string>{"autosave\\sp_town"}));
  ASSERT_EQ(SV_Static()->saveRequests[0].saveFlags, 2u);
  EXPECT_STREQ(SV_Static()->saveRequests[0].third, "$default");
  // A second autosave while one is pending.
  EXPECT_TRUE(call(AUTO_SAVE, {S("bridge")}).scriptError);
  SV_ClearSaveRequests();
  ASSERT_FALSE(call(AUTO_SAVE, {S(""), S("desc"), S("shot"), I(0), I(1)}).scriptError);
  EXPECT_EQ(queuedNames(), (std::vector<std::string>{"autosave\\sp_town-auto"}));
  // The 2 of the plain autosave above with 4 added.
  EXPECT_EQ(SV_Static()->saveRequests[0].saveFlags, 6u);
  EXPECT_STREQ(SV_Static()->saveRequests[0].third, "shot");

  // A fourth pending save is refused without an error.
  SV_ClearSaveRequests();
  // Three requests fill the queue. They are queued directly, past the builtin, so that the next
  // call meets a full queue.
  ASSERT_GE(SV_QueueSaveRequest("a", "", "", 0, 0, 0), 0);
  ASSERT_GE(SV_QueueSaveRequest("b", "", "", 0, 0, 0), 0);
  ASSERT_GE(SV_QueueSaveRequest("c", "", "", 0, 0, 0), 0);
  const BuiltinResult full = call(QUEUE_AUTO_SAVE, {S("later")});
  EXPECT_FALSE(full.scriptError);
  // The refusal is returned as a value and the script goes on, unlike AUTO_SAVE above, which
  // raises an error when a save is already pending.
  EXPECT_EQ(full.intValue, G_SAVE_QUEUE_FULL);
  SV_ClearSaveRequests();
  const BuiltinResult queued = call(QUEUE_AUTO_SAVE, {S("later")});
  EXPECT_GE(queued.intValue, 0);
  // The flag is 1 here, where AUTO_SAVE's requests carry 2.
  EXPECT_EQ(SV_Static()->saveRequests[0].saveFlags, 1u);
  // The returned number is the save's own id, which a script can hand to the commit and pending
  // queries later.
  EXPECT_EQ(SV_Static()->saveRequests[0].saveId, uint32_t(queued.intValue));
}

TEST_F(SpBuiltins, AutosaveNamesThatLeaveTheSaveFolderAreRefused) {
  // Both kinds of slash, a drive colon and two dots in a row, even inside a name, are refused. The
  // last name has 61 characters, so it is the 16 of folder and map name in front that take it past
  // 64.
  const char* const refused[] = {"../boot", "a/b", "a\\b", "c:x", "x..y",
                                 "a_name_long_enough_that_the_file_name_passes_sixty_four_bytes"};
  for (const char* name : refused) {
    EXPECT_TRUE(call(AUTO_SAVE, {S(name)}).scriptError) << name;
    // The queue must be empty after each name. A request that slipped in would make the following
    // calls fail because a save is pending, and hide a name that was wrongly accepted.
    EXPECT_EQ(SV_Static()->saveRequestCount, 0) << name;
  }
  player_->health = 0;
  EXPECT_TRUE(call(AUTO_SAVE, {S("bridge")}).scriptError) << "the player is dead";
  EXPECT_EQ(SV_Static()->saveRequestCount, 0);
}

// ======== physics and flags ========

TEST_F(SpBuiltins, GravityIsNormalisedForTheClientsAndTheWorld) {
  // The game sets the server physics world's direction directly.
  const float none[3] = {0, 0, 0};
  // Cleared first, so that the -1 found below must have been written by the builtin.
  Phys_SetServerGravityDir(none);
  ASSERT_FALSE(call(SET_PHYSICS_GRAVITY_DIR, {V(0, 0, -2)}).scriptError);
  // The vector (0, 0, -2) has length 2 and is divided by it. Clients get the result as text, the
  // server's physics world as numbers.
  EXPECT_EQ(lastCommand(), "phys_grav 0.000000 0.000000 -1.000000\n");
  EXPECT_FLOAT_EQ(g_phys.worlds[PHYS_ID_SERVER].gravityDir[2], -1.0f);
  ASSERT_FALSE(call(SET_PHYSICS_GRAVITY_DIR, {V(0, 0, 0)}).scriptError);
  EXPECT_EQ(lastCommand(), "phys_grav 0.000000 0.000000 0.000000\n") << "a zero vector stays zero";
  ASSERT_FALSE(call(WAKE_UP_PHYSICS, {V(1, 2, 3), F(64)}).scriptError);
  // Position and number are passed on as given, with no normalising, and both arguments are
  // required.
  EXPECT_EQ(lastCommand(), "phys_wakeup 1.000000 2.000000 3.000000 64.000000\n");
  EXPECT_TRUE(call(WAKE_UP_PHYSICS, {V(1, 2, 3)}).scriptError);
}

TEST_F(SpBuiltins, FlagBitsGoToThePlayersClientOrTheEntity) {
  GameEntity* box = level_->spawn("script_model");
  // The bit is toggled, not set, so the expected value is computed from what the player had
  // before.
  const uint32_t playerFlags = player_->client->ps.eFlags;
  // The builtin takes no entity: a single call reaches the player's client state and the model's
  // own flags.
  ASSERT_FALSE(call(TOGGLE_FLAG2).scriptError);
  EXPECT_EQ(player_->client->ps.eFlags, playerFlags ^ 2u);
  EXPECT_EQ(box->flags & 2u, 2u);
  ASSERT_FALSE(on(player_, SET_PLAYER_FLAG20000).scriptError);
  ASSERT_FALSE(on(box, SET_PLAYER_FLAG20000).scriptError);
  EXPECT_EQ(player_->client->ps.eFlags & 0x20000u, 0x20000u);
  EXPECT_EQ(box->flags & 0x20000u, 0x20000u);
  // For a player the bit goes to the client's player state, and the entity's own flags stay as
  // they were.
  EXPECT_EQ(player_->flags & 0x20000u, 0u);
}

// ======== threat bias and sentients ========

TEST_F(SpBuiltins, ThreatBiasGroups) {
  // Starts at 1 because one slot counts against the limit before a script adds a group, so this
  // loop fills the table.
  for (int32_t i = 1; i < MAX_THREAT_BIAS_GROUPS; ++i)
    ASSERT_FALSE(call(ADD_GROUP, {S(("g" + std::to_string(i)).c_str())}).scriptError);
  // Adding to a full table raises no error. A script learns of it only by asking HAS_GROUP, as the
  // next line does.
  EXPECT_FALSE(call(ADD_GROUP, {S("seventeenth")}).scriptError);
  EXPECT_EQ(call(HAS_GROUP, {S("seventeenth")}).intValue, 0);
  EXPECT_EQ(call(HAS_GROUP, {S("g15")}).intValue, 1);
  EXPECT_EQ(call(GET_GROUP_BIAS, {S("g1"), S("g2")}).intValue, 0);
  // An unknown name is an error here, while HAS_GROUP answers 0 for it.
  EXPECT_TRUE(call(GET_GROUP_BIAS, {S("g1"), S("nobody")}).scriptError);
  ASSERT_FALSE(call(SET_GROUP_BIAS, {S("g1"), S("g2"), I(250)}).scriptError);
  EXPECT_EQ(call(GET_GROUP_BIAS, {S("g1"), S("g2")}).intValue, 250);
  ASSERT_FALSE(call(SET_GROUP_IGNORES, {S("g1"), S("g3")}).scriptError);
  // Ignoring has no flag of its own in the answer: it reads back as the lowest possible bias.
  EXPECT_EQ(call(GET_GROUP_BIAS, {S("g1"), S("g3")}).intValue, INT32_MIN);
  ASSERT_FALSE(call(SET_GROUP_BIAS_TO_ALL, {S("g4"), I(-5)}).scriptError);
  EXPECT_EQ(call(GET_GROUP_BIAS, {S("g4"), S("g9")}).intValue, -5);
  EXPECT_TRUE(call(SET_GROUP_BIAS_TO_ALL, {S("nobody"), I(1)}).scriptError);
}

TEST_F(SpBuiltins, AreTeamsEnemies) {
  struct Case {
    const char* a;
    const char* b;
    int32_t enemies;
  };
  // Neutral and dead are nobody's enemy, nor is a team its own. Those pairs answer 0 without an
  // error; only a name that is no team raises one.
  const Case cases[] = {{"axis", "allies", 1}, {"allies", "team3", 1}, {"neutral", "axis", 0},
                        {"axis", "axis", 0},   {"dead", "axis", 0},    {"allies", "dead", 0}};
  for (const Case& c : cases) {
    const BuiltinResult r = call(ARE_TEAMS_ENEMIES, {S(c.a), S(c.b)});
    EXPECT_FALSE(r.scriptError) << c.a << " " << c.b;
    EXPECT_EQ(r.intValue, c.enemies) << c.a << " " << c.b;
  }
  EXPECT_TRUE(call(ARE_TEAMS_ENEMIES, {S("axis"), S("pirates")}).scriptError);
}

TEST_F(SpBuiltins, ScriptSentientsTheirGroupsAndAvoidance) {
  GameEntity* box = level_->spawn("script_origin");
  EXPECT_EQ(on(box, ADD_SENTIENT, {S("axis")}).intValue, 1);
  ASSERT_NE(box->sentient, nullptr);
  // The call on an entity that already has a sentient still reports success and still applies its
  // second argument, although the team is left alone.
  EXPECT_EQ(on(box, ADD_SENTIENT, {S("allies"), I(1)}).intValue, 1);
  EXPECT_EQ(box->sentient->team, TEAM_AXIS) << "an existing sentient keeps its team";
  EXPECT_EQ(box->sentient->evictable, 1);
  EXPECT_EQ(on(box, IS_HOSTILE_TO_ALLIES).intValue, 1);
  EXPECT_TRUE(on(player_, ADD_SENTIENT, {S("axis")}).scriptError) << "not on a player";

  ASSERT_FALSE(call(ADD_GROUP, {S("snipers")}).scriptError);
  ASSERT_FALSE(on(box, SET_SENTIENT_GROUP, {S("snipers")}).scriptError);
  EXPECT_EQ(on(box, GET_SENTIENT_GROUP).text, "snipers");
  EXPECT_TRUE(on(box, SET_SENTIENT_GROUP, {S("nobody")}).scriptError);
  // Without an argument the sentient goes back to group 0, the one it has when no group was
  // chosen.
  ASSERT_FALSE(on(box, SET_SENTIENT_GROUP).scriptError);
  EXPECT_EQ(box->sentient->threatbiasgroup, 0);
  const BuiltinResult none = on(box, GET_SENTIENT_GROUP);
  // The type is checked along with the text, because an undefined result could also show an empty
  // text.
  EXPECT_EQ(none.type, VAR_STRING);
  EXPECT_EQ(none.text, "");

  ASSERT_FALSE(on(box, SET_ORCA_AVOIDANCE, {I(1)}).scriptError);
  EXPECT_EQ(box->sentient->useorcaavoidance, 1);
  // The default used when the second argument is left out.
  EXPECT_FLOAT_EQ(box->sentient->reciprocality, 0.5f);
  ASSERT_FALSE(on(box, SET_ORCA_AVOIDANCE, {I(1), F(0.25f)}).scriptError);
  EXPECT_FLOAT_EQ(box->sentient->reciprocality, 0.25f);

  ASSERT_FALSE(on(box, REMOVE_SENTIENT).scriptError);
  EXPECT_EQ(box->sentient, nullptr);
  EXPECT_TRUE(on(box, IS_HOSTILE_TO_ALLIES).scriptError) << "no sentient any more";
}

TEST_F(SpBuiltins, NearestEnemyDistanceOfWhatTheActorKnows) {
  // An actor's sentient in the sense the builtins ask for: one with an
  // actor record.
  GameEntity* watcher = level_->spawn("script_origin");
  GameEntity* enemy = level_->spawn("script_origin");
  GameEntity* far = level_->spawn("script_origin");
  // The watcher stays at the origin, so the squared distances are 30 * 30 = 900 and 300 * 300 =
  // 90000.
  enemy->currentOrigin[0] = 30.0f;
  far->currentOrigin[0] = 300.0f;
  ASSERT_EQ(on(watcher, ADD_SENTIENT, {S("allies")}).intValue, 1);
  ASSERT_EQ(on(enemy, ADD_SENTIENT, {S("axis")}).intValue, 1);
  ASSERT_EQ(on(far, ADD_SENTIENT, {S("axis")}).intValue, 1);
  // An actor record is lent to a scripted sentient, because the builtin refuses one without it. It
  // is taken away again at the end of the test.
  watcher->sentient->actor = Actor_GetBySlot(0);

  const BuiltinResult nothingKnown = on(watcher, GET_NEAREST_ENEMY_DIST_SQ);
  EXPECT_EQ(nothingKnown.type, VAR_FLOAT);
  // With enemy teams but no known enemy the answer is this large number, 10000 squared, so a
  // script can compare it like a real distance.
  EXPECT_FLOAT_EQ(nothingKnown.floatValue, 100000000.0f);

  // An enemy counts only once the watcher's information on it has a known time. The far one was
  // seen now, the near one 900 ms ago.
  Sentient_GetInfo(watcher->sentient, far->sentient)->knownTime = G_GetTime();
  Sentient_GetInfo(watcher->sentient, enemy->sentient)->knownTime = G_GetTime() - 900;
  EXPECT_FLOAT_EQ(on(watcher, GET_NEAREST_ENEMY_DIST_SQ).floatValue, 900.0f);
  // The window of 0.5 s is 500 ms. The near enemy's 900 ms fall outside it, so the far one is the
  // nearest left.
  EXPECT_FLOAT_EQ(on(watcher, GET_NEAREST_ENEMY_DIST_SQ, {V(0, 0, 0), F(0.5f)}).floatValue, 90000.0f)
      << "the near one was known too long ago";
  enemy->sentient->ignoreme = 1;
  EXPECT_FLOAT_EQ(on(watcher, GET_NEAREST_ENEMY_DIST_SQ).floatValue, 90000.0f) << "ignored";

  Sentient_SetTeam(watcher->sentient, TEAM_NEUTRAL);
  // This differs from knowing no enemy: the result is undefined, not the large number, so a script
  // has to test for it.
  EXPECT_EQ(on(watcher, GET_NEAREST_ENEMY_DIST_SQ).type, VAR_UNDEFINED) << "a neutral has no enemy teams";
  EXPECT_TRUE(on(enemy, GET_NEAREST_ENEMY_DIST_SQ).scriptError) << "not an actor";
  watcher->sentient->actor = nullptr;
}

// ======== level change, cinematics, vision sets, sun ========

TEST_F(SpBuiltins, ChangeLevelWaitsForALivePlayer) {
  LevelLocals* level = G_GetLevel();
  player_->health = 0;
  // With a dead player the call is ignored without an error, so the script runs on.
  EXPECT_FALSE(call(CHANGE_LEVEL, {S("sp_next")}).scriptError);
  EXPECT_EQ(level->changeLevelPending, 0) << "nothing while the player is dead";
  player_->health = 100;
  // A negative delay is refused before anything is stored; the pending mark is still 0 afterwards.
  EXPECT_TRUE(call(CHANGE_LEVEL, {S("sp_next"), I(1), F(-1)}).scriptError);
  EXPECT_EQ(level->changeLevelPending, 0);
  ASSERT_FALSE(call(CHANGE_LEVEL, {S("sp_next"), I(3), F(2.5f)}).scriptError);
  EXPECT_EQ(level->changeLevelPending, 1);
  EXPECT_STREQ(level->nextMap, "sp_next");
  EXPECT_EQ(level->persist, 3);
  // Delays are given in seconds and kept in milliseconds: 2.5 becomes 2500.
  EXPECT_EQ(level->changeLevelDelay, 2500);
  EXPECT_EQ(level->victory, 0);
  // A second request replaces the pending one. With no delay given it waits one second.
  ASSERT_FALSE(call(CHANGE_LEVEL_WITH_VICTORY, {S("sp_after")}).scriptError);
  EXPECT_EQ(level->changeLevelDelay, 1000);
  EXPECT_EQ(level->victory, 1);
  // Cleared by hand, or the 1 left by the call above would satisfy the last check.
  level->victory = 0;
  ASSERT_FALSE(call(MISSION_VICTORY, {S("sp_won"), F(0.25f)}).scriptError);
  EXPECT_STREQ(level->victoryMap, "sp_won");
  EXPECT_EQ(level->changeLevelDelay, 250);
  EXPECT_EQ(level->victory, 1);
}

TEST_F(SpBuiltins, CinematicsReachTheQueueWithTheirFlags) {
  ASSERT_FALSE(call(PLAY_CINEMATIC_FLAGS14, {S("intro"), F(1.5f), I(1)}).scriptError);
  ASSERT_FALSE(call(PLAY_CINEMATIC, {S("outro"), I(1), F(0.5f), I(1)}).scriptError);
  ASSERT_FALSE(call(PLAY_CINEMATIC_FLAGS1, {S("loop"), F(2)}).scriptError);
  // Asserted before the entries are read, since indexing past the end would be undefined.
  ASSERT_EQ(g_cinematics.size(), 3u);
  EXPECT_EQ(g_cinematics[0].name, "intro");
  // 526 is 512 + 14 and 528 is 512 + 16. Both calls pass a trailing 1; the third passes none and
  // arrives without the 512.
  EXPECT_EQ(g_cinematics[0].flags, 526u);
  EXPECT_FLOAT_EQ(g_cinematics[0].rate, 1.5f);
  EXPECT_EQ(g_cinematics[1].flags, 528u);
  EXPECT_EQ(g_cinematics[2].flags, 1u);
  EXPECT_FLOAT_EQ(g_cinematics[2].rate, 2.0f);
  EXPECT_TRUE(call(PLAY_CINEMATIC_FLAGS14).scriptError);
  EXPECT_TRUE(call(STOP_CINEMATIC, {I(1)}).scriptError);
  ASSERT_FALSE(call(STOP_CINEMATIC).scriptError);
  // Exactly one: the call refused for its extra argument did not reach the stop entry.
  EXPECT_EQ(g_cinematicStops, 1);
}

TEST_F(SpBuiltins, VisionSetsSendTheirTransitionAndAreRemembered) {
  G_GetLevel()->started = 1;
  ASSERT_FALSE(call(SET_VISION_SET_NIGHT, {S("night_a")}).scriptError);
  // Without a time the transition takes one second, sent in milliseconds; 0.25 below becomes 250.
  EXPECT_EQ(lastCommand(), "visionset_night \"night_a\" 1000");
  ASSERT_FALSE(call(SET_VISION_SET_NIGHT, {S("night_b"), F(0.25f)}).scriptError);
  EXPECT_EQ(lastCommand(), "visionset_night \"night_b\" 250");
  // Besides the command, the set is kept on the level and in the client, both under index 2.
  EXPECT_EQ(G_GetLevel()->visionSets[2].transitionMs, 250);
  EXPECT_STREQ(G_GetLevel()->visionSets[2].name, "night_b");
  EXPECT_STREQ(player_->client->visionName[2], "night_b");
  ASSERT_FALSE(call(SET_VISION_SET_WATER, {S("under")}).scriptError);
  EXPECT_EQ(lastCommand(), "visionset_water \"under\" 1000");
  EXPECT_TRUE(call(SET_VISION_SET_NIGHT, {S("x"), F(1), F(2)}).scriptError);
}

TEST_F(SpBuiltins, SunDirectionsAndAngles) {
  const float white[3] = {1, 1, 1};
  // Not of unit length: the angles have to depend on the direction alone.
  const float down[3] = {0, 0, -3};
  GScr_SetMapSun(white, down);
  const BuiltinResult straightDown = call(GET_SUN_ANGLES);
  // Pitch counts positive downwards, so a sun pointing straight down gives +90.
  EXPECT_NEAR(straightDown.vector[0], 90.0f, 1e-3f);
  EXPECT_FLOAT_EQ(straightDown.vector[1], 0.0f);
  EXPECT_FLOAT_EQ(straightDown.vector[2], 0.0f);
  const float westDown[3] = {-1, 0, -1};
  GScr_SetMapSun(white, westDown);
  // acos near -1 in single precision: a few hundredths of a degree.
  EXPECT_NEAR(call(GET_SUN_ANGLES).vector[1], 180.0f, 0.05f);
  GScr_SetMapSun(white, down);

  // The eases add up to 1.5 + 1 = 2.5 s, more than the 2 s the move lasts.
  EXPECT_TRUE(call(LERP_SUN_ANGLES, {V(0, 0, 0), V(90, 0, 0), F(2), F(1.5f), F(1)}).scriptError)
      << "the eases do not fit the time";
  EXPECT_TRUE(call(LERP_SUN_ANGLES, {V(0, 0, 0), V(90, 0, 0), F(0.001f)}).scriptError);
  EXPECT_TRUE(call(LERP_SUN_DIRECTION, {V(1, 0, 0), V(0, 0, -1), F(0)}).scriptError);
  const int32_t now = G_GetTime();
  // Here the eases take 0.5 + 1 = 1.5 of the 2 s, so the call is accepted.
  ASSERT_FALSE(call(LERP_SUN_ANGLES, {V(0, 0, 0), V(90, 0, 0), F(2), F(0.5f), F(1)}).scriptError);
  // The forward vectors of the two angle triples.
  const float p = 90.0f / (180.0f / 3.1415927f);
  char expected[160];
  // The numbers are printed by the same float arithmetic the string is made with. The cosine of a
  // float near 90 degrees is tiny but not zero, and %g prints negative zero as "-0", so a
  // hand-written "0" would not match. Start and end are level times in milliseconds.
  std::snprintf(expected, sizeof(expected), "%g %g %g %g %g %g %d %d %d %d", 1.0f, 0.0f, -0.0f, std::cos(p),
                std::cos(p) * 0.0f, -std::sin(p), now, now + 2000, 500, 1000);
  EXPECT_EQ(level_->configstring(5), expected);
}

}  // namespace
