// Key commands: the buttons each command drives, the stance keys with their
// hold and the slide, the latched aim, the reports to the server with the
// pause rule, and the buttons' bits in the user command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgame/cg_actionslots.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_input_buttons.h"
#include "client/cl_key_commands.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_test_player_state.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "client/cl_standin.h"
#include "core/com_dvars.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "localchan/lchan.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// Stands for "a snapshot has arrived": the fixture only needs its address to be non-null, and the
// tests never fill it.
ServerSnapshot g_snapshot;
// Calls that reached the game hooks, in order, with the slot as the hook received it.
std::vector<std::string> g_gameCalls;

const ClKeyCommandGameHooks GAME_HOOKS{
    [](int32_t, int32_t slot) { g_gameCalls.push_back("slot down " + std::to_string(slot)); },
    [](int32_t, int32_t slot) { g_gameCalls.push_back("slot up " + std::to_string(slot)); },
    [](int32_t, bool forward) { g_gameCalls.push_back(forward ? "weapnext" : "weapprev"); },
};
// Takes delivered commands and drops them. Delivering to it acknowledges what was queued, so
// queued() starts empty again.
const LChanReceiver NO_DELIVERY{[](int32_t, const char*) {}, nullptr};

class KeyCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // One virtual clock serves the whole suite and moves only when a test advances it. It is not
    // set back between tests, so tests should rely on elapsed time and not on absolute values.
    ShimClock_InstallVirtual(100000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    Dvar_SetBoolByName("sv_running", true);
    slideEnable = Dvar_RegisterBool("slide_enable", true, 0);
    slideSkipHold = Dvar_RegisterBool("slide_skip_hold", false, 0);
    altitude = Dvar_RegisterInt("vehHelicopterControlsAltitude", 2, 0, 5, 0);
    freelook = Dvar_RegisterBool("cl_freelook", true, 0);
    Dvar_RegisterBool("cl_accessibilityAkimboEnabled", true, 64);
    CL_StandInReset();
    CL_StandInResetServerSide();
    CL_ClearClientActive(0);
    IN_ResetButtons(0);
    *CL_GetClientUIActive(0) = ClientUIActive{};
    *CG_GetClientGameState(0) = ClientGameState{};
    // A snapshot and an initialised client game are both needed before a key command does
    // anything; with either missing, presses are ignored.
    CG_GetClientGameState(0)->snap = &g_snapshot;
    CL_GetStatic()->cgameInitialized = true;
    GamerProfile_GetForController(0)->gpadEnabled = 0;
    GamerProfile_GetForController(0)->invertedPitch = 0;
    g_gameCalls.clear();
    CL_SetKeyCommandGameHooks(&GAME_HOOKS);
    LChan_PublishServerTime(0);
    // Makes a first command before the test begins, so that the commands a test asks for follow an
    // existing one.
    CL_CreateNewCommands(0);
  }
  void TearDown() override {
    CL_SetKeyCommandGameHooks(nullptr);
    CL_GetStatic()->cgameInitialized = false;
    *CG_GetClientGameState(0) = ClientGameState{};
    CL_ClearReliableCommands(0);
    Dvar_Shutdown();
  }
  static ClientActive* ca() { return CL_GetClientActive(0); }
  static InputButton* b(int32_t slot) { return IN_GetButton(0, slot); }
  static bool active(int32_t slot) { return b(slot)->active != 0; }
  static void press(const char* command, int32_t key = 'k') {
    // The last argument tells a press (0) from a release (1). The key matters as well: a button
    // remembers which keys hold it, so a release has to name the key that pressed it.
    CL_ExecKeyCommand(0, Key_GetCommandIndex(command), key, 0);
  }
  static void release(const char* command, int32_t key = 'k') {
    CL_ExecKeyCommand(0, Key_GetCommandIndex(command), key, 1);
  }
  static UserCmd frame(uint32_t msec) {
    // The clock has to move before the command is made, because held times and the stance key's
    // long press are measured against it. The frame time is set to the same length so that held
    // fractions come out right.
    ShimClock_AdvanceMs(msec);
    CL_SetCommandFrameTime(0, static_cast<int32_t>(msec));
    CL_CreateNewCommands(0);
    UserCmd cmd{};
    EXPECT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd));
    return cmd;
  }
  static void setSprinting(bool on) {
    uint32_t& flags = CG_GetClientGameState(0)->predictedPlayerState.pmFlags;
    flags = on ? (flags | PMF_SPRINT) : (flags & ~PMF_SPRINT);
  }
  static std::vector<std::string> queued() {
    std::vector<std::string> out;
    // Lists the reports after the last acknowledged one up to the newest, so delivered reports
    // drop out and only those still waiting for the server are seen.
    for (int32_t s = CL_GetReliableAcknowledge(0) + 1; s <= CL_GetReliableSequence(0); ++s)
      out.emplace_back(CL_GetReliableCommandText(0, s));
    return out;
  }
  dvar* slideEnable = nullptr;
  dvar* slideSkipHold = nullptr;
  dvar* altitude = nullptr;
  dvar* freelook = nullptr;
};

