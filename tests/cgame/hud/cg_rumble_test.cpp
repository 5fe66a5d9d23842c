// Controller rumble on the client game alone: the info and graph files and
// their errors, the plays and the record choice, the ageing and the mix
// into the motors, the stops and the save's records.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../cg_servercmds_fixture.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_rumble.h"
#include "core/com_assets.h"
#include "core/memory/memfile.h"
#include "support/expect_error.h"

namespace {

// The raw files the test's "database" holds.
std::map<std::string, std::string> files;
// Serves the asset hook from the map above. It returns null for an unknown name and for a file
// that does not fit with its terminator: 31 characters need a buffer of at least 32.
char* readRawFile(const char* name, char* buffer, int32_t size) {
  const auto it = files.find(name);
  if (it == files.end() || int32_t(it->second.size()) >= size) return nullptr;
  std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  return buffer;
}

// What the motor hooks last received. The tests expect strengths from 0 to 1, so a value still at
// -5 shows that no hook call has set that motor.
struct Motors {
  float low = -5.0f, high = -5.0f;
  int32_t stops = 0;
};
Motors motors;
// Plain function pointers cannot carry captures, which is why the values land in the global above.
// The client number is ignored, as the tests use client 0.
const CgRumbleShellHooks MOTOR_HOOKS = {
    .setLowMotor = [](int32_t, float s) { motors.low = s; },
    .setHighMotor = [](int32_t, float s) { motors.high = s; },
    .stopMotors = [](int32_t) { ++motors.stops; },
    .stopRumble = nullptr,
};

// Builds the text of an info file. With 0.5 seconds, no range, "up" and "down" it starts
// RUMBLE\duration\0.5\range\0 and ends with the two graph names, the high motor's first. An empty
// name leaves that motor without a graph.
std::string info(float seconds, float range, bool fade, bool broadcast, const std::string& high,
                 const std::string& low) {
  char text[512];
  std::snprintf(text, sizeof(text),
                "RUMBLE\\duration\\%g\\range\\%g\\fadeWithDistance\\%d\\broadcast\\%d\\highRumbleFile\\%s"
                "\\lowRumbleFile\\%s",
                seconds, range, fade ? 1 : 0, broadcast ? 1 : 0, high.c_str(), low.c_str());
  return text;
}

// Falls from 1 at the start to 0 at the end; the other rises.
constexpr const char* RAMP_DOWN = "RUMBLEGRAPHFILE 2 0 1 1 0";
// The first number is the knot count, then come pairs of time and value: here the knots (0, 0) and
// (1, 1). Times run from 0 to 1 over the rumble's whole duration.
constexpr const char* RAMP_UP = "RUMBLEGRAPHFILE 2 0 0 1 1";

// Sets up client 0 at server time 10000 with the player as entity 0 at the origin, raw files taken
// from the map and motor values caught by the hooks. Tests register rumbles, play them and then
// move the time with at().
class RumbleTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    savedAssets = Com_GetAssetHooks();
    // Starts from a copy of the hooks in place, so that everything but the raw file reader goes on
    // working as before.
    ComAssetHooks hooks = savedAssets;
    hooks.readRawFile = readRawFile;
    Com_SetAssetHooks(hooks);
    // The map and the motor values are globals that outlive a test, so both are reset here.
    files.clear();
    files["rumble/down"] = RAMP_DOWN;
    files["rumble/up"] = RAMP_UP;
    motors = Motors{};
    CG_SetRumbleShellHooks(&MOTOR_HOOKS);
    snap = ServerSnapshot{};
    snap.serverTime = 10000;
    // The client game now points at a member of this fixture. TearDown has to clear the pointer
    // before the fixture is destroyed.
    cgs()->snap = &snap;
    cgs()->predictedPlayerState.clientNum = 0;
    CG_ClearEntities();
    placeEntity(0, 1, 0.0f);  // the player
    // With the listener at the origin, the x given to placeEntity is also the distance to the
    // entity.
    CG_SetRumbleListenerAt(0, 0, origin0);
  }
  void TearDown() override {
    CG_SetRumbleShellHooks(nullptr);
    cgs()->snap = nullptr;
    CG_ClearEntities();
    Com_SetAssetHooks(savedAssets);
    ServerCommandTest::TearDown();
  }
  static ClientGameState* cgs() { return CG_GetClientGameState(0); }
  static CgRumbleBlock* block() { return CG_GetRumbleBlock(0); }
  // An entity of that type in the snapshot at (x, 0, 0).
  static void placeEntity(int32_t num, uint8_t type, float x, uint16_t model = 0) {
    ClientEntity* cent = CG_GetEntity(0, num);
    cent->flags |= CG_ENT_IN_SNAPSHOT;
    cent->inUse = 1;
    cent->currentState.eType = type;
    cent->currentState.index = model;
    cent->lerpOrigin[0] = x;
    cent->lerpOrigin[1] = cent->lerpOrigin[2] = 0.0f;
  }
  // Type, model and position stay as they were, so placing the entity again with the same values
  // makes it look unchanged.
  static void removeEntity(int32_t num) {
    ClientEntity* cent = CG_GetEntity(0, num);
    cent->flags &= ~CG_ENT_IN_SNAPSHOT;
    cent->inUse = 0;
  }
  // Registers the rumbles as configstrings 2390 on and loads them.
  static void registerRumbles(const std::vector<std::pair<std::string, std::string>>& rumbles) {
    // Empties the slots first, or names from an earlier call in the same test would be loaded
    // again. Slots are handed out from 1 in the order of the list, so the first rumble is
    // rumbles[1].
    for (int32_t k = 1; k < CG_RUMBLE_SLOTS; ++k) CG_SetConfigstring(CG_CS_RUMBLES + k, "");
    int32_t k = 1;
    for (const auto& [name, text] : rumbles) {
      files["rumble/" + name] = text;
      CG_SetConfigstring(CG_CS_RUMBLES + k++, name.c_str());
    }
    // Loading comes after the names are all set. A name added later has a configstring but no
    // loaded rumble, which the test of failing plays relies on.
    CG_RegisterRumbles(0);
  }
  // Moves the time and runs one update. Tests that must change the time without ageing or freeing
  // records set snap.serverTime directly.
  void at(int32_t ms) {
    snap.serverTime = uint32_t(ms);
    CG_UpdateRumble(0);
  }
  static int32_t running() {
    int32_t n = 0;
    for (const ActiveRumble& r : block()->records) n += r.info ? 1 : 0;
    return n;
  }

  static constexpr float origin0[3] = {0.0f, 0.0f, 0.0f};
  ComAssetHooks savedAssets{};
  ServerSnapshot snap{};
};

