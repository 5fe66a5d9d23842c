// Melee through the state machine's pass with the engine's weapon modules:
// a swipe per new press, the lunge at a target the server's row shows (its
// origin, its neck tag, the line of sight), the lunge's action point, the
// follow-ups by result and the recoveries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_move_hooks.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_melee.h"
#include "bgame/bg_weapon_move_states.h"
#include "bgame/bg_weapon_states.h"
#include "core/dvars/dvar.h"
#include "script/scr_stringlist.h"

namespace {

// Melee is driven here one command at a time through PM_Weapon, against a handler whose answers
// come from the shared `world` struct. The fixture resets `world`, installs that handler and
// prepares one animation that serves as every lunge animation. A test equips a weapon, fills the
// animation tables if it wants lunges, and compares the hand, its timers and the queued events
// with a written trace. Player state, last command and clock carry over between commands, so a
// fresh attack needs the hand, the charge flag and the old buttons reset first.
constexpr uint32_t MELEE_TIME = 1668;
// Like its neighbours, this is a key of a weapon definition field, passed to `set<int32_t>` or
// BgTest_SetWeaponIntField. The milliseconds are the values stored under it.
constexpr uint32_t MELEE_DELAY = 1628;
constexpr uint32_t LUNGE_TIME = 1672;
constexpr uint32_t LUNGE_DELAY = 1632;
constexpr uint32_t QUICK_RAISE_TIME = 1752;
// The one entity number the handler answers for. The origin and tag callbacks return false for
// other numbers, and the record callback returns null.
constexpr int32_t TARGET = 7;

// The world of the server's row: one actor whose origin and neck the tests
// place, and a line of sight that is clear, blocked or starts in solid.
struct TargetWorld {
  float origin[3] = {40.0f, 0.0f, 0.0f};
  float neckHeight = 60.0f;
  bool actor = true;
  int32_t blocker = -1;  // the entity the sight line hits; -1 nothing
  bool startSolid = false;
};
// Global because the handler's callbacks and the cases' setup functions are plain function
// pointers, which cannot capture a fixture member.
TargetWorld world;

// Builds the handler in a static, so the returned pointer stays valid after the call. Tests change
// what it answers by writing to `world`, without installing it again.
const PmoveHandler* targetRow() {
  static PmoveHandler row{};
  // Ignores the start, end, bounds and mask it is given. The tests therefore check what the melee
  // code does with a trace result, not which line it asks for.
  row.trace = [](TraceResult* results, const float*, const float*, const bounds*, int32_t, uint32_t,
                 const TraceOptions*) {
    *results = TraceResult{};
    results->fraction = 1.0f;
    // Starting in solid wins over a blocker, so a case that set both would get fraction 0 and no
    // hit entity.
    if (world.startSolid) {
      results->startSolid = 1;
      results->fraction = 0.0f;
    } else if (world.blocker >= 0) {
      results->fraction = 0.5f;
      results->hitType = 1;  // an entity
      // The blocker may be TARGET itself, which the lunge accepts as a clear sight; entity 99 in
      // the same place stops it.
      results->hitId = static_cast<uint16_t>(world.blocker);
    }
  };
  row.entityOrigin = [](int32_t entityNum, float* out) {
    if (entityNum != TARGET) return false;
    for (int i = 0; i < 3; ++i) out[i] = world.origin[i];
    return true;
  };
  // Answers with the neck for whatever tag name is asked. The neck rides on the origin: with the
  // defaults it is at (40, 0, 60), and raising the origin to 36 puts it at 96 without changing the
  // neck height above the feet.
  row.tagPosition = [](int32_t entityNum, uint32_t, float* out) {
    if (entityNum != TARGET) return false;
    for (int i = 0; i < 3; ++i) out[i] = world.origin[i];
    out[2] += world.neckHeight;
    return true;
  };
  // Hands out the address of a static record, since the caller receives a bare pointer. The type
  // and ground fields are refilled on every call, so switching `world.actor` between commands
  // takes effect at once.
  row.entityRecord = [](int32_t entityNum) -> const void* {
    // Entity records as the client keeps them: entity states.
    static EntityState actorRecord{}, otherRecord{};
    actorRecord.eType = ET_ACTOR;
    otherRecord.eType = ET_PLAYER;
    actorRecord.groundEntityNum = otherRecord.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    if (entityNum != TARGET) return nullptr;
    return world.actor ? &actorRecord : &otherRecord;
  };
  return &row;
}

// What one command leaves in hand 0, plus the events queued during that command. The delay is part
// of it because a lunge's action point is timed by it.
struct Trace {
  uint32_t state;
  int32_t time;
  int32_t delay;
  uint32_t anim;
  std::vector<uint32_t> events;
};
// Flattens a trace to text so that one EXPECT_EQ compares all five fields and a failure prints
// both sides in full.
std::string describe(const Trace& t) {
  std::string s = "state " + std::to_string(t.state) + " time " + std::to_string(t.time) + " delay " +
                  std::to_string(t.delay) + " anim " + std::to_string(t.anim) + " events";
  for (uint32_t e : t.events) s += " " + std::to_string(e);
  return s;
}

class MeleeTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    ASSERT_NE(BG_GetWeaponStateHooks().steps[WSTEP_MELEE], nullptr) << "the game's start installs the modules";
    // `world` outlives a single test, so whatever the last test placed there has to be undone
    // before this one starts.
    world = TargetWorld{};
    ScrString_InternConst("j_neck");
    BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, targetRow());
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    // 30 frames at 30 per second last one second. Notetrack times are fractions of that length, so
    // the contact at 0.3 falls at 300 ms, later than the 150 ms delay in the weapon's table.
    lunge_.numframes = 30;
    lunge_.framerate = 30.0f;  // 1000 ms
    contact_ = {ScrString_InternConst("contact"), 0.3f};
    // The animation points at the fixture's own notetrack. A test can move the contact by writing
    // `contact_.time`, or hide it by setting the count to 0.
    lunge_.notify = &contact_;
    lunge_.notifyCount = 1;
  }

  // A knife-less rifle: a 300 ms swipe, a 500 ms lunge whose table delay
  // is 150 ms, and a 250 ms quick raise.
  WeaponDefBuilder& rifle(const char* name = "rifle") {
    // The swipe's own delay of 120 ms does not appear in the traces, which expect delay 0 from the
    // command that starts the swing. The builder is returned so a test can go on changing the
    // definition before it is registered.
    return weapon(name)
        .fullAuto()
        .set<int32_t>(WEAPON_FIELD_MELEE_DAMAGE, 100)
        .set<int32_t>(MELEE_TIME, 300)
        .set<int32_t>(MELEE_DELAY, 120)
        .set<int32_t>(LUNGE_TIME, 500)
        .set<int32_t>(LUNGE_DELAY, 150)
        .set<int32_t>(QUICK_RAISE_TIME, 250);
  }
  uint32_t equip(WeaponDefBuilder& b) {
    const uint32_t w = registerWeapon(b);
    hold(w);
    BG_SetClipAmmoForWeapon(&ps_, w, false, 30, 0);
    return w;
  }
  // The lunge animations (indices 10, 11, 12, 13, 15) with the contact
  // notetrack.
  void giveLungeAnims() {
    // An idle entry marks the tables as built for the view-model check.
    for (auto& table : ps_.weaponAnimTables)
      if (!table[1]) table[1] = &lunge_;
    // All these slots share `lunge_`, so a change to its notetracks reaches the standing lunge,
    // the low lunge and their follow-ups together.
    for (int32_t index : {10, 11, 12, 13, 14, 15})
      for (auto& table : ps_.weaponAnimTables) table[index] = &lunge_;
  }

  // Runs one full weapon pass and reports the result. The defaults describe a command without a
  // melee target, so a press then ends in a swipe even when the lunge animations are present.
  Trace command(uint32_t buttons, int32_t msec = 50, uint16_t target = static_cast<uint16_t>(ENTITYNUM_NONE),
                uint8_t distance = 0) {
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = PMOVE_HANDLER_SERVER;
    // A press counts as new when the button is down now and was up in the old command. Setting
    // `last_.buttons` to 0 is how tests fake a release without spending a command.
    pm.oldcmd = last_;
    pm.cmd.buttons = buttons;
    pm.cmd.weapon = ps_.weapon;
    pm.cmd.aimTarget = target;
    pm.cmd.meleeDistance = distance;
    pm.tracemask = PM_PLAYER_TRACE_MASK;
    time_ += msec;
    pm.cmd.serverTime = time_;
    PmoveLocals pml{};
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    // Remembered before the pass, so that events queued by earlier commands stay out of the trace.
    const int32_t before = ps_.eventSequence;
    PM_Weapon(&pm, &pml);
    last_ = pm.cmd;
    const WeaponHandState& h = ps_.weaponHands[0];
    // The mask strips the toggle bit, which would otherwise make equal animations compare as
    // different.
    Trace t{h.weaponState, h.weaponTime, h.weaponDelay, h.weaponAnim & WEAPON_ANIM_MASK, {}};
    // Event numbers keep growing while the storage is a ring, so the index is masked with the ring
    // size less one. That works because the size is a power of two.
    for (int32_t seq = before; seq < ps_.eventSequence; ++seq)
      t.events.push_back(ps_.events[seq & (PS_EVENT_COUNT - 1)].event);
    return t;
  }
  // A press with TARGET at distance 30, well inside the charge range of 100. It does not release
  // the button, so a second call counts as holding it unless `last_` is cleared.
  Trace lungeCommand() { return command(BUTTON_MELEE, 50, TARGET, 30); }

  XAnim lunge_{};
  XAnimNotetrack contact_{};
  UserCmd last_{};
  int32_t time_ = 1000;
};

