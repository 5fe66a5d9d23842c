// The client game's server commands: the loop over the reliable copy (each
// command once, in order, the waiting pair), the dispatcher's words, and
// the general commands' argument rules against the recording services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "cgame/cg_aimassist.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/cg_weapon_names.h"
#include "weapon_def_builder.h"
#include "cgame/cg_vehicle_hud.h"
#include "cgame/cg_nightvision.h"
#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_servercmds_standin.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_start.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "effects/fx_standin.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "support/expect_error.h"
#include "support/effects/dynent_recording.h"

namespace {

// Runs each line by itself and compares everything the recording services were handed. An empty
// list means that no recorded service was called; the word may be unknown, refused for its
// arguments, or one whose effect is kept elsewhere, as the later tests show.
TEST_F(ServerCommandTest, EachWordHandsItsArgumentsOnByTheCLibrarysReading) {
  // A command carries a small index and the handler adds the base of its configstring range:
  // models start at 2431, tags at 5295. Tag index 2 is thus read from configstring 5297.
  CG_SetConfigstring(2431 + 1, "viewmodel_scope");
  CG_SetConfigstring(5295 + 2, "tag_scope");
  CG_SetConfigstring(5295 + 176, "tag_last");
  struct Case {
    const char* line;
    Lines calls;
  };
  // "gm" and "gmb" pass on the raw rest of the line after one blank, so a second blank and
  // quotation marks survive; the objective words take one token, without its quotes. Numbers read
  // as far as they make sense: "77x" gives 77 and "junk" gives 0. "phys_grav" wants exactly three
  // numbers, and all zeros become 0 0 -1. "rendercmd" wants a single letter, so "ab" does nothing.
  const Case cases[] = {
      // blank lines, words that are no command, words in another case
      {"", {}},
      {"    ", {}},
      {"print the server says 1 2 3", {}},
      {"O 17 -4", {}},
      {"no_such_word 1 2", {}},
      {"CP \"loud\"", {}},
      {"cpx \"longer word\"", {}},
      {"Gm hello", {}},
      // game messages (the centre print: below)
      {"gm  two blanks kept", {"CG_GameMessage 0 \" two blanks kept\" 0"}},
      {"gm", {"CG_GameMessage 0 \"\" 0"}},
      {"gm \"quoted\" stays raw", {"CG_GameMessage 0 \"\"quoted\" stays raw\" 0"}},
      {"gmb bold one", {"CG_BoldGameMessage 0 \"bold one\" 0"}},
      {"gmb", {"CG_BoldGameMessage 0 \"\" 0"}},
      {"obj_update \"Reach the roof\"", {"CG_GameMessage 0 \"Reach the roof\" 3"}},
      {"obj_complete done", {"CG_GameMessage 0 \"done\" 5"}},
      {"obj_failed lost", {"CG_GameMessage 0 \"lost\" 9"}},
      // menus and online services
      {"openvictoryscreen", {"CG_OpenVictoryScreen 0 \"victoryscreen\""}},
      {"upscore lb_campaign 77x", {"LB_RecordScore 0 \"lb_campaign\" 77"}},
      {"upleaderboards", {"LB_WriteLeaderboards 0"}},
      {"give_achievement ACH_FIRST", {"Live_GiveAchievement 0 \"ACH_FIRST\""}},
      {"setwatcheddvar no_such_dvar_anywhere", {}},
      // the HUD
      {"offhand 3", {"CG_SetHudOffhandItem 0 3", "CG_FlagHudItemChanged 0 2"}},
      {"offhand junk", {"CG_SetHudOffhandItem 0 0", "CG_FlagHudItemChanged 0 2"}},
      // (the blur, fade and slow-motion words: tests/cgame/hud)
      // distortion, the view's render flag (water sheeting: cg_water_test;
      // aim assist's slowdown: below)
      {"digitaldistort 0.5 2", {}},
      {"rendercmd a", {"CG_SetViewRenderCmdFlag 0 1"}},
      {"rendercmd b", {"CG_SetViewRenderCmdFlag 0 0"}},
      {"rendercmd ab", {}},
      {"rendercmd", {}},
      // view-model attachments fill their slots (below)
      {"hidepartvm 177", {}},
      {"unhidepartvm -1", {}},
      {"vm_mat_scr 0.25 300", {"CG_FadeViewModel 0 0.25 300"}},
      // physics: counts checked where the command has them
      {"phys_grav 0 0 0", {"Phys_SetGravityAll 0 0 -1"}},
      {"phys_grav 1 2 3", {"Phys_SetGravityAll 1 2 3"}},
      {"phys_grav 0 0", {}},
      {"phys_grav 1 2 3 4", {}},
      // "physjit" goes to the physics world itself (cg_physjit_startup_test)
      {"physjit 1 2 3 4 5 6 7", {}},
      // the sound words have their own handlers (cg_soundcmds_test)
      {"s 12 3", {}},
      // the fog, vision and light words have their own handlers now
      {"fog 1 2 3", {}},
      {"eqtable t p 1", {}},
  };
  // The lists are compared whole, so an extra call or a changed order fails as well as a missing
  // one.
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.calls) << '"' << c.line << '"';
}

