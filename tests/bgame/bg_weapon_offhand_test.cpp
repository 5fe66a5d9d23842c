// Offhand weapons as traces of one command after another (hand 0's state,
// weaponTime, animation, the events queued, the offhand's clip and the fuse
// left), with the machine's hooks as the server game's start installs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_offhand.h"
#include "bgame/bg_weapon_states.h"
#include "support/expect_error.h"

namespace {

// Definition positions the tests fill.
constexpr uint32_t FIRE_TIME = 1640;
// Time into the throw at which the round leaves, not a wait before it: with a throw of 300 and a
// delay of 100, the use event comes when 200 is left.
constexpr uint32_t FIRE_DELAY = 1624;
constexpr uint32_t PREPARE_TIME = 1656;
// Length of the wind-up between holding and throwing. The cooked grenades below pass through it;
// those without a hold budget go from the hold straight to the throw.
constexpr uint32_t RELEASE_TIME = 1660;
// Counted from the start of the detonation like the throw's action point: 100 of 300 fires the
// event two 50 ms commands after the one that entered the state.
constexpr uint32_t DETONATE_ACTION = 1636;
constexpr uint32_t DETONATE_TIME = 1664;
constexpr uint32_t DROP_TIME = 1732;
// Read from two weapons: the rifle's value times its lowering when an offhand starts, and an exo
// shield's own value times the shield's lowering at the end.
constexpr uint32_t QUICK_DROP_TIME = 1748;
constexpr uint32_t QUICK_RAISE_TIME = 1752;
constexpr uint32_t RELOAD_TIME = 1676;
constexpr uint32_t SWITCH_HELD_TIME = 1900;
constexpr uint32_t DETONATOR = 3486;
constexpr uint32_t CANCEL_ALLOWED = 3503;
constexpr uint32_t EMP_AFFECTED = 3515;

constexpr uint32_t PRIMARY = BUTTON_OFFHAND_PRIMARY;
constexpr uint32_t SECONDARY = BUTTON_OFFHAND_SECONDARY;
constexpr uint32_t CANCEL = BUTTON_OFFHAND_CANCEL;
constexpr uint32_t NONE = 0;

// One command's result.
struct Trace {
  // Taken after the command has run, so state and time belong to the state just entered if the
  // command changed it.
  uint32_t state;
  int32_t time;
  uint32_t anim;
  std::vector<uint32_t> events;
  int32_t ammo;  // the offhand's clip (hand 0)
  int32_t fuse;  // grenadeTimeLeft
};

// Flattens a trace to one string, so a single comparison covers all its fields and a failed one
// prints both sides in full.
std::string describe(const Trace& t) {
  std::string s = "state " + std::to_string(t.state) + " time " + std::to_string(t.time) + " anim " +
                  std::to_string(t.anim) + " ammo " + std::to_string(t.ammo) + " fuse " + std::to_string(t.fuse) +
                  " events";
  for (uint32_t e : t.events) s += " " + std::to_string(e);
  return s;
}

// Seams a test drives: the riot shield's placement answer and the hints
// shown.
struct ShieldProbe {
  // Read when the trace seam is called, so a test can set it after the seams are installed and
  // before its first command.
  bool valid = false;
  std::vector<int32_t> variants;
  int32_t cleanups = 0;
};
// The seam lambdas capture nothing, so what they answer and record has to live outside the fixture
// object.
ShieldProbe shieldProbe;

// Plays commands against one player state, with a rifle in hand to be lowered and raised around
// the offhand. The previous command, the clock and the command count carry over between calls, so
// a test that loops over cases in one body has to reset whatever the earlier case left behind.
class WeaponOffhandTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();  // the server game's start installs the weapon modules
    // The probe outlives a single test, so answers and records from an earlier one are dropped
    // here.
    shieldProbe = ShieldProbe{};
    // Standing on the world matters for offhands that cannot be used in the air; ENTITYNUM_NONE
    // here would mean airborne.
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ps_.throwbackEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    ps_.throwbackCandidateEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    // The rifle's two quick times show up in most traces below: 300 is the time on entering
    // WS_OFFHAND_INIT, 250 the time on entering WS_OFFHAND_END.
    rifle_ = registerWeapon(weapon("rifle")
                                .fullAuto()
                                .set<int32_t>(FIRE_TIME, 100)
                                .set<int32_t>(QUICK_DROP_TIME, 300)
                                .set<int32_t>(QUICK_RAISE_TIME, 250));
    hold(rifle_);
    BG_SetClipAmmoForWeapon(&ps_, rifle_, false, 30, 0);
  }
  void TearDown() override {
    // Takes the test's seams out again, so that no later test runs into the probe's lambdas.
    BG_SetOffhandSeams(nullptr);
    WeaponCombatTest::TearDown();
  }

  // An offhand of that kind with the usual times, in inventory slot `slot`
  // with `ammo` rounds.
  uint32_t offhand(WeaponDefBuilder& b, int32_t slot, int32_t ammo) {
    // Applied after the caller's own settings, so a value the caller gave for one of these six
    // positions is replaced. Other positions, such as a quick drop time or a cancel flag, stay as
    // the caller set them.
    b.set<int32_t>(PREPARE_TIME, 200)
        .set<int32_t>(RELEASE_TIME, 150)
        .set<int32_t>(FIRE_TIME, 300)
        .set<int32_t>(FIRE_DELAY, 100)
        .set<int32_t>(DROP_TIME, 400)
        .set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 4);
    const uint32_t w = registerWeapon(b);
    ps_.heldWeapons[slot] = w;
    BG_SetClipAmmoForWeapon(&ps_, w, false, ammo, 0);
    return w;
  }

  // Runs one weapon pass as the server would and returns what it left behind. The default 50 ms
  // step divides most of the times used here evenly, which is why the expected command numbers can
  // be worked out by dividing.
  Trace command(uint32_t buttons, uint32_t offhand = 0, int32_t msec = 50) {
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = PMOVE_HANDLER_SERVER;
    // Presses are recognised by comparing with the previous command. A test that sets last_ back
    // to an empty command therefore turns the next button into a new press.
    pm.oldcmd = last_;
    pm.cmd.buttons = buttons;
    // Asks for the weapon already in hand, so no ordinary weapon change mixes into the trace.
    pm.cmd.weapon = ps_.weapon;
    pm.cmd.offhand = offhand;
    time_ += msec;
    pm.cmd.serverTime = time_;
    PmoveLocals pml{};
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    const int32_t before = ps_.eventSequence;
    PM_Weapon(&pm, &pml);
    ++commands_;
    last_ = pm.cmd;
    const WeaponHandState& h = ps_.weaponHands[0];
    // The clip is that of the offhand chosen after the pass: it follows a switch to another
    // offhand, and reads 0 in the traces where none has been chosen yet.
    Trace t{h.weaponState, h.weaponTime, h.weaponAnim & WEAPON_ANIM_MASK, {}, clip(ps_.offhandWeapon),
            ps_.grenadeTimeLeft};
    // Walks the sequence numbers this command added. The queue is a ring, so a command may add at
    // most PS_EVENT_COUNT events for the trace to be right; the exo shield's four in one command
    // are the longest case here.
    for (int32_t seq = before; seq < ps_.eventSequence; ++seq)
      t.events.push_back(ps_.events[seq & (PS_EVENT_COUNT - 1)].event);
    return t;
  }
  // The same command n times; the traces of the commands that changed the
  // state or queued events, each with its number (counted from the test's
  // first command).
  std::vector<std::pair<int32_t, std::string>> run(int32_t n, uint32_t buttons, uint32_t select = 0) {
    std::vector<std::pair<int32_t, std::string>> out;
    for (int32_t i = 0; i < n; ++i) {
      // A change of weaponTime alone is not recorded, which keeps the lists down to transitions
      // and events. The time shown in an entry is the one left at that command.
      const uint32_t before = ps_.weaponHands[0].weaponState;
      const Trace t = command(buttons, select);
      // The count was already raised inside command(), so the first command of a test is number 1.
      if (t.state != before || !t.events.empty()) out.emplace_back(commands_, describe(t));
    }
    return out;
  }
  int32_t clip(uint32_t weapon) { return BG_GetClipAmmoForWeapon(&ps_, weapon, false, 0); }
  // Gives up without a failure after the limit, 40 commands or 2000 ms by default, so a caller
  // that depends on WS_READY has to check it.
  void runUntilReady(int32_t limit = 40) {
    for (int32_t i = 0; i < limit && ps_.weaponHands[0].weaponState != WS_READY; ++i) command(NONE);
  }

  uint32_t rifle_ = 0;
  UserCmd last_{};
  // Advanced before use: the first 50 ms command carries server time 1050.
  int32_t time_ = 1000;
  // Runs on across several run() calls, so lists from a held part and a released part can be
  // joined without renumbering. A test may set it to 0 to count per case.
  int32_t commands_ = 0;
};

