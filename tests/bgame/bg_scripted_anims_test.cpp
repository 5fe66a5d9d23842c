// Scripted view-model animations and scripted weapon actions on the weapon
// tests' engine: .sva tables served through the core's lookups with their
// animations in the level zone, the registered animations as the database
// hands them over, and the weapon pass with the hooks the server game's
// start installed.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_states.h"
#include "core/print.h"

namespace {

// Positions in the weapon definition at which gun() writes its times with set<int32_t>(). The
// dual-wield time lies 300 past the single one.
constexpr uint32_t FIRE_TIME = 1640;
constexpr uint32_t DUAL_FIRE_TIME = FIRE_TIME + 300;
constexpr uint32_t RAISE_TIME = 1736;

using Rows = std::vector<std::vector<std::string>>;

// The print sink is a plain function pointer and cannot capture the fixture, so the lines it
// collects live in a function-local static that SetUp empties for each test.
std::vector<std::string>& printed() {
  static std::vector<std::string> lines;
  return lines;
}

// Blocks the anim list is made of; counted to see when a list is made.
std::deque<std::unique_ptr<uint64_t[]>>& blocks() {
  static std::deque<std::unique_ptr<uint64_t[]>> b;
  return b;
}
// Stands in for the level's allocator. The size is rounded up to whole 64-bit words, which keeps
// the list's pointers aligned: 20 bytes become (20 + 7) / 8 = 3 words. The trailing parentheses
// zero the block, and blocks() owns it until the next SetUp.
void* testAlloc(int32_t size) {
  blocks().emplace_back(new uint64_t[(static_cast<size_t>(size) + 7) / 8]());
  return blocks().back().get();
}

// Fixture that feeds both sources of scripted animations: .sva rows with level assets through
// anim() and sva(), and database records through loose(). command() then runs the weapon pass on
// the inherited ps_, so state carries over from one command to the next within a test.
class ScriptedAnimTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    loadDefaults({ASSET_TYPE_XANIM});
    // The reset comes before the blocks are freed, because the loaded list lies in one of them and
    // the entries point into it. It also makes the next load allocate a new list, which the tests
    // that count blocks depend on.
    BG_ResetScriptedViewmodelAnims();
    blocks().clear();
    printed().clear();
    Com_SetPrintSink([](int32_t, const char* text) { printed().push_back(text); });
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    BG_ResetScriptedViewmodelAnims();
    WeaponCombatTest::TearDown();
  }

  // An animation asset of the level zone: frames at 30 per second, with
  // scripted blend times (ms) when given.
  XAnim* anim(const char* name, uint16_t frames, const float* blend = nullptr) {
    XAnim* a = static_cast<XAnim*>(level_->makeRecord(ASSET_TYPE_XANIM, name, 0));
    a->numframes = frames;
    a->framerate = 30.0f;
    // The stored blend times are in milliseconds, unlike the .sva columns, which are in seconds.
    if (blend) a->scriptedViewmodel = keepBlend(blend);
    level_->addRecord(ASSET_TYPE_XANIM, a);
    return a;
  }
  // An animation record as the database hands it to the registration.
  XAnim* loose(const std::string& name, uint16_t frames, float blendIn, float blendOut) {
    // Both containers are deques because growing one at the end leaves its elements where they
    // are. The name pointer and the returned record therefore stay valid after later calls; a
    // growing vector could move them.
    names_.push_back(name);
    XAnim& a = loose_.emplace_back();
    a.name = names_.back().c_str();
    a.numframes = frames;
    a.framerate = 30.0f;
    const float blend[2] = {blendIn, blendOut};
    a.scriptedViewmodel = keepBlend(blend);
    return &a;
  }
  // Copies two floats, blend in and then blend out, into the raw bytes the asset field points to.
  // The fixture owns the copy, so the caller's array may be a local that goes away.
  uint8_t* keepBlend(const float* blend) {
    auto& bytes = blends_.emplace_back(new uint8_t[8]);
    std::memcpy(bytes.get(), blend, 8);
    return bytes.get();
  }
  // The map's .sva table.
  void sva(const char* map, Rows rows) {
    const std::string path = std::string("maps/scripted_viewmodel_anims/") + map + ".sva";
    // The content map holds a raw pointer, so tables_ must keep the table alive for as long as
    // lookups can reach it. The path is also added as a level asset, under the same string.
    tables_.push_back(std::make_unique<TestStringTable>(path.c_str(), std::move(rows)));
    WeaponTest_Content().tables[path] = tables_.back().get();
    level_->add(ASSET_TYPE_STRINGTABLE, path.c_str(), 0);
  }
  const ScriptedViewmodelAnim& entry(int32_t i) { return *BG_GetScriptedViewmodelAnim(i); }
  bool warned(const std::string& words) {
    for (const std::string& line : printed())
      if (line.find(words) != std::string::npos) return true;
    return false;
  }

  // One command of msec ms through the weapon pass; the events it queued.
  std::vector<uint32_t> command(int32_t msec = 50, uint8_t handler = PMOVE_HANDLER_SERVER) {
    // The Pmove and its locals are new for each command, while ps_ and time_ persist. The default
    // 50 ms gives a frametime of 0.05 s, and the command keeps asking for the weapon already held,
    // so no weapon change is requested by accident.
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = handler;
    pm.cmd.weapon = ps_.weapon;
    time_ += msec;
    pm.cmd.serverTime = time_;
    PmoveLocals pml{};
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    const int32_t before = ps_.eventSequence;
    PM_Weapon(&pm, &pml);
    std::vector<uint32_t> events;
    // The events are a ring indexed by the low bits of the sequence, which needs PS_EVENT_COUNT to
    // be a power of two. A command that queued more than that many would have overwritten its
    // oldest ones before they are read here.
    for (int32_t seq = before; seq < ps_.eventSequence; ++seq) events.push_back(ps_.events[seq & (PS_EVENT_COUNT - 1)].event);
    return events;
  }
  // The dual-wield time is half the single one, so a test can tell from the hand's timer which of
  // the two was used: a gun of 200 shows 100 when dual wielded. Raising takes 600 ms for every gun
  // made here.
  uint32_t gun(const char* name, int32_t fireTime) {
    WeaponDefBuilder& b = weapon(name).single();
    b.set<int32_t>(FIRE_TIME, fireTime).set<int32_t>(DUAL_FIRE_TIME, fireTime / 2).set<int32_t>(RAISE_TIME, 600);
    b.set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
    return registerWeapon(b);
  }
  const WeaponHandState& hand(int32_t h = 0) { return ps_.weaponHands[h]; }

  std::deque<std::unique_ptr<TestStringTable>> tables_;
  std::deque<std::unique_ptr<uint8_t[]>> blends_;
  std::deque<std::string> names_;
  std::deque<XAnim> loose_;
  int32_t time_ = 1000;
};