constexpr uint32_t MELEE = BUTTON_MELEE;

TEST_F(MeleeTest, HoldingTheButtonSwingsOnceAndANewPressSwingsAgain) {
  equip(rifle());
  EXPECT_EQ(describe(command(MELEE)), describe({WS_MELEE, 300, 0, WANIM_MELEE_SWIPE, {EV_FIRE_MELEE_SWIPE}}));
  // The starting command sets 300 ms without using any of it. Five more commands of 50 ms leave
  // 50, and the seventh reaches 0 and returns the hand to ready.
  for (int32_t i = 0; i < 5; ++i) command(MELEE);
  EXPECT_EQ(describe(command(MELEE)), describe({WS_READY, 0, 0, 0, {}})) << "no knife: straight back to ready";
  EXPECT_EQ(describe(command(MELEE)), describe({WS_READY, 0, 0, 0, {}})) << "still held: no second swing";
  // One command without the button is enough to make the next press a new one.
  command(0);
  EXPECT_EQ(command(MELEE).events, std::vector<uint32_t>{EV_FIRE_MELEE_SWIPE});
}

TEST_F(MeleeTest, APressInTheCommandWhereAHandsDelayRanOutIsIgnored) {
  equip(rifle());
  struct Case {
    int32_t delay;
    bool swings;
  };
  // Commands last 50 ms here: delays of 50 and 30 run out inside the command and the press is
  // lost, while 100 leaves 50 to run and the press swings.
  for (const Case c : {Case{50, false}, Case{30, false}, Case{100, true}}) {
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.weaponHands[0].weaponState = WS_RELOADING;  // a delay of a reload lets a melee in
    // Long enough that the reload cannot end within the command, so the delay alone decides the
    // outcome.
    ps_.weaponHands[0].weaponTime = 1000;
    ps_.weaponHands[0].weaponDelay = c.delay;
    last_.buttons = 0;
    const Trace t = command(MELEE);
    EXPECT_EQ(t.state == WS_MELEE, c.swings) << "delay " << c.delay;
    EXPECT_EQ(!t.events.empty() && t.events[0] == EV_FIRE_MELEE_SWIPE, c.swings) << "delay " << c.delay;
  }
}

