// Colour tables, light sets and the HUD lighting's state through the
// engine's real start-up on the built-in test level, which carries its own
// colour table "clut_test_level", the thermal view's "clut_thermal" and a
// light-set table with the set "thermal": the view carries the level's
// table, the server's "lightset b thermal 0" puts the thermal values into
// the renderer's dvars on the next frame, and a level save read back gives
// equal states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../cg_level_frames.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_lightsets.h"
#include "cgame/cg_start.h"
#include "cgame/cg_view.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "q7sp/test_engine.h"
#include "renderer/r_public.h"
#include "renderer/front/r_view.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "level_writer.h"

namespace {

// Steps one frame at a time, at most 100, until entity 0 is in use and has a client, so a player
// that does not spawn fails the test instead of hanging it. A fatal assertion leaves just this
// helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void waitForPlayer() {
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client);
}

// Waits for the server before it queues the text for client 0. The client acts on the command in a
// later frame, so callers run frames and poll for the effect.
void serverCommand(const char* text) {
  SV_WaitServer();
  SV_GameSendServerCommand(0, text);
}

// The lookup is used without a check, so the dvar must already be registered. It reads the float
// member, so it suits float dvars; a bool such as sm_sunEnable has to be read through
// current.enabled.
float dvarFloat(const char* name) { return Dvar_FindVar(name)->current.value; }

// Copies by value, so a snapshot keeps its contents when the live states are reset. The table and
// set slots inside are still pointers to the loaded assets.
struct States {
  ColorLUTState lut;
  LightSetState sets;
  HudLightingState lighting;
};
States states() { return {*CG_GetColorLUTState(0), *CG_GetLightSetState(0), *CG_GetHudLightingState()}; }

// Slots are compared by address: a restore must find the same loaded assets again, not equal
// copies. The blend times, the blend fraction and the blend image of the table state are not
// compared.
void expectEqual(const States& a, const States& b) {
  EXPECT_EQ(a.lut.slots[0], b.lut.slots[0]);
  EXPECT_EQ(a.lut.slots[1], b.lut.slots[1]);
  EXPECT_EQ(a.lut.activeSlot, b.lut.activeSlot);
  EXPECT_EQ(a.sets.slots[0], b.sets.slots[0]);
  EXPECT_EQ(a.sets.slots[1], b.sets.slots[1]);
  EXPECT_EQ(a.sets.activeSlot, b.sets.activeSlot);
  EXPECT_EQ(a.sets.clock, b.sets.clock);
  EXPECT_EQ(std::memcmp(&a.sets.current, &b.sets.current, sizeof(Lightset)), 0);
  // Works on copies because the arguments are const and one field has to be levelled before the
  // bytes are compared.
  HudLightingState x = a.lighting, y = b.lighting;
  x.sampleCache = y.sampleCache = 0;  // not saved
  EXPECT_EQ(std::memcmp(&x, &y, sizeof(x)), 0);
}