// ---------------------------------------------------------------------------
// The level's table
// ---------------------------------------------------------------------------

TEST_F(ScriptedAnimTest, AThreeColumnTableGivesEveryAnimationABlendOutOfZero) {
  anim("vm_wave", 30);
  anim("vm_point", 15);
  // The columns are index, animation name and blend in, in seconds, with blend out as an optional
  // fourth. The lengths checked below come from the frames: 30 at 30 per second last 1000 ms, and
  // 15 last 500.
  sva("three", {{"1", "vm_wave", "0.25"}, {"7", "vm_point", "0.0005"}});
  BG_LoadScriptedViewmodelAnims(testAlloc, "three");
  EXPECT_STREQ(entry(1).name, "vm_wave");
  EXPECT_EQ(entry(1).blendInMs, 250);
  EXPECT_EQ(entry(1).blendOutMs, 0);
  EXPECT_EQ(entry(1).lengthMs, 1000u);
  EXPECT_EQ(entry(7).blendInMs, 0) << "0.0005 s truncates to 0 ms";
  EXPECT_EQ(entry(7).lengthMs, 500u);
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_point"), 7);
  EXPECT_EQ(BG_GetScriptedAnimIndex("VM_POINT"), 0) << "names compare exactly";
  EXPECT_TRUE(BG_IsScriptedAnimValid(7));
  EXPECT_FALSE(BG_IsScriptedAnimValid(2));
  EXPECT_EQ(BG_GetScriptedAnimPartsByIndex(1)->name, std::string("vm_wave"));
  EXPECT_FLOAT_EQ(BG_GetScriptedAnimBlendTime(1, true), 0.25f);
  EXPECT_EQ(BG_GetScriptedAnimBlendTime(1, false), 0.0f);

  anim("vm_salute", 60);
  // Row 3 leaves the 16-bit range on both sides: -0.5 s would be -500 ms and ends at 0, while 70 s
  // would be 70000 ms and ends at 65535. Two rows may also name the same animation.
  sva("four", {{"2", "vm_salute", "0.1", "0.75"}, {"3", "vm_salute", "-0.5", "70"}});
  BG_LoadScriptedViewmodelAnims(testAlloc, "four");
  EXPECT_EQ(entry(1).anim, nullptr) << "a load starts from an empty table";
  EXPECT_EQ(entry(2).blendOutMs, 750);
  // Times the 16-bit fields cannot hold end at their edges.
  EXPECT_EQ(entry(3).blendInMs, 0);
  EXPECT_EQ(entry(3).blendOutMs, 65535);
  // Both loads above ran since SetUp emptied the blocks, so a single block means the second load
  // reused the list of the first.
  EXPECT_EQ(blocks().size(), 1u) << "the anim list is made once and kept";
}