struct ButtonCase {
  const char* command;
  std::vector<int32_t> buttons;
};

TEST_F(KeyCommands, EachCommandPressesAndReleasesItsButtons) {
  const ButtonCase cases[] = {
      {"+attack", {KB_ATTACK}},
      {"+melee", {KB_MELEE}},
      {"+melee_zoom", {KB_MELEE}},
      {"+frag", {KB_FRAG}},
      {"+smoke", {KB_SMOKE}},
      {"+breath_sprint", {KB_BREATH, KB_SPRINT}},
      {"+usereload", {KB_USE_RELOAD}},
      {"+speed_throw", {KB_SPEED, KB_THROW}},
      {"+attack_akimbo_accessible", {KB_ATTACK_AKIMBO}},
      {"+melee_breath", {KB_MELEE, KB_BREATH}},
      {"+sprint_zoom", {KB_SPRINT}},
      {"+sprint", {KB_SPRINT}},
      {"+forward", {KB_FORWARD}},
      {"+back", {KB_BACK}},
      {"+moveleft", {KB_MOVE_LEFT}},
      {"+moveright", {KB_MOVE_RIGHT}},
      {"+movedown", {KB_CROUCH_HOLD}},
      {"+left", {KB_LEFT}},
      {"+right", {KB_RIGHT}},
      {"+lookup", {KB_LOOK_UP}},
      {"+lookdown", {KB_LOOK_DOWN}},
      {"+strafe", {KB_STRAFE}},
      {"+holdbreath", {KB_BREATH}},
      {"+activate", {KB_ACTIVATE}},
      {"+reload", {KB_RELOAD}},
      {"+prone", {KB_PRONE}},
      {"+mlook", {KB_MLOOK}},
      // Without an akimbo weapon the accessible aim is the ordinary aim.
      {"+ads_akimbo_accessible", {KB_SPEED, KB_THROW, KB_ADS_AKIMBO}},
  };
  for (const ButtonCase& c : cases) {
    // Cleared for each row, so a button left down by one command cannot pass for the work of the
    // next.
    IN_ResetButtons(0);
    press(c.command);
    // Goes through the whole range of slots and not just the wanted ones, so a command that
    // presses one button too many fails as well.
    for (int32_t slot = 0; slot < NUM_INPUT_BUTTONS; ++slot) {
      bool expected = false;
      for (int32_t want : c.buttons) expected |= want == slot;
      EXPECT_EQ(active(slot), expected) << c.command << " slot " << slot;
    }
    // A release command has its press command's name with the sign changed: "+attack" becomes
    // "-attack".
    std::string minus = c.command;
    minus[0] = '-';
    release(minus.c_str());
    for (int32_t slot = 0; slot < NUM_INPUT_BUTTONS; ++slot) EXPECT_FALSE(active(slot)) << minus << " slot " << slot;
  }
}

TEST_F(KeyCommands, CommandsWithoutButtonsTouchNoButtonAndCallTheGameWhereTheyShould) {
  // Action slots 5 and 8 are valid names, but they reach neither a button nor the game hooks.
  const char* inert[] = {"+actionslot 5", "-actionslot 8", "+changezoom", "+scores", "+talk", "togglemenu",
                         "chatmodepublic", "vote yes", "togglescores", "skip"};
  for (const char* command : inert) {
    press(command);
    for (int32_t slot = 0; slot < NUM_INPUT_BUTTONS; ++slot) EXPECT_FALSE(active(slot)) << command;
  }
  EXPECT_TRUE(g_gameCalls.empty());
  // Command names count slots from 1 and the hooks from 0, so "+actionslot 1" arrives as slot 0
  // and "+actionslot 4" as slot 3.
  press("+actionslot 1");
  release("-actionslot 1");
  press("+actionslot 4");
  press("weapnext");
  press("weapprev");
  EXPECT_EQ(g_gameCalls,
            (std::vector<std::string>{"slot down 0", "slot up 0", "slot down 3", "weapnext", "weapprev"}));
}

