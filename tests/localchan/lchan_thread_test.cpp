// The channel between two threads as the engine uses it: the main thread
// queues texts and user commands and reads the server's time while another
// thread delivers and advances the time. Every text arrives once, whole and
// in order, commands run in ascending order, the last delivery reaches the
// newest command, and the time the main thread reads never runs backwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "localchan/lchan.h"
#include "platform/win/sys_threads.h"

namespace {

constexpr int32_t FRAMES = 5000;

std::vector<std::string> g_texts;  // delivering thread only
std::vector<int32_t> g_cmds;       // delivering thread only

std::string makeText(int32_t i) {
  char text[128];
  std::snprintf(text, sizeof(text), "t %06d %054d", i % 1000000, i);
  return std::string(text).substr(0, LCHAN_TEXT_CHARS);
}

TEST(LocalChannelThreads, QueuedInputCrossesOnceAndWholeAndTheTimeOnlyAdvances) {
  Sys_InitCriticalSections();
  LChan_Init();
  static constexpr LChanReceiver receiver{
      [](int32_t, const char* text) { g_texts.emplace_back(text); },
      [](int32_t, const UserCmd& cmd) { g_cmds.push_back(cmd.serverTime); },
  };
  std::atomic<bool> done{false};
  std::thread server([&] {
    int32_t time = 0;
    while (!done.load()) {
      LChan_PublishServerTime(time += 50);
      LChan_DeliverCommands(0, receiver);
    }
    LChan_DeliverCommands(0, receiver);
  });
  int32_t queuedTexts = 0;
  int32_t lastTime = 0;
  bool timeWentBack = false;
  char copy[LCHAN_TEXT_BYTES];
  for (int32_t i = 1; i <= FRAMES; ++i) {
    if (LChan_QueueText(0, makeText(queuedTexts + 1).c_str())) ++queuedTexts;
    // A queued text read back while the other thread may be taking it is
    // whole or absent, never torn.
    if (LChan_CopyText(0, queuedTexts, copy) && std::string(copy) != makeText(queuedTexts)) ADD_FAILURE() << i;
    UserCmd cmd{};
    cmd.serverTime = i;
    LChan_QueueUserCmd(0, cmd);
    const int32_t now = LChan_GetServerTime();
    timeWentBack = timeWentBack || now < lastTime;
    lastTime = now;
  }
  done.store(true);
  server.join();

  EXPECT_FALSE(timeWentBack);
  ASSERT_EQ(static_cast<int32_t>(g_texts.size()), queuedTexts);
  for (int32_t i = 0; i < queuedTexts; ++i) ASSERT_EQ(g_texts[i], makeText(i + 1)) << "text " << i + 1;
  ASSERT_FALSE(g_cmds.empty());
  for (size_t i = 1; i < g_cmds.size(); ++i) ASSERT_LT(g_cmds[i - 1], g_cmds[i]);
  EXPECT_EQ(g_cmds.back(), FRAMES);
  EXPECT_EQ(LChan_GetLastDeliveredCmd(0), FRAMES);
  LChan_Shutdown();
}

// The server thread hands over a queue per frame and the main thread takes
// while it may be writing: every take is one whole hand-over (its text and
// numbers agree), the numbers only rise, and the last one is taken.
TEST(LocalChannelThreads, EveryTakenHandOverIsWholeAndTheyOnlyRise) {
  Sys_InitCriticalSections();
  LChan_Init();
  constexpr int32_t HAND_OVERS = 5000;
  std::atomic<bool> done{false};
  std::thread server([&] {
    static ReliableCommandQueue q;
    for (int32_t n = 1; n <= HAND_OVERS; ++n) {
      std::memset(&q, 0, sizeof(q));
      q.sequence = n;
      q.acknowledge = n - 1;
      // The whole text is the number, so a torn copy shows as a mismatch.
      std::memset(q.text, 'a' + n % 26, sizeof(q.text) - 1);
      q.used = int32_t(sizeof(q.text));
      LChan_HandOverReliableCommands(0, q);
    }
    done.store(true);
  });
  static ReliableCommandQueue out;
  int32_t last = 0;
  int32_t torn = 0;
  bool wentBack = false;
  auto take = [&] {
    if (!LChan_TakeReliableCommands(0, &out)) return;
    wentBack = wentBack || out.sequence <= last;
    last = out.sequence;
    const char want = char('a' + out.sequence % 26);
    if (out.acknowledge != out.sequence - 1 || out.text[0] != want || out.text[sizeof(out.text) - 2] != want) ++torn;
  };
  while (!done.load()) take();
  server.join();
  take();
  EXPECT_EQ(torn, 0);
  EXPECT_FALSE(wentBack);
  EXPECT_EQ(last, HAND_OVERS);
  LChan_Shutdown();
}

}  // namespace