using Changes = std::vector<std::pair<int32_t, std::string>>;
// Builds an expected trace. The events come last here but sit before ammo and fuse in Trace, so
// the initialiser below reorders them.
std::string at(uint32_t state, int32_t time, uint32_t anim, int32_t ammo, int32_t fuse, std::vector<uint32_t> events) {
  return describe({state, time, anim, std::move(events), ammo, fuse});
}

// ---------------------------------------------------------------------------
// The engine's wiring
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, TheServerGameStartInstallsTheOffhandSteps) {
  const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
  for (WeaponStep s : {WSTEP_GRENADE_FUSE, WSTEP_OFFHAND, WSTEP_OFFHAND_CHECKS, WSTEP_OFFHAND_RELEASE})
    EXPECT_NE(hooks.steps[s], nullptr) << s;
  // Covers both ends of the range and relies on the offhand states being numbered without gaps
  // from the first to the last.
  for (uint32_t s = WS_OFFHAND_INIT; s <= WS_OFFHAND_SHIELD_DROP; ++s) EXPECT_NE(hooks.finish[s], nullptr) << s;
  for (uint32_t s : {WS_SHIELD_PREPARE, WS_SHIELD_PLACING, WS_SHIELD_DEPLOYING}) EXPECT_NE(hooks.finish[s], nullptr) << s;
  EXPECT_NE(hooks.stateLength, nullptr);
}

TEST_F(WeaponOffhandTest, TheHeldLengthIsTheBurntFuseAndOtherStatesKeepTheLengthsFilledBefore) {
  const uint32_t frag = offhand(weapon("cook").cookGrenadeWithFuse(1000, 3000), 1, 2);
  BgWeaponStateHooks record{};
  // 321 for one unrelated state and 0 for the rest makes it visible whether the offhand module
  // hands other states on to the length function it found.
  record.stateLength = [](const PlayerState*, int32_t, uint32_t state) -> int32_t { return state == WS_SPRINT_DROP ? 321 : 0; };
  // Has to follow the assignment above: the fill takes over stateLength and keeps what was there
  // for the states it does not handle.
  BG_FillOffhandWeaponHooks(&record);
  ps_.offhandWeapon = frag;
  ps_.weaponFlags |= WF_OFFHAND_IN_USE;
  ps_.grenadeTimeLeft = 3600;
  // The full fuse is the hold budget plus the base fuse, 1000 + 3000 = 4000, and 4000 - 3600 gives
  // 400 burnt.
  EXPECT_EQ(record.stateLength(&ps_, 0, WS_OFFHAND_HOLD), 400) << "4000 full, 3600 left";
  EXPECT_EQ(record.stateLength(&ps_, 0, WS_SPRINT_DROP), 321);
  // Puts the usual hooks back after the fill was chained onto this test's own length function.
  BG_InstallWeaponModules();
}

