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
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "core/dvars/dvar.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_player_script.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_scr_fields.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;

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
  const char* cells[6];
};
const PerkRow PERK_ROWS[] = {
    {{"5", "specialty_fastreload", "", "", "", "perk2"}},
    {{"9", "specialty_rof", "", "", "", "perk0"}},
    {{"11", "specialty_noslot", "", "", "", ""}},
    {{"12", "specialty_tableonly", "", "", "", "perk1"}},
};
const char* perkCell(const void*, int32_t row, int32_t column) { return PERK_ROWS[row].cells[column]; }
bool findPerkTable(const char* name, BgStringTable* out) {
  if (std::strcmp(name, PERK_TABLE_SP) != 0) return false;
  *out = {PERK_ROWS, int32_t(sizeof(PERK_ROWS) / sizeof(PERK_ROWS[0])), 6, perkCell};
  return true;
}

class PlayerState_ : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    // A 60-unit ceiling over the room's left half.
    map_.addCeiling(60.0f, -1024.0f, -1024.0f, 0.0f, 1024.0f);
    // A 40-unit step ahead of the open place (the player looks along +x).
    map_.addStep(0.0f, 40.0f, 540.0f, -200.0f, 700.0f, 200.0f);
    startWorld(false);
    registerBuiltins();
    Dvar_RegisterBool("morvaskCheat", false, 0);
    Dvar_RegisterInt("g_gameskill", 2, 0, 3, 0);
    Perk_RegisterDvars();
    BG_SetStringTableFinder(findPerkTable);
    // The mantle probe traces through the server's movement row (the
    // game's start installs it).
    BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, G_GetPmoveHandler());
    startLevel();
    const float open[3] = {512.0f, 0.0f, 1.0f};
    player_ = level_->addPlayer(0, open);
    G_ResetPlayerScriptStates();
    other_ = level_->spawn("script_origin");
    Player_InstallFieldTable();
  }
  void TearDown() override {
    G_SetEntityFieldTable(FIELD_SELECTOR_CLIENT, nullptr);
    BG_SetStringTableFinder(nullptr);
    G_SetClientShellHooks(nullptr);
    stopWorld();
    ScrVmTest::TearDown();
  }
  BuiltinResult call(uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, A::Entity(player_->number), args);
    EXPECT_EQ(r.stackFault, "") << std::hex << id;
    return r;
  }
  PlayerState& ps() { return player_->client->ps; }
  PlayerScriptState& scr() { return *G_GetPlayerScriptState(player_); }
  GClientScriptState& cli() { return *G_GetClientScriptState(player_); }
  void placeAt(float x) {
    const float at[3] = {x, 0.0f, 1.0f};
    std::memcpy(ps().origin, at, sizeof(at));
    std::memcpy(player_->currentOrigin, at, sizeof(at));
  }

  GameEntity* player_ = nullptr;
  GameEntity* other_ = nullptr;
};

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
    EXPECT_EQ(ps().velocity[0], c.id == SET_MOVEMENT_BIT_22 && !c.error && c.arg ? 0.0f : 100.0f) << c.what;
  }
}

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
    player_->client->lastCmd.buttons = c.buttons;
    cli().buttonsExtra = c.extra;
    const BuiltinResult r = call(c.id, c.args);
    ASSERT_FALSE(r.scriptError);
    EXPECT_EQ(r.intValue, c.want) << std::hex << c.id << " " << c.buttons << " " << c.extra;
  }
}

