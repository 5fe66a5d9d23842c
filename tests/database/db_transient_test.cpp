// Transient zones: the slot state machine as the client frame drives it,
// the flush, the "transient" command, and a stand-in server thread that
// parks at its pause points while zones change.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/commands/cmd.h"
#include "database/db_transient.h"
#include "db_zone_test_env.h"
#include "renderer/device/r_frame_start.h"
#include "renderer/r_standin.h"

namespace {

constexpr const char* ZONE_A = "zt_alpha_tr";
constexpr const char* ZONE_B = "zt_beta_tr";
constexpr const char* ZONE_C = "zt_gamma_tr";

class Transient : public ZoneTest {
 protected:
  static void SetUpTestSuite() {
    ZoneTest::SetUpTestSuite();
    for (const char* name : {ZONE_A, ZONE_B, ZONE_C})
      ZoneTest_Install(name, [name](FFZone& z) { z.addRawFile(std::string("zt/") + name + ".cfg", name); }, false);
  }
  void SetUp() override {
    // Before the database thread starts: it reads the renderer's state.
    R_StandInReset();
    ZoneTest::SetUp();
    DB_InitTransients();
  }
  void TearDown() override {
    if (parked_) Sys_LeaveTransientPause();
    DB_ResetTransientSlots();
    DB_ShutdownTransients();
    Sys_SetTransientPause(0);
    ZoneTest::TearDown();
  }
  // One client frame: the renderer's frame count moves on, then the
  // manager runs.
  static void frame() {
    R_SetFrameTime(R_GetFrameTime() + 16);
    // The renderer's frame start takes the material sort's zone flag,
    // which a transient load waits for.
    R_CheckMaterialSortAtFrameStart();
    DB_TransientFrame();
  }
  // The test thread stands for a server thread parked at a pause point.
  void park() {
    Sys_EnterTransientPause();
    parked_ = true;
  }
  bool parked_ = false;
};

TEST_F(Transient, ARequestIsActedOnThreeFramesAfterItsStampThenLoads) {
  park();
  DB_RequestTransientLoad(ZONE_A);
  frame();  // reconciled: stamped now
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOAD_QUEUED);
  EXPECT_EQ(DB_GetTransientLoadingCount(), 1);
  frame();
  frame();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOAD_QUEUED);
  frame();  // third frame since the stamp
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADING);
  EXPECT_EQ(DB_GetTransientPendingOp(), TRANSIENT_OP_LOADS_QUEUED);
  EXPECT_FALSE(Sys_IsTransientPauseRequested());
  // Nothing more until the server has passed a pause point.
  frame();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADING);
  // Once the database thread is done the next frame finishes the set.
  DB_ClearTransientPendingOp();
  for (int i = 0; i < 2000 && DB_GetTransientPendingOp() == TRANSIENT_OP_NONE; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(DB_GetTransientPendingOp(), TRANSIENT_OP_WAITED);
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADED);
  EXPECT_EQ(DB_GetTransientLoadingCount(), 0);
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_A));
  EXPECT_EQ(ZoneTest_RawText("zt/zt_alpha_tr.cfg"), ZONE_A);
}

TEST_F(Transient, ALoadWaitsUntilTheRendererHasSortedTheLastZonesMaterials) {
  park();
  R_StandInSetMaterialSortBusy(true);
  DB_RequestTransientLoad(ZONE_A);
  for (int i = 0; i < 8; ++i) frame();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOAD_QUEUED);
  EXPECT_EQ(DB_GetTransientPendingOp(), TRANSIENT_OP_NONE);
  EXPECT_FALSE(DB_IsZoneLoaded(ZONE_A));
  EXPECT_FALSE(Sys_IsTransientPauseRequested());  // the server is let go while the load waits
  // Sorted: the next frame queues the load.
  R_StandInSetMaterialSortBusy(false);
  frame();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADING);
  EXPECT_EQ(DB_GetTransientPendingOp(), TRANSIENT_OP_LOADS_QUEUED);
  DB_ClearTransientPendingOp();
  for (int i = 0; i < 2000 && DB_GetTransientPendingOp() == TRANSIENT_OP_NONE; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADED);
  // A free does not wait for the sort.
  R_StandInSetMaterialSortBusy(true);
  DB_RequestTransientUnload(ZONE_A);
  DB_ClearTransientPendingOp();
  for (int i = 0; i < 8 && DB_GetTransientPendingOp() == TRANSIENT_OP_NONE; ++i) frame();
  EXPECT_EQ(DB_GetTransientPendingOp(), TRANSIENT_OP_FREES_QUEUED);
  R_StandInSetMaterialSortBusy(false);
}

