// The client's weapon selection and the small weapon services beside it:
// the cyclic walk over the 15 slots, the alternate-mode cycle, the switch
// off an empty weapon by switch mode, the cycle delay and the switch
// request; the hold-breath sounds; the projectile flyby parameters.
#include "cgame/cg_weapon_select.h"

#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame_test_env.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_weapon_commands.h"
#include "cgame/cg_weapon_extras.h"
#include "core/dvars/dvar.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"

namespace {

// Stays zeroed, since nothing in these tests fills it. reset() only needs an object that outlives
// the test for the client game state's snap pointer, and TearDown() sets that pointer back to
// null.
ServerSnapshot g_snap;

// One set of answers for every weapon and both of its modes, because the lambdas in QUERIES ignore
// their arguments. The defaults are mode 0, cycling allowed from the alternate mode and no switch
// request; reset() brings them back.
struct DefAnswers {
  int32_t switchMode = 0;
  bool cyclesFromAlt = true;
  bool requestsSwitch = false;
};
DefAnswers g_def;

// The lambdas capture nothing, so they fit plain function pointers and read g_def at each call. A
// test can therefore change an answer between two calls without installing the table again.
const CgWeaponSelectDefQueries QUERIES = {
    .outOfAmmoSwitchMode = [](uint32_t, bool) { return g_def.switchMode; },
    .selectableWhenEmpty = nullptr,
    .cyclesFromAltMode = [](uint32_t, bool) { return g_def.cyclesFromAlt; },
    .cycleRequestsSwitch = [](uint32_t, bool) { return g_def.requestsSwitch; },
    .offhandAllowsSwitch = nullptr,
};

// Fixture that drives the selection through client 0's predicted player state. Tests with a table
// of cases call reset() before each row, so no row sees the selection, ammo or switch time of the
// one before.
class WeaponSelect : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    CG_RegisterDvars();
    // Runs after the base set-up and the dvar registration. It does not touch dvars, so a changed
    // dvar lasts through later reset() calls until TearDown().
    reset();
  }
  // Everything but the engine back to the fixture's start.
  void reset() {
    g_def = DefAnswers{};
    CG_SetWeaponSelectDefQueries(&QUERIES);
    ClientGameState* cgs = CG_GetClientGameState(0);
    cgs->snap = &g_snap;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&cgs->predictedPlayerState, origin);
    // Covers weapons 1 to 15, one for each of the 15 slots, so the tests can put weapon slot + 1
    // into any slot.
    for (uint32_t w = 1; w <= 15; ++w) BgTest_SetWeaponIntField(w, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    // The expected switch times are written as 10000 plus a hold, and the hold-breath tests count
    // in frames of 50 ms, so changing either value breaks those numbers.
    cgs->time = 10000;
    cgs->frameTime = 50;
    CG_ResetFrameState();
    CG_ResetShellHandOff();
    CG_ResetWeaponSelect();
    CG_ResetHoldBreath();
    CG_StandInResetWeaponServices();
    CgTest_RecordSounds(true);
  }
  // Undoes what would outlive the test: the sound recording, the query table, the snapshot pointer
  // and the cycle delay that one test raises to 200. This comes before the base tear-down, while
  // the engine state it writes to is still up.
  void TearDown() override {
    CgTest_RecordSounds(false);
    CG_SetWeaponSelectDefQueries(nullptr);
    CG_GetClientGameState(0)->snap = nullptr;
    if (cg_dvars.cg_weaponCycleDelay) Dvar_SetInt(cg_dvars.cg_weaponCycleDelay, 0);
    BgameTest::TearDown();
  }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  static PlayerState& ps() { return cgs().predictedPlayerState; }
  // Weapon w in slot s with rounds in its clip.
  static void hold(int32_t slot, uint32_t weapon, int32_t rounds) {
    // Writes the slot directly instead of asking for the first free one, so a test can leave gaps
    // between held weapons. The ammo belongs to the weapon, not the slot.
    ps().heldWeapons[slot] = weapon;
    BG_SetClipAmmoForWeapon(&ps(), weapon, false, rounds, 0);
  }
  static uint32_t selected() { return CG_GetWeaponSelection(0); }
};

