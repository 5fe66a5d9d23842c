// The player's own step events through the engine's real start-up and
// frame: walking on a writer-made level with a surfaced floor, every step
// the movement code takes is heard once, on alternating feet, however the
// client's prediction replays its commands against the new snapshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_input_buttons.h"
#include "collision/cm_contents.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "sound/snd_standin.h"
#include "level_writer.h"
#include "test_level_content.h"
#include "test_map_builder.h"

namespace {

// Runs one scripted walk and compares two independent tallies of it. The level is written to the
// install folder and loaded with the map command, then the engine is stepped by hand while the
// forward key is held. After each of those frames the walk events are counted from the server's
// player state, while the sound recorder collects what the client plays. At the end the recorded
// calls are parsed back from text and matched against the server's count.
constexpr char LEVEL[] = "step_level";
constexpr int32_t FLOOR_SURFACE = 7;

constexpr const char* ENTITY_STRING =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n";
constexpr const char* SCRIPT = R"(
file maps/step_level
func main
  CheckArgumentCount
  ReturnNothing
)";

// The content holds a pointer to the local map, so the zone has to be written before this returns.
bool writeLevel(const std::filesystem::path& install, std::string* error) {
  TestMapBuilder map;
  map.setEntityString(ENTITY_STRING);
  const uint16_t floor = map.addMaterial("floor", uint32_t(FLOOR_SURFACE) << SURF_TYPE_SHIFT, TEST_CONTENTS_SOLID);
  map.addFloor(0.0f, -4096.0f, -4096.0f, 4096.0f, 4096.0f, floor);
  TestLevelContent content;
  content.name = LEVEL;
  content.map = &map;
  content.scripts = SCRIPT;
  return TestLevel_WriteZone(install, content, error);
}

// Relies on the footstep events being numbered consecutively from walk to sprint.
bool isWalkStep(uint32_t event) { return event >= EV_FOOTSTEP_WALK && event <= EV_FOOTSTEP_SPRINT; }

struct HeardStep {
  int32_t kind;
  int32_t foot;
};

TEST(StepEventsStartup, EveryStepOfAWalkIsHeardOnceOnAlternatingFeet) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(writeLevel(install.path(), &error)) << error;
    Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    // A fatal assertion leaves only this lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    // Waiting for the server last lets the test read its player state between frames.
    auto frame = [] {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      SV_WaitServer();
    };
    for (int32_t i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player && player->client);
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);

    // The steps the server's own movement took: the reference the client's
    // prediction must reproduce, each step once.
    const PlayerState& server = player->client->ps;
    int32_t serverSteps = 0;
    // Starts at the current sequence, so events from before the recording are left out of both
    // tallies.
    int32_t seen = server.eventSequence;
    auto countServer = [&] {
      int32_t first = seen;
      // Older events have been overwritten in the ring. With a ring of 4, seen 10 and sequence 16,
      // counting starts at 12 and reads slots 0 to 3.
      if (server.eventSequence - first > PS_EVENT_COUNT) first = server.eventSequence - PS_EVENT_COUNT;
      for (int32_t n = first; n < server.eventSequence; ++n)
        if (isWalkStep(server.events[n & (PS_EVENT_COUNT - 1)].event)) ++serverSteps;
      seen = server.eventSequence;
    };
    InputButton* forward = IN_GetButton(0, KB_FORWARD);
    IN_KeyDown(forward, 'w', ShimClock_Milliseconds());
    for (int32_t i = 0; i < 60; ++i) {
      ASSERT_NO_FATAL_FAILURE(frame());
      countServer();
    }
    IN_KeyUp(forward, 'w', ShimClock_Milliseconds());
    // Both tallies keep running after the release, so a step near the end can still reach the
    // sound side.
    for (int32_t i = 0; i < 10; ++i) {
      ASSERT_NO_FATAL_FAILURE(frame());
      countServer();
    }
    SND_StandInRecorder().enable(false);

    std::vector<HeardStep> heard;
    for (const StandInCall& c : SND_StandInRecorder().calls()) {
      if (c.name != "SND_PlayMovementSound") continue;
      // local client, entity, event, surface, local player, foot, no speed
      // scaling (steps always scale)
      int32_t v[7] = {};
      ASSERT_EQ(std::sscanf(c.args.c_str(), "%d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]),
                7)
          << c.args;
      EXPECT_EQ(v[6], 0) << c.args;
      // Keeps only footsteps flagged as the local player's own.
      if (v[4] == 1 && isWalkStep(uint32_t(v[2]))) heard.push_back({v[2], v[5]});
    }
    // Without this, a player who never moved would pass with zero steps on both sides.
    ASSERT_GT(serverSteps, 3) << "three seconds of walking";
    EXPECT_EQ(int32_t(heard.size()), serverSteps) << "each step heard once";
    std::string feet;
    for (const HeardStep& h : heard) feet += char('0' + h.foot);
    // A lost step and a doubled one cancel out in the count, but a double heard on the same foot
    // shows up here, as in 0110.
    for (size_t i = 1; i < heard.size(); ++i)
      EXPECT_NE(heard[i].foot, heard[i - 1].foot) << "step " << i << " of feet " << feet;
  });
}

}  // namespace