// The centre print calls no recorded service; its text stays in the client game. Its start is the
// server's time, 1000, and not the client's 1200, which the fixture sets apart so that the two
// cannot be confused.
TEST_F(ServerCommandTest, CenterPrintKeepsItsTextAndTheServerTimeAsItsStart) {
  struct Case {
    std::string line;
    std::string text;
  };
  // A bare "cp" still counts as a print: the text is empty but the start is set. The 1100
  // characters of the last row are cut to CG_CENTER_PRINT_CHARS.
  const Case cases[] = {
      {"cp \"Hello there\"", "Hello there"},
      {"cp", ""},
      {"cp " + std::string(1100, 'x'), std::string(CG_CENTER_PRINT_CHARS, 'x')},
  };
  for (const Case& c : cases) {
    // Without this, the text and start left by the previous row could satisfy the next one.
    CG_ClearCenterPrint(0);
    EXPECT_EQ(run(c.line.c_str()), Lines{});
    EXPECT_EQ(CG_GetCenterPrintText(0), c.text) << c.line;
    EXPECT_EQ(CG_GetCenterPrintStart(0), 1000) << c.line;
  }
}

// Follows the slots through adding, refusing, clearing and refilling. A model index may be 0 to
// 1023 and a tag index 0 to 63; both configstrings must hold a name, or the slot count stays as it
// is.
TEST_F(ServerCommandTest, AddViewModelFillsSixteenSlotsFromCheckedIndexesAndClearEmptiesThem) {
  CG_SetConfigstring(2431 + 1, "viewmodel_scope");
  CG_SetConfigstring(2431 + 0, "viewmodel_zero trailing words");
  CG_SetConfigstring(2431 + 1023, "viewmodel_last");
  CG_SetConfigstring(5295 + 2, "tag_scope");
  CG_SetConfigstring(5295 + 63, "tag_last extra");
  CG_SetConfigstring(5295 + 64, "weapon_set_text");  // past the 64 tag names
  CG_SetConfigstring(5295 + 3, "tag_nobody_named");
  // The command looks a tag up among the script strings and does not add it. These two are
  // interned first so that they can be found; "tag_nobody_named" is left out on purpose and gives
  // 0.
  ScrString_InternConst("tag_scope");
  ScrString_InternConst("tag_last");
  CG_ResetCustomAttachments(0);
  const CgCustomAttachments* c = CG_GetCustomAttachments(0);
  ASSERT_NE(c, nullptr);
  // A null tag marks a row that adds nothing, where the count alone is checked.
  struct Case {
    const char* line;
    int32_t count;  // slots in use afterwards
    int32_t modelIndex;
    const char* tag;  // "" : the tag is no script string (0)
    float offset0, angles2;
  };
  // The rows build on one another and must stay in this order: three additions bring the count to
  // 3, six refused lines leave it there, the clear takes it to 0 and the last row starts again at
  // 1.
  const Case cases[] = {
      {"addviewmodel 1 2 1 2 3 4 5 6", 1, 1, "tag_scope", 1, 6},
      // the last tag, each name its first token, missing numbers 0
      {"addviewmodel 0 63", 2, 0, "tag_last", 0, 0},
      {"addviewmodel 1 3", 3, 1, "", 0, 0},
      // an empty tag or model configstring adds nothing
      {"addviewmodel 1 4", 3, 0, nullptr, 0, 0},
      {"addviewmodel 2 2", 3, 0, nullptr, 0, 0},
      // indexes past their configstring ranges add nothing
      {"addviewmodel 1024 2", 3, 0, nullptr, 0, 0},
      {"addviewmodel -1 2", 3, 0, nullptr, 0, 0},
      {"addviewmodel 1 64", 3, 0, nullptr, 0, 0},
      {"addviewmodel 1 -2", 3, 0, nullptr, 0, 0},
      {"clearviewmodels", 0, 0, nullptr, 0, 0},
      {"addviewmodel 1023 2 -7", 1, 1023, "tag_scope", -7, 0},
  };
  for (const Case& c0 : cases) {
    SCOPED_TRACE(c0.line);
    EXPECT_EQ(run(c0.line), Lines{});
    // This has to stop the test on a mismatch, because the slot read below is found from the
    // count.
    ASSERT_EQ(c->count, c0.count);
    if (!c0.tag) continue;
    // A new attachment goes behind those in use, so with a count of 3 it is slots[2].
    const CgCustomAttachment& slot = c->slots[c0.count - 1];
    EXPECT_EQ(slot.modelIndex, c0.modelIndex);
    // A tag the scripts never named is 0 (the root); one they did, found.
    EXPECT_EQ(slot.parentTag, ScrString_Find(c0.tag[0] ? c0.tag : "tag_nobody_named"));
    if (c0.tag[0]) {
      EXPECT_STREQ(ScrString_GetText(slot.parentTag), c0.tag);
    }
    EXPECT_FLOAT_EQ(slot.offset[0], c0.offset0);
    EXPECT_FLOAT_EQ(slot.angles[2], c0.angles2);
  }
  // A 17th attachment is ignored: the first sixteen stay as they were; after
  // "clearviewmodels" sixteen fit again.
  run("clearviewmodels");
  // The x offset carries the number of the attempt, 0 to 16. Slot 15 must therefore hold 15; a
  // 17th attachment written over the last slot would show 16.
  for (int32_t i = 0; i < 17; ++i) run("addviewmodel 1 2 " + std::to_string(i));
  EXPECT_EQ(c->count, CG_CUSTOM_ATTACHMENT_SLOTS);
  EXPECT_FLOAT_EQ(c->slots[15].offset[0], 15.0f);
  run("clearviewmodels");
  EXPECT_EQ(c->count, 0);
  // Clearing wipes the slots themselves as well as the count, so no old tag is left behind in
  // them.
  EXPECT_EQ(c->slots[0].parentTag, 0u);
  // Offsets from 100 up tell this round from the first: slot 15 must hold 115, and a value left
  // over from before would be 15.
  for (int32_t i = 0; i < 17; ++i) run("addviewmodel 1 2 " + std::to_string(i + 100));
  EXPECT_EQ(c->count, CG_CUSTOM_ATTACHMENT_SLOTS);
  EXPECT_FLOAT_EQ(c->slots[15].offset[0], 115.0f);
  CG_ResetCustomAttachments(0);
}