TEST_F(WeaponSelect, TheCycleWalksTheFifteenSlotsCyclically) {
  struct Case {
    const char* what;
    std::vector<int32_t> slots;  // held slots (weapon = slot + 1)
    int32_t from;                // selected slot
    bool forward;
    bool requireAmmo;
    int32_t emptySlot;  // -1: every weapon has ammo
    int32_t expectedSlot;
    bool changed;
  };
  // First row traced: slots 0, 6 and 14 hold weapons 1, 7 and 15. Weapon 15 is selected, and one
  // step forward must select weapon 1 in slot 0.
  const Case cases[] = {
      {"forward from the last slot wraps to slot 0", {0, 6, 14}, 14, true, false, -1, 0, true},
      {"backward from slot 0 wraps to the last slot", {0, 6, 14}, 0, false, false, -1, 14, true},
      {"forward steps over empty slots", {0, 6, 14}, 0, true, false, -1, 6, true},
      {"every other slot empty keeps the selection", {9}, 9, true, false, -1, 9, false},
      {"requiring ammo skips the dry weapon", {0, 6, 14}, 0, true, true, 6, 14, true},
      {"without the requirement the dry weapon is taken", {0, 6, 14}, 0, true, false, 6, 6, true},
  };
  for (const Case& c : cases) {
    reset();
    // Weapon numbers are slot + 1 because 0 means no weapon. An emptySlot of -1 matches no slot,
    // so each weapon then gets 10 rounds.
    for (int32_t s : c.slots) hold(s, uint32_t(s + 1), s == c.emptySlot ? 0 : 10);
    ASSERT_TRUE(CG_SelectWeapon(0, uint32_t(c.from + 1), 0));
    ps().weapon = uint32_t(c.from + 1);
    EXPECT_EQ(CG_CycleWeapon(0, c.forward, c.requireAmmo, false), c.changed) << c.what;
    EXPECT_EQ(selected(), uint32_t(c.expectedSlot + 1)) << c.what;
  }
}

TEST_F(WeaponSelect, NothingSelectedStartsTheWalkOnSlotZeroAndADroppedSelectionIsCleared) {
  hold(0, 1, 10);
  EXPECT_TRUE(CG_CycleWeapon(0, true, false, false));
  EXPECT_EQ(selected(), 1u) << "slot 0 itself is the first candidate";
  // The selection no longer held and nothing qualifies: selection cleared.
  ASSERT_TRUE(CG_SelectWeapon(0, 5, 0));
  // Empties the only used slot. Weapon 5 was selected without ever being held, so the walk finds
  // neither a candidate nor a selection worth keeping.
  ps().heldWeapons[0] = 0;
  EXPECT_FALSE(CG_CycleWeapon(0, true, false, false));
  EXPECT_EQ(selected(), 0u);
}

TEST_F(WeaponSelect, InTheAlternateModeAWeaponThatDoesNotCycleFromItOnlyLeavesIt) {
  hold(0, 1, 10);
  hold(1, 2, 10);
  ASSERT_TRUE(CG_SelectWeapon(0, 1, 0));
  ps().weaponFlags |= WF_ALT_MODE;
  g_def.cyclesFromAlt = false;
  CG_GetShellHandOff(0)->hudChangedItems = 0;
  EXPECT_TRUE(CG_CycleWeapon(0, true, false, false));
  EXPECT_EQ(selected(), 1u) << "the same weapon, now without the alternate mode";
  EXPECT_EQ(CG_GetWeaponSelectionAltFlag(0), 0u);
  g_def.cyclesFromAlt = true;
  EXPECT_TRUE(CG_CycleWeapon(0, true, false, false));
  EXPECT_EQ(selected(), 2u) << "a weapon that cycles from it moves on";
}

