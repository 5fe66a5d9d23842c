// The glass, prompt, trigger, missile-guidance, entity-flag, contents and
// player-flag builtins called by id as a running script calls them, on a
// level in memory: the fields they leave, the refusals that keep what was
// stored, and the glass panes' states and the changes kept for clients.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_player.h"
#include "bgame/bg_player_state.h"
#include "core/dvars/dvar.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "database/records/db_records.h"
#include "game/ai/actor.h"
#include "game/builtins/gscr_world.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_glass.h"
#include "game/g_level.h"
#include "game/g_profile_hooks.h"
#include "game/g_public.h"
#include "client/cl_profile.h"
#include "server/sv_profile_hooks.h"
#include "game/g_standin.h"
#include "game/g_turret.h"
#include "script/scr_const_strings.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm_test.h"
#include "server/sv_client.h"
#include "test_level.h"
#include "weapon_def_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// Builds an istring argument, the form the hint-string and menu tests pass for texts. The empty
// text in those tests goes through the plain string form instead.
A IS(const char* v) { return A::IString(v); }
// Only the entity's number goes into the argument, so the builtin finds the entity again by that
// number. An entity outside the running level cannot be passed this way.
A E(const GameEntity* ent) { return A::Entity(ent->number); }

// Builtin ids as a running script uses them. A name without a value is one above the name before
// it, so GET_GLASS_ARRAY is 0x1D2 and DELETE_GLASS 0x1D6; a name put into the middle of a run
// shifts the rest of that run. Ids below 0x8000 are called as functions through call(), the others
// as methods through on().
enum : uint32_t {
  GET_PROFILE_DATA = 0x820E, SET_PROFILE_DATA, SET_ACTION_SLOT_ICON = 0x821B, GET_ACTION_SLOT_ICON,
  GET_PROFILE_FLAG = 0x823D, SET_PROFILE_FLAG, SET_TURRET_FOV = 0x8030,
  LUI_OPEN_MENU = 0x84F6,
  PLAYER_LINK_TO_BLEND_TIMED = 0x8080, SET_LINK_FLAG8 = 0x80A0, SET_LINK_STYLE_D, LERP_VIEW_ANGLE_CLAMP,
  SET_VIEW_ARCS_SECONDARY, ENABLE_PLAYER_MOTION_OFFSETS, DISABLE_PLAYER_MOTION_OFFSETS,
  GET_PLAYER_VELOCITY = 0x81B2, WORLD_POINT_IN_RETICLE = 0x8214, WORLD_POINT_IN_RETICLE_BOX,
  SET_LINK_FLAG20 = 0x8233, CLEAR_LINK_FLAG20, SET_LINK_FLAG80, CLEAR_LINK_FLAG80, SET_STREAMING_ORIGIN,
  CLEAR_STREAMING_ORIGIN, SET_LINK_FLAG40 = 0x83D9, WORLD_POINT_TO_SCREEN_POS = 0x8400, SET_LINK_FLAG100 = 0x8484,
  WORLD_POINT_TO_SCREEN_POS_SAFE = 0x84F7, GET_PLAYER_REF_ENTITY = 0x8521,
  GET_MISSILE_OWNER = 0x1BD,
  GET_GLASS = 0x1D1, GET_GLASS_ARRAY, GET_GLASS_ORIGIN, IS_GLASS_DESTROYED, DESTROY_GLASS, DELETE_GLASS,
  CLEAR_ENTITY_FLAG_BIT10 = 0x8000, SET_ENTITY_FLAG_BIT10 = 0x8029,
  SET_DIGITAL_DISTORT = 0x8064, ENABLE_PORTAL_GROUP = 0x8070,
  SET_ENTITY_FLAG_BIT16 = 0x80B2, CLEAR_ENTITY_FLAG_BIT16,
  SET_PLAYER_FLAG_BIT3 = 0x80B6, CLEAR_PLAYER_FLAG_BIT3, SET_PLAYER_FLAG_BIT4,
  SET_CONTENTS = 0x80BE, MAKE_USABLE, MAKE_UNUSABLE,
  SET_CURSOR_HINT = 0x80DA, SET_HINT_STRING, SET_PLAYER_HINT_STRING = 0x80DD, CLEAR_PLAYER_HINT_STRING,
  // The run goes on from the line above: CLEAR_PLAYER_HINT_STRING is 0x80DE, so these two are
  // 0x80DF and 0x80E0.
  SET_ENTITY_FLAG_BIT4, CLEAR_ENTITY_FLAG_BIT4,
  SET_USE_TRIGGER_FLAG = 0x817B, RESET_SHELL_SHOCK = 0x8184,
  SET_DAMAGE_TRIGGER_FLAG14 = 0x81B3, CLEAR_DAMAGE_TRIGGER_FLAG14, SET_ENTITY_FLAG_BIT14,
  CLEAR_ENTITY_FLAG_BIT14 = 0x81D4,
  SET_MISSILE_TARGET_ENTITY = 0x81D9, SET_MISSILE_TARGET_POS, CLEAR_MISSILE_TARGET, SET_MISSILE_ATTACK_DIRECT,
  SET_MISSILE_ATTACK_TOP,
  SET_PLAYER_FLAG_BIT5 = 0x8210, CLEAR_PLAYER_FLAG_BIT5, SET_ENTITY_FLAG_BIT21, GET_ENTITY_FLAG_BIT21,
  SET_MOVER_ENTITY_REF = 0x8217, SET_PLAYER_FLAG_BITS_10_AND_11 = 0x821D,
  SET_ENTITY_FLAG_BIT27 = 0x83FA, CLEAR_ENTITY_FLAG_BIT27,
  SET_MOVEMENT_FLAG_BIT21 = 0x8494,
  PLAY_SCRIPTED_VIEWMODEL_ANIM = 0x84B5, SET_SCRIPTED_VIEWMODEL_ANIM_FRACTION, SET_WEAPON_FLAG_BIT29,
  SET_NEXT_SCRIPTED_VIEWMODEL_ANIM,
  SET_PLAYER_FLAG_BIT13_OFF = 0x851A, SET_USE_TOUCH_SPAWN_FLAG2 = 0x8537,
};

