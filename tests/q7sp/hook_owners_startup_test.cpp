// Through the engine's real start-up: the rows the client game, the client
// and the game read of their higher neighbours are each installed by the
// code that answers them, and the running engine's calls through them reach
// that code (the skeleton scratch, the connection, the interface's HUD close
// and Lua events), with no relay through the client in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/hud/cg_hud.h"
#include "client/cl_connection.h"
#include "client/cl_main.h"
#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/hook_records.h"
#include "q7sp/test_engine.h"
#include "renderer/r_public.h"

namespace {

bool logged(const std::string& entry) {
  const std::vector<std::string> entries = CallLog_Entries();
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(HookOwnersInEngine, EachSplitRowIsWholeAndReachesItsOwner) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // Every member of each row is filled by the start-up, the ones only a
    // level needs and the ones the running engine may leave empty aside.
    const char* const rows[] = {
        "CgClientHooks",  "CgClientSoundHooks",  "CgFrameCommandHooks", "CgSkelHooks",
        "CgShellHooks",   "CgShellSaveHooks",    "CgRumbleShellHooks",  "CgNameShellHooks",
        "CgHudUiHooks",   "CgMenuHooks",         "CgHudShellHooks",     "CgCinematicHooks",
        "ClUiHooks",      "ClLuiHooks",          "GVehicleHooks",       "GVehicleDamageHooks",
        "GVehicleSaveHooks", "GVehicleTrackHooks", "RClearColorHooks", "RBackendScreenHooks"};
    for (const char* name : rows) {
      const HookRecordRegistration* record = Hook_FindRecord(name);
      ASSERT_NE(record, nullptr) << name;
      for (uint32_t i = 0; i < record->members.count; ++i) {
        const HookMember& member = record->members.members[i];
        if (member.use != HOOK_USE_NEEDED) continue;
        EXPECT_FALSE(Hook_IsMemberEmpty(record, member)) << name << "." << member.name;
      }
    }

    // The skeleton scratch's own row moves the scratch to its other half.
    R_SyncRenderThread();
    const uint32_t stamp = CL_GetSkelTimeStamp();
    CG_AdvanceSkelFrame();
    EXPECT_EQ(CL_GetSkelTimeStamp(), stamp + 1 == 0 ? 1u : stamp + 1);

    // The connection's row answers the client's own state.
    const CgClientHooks& connection = CG_GetClientHooks();
    ASSERT_NE(connection.connectionState, nullptr);
    EXPECT_EQ(connection.connectionState(0), CL_GetConnectionState(0));
    EXPECT_EQ(connection.localClientConnected(0), CL_GetConnectionState(0) >= CA_CONNECTING);

    // The shutdown's HUD close and the client's Lua events are the
    // interface's own events.
    CallLog_Clear();
    CallLog_Enable(true);
    CG_CloseHudInterface(0);
    const ClLuiHooks& lui = CL_GetLuiHooks();
    ASSERT_NE(lui.luiRunning, nullptr);
    EXPECT_TRUE(lui.luiRunning());
    lui.luiEvent(0, "button_config_updated");
    CallLog_Enable(false);
    EXPECT_TRUE(logged("LUI_Event 0 close_hud"));
    EXPECT_TRUE(logged("LUI_Event 0 button_config_updated"));
    CallLog_Clear();
  });
}

}  // namespace
