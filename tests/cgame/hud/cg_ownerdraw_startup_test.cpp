// Owner-drawn HUD items through the engine's real start-up on the built-in
// test level written with its HUD menu list "ui/hud.txt", which holds the ammunition counter,
// the stance icon, the cursor hint, the weapon icon and the action-slot pad
// with its four slots; every rendered frame paints it, and the counter, the
// stance icon and the slots are queued inside their own rectangles. The
// use trigger next to the player start prompts through the cursor hint, and
// the hints name the key that "keys.cfg" binds to "+activate".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "client/cl_scrplace.h"
#include "core/commands/cmd.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "support/renderer/test_2d_frame.h"
#include "level_writer.h"
#include "weapon_def_builder.h"

namespace {

PlayerState& serverPlayerState() { return G_GetEntity(0)->client->ps; }
const PlayerState& predicted() { return CG_GetClientGameState(0)->predictedPlayerState; }

// The pixel rectangle of a HUD item as its menu places it.
struct PixelRect {
  float x0, y0, x1, y1;
  bool holds(float x, float y) const { return x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1; }
};
PixelRect pixelsOf(int32_t item) {
  const TestLevelHudRect r = TestLevel_HudItemRect(item);
  float x = r.x, y = r.y, w = r.w, h = r.h;
  ScrPlace_ApplyRect(ScrPlace_GetActivePlacement(0), &x, &y, &w, &h, 0, 0);
  return PixelRect{x, y, x + w, y + h};
}
int32_t itemIndex(int32_t ownerDraw) {
  for (int32_t i = 0; i < TEST_LEVEL_HUD_ITEM_COUNT; ++i)
    if (TEST_LEVEL_HUD_ITEMS[i] == ownerDraw) return i;
  return -1;
}

TEST(OwnerDrawStartup, TheTestLevelsHudMenuQueuesItsItemsInTheirRectangles) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    // The bindings file the engine writes and executes, in its players
    // folder, run again as start-up runs it.
    std::filesystem::create_directories(install.path() / "players2");
    {
      std::ofstream keys(install.path() / "players2" / "keys.cfg");
      keys << "unbindall\nbind g +activate\n";
    }
    Cbuf_ExecuteText(0, 0, "exec keys.cfg\n");
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(TestLevel_WriteBuiltInLevelWithHudMenu(install.path(), &error)) << error;
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);

    // A rifle with 25 rounds in the clip and 90 in stock, on two slots.
    SV_WaitServer();
    WeaponDefBuilder def("od_rifle");
    def.fullAuto();
    const uint32_t rifle = BG_SetupWeaponDef(def.def(), nullptr, true);
    ASSERT_NE(rifle, 0u);
    PlayerState& ps = serverPlayerState();
    if (!BG_PlayerHasWeapon(&ps, rifle)) {
      ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, rifle));
    }
    BG_SetClipAmmoForWeapon(&ps, rifle, false, 25, 0);
    BG_SetAmmoForWeapon(&ps, rifle, false, 90);
    ps.actionSlots[0] = PlayerActionSlot{ACTION_SLOT_WEAPON, rifle};
    ps.actionSlots[3] = PlayerActionSlot{ACTION_SLOT_NIGHT_VISION, 0};
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(CG_SelectWeapon(0, rifle, 0));
    for (int32_t i = 0; i < 100 && predicted().weapon != rifle; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(predicted().weapon, rifle);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    ASSERT_TRUE(CG_ShouldDrawHud(0));

    R_SyncRenderThread();
    const std::vector<Test2DDraw> draws = Test2DExecutedDraws();
    const PixelRect ammo = pixelsOf(itemIndex(5)), stance = pixelsOf(itemIndex(20));
    const PixelRect pad = pixelsOf(itemIndex(170)), slot0 = pixelsOf(itemIndex(171)), slot3 = pixelsOf(itemIndex(174));
    std::vector<std::string> ammoTexts;
    bool stanceIcon = false, padDrawn = false, slot3Drawn = false;
    for (const Test2DDraw& d : draws) {
      if (d.isText()) {
        if (ammo.holds(d.text.x, d.text.y)) ammoTexts.push_back(d.text.text);
        continue;
      }
      const float x = d.quad.corners[0][0], y = d.quad.corners[0][1];
      stanceIcon |= stance.holds(x, y) && d.material != nullptr;
      padDrawn |= pad.holds(x, y);
      slot3Drawn |= slot3.holds(x, y);
    }
    EXPECT_EQ(ammoTexts, (std::vector<std::string>{"90", " 25", "|"})) << "the counter in its rectangle";
    EXPECT_TRUE(stanceIcon) << "the stance icon in its rectangle";
    EXPECT_TRUE(padDrawn) << "the pad behind the active slots";
    EXPECT_TRUE(slot3Drawn) << "the night-vision slot";
    (void)slot0;

    // The use trigger next to the player start prompts, as a script's hint
    // string makes it, with the key "keys.cfg" bound to "+activate": the
    // server's use code reports it in the player state, the cursor hint
    // item draws it.
    SV_WaitServer();
    GameEntity* useTrigger = nullptr;
    for (uint32_t i = 0; i < G_GetEntityCount(); ++i)
      if (GameEntity* e = G_GetEntity(i); e->inUse && e->targetname) {
        const char* name = ScrString_GetTextOrNull(e->targetname);
        if (name && !std::strcmp(name, TEST_LEVEL_USE_TRIGGER)) useTrigger = e;
      }
    ASSERT_NE(useTrigger, nullptr);
    useTrigger->hintString = uint8_t(G_HintStringIndex("Press &&1 to use"));
    for (int32_t i = 0; i < 100 && predicted().cursorHintString == 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(predicted().cursorHint, 2) << "a use trigger activates";
    EXPECT_EQ(predicted().cursorHintEntity, useTrigger->number);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    R_SyncRenderThread();
    bool prompted = false;
    for (const Test2DDraw& d : Test2DExecutedDraws())
      prompted |= d.isText() && std::string(d.text.text) == "press G to use";  // hint strings are kept lower-case
    EXPECT_TRUE(prompted) << "the use prompt with its key";

    // The hints name the key "keys.cfg" bound to "+activate".
    char text[256];
    CG_KeyHintText(0, "Pick up: &&1", "+activate", text, sizeof(text));
    EXPECT_NE(std::string(text).find('G'), std::string::npos) << text;
    Cbuf_ExecuteText(0, 0, "unbind g\n");
    CG_KeyHintText(0, "&&1", "+activate", text, sizeof(text));
    EXPECT_EQ(std::string(text), "KEY_USE");
  });
}

}  // namespace
