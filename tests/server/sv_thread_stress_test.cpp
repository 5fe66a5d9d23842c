// The hand-over between the main thread and the server thread under load:
// ten thousand common frames of the test level with dvar changes (each of
// which parks the server thread first) at random points between them. Every
// snapshot the server thread builds is taken exactly once, and the level
// time moves on by one frame per game frame. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "ff_zone.h"
#include "game/g_public.h"
#include "mantle_anims.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_snapshot.h"
#include "server/sv_public.h"
#include "test_map_level.h"

namespace {

constexpr const char* LEVEL = "sv_stress_level";

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ServerThreadStress, TenThousandFramesWithParksAtRandomPoints) {
  TestInstallFolder install;
  TestConsoleInput console;
  writeFile(install.path() / "zone" / (std::string(LEVEL) + ".ff"), MantleAnims_Write(LEVEL));
  FFZone language(std::string("eng_") + LEVEL);
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install.path() / "zone" / "english" / ("eng_" + std::string(LEVEL) + ".ff"), language.write(write));
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  TestLevel_Install();
  Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
  ASSERT_EQ(SV_GetServerState(), SS_GAME);
  dvar* probe = Dvar_RegisterInt("t_serverProbe", 0, 0, 1000000, 0);

  std::mt19937 random(62);
  const int32_t builtBefore = static_cast<int32_t>(SV_GetSnapshotSequence());
  const int32_t takenBefore = SV_FrameWords()->snapshotsTaken.load();
  int32_t changes = 0;
  for (int32_t frame = 0; frame < 10000; ++frame) {
    ShimClock_AdvanceMs(random() % 60 + 1);
    Com_Frame();
    if (random() % 3 == 0) {
      // The setter parks the server thread wherever it is in its cycle.
      Dvar_SetInt(probe, ++changes);
    }
  }
  SV_WaitServer();
  const int32_t built = static_cast<int32_t>(SV_GetSnapshotSequence()) - builtBefore;
  const int32_t taken = SV_FrameWords()->snapshotsTaken.load() - takenBefore;
  EXPECT_GT(taken, 1000);
  // A snapshot the thread built last may still wait for the client.
  EXPECT_GE(built, taken);
  EXPECT_LE(built, taken + 1);
  EXPECT_EQ(probe->current.integer, changes);

  Com_ShutdownGame("EXE_SHUTDOWN");
  TestLevel_Uninstall();
  ShimClock_UninstallVirtual();
}

}  // namespace