TEST_F(KeyCommands, WithNothingInstalledTheActionSlotsAreTheClientGamesOwn) {
  // With no hooks set, the calls go to the client game's own action slot code, which needs a slot
  // type to act on; "+actionslot 2" is index 1.
  CL_SetKeyCommandGameHooks(nullptr);
  PlayerState& ps = CG_GetClientGameState(0)->predictedPlayerState;
  ps.actionSlots[1].type = ACTION_SLOT_NIGHT_VISION;
  press("+actionslot 2");
  EXPECT_TRUE(CG_ActionSlotIsDown(0, 1)) << "the client game took the press";
  EXPECT_FALSE(CG_ActionSlotIsDown(0, 0));
  release("-actionslot 2");
  EXPECT_FALSE(CG_ActionSlotIsDown(0, 1)) << "and the release";
  ps.actionSlots[1] = {};
}

TEST_F(KeyCommands, NothingHappensUntilTheClientGameHoldsASnapshot) {
  CG_GetClientGameState(0)->snap = nullptr;
  press("+attack");
  EXPECT_FALSE(active(KB_ATTACK));
  EXPECT_TRUE(queued().empty());
  CG_GetClientGameState(0)->snap = &g_snapshot;
  // The snapshot is back, so this checks the other condition alone.
  CL_GetStatic()->cgameInitialized = false;
  press("+attack");
  EXPECT_FALSE(active(KB_ATTACK));
  EXPECT_TRUE(queued().empty());
}

TEST_F(KeyCommands, EveryCommandIsReportedAndWhilePausedOnlyReleasesOnce) {
  press("+attack");
  release("-attack");
  press("weapnext");
  EXPECT_EQ(queued(), (std::vector<std::string>{"n 1", "n 2", "n 88"}));
  // Empties the queue before the pause, since a release report still waiting there would make the
  // paused release below count as a repeat.
  LChan_DeliverCommands(0, NO_DELIVERY);
  Dvar_SetInt(com_dvars.cl_paused, 1);
  press("+attack");
  release("-attack");
  // The same report is already waiting for delivery, so the repeat is dropped and the queue cannot
  // fill up with releases during a long pause.
  release("-attack");
  EXPECT_EQ(queued(), (std::vector<std::string>{"n 2"})) << "one release report, no press";
  // Once delivered, the same release may be reported again.
  LChan_DeliverCommands(0, NO_DELIVERY);
  release("-attack");
  EXPECT_EQ(queued(), (std::vector<std::string>{"n 2"}));
  Dvar_SetInt(com_dvars.cl_paused, 0);
  // Without a running game nothing is reported.
  LChan_DeliverCommands(0, NO_DELIVERY);
  Dvar_SetBoolByName("sv_running", false);
  press("+attack");
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(active(KB_ATTACK)) << "the button still works";
}

TEST_F(KeyCommands, StanceKeyTapCrouchesHoldGoesProneAndAgainStands) {
  // A tap crouches.
  press("+stance");
  // 100 ms is short of the 300 ms that make a long press, so the release counts as a tap.
  frame(100);
  release("-stance");
  EXPECT_EQ(ca()->stance, CL_STANCE_CROUCH);
  EXPECT_TRUE(frame(16).buttons & BUTTON_CROUCH);
  // A tap while crouched stands on the release.
  press("+stance");
  // From a crouch the press alone changes nothing, since it may still become a hold; the release
  // settles it.
  EXPECT_EQ(ca()->stance, CL_STANCE_CROUCH);
  frame(100);
  release("-stance");
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
  // Held: crouched at once, prone once it has been held 300 ms.
  press("+stance");
  EXPECT_EQ(frame(200).buttons & (BUTTON_CROUCH | BUTTON_PRONE), BUTTON_CROUCH);
  // 200 + 100 = 300 ms reaches the limit exactly. The stance changes while this command is being
  // made, so the command already carries the prone bit in place of the crouch bit.
  const UserCmd held = frame(100);
  EXPECT_EQ(ca()->stance, CL_STANCE_PRONE);
  EXPECT_EQ(held.buttons & (BUTTON_CROUCH | BUTTON_PRONE), BUTTON_PRONE);
  release("-stance");
  EXPECT_EQ(ca()->stance, CL_STANCE_PRONE);
  // Held again while prone: up to standing.
  press("+stance");
  // From prone the press rises to a crouch at once, and the hold then carries on to standing. The
  // release after a long press changes nothing more.
  EXPECT_EQ(ca()->stance, CL_STANCE_CROUCH);
  frame(300);
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
  release("-stance");
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
}