// After the on/off word the numbers come in the order hip pitch, hip yaw, aimed pitch, aimed yaw.
// The state is held by reference, so each check reads what the last command left.
TEST_F(ServerCommandTest, SlowaimSetsAndClearsTheAimAssistSlowdown) {
  const AimAssistState& aim = *AimAssist_GetState(0);
  run("slowaim 1 0.1 0.2 0.3 0.4");
  EXPECT_EQ(aim.slowdownSet, 1);
  EXPECT_FLOAT_EQ(aim.slowdownHipPitch, 0.1f);
  EXPECT_FLOAT_EQ(aim.slowdownHipYaw, 0.2f);
  EXPECT_FLOAT_EQ(aim.slowdownAdsPitch, 0.3f);
  EXPECT_FLOAT_EQ(aim.slowdownAdsYaw, 0.4f);
  // The C library's reading: a huge first word is still "on", missing
  // numbers are 0.
  run("slowaim 99999999999 1");
  EXPECT_EQ(aim.slowdownSet, 1);
  EXPECT_FLOAT_EQ(aim.slowdownHipPitch, 1.0f);
  EXPECT_FLOAT_EQ(aim.slowdownAdsYaw, 0.0f);
  // Only the flag is checked here: a first word of 0 turns the slowdown off even with four numbers
  // behind it.
  run("slowaim 0 1 2 3 4");
  EXPECT_EQ(aim.slowdownSet, 0);
}

