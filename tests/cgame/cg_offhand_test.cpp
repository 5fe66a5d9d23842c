// The HUD's offhand items: what hides them, the count and its empty
// colour, the flash's pulse, the icon and its script override, and the
// detonator's sound on an empty throw.
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"

#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_offhand.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "support/bgame/weapon_def_builder.h"

namespace {

// Exercises the offhand HUD functions through a hook table that answers with fixed icons and
// sounds and records what is drawn. A text or picture draw lands in g_draws, where the tests check
// how many there were and with what text, colour and material. The fixture installs the table,
// sets up weapons 2 and 3 as lethal and tactical, and starts the clock at 5000 ms. Overrides reach
// the code through two globals that the override hook reads at each call, so a test changes them
// between calls. Detonator sounds are read back from a separate sound recorder.
struct Draw {
  std::string text;
  float color[4];
  const Material* material;
};
std::vector<Draw> g_draws;
uint16_t g_lethalOverride = 0;
uint16_t g_tacticalOverride = 0;
alignas(8) char g_icons[4];  // stand-in materials: only their addresses matter
// No hook ever answers icon(3), so a draw that carries it can only have got it from the test's own
// argument.
const Material* icon(int32_t i) { return reinterpret_cast<const Material*>(&g_icons[i]); }
alignas(8) char g_sounds[3];
const SoundAliasList* sound(int32_t i) { return reinterpret_cast<const SoundAliasList*>(&g_sounds[i]); }

// The entries are positional and must follow the member order of CgOffhandHooks. Lambdas at
// namespace scope cannot capture, so their answers and recordings go through this file's globals.
const CgOffhandHooks HOOKS = {
    [](int32_t, const char* text, float, float, float, const float* c, int32_t) {
      // The colour is copied component by component, because c points at an array the record must
      // not depend on later. A null material marks a text draw.
      g_draws.push_back(Draw{text, {c[0], c[1], c[2], c[3]}, nullptr});
    },
    [](int32_t, float, float, float, float, const float* c, const Material* m) {
      g_draws.push_back(Draw{"", {c[0], c[1], c[2], c[3]}, m});
    },
    [](int32_t, int32_t index) { return index == 77 ? icon(0) : nullptr; },
    [](uint32_t weapon) { return weapon == 2 ? icon(1) : weapon == 3 ? icon(2) : nullptr; },
    [](int32_t, uint16_t* lethal, uint16_t* tactical) {
      *lethal = g_lethalOverride;
      *tactical = g_tacticalOverride;
    },
    [](uint32_t weapon, bool, bool player) -> const SoundAliasList* {
      // The player flag is tested before the weapon: a player's play gets sound(0) for any weapon,
      // while other plays get sound(1) for weapon 2 and null for the rest.
      return player ? sound(0) : weapon == 2 ? sound(1) : nullptr;
    },
};

// The alpha is not 1, so a test can see that it survives when the other three components are
// swapped for the empty colour.
constexpr float WHITE[4] = {1, 1, 1, 0.75f};
constexpr CgOwnerDrawRect RECT{10, 20, 30, 40};

class OffhandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dvar system is shared by the whole process, so only the first test to get here starts
    // it.
    if (!Dvar_IsInitialized()) Dvar_Init();
    Dvar_SetBool(Dvar_RegisterBool("cg_drawpaused", true, 0), true);
    // The values set count here, not the registered defaults: 1.0 s of flash with a 0.5 s period
    // gives exactly two pulses, which the pulse test's table relies on.
    Dvar_SetFloat(Dvar_RegisterFloat("hud_flash_time_offhand", 2.0f, 0.0f, 30.0f, 0), 1.0f);
    Dvar_SetFloat(Dvar_RegisterFloat("hud_flash_period_offhand", 0.5f, 0.0f, 30.0f, 0), 0.5f);
    CG_SetOffhandHooks(&HOOKS);
    g_draws.clear();
    g_lethalOverride = g_tacticalOverride = 0;
    BgTest_SetWeaponIntField(2, WEAPON_FIELD_CLIP_SIZE, 4);
    BgTest_SetWeaponIntField(3, WEAPON_FIELD_CLIP_SIZE, 4);
    ps = PlayerState{};
    ps.offhandPrimary = 2;
    ps.offhandSecondary = 3;
    CG_GetClientGameState(0)->time = 5000;
    CG_ResetOffhandHud(0);
  }
  void TearDown() override {
    CG_SetOffhandHooks(nullptr);
    BgTest_ResetWeapons();
    // The selected item is client state outside the fixture, and the flash test leaves weapon 2 in
    // it.
    CG_SetOffhandItem(0, 0);
  }
  PlayerState ps{};
};