TEST_F(MeleeTest, WithFiringDisabledTheButtonOnlyClearsTheFuse) {
  equip(rifle());
  // The check is called directly, outside the full pass, with an old command that stays zeroed.
  // The button therefore reads as newly pressed in both calls that have it down.
  Pmove pm{};
  pm.ps = &ps_;
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.weapon = ps_.weapon;
  PmoveLocals pml{};
  pml.msec = 50;
  ps_.weaponFlags |= WF_FIRING_DISABLED;
  ps_.grenadeTimeLeft = 2000;
  PM_Weapon_CheckMelee(&pm, &pml, false);
  EXPECT_EQ(ps_.grenadeTimeLeft, 2000) << "no button";
  pm.cmd.buttons = MELEE;
  PM_Weapon_CheckMelee(&pm, &pml, false);
  EXPECT_EQ(ps_.grenadeTimeLeft, 0);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
  // No event has been queued since the player state was set up, so the refused press made no swing
  // event either.
  EXPECT_EQ(ps_.eventSequence, 0);
  ps_.weaponFlags &= ~WF_FIRING_DISABLED;
  PM_Weapon_CheckMelee(&pm, &pml, false);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_MELEE) << "firing allowed: the same press swings";
}

TEST_F(MeleeTest, TheTargetsNeckHeightPicksTheLungeItsAnimationAndEvent) {
  equip(rifle());
  giveLungeAnims();
  struct Case {
    float neck;
    uint32_t state;
    uint32_t anim;
    uint32_t event;
  };
  // Heights of 10 and 15 give the swipe, 30 and 45 the low lunge, 60 the standing one. Where
  // exactly one class passes into the next is not pinned down by these values.
  const Case cases[] = {
      {10.0f, WS_MELEE, WANIM_MELEE_SWIPE, EV_FIRE_MELEE_SWIPE},  // too low: never lunged at
      {15.0f, WS_MELEE, WANIM_MELEE_SWIPE, EV_FIRE_MELEE_SWIPE},
      {30.0f, WS_MELEE_LUNGE, WANIM_MELEE_LUNGE_LOW, EV_FIRE_MELEE_CROUCH},
      {45.0f, WS_MELEE_LUNGE, WANIM_MELEE_LUNGE_LOW, EV_FIRE_MELEE_CROUCH},
      {60.0f, WS_MELEE_LUNGE, WANIM_MELEE_LUNGE, EV_FIRE_MELEE_STAND},
  };
  for (const Case& c : cases) {
    ps_.weaponHands[0] = WeaponHandState{};
    // A started lunge leaves PMF_MELEE_CHARGE set, which must not leak into the next case.
    ps_.pmFlags = 0;
    last_.buttons = 0;
    world.neckHeight = c.neck;
    const Trace t = lungeCommand();
    EXPECT_EQ(t.state, c.state) << "neck " << c.neck;
    EXPECT_EQ(t.anim, c.anim) << "neck " << c.neck;
    EXPECT_EQ(t.events, std::vector<uint32_t>{c.event}) << "neck " << c.neck;
  }
  // The last case was the standing lunge, so the hand still holds its freshly set timers: 500 ms
  // from the definition, and 0.3 of the 1000 ms animation as the delay.
  EXPECT_EQ(ps_.weaponHands[0].weaponTime, 500) << "the lunge's own time";
  EXPECT_EQ(ps_.weaponHands[0].weaponDelay, 300) << "up to the contact notetrack";
}

