// Sound commands through the engine's real start-up on the built-in test
// level: the server's "s" plays on the player's entity and its "sl" notice
// comes back through the client's command queue to the server's client
// command handler; "reverbtable" with a preset of the map's sound table sets
// the reverb slot; the audio zone starts cleared with the map.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_soundcmds.h"
#include "client/cl_cmd_queue.h"
#include "core/com_assets.h"
#include "core/stringtable.h"
#include "game/g_entity.h"
#include "game/g_lifecycle.h"
#include "localchan/lchan.h"
#include "q7sp/test_engine.h"
#include "sound/frontend/snd_env.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "level_writer.h"
#include "sound/snd_test_requests.h"

namespace {

void runFrames(int32_t n) { CgTest_RunFrames(n); }

template <typename Pred>
void runUntil(Pred pred) {
  for (int32_t i = 0; i < 100 && !pred(); ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
}

// What the server thread's delivery took from the local channel for the
// server's client-command handler, since the text numbered g_firstText.
int32_t g_firstText = 0;
// The client's answers since the test began. The test level's own sounds
// (played by its script, indices 1 and 2) end while the test runs and
// answer too: their notices are not the test's.
std::vector<std::string> commands() {
  std::vector<std::string> out;
  char text[LCHAN_TEXT_BYTES];
  const int32_t delivered = LChan_GetTextAcknowledge(0);
  for (int32_t s = g_firstText + 1; s <= delivered; ++s)
    if (LChan_CopyText(0, s, text) && std::string(text) != "sl 0 1" && std::string(text) != "sl 0 2")
      out.emplace_back(text);
  return out;
}

// The map's sound table, found by name beside the database's tables.
const char* const CELLS[] = {"reverb_names", "", "", "", "", "bunker", "concrete_room", "0.75", "0.5", "0.5"};
StringTableCell g_cells[10];
StringTable g_table{"soundtables/test_level.csv", 5, 2, g_cells};
ComAssetHooks g_databaseAssets{};
const StringTable* findTable(const char* name) {
  if (name && std::string(name) == g_table.name) return &g_table;
  return g_databaseAssets.findStringTable ? g_databaseAssets.findStringTable(name) : nullptr;
}

TEST(SoundCommandStartup, TheServersSoundCommandsReachTheClientGameAndTheNoticeComesBack) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    ASSERT_NO_FATAL_FAILURE(runUntil([&] { return player->inUse && player->client; }));
    ASSERT_TRUE(player->inUse && player->client);

    // The map start left no audio zone forced.
    const CgAudioZoneState* zone = CG_GetAudioZoneState(0);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->audioZoneCurrent, CG_AUDIO_ZONE_NONE);
    EXPECT_EQ(zone->audioZoneLerpTarget, CG_AUDIO_ZONE_NONE);

    SV_WaitServer();
    g_firstText = LChan_GetTextSequence(0);
    StandInRecorder& snd = SND_StandInRecorder();
    snd.clear();
    snd.enable(true);
    SndTest_RecordRequests(true);

    SV_GameSendServerCommand(0, "s 0 7 0 0");
    ASSERT_NO_FATAL_FAILURE(runUntil([] {
      for (const std::string& c : commands())
        if (c == "sl 0 7") return true;
      return false;
    }));
    bool played = false;
    for (const std::string& line : snd.lines()) {
      std::istringstream words(line);
      std::string name, alias, entity;
      words >> name >> alias >> entity;
      played = played || (name == "SND_PlaySoundAliasAtOrigin" && entity == "0");
    }
    EXPECT_TRUE(played) << "the cached sound plays on the player's entity";
    EXPECT_EQ(commands(), std::vector<std::string>({"sl 0 7"}));

    // Out of range: nothing plays and nothing answers.
    SV_WaitServer();
    SV_GameSendServerCommand(0, "ls 512 3");
    SV_GameSendServerCommand(0, "s 0 512 0 0");
    ASSERT_NO_FATAL_FAILURE(runFrames(6));
    EXPECT_EQ(commands(), std::vector<std::string>({"sl 0 7"}));

    // A reverb preset of the map's table.
    SV_WaitServer();
    for (int i = 0; i < 10; ++i) g_cells[i] = StringTableCell{CELLS[i], StringTable_HashString(CELLS[i]), {}};
    g_databaseAssets = Com_GetAssetHooks();
    ComAssetHooks assets = g_databaseAssets;
    assets.findStringTable = findTable;
    Com_SetAssetHooks(assets);
    SV_GameSendServerCommand(0, "reverbtable soundtables/test_level.csv bunker 2");
    ASSERT_NO_FATAL_FAILURE(runUntil([] { return SND_GetCurrentEnvironment() == 2; }));
    EXPECT_EQ(SND_GetCurrentEnvironment(), 2);
    EXPECT_STREQ(SND_GetEnvironment(2)->name, "concrete_room");
    bool set = false;
    for (const std::string& line : snd.lines()) set = set || line == "SND_SetEnvironment 2 concrete_room 0.75 0.5 500";
    EXPECT_TRUE(set);

    SV_WaitServer();
    Com_SetAssetHooks(g_databaseAssets);
    snd.enable(false);
    SndTest_RecordRequests(false);
    snd.clear();
  });
}

}  // namespace