TEST_F(KeyCommands, AHeldStanceKeyWhileSprintingSlides) {
  setSprinting(true);
  press("+stance");
  // Unlike an ordinary press, a sprinter's press does not crouch at once, because that would
  // forestall the slide.
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND) << "the long press decides";
  frame(300);
  EXPECT_EQ(ca()->stance, CL_STANCE_SLIDE);
  EXPECT_TRUE(ca()->stanceKeyPending) << "the slide lasts while the key is held";
  EXPECT_TRUE(frame(16).buttons & BUTTON_SLIDE);
  release("-stance");
  EXPECT_EQ(ca()->stance, CL_STANCE_CROUCH) << "a sprinter's release crouches";
  // With sliding switched off the same hold goes prone.
  Dvar_SetBool(slideEnable, false);
  // Set by hand, because the release above left a crouch and a hold from there would take another
  // path.
  ca()->stance = CL_STANCE_STAND;
  press("+stance");
  frame(300);
  EXPECT_EQ(ca()->stance, CL_STANCE_PRONE);
  release("-stance");
  // "slide_skip_hold" slides at once.
  Dvar_SetBool(slideEnable, true);
  Dvar_SetBool(slideSkipHold, true);
  ca()->stance = CL_STANCE_STAND;
  press("+stance");
  // 16 ms is far below the 300 ms limit, so only the skipped hold can explain the slide.
  frame(16);
  EXPECT_EQ(ca()->stance, CL_STANCE_SLIDE);
}

TEST_F(KeyCommands, GoStandJumpsFromStandingAndStandsFromACrouch) {
  press("+gostand");
  EXPECT_TRUE(active(KB_GO_STAND));
  EXPECT_TRUE(active(KB_JUMP)) << "standing: a jump";
  release("-gostand");
  EXPECT_FALSE(active(KB_JUMP));
  ca()->stance = CL_STANCE_CROUCH;
  // Standing up has to cancel a stance key that is still waiting for its long press, or the hold
  // could run out later and change the stance again.
  ca()->stanceKeyPending = 1;
  press("+gostand");
  EXPECT_FALSE(active(KB_JUMP));
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
  EXPECT_FALSE(ca()->stanceKeyPending);
  release("-gostand");
  // Out of a slide it jumps and stands.
  ca()->stance = CL_STANCE_SLIDE;
  CG_GetClientGameState(0)->predictedPlayerState.pmFlags = PMF_SLIDE;
  press("+gostand");
  EXPECT_TRUE(active(KB_JUMP));
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
  release("-gostand");
  // Mantling: only the stand button.
  CG_GetClientGameState(0)->predictedPlayerState.pmFlags = PMF_MANTLE;
  ca()->stance = CL_STANCE_CROUCH;
  press("+gostand");
  EXPECT_TRUE(active(KB_GO_STAND));
  EXPECT_FALSE(active(KB_JUMP));
  EXPECT_EQ(ca()->stance, CL_STANCE_CROUCH);
}