// ---------------------------------------------------------------------------
// Choosing the offhand
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, BothButtonsInOneCommandUseThePrimaryUnlessItIsAlreadyInUse) {
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(3000), 1, 2);
  const uint32_t flash = offhand(weapon("flash").grenadeWithoutHoldBudget(3000), 2, 2);
  ps_.offhandPrimary = frag;
  ps_.offhandSecondary = flash;
  struct Case {
    uint32_t inUse;
    uint32_t expected;
  };
  // With nothing in use, or with the flash in use, the primary wins; with the frag in use, the
  // same two buttons pick the secondary.
  for (const Case& c : {Case{0, frag}, Case{flash, frag}, Case{frag, flash}}) {
    ps_.offhandWeapon = c.inUse;
    // Hand state, flags and previous command are cleared so that each case starts from a ready
    // rifle and a new press; only the offhand in use differs.
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.weaponFlags = 0;
    last_ = UserCmd{};
    const Trace t = command(PRIMARY | SECONDARY);
    EXPECT_EQ(ps_.offhandWeapon, c.expected) << "in use " << c.inUse;
    // The command queued three events, so three back from the sequence is the first of them, and
    // its parameter names the offhand chosen.
    EXPECT_EQ(ps_.events[(ps_.eventSequence - 3) & 3].event, EV_SWITCH_OFFHAND);
    EXPECT_EQ(ps_.events[(ps_.eventSequence - 3) & 3].parm, c.expected);
    EXPECT_EQ(describe(t), at(WS_OFFHAND_INIT, 300, 27, 2, 0, {EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS}));
  }
}

// ---------------------------------------------------------------------------
// Cooking, the forced throw and the fuse
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, ACookedGrenadeCountsDownToItsBaseFuseAndIsThrownThereWithTheButtonStillDown) {
  // Every step is its length divided by 50 ms. The 300 ms lowering entered by command 1 ends at 7,
  // the 200 ms prepare at 11. The fuse then burns from 4000 to 3000 in 20 commands, to 31; the 150
  // ms wind-up ends at 34 and the 300 ms throw at 40, and the 250 ms raise at 45.
  const uint32_t frag = offhand(weapon("cook").cookGrenadeWithFuse(1000, 3000), 1, 2);
  ps_.offhandPrimary = frag;
  Changes changes = run(35, PRIMARY);  // the button never comes up before the throw
  const Changes later = run(10, NONE);
  changes.insert(changes.end(), later.begin(), later.end());
  const Changes want = {
      {1, at(WS_OFFHAND_INIT, 300, 27, 2, 0, {EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS})},
      {7, at(WS_OFFHAND_PREPARE, 200, 39, 2, 0, {EV_PREP_OFFHAND})},
      {11, at(WS_OFFHAND_HOLD, 0, 8, 2, 4000, {})},  // hold budget + base fuse
      {31, at(WS_OFFHAND_RELEASE, 150, 9, 2, 3000, {})},  // cooking stopped at the base fuse: forced
      {34, at(WS_OFFHAND_FIRE, 300, 2, 2, 3000, {})},  // thrown although the button is down
      {36, at(WS_OFFHAND_FIRE, 200, 2, 1, 3000, {EV_USE_OFFHAND})},  // the action point: one round
      {40, at(WS_OFFHAND_END, 250, 28, 1, 0, {EV_OFFHAND_END_NOTIFY})},
      {45, at(WS_READY, 0, 0, 1, 0, {})},
  };
  EXPECT_EQ(changes, want);
  // The choice of offhand outlives the throw; what marks the end of its use is the cleared flag.
  EXPECT_EQ(ps_.offhandWeapon, frag);
  EXPECT_EQ(ps_.weaponFlags & WF_OFFHAND_IN_USE, 0u);
}

TEST_F(WeaponOffhandTest, AGrenadeHeldToZeroGoesOffInTheHandTakesOneRoundAndThenEnds) {
  // Without a hold budget nothing forces a throw: the 1000 ms fuse filled at command 11 reaches
  // zero 20 commands later, at 31. The state stays the hold for that command, with -1 left, and
  // the end follows in the next one.
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(1000), 1, 2);
  ps_.offhandPrimary = frag;
  Changes changes = run(32, PRIMARY);
  const Changes want = {
      {1, at(WS_OFFHAND_INIT, 300, 27, 2, 0, {EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS})},
      {7, at(WS_OFFHAND_PREPARE, 200, 39, 2, 0, {EV_PREP_OFFHAND})},
      {11, at(WS_OFFHAND_HOLD, 0, 39, 2, 1000, {})},
      {31, at(WS_OFFHAND_HOLD, 0, 39, 1, -1, {EV_GRENADE_SUICIDE})},
      {32, at(WS_OFFHAND_END, 250, 28, 1, 0, {EV_OFFHAND_END_NOTIFY})},
  };
  EXPECT_EQ(changes, want);
  // The end notification was queued after it, so the suicide is two back from the sequence.
  EXPECT_EQ(ps_.events[(ps_.eventSequence - 2) & 3].parm, frag) << "the suicide names the grenade";
}

TEST_F(WeaponOffhandTest, AGrenadeReleasedBeforeItsFuseRunsOutIsThrownAtOnce) {
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(1000), 1, 2);
  ps_.offhandPrimary = frag;
  // The hold begins at command 11, so commands 12 to 15 burn 4 x 50 ms and leave 800 of 1000.
  run(15, PRIMARY);  // held for 200 ms
  EXPECT_EQ(ps_.grenadeTimeLeft, 800);
  // The releasing command burns its own 50 ms too, hence 750. The clip still shows 2, because the
  // round is taken at the action point and not on entering the throw.
  EXPECT_EQ(describe(command(NONE)), at(WS_OFFHAND_FIRE, 300, 2, 2, 750, {}));
  EXPECT_EQ(BG_GetThrownGrenadeFuse(frag, false, &ps_), 750) << "the grenade keeps what is left";
  command(NONE);
  // The fuse goes on burning during the throw of a grenade without a hold budget: two more
  // commands bring 750 down to 650.
  EXPECT_EQ(describe(command(NONE)), at(WS_OFFHAND_FIRE, 200, 2, 1, 650, {EV_USE_OFFHAND}));
}