TEST_F(PlayerState_, TheAimTargetTakesAnEntityOrAPointAndNothingElse) {
  ps().targetIndicator.flags = 0x2 | 0x4 | 0x8 | 0x10;
  EXPECT_TRUE(call(SET_AIM_TARGET, {A::Struct()}).scriptError);
  EXPECT_TRUE(call(SET_AIM_TARGET, {I(3)}).scriptError);
  EXPECT_TRUE(call(SET_AIM_TARGET, {}).scriptError);
  EXPECT_EQ(ps().targetIndicator.flags, 0x1Eu) << "a refused target changes nothing";

  PlayerState expected = ps();
  ASSERT_FALSE(call(SET_AIM_TARGET, {V(1, 2, 3)}).scriptError);
  expected.targetIndicator.flags = 0x1 | 0x10 | 0x40;
  expected.targetIndicator.point[0] = 1;
  expected.targetIndicator.point[1] = 2;
  expected.targetIndicator.point[2] = 3;
  EXPECT_EQ(std::memcmp(&expected, &ps(), sizeof(PlayerState)), 0) << "only the target's flags and point";

  ASSERT_FALSE(call(SET_AIM_TARGET_LOCK_ON, {A::Entity(other_->number)}).scriptError);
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
    int32_t result;  // -1: none
  };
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
  uint8_t noSlots[PERK_SLOT_COUNT] = {};
  EXPECT_EQ(std::memcmp(ps().perkSlots, noSlots, sizeof(noSlots)), 0) << "no refused call wrote a slot";
  EXPECT_EQ(ps().perkBits[0] | ps().perkBits[1], 0u);

  // Its own slot and bit, then an explicit slot.
  PlayerState expected = ps();
  ASSERT_FALSE(call(SET_PERK, {S("specialty_fastreload"), I(1), I(1)}).scriptError);
  expected.perkSlots[2] = 5;
  BG_SetPerk(&expected, BG_GetPerkIndexForName("specialty_fastreload"));
  EXPECT_EQ(std::memcmp(&expected, &ps(), sizeof(PlayerState)), 0);
  ASSERT_FALSE(call(SET_PERK, {S("specialty_rof"), I(0), I(0), I(8)}).scriptError);
  EXPECT_EQ(ps().perkSlots[8], 9);
  EXPECT_FALSE(BG_HasPerk(&ps(), BG_GetPerkIndexForName("specialty_rof")));
  EXPECT_EQ(call(HAS_PERK, {S("specialty_rof"), I(0), I(8)}).intValue, 1);
  EXPECT_EQ(call(HAS_PERK, {S("specialty_rof"), I(0)}).intValue, 0) << "its own slot 0 is empty";
  EXPECT_EQ(call(HAS_PERK, {S("specialty_fastreload"), I(0)}).intValue, 1);
  EXPECT_EQ(call(HAS_PERK, {S("Specialty_FastReload"), I(1)}).intValue, 1) << "bits by name in any case";

  ASSERT_FALSE(call(UNSET_PERK, {S("specialty_fastreload"), I(1)}).scriptError);
  EXPECT_EQ(ps().perkSlots[2], 0);
  EXPECT_EQ(call(HAS_PERK, {S("specialty_fastreload"), I(1)}).intValue, 0);
  ASSERT_FALSE(call(CLEAR_PERKS).scriptError);
  EXPECT_EQ(std::memcmp(ps().perkSlots, noSlots, sizeof(noSlots)), 0);
}

