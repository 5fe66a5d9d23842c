// The player movement, input and state methods called by id as a running
// script calls them on a player of a level in memory: the refusals the
// movement bits, aim target, perks, map overlay, depth of field, shell
// shock and view kick make, the player-state bytes a method leaves against
// a hand-made expected state, the stance room tests in a built room and
// the player's script fields.
#include "game/builtins/gscr_player_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_shock.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "core/dvars/dvar.h"
#include "game/ai/sentient.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_player_script.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_scr_fields.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;

// Calls player state methods by id and checks the records they write: the networked-style
// PlayerState, the PlayerScriptState beside it and the GClientScriptState. The fixture builds a
// room whose x coordinate decides the outcome: a low ceiling for negative x, open space at 512 and
// a step starting at 540. Where a method may touch just a few bytes, the test edits a copy of the
// PlayerState by hand and compares the whole struct. Loops share one player, so each pass first
// writes the state it depends on, often with a marker value that shows whether a refused call
// wrote anything.
enum : uint32_t {
  IS_USE_BUTTON_PRESSED = 0x833C, IS_BUTTON_PRESSED_800 = 0x833E, IS_BUTTON_PRESSED_4 = 0x833F,
  ALLOW_MOVEMENT_BIT_23 = 0x8118, ALLOW_MOVEMENT_BIT_24 = 0x8119, ALLOW_MOVEMENT_BIT_25 = 0x811A,
  SET_MOVEMENT_BIT_22 = 0x811C, FORCE_STAND = 0x8439,
  SET_CONTROL_A_FLAG_0 = 0x83B2, SET_THIRD_FLAG_BIT_0 = 0x80EF,
  SET_AIM_TARGET = 0x82E4, SET_AIM_TARGET_LOCK_ON = 0x82E5, CLEAR_AIM_TARGET = 0x82E6,
  SET_PERK = 0x82A6, HAS_PERK = 0x82A7, CLEAR_PERKS = 0x82A8, UNSET_PERK = 0x82A9,
  SET_MAP_OVERLAY = 0x831B, GET_VIEW_TRACE_INFO_STUB = 0x82D3, GET_PLAYER_XUID = 0x8297,
  GET_RETIRED_VECTOR = 0x844D, SET_OVERRIDE_VALUE = 0x84CB, GET_OVERRIDE_VALUE = 0x84CA,
  SET_PLAYER_FLOAT_B = 0x8309, SET_PLAYER_ANGLES = 0x833A, CLEAR_PLAYER_LINK_FLAGS = 0x83F7,
  CAN_MANTLE = 0x82DE, GET_MANTLE_INFO = 0x849D,
  GET_STANCE = 0x817C, SET_STANCE = 0x817D, VIEW_KICK = 0x81AF, SET_DEPTH_OF_FIELD = 0x8186,
  SET_VIEW_MODEL_DEPTH_OF_FIELD = 0x8187, SHELL_SHOCK = 0x8182,
  LINK_TO_CONTROLLED_ENTITY = 0x8200, UNLINK_FROM_CONTROLLED_ENTITY = 0x8201,
  GET_LOCAL_PLAYER_PROFILE_DATA = 0x820D, SET_PLAYER_TIMER = 0x8183,
};

// The perk table the perk methods read ("sp/perktable.csv": number, name,
// ..., slot name in column 5).
struct PerkRow {
  // Column 0 is the perk's number, column 1 its name and column 5 its slot; the columns between
  // are empty here.
  const char* cells[6];
};
// The rows cover distinct cases: number 5 belongs in slot 2, number 9 in slot 0, number 11 names
// no slot, and number 12 has a slot but a name the engine knows no perk bit for.
const PerkRow PERK_ROWS[] = {
    {{"5", "specialty_fastreload", "", "", "", "perk2"}},
    {{"9", "specialty_rof", "", "", "", "perk0"}},
    {{"11", "specialty_noslot", "", "", "", ""}},
    {{"12", "specialty_tableonly", "", "", "", "perk1"}},
};
// Ignores the context pointer and reads the static rows directly, so row and column must stay
// within the 4 by 6 size that findPerkTable reports.
const char* perkCell(const void*, int32_t row, int32_t column) { return PERK_ROWS[row].cells[column]; }
// Serves the single-player perk table alone. For other names it returns false and leaves the
// output untouched.
bool findPerkTable(const char* name, BgStringTable* out) {
  if (std::strcmp(name, PERK_TABLE_SP) != 0) return false;
  *out = {PERK_ROWS, int32_t(sizeof(PERK_ROWS) / sizeof(PERK_ROWS[0])), 6, perkCell};
  return true;
}

// The trailing underscore keeps the fixture's name apart from the PlayerState type that the tests
// use.
class PlayerState_ : public BuiltinWorldTest {
 protected:
  // The ceiling and step are added to map_ before startWorld, and the dvars, perk table and
  // movement handler are set before the level starts. The player is added after that, and then the
  // script states are reset, so a test begins with clean records.
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    // A 60-unit ceiling over the room's left half.
    map_.addCeiling(60.0f, -1024.0f, -1024.0f, 0.0f, 1024.0f);
    // A 40-unit step ahead of the open place (the player looks along +x).
    map_.addStep(0.0f, 40.0f, 540.0f, -200.0f, 700.0f, 200.0f);
    startWorld(false);
    registerBuiltins();
    // The shell shock test turns this dvar on and off; the skill value 2 below it is what the
    // profile query for "GameSkill" answers.
    Dvar_RegisterBool("morvaskCheat", false, 0);
    Dvar_RegisterInt("g_gameskill", 2, 0, 3, 0);
    Perk_RegisterDvars();
    BG_SetStringTableFinder(findPerkTable);
    // The mantle probe traces through the server's movement row (the
    // game's start installs it).
    BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, G_GetPmoveHandler());
    startLevel();
    // Open floor 28 units short of the step at x = 540. Several expected values, such as the view
    // kick direction and the trace hits, are computed from this x.
    const float open[3] = {512.0f, 0.0f, 1.0f};
    player_ = level_->addPlayer(0, open);
    G_ResetPlayerScriptStates();
    other_ = level_->spawn("script_origin");
    // Lets script object fields reach the client record; TearDown takes the table out again.
    Player_InstallFieldTable();
  }
  // Clears the pointers that tests and SetUp put into global slots, including the client shell
  // hooks, so that a later test starts with no shell and no perk table.
  void TearDown() override {
    G_SetEntityFieldTable(FIELD_SELECTOR_CLIENT, nullptr);
    BG_SetStringTableFinder(nullptr);
    G_SetClientShellHooks(nullptr);
    stopWorld();
    ScrVmTest::TearDown();
  }
  // Runs a method on the player and checks the stack on the way out, so tests need to look only at
  // the result and the state. Calls on another entity go straight to BuiltinCallMethod and skip
  // this check.
  BuiltinResult call(uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, A::Entity(player_->number), args);
    EXPECT_EQ(r.stackFault, "") << std::hex << id;
    return r;
  }
  PlayerState& ps() { return player_->client->ps; }
  PlayerScriptState& scr() { return *G_GetPlayerScriptState(player_); }
  GClientScriptState& cli() { return *G_GetClientScriptState(player_); }
  // The position is held twice, in the player state and in the entity, and both must move together
  // or a room test could look at the old place. Height 1 matches the spawn point.
  void placeAt(float x) {
    const float at[3] = {x, 0.0f, 1.0f};
    std::memcpy(ps().origin, at, sizeof(at));
    std::memcpy(player_->currentOrigin, at, sizeof(at));
  }

  GameEntity* player_ = nullptr;
  GameEntity* other_ = nullptr;
};