// 65537 is 0x10001, so its low sixteen bits are 1. The lock's time is the client's 1200 and not
// the server's 1000.
TEST_F(ServerCommandTest, TheReticleLockTakesTheLowSixteenBitsOfTheEntityAndTheClientTime) {
  EXPECT_EQ(run("ret_lock_on 65537 9"), Lines{});
  const CgVehicleReticleLock* lock = CG_GetVehicleReticleLock(0);
  EXPECT_EQ(lock->entityNum, 1);
  EXPECT_EQ(lock->value, 9);
  EXPECT_EQ(lock->time, 1200);
  // A cleared lock names CG_VEHICLE_HUD_NO_ENTITY and not 0, since 0 is itself an entity number.
  CG_ClearVehicleReticleLock(0);
  EXPECT_EQ(lock->entityNum, CG_VEHICLE_HUD_NO_ENTITY);
}

// The first number comes back as the return value and the second through the pointer. The rate
// starts at 0 here, so the 2 can only come from the command.
TEST_F(ServerCommandTest, DigitalDistortionIsKeptForTheView) {
  run("digitaldistort 0.5 2");
  float rate = 0.0f;
  EXPECT_FLOAT_EQ(CG_GetDigitalDistortion(0, &rate), 0.5f);
  EXPECT_FLOAT_EQ(rate, 2.0f);
}

// The command's index leads to a tag configstring, and its text to the script string that the
// hidden-bone list holds. A name interned elsewhere must be that same string, or hiding and
// unhiding by the two routes would not meet.
TEST_F(ServerCommandTest, ViewModelBonesAreNamedByTheirTagConfigstringsCanonicalString) {
  const ScrString bone = ScrString_Intern("tag_knife", 1);
  CG_SetConfigstring(5295 + 4, "tag_knife");
  const int32_t before = CG_GetHiddenViewModelBoneCount(0);
  EXPECT_EQ(run("hidepartvm 4"), Lines{});
  EXPECT_EQ(CG_GetHiddenViewModelBoneCount(0), before + 1);
  // Hiding the same bone again directly must return the place of the entry the command made and
  // add no second one. Otherwise the single "unhidepartvm" below would not bring the count back to
  // where it began.
  EXPECT_EQ(CG_HideViewModelBone(0, bone), before) << "the configstring's name is the one listed";
  EXPECT_EQ(run("unhidepartvm 4"), Lines{});
  EXPECT_EQ(CG_GetHiddenViewModelBoneCount(0), before);
  // Gives back the reference taken by the intern at the top of the test.
  ScrString_RemoveRefToString(bone);
}