TEST_F(WeaponOffhandTest, FuseTimesFollowTheHoldBudgetAndTheFuseScale) {
  const uint32_t cook = registerWeapon(weapon("cook").cookGrenadeWithFuse(1000, 3000));
  const uint32_t plain = registerWeapon(weapon("plain").grenadeWithoutHoldBudget(3000));
  struct Case {
    uint32_t weapon;
    float scale;
    int32_t left;
    int32_t full, forced, thrown;
  };
  // A scale of 0 or below counts as none. Otherwise it divides the part that burns in the hand:
  // the cooked grenade gives 3000 + 1000 / 2 = 3500, the plain one 3000 / 2 = 1500. What is left
  // of a plain grenade is multiplied back on the throw, 700 x 2 = 1400 and 333 x 3 = 999, while
  // the cooked one leaves with its base 3000.
  for (const Case& c : {Case{cook, 0.0f, 3500, 4000, 3000, 3000}, Case{cook, 2.0f, 3500, 3500, 3000, 3000},
                        Case{plain, -1.0f, 700, 3000, 0, 700}, Case{plain, 2.0f, 700, 1500, 0, 1400},
                        Case{plain, 3.0f, 333, 1000, 0, 999},
                        Case{cook, 1e-30f, 3500, INT32_MAX, 3000, 3000},  // a script's absurd scale saturates
                        Case{plain, 1e30f, 2000000000, 0, 0, INT32_MAX}}) {
    ps_.grenadeFuseScale = c.scale;
    ps_.grenadeTimeLeft = c.left;
    EXPECT_EQ(BG_GetGrenadeFullFuse(c.weapon, false, &ps_), c.full) << c.scale;
    // Takes no player state, so the scale cannot move it: the base fuse for a grenade with a hold
    // budget, 0 for one without.
    EXPECT_EQ(BG_GetGrenadeForcedReleaseFuse(c.weapon, false), c.forced) << c.scale;
    EXPECT_EQ(BG_GetThrownGrenadeFuse(c.weapon, false, &ps_), c.thrown) << c.scale;
  }
}

// ---------------------------------------------------------------------------
// Throw-back
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, AThrownBackGrenadeTakesNoAmmunitionAndQueuesTheThrowBackUse) {
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(3000), 1, 2);
  ps_.offhandPrimary = frag;
  ps_.throwbackWeapon = frag;  // a live grenade of the same kind lies in reach
  ps_.throwbackFuseTime = 1500;
  ps_.throwbackCandidateEntityNum = 77;
  const Trace first = command(PRIMARY);
  EXPECT_EQ(describe(first), at(WS_OFFHAND_INIT, 300, 27, 2, 0, {EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS}));
  EXPECT_EQ(ps_.weaponHands[0].handFlags & HAND_LATCH_PRIMARY_OFFHAND, HAND_LATCH_PRIMARY_OFFHAND);
  // The server game hands the grenade over once the pickup is used.
  ps_.throwbackEntityNum = 77;
  // The fuse comes from the grenade on the ground instead of being filled on entering the hold. It
  // stands at 1500 while the rifle is lowered and burns from the prepare on.
  ps_.grenadeTimeLeft = ps_.throwbackFuseTime;
  // Commands 2 to 10 hold the button and 11 to 16 do not. The button is thus already up when the
  // hold is entered at 11, and the throw starts at 12.
  Changes changes = run(9, PRIMARY);
  const Changes thrown = run(6, NONE);
  changes.insert(changes.end(), thrown.begin(), thrown.end());
  const Changes want = {
      {7, at(WS_OFFHAND_PREPARE, 200, 26, 2, 1500, {})},  // the picked-up grenade comes up (26), no prep event
      {11, at(WS_OFFHAND_HOLD, 0, 26, 2, 1300, {})},      // its own fuse burns on
      {12, at(WS_OFFHAND_FIRE, 300, 2, 2, 1250, {})},
      {14, at(WS_OFFHAND_FIRE, 200, 2, 2, 1150, {EV_USE_OFFHAND_THROWBACK})},  // and no round is taken
  };
  EXPECT_EQ(changes, want);
  EXPECT_EQ(ps_.events[(ps_.eventSequence - 1) & 3].parm, frag);
  // The throw-back fields are still needed during the throw, so their clearing is checked after
  // the offhand has ended.
  runUntilReady();
  EXPECT_EQ(ps_.throwbackWeapon, 0u);
  EXPECT_EQ(ps_.throwbackEntityNum, ENTITYNUM_NONE);
}

TEST_F(WeaponOffhandTest, APickedUpGrenadeWithItsOwnThrowBackAnimationThrowsWithIt) {
  // Static storage, because the definition is given the table's address and the entry in turn
  // points at the buffer.
  static const XAnim* table[WEAPON_ANIM_COUNT] = {};
  alignas(8) static uint8_t anim[256] = {};
  table[60] = reinterpret_cast<const XAnim*>(anim);
  WeaponDefBuilder& b = weapon("frag").grenadeWithoutHoldBudget(3000);
  b.set<const XAnim* const*>(104, table);
  const uint32_t frag = offhand(b, 1, 2);
  const uint32_t plain = offhand(weapon("plain").grenadeWithoutHoldBudget(3000), 2, 2);
  struct Case {
    uint32_t throwback;
    uint32_t anim;
  };
  // The offhand is the frag in all three cases, so it is the thrown-back weapon's own table that
  // decides: the frag has entry 60 and plays 40, the plain grenade lacks it and plays the usual 2,
  // as does a throw with nothing picked up.
  for (const Case& c : {Case{frag, 40}, Case{plain, 2}, Case{0, 2}}) {
    ps_.offhandWeapon = frag;
    ps_.throwbackWeapon = c.throwback;
    Pmove pm{};
    pm.ps = &ps_;
    // Called directly, so the throw can be entered without running the states that lead up to it.
    PM_Weapon_OffhandThrow(&pm);
    EXPECT_EQ(ps_.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, c.anim) << c.throwback;
    EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_OFFHAND_FIRE);
  }
}

// ---------------------------------------------------------------------------
// Times
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, TheFastOffhandPerkTurns300msInto195) {
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(3000), 1, 2);
  ps_.offhandPrimary = frag;
  BG_SetPerk(&ps_, PERK_FAST_OFFHAND);
  // The perk multiplies by 0.65: 300 becomes 195, and the 200 ms prepare below becomes 130.
  EXPECT_EQ(command(PRIMARY).time, 195) << "the quick drop of 300 ms";
  for (int32_t i = 0; i < 3; ++i) command(PRIMARY);  // 195 ms run out in the fourth
  // Three commands leave 195 - 150 = 45, which this 50 ms one uses up. The 5 ms beyond it are not
  // charged to the prepare, which starts at its full 130.
  EXPECT_EQ(describe(command(PRIMARY)), at(WS_OFFHAND_PREPARE, 130, 39, 2, 0, {EV_PREP_OFFHAND}));
}

