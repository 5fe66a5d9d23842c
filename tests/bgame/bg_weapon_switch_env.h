// The switch and reload tests' fixture: the weapon engine with the server
// game's start (which installs the weapon modules' hooks), weapons given to
// inventory slots, and one command after another through the weapon pass,
// each leaving a trace of hand 0's state, timer, animation, the events of
// both rings and the current weapon's clip.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_states.h"

// Definition positions of the durations the tests give.
namespace weapon_times {
constexpr uint32_t FIRE = 1640;
constexpr uint32_t RELOAD = 1676;
constexpr uint32_t RELOAD_EMPTY = 1684;
constexpr uint32_t RELOAD_ADD = 1688;  // a reload's action point
constexpr uint32_t RELOAD_START = 1696;
constexpr uint32_t RELOAD_START_ACTION = 1700;
constexpr uint32_t RELOAD_END = 1704;
constexpr uint32_t RELOAD_ALTERNATING = 1708;
constexpr uint32_t RELOAD_ADD_ALTERNATING = 1712;  // the alternating reload's action point
constexpr uint32_t RELOAD_ALTERNATING_EMPTY = 1716;
constexpr uint32_t DROP = 1732;
constexpr uint32_t RAISE = 1736;
constexpr uint32_t ALT_DROP = 1740;
constexpr uint32_t ALT_RAISE = 1744;
constexpr uint32_t QUICK_DROP = 1748;
constexpr uint32_t QUICK_RAISE = 1752;
constexpr uint32_t FIRST_RAISE = 1756;
constexpr uint32_t EMPTY_RAISE = 1764;
constexpr uint32_t EMPTY_DROP = 1768;
}  // namespace weapon_times

struct SwitchTrace {
  uint32_t state;
  int32_t time;
  uint32_t anim;
  std::vector<uint32_t> events;        // the predictable ring
  std::vector<uint32_t> serverEvents;  // the server-only ring
  int32_t clip;                        // the current weapon's hand-0 clip
};

inline std::string describe(const SwitchTrace& t) {
  std::string s = "state " + std::to_string(t.state) + " time " + std::to_string(t.time) + " anim " +
                  std::to_string(t.anim) + " events";
  for (uint32_t e : t.events) s += " " + std::to_string(e);
  s += " server";
  for (uint32_t e : t.serverEvents) s += " " + std::to_string(e);
  return s + " clip " + std::to_string(t.clip);
}

class WeaponSwitchTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  }
  void TearDown() override {
    BG_InstallWeaponModules();
    WeaponCombatTest::TearDown();
  }

  // Registers the weapon and puts it in the slot with its rounds; the first
  // one given is current and counts as raised before.
  uint32_t give(WeaponDefBuilder& b, int32_t slot, int32_t clip, int32_t stock) {
    return put(registerWeapon(b), slot, clip, stock);
  }
  uint32_t put(uint32_t weapon, int32_t slot, int32_t clip, int32_t stock) {
    ps_.heldWeapons[slot] = weapon;
    BG_SetClipAmmoForWeapon(&ps_, weapon, false, clip, 0);
    BG_SetAmmoForWeapon(&ps_, weapon, false, stock);
    if (BG_GetWeaponIndex(ps_.weapon) == 0) {
      ps_.weapon = weapon;
      ps_.heldWeaponStates[slot].raisedBefore = 1;
    }
    return weapon;
  }

  // One command of msec ms selecting `weapon` (0: the last selection, at
  // first the current weapon).
  SwitchTrace command(uint32_t buttons, uint32_t weapon = 0, int32_t msec = 100) {
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = PMOVE_HANDLER_SERVER;
    pm.oldcmd = last_;
    pm.cmd.buttons = buttons;
    pm.cmd.weapon = weapon ? weapon : selected_ ? selected_ : ps_.weapon;
    selected_ = pm.cmd.weapon;
    time_ += msec;
    pm.cmd.serverTime = time_;
    PmoveLocals pml{};
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    const int32_t before = ps_.eventSequence;
    const int32_t serverBefore = ps_.unpredictableEventSequence;
    PM_Weapon(&pm, &pml);
    last_ = pm.cmd;
    const WeaponHandState& h = ps_.weaponHands[0];
    SwitchTrace t{h.weaponState, h.weaponTime, h.weaponAnim & WEAPON_ANIM_MASK, {}, {},
                  BG_GetClipAmmoForWeapon(&ps_, ps_.weapon, BG_IsAltWeaponActive(&ps_), 0)};
    for (int32_t seq = before; seq < ps_.eventSequence; ++seq)
      t.events.push_back(ps_.events[seq & (PS_EVENT_COUNT - 1)].event);
    for (int32_t seq = serverBefore; seq < ps_.unpredictableEventSequence; ++seq)
      t.serverEvents.push_back(ps_.unpredictableEvents[seq & (PS_EVENT_COUNT - 1)].event);
    return t;
  }

  struct Step {
    uint32_t buttons;
    uint32_t weapon;  // 0: keep the last selection
    SwitchTrace want;
  };
  void expectTraces(const std::vector<Step>& steps, int32_t msec = 100) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const SwitchTrace got = command(steps[i].buttons, steps[i].weapon, msec);
      EXPECT_EQ(describe(got), describe(steps[i].want)) << "command " << i + 1;
    }
  }

  // The parameter of the last event of the predictable ring.
  uint32_t lastEventParm(int32_t back = 1) const {
    return ps_.events[(ps_.eventSequence - back) & (PS_EVENT_COUNT - 1)].parm;
  }

  UserCmd last_{};
  uint32_t selected_ = 0;
  int32_t time_ = 1000;
};

inline constexpr uint32_t NONE = 0;
inline constexpr uint32_t FIRE = BUTTON_ATTACK;
inline constexpr uint32_t RELOAD = BUTTON_RELOAD;
inline constexpr uint32_t ALT = BUTTON_ALT_MODE_TOGGLE;