// The alternate flag of a selection comes from the held entry's altModeLastUsed, provided that the
// weapon is held and has an alternate mode. Weapons 5, 9 and 6 meet both conditions, the first
// alone and the second alone.
TEST_F(ServerCommandTest, SwitchWeaponPassesTheHeldEntrysAlternateByteOnlyForAHeldWeapon) {
  PlayerState& ps = CG_GetClientGameState(0)->predictedPlayerState;
  // Weapons 5 and 9 sit in entries 3 and 14, so the handler must search the held list and cannot
  // take the weapon number as the entry's index. Weapon 6 is in no entry.
  ps.heldWeapons[3] = 5;
  ps.heldWeaponStates[3].altModeLastUsed = 1;
  ps.heldWeapons[14] = 9;
  ps.heldWeaponStates[14].altModeLastUsed = 7;
  // Weapons 5 and 6 have an alternate mode, 9 has none.
  BgTest_SetWeaponIntField(5, WEAPON_FIELD_ALT_WEAPON, 10);
  BgTest_SetWeaponIntField(6, WEAPON_FIELD_ALT_WEAPON, 10);
  BgTest_SetWeaponIntField(10, WEAPON_FIELD_WEAPON_TYPE, 1);
  struct Case {
    const char* command;
    uint32_t weapon;
    uint32_t alt;
  };
  // Weapon 5 passes its byte, 1. Weapon 9 has the byte 7, which must not come through as the flag,
  // and weapon 6 is still selected although it is not held.
  const Case cases[] = {
      {"sw 5", 5, 1},
      {"sw 9", 9, 0},  // byte 7, but no alternate mode
      {"sw 6", 6, 0},  // not held: no alternate byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.command), Lines{"CG_FlagHudItemChanged 0 0"}) << "the weapon display changed: " << c.command;
    EXPECT_EQ(CG_GetWeaponSelection(0), c.weapon) << c.command;
    EXPECT_EQ(CG_GetWeaponSelectionAltFlag(0), c.alt) << c.command;
  }
  // The weapon definitions are not part of what the fixture resets, so the fields set above are
  // undone here.
  BgTest_ResetWeapons();
}

// A gravity change also wakes the dynamic entities. "phys_wakeup" needs a position and a radius:
// with three numbers it does nothing, which is why three commands leave two lines.
TEST_F(ServerCommandTest, WakeCommandsReachTheDynamicEntities) {
  StandInRecorder& fx = FX_StandInRecorder();
  DynEntTest_RecordCalls(true);
  fx.enable(true);
  // run() clears the server-command and online recorders but not this one, so the calls of all
  // three commands add up in one list.
  fx.clear();
  run("phys_grav 0 0 0");
  run("phys_wakeup 1 2 3 40");
  run("phys_wakeup 1 2 3");
  EXPECT_EQ(fx.lines(), (Lines{"DynEnt_WakeForGravityChange 0", "DynEnt_WakeInRadius 1 2 3 40"}));
  fx.clear();
  fx.enable(false);
  DynEntTest_RecordCalls(false);
}

// These words only store values that the client game reads later. run() does not reset that state,
// so each step sees what the steps before it left.
TEST_F(ServerCommandTest, StateCommandsKeepTheirValuesInTheClientGame) {
  const CgServerCommandState* s = CG_GetServerCommandState(0);
  run("opendeadscreen whatever");
  // The start is taken from the client's time, 1200, and 0 means that no dead screen is open.
  EXPECT_EQ(s->deadScreenStartTime, CLIENT_TIME);
  run("closedeadscreen");
  EXPECT_EQ(s->deadScreenStartTime, 0);
  run("gamesavestart");
  EXPECT_EQ(s->gameSaveInProgress, 1);
  run("gamesavefailed");
  EXPECT_EQ(s->gameSaveInProgress, 0);
  run("gamesavestart");
  run("gamesaved");
  EXPECT_EQ(s->gameSaveInProgress, 0);
  // The effect numbers are plain signed integers: -6 is kept as it is, and "x" reads as 0.
  run("setwfx 4 5 -6 x");
  EXPECT_EQ(s->waterTransitionEffects[0], 4);
  EXPECT_EQ(s->waterTransitionEffects[2], -6);
  EXPECT_EQ(s->waterTransitionEffects[3], 0);
  run("set_turret_fov 42.5");
  EXPECT_FLOAT_EQ(s->turretFov, 42.5f);
  run("hideViewModel");
  EXPECT_EQ(s->viewModelHidden, 1);
  run("showViewModel");
  EXPECT_EQ(s->viewModelHidden, 0);

  struct Lerp {
    const char* line;
    bool scale;
    float start, target;
    int32_t duration, remaining;
  };
  // The duration is stored as given, but the remaining time is never below 1: 0 and -3 both leave
  // 1. A missing duration reads as 0. The scale has a lerp of its own, so its first row starts
  // from 1.0 whatever the plain one did. Its second row starts from 1.0 again, because no time has
  // passed since the first began. Changing the order of the rows changes the expected starts.
  const Lerp lerps[] = {
      {"set_lerp_fov 80 0", false, 65.0f, 80.0f, 0, 1},
      // A lerp started over a running one starts from where that one is:
      // at its end (80), then, no frame having passed, at its start (80).
      {"set_lerp_fov 50 250", false, 80.0f, 50.0f, 250, 250},
      {"set_lerp_fov 50 -3", false, 80.0f, 50.0f, -3, 1},
      {"set_lerp_fov_scale 0.5 100", true, 1.0f, 0.5f, 100, 100},
      {"set_lerp_fov_scale 2", true, 1.0f, 2.0f, 0, 1},
  };
  for (const Lerp& l : lerps) {
    run(l.line);
    const CgFovLerp& got = l.scale ? s->fovScaleLerp : s->fovLerp;
    EXPECT_FLOAT_EQ(got.start, l.start) << l.line;
    EXPECT_FLOAT_EQ(got.target, l.target) << l.line;
    EXPECT_EQ(got.duration, l.duration) << l.line;
    EXPECT_EQ(got.remaining, l.remaining) << l.line;
  }

  // The duration comes first here, before the three targets, unlike in the lerp words above, where
  // it comes last.
  run("set_hud_dyn 300 0.25 0.5 0.75");
  EXPECT_FLOAT_EQ(s->hudDynStart[0], 0.0f);
  EXPECT_FLOAT_EQ(s->hudDynTarget[2], 0.75f);
  EXPECT_EQ(s->hudDynDuration, 300);
  EXPECT_EQ(s->hudDynRemaining, 300);
}