TEST_F(MeleeTest, TheLungeNeedsTheTargetInReachAtItsHeightInSightAndAnActorsTag) {
  equip(rifle());
  giveLungeAnims();
  struct Case {
    const char* what;
    void (*setup)(PlayerState*);
    bool lunges;
  };
  // Each case after the first departs from a working lunge in one respect. The two height cases
  // bracket the tolerance: 36 units above the player still lunges, 40 does not.
  const Case cases[] = {
      {"all in place", [](PlayerState*) {}, true},
      {"too high above", [](PlayerState*) { world.origin[2] = 40.0f; }, false},
      {"within the height tolerance", [](PlayerState*) { world.origin[2] = 36.0f; }, true},
      {"sight blocked", [](PlayerState*) { world.blocker = 99; }, false},
      {"the target itself in the way", [](PlayerState*) { world.blocker = TARGET; }, true},
      {"sight starts in solid", [](PlayerState*) { world.startSolid = true; }, false},
      {"not an actor: no tag, no height class", [](PlayerState*) { world.actor = false; }, true},
      {"crouched", [](PlayerState* ps) { ps->viewHeightTarget = PM_CROUCH_VIEW_HEIGHT; }, false},
      {"in the mech suit", [](PlayerState* ps) { ps->pmFlags |= PMF_MECH; }, false},
      {"alternate melee forced", [](PlayerState* ps) { ps->weaponFlags |= WF_MELEE_ALTERNATE_FORCED; }, false},
  };
  for (const Case& c : cases) {
    world = TargetWorld{};
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.pmFlags = 0;
    ps_.weaponFlags = 0;
    // Put back to standing height each time, because the crouched case lowers it and would spoil
    // the cases that follow.
    ps_.viewHeightTarget = 60;
    last_.buttons = 0;
    c.setup(&ps_);
    EXPECT_EQ(lungeCommand().state == WS_MELEE_LUNGE, c.lunges) << c.what;
  }
  // Out of the weapon's charge range (player_meleeRangeCharge 100).
  world = TargetWorld{};
  ps_.weaponHands[0] = WeaponHandState{};
  ps_.pmFlags = 0;
  last_.buttons = 0;
  // Distance 101 is one past the range, and the press falls back to a swipe rather than being
  // dropped.
  EXPECT_EQ(command(MELEE, 50, TARGET, 101).state, WS_MELEE);
  // Without the lunge animation.
  for (auto& table : ps_.weaponAnimTables) table[11] = nullptr;
  ps_.weaponHands[0] = WeaponHandState{};
  ps_.pmFlags = 0;
  last_.buttons = 0;
  // Clearing index 11 in the tables is enough to lose the standing lunge, although the other lunge
  // entries are still filled.
  EXPECT_EQ(lungeCommand().state, WS_MELEE);
}