// ---- files ----------------------------------------------------------------------------

TEST_F(RumbleTest, MalformedFilesRaiseTheirMessagesAndEndTheMap) {
  struct Case {
    const char* what;
    std::string infoText;
    std::string graphText;
    std::string message;
  };
  // Several messages are split after "\x1f" because a hex escape takes in every hex digit that
  // follows: written in one piece, the F of "File" or the C of "Could" would become part of the
  // character.
  const Case cases[] = {
      {"17 knots", info(1, 0, false, false, "g", ""),
       "RUMBLEGRAPHFILE 17 0 0 1 1", "\x1f\"rumble/g\" has too many graph knots"},
      {"negative knots", info(1, 0, false, false, "g", ""), "RUMBLEGRAPHFILE -1", "\x1f\"rumble/g\" has negative graph knots"},
      {"fewer knots than announced", info(1, 0, false, false, "", "g"), "RUMBLEGRAPHFILE 3 0 0 0.5 1",
       "\x1f\"rumble/g\" Error in parsing a rumble graph file"},
      {"a close brace ends the knots early", info(1, 0, false, false, "", "g"), "RUMBLEGRAPHFILE 2 0 0 } 1 1",
       "\x1f\"rumble/g\" Error in parsing a rumble graph file"},
      {"broadcast with no range", info(1, 0, false, true, "", ""), "",
       "\x1fRumble info file [r] cannot have broadcast set to true and range set to 0\n"},
      {"a quote in the info", "RUMBLE\\duration\\\"1", "", "\x1f" "File [rumble/r] is not a valid rumble info\n"},
      {"not a rumble file", "RUMBLY\\duration\\1", "", "\x1f" "File [rumble/r] is not a rumble info file\n"},
      {"a missing graph file", info(1, 0, false, false, "", "missing"), "",
       "\x1f" "Could not load rumble graph file [rumble/missing]\n"},
  };
  for (const Case& c : cases) {
    // Replaces the graph for each case, while registerRumbles rewrites the info and the slots, so
    // a load that failed leaves nothing for the next case to read.
    files["rumble/g"] = c.graphText;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { registerRumbles({{"r", c.infoText}}); }, &text), 1) << c.what;
    EXPECT_EQ(text, c.message) << c.what;
  }
}