TEST_F(ScriptedAnimTest, ALaterRowWinsItsIndexWhileEachRowBindsItsOwnListEntry) {
  anim("vm_first", 30);
  anim("vm_second", 45);
  sva("dupes", {{"3", "vm_first", "0.1", "0.2"}, {"3", "vm_second", "0.3", "0.4"}});
  BG_LoadScriptedViewmodelAnims(testAlloc, "dupes");
  EXPECT_STREQ(entry(3).name, "vm_second");
  EXPECT_EQ(entry(3).blendInMs, 300);
  EXPECT_EQ(entry(3).lengthMs, 1500u);
  ASSERT_NE(entry(3).anim, nullptr);
  const XAnims* list = reinterpret_cast<const XAnims*>(blocks().front().get());
  EXPECT_STREQ(list->name, SCRIPTED_VIEWMODEL_ANIM_LIST_NAME);
  EXPECT_EQ(list->size, 40u);
  // The list is filled by row order and not by the index column, so the second row points at entry
  // 1 although its index is 3. The first row's animation stays in the list with no index leading
  // to it.
  EXPECT_EQ(entry(3).anim, &list->entries[1]);
  EXPECT_STREQ(list->entries[0].u.parts->name, "vm_first");
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_first"), 0) << "its entry went to the later row";
}

TEST_F(ScriptedAnimTest, NoTableOrAnEmptyOneMakesNoList) {
  BG_LoadScriptedViewmodelAnims(testAlloc, "absent");
  sva("empty", {});
  BG_LoadScriptedViewmodelAnims(testAlloc, "empty");
  EXPECT_TRUE(blocks().empty());
  for (int32_t i = 0; i < SCRIPTED_VIEWMODEL_ANIM_COUNT; ++i) EXPECT_EQ(entry(i).anim, nullptr);
  EXPECT_EQ(BG_GetScriptedAnimIndex(""), 0);
}