// ---------------------------------------------------------------------------
// Errors, empty slots, EMP
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, AnOffhandThatIsNeitherGrenadeNorShieldOrHasNoClassIsAContentError) {
  struct Case {
    const char* name;
    bool gun;
    const char* message;
  };
  for (const Case& c : {Case{"offhand_gun", true, "\x1f[offhand_gun] Only grenades and shields are currently supported for off hand use\n"},
                        Case{"classless", false, "\x1f[classless] No offhand class set\n"}}) {
    WeaponDefBuilder& b = weapon(c.name);
    // The first case fails on the weapon type. The second is a proper grenade whose class is set
    // to 0, so it gets past that check and fails on the next.
    if (c.gun) b.single();
    else b.grenadeWithoutHoldBudget(3000).set<int32_t>(WEAPON_FIELD_OFFHAND_CLASS, 0);
    ps_.offhandPrimary = offhand(b, 1, 2);
    // Gives the second case a new press whatever the aborted command left as the previous one.
    last_ = UserCmd{};
    std::string text;
    EXPECT_EQ(ExpectComError([&] { command(PRIMARY); }, &text), ERR_DROP) << c.name;
    EXPECT_EQ(text, c.message);
    // The error leaves the pass part way through, so the hand is put back to a plain ready state
    // before the next case.
    ps_.weaponHands[0] = WeaponHandState{};
  }
}

TEST_F(WeaponOffhandTest, AnEmptyOffhandReportsOncePerPressWithTheHintOnlyWhenTheSlotHoldsAWeapon) {
  // No rounds against a required minimum of 1 is what makes this slot count as empty although it
  // holds a weapon.
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(3000).set<int32_t>(WEAPON_FIELD_MIN_AMMO_REQ, 1), 1, 0);
  ps_.offhandPrimary = frag;
  ps_.offhandSecondary = 0;  // no tactical offhand at all
  struct Case {
    uint32_t button;
    std::vector<uint32_t> events;
  };
  for (const Case& c : {Case{PRIMARY, {EV_EMPTY_OFFHAND_PRIMARY, EV_NO_PRIMARY_GRENADE_HINT}},
                        Case{SECONDARY, {EV_EMPTY_OFFHAND_SECONDARY}}}) {
    EXPECT_EQ(command(c.button).events, c.events) << c.button;
    EXPECT_EQ(command(c.button).events, std::vector<uint32_t>{}) << "held: reported once";
    EXPECT_EQ(command(NONE).events, std::vector<uint32_t>{});
    EXPECT_EQ(command(c.button).events, c.events) << "a new press reports again";
    // Lets the button go, so the next case starts with a new press and nothing latched.
    command(NONE);
    EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
  }
}

TEST_F(WeaponOffhandTest, AStaleThrowBackFuseWithAnEmptySlotReportsTheEmptySlot) {
  ps_.offhandSecondary = 0;
  // The candidate entity is still ENTITYNUM_NONE from SetUp, so a fuse time by itself must not
  // pass for a grenade in reach.
  ps_.throwbackFuseTime = 900;  // no candidate in reach any more
  EXPECT_EQ(command(SECONDARY).events, std::vector<uint32_t>{EV_EMPTY_OFFHAND_SECONDARY});
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
}

TEST_F(WeaponOffhandTest, UnderAnEmpAnAffectedOffhandIsRefusedWithItsEvent) {
  ps_.offhandPrimary = offhand(weapon("frag").grenadeWithoutHoldBudget(3000), 1, 2);
  ps_.offhandSecondary = offhand(weapon("stun").grenadeWithoutHoldBudget(3000).set<uint8_t>(EMP_AFFECTED, 1), 2, 2);
  ps_.otherFlags |= POF_UNDER_EMP;
  // The refusal comes before the offhand is chosen, so the trace shows a ready hand and, with no
  // offhand selected, a clip of 0.
  EXPECT_EQ(describe(command(SECONDARY)), at(WS_READY, 0, 0, 0, 0, {EV_EMP_OFFHAND}));
  EXPECT_EQ(ps_.offhandWeapon, 0u);
  EXPECT_EQ(command(PRIMARY).events, (std::vector<uint32_t>{EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS}))
      << "not affected: used as usual";
}

// ---------------------------------------------------------------------------
// Cancel, put-away and switching the held offhand
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, CancelWhileHeldPutsTheGrenadeAwayAndLatchesBothButtons) {
  const uint32_t frag =
      offhand(weapon("frag").grenadeWithoutHoldBudget(3000).set<uint8_t>(CANCEL_ALLOWED, 1), 1, 2);
  ps_.offhandPrimary = frag;
  // The hold starts at command 11 with 3000 and command 12 leaves 2950; the cancelling command
  // burns another 50, giving the 2900 below.
  run(12, PRIMARY);
  ASSERT_EQ(ps_.weaponHands[0].weaponState, WS_OFFHAND_HOLD);
  EXPECT_EQ(describe(command(PRIMARY | CANCEL)), at(WS_OFFHAND_PUTAWAY, 400, 17, 2, 2900, {}));
  // The value 6 covers the latch bits of both offhand buttons, so a button still down does not
  // count as a new request.
  EXPECT_EQ(ps_.weaponHands[0].handFlags & 6, 6u);
  // The 400 ms put-away entered at command 13 takes eight commands, so the end falls on 21 with
  // both rounds still in the clip.
  Changes changes = run(8, PRIMARY);
  const Changes want = {{21, at(WS_OFFHAND_END, 250, 28, 2, 0, {EV_OFFHAND_END_NOTIFY})}};
  EXPECT_EQ(changes, want) << "put away unused, and the held button does not start another";
}

TEST_F(WeaponOffhandTest, CancelWhileThePrimaryLowersEndsTheOffhandAtOnce) {
  const uint32_t frag =
      offhand(weapon("frag").grenadeWithoutHoldBudget(3000).set<uint8_t>(CANCEL_ALLOWED, 1), 1, 2);
  ps_.offhandPrimary = frag;
  command(PRIMARY);
  // Nothing has been brought up yet, so there is no put-away state: the hand goes from the
  // lowering straight to the 250 ms raise.
  EXPECT_EQ(describe(command(PRIMARY | CANCEL)), at(WS_OFFHAND_END, 250, 28, 2, 0, {EV_OFFHAND_END_NOTIFY}));
}