TEST_F(MeleeTest, TheLungesDelayIsNeverShorterThanTheGraceTime) {
  equip(rifle());
  giveLungeAnims();
  struct Case {
    float contact;  // <0: no contact notetrack
    int32_t tableDelay;
    int32_t delay;
  };
  // The delay is the contact time, or the table's delay if there is no contact, raised to at least
  // 200 ms. So 0.1 gives 100 and becomes 200, 0.4 stays 400, and without a contact 150 becomes 200
  // while 250 stays.
  const Case cases[] = {{0.1f, 150, 200}, {0.4f, 150, 400}, {-1.0f, 150, 200}, {-1.0f, 250, 250}};
  for (const Case& c : cases) {
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.pmFlags = 0;
    last_.buttons = 0;
    lunge_.notifyCount = c.contact < 0.0f ? 0 : 1;
    contact_.time = c.contact;
    // Written into the registered definition, since the builder has already been used by `equip`.
    BgTest_SetWeaponIntField(BG_GetWeaponIndex(ps_.weapon), LUNGE_DELAY, c.tableDelay);
    const Trace t = lungeCommand();
    ASSERT_EQ(t.state, WS_MELEE_LUNGE);
    EXPECT_EQ(t.delay, c.delay) << "contact " << c.contact << " table " << c.tableDelay;
  }
  Dvar_SetIntByName("player_meleeMinimumResponseGraceTime", 500);
  ps_.weaponHands[0] = WeaponHandState{};
  ps_.pmFlags = 0;
  last_.buttons = 0;
  // The last case left no contact and a table delay of 250, so the raised grace time of 500
  // decides.
  EXPECT_EQ(lungeCommand().delay, 500);
}

TEST_F(MeleeTest, ASwipeFromAHeldExoShieldGoesBackToHoldingItWhenItEnds) {
  equip(rifle());
  const uint32_t shield = registerWeapon(weapon("exo_shield")
                                             .set<int32_t>(WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET)
                                             .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SHIELD)
                                             .set<int32_t>(WEAPON_FIELD_MELEE_DAMAGE, 50)
                                             .set<int32_t>(MELEE_TIME, 100));
  ps_.offhandWeapon = shield;
  ps_.weaponFlags |= WF_OFFHAND_IN_USE;
  ps_.grenadeTimeLeft = 5000;
  ps_.weaponHands[0].weaponState = WS_OFFHAND_HOLD;
  // The timer is the shield's 100 ms and not the rifle's 300, so the swing follows the offhand
  // weapon while that is in use.
  EXPECT_EQ(describe(command(MELEE, 50, TARGET, 30)),
            describe({WS_MELEE, 100, 0, WANIM_MELEE_SWIPE, {EV_FIRE_MELEE_SWIPE}}))
      << "a shield swipes even at a target it could lunge at";
  EXPECT_NE(ps_.weaponFlags & WF_OFFHAND_MELEE, 0u);
  command(MELEE);
  // Two commands use up the 100 ms. The hand returns to the hold with the swipe's animation still
  // set, and the offhand melee flag goes with the swing.
  EXPECT_EQ(describe(command(MELEE)), describe({WS_OFFHAND_HOLD, 0, 0, WANIM_MELEE_SWIPE, {}}));
  EXPECT_EQ(ps_.weaponFlags & WF_OFFHAND_MELEE, 0u);

  // Another offhand blocks the melee.
  const uint32_t grenade = registerWeapon(weapon("frag").cookGrenade().set<int32_t>(WEAPON_FIELD_MELEE_DAMAGE, 50));
  ps_.offhandWeapon = grenade;
  // Makes the next press a new one, so that a held button cannot be the reason no swing starts.
  last_.buttons = 0;
  // The grenade's own hold goes on (its fuse may queue events); no swing starts.
  const Trace blocked = command(MELEE);
  EXPECT_NE(blocked.state, WS_MELEE);
  for (uint32_t e : blocked.events) {
    EXPECT_NE(e, EV_FIRE_MELEE_SWIPE);
    EXPECT_NE(e, EV_FIRE_MELEE_STAND);
    EXPECT_NE(e, EV_FIRE_MELEE_CROUCH);
  }
}