TEST_F(ScriptedAnimTest, IndicesOutsideTheTableAndRowsPastTheFortiethAreSkippedWithAWarning) {
  anim("vm_ok", 30);
  anim("vm_far", 30);
  // 40 is the first index past the last valid one, 39, and 999999999999 does not fit in 32 bits.
  // The good row comes last to show that a refused row does not end the load.
  sva("bad_index", {{"40", "vm_far", "0.1"}, {"-1", "vm_far", "0.1"}, {"999999999999", "vm_far", "0.1"},
                    {"5", "vm_ok", "0.2"}});
  BG_LoadScriptedViewmodelAnims(testAlloc, "bad_index");
  EXPECT_TRUE(warned("maps/scripted_viewmodel_anims/bad_index.sva"));
  EXPECT_TRUE(warned("'40'"));
  EXPECT_STREQ(entry(5).name, "vm_ok");
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_far"), 0);
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_ok"), 5) << "the table behind the entries is intact";

  printed().clear();
  Rows rows;
  // The first forty rows fill every index with vm_ok. Rows 40 to 44 wrap round to indices 0 to 4
  // with vm_far, and since a later row wins its index, they would show up there if they were read.
  for (int32_t r = 0; r < 45; ++r) rows.push_back({std::to_string(r % 40), r < 40 ? "vm_ok" : "vm_far", "0.1"});
  sva("long", rows);
  BG_LoadScriptedViewmodelAnims(testAlloc, "long");
  EXPECT_TRUE(warned("maps/scripted_viewmodel_anims/long.sva"));
  for (int32_t i = 0; i < 40; ++i) EXPECT_STREQ(entry(i).name, "vm_ok") << i;
}

// ---------------------------------------------------------------------------
// The registered animations
// ---------------------------------------------------------------------------

TEST_F(ScriptedAnimTest, ARegisteredAssetOfTheSameNameReplacesTheFirst) {
  // With this dvar set the lookups answer from the registered animations and not from the level's
  // table. Registered indices start at 1, which leaves 0 free to mean that no animation was found.
  Dvar_SetBool(bg_dvars.use_new_sva_system, true);
  BG_RegisterScriptedAnimParts(loose("vm_door", 30, 100.0f, 200.0f));
  BG_RegisterScriptedAnimParts(loose("vm_lever", 15, 50.0f, 50.0f));
  XAnim plain{};
  plain.name = "vm_plain";
  BG_RegisterScriptedAnimParts(&plain);
  EXPECT_EQ(BG_GetRegisteredScriptedAnimCount(), 2) << "an animation without blend times takes no part";
  XAnim* second = loose("vm_door", 60, 300.0f, 400.0f);
  BG_RegisterScriptedAnimParts(second);
  EXPECT_EQ(BG_GetRegisteredScriptedAnimCount(), 2);
  // The replacement keeps the place of the entry it replaces, so an index a player already holds
  // still names the same animation, now with the new length and blend times.
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_door"), 1);
  EXPECT_EQ(BG_GetScriptedAnimPartsByIndex(1), second);
  EXPECT_FLOAT_EQ(BG_GetScriptedAnimBlendTime(1, true), 0.3f);
  EXPECT_FLOAT_EQ(BG_GetScriptedAnimBlendTime(1, false), 0.4f);
  ps_.scriptedAnimIndex = 1;
  // 60 frames at 30 per second last 2000 ms, and the duration adds 50 ms to that.
  EXPECT_EQ(BG_GetScriptedAnimDuration(&ps_), 2050);
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_lever"), 2);
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_gate"), 0);
  EXPECT_FALSE(BG_IsScriptedAnimValid(3));
}

TEST_F(ScriptedAnimTest, AssetsPastTheFortiethAreSkippedWithAWarningNamingThem) {
  Dvar_SetBool(bg_dvars.use_new_sva_system, true);
  // vm_0 to vm_39 take the indices 1 to 40, so the last two of the 42 are refused, each with its
  // own warning.
  for (int32_t i = 0; i < 42; ++i) BG_RegisterScriptedAnimParts(loose("vm_" + std::to_string(i), 30, 0.0f, 0.0f));
  EXPECT_EQ(BG_GetRegisteredScriptedAnimCount(), SCRIPTED_VIEWMODEL_ANIM_COUNT);
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_39"), 40);
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_40"), 0);
  EXPECT_TRUE(warned("'vm_40'"));
  EXPECT_TRUE(warned("'vm_41'"));
  // A full table still takes a replacement.
  XAnim* again = loose("vm_0", 90, 0.0f, 0.0f);
  BG_RegisterScriptedAnimParts(again);
  EXPECT_EQ(BG_GetScriptedAnimPartsByIndex(1), again);
}

