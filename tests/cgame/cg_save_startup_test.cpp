// A save of the running test level through the local server's save request
// and its "loadgame": the effect system's pools read back region by region
// from the save's bytes, and the sound state rebuilt by the sound frame
// after the load (the voices play again at their positions), also fifty
// times over while the sound threads run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "client/cl_connection.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "game/g_save.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_save.h"
#include "sound/frontend/snd_voice.h"
#include "sound/snd_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

int32_t slotOf(const SoundAlias* alias) {
  for (int32_t s = 0; s < SND_VOICE_COUNT; ++s)
    if (SND_GetVoice(s)->state != SND_VOICE_FREE && SND_GetVoice(s)->alias == alias) return s;
  return -1;
}

TEST(ClientGameSaveStartup, EffectsAndVoicesOfTheRunningLevelComeBackFromItsSave) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    SV_WaitServer();
    CgTest_RunFrames(2);
    // Twenty effects and a 3D voice.
    const FxEffectDef* sprite = FX_Register(TEST_LEVEL_FX_SPRITE);
    ASSERT_NE(sprite, nullptr);
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t i = 0; i < 20; ++i) {
      const float at[3] = {float(i * 8), 64.0f, 16.0f};
      FX_PlayOrientedEffect(0, sprite, CG_CurrentTime(), at, axis);
    }
    const SoundAliasList* tone = SND_FindLoadedAliasList(TEST_LEVEL_TONE_3D_LONG);
    ASSERT_NE(tone, nullptr);
    const float where[3] = {128.0f, 32.0f, 0.0f};
    SND_PlaySoundAliasAtOrigin(tone->head, SND_ID_WORLD, where, 0, 1, 0);
    ASSERT_GE(slotOf(tone->head), 0);

    ASSERT_GE(SV_QueueSaveRequest("cg_save_startup", "Client Game", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    FxSystem* system = FX_GetSystem(0);
    FxSystemBuffers* buffers = FX_GetSystemBuffers(0);
    const int32_t live = FX_LiveEffectCount(system);
    EXPECT_GE(live, 20) << "the requests became effects in the save";
    const std::vector<uint8_t> effects(reinterpret_cast<uint8_t*>(buffers->effects),
                                       reinterpret_cast<uint8_t*>(buffers->effects) + sizeof(buffers->effects));
    const std::vector<uint8_t> elems(reinterpret_cast<uint8_t*>(buffers->elems),
                                     reinterpret_cast<uint8_t*>(buffers->elems) + sizeof(buffers->elems));

    // The save's own bytes read back over a cleared effect system: the
    // same pools.
    FX_KillAllEffects(0);
    ASSERT_EQ(FX_LiveEffectCount(system), 0);
    SaveGameRecord* save = SaveGame_GetCurrent();
    std::vector<uint8_t> bytes(save->memFile.buffer, save->memFile.buffer + save->header.bodySize);
    const bool compressed = save->header.compressed != 0;
    MemFile reading{};
    MemFile_InitForReading(&reading, save->header.bodySize, save->memFile.buffer, save->header.compressed != 0);
    CG_SaveRestore(&reading);
    MemFile_MoveToSegment(&reading, -1);
    EXPECT_EQ(FX_LiveEffectCount(system), live);
    EXPECT_EQ(std::memcmp(buffers->effects, effects.data(), effects.size()), 0);
    EXPECT_EQ(std::memcmp(buffers->elems, elems.data(), elems.size()), 0);
    EXPECT_GT(SND_GetPendingRestoreSize(), 0u) << "the sound state waits for the sound frame";
    EXPECT_LT(slotOf(tone->head), 0) << "the load stopped the voice";
    const uint32_t restores = SND_GetRestoreCount();
    CgTest_RunFrames(2);
    EXPECT_GT(SND_GetRestoreCount(), restores);
    const int32_t back = slotOf(tone->head);
    ASSERT_GE(back, 0) << "restarted by the sound frame";
    EXPECT_FLOAT_EQ(SND_GetVoice(back)->origin[0], where[0]);
    EXPECT_FLOAT_EQ(SND_GetVoice(back)->origin[1], where[1]);

    // Through "loadgame": the level restarts from the save.
    ASSERT_TRUE(SaveGame_Commit());
    Cbuf_ExecuteText(0, 0, "loadgame cg_save_startup\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    EXPECT_STREQ(Com_GetErrorText(), "");
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    EXPECT_GT(FX_LiveEffectCount(system), 0);
    EXPECT_GE(slotOf(tone->head), 0) << "the voice plays again after the load";

    // The deferred restore on the main thread again and again while the
    // mix, decode and stream threads and the render thread run.
    for (int32_t round = 0; round < 50; ++round) {
      MemFile file{};
      MemFile_InitForReading(&file, bytes.size(), bytes.data(), compressed);
      MemFile_MoveToSegment(&file, CG_SAVE_SEGMENT_SOUND);
      SND_BeginRestore(&file);
      MemFile_MoveToSegment(&file, -1);
      const uint32_t before = SND_GetRestoreCount();
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      EXPECT_GT(SND_GetRestoreCount(), before) << round;
    }
    EXPECT_GE(slotOf(tone->head), 0);
    EXPECT_STREQ(Com_GetErrorText(), "");
  });
}

}  // namespace
