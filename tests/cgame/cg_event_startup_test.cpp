// Entity events through the engine's real start-up: "map" on a writer-made
// level whose floor has a surface type; a held "+forward" walks the player
// on the server thread, the movement code queues step events, and the
// client game plays one footstep per step event through the sound
// system's movement sounds, on the floor's surface; the events take their
// effects from the map's media.
#include "support/effects/fx_pending_requests.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event.h"
#include "cgame/cg_media.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_input_buttons.h"
#include "collision/cm_contents.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "effects/fx_standin.h"
#include "game/g_entity.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "sound/snd_standin.h"
#include "level_writer.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "sound/snd_test_requests.h"

namespace {

constexpr char LEVEL[] = "footstep_level";
constexpr int32_t FLOOR_SURFACE = 7;

constexpr const char* ENTITY_STRING =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n";
constexpr const char* SCRIPT = R"(
file maps/footstep_level
func main
  CheckArgumentCount
  ReturnNothing
)";

bool writeLevel(const std::filesystem::path& install, std::string* error) {
  TestMapBuilder map;
  map.setEntityString(ENTITY_STRING);
  const uint16_t floor = map.addMaterial("floor", uint32_t(FLOOR_SURFACE) << SURF_TYPE_SHIFT, TEST_CONTENTS_SOLID);
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f, floor);
  TestLevelContent content;
  content.name = LEVEL;
  content.map = &map;
  content.scripts = SCRIPT;
  return TestLevel_WriteZone(install, content, error);
}

bool isStep(uint32_t event) { return event >= EV_FOOTSTEP_PRONE_ENTER && event <= EV_FOOTSTEP_SPRINT; }

TEST(EventStartup, WalkingPlaysOneFootstepPerStepEventOnTheFloorsSurface) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(writeLevel(install.path(), &error)) << error;
    Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const ClientGameState* cgs = CG_GetClientGameState(0);
    auto frame = [] {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    };
    for (int32_t i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    // The player's bob rate (a script's setting; nothing in the spawn sets
    // it yet): without it the walk takes no steps.
    SV_WaitServer();
    GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player && player->client);
    player->client->ps.bobSpeedScale = 1.0f;
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);

    // The step events the client's own (predicted) state queued, counted
    // frame by frame from the ring's new slots.
    int32_t steps = 0;
    int32_t seen = cgs->predictedPlayerState.eventSequence;
    auto countNew = [&] {
      const PlayerState& ps = cgs->predictedPlayerState;
      int32_t first = seen;
      if (ps.eventSequence - first > PS_EVENT_COUNT) first = ps.eventSequence - PS_EVENT_COUNT;
      for (int32_t n = first; n < ps.eventSequence; ++n)
        if (isStep(ps.events[n & (PS_EVENT_COUNT - 1)].event)) ++steps;
      seen = ps.eventSequence;
    };
    InputButton* forward = IN_GetButton(0, KB_FORWARD);
    IN_KeyDown(forward, 'w', ShimClock_Milliseconds());
    for (int32_t i = 0; i < 40; ++i) {
      ASSERT_NO_FATAL_FAILURE(frame());
      countNew();
    }
    IN_KeyUp(forward, 'w', ShimClock_Milliseconds());
    for (int32_t i = 0; i < 6; ++i) {
      ASSERT_NO_FATAL_FAILURE(frame());
      countNew();
    }
    SV_WaitServer();
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);

    std::vector<StandInCall> footsteps;
    for (const StandInCall& c : SND_StandInRecorder().calls())
      if (c.name == "SND_PlayMovementSound") footsteps.push_back(c);
    EXPECT_GT(steps, 2) << "two seconds of walking";
    EXPECT_EQ(int32_t(footsteps.size()), steps);
    // Player movement flips its foot at each step: both banks play, and no
    // foot plays three steps in a row (a step event may reach the client
    // game twice).
    int32_t feet[2] = {0, 0}, lastFoot = -1, run = 0;
    for (const StandInCall& c : footsteps) {
      int32_t local = -1, entity = -1, kind = -1, surface = -1, player = -1, foot = -1;
      ASSERT_EQ(std::sscanf(c.args.c_str(), "%d %d %d %d %d %d", &local, &entity, &kind, &surface, &player, &foot), 6);
      EXPECT_TRUE(isStep(uint32_t(kind))) << c.args;
      EXPECT_EQ(surface, FLOOR_SURFACE) << c.args;
      EXPECT_EQ(entity, cgs->predictedPlayerState.clientNum) << c.args;
      EXPECT_EQ(player, 1) << "the player's own steps: " << c.args;
      ASSERT_TRUE(foot == 0 || foot == 1) << c.args;
      ++feet[foot];
      run = foot == lastFoot ? run + 1 : 1;
      lastFoot = foot;
      EXPECT_LT(run, 3) << "three steps on one foot: " << c.args;
    }
    EXPECT_GT(feet[0], 0) << "right foot";
    EXPECT_GT(feet[1], 0) << "left foot";

    // The events take their effects from the map's media. The effects
    // system registers no effect yet, so the zone's own effect goes where
    // the registration keeps the slam's impact; the impact table is the
    // zone's, as the map start found it.
    EXPECT_EQ(CG_GetMedia()->impactEffects, DB_FindAssetHeader(ASSET_TYPE_IMPACTFX, "", false).data);
    const auto* slam = static_cast<const FxEffectDef*>(
        DB_FindAssetHeader(ASSET_TYPE_FX, "vfx/weaponimpact/riot_shield_dmg", false).data);
    ASSERT_NE(slam, nullptr);
    CG_GetMutableMedia()->movementEffects[CG_MOVEFX_EXO_SLAM_IMPACT] = slam;
    FX_TestClearPlays();
    CG_EntityEvent(0, CG_GetEntity(0, cgs->predictedPlayerState.clientNum), EV_SLAM_LAND, CG_EVENT_FLAGS_WALK);
    int32_t slams = 0;
    for (const FxTestPlay& r : FX_TestPlays())
      if (r.def == slam) ++slams;
    EXPECT_EQ(slams, 1);
    CG_GetMutableMedia()->movementEffects[CG_MOVEFX_EXO_SLAM_IMPACT] = nullptr;
  });
}

}  // namespace