TEST_F(WeaponSelect, AFireAttemptSwitchesAnOnFireAttemptWeaponAndThePlainEventDoesNot) {
  struct Case {
    int32_t mode;
    int32_t fireAttempt;
    uint32_t expected;
    int32_t holdUntil;  // 0: the switch time is not set
  };
  // The same out-of-ammo event gives different results by mode: on-fire-attempt switches only when
  // the attempt flag is 1, always switches even with 0, and never stays on weapon 1 even with 1. A
  // switch also sets the hold, counted from time 10000.
  const Case cases[] = {
      {CG_AMMO_SWITCH_ON_FIRE_ATTEMPT, 0, 1, 0},
      {CG_AMMO_SWITCH_ON_FIRE_ATTEMPT, 1, 2, 10000 + CG_OUT_OF_AMMO_SWITCH_HOLD_MSEC},
      {CG_AMMO_SWITCH_ALWAYS, 0, 2, 10000 + CG_OUT_OF_AMMO_SWITCH_HOLD_MSEC},
      {CG_AMMO_SWITCH_NEVER, 1, 1, 0},
  };
  for (const Case& c : cases) {
    reset();
    // Weapon 1 is dry and weapon 2 is the only loaded one, so a switch can end only on weapon 2.
    hold(0, 1, 0);
    hold(1, 2, 10);
    ps().weapon = 1;
    ASSERT_TRUE(CG_SelectWeapon(0, 1, 0));
    g_def.switchMode = c.mode;
    CG_OutOfAmmoEvent(0, 1, c.fireAttempt);
    EXPECT_EQ(selected(), c.expected) << "mode " << c.mode << " fire attempt " << c.fireAttempt;
    EXPECT_EQ(CG_GetWeaponSelectState(0)->outOfAmmoSwitchTime, c.holdUntil) << "mode " << c.mode;
  }
  // The long delay holds for 1500 ms.
  reset();
  hold(0, 1, 0);
  hold(1, 2, 10);
  ps().weapon = 1;
  CG_OutOfAmmoChangeWeapon(0, true, false);
  EXPECT_EQ(CG_GetWeaponSelectState(0)->outOfAmmoSwitchTime, 10000 + CG_OUT_OF_AMMO_SWITCH_LONG_HOLD_MSEC);
}

TEST_F(WeaponSelect, ASecondCycleWithinTheCycleDelayIsRefused) {
  ASSERT_NE(cg_dvars.cg_weaponCycleDelay, nullptr);
  Dvar_SetInt(cg_dvars.cg_weaponCycleDelay, 200);
  for (int32_t s = 0; s < 3; ++s) hold(s, uint32_t(s + 1), 10);
  ASSERT_TRUE(CG_SelectWeapon(0, 1, 0));
  // Moves to 10300, more than the 200 ms delay past the selection, so the first cycle cannot be
  // refused.
  cgs().time += 300;
  CG_CycleWeaponCommand(0, true);
  EXPECT_EQ(selected(), 2u);
  cgs().time += 100;
  CG_CycleWeaponCommand(0, true);
  EXPECT_EQ(selected(), 2u) << "100 ms after the last cycle";
  // At 10500 exactly 200 ms have passed since the cycle at 10300, so the limit itself is allowed.
  // It also shows that the refused try at 10400 did not restart the delay.
  cgs().time += 100;
  CG_CycleWeaponCommand(0, true);
  EXPECT_EQ(selected(), 3u) << "200 ms after it";
  // The out-of-ammo hold refuses cycles too.
  CG_GetWeaponSelectState(0)->outOfAmmoSwitchTime = cgs().time + 1000;
  // The hold ends at 11500 and the time is now 11000. The last cycle was 500 ms ago, beyond the
  // 200 ms delay, so only the hold can cause the refusal.
  cgs().time += 500;
  EXPECT_FALSE(CG_CanCycleWeapon(&cgs()));
}

TEST_F(WeaponSelect, AFireStateThatAsksForItTurnsTheCycleIntoASwitchRequest) {
  hold(0, 1, 10);
  hold(1, 2, 10);
  ps().weapon = 1;
  ASSERT_TRUE(CG_SelectWeapon(0, 1, 0));
  cgs().time += 1000;
  ps().weaponHands[0].weaponState = 18;
  g_def.requestsSwitch = true;
  CG_CycleWeaponCommand(0, true);
  EXPECT_EQ(selected(), 1u);
  // The mask checks the request bit alone, so other pending buttons do not matter.
  EXPECT_EQ(CG_GetShellHandOff(0)->pendingButtons & CG_WEAPON_SWITCH_REQUEST_BIT, CG_WEAPON_SWITCH_REQUEST_BIT);
  // requestsSwitch stays true, so the changed state is the only reason the second command cycles
  // instead of asking for a switch.
  ps().weaponHands[0].weaponState = 21;
  CG_CycleWeaponCommand(0, true);
  EXPECT_EQ(selected(), 2u) << "outside the fire states the cycle runs";
}

// ---- hold breath --------------------------------------------------------------------