// Bits 22 and 23 exclude each other: setting one while the other is set is refused, but clearing
// is accepted even when both are set, so 0xC00000 becomes 0x400000 or 0x800000. The "allow"
// methods are reversed: argument 0 sets the forbidding bit and a nonzero value, 7 as well as 1,
// clears it.
TEST_F(PlayerState_, MovementBitsRefuseEachOtherAndAllowByIntReversesTheBit) {
  struct Case {
    const char* what;
    uint32_t before;
    uint32_t id;
    int32_t arg;
    uint32_t after;
    bool error;
  };
  const Case cases[] = {
      {"bit 23 forbidden while 22 is set", 0x400000, ALLOW_MOVEMENT_BIT_23, 0, 0x400000, true},
      {"bit 23 forbidden", 0, ALLOW_MOVEMENT_BIT_23, 0, 0x800000, false},
      {"bit 23 allowed while 22 is set", 0xC00000, ALLOW_MOVEMENT_BIT_23, 1, 0x400000, false},
      {"bit 22 set while 23 is set", 0x800000, SET_MOVEMENT_BIT_22, 1, 0x800000, true},
      {"bit 22 set", 0, SET_MOVEMENT_BIT_22, 1, 0x400000, false},
      {"bit 22 cleared while 23 is set", 0xC00000, SET_MOVEMENT_BIT_22, 0, 0x800000, false},
      {"prone forbidden", 0x1, ALLOW_MOVEMENT_BIT_25, 0, 0x2000001, false},
      {"prone allowed", 0x2000000, ALLOW_MOVEMENT_BIT_25, 7, 0, false},
      {"crouch forbidden", 0, ALLOW_MOVEMENT_BIT_24, 0, 0x1000000, false},
  };
  for (const Case& c : cases) {
    ps().pmFlags = c.before;
    ps().velocity[0] = 100.0f;
    const BuiltinResult r = call(c.id, {I(c.arg)});
    EXPECT_EQ(r.scriptError, c.error) << c.what;
    EXPECT_EQ(ps().pmFlags, c.after) << c.what;
    // Velocity is stopped only when bit 22 is actually set. Refusing it, clearing it or changing
    // another bit leaves the 100 alone.
    EXPECT_EQ(ps().velocity[0], c.id == SET_MOVEMENT_BIT_22 && !c.error && c.arg ? 0.0f : 100.0f) << c.what;
  }
}

// IS_BUTTON_PRESSED_800 reads the main word and its argument picks the bit: none means 0x800, and
// 1 means 0x80000. The use test accepts 0x8 in the main word or 0x20 in the extra word, and
// IS_BUTTON_PRESSED_4 accepts 0x4 in the extra word.
TEST_F(PlayerState_, ButtonTestsReadBothButtonWords) {
  struct Case {
    uint32_t buttons;
    uint32_t extra;
    uint32_t id;
    std::vector<A> args;
    int32_t want;
  };
  const Case cases[] = {
      {0x800, 0, IS_BUTTON_PRESSED_800, {}, 1},
      {0x800, 0, IS_BUTTON_PRESSED_800, {I(1)}, 0},
      {0x80000, 0, IS_BUTTON_PRESSED_800, {I(1)}, 1},
      {0x80000, 0, IS_BUTTON_PRESSED_800, {}, 0},
      {0, 0x80000, IS_BUTTON_PRESSED_800, {I(0)}, 0},
      {0, 0x20, IS_USE_BUTTON_PRESSED, {}, 1},
      {0x8, 0, IS_USE_BUTTON_PRESSED, {}, 1},
      {0x10, 0, IS_USE_BUTTON_PRESSED, {}, 0},
      {0, 0x4, IS_BUTTON_PRESSED_4, {}, 1},
  };
  for (const Case& c : cases) {
    // The two words live in different records: the main one in the last user command, the extra
    // one in the client script state. Both are written on each pass so nothing carries over.
    player_->client->lastCmd.buttons = c.buttons;
    cli().buttonsExtra = c.extra;
    const BuiltinResult r = call(c.id, c.args);
    ASSERT_FALSE(r.scriptError);
    EXPECT_EQ(r.intValue, c.want) << std::hex << c.id << " " << c.buttons << " " << c.extra;
  }
}

TEST_F(PlayerState_, TheAimTargetTakesAnEntityOrAPointAndNothingElse) {
  // Sets four flags beforehand, 0x1E together, so that the refusals can be seen to keep them and
  // the successes to clear the right ones.
  ps().targetIndicator.flags = 0x2 | 0x4 | 0x8 | 0x10;
  EXPECT_TRUE(call(SET_AIM_TARGET, {A::Struct()}).scriptError);
  EXPECT_TRUE(call(SET_AIM_TARGET, {I(3)}).scriptError);
  EXPECT_TRUE(call(SET_AIM_TARGET, {}).scriptError);
  EXPECT_EQ(ps().targetIndicator.flags, 0x1Eu) << "a refused target changes nothing";

  PlayerState expected = ps();
  ASSERT_FALSE(call(SET_AIM_TARGET, {V(1, 2, 3)}).scriptError);
  // From 0x1E a point target must give 0x51: 0x2, 0x4 and 0x8 are dropped, 0x1 and 0x40 are added,
  // and 0x10 is kept.
  expected.targetIndicator.flags = 0x1 | 0x10 | 0x40;
  expected.targetIndicator.point[0] = 1;
  expected.targetIndicator.point[1] = 2;
  expected.targetIndicator.point[2] = 3;
  EXPECT_EQ(std::memcmp(&expected, &ps(), sizeof(PlayerState)), 0) << "only the target's flags and point";

  ASSERT_FALSE(call(SET_AIM_TARGET_LOCK_ON, {A::Entity(other_->number)}).scriptError);
  // Switching to an entity drops 0x40, which the point target had set, and the lock-on form adds
  // 0x8 to the entity's 0x1 and 0x2. Again 0x10 survives, as it does the clear below.
  EXPECT_EQ(ps().targetIndicator.flags, 0x1u | 0x2 | 0x8 | 0x10);
  EXPECT_EQ(ps().targetIndicator.entityNum, other_->number);
  ASSERT_FALSE(call(CLEAR_AIM_TARGET).scriptError);
  EXPECT_EQ(ps().targetIndicator.flags, 0x10u);
  EXPECT_EQ(ps().targetIndicator.entityNum, ENTITYNUM_NONE);
}