TEST_F(RumbleTest, TwoRumblesSharingAGraphLoadItOnceAndEveryRumbleMayHaveTwoGraphsOfItsOwn) {
  // The second rumble names the same graphs with the motors swapped. Graphs are stored in the
  // order they are first named, the high one before the low one, which gives "down" in slot 0 and
  // "up" in slot 1.
  registerRumbles({{"a", info(1, 0, false, false, "down", "up")}, {"b", info(2, 0, false, false, "up", "down")}});
  EXPECT_STREQ(block()->graphs[0].name, "down");
  EXPECT_STREQ(block()->graphs[1].name, "up");
  EXPECT_EQ(block()->graphs[2].knotCount, 0) << "no third graph";
  // Compares pointers: both rumbles must refer to the same stored graph, not to two equal copies.
  EXPECT_EQ(block()->rumbles[1].highGraph, block()->rumbles[2].lowGraph);
  EXPECT_EQ(block()->rumbles[2].duration, 2000.0f);
  // The first rumble sits at configstring 2390, so the second is at 2391.
  EXPECT_EQ(block()->rumbles[2].configstringIndex, 2391);

  // 31 rumbles of two graphs each, all different, fit the 64 slots.
  std::vector<std::pair<std::string, std::string>> many;
  for (int32_t k = 0; k < 31; ++k) {
    const std::string h = "h" + std::to_string(k), l = "l" + std::to_string(k);
    files["rumble/" + h] = RAMP_DOWN;
    files["rumble/" + l] = RAMP_UP;
    many.push_back({"r" + std::to_string(k), info(1, 0, false, false, h, l)});
  }
  registerRumbles(many);
  // 31 rumbles with two graphs each fill slots 0 to 61, so 61 is the last one loaded and 62 must
  // be empty.
  EXPECT_EQ(block()->graphs[61].knotCount, 2);
  EXPECT_EQ(block()->graphs[62].knotCount, 0);
}

TEST_F(RumbleTest, GraphValuesInterpolateBetweenKnotsAndAreMinusOneOutside) {
  RumbleGraph g{};
  g.knotCount = 3;
  const float knots[3][2] = {{0, 0}, {0.5f, 1}, {1, 0.5f}};
  std::memcpy(g.knots, knots, sizeof(knots));
  // 0.25 lies half way between the knots at 0 and 0.5, so the value is half way from 0 to 1. At
  // 0.75 it is half way from 1 to 0.5, which is 0.75.
  EXPECT_FLOAT_EQ(CG_RumbleGraphValue(&g, 0.25f), 0.5f);
  EXPECT_FLOAT_EQ(CG_RumbleGraphValue(&g, 0.75f), 0.75f);
  EXPECT_FLOAT_EQ(CG_RumbleGraphValue(&g, 1.5f), -1.0f);
  // A single knot spans no interval, so even its own time gives -1.
  g.knotCount = 1;
  EXPECT_FLOAT_EQ(CG_RumbleGraphValue(&g, 0.0f), -1.0f);
}

// ---- plays ----------------------------------------------------------------------------

constexpr float INSIDE[3] = {50, 0, 0};
// 110 units from the listener, against the range of 100 that the rumbles with a range use in the
// test of sources.
constexpr float BEYOND[3] = {110, 0, 0};