// A server may set one dvar by this word. Any other name raises an error with code 1 before the
// value changes, so cg_fov keeps its 65 although it is registered and 90 lies within its range.
TEST_F(ServerCommandTest, SetClientDvarSetsOnlyTheHudDvarAndRefusesAnyOtherWithCodeOne) {
  dvar* hud = Dvar_RegisterBool("hud_drawHUD", true, 0);
  dvar* fov = Dvar_RegisterFloat("cg_fov", 65.0f, 1.0f, 160.0f, 0);
  run("setclientdvar HUD_DRAWHUD 0");
  EXPECT_EQ(hud->current.enabled, 0) << "the name compares without case";
  run("setclientdvar hud_drawHUD 1");
  EXPECT_EQ(hud->current.enabled, 1);

  std::string text;
  EXPECT_EQ(ExpectComError([] { run("setclientdvar cg_fov 90"); }, &text), 1);
  EXPECT_EQ(text, "\x1f\"cg_fov\" is not a valid dvar to set using setclientdvar");
  EXPECT_FLOAT_EQ(fov->current.value, 65.0f);
  EXPECT_EQ(Cmd_Argc(), 0) << "the tokenization ended with the unwind";
}

// The disconnect leaves the loop by raising an error, with code 2 where the refused dvar has 1.
// The command before it has taken effect and the one after it has not.
TEST_F(ServerCommandTest, DisconnectEndsTheRunWithCodeTwoAndNothingAfterItRuns) {
  queue({"cp first", "disconnect", "cp after"});
  std::string text;
  EXPECT_EQ(ExpectComError([] { CG_RunServerCommands(0, 3); }, &text), 2);
  EXPECT_EQ(text, "EXE_SERVER_DISCONNECTED");
  EXPECT_EQ(recorder().lines(), Lines{});
  EXPECT_STREQ(CG_GetCenterPrintText(0), "first");
  // The acknowledge already counts the disconnect itself, number 2 of 3, when the error leaves the
  // loop, so that command would not run a second time.
  EXPECT_EQ(CG_GetReliableCopy(0)->acknowledge, 2);
  EXPECT_EQ(Cmd_Argc(), 0);
  // "disconnect" is a whole word too.
  CG_ClearServerCommandState();
  EXPECT_EQ(run("disconnected"), Lines{});
}

