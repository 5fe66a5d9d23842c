// The main thread queues texts and user commands while another thread
// delivers them, as the server thread does: every text arrives once, whole
// and in order, and user commands run in ascending order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_cmd_queue.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "localchan/lchan.h"
#include "platform/win/sys_critsect.h"
#include "script/scr_stringlist.h"
#include "platform/win/sys_threads.h"

namespace {

constexpr int32_t FRAMES = 10000;

std::vector<std::string> g_texts;  // server side only
std::vector<int32_t> g_times;      // server side only

// Full-length texts (63 characters), so a torn copy shows.
std::string makeText(int32_t i) {
  char text[128];
  std::snprintf(text, sizeof(text), "t %06d %054d", i % 1000000, i);
  return std::string(text).substr(0, MAX_RELIABLE_COMMAND_CHARS);
}

TEST(CommandDelivery, TextsAndUserCommandsCrossThreadsOnceAndWhole) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  Com_RegisterDvars();
  Dvar_SetBoolByName("sv_running", true);
  CL_ClearClientActive(0);
  CL_ClearReliableCommands(0);
  static constexpr LChanReceiver receiver{
      [](int32_t, const char* text) { g_texts.emplace_back(text); },
      [](int32_t, const UserCmd& cmd) { g_times.push_back(cmd.serverTime); },
  };

  std::atomic<bool> done{false};
  std::thread server([&] {
    for (int32_t f = 0; f < FRAMES; ++f) LChan_DeliverCommands(0, receiver);
    while (!done.load()) LChan_DeliverCommands(0, receiver);
    LChan_DeliverCommands(0, receiver);
  });
  int32_t queuedTexts = 0;
  int32_t queuedCmds = 0;
  for (int32_t i = 0; i < FRAMES; ++i) {
    for (int32_t k = 0; k < 2; ++k) {
      if (CL_GetReliableSequence(0) - CL_GetReliableAcknowledge(0) >= MAX_RELIABLE_COMMANDS) break;
      CL_AddReliableCommand(0, makeText(++queuedTexts).c_str());
    }
    UserCmd cmd{};
    cmd.serverTime = ++queuedCmds;
    CL_QueueUserCmd(0, cmd);
  }
  done.store(true);
  server.join();

  ASSERT_EQ(static_cast<int32_t>(g_texts.size()), queuedTexts);
  for (int32_t i = 0; i < queuedTexts; ++i) {
    ASSERT_EQ(g_texts[i], makeText(i + 1)) << "text " << i + 1;
  }
  ASSERT_FALSE(g_times.empty());
  for (size_t i = 1; i < g_times.size(); ++i) ASSERT_LT(g_times[i - 1], g_times[i]);
  EXPECT_EQ(g_times.back(), queuedCmds);
  CL_ClearReliableCommands(0);
  Dvar_Shutdown();
}

}  // namespace