TEST_F(MeleeTest, AForcedAlternateMeleeAlwaysSwipesAndComesBackThroughTheQuickRaise) {
  equip(rifle());
  giveLungeAnims();
  Dvar_SetIntByName("player_meleeForceAlternate", 1);
  EXPECT_EQ(describe(lungeCommand()), describe({WS_MELEE, 300, 0, WANIM_MELEE_SWIPE, {EV_FIRE_MELEE_SWIPE}}));
  // Five commands bring the swing from 300 to 50. The next ends it and starts the quick raise at
  // its full 250 ms, with none of that command's time taken off.
  for (int32_t i = 0; i < 5; ++i) command(0);
  EXPECT_EQ(describe(command(0)), describe({WS_MELEE_RECOVER, 250, 0, WANIM_QUICK_RAISE, {}}));
  for (int32_t i = 0; i < 4; ++i) command(0);
  EXPECT_EQ(describe(command(0)), describe({WS_READY, 0, 0, 0, {}}));
  // The quick raise's cap.
  Dvar_SetIntByName("player_meleeMaxQuickRaiseTime", 100);
  // The definition's 250 ms is cut to the cap. The cap stays set, which is why the knife swing
  // below recovers in 100.
  EXPECT_EQ(BG_GetMeleeQuickRaiseTime(&ps_), 100);
  // A knife model brings the quick raise without the dvar.
  Dvar_SetIntByName("player_meleeForceAlternate", 0);
  // Static, so that the pointer stored in the definition stays valid while the weapon is used.
  static const char model[16] = {};
  BgTest_Weapons().set<const void*>(BG_GetWeaponIndex(ps_.weapon), WEAPON_FIELD_KNIFE_MODEL, model);
  command(MELEE);
  for (int32_t i = 0; i < 5; ++i) command(0);
  EXPECT_EQ(describe(command(0)), describe({WS_MELEE_RECOVER, 100, 0, WANIM_QUICK_RAISE, {}}));
}

TEST_F(MeleeTest, AResultOfThreePlaysTheFollowUpAndBloodAndKeepsTheChargeUntilTheSwingEnds) {
  equip(rifle());
  giveLungeAnims();
  struct Case {
    uint32_t result;
    uint32_t anim;
    std::vector<uint32_t> events;
    bool charging;
  };
  // Results 1 and 3 change the animation, 2 and 3 queue the blood event, and 1 and 2 end the
  // charge. Result 0 changes nothing at the action point except the state.
  const Case cases[] = {
      {0, WANIM_MELEE_LUNGE, {}, true},
      {1, WANIM_MELEE_LUNGE_FOLLOW_1, {}, false},
      {2, WANIM_MELEE_LUNGE, {EV_MELEE_BLOOD_STAND}, false},
      {3, WANIM_MELEE_LUNGE_FOLLOW_3, {EV_MELEE_BLOOD_STAND}, true},
  };
  for (const Case& c : cases) {
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.pmFlags = 0;
    last_.buttons = 0;
    ASSERT_EQ(lungeCommand().state, WS_MELEE_LUNGE);
    ASSERT_NE(ps_.pmFlags & PMF_MELEE_CHARGE, 0u);
    for (int32_t i = 0; i < 4; ++i) command(0);  // 200 of the 300 ms up to the contact
    // Set after the lunge has started and before its action point, where the state machine reads
    // it.
    ps_.meleeResult = c.result;
    const Trace t = command(0, 100);  // the action point
    EXPECT_EQ(t.state, WS_MELEE) << "result " << c.result;
    EXPECT_EQ(t.anim, c.anim) << "result " << c.result;
    EXPECT_EQ(t.events, c.events) << "result " << c.result;
    EXPECT_EQ((ps_.pmFlags & PMF_MELEE_CHARGE) != 0, c.charging) << "result " << c.result;
    // The swing's end stops the charge and clears the result.
    command(0, 200);
    // The lunge's 500 ms are used up by now: four commands of 50, one of 100 and one of 200.
    EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY) << "result " << c.result;
    EXPECT_EQ(ps_.pmFlags & PMF_MELEE_CHARGE, 0u);
    EXPECT_EQ(ps_.meleeResult, 0u);
  }
  // Against a low target the blood is the crouched one and the follow-up
  // that of the low lunge.
  world.neckHeight = 30.0f;
  ps_.weaponHands[0] = WeaponHandState{};
  ps_.pmFlags = 0;
  last_.buttons = 0;
  ASSERT_EQ(lungeCommand().anim, WANIM_MELEE_LUNGE_LOW);
  ps_.meleeResult = 3;
  // A single command as long as the whole delay reaches the action point too, with 200 ms of the
  // lunge left.
  const Trace t = command(0, 300);
  EXPECT_EQ(t.anim, WANIM_MELEE_LUNGE_LOW_FOLLOW_3);
  EXPECT_EQ(t.events, std::vector<uint32_t>{EV_MELEE_BLOOD_CROUCH});
}