// ---------------------------------------------------------------------------
// Playing in the weapon pass
// ---------------------------------------------------------------------------

TEST_F(ScriptedAnimTest, ASecondLongAnimationHoldsHandZeroFor1050MsAndHalfProgressLeaves525) {
  anim("vm_look", 30);
  sva("play", {{"1", "vm_look", "0.1", "0.1"}});
  BG_LoadScriptedViewmodelAnims(testAlloc, "play");
  hold(gun("rifle", 100));
  EXPECT_FALSE(BG_SetScriptedViewmodelAnim(&ps_, 40));
  EXPECT_FALSE(BG_SetScriptedViewmodelAnim(&ps_, 2)) << "names no animation";
  ASSERT_TRUE(BG_SetScriptedViewmodelAnim(&ps_, 1));
  // Setting the animation only leaves a request in the player state. The hand enters the scripted
  // state in the next command, and until then there is no running time to move.
  EXPECT_FALSE(BG_SetScriptedViewmodelAnimProgress(&ps_, 0.5f)) << "nothing plays yet";

  command();
  EXPECT_EQ(hand().weaponState, WS_SCRIPTED_ANIM);
  EXPECT_EQ(hand().weaponTime, 1050);
  EXPECT_EQ(hand().weaponAnim & WEAPON_ANIM_MASK, WEAPON_ANIM_SCRIPTED);
  EXPECT_FALSE(BG_SetScriptedViewmodelAnimProgress(&ps_, 1.5f));
  // The toggle bit sits beside the animation number in the same field. Flipping it makes a restart
  // visible even though the number stays the same.
  const uint32_t toggle = hand().weaponAnim & WEAPON_ANIM_TOGGLE;
  ASSERT_TRUE(BG_SetScriptedViewmodelAnimProgress(&ps_, 0.5f));
  EXPECT_EQ(hand().weaponTime, 525);
  EXPECT_NE(hand().weaponAnim & WEAPON_ANIM_TOGGLE, toggle) << "the animation restarts";

  // The client's prediction holds the state; the server's pass ends it.
  for (int32_t i = 0; i < 11; ++i) command(50, PMOVE_HANDLER_CLIENT);
  EXPECT_EQ(hand().weaponState, WS_SCRIPTED_ANIM);
  // The client's commands have used up the timer, so it is put back for the server's turn. Ten
  // commands then leave 25 ms, and the eleventh ends the state and clears the index.
  ps_.weaponHands[0].weaponTime = 525;
  for (int32_t i = 0; i < 10; ++i) command();
  EXPECT_EQ(hand().weaponState, WS_SCRIPTED_ANIM);
  command();
  EXPECT_EQ(hand().weaponState, WS_READY);
  EXPECT_EQ(ps_.scriptedAnimIndex, 0);
}

// ---------------------------------------------------------------------------
// Scripted weapon actions
// ---------------------------------------------------------------------------