TEST_F(Transient, WithoutAParkedServerTheRequestStaysRaisedAndNothingLoads) {
  DB_RequestTransientLoad(ZONE_A);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOAD_QUEUED);
  EXPECT_TRUE(Sys_IsTransientPauseRequested());
  EXPECT_FALSE(DB_IsZoneLoaded(ZONE_A));
  // The main thread waiting for the server drops the request.
  DB_TransientServerWait();
  EXPECT_FALSE(Sys_IsTransientPauseRequested());
}

TEST_F(Transient, AWithdrawnRequestLeavesTheSlotEmptyAndAChangedOneTakesTheNewName) {
  DB_RequestTransientLoad(ZONE_A);
  frame();
  DB_RequestTransientUnload(ZONE_A);
  frame();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_EMPTY);
  EXPECT_STREQ(DB_GetTransientSlotName(0), "");
  EXPECT_EQ(DB_GetTransientLoadingCount(), 0);

  DB_RequestTransientLoad(ZONE_A);
  frame();
  DB_RequestTransientUnloadAll();
  DB_RequestTransientLoad(ZONE_B);
  frame();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOAD_QUEUED);
  EXPECT_STREQ(DB_GetTransientSlotName(0), ZONE_B);
  EXPECT_EQ(DB_GetTransientLoadingCount(), 1);
  EXPECT_FALSE(DB_IsZoneLoaded(ZONE_A));
}

TEST_F(Transient, AZoneAskedBackWhileItsUnloadIsQueuedStaysWithoutReloading) {
  DB_RequestTransientLoad(ZONE_A);
  DB_FlushTransients();
  ASSERT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADED);
  DB_RequestTransientUnload(ZONE_A);
  frame();
  ASSERT_EQ(DB_GetTransientSlotState(0), TRANSIENT_UNLOAD_QUEUED);
  EXPECT_EQ(DB_GetTransientUnloadingCount(), 1);
  DB_RequestTransientLoad(ZONE_A);
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADED);
  EXPECT_EQ(DB_GetTransientUnloadingCount(), 0);
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), ZONE_A);
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_A));
}

TEST_F(Transient, AThirdZoneFindsNoSlotAndTheErrorNamesTheHeldZones) {
  DB_RequestTransientLoad(ZONE_A);
  DB_RequestTransientLoad(ZONE_B);
  DB_FlushTransients();
  std::string message;
  EXPECT_EQ(ExpectComError([] { DB_RequestTransientLoad(ZONE_C); }, &message), ERR_DROP);
  EXPECT_EQ(message,
            "Unable to load transient fastfile 'zt_gamma_tr'. No more empty slots. Transient fastfiles currently "
            "loaded are:\n  zt_alpha_tr\n  zt_beta_tr\n");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), ZONE_A);
  EXPECT_STREQ(DB_GetTransientSlotRequest(1), ZONE_B);
  // The same name again is no new request.
  DB_RequestTransientLoad("ZT_ALPHA_TR");
}

