// The client game's start, restart and save through the engine's real
// start-up on the built-in test level: "map test_level", "map_restart" and
// "fast_restart" run the client game's steps in their order and leave the
// connection active; the dvars exist with their defaults and keep a
// player's value over the next spawn; a level save written and loaded back
// restores the client game's segments byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "bgame/bg_pmove.h"
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_public.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_media.h"
#include "cgame/cg_start.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/cg_start_standin.h"
#include "cgame/hud/cg_colorlut.h"
#include "client/cl_connection.h"
#include "client/cl_parse.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "game/g_save.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_public.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

// The client game's steps of a spawn and a restart, and the connection
// becoming active ("CG_SetConnectionActive"), in the order they ran.
std::mutex g_stepLock;
std::vector<std::string> g_steps;

void noteStep(const char* step) {
  if (std::strcmp(step, "CG_RegisterMedia") == 0) return;
  std::lock_guard<std::mutex> hold(g_stepLock);
  g_steps.emplace_back(step);
}

void noteState(int32_t state) {
  if (state != CA_ACTIVE) return;
  std::lock_guard<std::mutex> hold(g_stepLock);
  g_steps.emplace_back("CG_SetConnectionActive");
}

void recordSteps(bool on) {
  CG_SetStepObserver(on ? noteStep : nullptr);
  CL_SetConnectionStateObserver(on ? noteState : nullptr);
}

std::vector<std::string> steps() {
  std::lock_guard<std::mutex> hold(g_stepLock);
  return g_steps;
}

void clearSteps() {
  std::lock_guard<std::mutex> hold(g_stepLock);
  g_steps.clear();
}

void runFrames(int32_t n) { CgTest_RunFrames(n); }
void spawn() { CgTest_SpawnTestLevel(); }

void restart(const char* command) {
  clearSteps();
  Cbuf_ExecuteText(0, 0, (std::string(command) + "\n").c_str());
  ASSERT_NO_FATAL_FAILURE(runFrames(4));
  EXPECT_EQ(steps(), (std::vector<std::string>{"CG_ResetForMapRestart", "CG_ResetAimAssistFromPlayer",
                                               "CG_MapStartSnapshots", "CG_SetConnectionActive"}))
      << command;
  EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE) << command;
}

struct DvarDefault {
  const char* name;
  float value;  // float, int, bool and enum index as a number
};