class HoldBreath : public WeaponSelect {
 protected:
  // Keeps what follows the first space of each recorded line, which is the alias name. A line
  // without a space is kept whole, because npos + 1 wraps to 0. Each call reads the full record
  // again, so the result also holds earlier sounds.
  std::vector<std::string> played() {
    std::vector<std::string> out;
    for (const std::string& l : CgTest_AssetPlays()) out.push_back(l.substr(l.find(' ') + 1));
    return out;
  }
  // Sets or clears the flag once, then runs n updates of 50 ms each: 100 frames make 5 s and 30
  // make 1.5 s. It does not advance cgs().time.
  void frames(int32_t n, bool holding) {
    if (holding)
      ps().weaponFlags |= WF_BREATH_HELD;
    else
      ps().weaponFlags &= ~WF_BREATH_HELD;
    for (int32_t i = 0; i < n; ++i) CG_UpdateHoldBreathSounds(0);
  }
  static int32_t count(const std::vector<std::string>& v, const char* name) {
    int32_t n = 0;
    for (const std::string& s : v) n += s == name ? 1 : 0;
    return n;
  }
};

TEST_F(HoldBreath, HoldingFiveSecondsEndsWithTheGaspNotTheBreathOut) {
  frames(100, true);
  std::vector<std::string> p = played();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.front(), CG_SND_SNIPER_BREATH_IN);
  EXPECT_GT(count(p, CG_SND_SNIPER_HEARTBEAT), 0);
  EXPECT_GT(CG_GetHoldBreathState(0)->lerp, 0.99f);
  // A single released frame must both play the gasp and put the hold time back to -1 and the lerp
  // to 0.
  frames(1, false);
  p = played();
  EXPECT_EQ(p.back(), CG_SND_SNIPER_BREATH_GASP);
  EXPECT_EQ(count(p, CG_SND_SNIPER_BREATH_OUT), 0);
  EXPECT_EQ(CG_GetHoldBreathState(0)->holdTime, -1);
  EXPECT_EQ(CG_GetHoldBreathState(0)->lerp, 0.0f);
}

TEST_F(HoldBreath, BreathingAgainWithinTheDelayPlaysNoBreathInAndTheHeartbeatAtOnce) {
  frames(30, true);  // 1.5 s: past the breath-in's delay
  frames(1, false);
  EXPECT_EQ(played().back(), CG_SND_SNIPER_BREATH_OUT);
  // The exact list compared below needs an empty sound record. The hold-breath state is
  // deliberately left alone, since the time since the breath-out is what is being tested.
  CG_StandInResetWeaponServices();
  // Within "player_breath_snd_delay" (1 s) of the breath-out.
  frames(2, true);
  const std::vector<std::string> p = played();
  EXPECT_EQ(count(p, CG_SND_SNIPER_BREATH_IN), 0);
  EXPECT_EQ(p, (std::vector<std::string>{CG_SND_SNIPER_HEARTBEAT})) << "the second frame beats";
  // A release within the delay plays no breath-out either.
  frames(1, false);
  EXPECT_EQ(count(played(), CG_SND_SNIPER_BREATH_OUT), 0);
}

// ---- projectile flyby ---------------------------------------------------------------------

struct FakeAliasList {
  // Raw storage that is later cast to SoundAliasList. The 8-byte alignment keeps the pointer
  // written at offset 8 aligned.
  alignas(8) uint8_t bytes[32];
};
alignas(8) uint8_t g_alias[64];
// Both kinds of list carry the alias pointer at offset 8; only byte 24, 1 or 0, tells a list with
// an alias from one without. The offsets must agree with the layout of SoundAliasList, because the
// code under test reads these bytes through that type.
FakeAliasList makeList(bool withAlias) {
  FakeAliasList l{};
  const uint8_t* alias = g_alias;
  std::memcpy(l.bytes + 8, &alias, sizeof(alias));
  l.bytes[24] = withAlias ? 1 : 0;
  return l;
}
FakeAliasList g_first = makeList(true);
FakeAliasList g_second = makeList(true);
FakeAliasList g_none = makeList(false);
// A global because the reader lambda captures nothing; the test rewrites it before each call it
// wants answered differently.
CgProjectileSoundDef g_flyby;