TEST_F(OffhandTest, AnEmptyLethalOffhandDrawsZeroInTheEmptyColourAndAFullOneInTheItemColour) {
  // The player state is still zeroed here, so weapon 2 has an empty clip; the second draw follows
  // after 3 rounds are loaded.
  CG_OwnerDrawOffhandAmmo(0, &ps, RECT, 0.3f, WHITE, 0, 2);
  BG_SetClipAmmoForWeapon(&ps, 2, false, 3, 0);
  CG_OwnerDrawOffhandAmmo(0, &ps, RECT, 0.3f, WHITE, 0, 2);
  ASSERT_EQ(g_draws.size(), 2u);
  EXPECT_EQ(g_draws[0].text, "0");
  EXPECT_FLOAT_EQ(g_draws[0].color[0], 0.89f);
  EXPECT_FLOAT_EQ(g_draws[0].color[1], 0.18f);
  EXPECT_FLOAT_EQ(g_draws[0].color[2], 0.01f);
  EXPECT_FLOAT_EQ(g_draws[0].color[3], 0.75f) << "the item's own alpha";
  EXPECT_EQ(g_draws[1].text, "3");
  EXPECT_FLOAT_EQ(g_draws[1].color[0], 1.0f);
}

TEST_F(OffhandTest, TheItemsHideForTheDeadTheHiddenFlagsThePauseSwitchAndAClearColour) {
  struct Case {
    const char* why;
    uint8_t type;
    uint32_t weaponFlags, otherFlags;
    bool paused;
    float alpha;
    bool drawn;
  };
  // Each hidden row differs from a drawn one in a single condition. Bit 25 cancels the hiding done
  // by bit 20, which is why that bit is tried both alone and in the pair.
  const Case cases[] = {
      {"plain", 0, 0, 0, true, 1, true},
      {"type 5", 5, 0, 0, true, 1, false},
      {"type 7", 7, 0, 0, true, 1, false},
      {"weapon flag bit 7", 0, 0x80, 0, true, 1, false},
      {"bit 20 alone", 0, 0, 1u << 20, true, 1, false},
      {"bit 20 with bit 25", 0, 0, (1u << 20) | (1u << 25), true, 1, true},
      {"cg_drawpaused off", 0, 0, 0, false, 1, false},
      {"alpha 0", 0, 0, 0, true, 0, false},
  };
  for (const Case& c : cases) {
    g_draws.clear();
    // Every condition is written anew for each row, so nothing a previous row set can hide the
    // next one.
    ps.pmType = c.type;
    ps.weaponFlags = c.weaponFlags;
    ps.otherFlags = c.otherFlags;
    Dvar_SetBool(Dvar_FindVar("cg_drawpaused"), c.paused);
    const float color[4] = {1, 1, 1, c.alpha};
    // The clip is empty throughout, but an empty count still draws its "0". A visible item
    // therefore gives two draws, one text and one picture, and a hidden one gives none.
    CG_OwnerDrawOffhandAmmo(0, &ps, RECT, 0.3f, color, 0, 2);
    CG_OwnerDrawOffhandIcon(0, &ps, RECT, color, 2, 0);
    EXPECT_EQ(g_draws.size(), c.drawn ? 2u : 0u) << c.why;
  }
}