#if ENGINE_CASE == 1
TEST(ClientGameStartup, SpawnAndRestartsRunTheClientGamesStepsInOrderAndTheDvarsKeepAPlayersValue) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    // The client-game dvars arrive with the first map, not at start-up.
    EXPECT_EQ(Dvar_FindVar("cg_drawFPS"), nullptr);
    TestLevel_LoadCommonZone(install.path());
    recordSteps(true);
    ASSERT_NO_FATAL_FAILURE(spawn());
    EXPECT_EQ(steps(), (std::vector<std::string>{"CG_RegisterDvars", "CG_StartMap", "CG_ResetAimAssistFromPlayer",
                                                 "CG_MapStartSnapshots", "CG_SetConnectionActive"}));
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    // The map's start installed the client's rows of the shared code.
    EXPECT_EQ(BG_GetPmoveHandler(PMOVE_HANDLER_CLIENT), CG_GetPmoveHandler());
    // The code zone's media were found.
    const CgMedia* media = CG_GetMedia();
    EXPECT_NE(media->defaultTracer, nullptr);
    EXPECT_NE(media->impactEffects, nullptr);
    EXPECT_NE(media->surfaceEffects, nullptr);
    // The server's configstring hand-over of its frames set the client
    // game's server time from the client's snapshot time.
    SV_WaitServer();
    EXPECT_GT(CG_GetServerTime(), 0);
    EXPECT_LE(CG_GetServerTime(), CL_GetSnapshotServerTime(0));

    const DvarDefault defaults[] = {
        {"cg_drawGun", 1},        {"cg_cursorHints", 3},          {"cg_fov", 65},
        {"cg_drawFPS", 0},        {"snd_drawInfo", 0},            {"cg_hintFadeTime", 100},
        {"cg_centertime", 3},     {"tracer_thermalWidthMult", 2}, {"cg_bloodLimitMsec", 330},
        {"objectiveArrowWidth", 32}, {"hud_flash_time_offhand", 2}, {"hud_flash_period_offhand", 0.5f},
        {"cg_invalidCmdHintBlinkInterval", 600}, {"coopNameFontSizeSplitscreen", 1},
    };
    for (const DvarDefault& d : defaults) {
      const dvar* v = Dvar_FindVar(d.name);
      ASSERT_NE(v, nullptr) << d.name;
      const float value = v->type == DVAR_TYPE_FLOAT ? v->current.value
                          : v->type == DVAR_TYPE_BOOL ? float(v->current.enabled)
                                                      : float(v->current.integer);
      EXPECT_FLOAT_EQ(value, d.value) << d.name;
    }
    EXPECT_STREQ(Dvar_GetStringByName("cg_foliagesnd_alias"), "movement_foliage");
    EXPECT_STREQ(Dvar_GetStringByName("cg_drawMaterial"), "Off");
    const float* myTeam = Dvar_FindVar("cg_ColorBlind_MyTeam")->current.vector;
    EXPECT_FLOAT_EQ(myTeam[0], 0.35f);
    EXPECT_FLOAT_EQ(myTeam[3], 1.0f);

    // Flags and ranges as registered; the enum's value names in their order.
    struct Registered {
      const char* name;
      uint32_t flags;
      float min, max;
    };
    const Registered registered[] = {{"cg_fov", 68, 1, 160},          {"cg_cursorHints", 1, 0, 4},
                                     {"cg_hudDamageIconTime", 65, 0, 2147483647.0f},
                                     {"cg_hudGrenadePointerPulseMin", 0, -3, 1},
                                     {"objectiveArrowWidth", 64, FLT_MIN, FLT_MAX},
                                     {"hud_flash_period_offhand", 1, 0, 30}};
    for (const Registered& r : registered) {
      const dvar* v = Dvar_FindVar(r.name);
      ASSERT_NE(v, nullptr) << r.name;
      EXPECT_EQ(v->flags & 0xFFu, r.flags) << r.name;
      const float min = v->type == DVAR_TYPE_FLOAT ? v->domain.value.min : float(v->domain.integer.min);
      const float max = v->type == DVAR_TYPE_FLOAT ? v->domain.value.max : float(v->domain.integer.max);
      EXPECT_EQ(min, r.min) << r.name;
      EXPECT_EQ(max, r.max) << r.name;
    }
    const dvar* materialMode = Dvar_FindVar("cg_drawMaterial");
    ASSERT_EQ(materialMode->domain.enumeration.stringCount, 6);
    EXPECT_STREQ(materialMode->domain.enumeration.strings[5], "MASK_BLOCKSIGHT");
    // Registered again, the dvars exist once.
    SV_WaitServer();
    const int32_t count = Dvar_GetCount();
    CG_RegisterDvars();
    EXPECT_EQ(Dvar_GetCount(), count);

    ASSERT_NO_FATAL_FAILURE(restart("map_restart"));
    ASSERT_NO_FATAL_FAILURE(restart("fast_restart"));

    // The next spawn registers the table again: the player's values stay.
    Dvar_SetFloat(Dvar_FindVar("cg_fov"), 90.0f);
    Cmd_ExecuteSingleCommand(0, 0, "set cg_drawFPS Extra");
    // A custom attachment of the old level goes with its shutdown.
    CG_SetConfigstring(2431 + 1000, "custom_attachment_model");
    CG_AddCustomAttachment(0, 1000, "tag_weapon", nullptr, nullptr);
    ASSERT_EQ(CG_GetCustomAttachments(0)->count, 1);
    clearSteps();
    ASSERT_NO_FATAL_FAILURE(spawn());
    EXPECT_EQ(CG_GetCustomAttachments(0)->count, 0);
    // The old level's client game is shut down first.
    EXPECT_EQ(steps(), (std::vector<std::string>{"CG_Shutdown", "CG_RegisterDvars", "CG_StartMap",
                                                 "CG_ResetAimAssistFromPlayer", "CG_MapStartSnapshots",
                                                 "CG_SetConnectionActive"}));
    EXPECT_FLOAT_EQ(Dvar_FindVar("cg_fov")->current.value, 90.0f);
    EXPECT_EQ(Dvar_FindVar("cg_drawFPS")->current.integer, 2);
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    recordSteps(false);
  });
}
#endif