TEST_F(WeaponOffhandTest, ChangingTheSelectionWhileHoldingSwitchesTheHeldOffhand) {
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(3000), 1, 2);
  const uint32_t flash =
      offhand(weapon("flash").grenadeWithoutHoldBudget(2000).set<int32_t>(SWITCH_HELD_TIME, 120), 2, 3);
  ps_.offhandPrimary = frag;
  run(12, PRIMARY, frag);
  ASSERT_EQ(ps_.weaponHands[0].weaponState, WS_OFFHAND_HOLD);
  // The clip shows 3 because the trace already follows the flash, and the fuse drops to 0, so none
  // of the frag's burnt time is carried over.
  EXPECT_EQ(describe(command(PRIMARY, flash)), at(WS_OFFHAND_SWITCH, 120, 74, 3, 0, {}));
  EXPECT_EQ(ps_.offhandWeapon, flash);
  command(PRIMARY, flash);
  command(PRIMARY, flash);
  // The 120 ms switch leaves 20 after two commands and ends in this third one, where the hold is
  // filled with the flash's own 2000.
  EXPECT_EQ(describe(command(PRIMARY, flash)), at(WS_OFFHAND_HOLD, 0, 74, 3, 2000, {})) << "held again, new fuse";
}

// ---------------------------------------------------------------------------
// Shields, knives and detonation
// ---------------------------------------------------------------------------

TEST_F(WeaponOffhandTest, AnExoShieldComesUpWithoutLoweringThePrimaryFirst) {
  const uint32_t shield = offhand(weapon("exo_shield").shieldOffhand(), 1, 1);
  ps_.offhandSecondary = shield;
  const Trace t = command(SECONDARY);
  // The switch and the prepare happen in the same pass, so four events are queued at once and the
  // time is the shield's 200, not the rifle's 300.
  EXPECT_EQ(describe(t), at(WS_OFFHAND_PREPARE, 200, 39, 1, 0,
                            {EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS, EV_PREP_OFFHAND}));
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_OFFHAND_PREPARE);
}

TEST_F(WeaponOffhandTest, ACurrentChargeWithADetonatorDetonatesOnAttack) {
  const uint32_t charge = registerWeapon(weapon("charge")
                                             .grenadeWithoutHoldBudget(3000)
                                             .set<uint8_t>(DETONATOR, 1)
                                             .set<int32_t>(DETONATE_TIME, 300)
                                             .set<int32_t>(DETONATE_ACTION, 100));
  hold(charge);
  BG_SetClipAmmoForWeapon(&ps_, charge, false, 1, 0);
  const Trace t = command(BUTTON_ATTACK);
  EXPECT_EQ(t.state, WS_DETONATING);
  EXPECT_EQ(t.time, 300);
  EXPECT_EQ(t.anim, 41u);
  command(NONE);
  EXPECT_EQ(command(NONE).events, std::vector<uint32_t>{EV_DETONATE_BY_EMPTY_THROW}) << "at the action point";
  // Two commands have run since the attack, 100 of the 300 ms; four more use up the remaining 200.
  for (int32_t i = 0; i < 4; ++i) command(NONE);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
}

TEST_F(WeaponOffhandTest, AnEmptyDetonatorOffhandWithAPlacedChargeDetonatesInsteadOfThrowing) {
  const uint32_t charge = offhand(weapon("charge")
                                      .grenadeWithoutHoldBudget(3000)
                                      .set<uint8_t>(DETONATOR, 1)
                                      .set<int32_t>(DETONATE_TIME, 150)
                                      .set<int32_t>(DETONATE_ACTION, 50),
                                  1, 0);
  ps_.offhandPrimary = charge;
  // The index is the inventory slot the charge was given above; the flag belongs to that slot's
  // state.
  ps_.heldWeaponStates[1].chargePlaced = 1;
  // The rifle is still lowered first. From 7 the detonation takes the place of prepare and hold:
  // its event comes 50 ms in, at 8, and its 150 ms end at 10.
  Changes changes = run(10, PRIMARY);
  const Changes released = run(2, NONE);
  changes.insert(changes.end(), released.begin(), released.end());
  const Changes want = {
      {1, at(WS_OFFHAND_INIT, 300, 27, 0, 0, {EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS})},
      {7, at(WS_OFFHAND_DETONATE_EMPTY, 150, 41, 0, 0, {})},
      {8, at(WS_OFFHAND_DETONATE_EMPTY, 100, 41, 0, 0, {EV_DETONATE_BY_EMPTY_THROW})},
      {10, at(WS_OFFHAND_END, 250, 28, 0, 0, {EV_OFFHAND_END_NOTIFY})},
  };
  EXPECT_EQ(changes, want);
}

TEST_F(WeaponOffhandTest, AnExoShieldIsLoweredAtItsActionPointAndThePrimaryComesBackIn250ms) {
  // The shield's own quick drop of 120 stays below the rifle's 300, so the trace shows which of
  // the two weapons times the shield's lowering.
  const uint32_t shield = offhand(weapon("exo_shield").shieldOffhand().set<int32_t>(QUICK_DROP_TIME, 120), 1, 1);
  ps_.offhandSecondary = shield;
  // Held up to command 8 and let go at 9. The throw state lasts just to its action point 100 ms
  // later, at 11, where the shield's lowering replaces the remaining 200 ms. Its 120 ms need three
  // commands, to 14, and the rifle's raise five, to 19. The clip keeps its round throughout.
  Changes changes = run(8, SECONDARY);
  const Changes later = run(12, NONE);
  changes.insert(changes.end(), later.begin(), later.end());
  const Changes want = {
      {1, at(WS_OFFHAND_PREPARE, 200, 39, 1, 0, {EV_SWITCH_OFFHAND, EV_WEAPON_SWITCH_STARTED, EV_RESET_ADS, EV_PREP_OFFHAND})},
      {5, at(WS_OFFHAND_HOLD, 0, 39, 1, 0, {})},
      {9, at(WS_OFFHAND_FIRE, 300, 2, 1, 0, {})},
      {11, at(WS_OFFHAND_SHIELD_DROP, 120, 27, 1, 0, {})},
      {14, at(WS_OFFHAND_END, 250, 28, 1, 0, {EV_OFFHAND_END_NOTIFY})},
      {19, at(WS_READY, 0, 0, 1, 0, {})},
  };
  EXPECT_EQ(changes, want);
}