TEST_F(RumbleTest, AHalfSecondRumbleIsHalfWayAfter250MsAndFreedAfter500Ms) {
  registerRumbles({{"shot", info(0.5f, 0, false, false, "up", "down")}});
  CG_PlayRumbleOnPlayer(0, "shot");
  // The play itself mixes the motors, with no update needed. "down" is the low motor's graph and
  // starts at 1, "up" is the high one's and starts at 0.
  EXPECT_FLOAT_EQ(motors.low, 1.0f) << "mixed at once";
  EXPECT_FLOAT_EQ(motors.high, 0.0f);
  // 250 of 500 ms gives t = 0.5, where both ramps have the value 0.5.
  at(10250);
  EXPECT_FLOAT_EQ(motors.low, 0.5f);
  EXPECT_FLOAT_EQ(motors.high, 0.5f);
  EXPECT_EQ(running(), 1);
  EXPECT_EQ(CG_GetActiveRumbles(0)->count, 1) << "the saved record follows the plays";
  // The end is exact: at 499 ms the record is still held, at 500 ms it is freed and both motors go
  // to 0.
  at(10499);
  EXPECT_EQ(running(), 1);
  at(10500);
  EXPECT_EQ(running(), 0);
  EXPECT_EQ(motors.low, 0.0f);
  EXPECT_EQ(motors.high, 0.0f);
  EXPECT_EQ(CG_GetActiveRumbles(0)->count, 0);

  // Scaled: a quarter of the strength; outside 0..1 the full one.
  CG_PlayRumbleOnPlayerScaled(0, "shot", 0.25f);
  // Strength is cut to whole steps of 255: 0.25 * 255 is 63.75, which becomes 63, so the motor
  // gets about 0.247 and not 0.25.
  EXPECT_NEAR(motors.low, 63.0f / 255.0f, 1e-6f);
  // The quarter-strength play is still running in its own record, so the 1 expected here is the
  // result for both together.
  CG_PlayRumbleOnPlayerScaled(0, "shot", 3.0f);
  EXPECT_FLOAT_EQ(motors.low, 1.0f);
}

TEST_F(RumbleTest, ARumbleOfNoDurationCountsAsFinishedAndIsFreedAtItsFirstUpdate) {
  registerRumbles({{"none", info(0, 0, false, false, "up", "down")}});
  CG_PlayRumbleOnPlayer(0, "none");
  // A duration of 0 cannot be divided by, so t counts as 1. The rising graph is then at its full
  // value and the falling one at 0.
  EXPECT_FLOAT_EQ(motors.high, 1.0f) << "t is 1 at once";
  EXPECT_FLOAT_EQ(motors.low, 0.0f);
  // No time has passed since the play, yet the update frees the record.
  at(10000);
  EXPECT_EQ(running(), 0);
}

TEST_F(RumbleTest, PlaysOfNamesNotRegisteredOrNotLoadedRaiseTheirMessages) {
  registerRumbles({{"shot", info(0.5f, 0, false, false, "up", "down")}});
  std::string text;
  EXPECT_EQ(ExpectComError([] { CG_PlayRumbleOnPlayer(0, "nothing"); }, &text), 1);
  EXPECT_EQ(text, "\x1f" "Could not play rumble asset 'nothing' because it was not registered and loaded.");
  // Registered after the level's rumbles were loaded.
  CG_SetConfigstring(CG_CS_RUMBLES + 5, "late");
  // "late" has a configstring but was not there when the rumbles were loaded. That gives another
  // message than a name with no configstring at all.
  EXPECT_EQ(ExpectComError([] { CG_PlayLoopRumbleOnEntity(0, "late", 0); }, &text), 1);
  EXPECT_EQ(text,
            "\x1f" "Could not play rumble 'late' because it was not registered and loaded.  Make sure to "
            "\"precacheRumble\" before playing from script.");
  // This variant ignores a name that is not registered, where the plain play raises an error.
  CG_PlayRumbleOnPlayerIfRegistered(0, "nothing");
  EXPECT_EQ(running(), 0);
  CG_PlayRumbleOnPlayerIfRegistered(0, "shot");
  EXPECT_EQ(running(), 1);
  // The entity events' requests play nothing for names the level lacks.
  CG_RumbleOp(0, 0, "nothing", 0, nullptr);
  CG_RumbleOp(0, 0, "late", 0, nullptr);
  EXPECT_EQ(running(), 1);
}

