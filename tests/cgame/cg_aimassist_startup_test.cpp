// Aim assist and the action slots through the engine's real start-up and
// frames on the built-in test level with the scripted pad: aiming with an
// actor in the auto-aim box swings the view onto its spine at rate 40 and
// the lock ends once the view has settled; the d-pad slot of a second
// weapon selects it and tells the interface of the press and the release;
// an actor whose model lacks "j_spine4" raises the tag error.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cg_level_frames.h"
#include "cgame/cg_actionslots.h"
#include "cgame/cg_aimassist.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_gamepad.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/com_events.h"
#include "core/math/math_angles.h"
#include "game/g_client_services.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/window.h"
#include "platform/shim/xinput/pad.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "server/sv_public.h"
#include "ui/ui_standin.h"
#include "weapon_def_builder.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

PlayerState& serverPlayerState() { return G_GetEntity(0)->client->ps; }

// Frames of `ms` milliseconds of the virtual clock.
void runFramesOf(int32_t n, int32_t ms) {
  for (int32_t i = 0; i < n; ++i) {
    // With a frame still on the render thread the pacing waits out the
    // render thread's period on the clock as well, which would make the
    // frames' length depend on the scheduler.
    R_SyncRenderThreadFrames();
    ShimClock_AdvanceMs(ms);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

// An actor of the server game with a client model of a root and a spine,
// a box of 15 by 15 by 36 around it, in the game's aim targets.
int32_t spawnActor(XModel* model, const float* at) {
  GameEntity* actor = G_Spawn();
  const int32_t num = int32_t(actor - G_GetEntity(0));
  actor->s.number = int16_t(num);
  actor->eType = actor->s.eType = 13;
  actor->box = bounds{{0.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
  G_SetOrigin(actor, at);
  actor->pos.trType = TR_STATIONARY;
  std::memcpy(actor->pos.trBase, at, 3 * sizeof(float));
  G_LinkEntity(actor);
  DObjModelEntry entry{model, 0, 0};
  if (!Com_ClientDObjCreate(&entry, 1, nullptr, num)) return -1;
  if (!G_AddAimTarget(num)) return -1;
  return num;
}

uint32_t lastCmdButtons() {
  UserCmd cmd{};
  CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd);
  return cmd.buttons;
}

std::vector<std::string> slotEvents() {
  std::vector<std::string> out;
  for (const std::string& line : UI_StandInRecorder().lines())
    if (line.find("action_slot_pressed") != std::string::npos) out.push_back(line);
  return out;
}

TEST(AimAssistStartup, AimingSwingsOntoAnActorAndAnActionSlotSelectsASecondWeapon) {
  ShimPad_Reset();
  ShimPad_Plug(0, true);
  TestRunInStartedEngine(
      [](const TestInstallFolder& install) {
        GamerProfile* profile = GamerProfile_GetForController(0);
        profile->gpadEnabled = 1;
        profile->autoAim = 1;
        profile->viewSensitivity = 1.0f;
        TestLevel_LoadCommonZone(install.path());
        ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
        ASSERT_NE(AimAssist_GetGraph(3), nullptr);
        EXPECT_EQ(AimAssist_GetGraph(3)->knotCount, 2) << "the map start loaded the curves";
        ASSERT_EQ(AimAssist_GetState(0)->enabled, 1) << "the spawn reset aim assist";
        ShimWindow* window = Sys_GetMainWindow();
        ASSERT_NE(window, nullptr);
        ShimWnd_SetFocus(window);
        IN_Activate(1);

        // Two rifles with the aim ranges, the first one in hand.
        XAnimBuilder anims;
        XModelBuilder models;
        XModel* hands = models.model("aa_hands", {"tag_origin", "tag_weapon"});
        XModel* view = models.model("aa_rifle_view", {"tag_weapon_root", "tag_flash"});
        std::vector<const XAnim*> list(WEAPON_ANIM_COUNT, nullptr);
        list[1] = anims.anim("aa_idle", 30, {}, XANIM_FLAG_LOOPING);
        XModel* views[2] = {view, view};
        SV_WaitServer();
        std::vector<WeaponDefBuilder> defs;
        defs.reserve(2);
        uint32_t rifles[2];
        for (int32_t i = 0; i < 2; ++i) {
          WeaponDefBuilder& def = defs.emplace_back(i == 0 ? "aa_rifle" : "aa_rifle_second");
          def.fullAuto()
              .set<const XAnim**>(WEAPON_FIELD_ANIMS, list.data())
              .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, views)
              .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands)
              .set<float>(WEAPON_FIELD_AIM_ASSIST_RANGE, 2000.0f)
              .set<float>(WEAPON_FIELD_AIM_ASSIST_PAIR_A, 2000.0f)
              .set<float>(WEAPON_FIELD_AIM_ASSIST_PAIR_B, 2000.0f);
          rifles[i] = BG_SetupWeaponDef(def.def(), nullptr, true);
          ASSERT_NE(rifles[i], 0u);
          PlayerState& ps = serverPlayerState();
          if (!BG_PlayerHasWeapon(&ps, rifles[i])) {
            ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, rifles[i]));
          }
          BG_SetClipAmmoForWeapon(&ps, rifles[i], false, 30, 0);
        }
        CG_GetFrameState()->selectedWeapon = rifles[0];
        for (int32_t i = 0; i < 100 && CG_GetClientGameState(0)->predictedPlayerState.weapon != rifles[0]; ++i)
          ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
        ASSERT_EQ(CG_GetClientGameState(0)->predictedPlayerState.weapon, rifles[0]);

        // An actor 300 units ahead and a little to the right, its spine
        // 50 units up.
        XModel* body = models.model("aa_actor", {"j_mainroot", "j_spine4"}, 1, {1});
        const float spine[3] = {0.0f, 0.0f, 50.0f};
        XModelBuilder::setLocalPose(body, 1, spine);
        XModelBuilder::computeBasePose(body);
        SV_WaitServer();
        const float* origin = G_GetEntity(0)->currentOrigin;
        const float at[3] = {origin[0] + 300.0f, origin[1] - 25.0f, origin[2]};
        const int32_t actor = spawnActor(body, at);
        ASSERT_GE(actor, 0);
        ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
        const AimAssistState& aim = *AimAssist_GetState(0);
        ASSERT_EQ(aim.targetCount, 1) << "the actor is in the sorted list";
        EXPECT_EQ(aim.targets[0].entityNum, actor);
        EXPECT_EQ(aim.targets[0].isActor, 1u);
        EXPECT_NEAR(aim.targets[0].aimPos[2], at[2] + 50.0f, 0.5f) << "aimed at j_spine4";

        // Aim with the left trigger, the sticks at rest, in frames of 10 ms
        // (a rate of 40 then takes 0.4 of what is left each frame).
        Cbuf_ExecuteText(0, 0, "bind BUTTON_LTRIG +speed_throw\n");
        Cbuf_ExecuteText(0, 0, "set com_maxfps 100\n");
        ASSERT_NO_FATAL_FAILURE(runFramesOf(5, 10));
        const ClientGameState* cgs = CG_GetClientGameState(0);
        const float* eye = cgs->refdef.origin;
        const float dir[3] = {aim.targets[0].aimPos[0] - eye[0], aim.targets[0].aimPos[1] - eye[1],
                              aim.targets[0].aimPos[2] - eye[2]};
        float wanted[3];
        VecToAngles(dir, wanted);
        const float gapYaw = AngleDelta(wanted[1], cgs->viewAngles[1]);
        ASSERT_LT(gapYaw, -1.0f) << "the actor stands right of the view";
        const float startYaw = CL_GetClientActive(0)->viewAngles[1];
        ShimPad_SetState(0, ShimPadState{0, 255, 0, 0, 0, 0, 0});
        std::vector<float> yaws;
        bool locked = false;
        for (int32_t i = 0; i < 40; ++i) {
          ASSERT_NO_FATAL_FAILURE(runFramesOf(1, 10));
          yaws.push_back(CL_GetClientActive(0)->viewAngles[1]);
          if (aim.lockActive) locked = true;
          if (locked && !aim.lockActive) break;
        }
        EXPECT_TRUE(locked) << "aiming started the lock; command buttons " << lastCmdButtons();
        EXPECT_FALSE(aim.lockActive) << "the lock ended once settled";
        EXPECT_EQ(aim.lockTarget, uint16_t(ENTITYNUM_NONE));
        std::string trace;
        for (float y : yaws) trace += std::to_string(AngleDelta(y, startYaw)) + " ";
        ASSERT_GE(yaws.size(), 3u) << trace << " gap " << gapYaw << " msec " << CL_GetClientFrameMsec();
        const float turned = AngleDelta(yaws.back(), startYaw);
        EXPECT_NEAR(turned, gapYaw, 0.3f) << "the view ends on the actor's spine";
        // A swing, not a jump: the first frame turns part of the way and
        // each later frame 0.6 of the one before.
        const float first = AngleDelta(yaws[0], startYaw);
        EXPECT_LT(std::fabs(first), std::fabs(gapYaw) * 0.9f) << trace;
        EXPECT_GT(first / gapYaw, 0.1f) << trace;
        // The ratio of each frame's turn to the one before, over the swing
        // (turns of a hundredth of a degree and more): a loaded machine may
        // stretch one frame's time, which moves one ratio, so the median
        // is taken.
        std::vector<float> ratios;
        for (size_t k = 2; k < yaws.size(); ++k) {
          const float before = AngleDelta(yaws[k - 1], yaws[k - 2]);
          const float now = AngleDelta(yaws[k], yaws[k - 1]);
          if (std::fabs(before) >= 0.01f && std::fabs(now) >= 0.01f) ratios.push_back(now / before);
        }
        ASSERT_GE(ratios.size(), 3u) << trace;
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        EXPECT_NEAR(ratios[ratios.size() / 2], 0.6f, 0.15f) << trace;
        ShimPad_SetState(0, ShimPadState{0, 0, 0, 0, 0, 0, 0});
        Cbuf_ExecuteText(0, 0, "set com_maxfps 60\n");
        ASSERT_NO_FATAL_FAILURE(runFramesOf(2, 20));

        // The d-pad's left button holds the slot of the second rifle.
        SV_WaitServer();
        serverPlayerState().actionSlots[2] = {ACTION_SLOT_WEAPON, rifles[1]};
        Cbuf_ExecuteText(0, 0, "bind DPAD_LEFT \"+actionslot 3\"\n");
        ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
        CallLog_Clear();
        CallLog_Enable(true);
        UI_StandInRecorder().clear();
        UI_StandInRecorder().enable(true);
        ShimPad_SetState(0, ShimPadState{SHIM_PAD_DPAD_LEFT, 0, 0, 0, 0, 0, 0});
        ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
        // The slot is held while the second rifle comes up (a raising weapon
        // refuses the slots, its release among them).
        for (int32_t i = 0; i < 100 && !(CG_GetClientGameState(0)->predictedPlayerState.weapon == rifles[1] &&
                                         CG_ActionSlotUsable(CG_GetClientGameState(0), 2));
             ++i)
          ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
        ShimPad_SetState(0, ShimPadState{0, 0, 0, 0, 0, 0, 0});
        ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
        CallLog_Enable(false);
        UI_StandInRecorder().enable(false);
        EXPECT_EQ(CG_GetFrameState()->selectedWeapon, rifles[1]) << "the second rifle was selected";
        EXPECT_EQ(slotEvents(), (std::vector<std::string>{"LUI_Event action_slot_pressed index=2 down=true",
                                                         "LUI_Event action_slot_pressed index=2 down=false"}));
        UI_StandInRecorder().clear();

        // An actor whose model has no spine: the tag error ends the map.
        XModel* bare = models.model("aa_bare_actor", {"j_mainroot"});
        SV_WaitServer();
        const float beside[3] = {origin[0] + 200.0f, origin[1] + 60.0f, origin[2]};
        const int32_t broken = spawnActor(bare, beside);
        ASSERT_GE(broken, 0);
        bool failed = false;
        for (int32_t i = 0; i < 5 && !failed; ++i) {
          ShimClock_AdvanceMs(50);
          Com_Frame();
          failed = std::string(Com_GetErrorText()).find("AimAssist_GetTagPos: Cannot find tag [j_spine4] on entity " +
                                                       std::to_string(broken)) != std::string::npos;
        }
        EXPECT_TRUE(failed) << Com_GetErrorText();
        profile->gpadEnabled = 0;
        Com_ShutdownGame("EXE_SHUTDOWN");
        ShimWnd_Destroy(window);
      },
      [] { ShimPad_Reset(); });
}

}  // namespace
