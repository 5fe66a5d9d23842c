// The level's start through the engine's start-up on the test level: from
// each view position and the player's slot the game reports, besides its
// own entities' models, what the client's dynamic entities and the glass
// show, so that the inline tabulation that follows at once sees the crate's
// model and the panes' definition at their distances from the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "database/db_asset_types.h"
#include "database/db_image_stream.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "effects/dynent/fx_dynent.h"
#include "effects/glass/fx_glass.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "test_level_content.h"

namespace {

constexpr int32_t MAX_FRAMES = 300;

// What the inline tabulations of a level start saw as they began (their
// view step runs before the models' step folds the frame distances away):
// the positions they asked about, the crate's model's frame distance and
// the panes' definition's current distance.
struct StartSeen {
  std::vector<std::array<float, 3>> origins;
  float crateModel = STREAM_DISTANCE_FAR;
  float paneDefinition = STREAM_DISTANCE_FAR;
};
DBStreamWorldHooks g_engineHooks{};
std::mutex g_lock;
std::vector<StartSeen> g_starts;
std::atomic<bool> g_inStart{false};
uint32_t g_crateModel = STREAM_MAX_MODELS;

void observedQueryView(const float* origin, float radius) {
  // An inline tabulation holds the stream lock on its own thread; a frame's
  // tabulation holds it through its queue's busy word instead.
  if (DB_StreamOwnsLock()) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_inStart.exchange(true)) {
      StartSeen seen;
      // (Known from the first start on.)
      if (g_crateModel < STREAM_MAX_MODELS) seen.crateModel = DB_GetStreamTables()->modelState[g_crateModel].frameDistance;
      seen.paneDefinition = DB_StreamGetGlassDistance(0);
      g_starts.push_back(seen);
    }
    g_starts.back().origins.push_back({origin[0], origin[1], origin[2]});
  }
  g_engineHooks.queryView(origin, radius);
}

float distance(const std::array<float, 3>& a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The nearest the crate's model and the panes' definition are from the
// start's positions, as the reports reckon them.
float crateExpected(const StartSeen& s) {
  const DynEntityPose* pose = DynEnt_GetPose(DYNENT_LIST_MODEL, TEST_LEVEL_CRATE_DYNENT);
  const float radius = DB_GetStreamTables()->modelState[g_crateModel].radius;
  float best = STREAM_DISTANCE_FAR;
  for (const auto& o : s.origins) best = std::min(best, distance(o, pose->origin) - radius + STREAM_DISTANCE_OFFSET);
  return best;
}
float paneExpected(const StartSeen& s) {
  const GlassSystem* gs = Glass_GetSystem();
  float best = STREAM_DISTANCE_FAR;
  for (uint32_t slot = 0; gs && slot < gs->pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(gs, slot) || gs->states[slot].defIndex != 0) continue;
    for (const auto& o : s.origins)
      best = std::min(best, distance(o, gs->places[slot].origin) - gs->places[slot].radius + STREAM_DISTANCE_OFFSET);
  }
  return best;
}

void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  EXPECT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

TEST(GameStreamLevelStart, TheLevelsStartReportsTheDynamicEntitiesModelsAndTheGlassFromEachPosition) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const HookRecordRegistration* record = Hook_FindRecord("DBStreamWorldHooks");
    ASSERT_NE(record, nullptr);
    g_engineHooks = *static_cast<const DBStreamWorldHooks*>(record->read());
    ASSERT_NE(g_engineHooks.queryView, nullptr) << "start-up installs the world's view query";
    DBStreamWorldHooks observed = g_engineHooks;
    observed.queryView = observedQueryView;
    DB_StreamSetWorldHooks(&observed);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    g_inStart.store(false);
    ASSERT_GE(DynEnt_GetCount(DYNENT_LIST_MODEL), 2u) << "the client game's map start set the dynamic entities up";
    DynEntityClient client{};
    ASSERT_TRUE(DynEnt_GetClient(DYNENT_LIST_MODEL, TEST_LEVEL_CRATE_DYNENT, &client) && client.model);
    g_crateModel = DB_GetXModelIndex(client.model);
    ASSERT_LT(g_crateModel, STREAM_MAX_MODELS);
    const GlassSystem* gs = Glass_GetSystem();
    ASSERT_TRUE(gs && gs->active) << "and the glass";
    {
      std::lock_guard<std::mutex> hold(g_lock);
      ASSERT_EQ(g_starts.size(), 1u) << "the level's start tabulates once, inline";
      const StartSeen& first = g_starts[0];
      ASSERT_FALSE(first.origins.empty()) << "from the player's slot at least";
      const float pane = paneExpected(first);
      ASSERT_LT(pane, STREAM_DISTANCE_FAR) << "the level's panes are live";
      // Nothing drew the glass before the level's first start: its distance
      // is the report's.
      EXPECT_NEAR(first.paneDefinition, pane, 0.01f) << "the panes' definition is reported from the start's positions";
    }

    // The crate's model has no materials, so no tabulation puts its
    // distances back at rest: the test puts them there, and they stay there
    // through the frames before the restart.
    ModelStreamState& crate = DB_GetStreamTables()->modelState[g_crateModel];
    crate.frameDistance = crate.reportedDistance = STREAM_DISTANCE_FAR;
    // A restart in place starts the level again (in the next frames).
    Cbuf_ExecuteText(0, 0, "map_restart\n");
    for (int32_t i = 0; i < MAX_FRAMES; ++i) {
      {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_starts.size() >= 2) break;
      }
      frame();
      g_inStart.store(false);
    }
    DB_StreamSetWorldHooks(&g_engineHooks);
    std::lock_guard<std::mutex> hold(g_lock);
    ASSERT_GE(g_starts.size(), 2u) << "the restart's start tabulates inline again";
    const StartSeen& restart = g_starts[1];
    ASSERT_FALSE(restart.origins.empty());
    const float expected = crateExpected(restart);
    ASSERT_LT(expected, STREAM_DISTANCE_FAR);
    EXPECT_NEAR(restart.crateModel, expected, 0.01f)
        << "the crate's model is reported at its distance from the start's positions less its radius";
    // The glass drawing of the frames since may have brought the panes
    // nearer still; the report is a minimum.
    EXPECT_LE(restart.paneDefinition, paneExpected(restart) + 0.01f);
  });
}

}  // namespace
