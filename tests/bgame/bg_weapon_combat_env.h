// The weapon tests' engine with the server game's start on top (the shared
// dvars and the game's bullet dvar), a player state built in code and the
// weapon values of registered test weapons with their attachments.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "game/g_public.h"
#include "weapon_test_env.h"

class WeaponCombatTest : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    Dvar_Init();
    G_Init();
    std::memset(&ps_, 0, sizeof(ps_));
    ps_.viewHeightTarget = 60;
    ps_.viewHeightCurrent = 60.0f;
  }
  void TearDown() override {
    for (uint8_t row = 0; row < PMOVE_HANDLER_COUNT; ++row) BG_SetPmoveHandler(row, nullptr);
    Dvar_Shutdown();
    BG_ResetDvarRecords();
    WeaponTest::TearDown();
  }

  uint32_t registerWeapon(WeaponDefBuilder& builder) {
    const WeaponDef* def = add(builder);
    return BG_RegisterWeapon(BG_GetWeaponDefName(def), nullptr);
  }
  // The weapon value of index with the named attachments.
  uint32_t with(uint32_t index, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += " " + n;
    const int32_t combo = BG_GetAttachmentCombination(list.c_str(), 0, nullptr);
    EXPECT_GE(combo, 1) << list;
    return BG_MakeWeapon(index, 0, 0, static_cast<uint32_t>(combo));
  }
  // The player holds weapon (in inventory slot 0) as the current one.
  void hold(uint32_t weapon) {
    ps_.weapon = weapon;
    ps_.heldWeapons[0] = weapon;
  }

  PlayerState ps_;
};