TEST_F(PlayerState_, PerksGoToTheirSlotAndBitAndNoSlotPastTheNinthIsWritten) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    bool error;
    // A negative value skips the result check, since a refused call has no answer to compare.
    int32_t result;  // -1: none
  };
  // Slots run from 0 to 8. Asking about slot 9 merely answers 0, but setting it is an error
  // whichever flags are given, so no write can land past the array.
  const Case cases[] = {
      {"slot 9 by the slot byte", HAS_PERK, {S("specialty_fastreload"), I(0), I(9)}, false, 0},
      {"an explicit slot 9 with the set-slot flag", SET_PERK, {S("specialty_fastreload"), I(0), I(1), I(9)}, true, -1},
      {"an explicit slot 9 without it", SET_PERK, {S("specialty_fastreload"), I(1), I(0), I(9)}, true, -1},
      {"a perk outside the table", SET_PERK, {S("specialty_none"), I(1), I(1)}, true, -1},
      {"a perk without a slot", SET_PERK, {S("specialty_noslot"), I(0), I(1)}, true, -1},
      {"a table perk without a bit", SET_PERK, {S("specialty_tableonly"), I(1), I(0)}, true, -1},
      {"a name without a bit", HAS_PERK, {S("specialty_tableonly"), I(1)}, true, -1},
      {"too few arguments", SET_PERK, {S("specialty_fastreload"), I(1)}, true, -1},
      {"UnsetPerk takes exactly two", UNSET_PERK, {S("specialty_fastreload")}, true, -1},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = call(c.id, c.args);
    EXPECT_EQ(r.scriptError, c.error) << c.what;
    if (c.result >= 0) {
      EXPECT_EQ(r.intValue, c.result) << c.what;
    }
  }
  // Checked once after the loop: the slots and both perk words start at zero, so any partial write
  // by a refused call would show here.
  uint8_t noSlots[PERK_SLOT_COUNT] = {};
  EXPECT_EQ(std::memcmp(ps().perkSlots, noSlots, sizeof(noSlots)), 0) << "no refused call wrote a slot";
  EXPECT_EQ(ps().perkBits[0] | ps().perkBits[1], 0u);

  // Its own slot and bit, then an explicit slot.
  PlayerState expected = ps();
  ASSERT_FALSE(call(SET_PERK, {S("specialty_fastreload"), I(1), I(1)}).scriptError);
  // "perk2" in the table's last column selects slot 2, and the perk's number 5 is stored there.
  // The line below sets the bit through the engine's own routine, so the test does not depend on
  // where the bit lies.
  expected.perkSlots[2] = 5;
  BG_SetPerk(&expected, BG_GetPerkIndexForName("specialty_fastreload"));
  EXPECT_EQ(std::memcmp(&expected, &ps(), sizeof(PlayerState)), 0);
  // An explicit slot overrides the table's: number 9 goes to slot 8 although its row says "perk0".
  // With the first flag at 0 no perk bit is set, so HAS_PERK finds it when asked about slot 8 but
  // not through its own slot.
  ASSERT_FALSE(call(SET_PERK, {S("specialty_rof"), I(0), I(0), I(8)}).scriptError);
  EXPECT_EQ(ps().perkSlots[8], 9);
  EXPECT_FALSE(BG_HasPerk(&ps(), BG_GetPerkIndexForName("specialty_rof")));
  EXPECT_EQ(call(HAS_PERK, {S("specialty_rof"), I(0), I(8)}).intValue, 1);
  EXPECT_EQ(call(HAS_PERK, {S("specialty_rof"), I(0)}).intValue, 0) << "its own slot 0 is empty";
  EXPECT_EQ(call(HAS_PERK, {S("specialty_fastreload"), I(0)}).intValue, 1);
  EXPECT_EQ(call(HAS_PERK, {S("Specialty_FastReload"), I(1)}).intValue, 1) << "bits by name in any case";

  // One call removes both the slot entry and the bit.
  ASSERT_FALSE(call(UNSET_PERK, {S("specialty_fastreload"), I(1)}).scriptError);
  EXPECT_EQ(ps().perkSlots[2], 0);
  EXPECT_EQ(call(HAS_PERK, {S("specialty_fastreload"), I(1)}).intValue, 0);
  // Slot 8 still holds 9 at this point, so the comparison also proves that explicitly chosen slots
  // are cleared.
  ASSERT_FALSE(call(CLEAR_PERKS).scriptError);
  EXPECT_EQ(std::memcmp(ps().perkSlots, noSlots, sizeof(noSlots)), 0);
}

// The word holds the overlay index in its lowest two bits, a five-bit range above it and the flag
// at 0x80. "overlay_b" with flag 1 and the default range 5 gives 2 + 20 + 128 = 150. A range of
// 500 is stored as 16, and 5000 is held at 31, the most that fits without spilling into the flag.
TEST_F(PlayerState_, TheMapOverlayPacksItsIndexRangeAndFlag) {
  // The offset from CS_MAP_OVERLAYS is the index that ends up in the packed word, so these names
  // become 1 and 2.
  G_SetConfigstring(CS_MAP_OVERLAYS + 1, "overlay_a");
  G_SetConfigstring(CS_MAP_OVERLAYS + 2, "overlay_b");
  struct Case {
    std::vector<A> args;
    bool error;
    uint32_t word;
  };
  const Case cases[] = {
      {{S("overlay_a"), I(0)}, false, 1u | (5u << 2)},
      {{S("overlay_b"), I(1)}, false, 2u | (5u << 2) | 0x80u},
      {{S("overlay_a"), I(3), F(500.0f)}, false, 1u | (16u << 2) | 0x80u},
      {{S("overlay_a"), I(0), F(5000.0f)}, false, 1u | (31u << 2)},
      {{S("overlay_a"), I(0), F(0.0f)}, true, 0x77u},
      {{S("overlay_a"), I(0), F(-3.0f)}, true, 0x77u},
      {{S("overlay_none"), I(0)}, true, 0x77u},
  };
  for (const Case& c : cases) {
    // A marker no accepted row produces; finding it afterwards shows that a zero or negative range
    // or an unknown name wrote nothing.
    scr().mapOverlay = 0x77;
    const BuiltinResult r = call(SET_MAP_OVERLAY, c.args);
    EXPECT_EQ(r.scriptError, c.error) << c.args[0].text;
    EXPECT_EQ(scr().mapOverlay, c.word) << c.args[0].text;
  }
}