// Gives each test a fresh level with a player in client slot 0 and a plain script_origin. The
// origin has no client, so the tests also use it as the entity that player methods must refuse.
// Entity types, weapon classes and movement states are written straight into the fields, which
// lets a test meet one precondition of a builtin at a time.
class WorldBuiltins : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    startWorld(false);
    registerBuiltins();
    startLevel();
    G_StandInReset();
    // The weapon table outlives a single level, so it is reset here and again in TearDown; a class
    // that one test writes for weapon 1 must not reach the next.
    BgTest_ResetWeapons();
    player_ = level_->addPlayer(0);
    origin_ = level_->spawn("script_origin");
  }
  // The glass goes first, while the level and the strings its entries name still exist. The string
  // references are handed back before expectNothingLeft, which would otherwise count them as left
  // over.
  void TearDown() override {
    Glass_ShutdownLevel();
    BG_ResetDvarRecords();  // the registry goes with the world
    // One release for each str() call, since every call took its own reference, also when the text
    // was the same.
    for (ScrString s : strings_) ScrString_RemoveRefToString(s);
    // Gives back the client slot that the player of SetUp occupied.
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    stopWorld();
    BgTest_ResetWeapons();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // Calls a method on an entity. A stack fault fails the test here, while a script error is only
  // returned, because many tests expect one; a caller that ignores the result does not notice a
  // refusal.
  static BuiltinResult on(const GameEntity* self, uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, E(self), args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  // The same for builtins without an entity: stack faults are checked here, script errors are left
  // to the caller.
  static BuiltinResult call(uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCall(id, args);
    EXPECT_EQ(r.stackFault, "");
    return r;
  }
  // Interns a text and keeps the reference in strings_, so the number stays valid in glass entries
  // and entity fields until TearDown releases it.
  ScrString str(const char* text) {
    strings_.push_back(ScrString_Intern(text, 0));
    return strings_.back();
  }
  // An entity counts as a missile here through its eType, set by hand. The weapon index matters to
  // the guidance builtins, which also look at the weapon's class; the default is weapon 0.
  GameEntity* rocket(uint32_t weapon = 0) {
    GameEntity* ent = level_->spawn("rocket");
    ent->eType = ET_MISSILE;
    ent->weapon = weapon;
    return ent;
  }

  // Four panes: 0 and 2 share "window", 3 is "door", 1 has no name.
  void loadGlass() {
    // Each pane takes 12 bytes, an origin of three floats. Pane i stands at x = 10 * i, so a test
    // can tell from the origin which pane it got: pane 2 answers 20.
    for (int32_t i = 0; i < 4; ++i) {
      const float origin[3] = {10.0f * i, 1.0f, 2.0f};
      std::memcpy(pieceBytes_ + 12 * i, origin, sizeof(origin));
    }
    // The counts must match the index arrays behind them, 2 for windowPanes_ and 1 for doorPanes_.
    entries_[0] = GlassMapEntry{"w", str("window"), 2, {}, windowPanes_};
    entries_[1] = GlassMapEntry{"d", str("door"), 1, {}, doorPanes_};
    // The map points into members of the fixture, so a test can change an entry and call
    // Glass_InitLevel again to load the changed map.
    data_.pieces = pieceBytes_;
    data_.pieceCount = 4;
    data_.entryCount = 2;
    data_.entries = entries_;
    map_glass_.name = "maps/test.d3dbsp";
    map_glass_.data = &data_;
    Glass_InitLevel(&map_glass_);
  }

  GameEntity* player_ = nullptr;
  GameEntity* origin_ = nullptr;
  // References taken by str(), one entry per call, released in TearDown.
  std::vector<ScrString> strings_;
  // Room for the four panes of loadGlass at 12 bytes each.
  uint8_t pieceBytes_[48]{};
  // Pane indices, not names: the name "window" stands for panes 0 and 2.
  uint16_t windowPanes_[2] = {0, 2};
  uint16_t doorPanes_[1] = {3};
  GlassMapEntry entries_[2]{};
  GlassMapData data_{};
  GlassMap map_glass_{};
};

// ---- glass ----

TEST_F(WorldBuiltins, GlassIsFoundByNameAndASharedNameOnlyByArray) {
  loadGlass();
  // One pane bears this name, so the answer is its index as an integer.
  EXPECT_EQ(call(GET_GLASS, {S("door")}).intValue, 3);
  EXPECT_EQ(call(GET_GLASS, {S("door")}).type, VAR_INTEGER);
  // An unknown name is no error: the script gets undefined and can test for it. The next line
  // makes sure that no script error came with it.
  EXPECT_EQ(call(GET_GLASS, {S("nothing")}).type, VAR_UNDEFINED);
  EXPECT_FALSE(call(GET_GLASS, {S("nothing")}).scriptError);
  // Panes 0 and 2 share the name, so a single index would be ambiguous; the call is refused rather
  // than answered with the first one.
  EXPECT_TRUE(call(GET_GLASS, {S("window")}).scriptError);
  // The array form takes shared names and lists the panes in the order of the map entry.
  const BuiltinResult all = call(GET_GLASS_ARRAY, {S("window")});
  ASSERT_EQ(all.elements.size(), 2u);
  EXPECT_EQ(all.elements[0].intValue, 0);
  EXPECT_EQ(all.elements[1].intValue, 2);
  // For the array form an unknown name gives an empty array, not undefined.
  EXPECT_TRUE(call(GET_GLASS_ARRAY, {S("nothing")}).elements.empty());
  // A surplus argument is a script error even when the first one is a valid name.
  EXPECT_TRUE(call(GET_GLASS, {S("door"), S("door")}).scriptError);
  const BuiltinResult at = call(GET_GLASS_ORIGIN, {I(2)});
  EXPECT_FLOAT_EQ(at.vector[0], 20.0f);
  EXPECT_FLOAT_EQ(at.vector[2], 2.0f);
}

TEST_F(WorldBuiltins, AGlassPieceRecordCarriesItsPaneAndNoneOutsideTheMap) {
  loadGlass();
  GameGlassPiece piece{};
  ASSERT_TRUE(Glass_GetPiece(3, &piece));
  EXPECT_FLOAT_EQ(piece.origin[0], 30.0f);
  EXPECT_FLOAT_EQ(piece.axis[1][1], 1.0f);
  // The sound name is an empty string and not a null pointer; EXPECT_STREQ would fail on null.
  EXPECT_STREQ(piece.crackSound, "");
  // The index just below the range, the pane count itself, and the engine's limit on panes.
  for (int32_t outside : {-1, 4, GLASS_MAX_PIECES}) {
    // The record is filled with a value first to show that a refused call zeroes it; a caller that
    // ignores the result then reads zeros and not the pane of an earlier call.
    piece.origin[0] = 5.0f;
    EXPECT_FALSE(Glass_GetPiece(outside, &piece)) << outside;
    EXPECT_FLOAT_EQ(piece.origin[0], 0.0f) << outside;
    EXPECT_FLOAT_EQ(piece.axis[0][0], 0.0f) << outside;
  }
}

TEST_F(WorldBuiltins, DestroyingTwiceChangesNothingAndDeletedGlassCountsAsDestroyed) {
  loadGlass();
  EXPECT_EQ(call(IS_GLASS_DESTROYED, {I(1)}).intValue, 0);
  ASSERT_FALSE(call(DESTROY_GLASS, {I(1)}).scriptError);
  EXPECT_EQ(call(IS_GLASS_DESTROYED, {I(1)}).intValue, 1);
  // Breaking by script also raises the pane's damage to the threshold, so state and damage agree.
  EXPECT_EQ(Glass_GetDamage(1), Glass_GetDestroyedThreshold());
  const GlassStateChange* changes = nullptr;
  // The getter hands out a pointer to the kept changes and returns their number, so it is asked
  // again after each step that may add one.
  ASSERT_EQ(Glass_GetStateChanges(&changes), 1);
  EXPECT_EQ(changes[0].piece, 1);
  // kind tells what the pane was before the change: 0 for this whole pane, GLASS_STATE_DESTROYED
  // further down for a pane that was already broken when it was deleted.
  EXPECT_EQ(changes[0].kind, 0);
  EXPECT_FLOAT_EQ(changes[0].origin[0], 10.0f);
  // Without a direction argument the change carries a zero direction.
  EXPECT_FLOAT_EQ(changes[0].direction[2], 0.0f);
  // Breaking a broken pane is accepted without an error, yet the new direction is dropped with the
  // rest of the call.
  ASSERT_FALSE(call(DESTROY_GLASS, {I(1), V(0, 0, 1)}).scriptError);
  EXPECT_EQ(Glass_GetStateChanges(&changes), 1) << "a destroyed pane is not broken again";

  // A damaged pane reports it was damaged; the direction goes with it.
  ASSERT_FALSE(call(DESTROY_GLASS, {I(3), V(0, 1, 0)}).scriptError);
  ASSERT_EQ(Glass_GetStateChanges(&changes), 2);
  EXPECT_FLOAT_EQ(changes[1].direction[1], 1.0f);

  ASSERT_FALSE(call(DELETE_GLASS, {I(0)}).scriptError);
  EXPECT_EQ(Glass_GetState(0), GLASS_STATE_DELETED);
  // A script that asks about a deleted pane gets the same answer as for a broken one; only the
  // state tells them apart.
  EXPECT_EQ(call(IS_GLASS_DESTROYED, {I(0)}).intValue, 1);
  // The count up to the check below: breaking pane 1 and pane 3 gives 2, deleting pane 0 makes 3,
  // this repeat adds nothing, and deleting the broken pane 1 makes 4.
  ASSERT_FALSE(call(DELETE_GLASS, {I(0)}).scriptError);
  ASSERT_FALSE(call(DELETE_GLASS, {I(1)}).scriptError);
  ASSERT_EQ(Glass_GetStateChanges(&changes), 4) << "deleting a deleted pane records nothing";
  EXPECT_EQ(changes[3].kind, GLASS_STATE_DESTROYED);
  // The argument count is checked before the pane is touched, so pane 2 is still whole after the
  // refusal.
  EXPECT_TRUE(call(DESTROY_GLASS, {I(2), V(0, 0, 1), I(0)}).scriptError);
  EXPECT_EQ(Glass_GetState(2), GLASS_STATE_INTACT);
}

TEST_F(WorldBuiltins, AnIndexEqualToThePaneCountIsRefusedByEveryIndexBuiltin) {
  loadGlass();
  for (uint32_t id : {GET_GLASS_ORIGIN, IS_GLASS_DESTROYED, DESTROY_GLASS, DELETE_GLASS}) {
    SCOPED_TRACE(id);
    // Valid indices run from 0 to the count less one. With four panes, 4 is the first one refused
    // and 3 the last one taken.
    EXPECT_TRUE(call(id, {I(4)}).scriptError);
    EXPECT_TRUE(call(id, {I(-1)}).scriptError);
    // Pane 3 is broken by one round and deleted by the next; neither makes the later call fail.
    EXPECT_FALSE(call(id, {I(3)}).scriptError);
  }
}

TEST_F(WorldBuiltins, AGlassMapNamingPanesItLacksKeepsTheValidOnes) {
  // Index 9 is past the four panes of the map. It must be dropped alone, leaving 1 and 0 in the
  // order of the list.
  uint16_t panes[3] = {1, 9, 0};
  loadGlass();
  entries_[0].values = panes;
  entries_[0].valueCount = 3;
  // The changed entry takes effect through a second start of the glass level.
  Glass_InitLevel(&map_glass_);
  const BuiltinResult all = call(GET_GLASS_ARRAY, {S("window")});
  ASSERT_EQ(all.elements.size(), 2u);
  EXPECT_EQ(all.elements[0].intValue, 1);
  EXPECT_EQ(all.elements[1].intValue, 0);
}

TEST_F(WorldBuiltins, BreakingGlassByMovementDestroysThePane) {
  loadGlass();
  G_BreakGlassPiece(2, 0);
  EXPECT_EQ(Glass_GetState(2), GLASS_STATE_DESTROYED);
  G_BreakGlassPiece(100, 0);  // no such pane: nothing
  // The record of breaks counts calls, not broken panes, so the call for pane 100 is in it too.
  EXPECT_EQ(G_StandInGlassBreaks().size(), 2u);
}

// ---- prompts and triggers ----

TEST_F(WorldBuiltins, CursorHintsTakeNamesInAnyCaseAndInheritOnlyOnUseTriggers) {
  GameEntity* trigger = level_->spawn("trigger_use");
  GameEntity* turret = level_->spawn("misc_turret");
  // The turret stands for the entities that may show a prompt but have nothing to inherit it from.
  turret->eType = ET_TURRET;
  struct Case {
    GameEntity* self;
    const char* name;
    int32_t kind;  // -1: refused
  };
  // The rows run in order on the same two entities, so a refused row must leave the icon of the
  // row before: after both refusals the turret still shows CURSOR_HINT_FRIENDLY.
  const Case cases[] = {
      {turret, "hint_health", CURSOR_HINT_HEALTH},     {turret, "HINT_FRIENDLY", CURSOR_HINT_FRIENDLY},
      {turret, "HINT_INHERIT", -1},                    {turret, "HINT_BOGUS", -1},
      {trigger, "hint_inherit", CURSOR_HINT_INHERIT},  {trigger, "Hint_NoIcon", CURSOR_HINT_NOICON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t before = c.self->cursorHint;
    const BuiltinResult r = on(c.self, SET_CURSOR_HINT, {S(c.name)});
    EXPECT_EQ(r.scriptError, c.kind < 0);
    EXPECT_EQ(c.self->cursorHint, c.kind < 0 ? before : c.kind);
  }
  // A missile takes no cursor hint at all, not even a known name.
  GameEntity* missile = rocket();
  EXPECT_TRUE(on(missile, SET_CURSOR_HINT, {S("HINT_ACTIVATE")}).scriptError);
}

TEST_F(WorldBuiltins, HintStringsGoToTheRangeAndTheEmptyTextClearsThePair) {
  GameEntity* trigger = level_->spawn("trigger_use_touch");
  // The icon is set before the text, so that the checks below can show what each kind of text does
  // to it.
  ASSERT_FALSE(on(trigger, SET_CURSOR_HINT, {S("HINT_ACTIVATE")}).scriptError);
  ASSERT_FALSE(on(trigger, SET_HINT_STRING, {IS("PLATFORM_PRESS_USE")}).scriptError);
  // The entity keeps an index into the CS_HINTSTRINGS range of the configstrings, not the text.
  // Index 0 means no text.
  const uint8_t index = trigger->hintString;
  ASSERT_GT(index, 0);
  // The range keeps its names lower-cased.
  EXPECT_EQ(level_->configstring(CS_HINTSTRINGS + index), "platform_press_use");
  EXPECT_EQ(trigger->cursorHint, CURSOR_HINT_ACTIVATE) << "the text leaves the icon";
  // The empty text is the way to remove a prompt: it resets the text and the icon together,
  // whereas a real text leaves the icon alone.
  ASSERT_FALSE(on(trigger, SET_HINT_STRING, {S("")}).scriptError);
  EXPECT_EQ(trigger->hintString, 0);
  EXPECT_EQ(trigger->cursorHint, 0);

  const uint8_t before = origin_->hintString;
  // An entity that is neither trigger nor mover is refused for the empty text as well, so clearing
  // is no way round the check.
  EXPECT_TRUE(on(origin_, SET_HINT_STRING, {S("")}).scriptError);
  EXPECT_TRUE(on(origin_, SET_HINT_STRING, {IS("PLATFORM_PRESS_USE")}).scriptError);
  EXPECT_EQ(origin_->hintString, before);
  // A mover takes it; the same text keeps its index.
  GameEntity* mover = level_->spawn("script_model");
  mover->eType = ET_SCRIPTMOVER;
  ASSERT_FALSE(on(mover, SET_HINT_STRING, {IS("PLATFORM_PRESS_USE")}).scriptError);
  EXPECT_EQ(mover->hintString, index);
}

TEST_F(WorldBuiltins, TheForcedPromptIgnoresTheEmptyText) {
  ASSERT_FALSE(on(player_, SET_PLAYER_HINT_STRING, {IS("HINT_A")}).scriptError);
  const uint8_t index = player_->client->forcedHintString;
  EXPECT_GT(index, 0);
  EXPECT_EQ(player_->client->forcedHintActive, 1);
  // Here the empty text neither clears the prompt nor raises an error, unlike SET_HINT_STRING on a
  // trigger. CLEAR_PLAYER_HINT_STRING is the call that turns the prompt off.
  ASSERT_FALSE(on(player_, SET_PLAYER_HINT_STRING, {S("")}).scriptError);
  EXPECT_EQ(player_->client->forcedHintString, index);
  EXPECT_EQ(player_->client->forcedHintActive, 1);
  ASSERT_FALSE(on(player_, CLEAR_PLAYER_HINT_STRING).scriptError);
  EXPECT_EQ(player_->client->forcedHintActive, 0);
  EXPECT_TRUE(on(origin_, SET_PLAYER_HINT_STRING, {IS("HINT_A")}).scriptError);
}

TEST_F(WorldBuiltins, TriggerFlagsNeedTheirClassnames) {
  GameEntity* use = level_->spawn("trigger_use");
  GameEntity* touch = level_->spawn("trigger_use_touch");
  GameEntity* damage = level_->spawn("trigger_damage");
  ASSERT_FALSE(on(use, SET_USE_TRIGGER_FLAG).scriptError);
  EXPECT_EQ(use->useTriggerFlag, 1);
  EXPECT_TRUE(on(damage, SET_USE_TRIGGER_FLAG).scriptError);
  // A plain use trigger is refused; the spawn flag belongs to the touch variant.
  EXPECT_TRUE(on(use, SET_USE_TOUCH_SPAWN_FLAG2, {I(1)}).scriptError);
  ASSERT_FALSE(on(touch, SET_USE_TOUCH_SPAWN_FLAG2, {I(1)}).scriptError);
  // The argument drives spawn flag 0x2 in both directions: 1 sets it, 0 clears it.
  EXPECT_EQ(touch->spawnflags & 0x2u, 0x2u);
  ASSERT_FALSE(on(touch, SET_USE_TOUCH_SPAWN_FLAG2, {I(0)}).scriptError);
  EXPECT_EQ(touch->spawnflags & 0x2u, 0u);
  ASSERT_FALSE(on(damage, SET_DAMAGE_TRIGGER_FLAG14).scriptError);
  EXPECT_EQ(damage->flags & FL_DAMAGE_TRIGGER_14, FL_DAMAGE_TRIGGER_14);
  ASSERT_FALSE(on(damage, CLEAR_DAMAGE_TRIGGER_FLAG14).scriptError);
  EXPECT_EQ(damage->flags & FL_DAMAGE_TRIGGER_14, 0u);
  EXPECT_TRUE(on(use, SET_DAMAGE_TRIGGER_FLAG14).scriptError);
}

// ---- missiles ----

TEST_F(WorldBuiltins, MissileTargetsSetTheirBitsAndClearingKeepsTheClimbBit) {
  GameEntity* missile = rocket();
  GameEntity* target = level_->spawn("script_origin");
  target->currentOrigin[0] = 500.0f;
  // Phase bits of an earlier flight. A new target must remove them, which is why the next check
  // compares the whole flag word and not single bits.
  missile->missileGuidanceFlags = MISSILE_GUIDANCE_PHASE_8 | MISSILE_GUIDANCE_PHASE_10;
  ASSERT_FALSE(on(missile, SET_MISSILE_TARGET_ENTITY, {E(target), V(0, 0, 30)}).scriptError);
  EXPECT_EQ(missile->missileGuidanceFlags, MISSILE_GUIDANCE_GUIDED | MISSILE_GUIDANCE_TARGET_ENTITY);
  EXPECT_EQ(EntHandle_GetEnt(missile->missileTargetEnt), target);
  // The target's origin is copied at the time of the call, and the offset is kept apart from it
  // rather than added: x is 500 and the z offset 30.
  EXPECT_FLOAT_EQ(missile->missileTargetPos[0], 500.0f);
  EXPECT_FLOAT_EQ(missile->missileTargetOffset[2], 30.0f);

  // Going from an entity to a fixed point drops the entity bit, the handle and the offset, so
  // nothing of the old target can still steer the missile.
  ASSERT_FALSE(on(missile, SET_MISSILE_TARGET_POS, {V(1, 2, 3)}).scriptError);
  EXPECT_EQ(missile->missileGuidanceFlags, MISSILE_GUIDANCE_GUIDED);
  EXPECT_EQ(EntHandle_GetEnt(missile->missileTargetEnt), nullptr);
  EXPECT_FLOAT_EQ(missile->missileTargetOffset[2], 0.0f);
  EXPECT_FLOAT_EQ(missile->missileTargetPos[2], 3.0f);

  // Accepted because the target calls before it left the guided bit set.
  ASSERT_FALSE(on(missile, SET_MISSILE_ATTACK_DIRECT).scriptError);
  EXPECT_EQ(missile->missileAttackMode, MISSILE_ATTACK_DIRECT);
  // Both phase bits are put back to show that clearing treats them differently: PHASE_8 stays,
  // while PHASE_10 and the guided bit go.
  missile->missileGuidanceFlags |= MISSILE_GUIDANCE_PHASE_8 | MISSILE_GUIDANCE_PHASE_10;
  ASSERT_FALSE(on(missile, CLEAR_MISSILE_TARGET).scriptError);
  EXPECT_EQ(missile->missileGuidanceFlags, MISSILE_GUIDANCE_PHASE_8);
  EXPECT_FLOAT_EQ(missile->missileTargetPos[2], 0.0f);
  // Without guidance the attack mode is refused and stays.
  EXPECT_TRUE(on(missile, SET_MISSILE_ATTACK_TOP).scriptError);
  EXPECT_EQ(missile->missileAttackMode, MISSILE_ATTACK_DIRECT);
}

TEST_F(WorldBuiltins, OnlyRocketsAndThrowingKnivesAreSteered) {
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_WEAPON_CLASS, 6);  // a grenade
  BgTest_SetWeaponIntField(2, WEAPON_FIELD_WEAPON_CLASS, 9);  // a throwing knife
  // It has the entity type of a missile, but its weapon's class is not one that can be steered.
  GameEntity* grenade = rocket(1);
  EXPECT_TRUE(on(grenade, SET_MISSILE_TARGET_POS, {V(1, 2, 3)}).scriptError);
  EXPECT_EQ(grenade->missileGuidanceFlags, 0u);
  // The test never gives this entity the missile type; the class of weapon 2 is enough for a
  // target to be accepted.
  GameEntity* knife = level_->spawn("script_model");
  knife->weapon = 2;
  ASSERT_FALSE(on(knife, SET_MISSILE_TARGET_POS, {V(1, 2, 3)}).scriptError);
  EXPECT_TRUE(on(knife, SET_MISSILE_ATTACK_TOP).scriptError) << "attack modes are for rockets only";
  EXPECT_TRUE(on(origin_, CLEAR_MISSILE_TARGET).scriptError);
}

TEST_F(WorldBuiltins, AMissilesOwnerIsItsOwnerHandle) {
  GameEntity* missile = rocket();
  // The field holds a bare entity number. ENTITYNUM_NONE, used below, makes the answer undefined
  // and not an error.
  missile->ownerNum = static_cast<uint16_t>(player_->number);
  const BuiltinResult r = call(GET_MISSILE_OWNER, {E(missile)});
  EXPECT_EQ(r.type, VAR_POINTER);
  EXPECT_EQ(r.entnum, player_->number);
  missile->ownerNum = ENTITYNUM_NONE;
  EXPECT_EQ(call(GET_MISSILE_OWNER, {E(missile)}).type, VAR_UNDEFINED);
  // Asking an entity that is no missile is an error, in contrast to a missile without an owner.
  EXPECT_TRUE(call(GET_MISSILE_OWNER, {E(origin_)}).scriptError);
}

// ---- entity flags, contents ----

TEST_F(WorldBuiltins, SecondWordBitsGoToThePlayersFlagWordAndIconsToItsOwnByte) {
  level_->spawn("x");  // keeps the numbers apart
  // New icon names can be listed only while the level spawns, so the flag is raised for this one
  // call.
  G_GetLevel()->spawning = 1;
  ASSERT_FALSE(on(player_, SET_ENTITY_FLAG_BIT16, {S("icon_star")}).scriptError);
  G_GetLevel()->spawning = 0;
  // For a player, bit 16 lands in the player state's otherFlags and leaves the entity's own eFlags
  // alone. Code that reads eFlags of a player does not see it.
  EXPECT_EQ(player_->client->ps.otherFlags & 0x10000u, 0x10000u);
  EXPECT_EQ(player_->eFlags & 0x10000u, 0u);
  const uint8_t icon = player_->client->stateIcon;
  EXPECT_GT(icon, 0);
  EXPECT_EQ(level_->configstring(CS_STATE_ICONS + icon), "icon_star");
  // A player has two icon bytes, one in the client and one in the entity; the method writes the
  // client's.
  EXPECT_EQ(player_->stateIcon, 0);
  // Without an argument the player's own byte keeps its icon.
  ASSERT_FALSE(on(player_, SET_ENTITY_FLAG_BIT16).scriptError);
  EXPECT_EQ(player_->client->stateIcon, icon);
  // After spawning, a listed icon is found, a new one refused.
  ASSERT_FALSE(on(origin_, SET_ENTITY_FLAG_BIT16, {S("ICON_STAR")}).scriptError);
  // The name was given in capitals and still found the listed icon, so the lookup ignores case.
  EXPECT_EQ(origin_->stateIcon, icon);
  EXPECT_EQ(origin_->eFlags & 0x10000u, 0x10000u);
  EXPECT_TRUE(on(origin_, SET_ENTITY_FLAG_BIT16, {S("icon_new")}).scriptError);
  EXPECT_EQ(origin_->stateIcon, 0) << "the byte was cleared before the refusal";
  // Clearing drops both the icon and the flag, while a set call without an argument keeps the
  // icon.
  ASSERT_FALSE(on(player_, CLEAR_ENTITY_FLAG_BIT16).scriptError);
  EXPECT_EQ(player_->client->stateIcon, 0);
  EXPECT_EQ(player_->client->ps.otherFlags & 0x10000u, 0u);

  // Bit 4 follows the same route as bit 16 and goes to the player state.
  ASSERT_FALSE(on(player_, SET_ENTITY_FLAG_BIT4).scriptError);
  EXPECT_EQ(player_->client->ps.otherFlags & 0x10u, 0x10u);
  ASSERT_FALSE(on(player_, SET_ENTITY_FLAG_BIT10).scriptError);
  EXPECT_EQ(player_->eFlags & 0x400u, 0x400u) << "bit 10 is the entity's own word";
  ASSERT_FALSE(on(player_, CLEAR_ENTITY_FLAG_BIT10).scriptError);
  EXPECT_EQ(player_->eFlags & 0x400u, 0u);
}

// placeholder
TEST_F(WorldBuiltins, Bit27StoresItsStyleAndClearingKeepsIt) {
  struct Case {
    std::vector<A> args;
    bool refused;
    // The expected value of bit 28, which follows the second argument and is clear when that
    // argument is missing.
    uint32_t bit28;
    uint8_t style;
  };
  // The third argument adds 8 to the style: 6 becomes 14. A style of 7 is refused.
  const Case cases[] = {
      {{I(3)}, false, 0, 3},           {{I(5), I(1)}, false, 0x10000000, 5},
      {{I(6), I(0), I(1)}, false, 0, 14}, {{I(7)}, true, 0, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(on(origin_, SET_ENTITY_FLAG_BIT27, c.args).scriptError, c.refused);
    if (c.refused) continue;
    // The mask covers bits 27 and 28. The second row gives 0x18000000; the third passes 0 as its
    // second argument and must bring the word back to 0x8000000.
    EXPECT_EQ(origin_->eFlags & 0x18000000u, 0x8000000u | c.bit28);
    EXPECT_EQ(origin_->stateIconStyle, c.style);
  }
  // The same arithmetic on a player: 2 plus 8 is stored as 10, in the client's own byte.
  ASSERT_FALSE(on(player_, SET_ENTITY_FLAG_BIT27, {I(2), I(1), I(1)}).scriptError);
  EXPECT_EQ(player_->client->stateIconStyle, 10);
  ASSERT_FALSE(on(player_, CLEAR_ENTITY_FLAG_BIT27).scriptError);
  // Clearing removes bit 27 alone. Bit 28, set by the second argument above, stays in the word.
  EXPECT_EQ(player_->client->ps.otherFlags & 0x18000000u, 0x10000000u);
  EXPECT_EQ(player_->client->stateIconStyle, 10);
}

TEST_F(WorldBuiltins, Bits14And21RefuseTheEntitiesTheyDoNotFit) {
  // As spawned, the origin is neither a script mover nor a brush or model solid, so bit 14 is
  // refused. The steps below meet one condition at a time, first the type and then the solid.
  EXPECT_TRUE(on(origin_, SET_ENTITY_FLAG_BIT14).scriptError);
  GameEntity* mover = level_->spawn("script_model");
  mover->eType = ET_SCRIPTMOVER;
  ASSERT_FALSE(on(mover, SET_ENTITY_FLAG_BIT14).scriptError);
  EXPECT_EQ(mover->eFlags & 0x4000u, 0x4000u);
  origin_->solid = SOLID_MODEL;
  ASSERT_FALSE(on(origin_, SET_ENTITY_FLAG_BIT14).scriptError);
  ASSERT_FALSE(on(origin_, CLEAR_ENTITY_FLAG_BIT14).scriptError);
  EXPECT_EQ(origin_->eFlags & 0x4000u, 0u);
  // Players are refused for bit 21, although many of the other flag methods accept them.
  EXPECT_TRUE(on(player_, SET_ENTITY_FLAG_BIT21, {I(1)}).scriptError);
  ASSERT_FALSE(on(origin_, SET_ENTITY_FLAG_BIT21, {I(1)}).scriptError);
  EXPECT_EQ(on(origin_, GET_ENTITY_FLAG_BIT21).intValue, 1);
  ASSERT_FALSE(on(origin_, SET_ENTITY_FLAG_BIT21, {I(0)}).scriptError);
  EXPECT_EQ(on(origin_, GET_ENTITY_FLAG_BIT21).intValue, 0);
}

TEST_F(WorldBuiltins, SetContentsAnswersThePreviousContentsAndUsableKeepsAnIcon) {
  origin_->contents = 0x1;
  // The answer is what the contents were before the call, so a script can keep it and restore it
  // later. The next call accordingly answers 0x4.
  EXPECT_EQ(on(origin_, SET_CONTENTS, {I(0x4)}).intValue, 0x1);
  EXPECT_EQ(on(origin_, SET_CONTENTS, {I(0x8)}).intValue, 0x4);
  EXPECT_EQ(origin_->contents, 0x8u);
  origin_->cursorHint = CURSOR_HINT_HEALTH;
  ASSERT_FALSE(on(origin_, MAKE_USABLE).scriptError);
  // The usable bit is added to the contents; 0x8 from the call before stays.
  EXPECT_EQ(origin_->contents, 0x8u | CONTENTS_USABLE);
  EXPECT_EQ(origin_->cursorHint, CURSOR_HINT_HEALTH);
  GameEntity* plain = level_->spawn("script_model");
  ASSERT_FALSE(on(plain, MAKE_USABLE).scriptError);
  // An entity without an icon gets CURSOR_HINT_NOICON when it is made usable, and making it
  // unusable again does not take that icon back.
  EXPECT_EQ(plain->cursorHint, CURSOR_HINT_NOICON);
  ASSERT_FALSE(on(plain, MAKE_UNUSABLE).scriptError);
  EXPECT_EQ(plain->contents & CONTENTS_USABLE, 0u);
  EXPECT_EQ(plain->cursorHint, CURSOR_HINT_NOICON);

  GameEntity* mover = level_->spawn("script_model");
  mover->eType = ET_SCRIPTMOVER;
  // The call is made on the entity to refer to, and the mover is the argument; the number is
  // stored in the mover. Swapping the two, as the last line does, is an error because the argument
  // is then no mover.
  ASSERT_FALSE(on(origin_, SET_MOVER_ENTITY_REF, {E(mover)}).scriptError);
  EXPECT_EQ(mover->moverRefEntity, origin_->number);
  EXPECT_TRUE(on(mover, SET_MOVER_ENTITY_REF, {E(origin_)}).scriptError);
}

// ---- player flags and commands ----

TEST_F(WorldBuiltins, PlayerFlagBitsFollowTheirArguments) {
  struct Case {
    std::vector<A> args;
    uint32_t bits;
  };
  // The first argument drives bit 10 and the second bit 11, so 1 and 1 give 0x400 + 0x800 = 0xC00.
  // A first argument of 0 clears both bits, whatever the second says.
  const Case cases[] = {{{I(1)}, 0x400}, {{I(1), I(1)}, 0xC00}, {{I(0), I(1)}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    player_->client->flags3 = 0;
    // The clearing row has to start with both bits set, or it would pass without the method doing
    // anything.
    if (c.bits == 0) player_->client->flags3 = 0xC00;
    ASSERT_FALSE(on(player_, SET_PLAYER_FLAG_BITS_10_AND_11, c.args).scriptError);
    EXPECT_EQ(player_->client->flags3, c.bits);
  }
  player_->client->flags3 = 0;
  // Bits 3, 4 and 5 together are 0x8 + 0x10 + 0x20 = 0x38. Clearing 3 and 5 afterwards must leave
  // 0x10.
  for (uint32_t id : {SET_PLAYER_FLAG_BIT3, SET_PLAYER_FLAG_BIT4, SET_PLAYER_FLAG_BIT5}) on(player_, id);
  EXPECT_EQ(player_->client->flags3, 0x38u);
  on(player_, CLEAR_PLAYER_FLAG_BIT3);
  on(player_, CLEAR_PLAYER_FLAG_BIT5);
  EXPECT_EQ(player_->client->flags3, 0x10u);
  // The argument works in reverse for this bit: 0 sets it and 1 clears it.
  on(player_, SET_PLAYER_FLAG_BIT13_OFF, {I(0)});
  EXPECT_EQ(player_->client->flags3 & 0x2000u, 0x2000u);
  on(player_, SET_PLAYER_FLAG_BIT13_OFF, {I(1)});
  EXPECT_EQ(player_->client->flags3 & 0x2000u, 0u);
  // This bit and the next one live in the player state, in weaponFlags and pmFlags, and not in the
  // client's flags3.
  on(player_, SET_WEAPON_FLAG_BIT29, {I(1)});
  EXPECT_EQ(player_->client->ps.weaponFlags & 0x20000000u, 0x20000000u);
  on(player_, SET_MOVEMENT_FLAG_BIT21, {I(1)});
  EXPECT_EQ(player_->client->ps.pmFlags & 0x200000u, 0x200000u);
  EXPECT_TRUE(on(origin_, SET_PLAYER_FLAG_BIT3).scriptError);

  // The shock is written by hand: flag, start time and duration. The reset must clear the three
  // together, and a call with an argument is refused before that.
  player_->client->ps.pmFlags |= PMF_SHELLSHOCK;
  player_->client->ps.shockStartTime = 900;
  player_->client->ps.shockDuration[0] = 400;
  EXPECT_TRUE(on(player_, RESET_SHELL_SHOCK, {I(1)}).scriptError);
  ASSERT_FALSE(on(player_, RESET_SHELL_SHOCK).scriptError);
  EXPECT_EQ(player_->client->ps.pmFlags & PMF_SHELLSHOCK, 0u);
  EXPECT_EQ(player_->client->ps.shockStartTime, 0);
  EXPECT_EQ(player_->client->ps.shockDuration[0], 0);
}

TEST_F(WorldBuiltins, DistortionAndPortalGroupsSendTheirTexts) {
  // Commands may have been sent while the level started, so the checks count from here.
  size_t seen = level_->commands().size();
  ASSERT_FALSE(on(player_, SET_DIGITAL_DISTORT, {F(0.5f), F(20)}).scriptError);
  std::vector<ServerCommandRecord> sent = level_->commands();
  ASSERT_EQ(sent.size(), seen + 1);
  // The numbers are written with six decimals, and the text goes to the one player's client.
  EXPECT_EQ(sent.back().text, "digitaldistort 0.500000 20.000000");
  EXPECT_EQ(sent.back().clientNum, player_->number);
  EXPECT_TRUE(on(player_, SET_DIGITAL_DISTORT, {F(1.5f), F(20)}).scriptError);
  EXPECT_TRUE(on(player_, SET_DIGITAL_DISTORT, {F(0.5f), F(101)}).scriptError);
  // Both refused calls, with 1.5 and with 101, sent nothing.
  EXPECT_EQ(level_->commands().size(), seen + 1);

  ScrString_Set(&origin_->targetname, str("portal_a"));
  ASSERT_FALSE(on(origin_, ENABLE_PORTAL_GROUP, {I(1)}).scriptError);
  sent = level_->commands();
  // The command names the group by the number of the interned string and not by its text. Client
  // number -1 means that it is not meant for one client.
  EXPECT_EQ(sent.back().text, "enablepg " + std::to_string(origin_->targetname) + " 1");
  EXPECT_EQ(sent.back().clientNum, -1);
}

TEST_F(WorldBuiltins, TurretFieldsOfViewGoToTheUserOfATurretWithItsOwnView) {
  GameEntity* turret = level_->spawn("script_model");
  // The turret's record has to exist before its fields of view can be asked for; a plain model has
  // none.
  ASSERT_TRUE(Turret_InitRecord(turret, nullptr));
  turret->weapon = 1;
  struct Case {
    const char* what;
    const GameEntity* self;
    int32_t weaponClass;
    uint8_t ownView;
    bool user;
    std::vector<A> args;
    std::vector<ServerCommandRecord> sent;
    // Rows that expect success can leave this out.
    bool error = false;
  };
  GameEntity* const t = turret;
  // The first row is the one that sends. The others change one condition of it or the argument
  // count. A missing view or user is passed over silently, while a wrong weapon, entity or
  // argument count is an error.
  const std::vector<Case> cases = {
      {"its own view and a user", t, WEAPCLASS_TURRET, 1, true, {F(40)}, {{player_->number, "set_turret_fov 40.000000"}}},
      {"no view of its own", t, WEAPCLASS_TURRET, 0, true, {F(40)}, {}},
      {"nobody uses it", t, WEAPCLASS_TURRET, 1, false, {F(40)}, {}},
      {"no turret weapon", t, WEAPCLASS_RIFLE, 1, true, {F(40)}, {}, true},
      {"no turret", origin_, WEAPCLASS_TURRET, 1, true, {F(40)}, {}, true},
      {"two arguments", t, WEAPCLASS_TURRET, 1, true, {F(40), F(1)}, {}, true},
      {"no argument", t, WEAPCLASS_TURRET, 1, true, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both weapon fields are written anew for every row, because the table keeps the values of the
    // row before.
    BgTest_SetWeaponIntField(1, WEAPON_FIELD_WEAPON_CLASS, c.weaponClass);
    BgTest_SetWeaponByteField(1, WEAPON_FIELD_HAS_TURRET_VIEW, c.ownView);
    // The handle is cleared first, so that a row without a user does not inherit the player from
    // an earlier row.
    turret->turretOwner = 0;
    if (c.user) EntHandle_SetEnt(&turret->turretOwner, player_);
    const size_t seen = level_->commands().size();
    EXPECT_EQ(on(c.self, SET_TURRET_FOV, c.args).scriptError, c.error);
    const std::vector<ServerCommandRecord> all = level_->commands();
    // This must stop the test on a mismatch, since the loop below reads entries from seen onward.
    ASSERT_EQ(all.size(), seen + c.sent.size());
    for (size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(all[seen + i].clientNum, c.sent[i].clientNum);
      EXPECT_EQ(all[seen + i].text, c.sent[i].text);
    }
  }
  // Drops the handle to the player before the level is taken down.
  turret->turretOwner = 0;
}

TEST_F(WorldBuiltins, ScriptedViewModelAnimationsRefuse40AndClearWith0) {
  // A value set by hand, so the check after the refusal can tell a kept index from a cleared one.
  player_->client->ps.scriptedAnimIndex = 7;
  EXPECT_TRUE(on(player_, PLAY_SCRIPTED_VIEWMODEL_ANIM, {I(40)}).scriptError);
  EXPECT_EQ(player_->client->ps.scriptedAnimIndex, 7);
  // The index is in range, but this level has no table with an animation for it.
  EXPECT_TRUE(on(player_, PLAY_SCRIPTED_VIEWMODEL_ANIM, {I(3)}).scriptError) << "no table names animation 3";
  // Index 0 needs no table entry; it stops whatever was set.
  ASSERT_FALSE(on(player_, PLAY_SCRIPTED_VIEWMODEL_ANIM, {I(0)}).scriptError);
  EXPECT_EQ(player_->client->ps.scriptedAnimIndex, 0);
  EXPECT_TRUE(on(player_, SET_NEXT_SCRIPTED_VIEWMODEL_ANIM, {I(40)}).scriptError);
  EXPECT_TRUE(on(player_, SET_SCRIPTED_VIEWMODEL_ANIM_FRACTION, {F(0.5f)}).scriptError) << "none plays";
  EXPECT_TRUE(on(player_, SET_SCRIPTED_VIEWMODEL_ANIM_FRACTION, {F(1.5f)}).scriptError);
}

// ---- links, view limits, projections ----

TEST_F(WorldBuiltins, BlendedLinkTimesStretchByTheSlackOrAreRefused) {
  GameEntity* seat = level_->spawn("script_origin");
  struct Case {
    float time, accel, decel;
    bool refused;
    // The blend time expected in the link record; it means nothing for a refused row.
    float stored;
  };
  // In the first row the eases take 1 + 0.5 = 1.5 seconds of a blend of 1 second, so a longer time
  // is stored. Eases of 3 seconds for 1 second are too much and refused. Eases that fit, 1 second
  // out of 2, leave the time as given. A negative time or ease is refused.
  const Case cases[] = {
      {1, 1, 0.5f, false, 2.0000005f}, {1, 2, 1, true, 0}, {2, 0.5f, 0.5f, false, 2}, {-1, 0, 0, true, 0},
      {1, 0, -0.5f, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accel);
    // Every row starts unlinked and with an empty link record, so that a refused row can be
    // checked for having left no link behind.
    G_EntUnlink(player_);
    player_->client->link = GClientLinkRecord{};
    // Flags of an earlier link. The new link must replace them, which the comparison with
    // LINK_FREE_VIEW alone shows.
    player_->client->ps.linkFlags = LINK_VIEW_FOLLOWS | LINK_KEEP_VELOCITY;
    const BuiltinResult r = on(player_, PLAYER_LINK_TO_BLEND_TIMED, {E(seat), S(""), F(c.time), F(c.accel), F(c.decel)});
    EXPECT_EQ(r.scriptError, c.refused);
    if (c.refused) {
      EXPECT_EQ(player_->tagInfo, nullptr);
      EXPECT_EQ(player_->client->link.blendActive, 0);
      continue;
    }
    const GClientLinkRecord& link = player_->client->link;
    EXPECT_FLOAT_EQ(link.blendTime, c.stored);
    EXPECT_EQ(link.blendActive, 1);
    EXPECT_FLOAT_EQ(link.blendStart, 1.0f) << "level seconds";
    EXPECT_EQ(link.styleA, 1);
    EXPECT_EQ(link.styleC, 1);
    EXPECT_FLOAT_EQ(link.viewFraction, 1.0f);
    EXPECT_EQ(player_->client->ps.linkFlags, LINK_FREE_VIEW);
    ASSERT_NE(player_->tagInfo, nullptr);
    EXPECT_EQ(player_->tagInfo->blend, 1);
    // The stored orientation is a unit quaternion: its squares add up to 1.
    EXPECT_FLOAT_EQ(link.blendOrientation[0] * link.blendOrientation[0] + link.blendOrientation[1] * link.blendOrientation[1] +
                        link.blendOrientation[2] * link.blendOrientation[2] + link.blendOrientation[3] * link.blendOrientation[3],
                    1.0f);
  }
  // Defaults: one second, no easing; a linked player takes the flag methods.
  G_EntUnlink(player_);
  ASSERT_FALSE(on(player_, PLAYER_LINK_TO_BLEND_TIMED, {E(seat)}).scriptError);
  EXPECT_FLOAT_EQ(player_->client->link.blendTime, 1.0f);
  for (uint32_t id : {SET_LINK_FLAG20, SET_LINK_FLAG80, SET_LINK_FLAG100}) on(player_, id);
  // The flag methods add their bits to what the link itself set. The next two calls remove 0x80
  // and add 0x40 without touching the others.
  EXPECT_EQ(player_->client->ps.linkFlags, LINK_FREE_VIEW | 0x20 | 0x80 | 0x100);
  on(player_, CLEAR_LINK_FLAG80);
  on(player_, SET_LINK_FLAG40, {I(1)});
  EXPECT_EQ(player_->client->ps.linkFlags, LINK_FREE_VIEW | 0x20 | 0x40 | 0x100);
  EXPECT_TRUE(on(player_, SET_LINK_FLAG8, {I(1)}).scriptError) << "the link's view does not follow it";
  // SET_LINK_FLAG8 needs this bit, which the blended link removed; with it the same call is
  // accepted.
  player_->client->ps.linkFlags |= LINK_VIEW_FOLLOWS;
  ASSERT_FALSE(on(player_, SET_LINK_FLAG8, {I(1)}).scriptError);
  ASSERT_FALSE(on(player_, SET_LINK_STYLE_D, {I(5)}).scriptError);
  // The argument 5 is stored as 1, so the field holds yes or no and not the number.
  EXPECT_EQ(player_->client->link.styleD, 1);
  G_EntUnlink(player_);
  EXPECT_TRUE(on(player_, SET_LINK_FLAG20).scriptError) << "not linked";
}

TEST_F(WorldBuiltins, ViewArcBlendsClampTheirArcsAndWaitForABlendedLink) {
  GClientViewClamp& clamp = player_->client->viewClamp;
  EXPECT_TRUE(on(player_, LERP_VIEW_ANGLE_CLAMP, {F(1), F(0), F(0), F(30), F(30), F(30), F(30)}).scriptError)
      << "no link limits the view";
  // Stands in for a real link: this movement type is enough for the view to count as limited.
  player_->client->ps.pmType = PM_NORMAL_LINKED;
  // Puts the limits at their full range, the starting point that the check on limits[2] reads back
  // as 180.
  G_ResetViewClampBlend(&clamp);
  // After time and eases come four arcs. They are stored in the order first, third, second,
  // fourth, with the first and third negated: 200, 45, 10 and -300 become -180, -10, 45 and -180.
  ASSERT_FALSE(on(player_, LERP_VIEW_ANGLE_CLAMP, {F(1), F(1), F(0.5f), F(200), F(45), F(10), F(-300)}).scriptError);
  EXPECT_FLOAT_EQ(clamp.goalLimits[0], -180.0f) << "a right arc of 200 is held to 180 and stored negated";
  EXPECT_FLOAT_EQ(clamp.goalLimits[1], -10.0f);
  EXPECT_FLOAT_EQ(clamp.goalLimits[2], 45.0f);
  EXPECT_FLOAT_EQ(clamp.goalLimits[3], -180.0f);
  EXPECT_FLOAT_EQ(clamp.limits[2], 180.0f) << "the blend starts from the limits before";
  // The same stretching as for blended links: eases of 1.5 seconds do not fit into 1 second.
  EXPECT_FLOAT_EQ(player_->client->link.arcBlendTime, 2.0000005f);
  // While the link leaves the view free, a new arc blend is refused and the goal of the last one
  // stays.
  player_->client->ps.linkFlags |= LINK_FREE_VIEW;
  EXPECT_TRUE(on(player_, LERP_VIEW_ANGLE_CLAMP, {F(1), F(0), F(0), F(30), F(30), F(30), F(30)}).scriptError);
  EXPECT_FLOAT_EQ(clamp.goalLimits[2], 45.0f);

  GClientLinkRecord& link = player_->client->link;
  // These arcs change places in the same way but keep their sign, and are held between 0 and 180:
  // 10, 20, 200 and -5 become 10, 180, 20 and 0.
  ASSERT_FALSE(on(player_, SET_VIEW_ARCS_SECONDARY, {F(10), F(20), F(200), F(-5)}).scriptError);
  EXPECT_FLOAT_EQ(link.secondaryArcs[0], 10.0f);
  EXPECT_FLOAT_EQ(link.secondaryArcs[1], 180.0f);
  EXPECT_FLOAT_EQ(link.secondaryArcs[2], 20.0f);
  EXPECT_FLOAT_EQ(link.secondaryArcs[3], 0.0f);
  EXPECT_FLOAT_EQ(link.secondaryArcsCurrent[1], 180.0f);
  // With a fifth argument of 0 only the goal arcs change. Without it, as in the call before, the
  // current copies are set at once.
  ASSERT_FALSE(on(player_, SET_VIEW_ARCS_SECONDARY, {F(1), F(2), F(3), F(4), I(0)}).scriptError);
  EXPECT_FLOAT_EQ(link.secondaryArcs[0], 1.0f);
  EXPECT_FLOAT_EQ(link.secondaryArcsCurrent[0], 10.0f) << "the current copies wait";
}

TEST_F(WorldBuiltins, MotionOffsetsKeepWhatTheyStoredBeforeARefusal) {
  player_->client->ps.pmType = PM_NORMAL_LINKED;
  GClientLinkRecord& link = player_->client->link;
  // Given the amplitude alone, the method fills in 3.2 for the period and 1.6 for the step.
  ASSERT_FALSE(on(player_, ENABLE_PLAYER_MOTION_OFFSETS, {F(4)}).scriptError);
  EXPECT_FLOAT_EQ(link.motionPeriod, 3.2f);
  EXPECT_FLOAT_EQ(link.motionPeriodStep, 1.6f);
  ASSERT_FALSE(on(player_, DISABLE_PLAYER_MOTION_OFFSETS, {F(0)}).scriptError);
  EXPECT_EQ(player_->client->flags3 & 0x400000u, 0u);
  // The call fails at its third value, but by then the flag, the amplitude 7 and the period 1 are
  // stored; the step keeps 1.6. A script error here does not mean that nothing changed.
  EXPECT_TRUE(on(player_, ENABLE_PLAYER_MOTION_OFFSETS, {F(7), F(1), F(2)}).scriptError);
  EXPECT_EQ(player_->client->flags3 & 0x400000u, 0x400000u);
  EXPECT_FLOAT_EQ(link.motionAmplitude, 7.0f);
  EXPECT_FLOAT_EQ(link.motionPeriod, 1.0f);
  EXPECT_FLOAT_EQ(link.motionPeriodStep, 1.6f);
  // With this value in the pair the call is refused before anything is stored, so the amplitude
  // stays 7 and does not become 9.
  link.motionTestPair[1] = 171.0f;
  EXPECT_TRUE(on(player_, ENABLE_PLAYER_MOTION_OFFSETS, {F(9)}).scriptError);
  EXPECT_FLOAT_EQ(link.motionAmplitude, 7.0f);
}

TEST_F(WorldBuiltins, ScreenPositionsStayOnTheVirtualScreen) {
  // The view origin's bob reads the movement dvars.
  BG_RegisterDvars();
  float eye[3];
  // The test points are built from the same eye position that the player's view uses, so no eye
  // height has to be assumed.
  BG_GetPlayerViewOrigin(nullptr, &player_->client->ps, eye, G_GetLevel()->time);
  // fov 90: a point 100 ahead shows at x = 3.2 x its offset to the right.
  auto at = [&](float right, float up) { return V(eye[0] + 100.0f, eye[1] - right * 100.0f / 320.0f, eye[2] + up); };
  BuiltinResult r = on(player_, WORLD_POINT_TO_SCREEN_POS, {at(319, 0), F(90)});
  ASSERT_EQ(r.type, VAR_VECTOR);
  EXPECT_NEAR(r.vector[0], 319.0f, 0.01f);
  // The screen reaches 320 to each side of its centre, so 321 is just outside and gives undefined.
  EXPECT_EQ(on(player_, WORLD_POINT_TO_SCREEN_POS, {at(321, 0), F(90)}).type, VAR_UNDEFINED);
  // The height is passed in world units and not divided like the side offset: 50 * 3.2 = 160.
  r = on(player_, WORLD_POINT_TO_SCREEN_POS, {at(0, 50), F(90)});
  EXPECT_NEAR(r.vector[1], -160.0f, 0.01f) << "up is toward the top";
  // A point behind the eye has no screen position, although it lies straight on the view axis.
  EXPECT_EQ(on(player_, WORLD_POINT_TO_SCREEN_POS, {V(eye[0] - 100, eye[1], eye[2]), F(90)}).type, VAR_UNDEFINED);
  Dvar_RegisterBool("wideScreen", true, 0);
  // The same point that was refused above now fits, because the wide screen reaches further to the
  // sides.
  EXPECT_EQ(on(player_, WORLD_POINT_TO_SCREEN_POS, {at(321, 0), F(90)}).type, VAR_VECTOR);

  // A point beyond the edge is moved to the border: 406.5 is 20, the margin passed in, less than
  // 426.5. The result depends on the wide screen set above.
  r = on(player_, WORLD_POINT_TO_SCREEN_POS_SAFE, {at(500, 0), F(90), F(20)});
  ASSERT_EQ(r.type, VAR_VECTOR);
  EXPECT_NEAR(r.vector[0], 406.5f, 0.01f) << "clipped to the screen less the margin";
  // A last argument of 0 turns the clipping off, so the same point is now simply off the screen.
  EXPECT_EQ(on(player_, WORLD_POINT_TO_SCREEN_POS_SAFE, {at(500, 0), F(90), F(20), I(0)}).type, VAR_UNDEFINED);
  // The point shows 10 to the right of the centre, so a radius of 10.5 holds it and 9.5 does not.
  EXPECT_EQ(on(player_, WORLD_POINT_IN_RETICLE, {at(10, 0), F(90), F(10.5f)}).intValue, 1);
  EXPECT_EQ(on(player_, WORLD_POINT_IN_RETICLE, {at(10, 0), F(90), F(9.5f)}).intValue, 0);
  // The box is given by its full width: 20.5 reaches 10.25 to each side and holds the point at 10,
  // while 19.5 reaches 9.75 and does not.
  EXPECT_EQ(on(player_, WORLD_POINT_IN_RETICLE_BOX, {at(10, 0), F(90), F(20.5f), F(1)}).intValue, 1);
  EXPECT_EQ(on(player_, WORLD_POINT_IN_RETICLE_BOX, {at(10, 0), F(90), F(19.5f), F(1)}).intValue, 0);
}

TEST_F(WorldBuiltins, PlayerReferencesAnswerTheStatesFields) {
  player_->client->ps.velocity[1] = 25.0f;
  EXPECT_FLOAT_EQ(on(player_, GET_PLAYER_VELOCITY).vector[1], 25.0f);
  player_->client->ps.linkedEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  // No linked entity is an ordinary answer, undefined, and not an error; a surplus argument is
  // one.
  EXPECT_EQ(on(player_, GET_PLAYER_REF_ENTITY).type, VAR_UNDEFINED);
  player_->client->ps.linkedEntityNum = origin_->number;
  const BuiltinResult r = on(player_, GET_PLAYER_REF_ENTITY);
  EXPECT_EQ(r.type, VAR_POINTER);
  EXPECT_EQ(r.entnum, origin_->number);
  EXPECT_TRUE(on(player_, GET_PLAYER_REF_ENTITY, {I(1)}).scriptError);
  ASSERT_FALSE(on(player_, SET_STREAMING_ORIGIN, {V(1, 2, 3)}).scriptError);
  EXPECT_EQ(player_->client->link.streamingOriginSet, 1);
  EXPECT_FLOAT_EQ(player_->client->link.streamingOrigin[2], 3.0f);
  ASSERT_FALSE(on(player_, CLEAR_STREAMING_ORIGIN).scriptError);
  // Clearing is checked through the flag, which tells whether the stored position counts.
  EXPECT_EQ(player_->client->link.streamingOriginSet, 0);
}

// ---- profile, action slots, menus ----

class ProfileBuiltins : public WorldBuiltins {
 protected:
  void SetUp() override {
    WorldBuiltins::SetUp();
    // The local server's row; the player of this level is no local client
    // of a running client, so his values are the global record's.
    SV_InstallProfileHooks();
    // The global record outlives the level, so it is copied here and written back in TearDown.
    saved_ = *GamerProfile_GetGlobal();
  }
  void TearDown() override {
    *GamerProfile_GetGlobal() = saved_;
    // The hooks are removed before the level they serve is taken down.
    G_SetProfileHooks(nullptr);
    WorldBuiltins::TearDown();
  }
  GamerProfile saved_{};
};

TEST_F(ProfileBuiltins, ProfileValuesGoByTheFieldsType) {
  GamerProfile& global = *GamerProfile_GetGlobal();
  ASSERT_FALSE(on(player_, SET_PROFILE_DATA, {S("cheatPoints"), I(-7)}).scriptError);
  // A signed field keeps a negative value.
  EXPECT_EQ(global.cheatPoints, -7);
  EXPECT_EQ(on(player_, GET_PROFILE_DATA, {S("cheatPoints")}).intValue, -7);
  ASSERT_FALSE(on(player_, SET_PROFILE_DATA, {S("highestMission"), I(0x1FF)}).scriptError);
  // 0x1FF is 511 and does not fit into the byte-sized field; 0xFF, or 255, is left, without an
  // error.
  EXPECT_EQ(on(player_, GET_PROFILE_DATA, {S("highestMission")}).intValue, 0xFF) << "the low 8 bits";
  ASSERT_FALSE(on(player_, SET_PROFILE_DATA, {S("autoAim"), I(5)}).scriptError);
  // The field is a yes or no: 5 is stored as 1.
  EXPECT_EQ(on(player_, GET_PROFILE_DATA, {S("autoAim")}).intValue, 1);
  ASSERT_FALSE(on(player_, SET_PROFILE_DATA, {S("viewSensitivity"), F(2.5f)}).scriptError);
  EXPECT_FLOAT_EQ(on(player_, GET_PROFILE_DATA, {S("viewSensitivity")}).floatValue, 2.5f);
  ASSERT_FALSE(on(player_, SET_PROFILE_DATA, {S("gpadSticksConfig"), S("southpaw")}).scriptError);
  EXPECT_EQ(on(player_, GET_PROFILE_DATA, {S("gpadSticksConfig")}).text, "southpaw");
  EXPECT_TRUE(on(player_, SET_PROFILE_DATA, {S("noSuchField"), I(1)}).scriptError);
  EXPECT_TRUE(on(player_, GET_PROFILE_DATA, {S("noSuchField")}).scriptError);
  // The name is valid, but the entity is no player.
  EXPECT_TRUE(on(origin_, GET_PROFILE_DATA, {S("cheatPoints")}).scriptError);
}

TEST_F(ProfileBuiltins, AByteSetIsWrittenOneBitInsideTheField) {
  // "sp_mpGearUnlocks" holds 4 bytes: bits 0 to 31.
  const int32_t row = GamerProfile_GetDataIndexByName("sp_mpGearUnlocks");
  ASSERT_GE(row, 0);
  // The field is reached through its offset in the record, to check the raw bytes and not what the
  // getter makes of them.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(GamerProfile_GetGlobal()) + GamerProfile_GetField(row)->offset;
  std::memset(bytes, 0, 4);
  bytes[0] = 0x1;
  // Bit 9 is bit 1 of byte 1 (9 / 8 = 1, remainder 1), which makes that byte 0x2. The value is
  // passed as the text "1" or "0".
  ASSERT_FALSE(on(player_, SET_PROFILE_DATA, {S("sp_mpGearUnlocks"), I(9), S("1")}).scriptError);
  EXPECT_EQ(bytes[1], 0x2);
  EXPECT_EQ(bytes[0], 0x1) << "the other bits stay";
  EXPECT_EQ(on(player_, GET_PROFILE_DATA, {S("sp_mpGearUnlocks"), I(9)}).text, "1");
  // Bit 8 is the neighbour in the same byte and must still read as clear.
  EXPECT_EQ(on(player_, GET_PROFILE_DATA, {S("sp_mpGearUnlocks"), I(8)}).text, "0");
  ASSERT_FALSE(on(player_, SET_PROFILE_DATA, {S("sp_mpGearUnlocks"), I(0), S("0")}).scriptError);
  EXPECT_EQ(bytes[0], 0x0);
  // Eight bytes are kept although the field has four: bit 32 would fall into byte 4, the first one
  // behind the field, and the comparison would show it.
  const uint8_t after[8] = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]};
  for (int32_t index : {32, -1, 1000000}) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(on(player_, SET_PROFILE_DATA, {S("sp_mpGearUnlocks"), I(index), S("1")}).scriptError);
    EXPECT_EQ(std::memcmp(bytes, after, sizeof(after)), 0) << "nothing is written";
  }
  EXPECT_TRUE(on(player_, SET_PROFILE_DATA, {S("sp_mpGearUnlocks"), I(3)}).scriptError) << "the text is missing";
  EXPECT_TRUE(on(player_, GET_PROFILE_DATA, {S("sp_mpGearUnlocks")}).scriptError) << "raw bytes are no text";
  EXPECT_TRUE(on(player_, GET_PROFILE_DATA, {S("sp_mpGearUnlocks"), I(32)}).scriptError);
}

TEST_F(ProfileBuiltins, ProfileFlagsAreOnlyALocalPlayersAndOnlyOneTo64) {
  EXPECT_TRUE(on(player_, GET_PROFILE_FLAG, {I(1)}).scriptError) << "not a local player";
  EXPECT_TRUE(on(player_, SET_PROFILE_FLAG, {I(1)}).scriptError);
  // The same row, with the player the local player of controller 0.
  static GProfileHooks local{};
  // Takes over the installed hooks and replaces two of them, so the rest still work as installed.
  // The table is static because the hooks point to it until TearDown removes them.
  local = *G_GetProfileHooks();
  local.isLocalClient = [](int32_t) { return true; };
  local.controllerForClient = [](int32_t) { return 0; };
  G_SetProfileHooks(&local);
  GamerProfile& profile = *GamerProfile_GetForController(0);
  // TearDown restores the global record alone, so the test puts this controller's profile back
  // itself at its end.
  const GamerProfile kept = profile;
  profile.intelBits[0] = profile.intelBits[1] = 0;
  struct Case {
    int32_t flag;
    uint32_t bits[2];  // after setting the flag on an empty set
  };
  // Flag n is bit n - 1, counted over two words: 32 is the top bit of the first word and 33 the
  // lowest bit of the second. The numbers 0, 65 and -1 match no bit.
  const std::vector<Case> cases = {
      {1, {0x1, 0}}, {32, {0x80000000u, 0}}, {33, {0, 0x1}}, {64, {0, 0x80000000u}},
      {0, {0, 0}}, {65, {0, 0}}, {-1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    profile.intelBits[0] = profile.intelBits[1] = 0;
    EXPECT_EQ(on(player_, GET_PROFILE_FLAG, {I(c.flag)}).intValue, 0);
    // A number outside 1 to 64 is ignored without a script error, so a script gets no sign that
    // nothing was stored.
    ASSERT_FALSE(on(player_, SET_PROFILE_FLAG, {I(c.flag)}).scriptError);
    EXPECT_EQ(profile.intelBits[0], c.bits[0]);
    EXPECT_EQ(profile.intelBits[1], c.bits[1]);
    const BuiltinResult r = on(player_, GET_PROFILE_FLAG, {I(c.flag)});
    ASSERT_FALSE(r.scriptError);
    EXPECT_EQ(r.intValue, c.bits[0] || c.bits[1] ? 1 : 0);
    // With every flag set, numbers outside 1..64 still read 0.
    profile.intelBits[0] = profile.intelBits[1] = 0xFFFFFFFFu;
    EXPECT_EQ(on(player_, GET_PROFILE_FLAG, {I(c.flag)}).intValue, c.bits[0] || c.bits[1] ? 1 : 0);
  }
  // Setting a flag never clears the others.
  profile.intelBits[0] = 0x10;
  profile.intelBits[1] = 0;
  ASSERT_FALSE(on(player_, SET_PROFILE_FLAG, {I(3)}).scriptError);
  // 0x10 is flag 5, and flag 3 adds 0x4, which gives 0x14.
  EXPECT_EQ(profile.intelBits[0], 0x14u);
  EXPECT_EQ(on(player_, GET_PROFILE_FLAG, {I(5)}).intValue, 1);
  EXPECT_EQ(on(player_, GET_PROFILE_FLAG, {I(4)}).intValue, 0);
  EXPECT_TRUE(on(origin_, GET_PROFILE_FLAG, {I(1)}).scriptError) << "no player";
  profile = kept;
}

TEST_F(ProfileBuiltins, ActionSlotIconsAreMaterialNamesListedWhileSpawning) {
  // There is no slot of this name, so even "none" is refused.
  EXPECT_TRUE(on(player_, SET_ACTION_SLOT_ICON, {S("actionslot5"), S("none")}).scriptError);
  G_GetLevel()->spawning = 1;
  ASSERT_FALSE(on(player_, SET_ACTION_SLOT_ICON, {S("actionslot2"), S("hud_icon_nvg")}).scriptError);
  G_GetLevel()->spawning = 0;
  // The slot names map to fixed places: "actionslot2" is entry 3 and "primaryoffhand", used below,
  // entry 0.
  const uint16_t icon = player_->client->actionSlotIcons[3];
  EXPECT_GT(icon, 0);
  EXPECT_EQ(level_->configstring(CS_MATERIALS + icon), "hud_icon_nvg");
  EXPECT_EQ(on(player_, GET_ACTION_SLOT_ICON, {S("actionslot2")}).text, "hud_icon_nvg");
  // After spawning a listed icon is found, a new one refused.
  ASSERT_FALSE(on(player_, SET_ACTION_SLOT_ICON, {S("primaryoffhand"), S("hud_icon_nvg")}).scriptError);
  EXPECT_EQ(player_->client->actionSlotIcons[0], icon);
  EXPECT_TRUE(on(player_, SET_ACTION_SLOT_ICON, {S("primaryoffhand"), S("hud_icon_new")}).scriptError);
  // A refused name leaves the slot's icon as it was, unlike the state icon of an entity, which is
  // cleared first.
  EXPECT_EQ(player_->client->actionSlotIcons[0], icon);
  ASSERT_FALSE(on(player_, SET_ACTION_SLOT_ICON, {S("actionslot2"), S("none")}).scriptError);
  // "none" is stored as index 0 and needs no listed material; reading the slot turns 0 back into
  // "none".
  EXPECT_EQ(player_->client->actionSlotIcons[3], 0);
  EXPECT_EQ(on(player_, GET_ACTION_SLOT_ICON, {S("actionslot2")}).text, "none");
  EXPECT_TRUE(on(player_, GET_ACTION_SLOT_ICON, {S("actionslot5")}).scriptError);
}

TEST_F(ProfileBuiltins, MenusOpenOnlyWhenTheirEventNameIsListed) {
  const size_t seen = level_->commands().size();
  EXPECT_TRUE(on(player_, LUI_OPEN_MENU, {IS("MENU_PAUSE")}).scriptError);
  EXPECT_TRUE(on(player_, LUI_OPEN_MENU).scriptError);
  EXPECT_EQ(level_->commands().size(), seen);
  // Asking for the index lists the name, and after that the same call is accepted.
  const int32_t index = G_LocalizedStringIndex("MENU_PAUSE");
  ASSERT_GT(index, 0);
  ASSERT_FALSE(on(player_, LUI_OPEN_MENU, {IS("MENU_PAUSE")}).scriptError);
  const std::vector<ServerCommandRecord> sent = level_->commands();
  ASSERT_EQ(sent.size(), seen + 1);
  // The client gets the index of the listed name and not the name itself.
  EXPECT_EQ(sent.back().text, "luiopenmenu " + std::to_string(index));
  EXPECT_EQ(sent.back().clientNum, player_->number);
}

}  // namespace