TEST_F(WeaponSelect, ProjectileFlybyFractionsAreClampedAndAnOverfullPairIsDisabled) {
  SndTest_SetPickFirstAlias(true);
  CG_SetProjectileSoundDefReader([](uint32_t, bool, CgProjectileSoundDef* out) {
    *out = g_flyby;
    return true;
  });
  struct Case {
    const char* what;
    bool second;
    float xfStart, xfEnd;
    float pitchStart, pitchEnd;
    bool xfOn;
    float xfOutStart, xfOutEnd;
    bool pitchOn;
    float pitchOutStart, pitchOutEnd;
  };
  // A pair is switched off and zeroed when its sum exceeds 1: 0.6 + 0.5 = 1.1 is off, 0.3 + 0.5 =
  // 0.8 is kept. Clamping comes first: -0.5 and 2.0 add up to 1.5 as given, but become 0 and 1,
  // whose sum of 1 is still allowed. Without a second alias only the crossfade flag drops, and its
  // fractions stay.
  const Case cases[] = {
      {"crossfade 0.6 and 0.5: off, both 0", true, 0.6f, 0.5f, 0.2f, 0.3f, false, 0.0f, 0.0f, true, 0.2f, 0.3f},
      {"crossfade 0.3 and 0.5 kept", true, 0.3f, 0.5f, 0.2f, 0.3f, true, 0.3f, 0.5f, true, 0.2f, 0.3f},
      {"no second alias: never a crossfade", false, 0.3f, 0.5f, 0.2f, 0.3f, false, 0.3f, 0.5f, true, 0.2f, 0.3f},
      {"pitch clamped to 0 and 1 adds up to 1", true, 0.1f, 0.1f, -0.5f, 2.0f, true, 0.1f, 0.1f, true, 0.0f, 1.0f},
      {"pitch 0.7 and 0.7: off", true, 0.1f, 0.1f, 0.7f, 0.7f, true, 0.1f, 0.1f, false, 0.0f, 0.0f},
  };
  ClientEntity cent{};
  cent.currentState.number = 77;
  // The entity has no rotation, so forward is +x and the offset of 10 gives 100 + 10 = 110.
  cent.lerpOrigin[0] = 100.0f;
  for (const Case& c : cases) {
    g_flyby = CgProjectileSoundDef{};
    g_flyby.originOffset = 10.0f;
    g_flyby.firstList = reinterpret_cast<const SoundAliasList*>(&g_first);
    g_flyby.secondList = c.second ? reinterpret_cast<const SoundAliasList*>(&g_second) : nullptr;
    g_flyby.maxDistance = 500.0f;
    // Above the allowed range on purpose: each row expects it back as 1.
    g_flyby.falloffStart = 3.0f;
    g_flyby.crossfadeEnabled = true;
    g_flyby.crossfadeStartFraction = c.xfStart;
    g_flyby.crossfadeEndFraction = c.xfEnd;
    g_flyby.pitchEnabled = true;
    g_flyby.pitchStartFraction = c.pitchStart;
    g_flyby.pitchEndFraction = c.pitchEnd;
    ProjectileSoundParams p{};
    EXPECT_TRUE(CG_GetProjectileSoundParams(&cent, &p)) << c.what;
    EXPECT_EQ(p.crossfadeEnabled != 0, c.xfOn) << c.what;
    EXPECT_FLOAT_EQ(p.crossfadeStartFraction, c.xfOutStart) << c.what;
    EXPECT_FLOAT_EQ(p.crossfadeEndFraction, c.xfOutEnd) << c.what;
    EXPECT_EQ(p.pitchEnabled != 0, c.pitchOn) << c.what;
    EXPECT_FLOAT_EQ(p.pitchStartFraction, c.pitchOutStart) << c.what;
    EXPECT_FLOAT_EQ(p.pitchEndFraction, c.pitchOutEnd) << c.what;
    EXPECT_FLOAT_EQ(p.falloffStart, 1.0f) << c.what;
    EXPECT_FLOAT_EQ(p.origin[0], 110.0f) << "the offset runs along the forward axis";
  }
  // A first list that yields no alias this time: no flyby sound.
  g_flyby.firstList = reinterpret_cast<const SoundAliasList*>(&g_none);
  ProjectileSoundParams p{};
  EXPECT_FALSE(CG_GetProjectileSoundParams(&cent, &p));
  // Puts the good first list back, so that the zero distance alone explains the second refusal.
  g_flyby.firstList = reinterpret_cast<const SoundAliasList*>(&g_first);
  g_flyby.maxDistance = 0.0f;
  EXPECT_FALSE(CG_GetProjectileSoundParams(&cent, &p)) << "a maximum distance of 0";
  // TearDown() does not undo the reader or the alias picking, so both must be cleared here. The
  // body uses only EXPECT checks, which carry on after a failure and so always reach these lines.
  CG_SetProjectileSoundDefReader(nullptr);
  SndTest_SetPickFirstAlias(false);
}

}  // namespace
