// The server thread's waits on the real clock: at the front end (no map) the
// thread sleeps instead of polling, and with a level running every frame the
// main thread hands over still wakes it, so frames and snapshots go on at
// the pace of real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "ff_zone.h"
#include "mantle_anims.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_level.h"

namespace {

constexpr const char* LEVEL = "sv_wait_level";

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Nanoseconds of processor time the thread named `name` has used.
uint64_t threadCpuNs(const char* name) {
  DIR* dir = opendir("/proc/self/task");
  uint64_t ns = 0;
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(task + "/comm");
    std::string line;
    std::getline(comm, line);
    if (line != name) continue;
    std::ifstream sched(task + "/schedstat");
    uint64_t run = 0;
    sched >> run;
    ns += run;
  }
  if (dir) closedir(dir);
  return ns;
}

TEST(ServerThreadWait, SleepsAtTheFrontEndAndWakesForEveryFrame) {
  TestInstallFolder install;
  TestConsoleInput console;
  writeFile(install.path() / "zone" / (std::string(LEVEL) + ".ff"), MantleAnims_Write(LEVEL));
  FFZone language(std::string("eng_") + LEVEL);
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install.path() / "zone" / "english" / ("eng_" + std::string(LEVEL) + ".ff"), language.write(write));
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  // From here on real time: the waits block instead of polling.
  ShimClock_UninstallVirtual();

  // ---- the front end: the thread waits to be claimed, for good ----
  const auto idleStart = std::chrono::steady_clock::now();
  const uint64_t idleCpu = threadCpuNs("Server");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double idleShare = double(threadCpuNs("Server") - idleCpu) /
                           double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - idleStart)
                                      .count());
  // Polling every 200 microseconds took several percent of a core.
  EXPECT_LT(idleShare, 0.005) << "the idle server thread used " << idleShare * 100 << " % of a core";

  // ---- what no hand-over signals still wakes it at once ----
  // A transient pause request: the thread, blocked for up to a quarter of a
  // second by now, parks at its pause point as soon as the request is made.
  std::vector<double> answerMs;
  for (int32_t i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    Sys_SetTransientPause(1);
    while (!Sys_IsTransientPauseReady() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(2))
      std::this_thread::yield();
    answerMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    ASSERT_TRUE(Sys_IsTransientPauseReady()) << "the server thread never parked for the transient pause";
    Sys_SetTransientPause(0);
  }
  std::sort(answerMs.begin(), answerMs.end());
  // Left to its time-out the thread would answer after 128 ms on average.
  EXPECT_LT(answerMs[2], 20.0) << "median wait for the server thread to park: " << answerMs[2] << " ms";

  // ---- a level: every hand-over wakes it ----
  TestLevel_Install();
  Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
  ASSERT_EQ(SV_GetServerState(), SS_GAME);
  const int32_t takenBefore = SV_FrameWords()->snapshotsTaken.load();
  const auto runStart = std::chrono::steady_clock::now();
  int32_t clientFrames = 0;
  while (std::chrono::steady_clock::now() - runStart < std::chrono::milliseconds(1500)) {
    Com_Frame();
    ++clientFrames;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int32_t taken = SV_FrameWords()->snapshotsTaken.load() - takenBefore;
  // 30 server frames of 50 ms in 1.5 s, at most one snapshot taken per
  // client frame. A thread that slept through hand-overs to its 256 ms
  // time-out would give at most 6 however many client frames ran; a loaded
  // machine (or the thread sanitizer) may run only a few client frames.
  const int32_t possible = std::min(clientFrames, 30);
  EXPECT_GE(taken, std::min(10, possible / 2))
      << "snapshots taken in 1.5 s of real time over " << clientFrames << " client frames";
  EXPECT_LE(taken, 31);

  SV_WaitServer();
  Com_ShutdownGame("EXE_SHUTDOWN");
  TestLevel_Uninstall();
}

}  // namespace