TEST_F(RumbleTest, SourcesDecideWhetherARumblePlaysAndHowStrongly) {
  registerRumbles({{"local", info(1, 0, false, false, "", "down")},
                   {"wide", info(1, 100, false, true, "", "down")},
                   {"fading", info(1, 100, true, true, "", "down")}});
  // Entity 7 has the same type as the local player and entity 8 a different one. Both stand at 50
  // units, half of the range of 100.
  placeEntity(7, 1, 50.0f);   // another player
  placeEntity(8, 3, 50.0f);   // not a player
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture. They use static helpers and the
    // constants at namespace scope.
    void (*play)();
    int32_t records;
    float low;
  };
  // Fading scales by the distance left within the range: 1 - 50 / 100 gives 0.5. Without fading, a
  // source inside the range has its full strength and one outside has none, though its record
  // still runs.
  const Case cases[] = {
      {"a non-broadcast rumble on another kind of entity never starts",
       [] { CG_PlayRumbleOnEntity(0, "local", 8); }, 0, 0.0f},
      {"the player's own entity plays whatever its networked type",
       [] {
         // The type is changed just for this play and then put back to 1, as the entity is shared
         // with the cases that follow.
         placeEntity(0, 0, 0.0f);
         CG_PlayRumbleOnPlayer(0, "local");
         placeEntity(0, 1, 0.0f);
       },
       1, 1.0f},
      {"a non-broadcast rumble on another player runs but is not felt",
       [] { CG_PlayRumbleOnEntity(0, "local", 7); }, 1, 0.0f},
      {"a non-broadcast rumble at a point never starts",
       [] { CG_PlayRumbleAtPoint(0, "local", INSIDE); }, 0, 0.0f},
      {"a broadcast point 10 units beyond the range adds nothing",
       [] { CG_PlayRumbleAtPoint(0, "wide", BEYOND); }, 1, 0.0f},
      {"a broadcast point inside the range is felt whole", [] { CG_PlayRumbleAtPoint(0, "wide", INSIDE); }, 1, 1.0f},
      {"fading: half the range, half the strength", [] { CG_PlayRumbleAtPoint(0, "fading", INSIDE); }, 1, 0.5f},
      {"a broadcast rumble on an entity is felt from its origin",
       [] { CG_PlayRumbleOnEntity(0, "fading", 8); }, 1, 0.5f},
      {"an entity number outside the entities plays nothing",
       [] { CG_PlayRumbleOnEntity(0, "wide", 4000); }, 0, 0.0f},
  };
  for (const Case& c : cases) {
    CG_StopAllRumbles(0);
    // Set after the stop, so that a value left by the stop or by an earlier case cannot pass for
    // this play's mix.
    motors.low = -5.0f;
    c.play();
    EXPECT_EQ(running(), c.records) << c.what;
    // A play that was refused need not touch the motors, so there is no strength to compare.
    if (c.records) {
      EXPECT_FLOAT_EQ(motors.low, c.low) << c.what;
    }
  }
}

TEST_F(RumbleTest, The33rdRumbleReplacesTheOneShotFurthestAlongSparingLoopsAndEntityZero) {
  registerRumbles({{"short", info(1, 1000, false, true, "", "down")}, {"long", info(10, 1000, false, true, "", "down")}});
  placeEntity(9, 3, 10.0f);
  const float p[3] = {0, 0, 0};
  // Record 0: a loop; 1: a one-shot on the player; 2..31: one-shots at a
  // point, the long ones started earlier so that record 5's short one (half
  // way) is the furthest along.
  snap.serverTime = 5000;
  // Free records are taken in order, so the first two plays land in records 0 and 1. The time is
  // set directly because an update at 10000 would free record 1, whose one second ended at 6000.
  CG_PlayLoopRumbleAtPoint(0, "short", p);
  CG_PlayRumbleOnPlayer(0, "short");  // entity 0: spared
  for (int32_t i = 2; i < CG_RUMBLE_RECORDS; ++i) {
    // At 10000 record 5 is at 500 / 1000 = 0.5, while the long ones are at 100 / 10000 = 0.01.
    // Record 1 is at 5000 / 1000 = 5, so it would be chosen if entity 0 were not spared.
    snap.serverTime = uint32_t(i == 5 ? 9500 : 9900);
    CG_PlayRumbleAtPoint(0, i == 5 ? "short" : "long", p);
  }
  snap.serverTime = 10000;
  EXPECT_EQ(running(), 32);
  CG_PlayRumbleOnEntity(0, "long", 9);
  EXPECT_EQ(block()->records[5].sourceKind, CG_RUMBLE_SOURCE_ENTITY);
  EXPECT_EQ(block()->records[5].entityNum, 9);
  EXPECT_EQ(block()->records[0].loop, 1) << "the loop stays";
  EXPECT_EQ(block()->records[1].entityNum, 0) << "the player's stays, though furthest along";

  // Only loops and entity 0 left to take: record 0.
  for (ActiveRumble& r : block()->records) r.loop = 1;
  // With no one-shot left, the choice falls back to record 0. Its info is now the second rumble
  // and its loop mark is cleared, which shows that the record was overwritten.
  CG_PlayRumbleAtPoint(0, "long", p);
  EXPECT_EQ(block()->records[0].info, &block()->rumbles[2]);
  EXPECT_EQ(block()->records[0].loop, 0);
}