#if ENGINE_CASE == 1
// Each test in this file sits behind its own ENGINE_CASE value, so one build holds one of them and
// starts the engine for that test alone.
TEST(ColorLutLightSetStartup, TheLevelsTableTheThermalSetAndTheSave) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(waitForPlayer());
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));

    // The level's own table is the base and the view carries it.
    const Clut* level = CG_GetMapColorLUT();
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->name, TEST_LEVEL_COLOR_LUT);
    // This pointer and the view below refer to the live client state, not to copies, so the later
    // expectations read through them what the frames in between have written.
    const ColorLUTState* lut = CG_GetColorLUTState(0);
    EXPECT_EQ(lut->slots[0], level);
    EXPECT_EQ(lut->activeSlot, 0);
    const RefDef* view = CG_GetRendererView(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->colorLut.lut, level);
    EXPECT_EQ(view->colorLut.inUse, 1);
    EXPECT_EQ(view->colorLut.blendImage, &lut->blendImage);

    // The server's thermal set reaches the renderer's dvars on the next
    // frame, and the view after it.
    const Lightset* thermal = CG_FindLightset(TEST_LEVEL_THERMAL_SET);
    ASSERT_NE(thermal, nullptr);
    // The exposure must differ from the thermal value beforehand; otherwise the check after the
    // command would pass without the set having been applied.
    EXPECT_NE(dvarFloat("r_tonemapExposure"), TEST_LEVEL_THERMAL_TONEMAP_EXPOSURE);
    serverCommand("lightset b thermal 0");
    // The number of frames until the command arrives is not fixed, so this polls for up to ten and
    // lets the assertion below report a command that had no effect.
    for (int32_t i = 0; i < 10 && CG_GetLightSetState(0)->slots[1] != thermal; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(CG_GetLightSetState(0)->slots[1], thermal);
    EXPECT_EQ(CG_GetLightSetState(0)->activeSlot, 1);
    // Checked before another frame runs: the bool has already switched when the slot changes,
    // while the float dvars below are read one frame later.
    EXPECT_EQ(Dvar_FindVar("sm_sunEnable")->current.enabled, TEST_LEVEL_THERMAL_SUN_ENABLE) << "at once";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_FLOAT_EQ(dvarFloat("r_diffuseColorScale"), TEST_LEVEL_THERMAL_DIFFUSE_SCALE);
    EXPECT_FLOAT_EQ(dvarFloat("r_tonemapExposure"), TEST_LEVEL_THERMAL_TONEMAP_EXPOSURE);
    EXPECT_FLOAT_EQ(dvarFloat("r_ssaoStrength"), TEST_LEVEL_THERMAL_SSAO_STRENGTH);
    EXPECT_FLOAT_EQ(view->shadowTweaks.diffuseColorScale, TEST_LEVEL_THERMAL_DIFFUSE_SCALE);
    EXPECT_FLOAT_EQ(view->ambientOcclusion.ssaoStrength, TEST_LEVEL_THERMAL_SSAO_STRENGTH);

    // The thermal table as the override.
    serverCommand("clut b 0 clut_thermal");
    // The clut command gives the time before the name, the reverse of lightset. With a time of 0
    // the table switches without a blend, and the active slot shows that the command has arrived.
    for (int32_t i = 0; i < 10 && lut->activeSlot != 1; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_NE(lut->slots[1], nullptr);
    EXPECT_STREQ(lut->slots[1]->name, TEST_LEVEL_THERMAL_LUT);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(view->colorLut.lut, lut->slots[1]);

    // A level save read back gives equal states.
    HudLightingState* lighting = CG_GetHudLightingState();
    // Hand-set values unlike those of a reset record, so a restore that skipped these fields would
    // show up as a difference.
    lighting->currentLight = 1;
    lighting->previousLight = 2;
    lighting->fadeTimeLeft = 40;
    lighting->tintTarget[0] = 0.5f;
    lighting->tintTimeLeft = 100;
    lighting->tintDuration = 200;
    // Taken after the edits and directly before the save. No frame runs between this copy and the
    // restore, so the clock of the light sets can be compared exactly.
    const States before = states();
    ASSERT_GE(SV_QueueSaveRequest("cg_lut_save", "Colour tables", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    // The render thread blends into the client's table image: let it finish
    // its frame before the state is reset under it.
    R_SyncRenderThread();
    // All three states are reset before reading, so that equality at the end can come only from
    // the saved data.
    CG_InitColorLUTState(0, CG_GetColorLUTState(0));
    CG_ResetLightSetState(0);
    CG_ResetHudLightingState(lighting);
    SaveGameRecord* save = SaveGame_GetCurrent();
    // Reads the save's body straight from the record in memory. Size and compression come from its
    // header, as the reader has to unpack the body the way it was written.
    MemFile reading{};
    MemFile_InitForReading(&reading, save->header.bodySize, save->memFile.buffer, save->header.compressed != 0);
    CG_SaveRestore(&reading);
    MemFile_MoveToSegment(&reading, -1);
    // A restore can also fail through the engine's error path, so the error text has to be empty
    // before the states are compared.
    EXPECT_STREQ(Com_GetErrorText(), "");
    expectEqual(before, states());
  });
}
#endif

#if ENGINE_CASE == 2
// No command is sent here: the flag is changed in the server's player state, and the client has to
// switch both the light set and the colour table by itself when the flag reaches it.
TEST(ColorLutLightSetStartup, ThermalVisionSwitchesToTheThermalSetAndTableAndBack) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(waitForPlayer());
    const ColorLUTState* lut = CG_GetColorLUTState(0);
    const LightSetState* sets = CG_GetLightSetState(0);
    const Lightset* thermal = CG_FindLightset(TEST_LEVEL_THERMAL_SET);
    ASSERT_NE(thermal, nullptr);
    // Waits for the server before touching its player state. Only the thermal bit changes; the or
    // and the and-not keep the other flags as they are.
    auto setThermal = [](bool on) {
      SV_WaitServer();
      uint32_t& flags = G_GetEntity(0)->client->ps.otherFlags;
      flags = on ? flags | POF_THERMAL : flags & ~POF_THERMAL;
    };
    setThermal(true);
    // Polls the light set alone. The table is then checked without a further frame, so both have
    // to switch in the same one.
    for (int32_t i = 0; i < 10 && sets->activeSlot != 1; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(sets->slots[1], thermal);
    EXPECT_EQ(lut->activeSlot, 1);
    ASSERT_NE(lut->slots[1], nullptr);
    EXPECT_STREQ(lut->slots[1]->name, TEST_LEVEL_THERMAL_LUT);
    // An end time at or before the last step leaves no time to blend, so the thermal table shows
    // in full immediately.
    EXPECT_LE(lut->blendEndTime, lut->blendLastTime) << "at once";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_FLOAT_EQ(dvarFloat("r_tonemapExposure"), TEST_LEVEL_THERMAL_TONEMAP_EXPOSURE);
    setThermal(false);
    for (int32_t i = 0; i < 10 && sets->activeSlot != 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(lut->activeSlot, 0);
    // Slot 0 held the level's table all along; leaving thermal vision only moves the active slot
    // back.
    EXPECT_EQ(lut->slots[0], CG_GetMapColorLUT());
  });
}
#endif