TEST_F(ScriptedAnimTest, ARaiseActionPlaysWithTheScriptedWeaponAndGivesThePreviousOneBack) {
  const uint32_t held = gun("pistol", 100);
  const uint32_t scripted = gun("launcher", 100);
  hold(held);
  // The player carries the scripted weapon in a second slot besides the one in hand.
  ps_.heldWeapons[1] = scripted;
  EXPECT_FALSE(BG_StartScriptedWeaponAction(&ps_, scripted, "wave"));
  ASSERT_TRUE(BG_StartScriptedWeaponAction(&ps_, scripted, "raise"));
  EXPECT_EQ(command(), std::vector<uint32_t>{EV_RAISE_WEAPON});
  EXPECT_EQ(hand().weaponState, WS_RAISING);
  EXPECT_EQ(hand().weaponTime, 600);
  EXPECT_EQ(hand().weaponAnim & WEAPON_ANIM_MASK, 18u);
  EXPECT_EQ(ps_.weapon, scripted);
  // The first command started the 600 ms raise. Eleven more take off 550, so the scripted weapon
  // is still in hand, and the twelfth brings the previous one back.
  for (int32_t i = 0; i < 11; ++i) command();
  EXPECT_EQ(ps_.weapon, scripted);
  command();
  EXPECT_EQ(ps_.weapon, held);
  EXPECT_EQ(ps_.weaponFlags & WF_SCRIPTED_ACTION, 0u);
  EXPECT_EQ(ps_.scriptedWeaponState, SCRIPTED_WEAPON_STATE_NONE);
  EXPECT_EQ(hand().weaponAnim & WEAPON_ANIM_MASK, 0u);

  // An action value no script names clears the request and the pass goes on.
  ps_.weaponFlags |= WF_SCRIPTED_ACTION;
  ps_.scriptedWeapon = scripted;
  // The request is written straight into the player state, because BG_StartScriptedWeaponAction
  // refuses names it does not know and could not produce this value.
  ps_.scriptedWeaponState = WS_MELEE;
  command();
  EXPECT_EQ(ps_.weaponFlags & WF_SCRIPTED_ACTION, 0u);
  EXPECT_EQ(ps_.weapon, held);
}

TEST_F(ScriptedAnimTest, ADualWieldedFireActionFiresBothHandsAndReturnsTheWeaponHeldBefore) {
  const uint32_t held = gun("sidearm", 100);
  const uint32_t akimbo = gun("akimbo", 200);
  hold(held);
  ps_.heldWeapons[1] = akimbo;
  // The dual-use mark belongs to the held slot of the weapon. It makes the action run on hand 1 as
  // well, with a left-hand event of its own.
  ps_.heldWeaponStates[1].dualUse = 1;
  ASSERT_TRUE(BG_StartScriptedWeaponAction(&ps_, akimbo, "fire"));
  EXPECT_EQ(command(), (std::vector<uint32_t>{EV_FIRE_WEAPON, EV_FIRE_WEAPON_LEFT}));
  EXPECT_EQ(hand(0).weaponState, WS_FIRING);
  EXPECT_EQ(hand(1).weaponState, WS_FIRING);
  EXPECT_EQ(hand(0).weaponTime, 100) << "the dual-wield column";
  EXPECT_EQ(ps_.scriptedPrevWeapon, held);
  // The dual-wield time of 100 ms is over after two commands of 50, and the weapon saved in
  // scriptedPrevWeapon returns.
  command();
  command();
  EXPECT_EQ(ps_.weapon, held) << "the weapon held before the action, not the scripted one";
  EXPECT_EQ(ps_.weaponFlags & WF_SCRIPTED_ACTION, 0u);
}

TEST_F(ScriptedAnimTest, GoggleActionsLeaveTheOffhandAndStopTheScriptedAnimation) {
  hold(gun("carbine", 100));
  ps_.weaponFlags |= WF_OFFHAND_IN_USE;
  ps_.scriptedAnimIndex = 3;
  // The action names the weapon already in hand, so no weapon changes. The offhand flag and the
  // animation index are cleared by the start itself, before any command runs.
  ASSERT_TRUE(BG_StartScriptedWeaponAction(&ps_, ps_.weapon, "NVG_down"));
  EXPECT_EQ(ps_.weaponFlags & WF_OFFHAND_IN_USE, 0u);
  EXPECT_EQ(ps_.scriptedAnimIndex, 0);
  EXPECT_EQ(command(), std::vector<uint32_t>{EV_NIGHTVISION_WEAR});
  EXPECT_EQ(hand().weaponState, WS_NIGHTVISION_WEAR);
  EXPECT_EQ(hand().weaponAnim & WEAPON_ANIM_MASK, 42u);
}

}  // namespace