TEST_F(KeyCommands, StanceCommandsYieldToAHeldStanceButton) {
  press("+prone");
  // While the prone button is held it decides the stance, so these four requests are dropped and
  // the stance stays standing.
  CL_SetStance(0, CL_STANCE_CROUCH);
  CL_ToggleStance(0, CL_STANCE_CROUCH);
  press("goprone");
  press("+stance");
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
  release("-prone");
  ca()->stanceKeyPending = 1;
  CL_SetStance(0, CL_STANCE_CROUCH);
  EXPECT_EQ(ca()->stance, CL_STANCE_CROUCH);
  EXPECT_FALSE(ca()->stanceKeyPending);
  // Toggling the stance the player is already in returns to standing, while toggling another one
  // goes straight to it: crouch to stand here, then stand to prone.
  CL_ToggleStance(0, CL_STANCE_CROUCH);
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
  CL_ToggleStance(0, CL_STANCE_PRONE);
  EXPECT_EQ(ca()->stance, CL_STANCE_PRONE);
  press("toggleprone");
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
  press("toggleprone");
  EXPECT_EQ(ca()->stance, CL_STANCE_PRONE);
  press("gocrouch");
  EXPECT_EQ(ca()->stance, CL_STANCE_CROUCH);
  press("+togglecrouch");
  EXPECT_EQ(ca()->stance, CL_STANCE_STAND);
}

TEST_F(KeyCommands, TheStanceKeysSteerAltitudeWhenSwimmingOrFlyingOnButtons) {
  struct Case {
    uint32_t pmFlags;
    uint32_t eFlags;
    int32_t vehicleType;
    int32_t altitudeSetting;
    bool steers;
  };
  // Swimming steers whatever the setting. A seat steers only with vehicle type 5 and setting 3
  // together: the rows after it change the setting, the type and the seat flag one at a time, and
  // each change is enough to stop it.
  const Case cases[] = {
      {0, 0, 0, 3, false},
      {PMF_SWIM, 0, 0, 0, true},
      {0, EF_VEHICLE_SEAT, 5, 3, true},
      {0, EF_VEHICLE_SEAT, 5, 2, false},
      {0, EF_VEHICLE_SEAT, 4, 3, false},
      {0, 0, 5, 3, false},
  };
  for (const Case& c : cases) {
    IN_ResetButtons(0);
    ca()->stance = CL_STANCE_STAND;
    PlayerStateEdit().get().pmFlags = c.pmFlags;
    PlayerStateEdit().get().eFlags = c.eFlags;
    PlayerStateEdit().get().vehicleType = c.vehicleType;
    Dvar_SetInt(altitude, c.altitudeSetting);
    EXPECT_EQ(CL_StanceKeysSteerAltitude(0), c.steers) << c.pmFlags << " " << c.vehicleType;
    press("+stance");
    EXPECT_EQ(active(KB_STANCE), c.steers);
    EXPECT_EQ(ca()->stance, c.steers ? CL_STANCE_STAND : CL_STANCE_CROUCH);
    release("-stance");
    // Steering, the stand key climbs; otherwise it stands up from the crouch.
    press("+gostand");
    EXPECT_EQ(active(KB_JUMP), c.steers);
    release("-gostand");
  }
}

TEST_F(KeyCommands, ToggleAdsLatchesTheAimAndTheAimButtonClearsIt) {
  press("toggleads");
  UserCmd cmd = frame(16);
  EXPECT_TRUE(cmd.buttons & BUTTON_ADS);
  EXPECT_TRUE(cmd.buttons & BUTTON_AIM_TOGGLE);
  // The held aim takes over from the latch and clears it, so letting go ends the aim and does not
  // fall back to the latched one.
  press("+speed_throw");
  EXPECT_EQ(ca()->adsToggle, 0);
  cmd = frame(16);
  EXPECT_TRUE(cmd.buttons & BUTTON_ADS) << "the held button aims";
  EXPECT_FALSE(cmd.buttons & BUTTON_AIM_TOGGLE);
  release("-speed_throw");
  EXPECT_FALSE(frame(16).buttons & BUTTON_ADS);
  press("+toggleads_throw");
  EXPECT_EQ(ca()->adsToggle, 1);
  EXPECT_TRUE(active(KB_THROW));
  press("leaveads");
  EXPECT_EQ(ca()->adsToggle, 0);
}