TEST_F(Transient, FlushLoadsAndFreesEverythingPendingAndTheMirrorFollows) {
  DB_RequestTransientLoad(ZONE_A);
  DB_RequestTransientLoad(ZONE_B);
  SV_FlushTransients();
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_LOADED);
  EXPECT_EQ(DB_GetTransientSlotState(1), TRANSIENT_LOADED);
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_A));
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_B));
  EXPECT_EQ(ZoneTest_RawText("zt/zt_beta_tr.cfg"), ZONE_B);
  EXPECT_EQ(ZoneTest_RawText("zt/zt_alpha_tr.cfg"), ZONE_A);
  EXPECT_STREQ(SV_GetTransientMirrorName(1), ZONE_B);
  EXPECT_EQ(SV_GetTransientMirrorPending(1), 0u);
  EXPECT_EQ(SV_FindTransientMirrorSlot("ZT_BETA_TR"), 1);
  EXPECT_EQ(SV_FindTransientMirrorSlot(ZONE_C), TRANSIENT_SLOT_COUNT);
  EXPECT_FALSE(Sys_IsTransientPauseRequested());

  // Swap B for C in one flush: B is freed first, C takes its slot.
  DB_RequestTransientUnload(ZONE_B);
  DB_RequestTransientLoad(ZONE_C);
  SV_FlushTransients();
  EXPECT_TRUE(DB_IsZoneGone(ZONE_B));
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_C));
  EXPECT_STREQ(DB_GetTransientSlotName(1), ZONE_C);
  EXPECT_EQ(ZoneTest_RawText("zt/zt_beta_tr.cfg"), "<missing>");

  SV_ResetTransients();
  EXPECT_TRUE(DB_IsZoneGone(ZONE_A));
  EXPECT_TRUE(DB_IsZoneGone(ZONE_C));
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_EMPTY);
  EXPECT_EQ(SV_GetTransientMirrorPending(0), 0u);
}

TEST_F(Transient, TheCommandDrivesTheRequestsAndRefusesAnUnknownSubcommand) {
  Cmd_ExecuteSingleCommand(0, 0, "transient load zt_alpha_tr");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), ZONE_A);
  Cmd_ExecuteSingleCommand(0, 0, "transient sync");
  EXPECT_EQ(DB_GetTransientSyncState(), 1u);
  EXPECT_TRUE(DB_ArmTransientSync());
  EXPECT_FALSE(DB_ArmTransientSync());
  frame();  // the armed sync flushes
  EXPECT_EQ(DB_GetTransientSyncState(), 0u);
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_A));
  EXPECT_STREQ(SV_GetTransientMirrorName(0), ZONE_A);
  Cmd_ExecuteSingleCommand(0, 0, "transient unloadall");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "");
  std::string message;
  EXPECT_EQ(ExpectComError([] { Cmd_ExecuteSingleCommand(0, 0, "transient reload zt_alpha_tr"); }, &message),
            ERR_DROP);
  EXPECT_EQ(message, "Unknown transient command: reload\n");
}

// A stand-in server thread runs "frames" between pause points. During each
// frame it checks that no transient zone was finished or freed: zones may
// change only while it is parked.
TEST_F(Transient, ZonesChangeOnlyWhileTheServerThreadIsParked) {
  std::atomic<bool> stop{false};
  std::atomic<int> violations{0};
  std::atomic<int> frames{0};
  auto snapshot = [] {
    return (DB_IsZoneLoaded(ZONE_A) ? 1 : 0) | (DB_IsZoneLoaded(ZONE_B) ? 2 : 0) | (DB_IsZoneGone(ZONE_A) ? 0 : 4) |
           (DB_IsZoneGone(ZONE_B) ? 0 : 8);
  };
  std::thread server([&] {
    while (!stop.load()) {
      const int before = snapshot() & 3;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      const int after = snapshot() & 3;
      if (before != after) violations.fetch_add(1);
      frames.fetch_add(1);
      SV_TransientPausePoint();
    }
  });
  auto runUntil = [&](auto done) {
    for (int i = 0; i < 4000 && !done(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  for (int round = 0; round < 3; ++round) {
    DB_RequestTransientLoad(ZONE_A);
    DB_RequestTransientLoad(ZONE_B);
    runUntil([] {
      return DB_GetTransientSlotState(0) == TRANSIENT_LOADED && DB_GetTransientSlotState(1) == TRANSIENT_LOADED;
    });
    EXPECT_TRUE(DB_IsZoneLoaded(ZONE_A));
    EXPECT_TRUE(DB_IsZoneLoaded(ZONE_B));
    DB_RequestTransientUnloadAll();
    runUntil([] {
      return DB_GetTransientSlotState(0) == TRANSIENT_EMPTY && DB_GetTransientSlotState(1) == TRANSIENT_EMPTY;
    });
    EXPECT_TRUE(DB_IsZoneGone(ZONE_A));
    EXPECT_TRUE(DB_IsZoneGone(ZONE_B));
  }
  stop.store(true);
  Sys_SetTransientPause(0);
  server.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_GT(frames.load(), 0);
  // The mirror was refreshed at a pause point after the last operation.
  EXPECT_STREQ(SV_GetTransientMirrorName(0), "");
}

}  // namespace