TEST_F(RumbleTest, ALoopingRumbleOnAnEntityStopsWhenTheEntityIsRemovedOrReused) {
  registerRumbles({{"hum", info(0.2f, 1000, false, true, "", "down")}});
  struct Case {
    const char* what;
    void (*change)();
  };
  const Case cases[] = {
      {"removed", [] { removeEntity(12); }},
      {"reused by another kind of entity", [] { placeEntity(12, 4, 10.0f); }},
      {"reused with another model", [] { placeEntity(12, 3, 10.0f, 77); }},
  };
  for (const Case& c : cases) {
    CG_StopAllRumbles(0);
    // The changes below leave the entity removed or with another type or model, so it is put back
    // before the loop starts.
    placeEntity(12, 3, 10.0f);
    snap.serverTime = 10000;
    CG_PlayLoopRumbleOnEntity(0, "hum", 12);
    at(10100);
    // The loop's 200 ms ended at 10200. It restarts with the time of the update that notices, so
    // its start becomes 10250 and not 10200.
    at(10250);
    EXPECT_EQ(running(), 1) << c.what << ": a loop restarts at its end";
    EXPECT_EQ(block()->records[0].startTime, 10250) << c.what;
    c.change();
    // The loop is 50 ms into its second round here, so its own end cannot be what stops it.
    at(10300);
    EXPECT_EQ(running(), 0) << c.what;
    // Came back as it was: the history still holds the gap.
    placeEntity(12, 3, 10.0f);
  }
  // A one-shot goes on through a removal.
  CG_PlayRumbleOnEntity(0, "hum", 12);
  block()->records[0].loop = 0;
  removeEntity(12);
  // Only 50 of the 200 ms have passed, and no loop mark ties the record to the entity's presence.
  at(10350);
  EXPECT_EQ(running(), 1);
}

TEST_F(RumbleTest, StopRumbleFreesTheFirstOfThatNameOnTheEntityAndStopAllStopsTheMotors) {
  registerRumbles({{"a", info(5, 0, false, false, "", "down")}, {"b", info(5, 0, false, false, "", "down")}});
  // Two plays of one name on the same entity take separate records, so "a" is in records 0 and 2
  // and "b" in record 1. The stop frees record 0 and leaves the later "a" running.
  CG_PlayRumbleOnPlayer(0, "a");
  CG_PlayRumbleOnPlayer(0, "b");
  CG_PlayRumbleOnPlayer(0, "a");
  CG_StopRumble(0, 0, "a");
  EXPECT_EQ(block()->records[0].info, nullptr);
  EXPECT_NE(block()->records[2].info, nullptr);
  CG_StopRumble(0, 3, "b");
  EXPECT_EQ(running(), 2) << "another entity's name is not this one's";
  CG_StopAllRumbles(0);
  EXPECT_EQ(running(), 0);
  // Freeing one rumble by name does not call the stop hook; stopping all of them does, once.
  EXPECT_EQ(motors.stops, 1);
  // The entity events' stop words reach the same operations.
  CG_RumbleOp(0, 0, "a", 0, nullptr);
  // The second argument picks the operation: 4 stops the named rumble on the entity and 5 stops
  // all of them. Across these four calls the stop hook is called one more time, which makes 2.
  CG_RumbleOp(0, 4, "a", 0, nullptr);
  EXPECT_EQ(running(), 0);
  CG_RumbleOp(0, 2, "a", 0, nullptr);
  CG_RumbleOp(0, 5, "", 0, nullptr);
  EXPECT_EQ(running(), 0);
  EXPECT_EQ(motors.stops, 2);
}