#if ENGINE_CASE == 3
// An unknown table name gives the identity, which is kept as a null slot. Written to an archive
// and read back, that slot holds the level's table instead of null, so this one case does not
// return the state it started from.
TEST(ColorLutLightSetStartup, AnIdentitySlotComesBackAsTheLevelsTable) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ColorLUTState* lut = CG_GetColorLUTState(0);
    CG_SetOverrideColorLUT(0, "no_such_table", 0);
    ASSERT_EQ(lut->slots[1], nullptr);
    static uint8_t buffer[4096];
    MemFile out{};
    MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
    CG_ArchiveColorLUT(0, &out);
    MemFile_StartSegment(&out, -1);
    R_SyncRenderThread();
    CG_InitColorLUTState(0, lut);
    MemFile in{};
    // Limits the reader to the bytes written, not the whole 4096-byte buffer.
    MemFile_InitForReading(&in, out.size, buffer, false);
    CG_ArchiveColorLUT(0, &in);
    MemFile_MoveToSegment(&in, -1);
    EXPECT_EQ(lut->slots[0], CG_GetMapColorLUT());
    EXPECT_EQ(lut->slots[1], CG_GetMapColorLUT()) << "the identity slot holds the level's table";
    // The active slot is part of the archive: the init above set it to 0 and reading brings back
    // the 1.
    EXPECT_EQ(lut->activeSlot, 1);
  });
}
#endif

}  // namespace