// The client game's segments (6 and on) of the current save buffer.
// From the client segment on: the sound segment before it is rebuilt by a
// later sound frame (its voices restart then), so a save taken right after
// the load does not hold the same voices yet.
std::vector<uint8_t> clientGameSegments() {
  static_assert(CG_SAVE_SEGMENT_CLIENT == SAVE_FIRST_CLIENT_GAME_SEGMENT + 1);
  MemFile* file = &SaveGame_GetCurrent()->memFile;
  MemFile reading{};
  reading.buffer = file->buffer;
  reading.size = SaveGame_GetCurrent()->header.bodySize;
  std::vector<uint8_t> out(size_t(MemFile_GetSegmentsFrom(&reading, CG_SAVE_SEGMENT_CLIENT, nullptr)));
  if (!out.empty()) MemFile_GetSegmentsFrom(&reading, CG_SAVE_SEGMENT_CLIENT, out.data());
  return out;
}

void fill(uint8_t seed) {
  uint8_t* blocks = CG_StandInSaveBlocks();
  for (size_t i = 0; i < CG_STANDIN_SAVE_BYTES; ++i) blocks[i] = uint8_t(seed + i * 7);
  GfxFogBlock fog{};
  for (int32_t i = 0; i < 39; ++i) fog.values[i] = float(seed) + float(i) * 0.5f;
  R_SetFogSlot(0, &fog, 3);
}

#if ENGINE_CASE == 2
TEST(ClientGameStartup, ALevelSaveLoadedBackRestoresTheClientGamesSegmentsByteForByte) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(spawn());
    SV_WaitServer();
    fill(11);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    CG_StartShakeCameraDefault(0.5f, 600000, origin, 0.0f);
    const CameraShakeSet shakes = *CG_GetCameraShakeSet(0);
    // A colour-table slot saved empty comes back as the level's table, so
    // both slots hold it here for the second save to match the first.
    CG_SetOverrideColorLUT(0, "", 0);
    CG_UseBaseColorLUT(0, 0);
    const std::vector<uint8_t> blocks(CG_StandInSaveBlocks(), CG_StandInSaveBlocks() + CG_STANDIN_SAVE_BYTES);
    const GfxFogBlock fog = *R_GetFogSlot(0, 3);
    // The vehicle block (the last 64 bytes) is the vehicles' own once they
    // installed their client hooks.
    const size_t compared = CG_GetVehicleHooks() ? blocks.size() - 64 : blocks.size();
    auto restored = [&] {
      return std::memcmp(CG_StandInSaveBlocks(), blocks.data(), compared) == 0 &&
             std::memcmp(R_GetFogSlot(0, 3), &fog, sizeof(fog)) == 0;
    };

    ASSERT_GE(SV_QueueSaveRequest("cg_start_save", "Client Game", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    const std::vector<uint8_t> written = clientGameSegments();
    ASSERT_FALSE(written.empty());

    // Read back at once from the level save's bytes, then saved again: the
    // same bytes.
    fill(99);
    CG_ClearShakeCamera(0);
    ASSERT_FALSE(restored());
    SaveGameRecord* save = SaveGame_GetCurrent();
    MemFile reading{};
    MemFile_InitForReading(&reading, save->header.bodySize, save->memFile.buffer, save->header.compressed != 0);
    CG_SaveRestore(&reading);
    MemFile_MoveToSegment(&reading, -1);
    EXPECT_TRUE(restored());
    EXPECT_EQ(std::memcmp(CG_GetCameraShakeSet(0), &shakes, sizeof(shakes)), 0);
    ASSERT_GE(SV_QueueSaveRequest("cg_start_save", "Client Game", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    EXPECT_EQ(clientGameSegments(), written);

    // Through "loadgame": the map restarts from the save and the client
    // game's blocks come back over the restart's reset.
    ASSERT_TRUE(SaveGame_Commit());
    fill(99);
    Cbuf_ExecuteText(0, 0, "loadgame cg_start_save\n");
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    EXPECT_STREQ(Com_GetErrorText(), "");
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    EXPECT_TRUE(restored());
  });
}
#endif

}  // namespace