TEST_F(PlayerState_, SmallQueriesAndTheirArgumentRules) {
  EXPECT_TRUE(call(GET_PLAYER_XUID, {I(1)}).scriptError);
  const BuiltinResult xuid = call(GET_PLAYER_XUID);
  ASSERT_FALSE(xuid.scriptError);
  EXPECT_EQ(xuid.type, VAR_STRING);
  // A non-player is no error for this query, unlike for FORCE_STAND further down.
  EXPECT_EQ(BuiltinCallMethod(GET_PLAYER_XUID, A::Entity(other_->number)).text, "") << "no player: empty";

  EXPECT_TRUE(call(GET_VIEW_TRACE_INFO_STUB, {I(1)}).scriptError);
  // This id accepts six arguments, refuses one, and still answers with a complete struct: result
  // 0, a vector origin and zero angles.
  const BuiltinResult stub = call(GET_VIEW_TRACE_INFO_STUB, {I(1), I(2), I(3), I(4), I(5), I(6)});
  ASSERT_FALSE(stub.scriptError);
  EXPECT_EQ(stub.at("result").intValue, 0);
  EXPECT_EQ(stub.at("origin").type, VAR_VECTOR);
  EXPECT_EQ(stub.at("angles").vector[1], 0.0f);
  EXPECT_TRUE(call(GET_RETIRED_VECTOR).scriptError);

  ASSERT_FALSE(call(SET_OVERRIDE_VALUE, {I(-7)}).scriptError);
  EXPECT_EQ(call(GET_OVERRIDE_VALUE).intValue, -7);
  // Storing the value also raises a flag beside it, so a set value can be told from one that was
  // never given.
  EXPECT_EQ(scr().overrideFlag[0], 1);
  EXPECT_TRUE(call(SET_PLAYER_FLOAT_B, {F(-0.5f)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(FORCE_STAND, A::Entity(other_->number)).scriptError) << "not a player";

  // Exactly one int for the control words.
  EXPECT_TRUE(call(SET_CONTROL_A_FLAG_0, {}).scriptError);
  // A nonzero argument is treated as true: 2 sets bit 0 and not bit 1.
  ASSERT_FALSE(call(SET_CONTROL_A_FLAG_0, {I(2)}).scriptError);
  EXPECT_EQ(scr().controlFlagsA, 0x1u);
  ASSERT_FALSE(call(SET_THIRD_FLAG_BIT_0).scriptError);
  EXPECT_EQ(ps().otherFlags & 0x1, 0x1u);

  // ForceStand clears the mantle bit and queues the stand event when asked.
  ps().pmFlags = PMF_MANTLE;
  // With this request bit already present ForceStand must also queue an event. It keeps the bit
  // and adds the forced-stand bit next to it.
  scr().stanceEventFlags = PSE_FORCE_STAND_EVENT;
  const int32_t sequence = ps().eventSequence;
  ASSERT_FALSE(call(FORCE_STAND).scriptError);
  EXPECT_EQ(ps().pmFlags, 0u);
  EXPECT_EQ(scr().stanceEventFlags, PSE_FORCE_STAND_EVENT | PSE_FORCED_STAND);
  ASSERT_EQ(ps().eventSequence, sequence + 1);
  EXPECT_EQ(ps().events[sequence & (PS_EVENT_COUNT - 1)].event, uint32_t(EV_STANCE_FORCE_STAND));
}

// The ceiling leaves room to crouch but not to stand. Rising from prone towards "stand" therefore
// stops at crouch, and a crouched player stays as he is. Neither lack of room nor an unknown
// stance name is a script error, so the outcome is read back through GET_STANCE.
TEST_F(PlayerState_, SetStanceNeedsRoomAboveThePlayer) {
  struct Case {
    const char* what;
    float x;         // 512: open sky; -512: under the 60-unit ceiling
    uint32_t flags;  // the stance before
    const char* target;
    const char* want;
  };
  const Case cases[] = {
      {"crouched under the ceiling stays", -512.0f, PMF_DUCKED, "stand", "crouch"},
      {"prone under the ceiling gets to crouch", -512.0f, PMF_PRONE, "stand", "crouch"},
      {"prone to crouch under the ceiling", -512.0f, PMF_PRONE, "crouch", "crouch"},
      {"crouched in the open stands", 512.0f, PMF_DUCKED, "stand", "stand"},
      {"prone in the open stands", 512.0f, PMF_PRONE, "stand", "stand"},
      {"standing goes prone", 512.0f, 0, "prone", "prone"},
      {"an unknown stance changes nothing", 512.0f, PMF_DUCKED, "sit", "crouch"},
  };
  for (const Case& c : cases) {
    // Place, stance bits and angles are written anew for each row, because the previous row
    // changed them. Yaw 33 against a prone direction of 0 makes it visible whether going prone
    // copied the yaw.
    placeAt(c.x);
    ps().pmFlags = c.flags;
    ps().viewAngles[1] = 33.0f;
    ps().proneDirection = 0.0f;
    ASSERT_FALSE(call(SET_STANCE, {S(c.target)}).scriptError) << c.what;
    EXPECT_EQ(call(GET_STANCE).text, c.want) << c.what;
  }
  placeAt(512.0f);
  ps().pmFlags = 0;
  ASSERT_FALSE(call(SET_STANCE, {S("prone")}).scriptError);
  // Relies on the yaw of 33 that the last pass of the loop left in the view angles.
  EXPECT_EQ(ps().proneDirection, 33.0f) << "the prone reference is the view yaw";
  EXPECT_EQ(ps().viewHeightTarget, PM_PRONE_VIEW_HEIGHT);
  ASSERT_FALSE(call(SET_STANCE, {S("crouch")}).scriptError);
  EXPECT_EQ(ps().viewHeightTarget, PM_CROUCH_VIEW_HEIGHT);
  ASSERT_FALSE(call(SET_STANCE, {S("stand")}).scriptError);
  EXPECT_EQ(ps().viewHeightTarget, PM_STAND_VIEW_HEIGHT);
}

TEST_F(PlayerState_, ViewKickDepthOfFieldAndShellShockRefusals) {
  // The kick is scaled by maxhealth over 100 with rounding, so 100 leaves the amount as given: (7
  // x 100 + 50) / 100 is 7 in integers.
  player_->maxhealth = 100;
  ps().origin[0] = 512.0f;
  // Copied after the origin is written, so the comparison below sees nothing but what VIEW_KICK
  // itself changed.
  const PlayerState before = ps();
  ASSERT_FALSE(call(VIEW_KICK, {I(7), V(500, 0, 0)}).scriptError);
  EXPECT_EQ(std::memcmp(&before, &ps(), sizeof(PlayerState)), 0) << "the kick lives beside the player state";
  EXPECT_EQ(scr().viewKickAmount, 7);
  // The direction runs from the given point to the player: 512 - 500 = 12 along x, and the
  // player's own height along z.
  EXPECT_EQ(scr().viewKickDir[0], 12.0f);
  EXPECT_EQ(scr().viewKickDir[2], ps().origin[2] - 0.0f);
  EXPECT_TRUE(call(VIEW_KICK, {I(-1), V(0, 0, 0)}).scriptError);
  EXPECT_TRUE(call(VIEW_KICK, {I(1)}).scriptError);
  EXPECT_EQ(scr().viewKickAmount, 7);
  player_->maxhealth = 250;
  ASSERT_FALSE(call(VIEW_KICK, {I(3), V(0, 0, 0)}).scriptError);
  EXPECT_EQ(scr().viewKickAmount, 8) << "(3 x 250 + 50) / 100";

  // The six values are near start, near end, far start, far end, near blur and far blur. Blur 3
  // and 11 are refused and 4 is accepted, and far blur may equal near blur but not exceed it. A
  // pair that makes no sense is zeroed without an error where the other pair can still be used:
  // near start 10 above near end 5 leaves 0 and 0.
  struct Dof {
    const char* what;
    float v[6];
    bool error;
    float nearPair[2];
    float farPair[2];
  };
  const Dof dofs[] = {
      {"near blur 3", {0, 10, 100, 200, 3, 1}, true, {}, {}},
      {"near blur 11", {0, 10, 100, 200, 11, 1}, true, {}, {}},
      {"far blur past near blur", {0, 10, 100, 200, 5, 6}, true, {}, {}},
      {"negative", {-1, 10, 100, 200, 5, 1}, true, {}, {}},
      {"near start above near end", {10, 5, 100, 200, 5, 1}, false, {0, 0}, {100, 200}},
      {"near end past the far start", {0, 150, 100, 200, 5, 1}, true, {}, {}},
      {"far blur 0 drops the far pair", {0, 150, 100, 200, 5, 0}, false, {0, 150}, {0, 0}},
      {"plain", {1, 10, 100, 200, 4, 4}, false, {1, 10}, {100, 200}},
  };
  for (const Dof& d : dofs) {
    // -9 is no value an accepted row stores, so refused rows expect to find it again in all four
    // fields.
    scr().dofNearStart = scr().dofNearEnd = scr().dofFarStart = scr().dofFarEnd = -9.0f;
    const BuiltinResult r =
        call(SET_DEPTH_OF_FIELD, {F(d.v[0]), F(d.v[1]), F(d.v[2]), F(d.v[3]), F(d.v[4]), F(d.v[5])});
    EXPECT_EQ(r.scriptError, d.error) << d.what;
    const float wantNear[2] = {d.error ? -9.0f : d.nearPair[0], d.error ? -9.0f : d.nearPair[1]};
    const float wantFar[2] = {d.error ? -9.0f : d.farPair[0], d.error ? -9.0f : d.farPair[1]};
    EXPECT_EQ(scr().dofNearStart, wantNear[0]) << d.what;
    EXPECT_EQ(scr().dofNearEnd, wantNear[1]) << d.what;
    EXPECT_EQ(scr().dofFarStart, wantFar[0]) << d.what;
    EXPECT_EQ(scr().dofFarEnd, wantFar[1]) << d.what;
  }
  // A start beyond the end is not refused here; the start becomes 0. A negative start is an error.
  ASSERT_FALSE(call(SET_VIEW_MODEL_DEPTH_OF_FIELD, {F(8), F(2)}).scriptError);
  EXPECT_EQ(ps().scriptLens.viewModelDofStart, 0.0f);
  EXPECT_TRUE(call(SET_VIEW_MODEL_DEPTH_OF_FIELD, {F(-1), F(2)}).scriptError);

  // Shell shock: a precached name, durations of at most 60 s.
  G_SetConfigstring(CS_SHELLSHOCKS + 1, "default");
  EXPECT_TRUE(call(SHELL_SHOCK, {S("default"), F(61.0f)}).scriptError);
  EXPECT_TRUE(call(SHELL_SHOCK, {S("nosuch"), F(1.0f)}).scriptError);
  EXPECT_TRUE(call(SHELL_SHOCK, {S("default")}).scriptError);
  EXPECT_EQ(ps().pmFlags & PMF_SHELLSHOCK, 0u);
  // With the cheat on the call still succeeds, but no shock starts until the third argument forces
  // it. The duration is given in seconds and kept in milliseconds, so 2 s becomes 2000.
  Dvar_SetBoolByName("morvaskCheat", true);
  ASSERT_FALSE(call(SHELL_SHOCK, {S("default"), F(2.0f)}).scriptError);
  EXPECT_EQ(ps().pmFlags & PMF_SHELLSHOCK, 0u) << "the cheat keeps the shock off";
  ASSERT_FALSE(call(SHELL_SHOCK, {S("default"), F(2.0f), I(1)}).scriptError);
  EXPECT_EQ(ps().shockDuration[0], 2000) << "unless forced";
  Dvar_SetBoolByName("morvaskCheat", false);
  BG_SetPerk(&ps(), BG_GetPerkIndexForName("specialty_resistshellshock"));
  // The fifth argument is a second duration. With the resist perk both are scaled by the same dvar
  // multiplier and then cut to 16 bits, and the test reads the multiplier from the dvar instead of
  // assuming its value.
  ASSERT_FALSE(call(SHELL_SHOCK, {S("default"), F(4.0f), I(0), I(0), F(1.0f)}).scriptError);
  const float scale = perk_dvars.perk_resistShellShockMultiplier->current.value;
  EXPECT_EQ(ps().shockDuration[0], uint16_t(4000.0f * scale));
  EXPECT_EQ(ps().shockDuration[1], uint16_t(1000.0f * scale));
  // The index is the name's offset from CS_SHELLSHOCKS, here the 1 used when it was registered.
  EXPECT_EQ(ps().shockIndex, 1);
  EXPECT_EQ(ps().shockStartTime, G_GetLevel()->time);
  EXPECT_NE(ps().pmFlags & PMF_SHELLSHOCK, 0u);

  EXPECT_TRUE(call(SET_PLAYER_TIMER, {F(-1.0f)}).scriptError);
  ASSERT_FALSE(call(SET_PLAYER_TIMER, {F(1.2346f)}).scriptError);
  // Stored as an absolute level time, with the seconds rounded to the nearest millisecond: 1.2346
  // s adds 1235.
  EXPECT_EQ(scr().playerTimer, G_GetLevel()->time + 1235);
}

// The link is recorded on both sides, as an entity number on the player and a controller on the
// entity, and it locks the player's controls. The unlink has to undo all three, otherwise the
// repeated link at the end would be refused like the second one.
TEST_F(PlayerState_, ControlledEntityLinksOnceAndProfileDataByName) {
  ASSERT_FALSE(call(LINK_TO_CONTROLLED_ENTITY, {A::Entity(other_->number)}).scriptError);
  EXPECT_NE(ps().pmFlags & PMF_CONTROLS_LOCKED, 0u);
  EXPECT_EQ(scr().controlledEntityNum, other_->number);
  EXPECT_EQ(G_GetEntityController(other_), player_);
  EXPECT_TRUE(call(LINK_TO_CONTROLLED_ENTITY, {A::Entity(other_->number)}).scriptError) << "twice";
  ASSERT_FALSE(call(UNLINK_FROM_CONTROLLED_ENTITY).scriptError);
  EXPECT_EQ(ps().pmFlags & PMF_CONTROLS_LOCKED, 0u);
  EXPECT_EQ(scr().controlledEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(G_GetEntityController(other_), nullptr);
  EXPECT_FALSE(call(LINK_TO_CONTROLLED_ENTITY, {A::Entity(other_->number)}).scriptError) << "again after the unlink";

  // Answered from the g_gameskill dvar registered in SetUp, so it works before any client shell is
  // installed.
  EXPECT_EQ(call(GET_LOCAL_PLAYER_PROFILE_DATA, {S("GameSkill")}).text, "2");
  EXPECT_TRUE(call(GET_LOCAL_PLAYER_PROFILE_DATA, {S("invertedPitch")}).scriptError) << "no client shell";
  // Static because its address is installed globally and used by the calls that follow. The lambda
  // knows a single setting and returns false for others, which the method turns into a script
  // error.
  static const GClientShellHooks shell{
      nullptr, nullptr,
      [](const char* name, char* out, int32_t size) {
        if (std::strcmp(name, "invertedPitch") != 0) return false;
        std::snprintf(out, size_t(size), "1");
        return true;
      },
      nullptr};
  G_SetClientShellHooks(&shell);
  EXPECT_EQ(call(GET_LOCAL_PLAYER_PROFILE_DATA, {S("invertedPitch")}).text, "1");
  EXPECT_TRUE(call(GET_LOCAL_PLAYER_PROFILE_DATA, {S("nosuchsetting")}).scriptError);
}

TEST_F(PlayerState_, AnglesOfAPronePlayerAndTheMantleProbe) {
  ps().pmFlags = PMF_PRONE;
  ps().proneDirection = 10.0f;
  // The prone reference is yaw 10 and 85 degrees are allowed to either side, so 150 is held at 95.
  // Without the prone bit the same yaw is taken unchanged.
  ASSERT_FALSE(call(SET_PLAYER_ANGLES, {V(5, 150, 0)}).scriptError);
  EXPECT_FLOAT_EQ(ps().viewAngles[1], 95.0f) << "within 85 degrees of the prone reference";
  EXPECT_FLOAT_EQ(ps().viewAngles[0], 5.0f);
  ps().pmFlags = 0;
  ASSERT_FALSE(call(SET_PLAYER_ANGLES, {V(0, 150, 0)}).scriptError);
  EXPECT_FLOAT_EQ(ps().viewAngles[1], 150.0f);

  ps().pmFlags = PMF_SLIDE | PMF_DUCKED;
  // 0x41 has bit 0 and one further bit, which shows that just bit 0 is cleared. The crouch bit
  // must survive as well, while the slide bit and the slide time go.
  ps().slideFlags = 0x41;
  ps().slideTime = 900;
  EXPECT_TRUE(call(CLEAR_PLAYER_LINK_FLAGS, {I(1)}).scriptError);
  ASSERT_FALSE(call(CLEAR_PLAYER_LINK_FLAGS).scriptError);
  EXPECT_EQ(ps().pmFlags, PMF_DUCKED);
  EXPECT_EQ(ps().slideFlags, 0x40);
  EXPECT_EQ(ps().slideTime, 0);

  // The probe leaves the player state as it found it.
  ps().pmFlags = 0;
  // The player's own view points away from the step while the probes below pass their own place
  // and angles, so a probe that left its angles behind would fail the byte comparison.
  ps().viewAngles[1] = 180.0f;
  const PlayerState before = ps();
  const BuiltinResult away = call(GET_MANTLE_INFO, {V(520, 0, 1), V(0, 180, 0), I(0)});
  ASSERT_FALSE(away.scriptError);
  EXPECT_EQ(away.at("valid").intValue, 0);
  EXPECT_EQ(away.at("entity").type, VAR_UNDEFINED);
  EXPECT_EQ(std::memcmp(&before, &ps(), sizeof(PlayerState)), 0);
  // A plain step is no mantle surface: no ledge is found.
  const BuiltinResult ahead = call(GET_MANTLE_INFO, {V(520, 0, 1), V(0, 0, 0), I(0)});
  ASSERT_FALSE(ahead.scriptError);
  EXPECT_EQ(ahead.at("valid").intValue, 0);
  EXPECT_EQ(ahead.at("over").intValue, 0);
  EXPECT_EQ(ahead.at("ledge").type, VAR_VECTOR);
  EXPECT_EQ(std::memcmp(&before, &ps(), sizeof(PlayerState)), 0);
  ps().pmFlags = PMF_NO_MANTLE;
  EXPECT_EQ(call(CAN_MANTLE, {V(520, 0, 1), V(0, 0, 0), I(0)}).intValue, 0) << "mantling is off";
  // Without arguments the place and view come from the player; six arguments are more than the
  // method takes and are refused.
  EXPECT_EQ(call(CAN_MANTLE).intValue, 0) << "the player's own place and view";
  EXPECT_TRUE(call(CAN_MANTLE, {V(0, 0, 0), V(0, 0, 0), I(0), F(0), I(0), I(0)}).scriptError);
}

// The player's fields through the entity's script object, under their keys.
TEST_F(PlayerState_, PlayerFieldsReadTheClientRecordAndPlayernameRefusesWrites) {
  // Gives the field keys their names before the object is used. In this test 806 reads the name,
  // 87 the attacker count, 256 is the damage multiplier and 589 the last-stand value.
  Player_AddScriptFields();
  const uint32_t object = Scr_GetEntityId(player_->number, SCR_CLASS_ENTITY);
  std::snprintf(cli().name, sizeof(cli().name), "%s", "Ranger");
  cli().attackerCount = 3;
  ScrValue v = Scr_EvalFieldValue(object, 806);
  ASSERT_EQ(v.type, VAR_STRING);
  EXPECT_STREQ(ScrString_GetText(v.u.stringValue), "Ranger");
  // The value read back carries a reference to its string, which the reader has to give up.
  Scr_RemoveRefToValue(v);
  v = Scr_EvalFieldValue(object, 87);
  ASSERT_EQ(v.type, VAR_INTEGER) << "a byte reads as an integer";
  EXPECT_EQ(v.u.intValue, 3);

  // Writes one field as a running script would and reports whether it was accepted. A refused
  // write raises ScrErrorUnwind, which is caught here and turned into false so that the test can
  // go on and check that the record kept its value.
  auto store = [&](uint32_t key, const ScrValue& value) {
    try {
      ScrRunningScript running;
      Scr_SetVariableFieldValue(object, Scr_GetFieldVariable(object, key), value);
    } catch (const ScrErrorUnwind&) {
      return false;
    }
    return true;
  };
  ScrValue name = Scr_UndefinedValue();
  name.type = VAR_STRING;
  name.u.stringValue = ScrString_Intern("Other", 0);
  EXPECT_FALSE(store(806, name)) << "playername is read-only";
  EXPECT_STREQ(cli().name, "Ranger");
  EXPECT_TRUE(store(256, Scr_FloatValue(1.5f)));
  EXPECT_EQ(cli().damageMultiplier, 1.5f);
  EXPECT_TRUE(store(589, Scr_IntValue(1)));
  EXPECT_EQ(cli().lastStand, 1);
}

}  // namespace

namespace {

// Further method ids, in the same unnamed namespace as the first enum, so names must not repeat.
// GET_VIEW_TRACE_INFO, which really traces, is one below GET_VIEW_TRACE_INFO_STUB, which answers
// zeros.
enum : uint32_t {
  PLAYER_LINK_TO = 0x807C, PLAYER_LINK_TO_DELTA = 0x807D, PLAYER_LINK_TO_ABSOLUTE = 0x807E,
  PLAYER_LINK_TO_BLEND = 0x807F, SET_LINKED_FLAG_2 = 0x8081, CLEAR_LINKED_FLAG_2 = 0x809F,
  STOP_SHELL_SHOCK = 0x8185, LINK_VIEW_TO_TAG = 0x81E2, UNLINK_VIEW = 0x81E3, USE_VEHICLE = 0x820B,
  ENTER_VEHICLE = 0x80FC, EXIT_VEHICLE = 0x80FD, UPDATE_SENTIENT_KNOWLEDGE = 0x8165,
  GET_VIEW_TRACE_INFO = 0x82D2, PLAY_FX_FOR_PLAYER = 0x82E1, GET_NEAREST_NODE = 0x8387,
  TRY_NUDGE_PLAYER = 0x84B0,
};

TEST_F(PlayerState_, StopShellShockCutsEachRunningDurationToOneFadeFromNow) {
  ShockParams* params = BG_GetShockParams(1);
  // The parameters for index 1 are shared by the whole program, so they are copied here and put
  // back at the end of the test.
  const ShockParams saved = *params;
  params->blurBlendFadeTime = 500;
  const int32_t now = G_GetLevel()->time;
  struct Case {
    const char* what;
    uint16_t duration;
    uint16_t want;
  };
  // Started 1000 ms ago: a duration ends one fade (500 ms) from now at
  // 1500, rounded down to 128s with its own low seven bits kept.
  const Case cases[] = {
      {"runs past the fade", 3000, uint16_t((1500 & ~127) + (3000 & 127))},
      {"already within its fade", 1200, 1200},
      {"ends exactly one fade from now", 1500, 1500},
      {"none", 0, 0},
  };
  for (const Case& c : cases) {
    ps().shockIndex = 1;
    // With a start 1000 ms ago and a fade of 500 ms the limit is 1500. Rounded down to a multiple
    // of 128 that is 1408, and the low seven bits of 3000 are 56, so a duration of 3000 becomes
    // 1464. 1200 and 1500 are not above the limit and stay.
    ps().shockStartTime = now - 1000;
    ps().shockDuration[0] = c.duration;
    // The second duration is the same in every row, which shows that the two are cut
    // independently.
    ps().shockDuration[1] = 3000;
    ASSERT_FALSE(call(STOP_SHELL_SHOCK).scriptError) << c.what;
    EXPECT_EQ(ps().shockDuration[0], c.want) << c.what;
    EXPECT_EQ(ps().shockDuration[1], uint16_t((1500 & ~127) + (3000 & 127))) << c.what;
  }
  // A start beyond one fade from now (a stale record) cuts to the low
  // bits, never to a longer shock.
  ps().shockStartTime = now + 2000;
  ps().shockDuration[0] = 3000;
  ASSERT_FALSE(call(STOP_SHELL_SHOCK).scriptError);
  EXPECT_EQ(ps().shockDuration[0], 3000 & 127);
  ps().shockDuration[0] = 3000;
  EXPECT_TRUE(call(STOP_SHELL_SHOCK, {I(0)}).scriptError);
  EXPECT_EQ(ps().shockDuration[0], 3000) << "a refused call cuts nothing";
  *params = saved;
}

// Runs the link variants over a player who is already linked and has the opposite state prepared,
// so that both setting and clearing can be observed.
TEST_F(PlayerState_, PlayerLinksSetTheirModeFlagsArcsAndRide) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    bool error;
    bool linked;
    uint16_t flagsSet;    // link-flag bits set after the call
    uint16_t flagsClear;  // and cleared
    // Expected styleA, styleB and styleC of the link record; styleD must be 0 whenever a link
    // succeeds.
    uint8_t a, b, c;
    float viewFraction;
    // Order is minus the first arc, minus the third, then the second and the fourth, each held
    // within 180 degrees. Arcs 30, 40, 200 and -300 thus give -30, -180, 40 and -180.
    float limits[4];
  };
  const Case cases[] = {
      {"plain, defaults", PLAYER_LINK_TO, {A::Entity(other_->number)}, false, true, 0, 0x1 | 0x4 | 0x10 | 0x20 | 0x40,
       0, 0, 1, 0.0f, {-180, -180, 180, 180}},
      {"plain, arcs clamped, style", PLAYER_LINK_TO,
       {A::Entity(other_->number), A::Undefined(), F(0.5f), F(30), F(40), F(200), F(-300), I(1)}, false, true, 0,
       0x4 | 0x10, 0, 1, 1, 0.5f, {-30, -180, 40, -180}},
      {"delta, style and clamp", PLAYER_LINK_TO_DELTA,
       {A::Entity(other_->number), S(""), F(1), F(10), F(20), F(30), F(40), I(1), I(1)}, false, true, 0x10, 0x4, 1, 0,
       1, 1.0f, {-10, -30, 20, 40}},
      {"delta, no style", PLAYER_LINK_TO_DELTA, {A::Entity(other_->number)}, false, true, 0, 0x4 | 0x10, 1, 0, 0, 0.0f,
       {-180, -180, 180, 180}},
      {"absolute needs tag_player", PLAYER_LINK_TO_ABSOLUTE, {A::Entity(other_->number), S("tag_origin")}, true, false,
       0, 0, 0, 0, 0, 0.0f, {}},
      {"no parent", PLAYER_LINK_TO, {I(5)}, true, true, 0, 0, 0, 0, 0, 0.0f, {}},
      {"blend", PLAYER_LINK_TO_BLEND, {A::Entity(other_->number)}, false, true, 0x1, 0x4 | 0x10 | 0x20 | 0x40, 1, 0, 1,
       1.0f, {-180, -180, 180, 180}},
  };
  for (const Case& c : cases) {
    // Starting linked makes tagInfo tell how far a refused call got: a bad parent is refused with
    // the old link intact, but a wrong tag for the absolute link is refused after the old link has
    // ended.
    G_EntLinkTo(player_, other_, nullptr);
    ps().linkFlags = 0x4 | 0x10 | 0x20 | 0x40 | (c.id == PLAYER_LINK_TO_BLEND ? 0 : 0x1);
    GClientLinkRecord& link = player_->client->link;
    // 7 is a marker that no accepted row expects, so a style the method forgot to write would be
    // noticed.
    link.styleA = link.styleB = link.styleC = link.styleD = 7;
    // Begins with the bit in the opposite state to the one expected: blend has to raise it, and
    // the other links have to clear it.
    link.stateFlags = c.id == PLAYER_LINK_TO_BLEND ? 0 : LINK_STATE_VIEW_FRACTION;
    const BuiltinResult r = call(c.id, c.args);
    EXPECT_EQ(r.scriptError, c.error) << c.what;
    EXPECT_EQ(player_->tagInfo != nullptr, c.linked) << c.what;
    if (c.error) continue;
    EXPECT_EQ(ps().linkFlags & c.flagsSet, c.flagsSet) << c.what;
    EXPECT_EQ(ps().linkFlags & c.flagsClear, 0) << c.what;
    EXPECT_EQ(link.styleA, c.a) << c.what;
    EXPECT_EQ(link.styleC, c.c) << c.what;
    EXPECT_EQ(link.styleD, 0) << c.what;
    EXPECT_EQ(link.viewFraction, c.viewFraction) << c.what;
    EXPECT_EQ((link.stateFlags & LINK_STATE_VIEW_FRACTION) != 0, c.id == PLAYER_LINK_TO_BLEND) << c.what;
    // The blend row is checked without styleB and arc limits, so the limits listed in that row
    // have no effect.
    if (c.id != PLAYER_LINK_TO_BLEND) {
      EXPECT_EQ(link.styleB, c.b) << c.what;
      for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(player_->client->viewClamp.goalLimits[i], c.limits[i]) << c.what << i;
    }
  }
  G_EntUnlink(player_);

  // A parent whose flag word has its top bit ends the rider's mantle.
  other_->flags |= 0x80000000u;
  // The crouch bit is set as well to show that only the mantle bit is taken away.
  ps().pmFlags = PMF_MANTLE | PMF_DUCKED;
  ASSERT_FALSE(call(PLAYER_LINK_TO, {A::Entity(other_->number)}).scriptError);
  EXPECT_EQ(ps().pmFlags, PMF_DUCKED);
  other_->flags &= ~0x80000000u;

  // The absolute link's reference angles are the view's; a parent without
  // a model has no tag_player to ride on.
  ps().viewAngles[1] = 33.0f;
  // Spelled in capitals, the name passes the tag check, and the refusal comes later, when the
  // parent turns out to have no such tag. By then the reference angles, link flags and parent
  // number are written and the former link is gone, which the lines below confirm.
  EXPECT_TRUE(call(PLAYER_LINK_TO_ABSOLUTE, {A::Entity(other_->number), S("TAG_PLAYER")}).scriptError);
  EXPECT_EQ(player_->client->viewClamp.referenceAngles[1], 33.0f);
  EXPECT_EQ(ps().linkFlags & (0x4 | 0x8), 0x4 | 0x8);
  EXPECT_EQ(player_->client->link.absoluteParentNum, other_->number);
  EXPECT_EQ(player_->tagInfo, nullptr);
}

TEST_F(PlayerState_, LinkedFlagAndViewLinkRefuseWhatTheyNeed) {
  // Both the set and the clear method need a linked player, so the test goes through unlinked,
  // linked and unlinked again.
  EXPECT_TRUE(call(SET_LINKED_FLAG_2).scriptError) << "not linked";
  ASSERT_EQ(G_EntLinkTo(player_, other_, nullptr), G_LINK_OK);
  ASSERT_FALSE(call(SET_LINKED_FLAG_2).scriptError);
  EXPECT_NE(ps().eFlags & 0x2, 0u);
  ASSERT_FALSE(call(CLEAR_LINKED_FLAG_2).scriptError);
  EXPECT_EQ(ps().eFlags & 0x2, 0u);
  G_EntUnlink(player_);
  // Raised by hand, since the method would refuse without a link; the failed clear must then leave
  // it set.
  ps().eFlags |= 0x2;
  EXPECT_TRUE(call(CLEAR_LINKED_FLAG_2).scriptError);
  EXPECT_NE(ps().eFlags & 0x2, 0u) << "a refused call keeps the bit";

  EXPECT_TRUE(call(LINK_VIEW_TO_TAG, {A::Entity(other_->number), S("")}).scriptError);
  EXPECT_TRUE(call(LINK_VIEW_TO_TAG, {A::Entity(other_->number)}).scriptError);
  EXPECT_EQ(ps().otherFlags & 0x2, 0u);
  // The tag name is stored in lower case, so "TAG_Eye" is read back as "tag_eye". An empty or
  // missing name was refused above without setting the view-link bit.
  ASSERT_FALSE(call(LINK_VIEW_TO_TAG, {A::Entity(other_->number), S("TAG_Eye")}).scriptError);
  EXPECT_NE(ps().otherFlags & 0x2, 0u);
  EXPECT_EQ(scr().viewLinkEntityNum, other_->number);
  EXPECT_STREQ(ScrString_GetText(scr().viewLinkTag), "tag_eye");
  ASSERT_FALSE(call(UNLINK_VIEW).scriptError);
  EXPECT_EQ(ps().otherFlags & 0x2, 0u);
}

TEST_F(PlayerState_, TryNudgePlayerMovesOnlyIntoRoomAndEndsALink) {
  // Open floor: the nudge lands and keeps the player's motion.
  ps().velocity[0] = 50.0f;
  // Linked first so that the nudge can be seen to end the link before it moves the player.
  ASSERT_EQ(G_EntLinkTo(player_, other_, nullptr), G_LINK_OK);
  BuiltinResult r = call(TRY_NUDGE_PLAYER, {V(0, 0, 8)});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(r.intValue, 1);
  EXPECT_EQ(player_->tagInfo, nullptr) << "the link ends first";
  // Height 1 plus the nudge of 8. The player state and the entity must agree, because both hold
  // the position.
  EXPECT_FLOAT_EQ(ps().origin[2], 9.0f);
  EXPECT_FLOAT_EQ(player_->currentOrigin[2], 9.0f);
  EXPECT_EQ(ps().velocity[0], 50.0f);
  EXPECT_EQ(call(TRY_NUDGE_PLAYER).intValue, 1) << "no offset: the place it stands";
  // Under the 60-unit ceiling a standing player has no room.
  placeAt(-512.0f);
  // No room is an ordinary answer of 0 and not a script error, and the player stays at height 1.
  r = call(TRY_NUDGE_PLAYER, {V(0, 0, 1)});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(r.intValue, 0);
  EXPECT_FLOAT_EQ(ps().origin[2], 1.0f) << "a failed test does not move";
}

TEST_F(PlayerState_, GetViewTraceInfoTracesFromTheEyeAlongTheView) {
  // The eye is at 1 + 20 = 21, well below the 40-unit top of the step, so a level view along +x
  // meets its front face.
  ps().viewHeightCurrent = 20.0f;
  ps().viewAngles[0] = ps().viewAngles[1] = ps().viewAngles[2] = 0.0f;
  // The 40-unit step 28 units ahead.
  BuiltinResult r = call(GET_VIEW_TRACE_INFO);
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(r.at("result").intValue, 1);
  // The struct's origin is the point hit: the face at x = 540, at eye height. Its angles point
  // along the face's normal, back at the player.
  EXPECT_NEAR(r.at("origin").vector[0], 540.0f, 0.5f);
  EXPECT_NEAR(r.at("origin").vector[2], 21.0f, 0.01f);
  EXPECT_NEAR(r.at("angles").vector[1], 180.0f, 0.01f) << "the face's normal looks back";
  EXPECT_TRUE(r.at("entity").scriptError) << "the world is no entity";
  // Too short to reach it.
  r = call(GET_VIEW_TRACE_INFO, {I(1), F(10)});
  // The second argument limits the distance. Ten units from 512 end at 522, short of the step, so
  // the result is 0, the origin is the end of the trace and the angles are zero.
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(r.at("result").intValue, 0);
  EXPECT_NEAR(r.at("origin").vector[0], 522.0f, 0.01f);
  EXPECT_EQ(r.at("angles").vector[1], 0.0f);
  EXPECT_TRUE(call(GET_VIEW_TRACE_INFO, {I(0), F(10), I(0)}).scriptError);
}

TEST_F(PlayerState_, PlayFXForPlayerSendsTheEffectToThePlayerOnly) {
  const BuiltinResult r = call(PLAY_FX_FOR_PLAYER, {I(5), V(10, 20, 30)});
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.objectType, VAR_ENTITY);
  const GameEntity* fx = G_GetEntity(r.entnum);
  // One bit per client number restricts who receives the effect entity; for this player it is bit
  // 0.
  EXPECT_EQ(fx->singleClientMask, 1u << player_->number);
  EXPECT_EQ(fx->s.eventParm, 5);
  EXPECT_TRUE(call(PLAY_FX_FOR_PLAYER, {I(0), V(10, 20, 30)}).scriptError) << "no such effect";
  EXPECT_TRUE(call(PLAY_FX_FOR_PLAYER, {I(5)}).scriptError) << "no origin";
  EXPECT_TRUE(call(PLAY_FX_FOR_PLAYER, {I(5), V(0, 0, 0), V(0, 0, 0)}).scriptError) << "no forward";
  EXPECT_TRUE(BuiltinCallMethod(PLAY_FX_FOR_PLAYER, A::Entity(other_->number), {I(5), V(0, 0, 0)}).scriptError)
      << "a player's method";
}