TEST_F(WeaponOffhandTest, AThrowingKnifeComesUpWithoutLoweringThePrimaryFirst) {
  // The weapon class is what sets this apart from the other grenades here, which start by lowering
  // the rifle in WS_OFFHAND_INIT.
  const uint32_t knife = offhand(weapon("knife").grenadeWithoutHoldBudget(3000).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 9), 1, 1);
  ps_.offhandPrimary = knife;
  EXPECT_EQ(command(PRIMARY).state, WS_OFFHAND_PREPARE);
}

TEST_F(WeaponOffhandTest, AToggledHoldLastsUntilAttackUseOrTheButtonIsPressedAgain) {
  struct Case {
    bool toggled;
    uint32_t old, now;
    bool held, latchAfter;
  };
  // Without the toggle the button must be down in both commands, so a press that has just begun
  // does not count as held. With it, a new press of attack, of bit 0x800 or of the same button
  // ends the hold; attack already down before, or the other offhand button, does not.
  for (const Case& c : {Case{false, PRIMARY, PRIMARY, true, false}, Case{false, 0, PRIMARY, false, false},
                        Case{false, PRIMARY, 0, false, false}, Case{true, 0, 0, true, true},
                        Case{true, BUTTON_ATTACK, BUTTON_ATTACK, true, true}, Case{true, 0, BUTTON_ATTACK, false, false},
                        Case{true, 0, 0x800, false, false}, Case{true, 0, PRIMARY, false, false},
                        Case{true, 0, SECONDARY, true, true}}) {
    ps_.weaponLatchFlags = c.toggled ? WLF_OFFHAND_TOGGLED_HOLD : 0;
    Pmove pm{};
    pm.ps = &ps_;
    pm.oldcmd.buttons = c.old;
    pm.cmd.buttons = c.now;
    // Asking also changes state: the answer that ends a toggled hold clears the latch, as the next
    // line checks.
    EXPECT_EQ(PM_Weapon_OffhandButtonHeld(&pm, PRIMARY), c.held) << c.toggled << " " << c.old << " " << c.now;
    EXPECT_EQ((ps_.weaponLatchFlags & WLF_OFFHAND_TOGGLED_HOLD) != 0, c.latchAfter);
  }
}

TEST_F(WeaponOffhandTest, AGrenadeThatCannotBeReleasedEarlyCooksOnToItsBaseFuse) {
  struct Case {
    uint8_t noEarlyRelease;
    int32_t releaseAt;  // the command that enters the wind-up
  };
  // The hold begins at command 11. Bound to cook on, the grenade burns from 4000 to 3000 in 20
  // commands and winds up at 31; free to go, it does so on the first command with the button up,
  // 12.
  for (const Case& c : {Case{1, 31}, Case{0, 12}}) {
    const uint32_t frag = offhand(
        weapon(c.noEarlyRelease ? "cook_held" : "cook").cookGrenadeWithFuse(1000, 3000).set<uint8_t>(1836, c.noEarlyRelease),
        1, 2);
    ps_.offhandPrimary = frag;
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.weaponFlags = 0;
    ps_.grenadeTimeLeft = 0;
    last_ = UserCmd{};
    // Counting starts over, so both cases can name the command in the same numbering.
    commands_ = 0;
    run(11, PRIMARY);
    ASSERT_EQ(ps_.weaponHands[0].weaponState, WS_OFFHAND_HOLD);
    int32_t entered = 0;
    for (int32_t i = 0; i < 30 && !entered; ++i)
      if (command(NONE).state == WS_OFFHAND_RELEASE) entered = commands_;
    EXPECT_EQ(entered, c.releaseAt) << int(c.noEarlyRelease);
    // Lets the throw run out, so the second case does not start in the middle of the first one's.
    runUntilReady();
  }
}

TEST_F(WeaponOffhandTest, AnInstantOffhandComesUpWithTheRaiseAndGoesAsSoonAsItIsUp) {
  const uint32_t stim =
      offhand(weapon("stim").grenadeWithoutHoldBudget(3000).set<uint8_t>(3511, 1).set<int32_t>(1736, 100), 1, 1);
  ps_.offhandPrimary = stim;
  // With nothing to lower, the switch-started and aim-reset events are also absent from the trace
  // below.
  ps_.weapon = 0;  // empty hands: no lowering
  const Trace up = command(PRIMARY);
  // The 100 ms come from the raise time at position 1736, not from the 200 ms prepare that
  // offhand() sets.
  EXPECT_EQ(describe(up), at(WS_OFFHAND_PREPARE, 100, 18, 1, 0, {EV_SWITCH_OFFHAND, EV_PREP_OFFHAND}));
  command(NONE);
  // The prepare ends here, and the hold is entered and left within the same pass. The fuse is
  // filled on the way, so it reads the full 3000.
  EXPECT_EQ(describe(command(NONE)), at(WS_OFFHAND_FIRE, 300, 2, 1, 3000, {})) << "held and thrown in one pass";
}

TEST_F(WeaponOffhandTest, ACurrentWeaponOfANoOffhandKindRefusesOffhandsButMayStillPickUpAGrenade) {
  const uint32_t frag = offhand(weapon("frag").grenadeWithoutHoldBudget(3000), 1, 2);
  ps_.offhandPrimary = frag;
  ps_.throwbackWeapon = frag;
  ps_.throwbackFuseTime = 1000;
  ps_.throwbackCandidateEntityNum = 12;
  struct Case {
    uint8_t kind;
    uint32_t state;
  };
  // With a live grenade in reach, kinds 9 and 19 start the offhand, while 10, 12 and 18 keep the
  // hand ready even then.
  for (const Case& c : {Case{9, WS_OFFHAND_INIT}, Case{19, WS_OFFHAND_INIT}, Case{10, WS_READY}, Case{12, WS_READY},
                        Case{18, WS_READY}}) {
    BgTest_SetWeaponByteField(rifle_, WEAPON_FIELD_WEAPON_KIND, c.kind);
    ps_.weaponHands[0] = WeaponHandState{};
    last_ = UserCmd{};
    EXPECT_EQ(command(PRIMARY).state, c.state) << int(c.kind);
  }
  // Same refusing kind, now with nothing to pick up: the press is dropped silently, unlike a press
  // on an empty slot.
  BgTest_SetWeaponByteField(rifle_, WEAPON_FIELD_WEAPON_KIND, 10);
  ps_.throwbackCandidateEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps_.weaponHands[0] = WeaponHandState{};
  last_ = UserCmd{};
  EXPECT_EQ(command(PRIMARY).events, std::vector<uint32_t>{}) << "no offhand, no empty report";
}