// Numbers start at 1 on the cleared copy, so the five commands are 1 to 5. The loop runs from the
// one after the acknowledge up to the target or the last that arrived, whichever is lower.
TEST_F(ServerCommandTest, CommandsRunInOrderOnceEachUpToTheTargetAndClearTheAwaitedOne) {
  queue({"cp one", "cp two", "cp three", "cp four", "cp five"});
  // The wait is for number 4. It must outlast the run to 3 and end once the run to 40 has passed
  // 4.
  CG_SetServerCommandWait(0, 4);
  CG_RunServerCommands(0, 3);
  EXPECT_EQ(CG_StandInExecutedServerCommands(), (Lines{"cp one", "cp two", "cp three"}));
  EXPECT_TRUE(CG_IsWaitingForServerCommand(0));
  CG_RunServerCommands(0, 3);
  // A target behind the acknowledge neither repeats a command nor moves the acknowledge back.
  CG_RunServerCommands(0, 2);
  EXPECT_EQ(CG_StandInExecutedServerCommands().size(), 3u) << "nothing runs twice";
  // A target past what arrived runs what is there and no more.
  CG_RunServerCommands(0, 40);
  EXPECT_EQ(CG_StandInExecutedServerCommands(), (Lines{"cp one", "cp two", "cp three", "cp four", "cp five"}));
  EXPECT_EQ(CG_GetReliableCopy(0)->acknowledge, 5);
  EXPECT_FALSE(CG_IsWaitingForServerCommand(0));
  // The awaited number stays readable after the wait has ended; only the waiting state is cleared.
  EXPECT_EQ(CG_GetAwaitedServerCommand(0), 4);
}

// The loop has to check a command's offset, the used size and the end of the text before reading
// it. A command that fails is skipped but still acknowledged, so the loop gets past it and does
// not meet it again.
TEST_F(ServerCommandTest, ACopyWhoseOffsetsOrTextAreBrokenRunsNothingOfIt) {
  queue({"cp kept"});
  ReliableCommandQueue* q = CG_GetReliableCopy(0);
  struct Break {
    const char* what;
    void (*apply)(ReliableCommandQueue*);
  };
  // Each entry damages one thing about the newest command. 127 is the ring's mask, the same as
  // SV_MAX_RELIABLE_COMMANDS - 1 in the fixture's queue(). The last entry overwrites the final
  // zero byte of the text, so a string starting there has no end within the used size.
  const Break breaks[] = {
      {"offset past the text", [](ReliableCommandQueue* c) { c->offsets[c->sequence & 127] = uint32_t(c->used); }},
      {"used past the block", [](ReliableCommandQueue* c) { c->used = SV_RELIABLE_TEXT_BYTES + 1; }},
      {"unterminated text", [](ReliableCommandQueue* c) { c->text[c->used - 1] = 'x'; }},
  };
  // Marks "cp kept" as run before the copy is saved, so that only the command added in the loop is
  // pending.
  q->acknowledge = q->sequence;
  const ReliableCommandQueue good = *q;
  for (const Break& b : breaks) {
    *q = good;
    // The added command points at offset 0, the intact text of "cp kept", so it would be sound
    // without the damage. The damage must come after this step, since it finds its slot by the new
    // sequence.
    q->sequence += 1;
    q->offsets[q->sequence & 127] = 0;
    b.apply(q);
    recorder().clear();
    CG_RunServerCommands(0, q->sequence);
    EXPECT_EQ(recorder().lines(), Lines{}) << b.what;
    EXPECT_EQ(q->acknowledge, q->sequence) << b.what;
  }
  // A sequence far past the acknowledge runs at most the ring's commands
  // and does not walk the gap.
  *q = good;
  // The gap is two billion commands, while the ring can hold only the latest few. 2000000000 is a
  // multiple of 128, so the newest command falls in slot 0. The acknowledge must jump to the
  // sequence, as counting up to it one by one would stall the frame.
  q->acknowledge = 0;
  q->sequence = 2000000000;
  q->offsets[q->sequence & 127] = 0;
  recorder().clear();
  CG_RunServerCommands(0, q->sequence);
  EXPECT_EQ(q->acknowledge, q->sequence);
  EXPECT_LE(recorder().lines().size(), size_t(SV_MAX_RELIABLE_COMMANDS));
}

}  // namespace