TEST_F(PlayerState_, SentientMethodsNeedASentientAndVehicleMethodsAVehicle) {
  EXPECT_TRUE(BuiltinCallMethod(GET_NEAREST_NODE, A::Entity(other_->number), {}).scriptError) << "no sentient";
  EXPECT_TRUE(BuiltinCallMethod(UPDATE_SENTIENT_KNOWLEDGE, A::Entity(other_->number), {A::Entity(player_->number)})
                  .scriptError)
      << "no actor";

  // A sentient without an actor has no knowledge to update; with no path
  // graph it has no nearest node either: undefined, no error.
  Sentient_InitGame();
  // Gives the entity a sentient but no actor, which separates the two requirements: the knowledge
  // update still refuses, whereas the nearest-node query now runs and answers undefined.
  Sentient* s = Sentient_Alloc(0);
  ASSERT_NE(s, nullptr);
  Sentient_Init(s, other_, 2);
  EXPECT_TRUE(BuiltinCallMethod(UPDATE_SENTIENT_KNOWLEDGE, A::Entity(other_->number), {A::Entity(player_->number)})
                  .scriptError)
      << "a sentient without an actor";
  const BuiltinResult node = BuiltinCallMethod(GET_NEAREST_NODE, A::Entity(other_->number), {});
  EXPECT_FALSE(node.scriptError);
  EXPECT_EQ(node.type, VAR_UNDEFINED);
  Sentient_Free(s);
  // The entity must not keep a pointer to the sentient just released.
  other_->sentient = nullptr;

  // The vehicle's use handler seats and takes out; the methods only check.
  static int32_t uses;
  uses = 0;
  // Static because the handler table is given its address. Only the use handler is filled in, and
  // it does nothing but count.
  static const EntityHandler row{nullptr, nullptr, nullptr, nullptr, [](GameEntity*, GameEntity*, GameEntity*) { ++uses; },
                                 nullptr, nullptr, nullptr, nullptr};
  G_SetEntityHandler(ENT_HANDLER_VEHICLE, &row);
  alignas(16) static unsigned char stand[16];
  GameEntity* vehicle = level_->spawn("script_origin");
  vehicle->handler = ENT_HANDLER_VEHICLE;
  EXPECT_TRUE(call(ENTER_VEHICLE, {A::Entity(vehicle->number)}).scriptError) << "no vehicle record";
  // The methods under test just need the vehicle pointer to be non-null. The 16 bytes are no real
  // Vehicle, so nothing that reads vehicle fields may be called while it is set.
  vehicle->vehicle = reinterpret_cast<Vehicle*>(stand);
  ps().eFlags |= PF_IN_VEHICLE;
  EXPECT_TRUE(call(ENTER_VEHICLE, {A::Entity(vehicle->number)}).scriptError) << "already in one";
  ps().eFlags &= ~PF_IN_VEHICLE;
  EXPECT_TRUE(call(EXIT_VEHICLE).scriptError) << "in none";
  // The three refusals above must stop before the use handler runs.
  EXPECT_EQ(uses, 0);
  ASSERT_FALSE(call(ENTER_VEHICLE, {A::Entity(vehicle->number)}).scriptError);
  EXPECT_EQ(uses, 1);
  // The counting handler seats nobody, so the in-vehicle flag and the vehicle's number are set by
  // hand before the exit is tried.
  ps().eFlags |= PF_IN_VEHICLE;
  player_->client->vehicleEntNum = vehicle->number;
  ASSERT_FALSE(call(EXIT_VEHICLE).scriptError);
  EXPECT_EQ(uses, 2);
  // The field is 16 bits wide, hence the cast of the "none" number. With the flag still set, this
  // shows that leaving also needs a vehicle entity to be on record.
  player_->client->vehicleEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  EXPECT_TRUE(call(EXIT_VEHICLE).scriptError) << "no vehicle entity kept";
  // The borrowed pointer and the global handler are removed before the last call and before the
  // level is taken down.
  vehicle->vehicle = nullptr;
  G_SetEntityHandler(ENT_HANDLER_VEHICLE, nullptr);
  // Without the vehicles' routines the script-made ride is not built.
  EXPECT_TRUE(call(USE_VEHICLE, {A::Entity(vehicle->number)}).scriptError);
}

}  // namespace
