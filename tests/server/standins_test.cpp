// Stand-ins of the server-side subsystems: the fatal thread-start paths, the
// frame-time adjustment, packets, and the state that later calls read.
#include <gtest/gtest.h>

#include "platform/win/sys_messages.h"

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_public.h"
#include "client/cl_public.h"
#include "collision/cm_public.h"
#include "core/calllog.h"
#include "game/builtins/scr_builtins_public.h"
#include "game/g_public.h"
#include "physics/phys_public.h"
#include "server/sv_public.h"

namespace {

class ServerStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal error in a death test must end the child, not wait for the
    // console window to be closed.
    Sys_SetUnattended();
    SV_StandInReset();
    CL_StandInReset();
    Phys_StandInReset();
    G_StandInReset();
    CM_StandInReset();
    Scr_BuiltinsStandInReset();
    BG_StandInReset();
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override { CallLog_Enable(false); }
};

// EXPECT_DEATH runs the call in a child process and matches the text against that child's stderr,
// so the test process itself lives on.
TEST_F(ServerStandIns, ServerThreadStartIsRecordedAndItsFailureIsFatal) {
  SV_InitServerThread();
  EXPECT_EQ(CallLog_Entries(), std::vector<std::string>{"SV_InitServerThread"});
  SV_StandInSetThreadStartFails(true);
  // The fatal path ends the process (its message goes to the fatal box).
  EXPECT_DEATH(SV_InitServerThread(), "Failed to create server thread");
}

// The overrun is taken off the frame time and the result is held at 1 or more: 50 - 10 gives 40,
// while 16 - 30 = -14 becomes 1.
struct AdjustCase {
  int32_t overrun;
  int32_t msec;
  int32_t expected;
};

TEST_F(ServerStandIns, AdjustedFrameMsecNeverDropsBelowOne) {
  const AdjustCase cases[] = {{0, 16, 16}, {10, 50, 40}, {30, 16, 1}, {16, 16, 1}};
  for (const AdjustCase& c : cases) {
    SV_StandInSetFrameOverrun(c.overrun);
    EXPECT_EQ(SV_AdjustFrameMsec(c.msec), c.expected) << c.overrun << " " << c.msec;
    // An overrun shortens only the frame after it.
    EXPECT_EQ(SV_AdjustFrameMsec(c.msec), c.msec);
  }
}

TEST_F(ServerStandIns, PacketsAreHandedOutOnceAndCutToTheBuffer) {
  uint8_t storage[8];
  msg_t msg;
  MSG_Init(&msg, storage, sizeof(storage));
  netadr_t from{};
  EXPECT_FALSE(NET_GetPacket(&from, &msg));

  const netadr_t peer{NA_IP, {127, 0, 0, 1}, 28960};
  const uint8_t small[3] = {0xFF, 0xFF, 0x01};
  const uint8_t large[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  NET_StandInQueuePacket(peer, small, sizeof(small));
  NET_StandInQueuePacket(peer, large, sizeof(large));

  ASSERT_TRUE(NET_GetPacket(&from, &msg));
  EXPECT_EQ(from.port, 28960);
  EXPECT_EQ(msg.curSize, 3);
  EXPECT_FALSE(msg.overflowed);
  EXPECT_EQ(std::memcmp(storage, small, 3), 0);

  // The 12-byte packet is still handed out, cut to the 8 bytes of storage and with overflowed set.
  // The 4 bytes left over are dropped: the next call finds nothing.
  ASSERT_TRUE(NET_GetPacket(&from, &msg));
  EXPECT_EQ(msg.curSize, 8);
  EXPECT_TRUE(msg.overflowed);
  EXPECT_FALSE(NET_GetPacket(&from, &msg));
}

// The sum leaves out the 16 added before Phys_Init() and the 16 added while paused, so 16 + 17 =
// 33. The ragdoll time is kept apart and holds the 17 it was set to.
TEST_F(ServerStandIns, PhysicsAccumulatesOnlyWhileRunning) {
  Phys_AccumulateFrameMsec(16);  // before Phys_Init
  EXPECT_EQ(Phys_StandInGetAccumulatedMsec(), 0u);
  Phys_Init();
  Phys_AccumulateFrameMsec(16);
  Phys_StandInSetPaused(true);
  Phys_AccumulateFrameMsec(16);
  Phys_StandInSetPaused(false);
  Phys_AccumulateFrameMsec(17);
  Ragdoll_SetFrameMsec(17);
  EXPECT_EQ(Phys_StandInGetAccumulatedMsec(), 33u);
  EXPECT_EQ(Phys_StandInGetRagdollFrameMsec(), 17u);
  Phys_FreeMemory();
  EXPECT_EQ(Phys_StandInGetAccumulatedMsec(), 0u);
}

TEST_F(ServerStandIns, OnlyAPendingSaveReturnsToIdle) {
  const int32_t states[][2] = {{SAVEGAME_STATE_PENDING, SAVEGAME_STATE_IDLE}, {1, 1}, {0, 0}};
  for (const auto& s : states) {
    SaveGame_StandInSetState(s[0]);
    SaveGame_ResetPending();
    EXPECT_EQ(SaveGame_GetState(), s[1]) << s[0];
  }
  // Starts from 42 so that the 0 below has to come from the reset.
  G_StandInSetFrameCounter(42);
  G_ResetFrameCounter();
  EXPECT_EQ(G_GetFrameCounter(), 0);
}

TEST_F(ServerStandIns, ClearingTheCollisionMapKeepsItsName) {
  alignas(8) unsigned char record[COLMAP_RECORD_SIZE];
  // The fill shows which bytes the clear left alone: the first 8 must still read 0xAB and the rest
  // 0.
  std::memset(record, 0xAB, sizeof(record));
  CM_ClearMapRecord(reinterpret_cast<ColMap*>(record));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(record[i], 0xAB);
  for (int i = 8; i < COLMAP_RECORD_SIZE; ++i) ASSERT_EQ(record[i], 0) << i;
  // The loader points maps at the tables inside the module-wide copy.
  EXPECT_EQ(static_cast<unsigned char*>(CM_GetColMapGlobalCollisionTables()) -
                reinterpret_cast<unsigned char*>(CM_GetColMapGlobalCopy()),
            COLMAP_COLLISION_TABLES_OFFSET);
}

TEST_F(ServerStandIns, NotificationsNeedTheScriptVariables) {
  // This call is dropped, not queued: once the variables are up, the log holds just the second
  // one.
  Scr_NotifyEntityNum(3, 77);
  EXPECT_TRUE(CallLog_Entries().empty());
  Scr_StandInSetVariablesUp(true);
  Scr_NotifyEntityNum(3, 77);
  EXPECT_EQ(CallLog_Entries(), std::vector<std::string>{"Scr_NotifyEntityNum 3 77"});
}

}  // namespace