TEST_F(PlayerState_, TheMapOverlayPacksItsIndexRangeAndFlag) {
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
  EXPECT_EQ(BuiltinCallMethod(GET_PLAYER_XUID, A::Entity(other_->number)).text, "") << "no player: empty";

  EXPECT_TRUE(call(GET_VIEW_TRACE_INFO_STUB, {I(1)}).scriptError);
  const BuiltinResult stub = call(GET_VIEW_TRACE_INFO_STUB, {I(1), I(2), I(3), I(4), I(5), I(6)});
  ASSERT_FALSE(stub.scriptError);
  EXPECT_EQ(stub.at("result").intValue, 0);
  EXPECT_EQ(stub.at("origin").type, VAR_VECTOR);
  EXPECT_EQ(stub.at("angles").vector[1], 0.0f);
  EXPECT_TRUE(call(GET_RETIRED_VECTOR).scriptError);

  ASSERT_FALSE(call(SET_OVERRIDE_VALUE, {I(-7)}).scriptError);
  EXPECT_EQ(call(GET_OVERRIDE_VALUE).intValue, -7);
  EXPECT_EQ(scr().overrideFlag[0], 1);
  EXPECT_TRUE(call(SET_PLAYER_FLOAT_B, {F(-0.5f)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(FORCE_STAND, A::Entity(other_->number)).scriptError) << "not a player";

  // Exactly one int for the control words.
  EXPECT_TRUE(call(SET_CONTROL_A_FLAG_0, {}).scriptError);
  ASSERT_FALSE(call(SET_CONTROL_A_FLAG_0, {I(2)}).scriptError);
  EXPECT_EQ(scr().controlFlagsA, 0x1u);
  ASSERT_FALSE(call(SET_THIRD_FLAG_BIT_0).scriptError);
  EXPECT_EQ(ps().otherFlags & 0x1, 0x1u);

  // ForceStand clears the mantle bit and queues the stand event when asked.
  ps().pmFlags = PMF_MANTLE;
  scr().stanceEventFlags = PSE_FORCE_STAND_EVENT;
  const int32_t sequence = ps().eventSequence;
  ASSERT_FALSE(call(FORCE_STAND).scriptError);
  EXPECT_EQ(ps().pmFlags, 0u);
  EXPECT_EQ(scr().stanceEventFlags, PSE_FORCE_STAND_EVENT | PSE_FORCED_STAND);
  ASSERT_EQ(ps().eventSequence, sequence + 1);
  EXPECT_EQ(ps().events[sequence & (PS_EVENT_COUNT - 1)].event, uint32_t(EV_STANCE_FORCE_STAND));
}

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
  EXPECT_EQ(ps().proneDirection, 33.0f) << "the prone reference is the view yaw";
  EXPECT_EQ(ps().viewHeightTarget, PM_PRONE_VIEW_HEIGHT);
  ASSERT_FALSE(call(SET_STANCE, {S("crouch")}).scriptError);
  EXPECT_EQ(ps().viewHeightTarget, PM_CROUCH_VIEW_HEIGHT);
  ASSERT_FALSE(call(SET_STANCE, {S("stand")}).scriptError);
  EXPECT_EQ(ps().viewHeightTarget, PM_STAND_VIEW_HEIGHT);
}

TEST_F(PlayerState_, ViewKickDepthOfFieldAndShellShockRefusals) {
  player_->maxhealth = 100;
  ps().origin[0] = 512.0f;
  const PlayerState before = ps();
  ASSERT_FALSE(call(VIEW_KICK, {I(7), V(500, 0, 0)}).scriptError);
  EXPECT_EQ(std::memcmp(&before, &ps(), sizeof(PlayerState)), 0) << "the kick lives beside the player state";
  EXPECT_EQ(scr().viewKickAmount, 7);
  EXPECT_EQ(scr().viewKickDir[0], 12.0f);
  EXPECT_EQ(scr().viewKickDir[2], ps().origin[2] - 0.0f);
  EXPECT_TRUE(call(VIEW_KICK, {I(-1), V(0, 0, 0)}).scriptError);
  EXPECT_TRUE(call(VIEW_KICK, {I(1)}).scriptError);
  EXPECT_EQ(scr().viewKickAmount, 7);
  player_->maxhealth = 250;
  ASSERT_FALSE(call(VIEW_KICK, {I(3), V(0, 0, 0)}).scriptError);
  EXPECT_EQ(scr().viewKickAmount, 8) << "(3 x 250 + 50) / 100";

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
  ASSERT_FALSE(call(SET_VIEW_MODEL_DEPTH_OF_FIELD, {F(8), F(2)}).scriptError);
  EXPECT_EQ(ps().scriptLens.viewModelDofStart, 0.0f);
  EXPECT_TRUE(call(SET_VIEW_MODEL_DEPTH_OF_FIELD, {F(-1), F(2)}).scriptError);

  // Shell shock: a precached name, durations of at most 60 s.
  G_SetConfigstring(CS_SHELLSHOCKS + 1, "default");
  EXPECT_TRUE(call(SHELL_SHOCK, {S("default"), F(61.0f)}).scriptError);
  EXPECT_TRUE(call(SHELL_SHOCK, {S("nosuch"), F(1.0f)}).scriptError);
  EXPECT_TRUE(call(SHELL_SHOCK, {S("default")}).scriptError);
  EXPECT_EQ(ps().pmFlags & PMF_SHELLSHOCK, 0u);
  Dvar_SetBoolByName("morvaskCheat", true);
  ASSERT_FALSE(call(SHELL_SHOCK, {S("default"), F(2.0f)}).scriptError);
  EXPECT_EQ(ps().pmFlags & PMF_SHELLSHOCK, 0u) << "the cheat keeps the shock off";
  ASSERT_FALSE(call(SHELL_SHOCK, {S("default"), F(2.0f), I(1)}).scriptError);
  EXPECT_EQ(ps().shockDuration[0], 2000) << "unless forced";
  Dvar_SetBoolByName("morvaskCheat", false);
  BG_SetPerk(&ps(), BG_GetPerkIndexForName("specialty_resistshellshock"));
  ASSERT_FALSE(call(SHELL_SHOCK, {S("default"), F(4.0f), I(0), I(0), F(1.0f)}).scriptError);
  const float scale = perk_dvars.perk_resistShellShockMultiplier->current.value;
  EXPECT_EQ(ps().shockDuration[0], uint16_t(4000.0f * scale));
  EXPECT_EQ(ps().shockDuration[1], uint16_t(1000.0f * scale));
  EXPECT_EQ(ps().shockIndex, 1);
  EXPECT_EQ(ps().shockStartTime, G_GetLevel()->time);
  EXPECT_NE(ps().pmFlags & PMF_SHELLSHOCK, 0u);

  EXPECT_TRUE(call(SET_PLAYER_TIMER, {F(-1.0f)}).scriptError);
  ASSERT_FALSE(call(SET_PLAYER_TIMER, {F(1.2346f)}).scriptError);
  EXPECT_EQ(scr().playerTimer, G_GetLevel()->time + 1235);
}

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

  EXPECT_EQ(call(GET_LOCAL_PLAYER_PROFILE_DATA, {S("GameSkill")}).text, "2");
  EXPECT_TRUE(call(GET_LOCAL_PLAYER_PROFILE_DATA, {S("invertedPitch")}).scriptError) << "no client shell";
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
  ASSERT_FALSE(call(SET_PLAYER_ANGLES, {V(5, 150, 0)}).scriptError);
  EXPECT_FLOAT_EQ(ps().viewAngles[1], 95.0f) << "within 85 degrees of the prone reference";
  EXPECT_FLOAT_EQ(ps().viewAngles[0], 5.0f);
  ps().pmFlags = 0;
  ASSERT_FALSE(call(SET_PLAYER_ANGLES, {V(0, 150, 0)}).scriptError);
  EXPECT_FLOAT_EQ(ps().viewAngles[1], 150.0f);

  ps().pmFlags = PMF_SLIDE | PMF_DUCKED;
  ps().slideFlags = 0x41;
  ps().slideTime = 900;
  EXPECT_TRUE(call(CLEAR_PLAYER_LINK_FLAGS, {I(1)}).scriptError);
  ASSERT_FALSE(call(CLEAR_PLAYER_LINK_FLAGS).scriptError);
  EXPECT_EQ(ps().pmFlags, PMF_DUCKED);
  EXPECT_EQ(ps().slideFlags, 0x40);
  EXPECT_EQ(ps().slideTime, 0);

  // The probe leaves the player state as it found it.
  ps().pmFlags = 0;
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
  EXPECT_EQ(call(CAN_MANTLE).intValue, 0) << "the player's own place and view";
  EXPECT_TRUE(call(CAN_MANTLE, {V(0, 0, 0), V(0, 0, 0), I(0), F(0), I(0), I(0)}).scriptError);
}

// The player's fields through the entity's script object, under their keys.
TEST_F(PlayerState_, PlayerFieldsReadTheClientRecordAndPlayernameRefusesWrites) {
  Player_AddScriptFields();
  const uint32_t object = Scr_GetEntityId(player_->number, SCR_CLASS_ENTITY);
  std::snprintf(cli().name, sizeof(cli().name), "%s", "Ranger");
  cli().attackerCount = 3;
  ScrValue v = Scr_EvalFieldValue(object, 806);
  ASSERT_EQ(v.type, VAR_STRING);
  EXPECT_STREQ(ScrString_GetText(v.u.stringValue), "Ranger");
  Scr_RemoveRefToValue(v);
  v = Scr_EvalFieldValue(object, 87);
  ASSERT_EQ(v.type, VAR_INTEGER) << "a byte reads as an integer";
  EXPECT_EQ(v.u.intValue, 3);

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
