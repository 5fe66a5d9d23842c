// Portal groups through the engine's start-up: the test level's world
// carries the group of the opening between cells 1 and 2, named after a
// door's target name; "enablepg" from the server with that name's script
// string closes it, and the camera in cell 0 no longer sees cells 2 and 3.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_world.h"
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

std::vector<int32_t> visibleCells() {
  std::vector<int32_t> out;
  const uint32_t* bits = R_GetViewCellBits(0);
  for (int32_t c = 0; bits && c < TEST_LEVEL_WORLD_CELLS; ++c)
    if (bits[0] & (0x80000000u >> c)) out.push_back(c);
  return out;
}

TEST(ProbesStartup, EnablepgFromTheServerClosesTheTestLevelsPortalGroup) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    auto frames = [](int32_t count) {
      for (int i = 0; i < count; ++i) {
        ShimClock_AdvanceMs(50);
        Com_Frame();
        ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      }
    };
    frames(8);
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->portalGroupCount, 1u);
    EXPECT_STREQ(world->portalGroups[0].name, TEST_LEVEL_PORTAL_GROUP);
    ASSERT_EQ(world->portalGroups[0].pairCount, 2);
    EXPECT_EQ(visibleCells(), (std::vector<int32_t>{0, 1, 2, 3}));
    // The door's target name as the game holds it.
    const ScrString name = ScrString_Intern(TEST_LEVEL_PORTAL_GROUP, 0);
    ASSERT_NE(name, 0u);
    char text[64];
    std::snprintf(text, sizeof(text), "enablepg %u 0", name);
    SV_GameSendServerCommand(-1, text);
    frames(4);
    EXPECT_EQ(world->portalGroups[0].nameId, name);
    for (uint32_t k = 0; k < 2; ++k) {
      const GfxPortalGroupPair& pair = world->portalGroups[0].pairs[k];
      EXPECT_TRUE(world->cells[pair.cell].portals[pair.portal].flags & PORTAL_FLAG_DISABLED);
    }
    EXPECT_EQ(visibleCells(), (std::vector<int32_t>{0, 1}));
    std::snprintf(text, sizeof(text), "enablepg %u 1", name);
    SV_GameSendServerCommand(-1, text);
    frames(4);
    EXPECT_EQ(visibleCells(), (std::vector<int32_t>{0, 1, 2, 3}));
  });
}

}  // namespace