// ---- the save -------------------------------------------------------------------------

std::vector<uint8_t> archive(int32_t) {
  // The buffer is shared between calls, so the bytes are copied out before returning. That lets
  // the result of one call be compared with a later one.
  static uint8_t buffer[1 << 14];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  CG_ArchiveRumbles(0, &out);
  // This comes before out.size is read, so that the copy below holds the finished file.
  MemFile_StartSegment(&out, -1);
  std::vector<uint8_t> bytes(buffer, buffer + out.size);
  MemFile_Reset();
  return bytes;
}
// Takes the bytes by value because the reader wants a pointer it may write through, while the
// callers keep their saves const for later use.
void restore(std::vector<uint8_t> bytes) {
  MemFile in{};
  MemFile_InitForReading(&in, int32_t(bytes.size()), bytes.data(), false);
  // The reset sits in a destructor so that it is also done when an error unwinds out of the
  // archive call, as happens with the corrupt save.
  struct Reset {
    ~Reset() { MemFile_Reset(); }
  } reset;
  // The same function saves and loads. The way the MemFile was opened decides the direction.
  CG_ArchiveRumbles(0, &in);
  MemFile_MoveToSegment(&in, -1);
}

TEST_F(RumbleTest, TheSaveRestoresTheRunningRumblesAndACorruptOneStoresNothing) {
  registerRumbles({{"a", info(5, 0, false, false, "", "down")}, {"b", info(5, 100, false, true, "", "down")}});
  const float p[3] = {10, 20, 30};
  CG_PlayLoopRumbleOnPlayer(0, "a");
  CG_PlayRumbleAtPoint(0, "b", p);
  const std::vector<uint8_t> saved = archive(0);
  CG_StopAllRumbles(0);
  restore(saved);
  ASSERT_EQ(running(), 2);
  const ActiveRumble& loop = block()->records[0];
  // The save holds a slot number, not a pointer, and loading turns it back into an address in the
  // block's table.
  EXPECT_EQ(loop.info, &block()->rumbles[1]);
  EXPECT_EQ(loop.loop, 1);
  EXPECT_EQ(loop.sourceKind, CG_RUMBLE_SOURCE_ENTITY);
  EXPECT_EQ(loop.startTime, 10000);
  const ActiveRumble& point = block()->records[1];
  EXPECT_EQ(point.sourceKind, CG_RUMBLE_SOURCE_POINT);
  EXPECT_EQ(point.point[2], 30.0f);
  // The restored loop goes on: its history is taken afresh.
  at(11000);
  EXPECT_EQ(running(), 2);
  // 1000 of 5000 ms gives t = 0.2 and the falling graph 0.8. The point is about 37 units away and
  // inside its range of 100, so it also gives 0.8. The motor gets the stronger of the two and not
  // their sum.
  EXPECT_FLOAT_EQ(motors.low, 0.8f);
  // The time has moved on to 11000, yet the bytes match, since a record holds its start time and
  // not its age.
  EXPECT_EQ(archive(0), saved) << "what was restored saves the same";

  // A slot past the table in the save: the load fails, nothing stored.
  CgActiveRumbles* record = CG_GetActiveRumbles(0);
  // The bad slot number is put in just long enough to be archived. The copy then brings the good
  // record back, so the failed load is tried against a sound state.
  const CgActiveRumbles kept = *record;
  record->rumbles[0].rumbleIndex = 40;
  const std::vector<uint8_t> bad = archive(0);
  *record = kept;
  std::string text;
  EXPECT_EQ(ExpectComError([&] { restore(bad); }, &text), 1);
  EXPECT_EQ(text, "Invalid save file (rumble index 40)");
  // The error has to come before anything is written over: the two rumbles running before the load
  // are still there.
  EXPECT_EQ(running(), 2);
}

}  // namespace
