// Message buffers in the started engine: the event loop's packet reader
// gives every waiting co-op packet to the server in a message buffer over
// the frame's scratch block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/com_events.h"
#include "core/common/test_env.h"
#include "net/net_msg.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"
#include "server/sv_standin.h"

namespace {

TEST(NetStartup, CoopPacketsReachTheServerThroughTheEventLoop) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  // Two packets built with the writers, the second with bit items.
  uint8_t first[32], second[32];
  MsgBuffer a, b;
  MSG_Init(&a, first, sizeof(first));
  MSG_WriteLong(&a, -1);
  MSG_WriteString(&a, "coopAccept");
  MSG_Init(&b, second, sizeof(second));
  MSG_WriteBits(&b, 5, 3);
  MSG_WriteShort(&b, 1234);
  ASSERT_EQ(a.overflowed | b.overflowed, 0);
  const netadr_t from = {NA_IP, {10, 0, 0, 2}, 27016};

  // Outside a co-op session nothing is read.
  NET_StandInQueuePacket(from, first, a.curSize);
  CallLog_Clear();
  CallLog_Enable(true);
  Com_EventLoop();
  CallLog_Enable(false);
  std::vector<std::string> log = CallLog_Entries();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("SV_PacketEvent", 0) == 0; }),
            0);

  CL_SetCoopSession(true);
  NET_StandInQueuePacket(from, second, b.curSize);
  CallLog_Clear();
  CallLog_Enable(true);
  Com_EventLoop();
  CallLog_Enable(false);
  CL_SetCoopSession(false);
  log = CallLog_Entries();
  std::vector<std::string> packets;
  for (const std::string& e : log)
    if (e.rfind("SV_PacketEvent", 0) == 0) packets.push_back(e);
  EXPECT_EQ(packets, (std::vector<std::string>{"SV_PacketEvent 15", "SV_PacketEvent 3"}));
}

}  // namespace