TEST_F(MeleeTest, TheMeleeAnimationHoldsTheChargingPlayersViewUntilItsReleasePoint) {
  equip(rifle());
  giveLungeAnims();
  WeaponHandState& h = ps_.weaponHands[0];
  h.weaponState = WS_MELEE;
  h.weaponAnim = WANIM_MELEE_SWIPE;
  // Time left counts down, so the view is held while more than 450 ms remain and let go at 450
  // exactly.
  h.weaponTime = 451;
  EXPECT_FALSE(BG_IsMeleeViewLocked(&ps_, PMOVE_HANDLER_SERVER)) << "no charge running";
  ps_.pmFlags |= PMF_MELEE_CHARGE;
  EXPECT_TRUE(BG_IsMeleeViewLocked(&ps_, PMOVE_HANDLER_SERVER));
  h.weaponTime = 450;
  EXPECT_FALSE(BG_IsMeleeViewLocked(&ps_, PMOVE_HANDLER_SERVER)) << "the swipe's release time";
  // A lunge holds it up to its "start_ragdoll" notetrack (0.75 of 1000 ms).
  XAnimNotetrack notes[2] = {contact_, {ScrString_InternConst("start_ragdoll"), 0.75f}};
  // `lunge_` merely points at the local array, which must live until the last query. The release
  // at 0.75 of 1000 ms leaves 250 ms, hence the pair 251 and 250.
  lunge_.notify = notes;
  lunge_.notifyCount = 2;
  h.weaponAnim = WANIM_MELEE_LUNGE;
  h.weaponTime = 251;
  EXPECT_TRUE(BG_IsMeleeViewLocked(&ps_, PMOVE_HANDLER_SERVER));
  h.weaponTime = 250;
  EXPECT_FALSE(BG_IsMeleeViewLocked(&ps_, PMOVE_HANDLER_SERVER));
  // Hides the second notetrack but keeps the contact. Time left is still 250, so the missing
  // notetrack alone brings the lock back.
  lunge_.notifyCount = 1;
  EXPECT_TRUE(BG_IsMeleeViewLocked(&ps_, PMOVE_HANDLER_SERVER)) << "without the notetrack: for the whole charge";
}

TEST_F(MeleeTest, TheCommandsMeleeTargetIsSetAndCleared) {
  UserCmd cmd{};
  const BgMeleeChargeTarget target{TARGET, 42};
  BG_SetCmdMeleeCharge(&target, &cmd);
  EXPECT_EQ(cmd.aimTarget, TARGET);
  EXPECT_EQ(cmd.meleeDistance, 42);
  BG_ClearCmdMeleeCharge(&cmd);
  // A cleared command names ENTITYNUM_NONE, the same value `command` uses by default for no
  // target.
  EXPECT_EQ(cmd.aimTarget, ENTITYNUM_NONE);
  EXPECT_EQ(cmd.meleeDistance, 0);
}

}  // namespace