TEST_F(KeyCommands, ATapInsideAFrameStillFiresAndTheButtonBitsFollowTheButtons) {
  press("+attack");
  release("-attack");
  press("+reload");
  UserCmd cmd = frame(16);
  EXPECT_TRUE(cmd.buttons & BUTTON_ATTACK) << "the press is kept for the next command";
  EXPECT_TRUE(cmd.buttons & BUTTON_RELOAD);
  // "+reload" is still held and would set its bit again, but the attack was only a remembered tap,
  // and the previous command used it up.
  cmd = frame(16);
  EXPECT_FALSE(cmd.buttons & BUTTON_ATTACK) << "and consumed by it";
  release("-reload");
  EXPECT_FALSE(frame(16).buttons & BUTTON_RELOAD);
  // The game's reload request.
  PlayerStateEdit().get().weaponFlags = WF_RELOAD_REQUESTED;
  EXPECT_TRUE(frame(16).buttons & BUTTON_RELOAD);
  PlayerStateEdit().get().weaponFlags = 0;
  // The stand key rises only when flying or seated.
  ca()->stance = CL_STANCE_CROUCH;
  press("+gostand");  // stands: no jump
  // The key is still down but pressed no jump, so the jump bit depends on the movement type alone:
  // absent in normal movement, set for the same held key once the type is PM_UFO.
  ca()->stance = CL_STANCE_STAND;
  EXPECT_FALSE(frame(16).buttons & BUTTON_JUMP);
  PlayerStateEdit().get().pmType = PM_UFO;
  EXPECT_TRUE(frame(16).buttons & BUTTON_JUMP);
  release("-gostand");
  PlayerStateEdit().get().pmType = PM_NORMAL;
  // The accessible akimbo trigger: attack, and the left hand with both guns
  // in the hands.
  press("+attack_akimbo_accessible");
  cmd = frame(16);
  EXPECT_TRUE(cmd.buttons & BUTTON_ATTACK);
  EXPECT_FALSE(cmd.buttons & BUTTON_SECOND_FIRE);
  // The left hand fires only when the button is held, both guns are out and the accessibility dvar
  // is on; the last check takes the dvar away again with the button still down.
  PlayerStateEdit().get().dualWieldActive = 1;
  EXPECT_TRUE(frame(16).buttons & BUTTON_SECOND_FIRE);
  Dvar_SetBoolByName("cl_accessibilityAkimboEnabled", false);
  EXPECT_FALSE(frame(16).buttons & BUTTON_SECOND_FIRE);
}

TEST_F(KeyCommands, AKeyPressedBetweenCommandsCountsFromWhenItHappened) {
  frame(50);
  ShimClock_AdvanceMs(25);
  press("+forward");
  ShimClock_AdvanceMs(25);
  // Called directly and not through frame(), since the clock has already moved 25 + 25 ms and the
  // 50 ms frame time set above still holds. The key was down for 25 of the 50 ms, and 127 * 0.5 =
  // 63.5 is cut to 63.
  CL_CreateNewCommands(0);
  UserCmd cmd{};
  ASSERT_TRUE(CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd));
  EXPECT_EQ(cmd.forwardMove, 63) << "held for half of the command's 50 ms";
  EXPECT_EQ(frame(50).forwardMove, 127);
}

TEST_F(KeyCommands, CentreViewAndMlookReleaseWithoutFreeLook) {
  PlayerStateEdit().get().deltaAngles[0] = 12.0f;
  ca()->viewAngles[0] = 40.0f;
  press("+mlook");
  release("-mlook");
  EXPECT_FLOAT_EQ(ca()->viewAngles[0], 40.0f) << "free look on: the view stays";
  Dvar_SetBool(freelook, false);
  press("+mlook");
  EXPECT_TRUE(active(KB_MLOOK));
  release("-mlook");
  EXPECT_FALSE(active(KB_MLOOK));
  // Centring sets the pitch to the negative of the player state's delta angle, so that the two add
  // up to a level view: -12 + 12 = 0.
  EXPECT_FLOAT_EQ(ca()->viewAngles[0], -12.0f);
  // Moved off -12 first, so that the check below shows "centerview" doing the work itself.
  ca()->viewAngles[0] = 5.0f;
  press("centerview");
  EXPECT_FLOAT_EQ(ca()->viewAngles[0], -12.0f);
}

TEST_F(KeyCommands, PitchInvertSignFollowsTheProfile) {
  EXPECT_FLOAT_EQ(CL_GetPitchInvertSign(0), -1.0f);
  GamerProfile_GetForController(0)->invertedPitch = 1;
  EXPECT_FLOAT_EQ(CL_GetPitchInvertSign(0), 1.0f);
}

}  // namespace