TEST_F(WeaponOffhandTest, AnOffhandThatCannotBeUsedAirborneWaitsForTheGround) {
  ps_.offhandPrimary = offhand(weapon("mine").grenadeWithoutHoldBudget(3000).set<uint8_t>(3494, 1), 1, 2);
  ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  EXPECT_EQ(describe(command(PRIMARY)), at(WS_READY, 0, 0, 0, 0, {}));
  ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  // The previous command had the button down as well, so this start comes from a held button and
  // not from a new press.
  EXPECT_EQ(command(PRIMARY).state, WS_OFFHAND_INIT) << "still held, not latched: starts on landing";
}

// ---------------------------------------------------------------------------
// Riot shield placement
// ---------------------------------------------------------------------------

class RiotShieldPlacementTest : public WeaponOffhandTest {
 protected:
  // Replaces the three shield seams with the probe and puts the hand directly into the placement
  // states, so the tests need not play the steps leading there.
  void SetUp() override {
    WeaponOffhandTest::SetUp();
    BgOffhandSeams seams{};
    seams.riotShieldDeployTrace = [](const PlayerState*, float*, float*, uint8_t) { return shieldProbe.valid; };
    seams.setShieldModelVariant = [](PlayerState*, int32_t variant) { shieldProbe.variants.push_back(variant); };
    seams.resetShieldModelVariants = [](PlayerState*) { ++shieldProbe.cleanups; };
    BG_SetOffhandSeams(&seams);
    shield_ = registerWeapon(weapon("riot")
                                 .riotShield()
                                 .set<int32_t>(FIRE_TIME, 200)
                                 .set<int32_t>(FIRE_DELAY, 100)
                                 .set<int32_t>(RELOAD_TIME, 150));
    hold(shield_);
    BG_SetClipAmmoForWeapon(&ps_, shield_, false, 1, 0);
    ps_.weaponHands[0].weaponState = WS_SHIELD_PREPARE;
    // One 50 ms command uses this up, so the first command of a test ends the prepare.
    ps_.weaponHands[0].weaponTime = 50;
  }
  uint32_t shield_ = 0;
};

TEST_F(RiotShieldPlacementTest, AValidSpotPlantsTheShieldAfterTheAttackIsLetGo) {
  shieldProbe.valid = true;
  EXPECT_EQ(command(BUTTON_ATTACK).state, WS_SHIELD_PLACING);
  EXPECT_EQ(command(BUTTON_ATTACK).state, WS_SHIELD_PLACING) << "attack held: the hint shows";
  EXPECT_EQ(command(BUTTON_ATTACK).state, WS_SHIELD_PLACING);
  // The first command just left the prepare, so two entries come from the two commands in the
  // placing state; variant 0 is what a valid spot shows.
  EXPECT_EQ(shieldProbe.variants, (std::vector<int32_t>{0, 0}));
  const Trace placed = command(NONE);
  EXPECT_EQ(placed.state, WS_SHIELD_DEPLOYING);
  EXPECT_EQ(placed.time, 200);
  EXPECT_EQ(placed.anim, 2u);
  EXPECT_EQ(placed.events, std::vector<uint32_t>{EV_STARTDEPLOY_RIOTSHIELD});
  command(NONE);
  // Two commands after the start is the action point at 100 of the 200 ms: the shield leaves the
  // clip here, and the deploying state is cut short for the lowering.
  const Trace deployed = command(NONE);
  EXPECT_EQ(deployed.events, std::vector<uint32_t>{EV_DEPLOY_RIOTSHIELD});
  EXPECT_EQ(deployed.state, WS_SHIELD_LOWER);
  EXPECT_EQ(clip(shield_), 0);
  EXPECT_EQ(command(NONE).state, WS_READY);
}

TEST_F(RiotShieldPlacementTest, NoSpotLowersTheShieldAndTheHintShowsTheRefusalWhileAttackIsHeld) {
  shieldProbe.valid = false;
  command(BUTTON_ATTACK);
  command(BUTTON_ATTACK);
  const Trace lowered = command(NONE);
  // The variant is 1 while the spot is refused and goes back to 0 on release, so the refusal does
  // not stay on the model.
  EXPECT_EQ(shieldProbe.variants, (std::vector<int32_t>{1, 0})) << "shown while held, cleared on release";
  EXPECT_EQ(lowered.state, WS_SHIELD_LOWER);
  EXPECT_EQ(lowered.time, 150);
  EXPECT_EQ(lowered.anim, 20u);
  EXPECT_EQ(lowered.events, std::vector<uint32_t>{EV_LOWER_RIOTSHIELD});
  // Nothing was planted, so the round stays; the lowering takes the shield's 150 ms reload time.
  EXPECT_EQ(clip(shield_), 1);
}

TEST_F(RiotShieldPlacementTest, AnotherWeaponInThePlacementStatesIsLoweredAndCleanedUp) {
  // The rifle is taken in hand while the hand is still in the shield's prepare state from SetUp, a
  // state that does not belong to it.
  hold(rifle_);
  const Trace t = command(NONE);
  EXPECT_EQ(t.state, WS_SHIELD_LOWER);
  EXPECT_EQ(t.events, std::vector<uint32_t>{EV_LOWER_RIOTSHIELD});
  // The count shows that the model variants were reset once and not again during the same pass.
  EXPECT_EQ(shieldProbe.cleanups, 1);
}

}  // namespace