TEST_F(OffhandTest, TheFlashPulsesTwiceInItsFirstSecondThenStaysAtFullAlpha) {
  CG_SetOffhandItem(0, 2);
  // A loaded clip keeps the passed colour in use, so only the alpha changes from sample to sample.
  BG_SetClipAmmoForWeapon(&ps, 2, false, 2, 0);
  CG_StartOffhandFlash(0, 5000);
  const float color[4] = {1, 1, 1, 0.8f};
  std::vector<float> alphas;
  // Steps of 125 ms are a quarter of the 500 ms period, so the samples hit peak, middle, trough
  // and middle in turn: 0.8, 0.4, 0, 0.4. Both ends are included, which makes 1500 / 125 + 1 = 13
  // samples, as many as the table holds.
  for (int32_t ms = 0; ms <= 1500; ms += 125) {
    CG_GetClientGameState(0)->time = 5000 + ms;
    g_draws.clear();
    CG_OwnerDrawOffhandFlash(0, &ps, RECT, color, icon(3), 2);
    ASSERT_EQ(g_draws.size(), 1u) << ms;
    EXPECT_EQ(g_draws[0].material, icon(3));
    alphas.push_back(g_draws[0].color[3]);
  }
  // Peaks at 0, 500 and 1000 ms; troughs at 250 and 750.
  const float expected[] = {0.8f, 0.4f, 0, 0.4f, 0.8f, 0.4f, 0, 0.4f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f};
  ASSERT_EQ(alphas.size(), std::size(expected));
  for (size_t i = 0; i < alphas.size(); ++i) EXPECT_NEAR(alphas[i], expected[i], 1e-4f) << i * 125 << " ms";
  // Nothing without an offhand item on the HUD; the empty colour when the
  // clip is empty.
  CG_SetOffhandItem(0, 0);
  g_draws.clear();
  CG_OwnerDrawOffhandFlash(0, &ps, RECT, color, icon(3), 2);
  EXPECT_TRUE(g_draws.empty());
  CG_SetOffhandItem(0, 2);
  BG_SetClipAmmoForWeapon(&ps, 2, false, 0, 0);
  // The clock still stands at 6500 ms, past the one-second flash, so this draw shows that the
  // empty colour applies after the pulses as well.
  CG_OwnerDrawOffhandFlash(0, &ps, RECT, color, icon(3), 2);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_FLOAT_EQ(g_draws[0].color[0], 0.89f);
}

TEST_F(OffhandTest, AScriptIconOverrideReplacesTheIconAndCountsAsOne) {
  BG_SetClipAmmoForWeapon(&ps, 2, false, 3, 0);
  EXPECT_EQ(CG_GetLethalOffhandIcon(0, &ps), icon(1));
  EXPECT_EQ(CG_GetTacticalOffhandIcon(0, &ps), icon(2));
  EXPECT_EQ(CG_GetOffhandAmmo(0, &ps, 2), 3);
  EXPECT_EQ(CG_GetOffhandAmmo(0, &ps, 3), 0);
  g_lethalOverride = 77;
  EXPECT_EQ(CG_GetLethalOffhandIcon(0, &ps), icon(0));
  // The clip still holds 3 rounds; a nonzero override makes the count 1 whatever the clip says.
  EXPECT_EQ(CG_GetOffhandAmmo(0, &ps, 2), 1);
  EXPECT_EQ(CG_GetOffhandAmmo(0, &ps, 3), 0) << "the tactical has no override";
  g_tacticalOverride = 12;  // a configstring naming no material
  EXPECT_EQ(CG_GetTacticalOffhandIcon(0, &ps), nullptr);
  // Index 12 gives a null icon, yet the count is 1: it follows from the override being set, not
  // from a material being found.
  EXPECT_EQ(CG_GetOffhandAmmo(0, &ps, 3), 1);
  // The owner draw with an override draws its material; without one and
  // without an icon nothing.
  CG_OwnerDrawOffhandIcon(0, &ps, RECT, WHITE, 2, 77);
  // Weapon 9 has no icon in the hook table and the override argument is 0, so the single draw
  // counted below belongs to the call before.
  CG_OwnerDrawOffhandIcon(0, &ps, RECT, WHITE, 9, 0);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].material, icon(0));
}

TEST_F(OffhandTest, TheDetonatorPlaysThePlayersVariantForItsOwnEventAndNothingOnADoubleTap) {
  StandInRecorder& r = CG_EventStandInRecorder();
  r.clear();
  r.enable(true);
  CgTest_RecordSounds(true);
  ClientEntity* cent = CG_GetEntity(40);
  ASSERT_NE(cent, nullptr);
  cent->nextState.number = 40;
  cent->nextState.weapon = 2;
  CG_PlayDetonatorSound(0, cent, false, true, 0);
  CG_PlayDetonatorSound(0, cent, false, false, 0);
  // The hook would answer sound(0) for this call too; it is the last argument of 1 that keeps it
  // silent.
  CG_PlayDetonatorSound(0, cent, false, true, 1);
  cent->nextState.weapon = 9;  // no detonator sound
  CG_PlayDetonatorSound(0, cent, false, false, 0);
  r.enable(false);
  const std::vector<std::string> plays = CgTest_ListPicks();
  CgTest_RecordSounds(false);
  // Of the four calls only the first two play. Each entry is the sound's address followed by the
  // entity number, so the check covers the variant, the entity and the order.
  EXPECT_EQ(plays, (std::vector<std::string>{CgTest_Pointer(sound(0)) + " 40", CgTest_Pointer(sound(1)) + " 40"}));
  r.clear();
}

}  // namespace
