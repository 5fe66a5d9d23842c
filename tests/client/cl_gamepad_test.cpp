// The game pad: dead zones, the pressed state of the sticks, trigger and
// button keys, the axis bindings and their mappings, rumble, a pulled
// cable; then the three special input modes (location selection, remote
// control, the view target).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_gamepad.h"
#include "client/cl_input_buttons.h"
#include "client/cl_input_modes.h"
#include "client/cl_parse.h"
#include "client/cl_test_player_state.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "online/live_public.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/xinput/pad.h"
#include "platform/win/sys_threads.h"

namespace {

// Key numbers of the pad's inputs.
constexpr int32_t K_BUTTON_A = 1;
constexpr int32_t K_BUTTON_RSTICK = 17;
constexpr int32_t K_BUTTON_LTRIG = 18;
constexpr int32_t K_APAD_UP = 28;

// Log of the menus the code under test asks for, as "menu N". Both globals live at namespace scope
// because the hooks that use them are captureless lambdas, so SetUp has to clear them between
// tests.
std::vector<std::string> g_menus;
int32_t g_menuState = 0;

// Fixture with one pad plugged in and already polled once, so a test body starts from a connected,
// idle pad. The virtual clock belongs to the suite: it keeps advancing from test to test, and code
// should rely on time differences and not on absolute times.
class Gamepad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ShimClock_InstallVirtual(5000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    Dvar_Init();
    Cmd_Init();
    CL_StandInReset();
    Key_ResetRouting();
    CL_ClearKeyStates(0);
    ShimPad_Reset();
    Gamepad_Init();
    CL_InitGamepadAxisCommands();
    CL_InitGamepadAxisBindings();
    g_menus.clear();
    g_menuState = 0;
    ClUiHooks hooks{};
    hooks.getActiveMenu = [](int32_t) { return g_menuState; };
    // This hook records the request but leaves g_menuState alone, so the active menu reported
    // stays 0 here. A test that needs the menu to really change must install hooks that write
    // g_menuState, as the cable test does.
    hooks.setActiveMenu = [](int32_t, int32_t menu) { g_menus.push_back("menu " + std::to_string(menu)); };
    CL_SetUiHooks(&hooks);
    // The pad setting lives in the gamer profile, outside the fixture object, which is why
    // TearDown sets it back to 0.
    GamerProfile_GetForController(0)->gpadEnabled = 1;
    ShimPad_Plug(0, true);
    Gamepad_Poll();
  }
  void TearDown() override {
    GamerProfile_GetForController(0)->gpadEnabled = 0;
    GamerProfile_GetForController(0)->rumble = 0;
    CL_SetUiHooks(nullptr);
    CL_SetConnectionState(0, 0);
    Gamepad_Shutdown();
    ShimPad_Reset();
    Cmd_ClearAll();
    Dvar_Shutdown();
  }
  static void run(const char* line) { Cmd_ExecuteSingleCommand(0, 0, line); }
  // One input frame with the pad reporting `state`.
  static void padFrame(const ShimPadState& state) {
    ShimPad_SetState(0, state);
    // The clock moves before the input frame runs, so two padFrame calls in a row happen 16 ms
    // apart.
    ShimClock_AdvanceMs(16);
    IN_GamepadFrame();
  }
  // Turns a deflection of -1..1 into the thumb stick's signed 16-bit value, rounded to nearest:
  // 0.6 gives 19660.2, stored as 19660. Full negative gives -32767, so both directions have the
  // same reach.
  static int16_t raw(float fraction) { return static_cast<int16_t>(std::lround(fraction * 32767.0f)); }
  static bool keyDown(int32_t key) { return Key_GetState(0)->keys[key].down != 0; }
};

TEST_F(Gamepad, TheStickDeadZoneKeepsTheDirectionAndRescalesTheMagnitude) {
  struct Case {
    const char* name;
    float x, y;
    float wantX, wantY;
  };
  // The dead zone works on the stick's length, not on x and y apart. The inner end is 0.2 and the
  // outer end 0.99, hence the span of 0.79. For the diagonal, the length is 0.8485, rescaled to
  // 0.6485 / 0.79 ≈ 0.821, and each axis gets 0.7071 of that, about 0.580. At 0.995 the quotient
  // passes 1 and is held there.
  const Case cases[] = {
      {"15 % is inside the dead zone", 0.15f, 0.0f, 0.0f, 0.0f},
      {"60 % along one axis", 0.6f, 0.0f, (0.6f - 0.2f) / 0.79f, 0.0f},
      {"99.5 % is full deflection", 0.0f, -0.995f, 0.0f, -1.0f},
      {"a diagonal keeps its direction", 0.6f, 0.6f, 0.70710678f * (0.84852814f - 0.2f) / 0.79f,
       0.70710678f * (0.84852814f - 0.2f) / 0.79f},
  };
  for (const Case& c : cases) {
    ShimPadState s{};
    s.thumbLX = raw(c.x);
    s.thumbLY = raw(c.y);
    padFrame(s);
    EXPECT_NEAR(Gamepad_GetStick(0, GPAD_ID_STICK | GPAD_LX), c.wantX, 1e-3f) << c.name;
    EXPECT_NEAR(Gamepad_GetStick(0, GPAD_ID_STICK | GPAD_LY), c.wantY, 1e-3f) << c.name;
  }
}

// The script methods' axis pairs are the sticks after their dead zone:
// pair 0 the left, pair 1 the right, x then y; anything out of range reads
// zeros.
TEST_F(Gamepad, TheControllerAxisPairsAreTheSticksAfterTheirDeadZone) {
  ShimPadState s{};
  s.thumbLX = raw(0.6f);
  s.thumbLY = raw(-0.995f);
  s.thumbRX = raw(-0.6f);
  padFrame(s);
  struct Case {
    int32_t localClient, pair;
    float x, y;
  };
  // The right stick is pushed along x alone, so its length is 0.6 and the result is 0.4 / 0.79 ≈
  // 0.506, negated in the table because the push is to the left.
  const float along = (0.6f - 0.2f) / 0.79f;
  const Case cases[] = {
      {0, 0, 0.0f, 0.0f},  // filled below: the left stick's diagonal
      {0, 1, -along, 0.0f},
      {0, 2, 0.0f, 0.0f},
      {0, -1, 0.0f, 0.0f},
      {-1, 0, 0.0f, 0.0f},
      {MAX_LOCAL_CLIENTS, 1, 0.0f, 0.0f},
  };
  float left[2];
  CL_GetControllerAxes(0, 0, left);
  EXPECT_NEAR(left[0], Gamepad_GetStick(0, GPAD_ID_STICK | GPAD_LX), 1e-6f);
  EXPECT_NEAR(left[1], Gamepad_GetStick(0, GPAD_ID_STICK | GPAD_LY), 1e-6f);
  EXPECT_GT(left[0], 0.0f);
  // The raw push of (0.6, -0.995) has a length of about 1.162, which is held to 1 while the
  // direction is kept. So y comes out near -0.995 / 1.162 ≈ -0.856 and not at -1, which is why the
  // bound is -0.8.
  EXPECT_LT(left[1], -0.8f);
  // Starts at 1 because the left stick's pair was already compared with Gamepad_GetStick above.
  for (size_t i = 1; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Filled with a value no stick can give, so an out-of-range client or pair passes only if the
    // call really writes zeros and does not merely leave the output as it was.
    float v[2] = {7.0f, 7.0f};
    CL_GetControllerAxes(c.localClient, c.pair, v);
    EXPECT_NEAR(v[0], c.x, 1e-3f) << "client " << c.localClient << " pair " << c.pair;
    EXPECT_NEAR(v[1], c.y, 1e-3f) << "client " << c.localClient << " pair " << c.pair;
  }
}

TEST_F(Gamepad, DeadZonesAtTheEndsOfTheirRangesGiveNumbers) {
  // With the two ends of the stick's dead zone meeting, the plain rescale
  // divides by zero; the stick is off below the inner end, full from it on.
  Dvar_SetFloatByName("gpad_stick_deadzone_min", 0.6f);
  // The maximum is measured inward from full deflection: 1 - 0.4 = 0.6, the same point as the
  // minimum, so the span to rescale over is zero. A push of 0.5 then reads 0 and one of 0.7 reads
  // 1.
  Dvar_SetFloatByName("gpad_stick_deadzone_max", 0.4f);
  ShimPadState s{};
  s.thumbRX = raw(0.5f);
  s.thumbRY = raw(0.0f);
  padFrame(s);
  EXPECT_EQ(Gamepad_GetStick(0, GPAD_ID_STICK | GPAD_RX), 0.0f);
  s.thumbRX = raw(0.7f);
  padFrame(s);
  EXPECT_EQ(Gamepad_GetStick(0, GPAD_ID_STICK | GPAD_RX), 1.0f);
  // Here the ends have crossed: the inner end is at 1 and the outer one at 1 - 1 = 0. The check
  // asks only for a finite number, not for a particular value.
  Dvar_SetFloatByName("gpad_stick_deadzone_min", 1.0f);
  Dvar_SetFloatByName("gpad_stick_deadzone_max", 1.0f);
  s.thumbRX = raw(1.0f);
  padFrame(s);
  EXPECT_TRUE(std::isfinite(Gamepad_GetStick(0, GPAD_ID_STICK | GPAD_RX)));
  // A button dead zone of the whole range leaves the trigger off.
  Dvar_SetFloatByName("gpad_button_deadzone", 1.0f);
  s = ShimPadState{};
  s.leftTrigger = 255;
  padFrame(s);
  EXPECT_EQ(Gamepad_GetButtonOrAnalog(0, GPAD_ID_ANALOG | 0), 0.0f);
  EXPECT_EQ(CL_GetGamepadRawAxis(0, A_LTRIGGER), 0);
}

TEST_F(Gamepad, AStickPressesPastTheThresholdAndReleasesWithHysteresis) {
  // Values after the dead zone: raw = (v × 0.79 + 0.2).
  const auto push = [&](float v) {
    ShimPadState s{};
    // Inverts the dead-zone rescale so the test can name the value it wants after it: 0.55 becomes
    // 0.55 × 0.79 + 0.2 = 0.6345 of the stick's travel.
    s.thumbLY = raw(v == 0.0f ? 0.0f : v * 0.79f + 0.2f);
    padFrame(s);
  };
  push(0.45f);
  EXPECT_FALSE(keyDown(K_APAD_UP)) << "0.45 is below the 0.5 threshold from rest";
  push(0.55f);
  EXPECT_TRUE(keyDown(K_APAD_UP));
  EXPECT_TRUE(Gamepad_StickPressed(0, GPAD_ID_STICK | GPAD_LY, GPAD_STICK_POS));
  push(0.56f);
  // Gamepad_StickPressed reports the change, not the state: it is true in the frame that crosses
  // the threshold and false in the next, although the key itself stays down.
  EXPECT_FALSE(Gamepad_StickPressed(0, GPAD_ID_STICK | GPAD_LY, GPAD_STICK_POS)) << "once";
  // The order of the pushes matters. 0.31 would not press from rest, since 0.45 did not, but it
  // keeps a key that is already down; the lower limit applies only while the stick counts as
  // pressed.
  push(0.31f);
  EXPECT_TRUE(keyDown(K_APAD_UP)) << "held until 0.3";
  push(0.29f);
  EXPECT_FALSE(keyDown(K_APAD_UP));
}

TEST_F(Gamepad, TriggersButtonsAndAStickClickWhileDeflected) {
  ShimPadState s{};
  s.leftTrigger = 20;  // below 0.13 × 255
  padFrame(s);
  EXPECT_EQ(Gamepad_GetButtonOrAnalog(0, GPAD_ID_ANALOG | 0), 0.0f);
  EXPECT_FALSE(keyDown(K_BUTTON_LTRIG));
  s.leftTrigger = 255;
  s.buttons = SHIM_PAD_A;
  padFrame(s);
  EXPECT_EQ(Gamepad_GetButtonOrAnalog(0, GPAD_ID_ANALOG | 0), 1.0f);
  // Raw axes use a full scale of 65535, whatever the device reports: the trigger's 255 becomes
  // 65535 here.
  EXPECT_EQ(CL_GetGamepadRawAxis(0, A_LTRIGGER), 65535);
  EXPECT_TRUE(keyDown(K_BUTTON_LTRIG));
  EXPECT_TRUE(keyDown(K_BUTTON_A));
  s = ShimPadState{};
  padFrame(s);
  EXPECT_FALSE(keyDown(K_BUTTON_A));
  // The right stick clicked while pushed is the push, not a click...
  s.buttons = SHIM_PAD_RIGHT_THUMB;
  s.thumbRX = raw(0.6f);
  padFrame(s);
  EXPECT_FALSE(keyDown(K_BUTTON_RSTICK));
  // ...unless the deflection limit allows it.
  padFrame(ShimPadState{});
  // The empty frame just before lets the button go, so the next frame is a fresh click judged
  // under this limit. The push of 0.6, about 0.51 after the dead zone, lies under 0.9 and the
  // click counts.
  Dvar_RegisterFloat("gpad_button_rstick_deflect_max", 0.9f, 0.0f, 1.0f, 0);
  padFrame(s);
  EXPECT_TRUE(keyDown(K_BUTTON_RSTICK));
}

TEST_F(Gamepad, BindAxisMapsPhysicalAxesOntoVirtualOnes) {
  run("bindaxis A_LSTICK_Y VA_FORWARD");
  // Names are matched without regard to case, and the optional third word picks the mapping.
  run("bindaxis a_rtrigger va_attack MAP_LINEAR");
  run("bindaxis A_LSTICK_X VA_NOWHERE");  // unknown: nothing
  run("bindaxis A_LSTICK_X");             // too short: nothing
  EXPECT_EQ(CL_GetGamepadAxisBinding(0, VA_FORWARD).mapping, MAP_SQUARED) << "the default mapping";
  // Neither of the two bad lines may leave half a binding behind, so the side axis still has no
  // physical axis.
  EXPECT_EQ(CL_GetGamepadAxisBinding(0, VA_SIDE).physicalAxis, GPAD_AXIS_NONE);
  // A diagonal half push, squared with its partner: 0.5 × √(0.5² + 0.5²).
  CL_GamepadEvent(0, A_LSTICK_Y, 65535 / 2, 10);
  // The left stick's x axis is bound to nothing, yet it still changes the forward value: the
  // squared mapping takes its partner from the physical stick, not from the bindings. Forward
  // comes out near 0.354, where y alone would give 0.25.
  CL_GamepadEvent(0, A_LSTICK_X, 65535 / 2, 10);
  EXPECT_NEAR(CL_GetGamepadAxisValue(0, VA_FORWARD), 0.5f * 0.70710678f, 1e-4f);
  // 65535 × 3 / 4 is 49151 in integers, or 0.74999 of full scale. The linear mapping passes it
  // through unchanged, which the tolerance of 1e-4 allows for.
  CL_GamepadEvent(0, A_RTRIGGER, 65535 * 3 / 4, 10);
  EXPECT_NEAR(CL_GetGamepadAxisValue(0, VA_ATTACK), 0.75f, 1e-4f);
  EXPECT_EQ(CL_GetGamepadAxisValue(0, VA_SIDE), 0.0f) << "unbound";
  run("unbindallaxis");
  EXPECT_EQ(CL_GetGamepadAxisValue(0, VA_FORWARD), 0.0f);
  EXPECT_EQ(CL_GetGamepadAxisBinding(0, VA_ATTACK).mapping, MAP_LINEAR) << "mappings are kept";
}

TEST_F(Gamepad, AnAxisPastTheSixIsTheRecoverableError) {
  bool raised = false;
  try {
    // Valid axes are 0 to 5. The error leaves the call as a C++ exception, so it has to be caught
    // here and the error state reset afterwards, or it would still be set when the next test runs.
    CL_GamepadEvent(0, 6, 1, 10);
  } catch (const ComErrorUnwind& e) {
    raised = true;
    EXPECT_EQ(e.code, ERR_DROP);
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(std::string(Com_GetErrorText()), "CL_GamepadEvent: bad axis 6");
  Com_ResetErrorState();
}

TEST_F(Gamepad, PullingTheCableCallsTheHandlerOnceAndReleasesHeldButtons) {
  Gamepad_SetConnectCallback(Live_OnGamepadConnected);
  Gamepad_SetDisconnectCallback(Live_OnGamepadDisconnected);
  // The initialisers are positional and must follow the order of the struct's members. The menu
  // getter and setter share g_menuState, so the menu opened by the pull is the one the handler
  // finds when the pad comes back.
  static const LiveGamepadHooks hooks = {
      Gamepad_SetControllerActive, [](int32_t) { return true; }, IN_GamepadReset,
      [](int32_t) { return CL_GetConnectionState(0); }, [](int32_t) { return g_menuState; },
      [](int32_t, int32_t state) {
        g_menuState = state;
        g_menus.push_back("menu " + std::to_string(state));
      },
      [](int32_t) { return false; }};
  Live_SetGamepadHooks(&hooks);
  CL_SetConnectionState(0, CA_ACTIVE);
  // Set by hand because SetUp polled the pad before the connect callback was installed, so that
  // handler has not run for this connection.
  Gamepad_SetControllerActive(0, 1);
  ShimPadState s{};
  s.buttons = SHIM_PAD_A;
  padFrame(s);
  ASSERT_TRUE(keyDown(K_BUTTON_A));
  ShimPad_Plug(0, false);
  ShimClock_AdvanceMs(16);
  IN_GamepadFrame();
  EXPECT_FALSE(Gamepad_IsConnected(0));
  EXPECT_EQ(Gamepad_GetControllerActive(0), 0);
  EXPECT_FALSE(keyDown(K_BUTTON_A)) << "the handler let go of every input";
  EXPECT_EQ(g_menus, std::vector<std::string>{"menu 11"});
  // The pad is still missing in this frame, but nothing has changed since the last one, so the
  // disconnect handler must not run again.
  IN_GamepadFrame();
  EXPECT_EQ(g_menus.size(), 1u) << "once";
  // Plugged back in: active, and the pulled-pad menu gives way to the paused one.
  ShimPad_Plug(0, true);
  // The handler now reads 11 from g_menuState, left there by the pull, and replaces it with 2.
  // With another menu open this check would not exercise that path.
  IN_GamepadFrame();
  EXPECT_EQ(Gamepad_GetControllerActive(0), 1);
  EXPECT_EQ(g_menus.back(), "menu 2");
  // TearDown does not remove these hooks, so the test has to.
  Live_SetGamepadHooks(nullptr);
}

TEST_F(Gamepad, RumbleFollowsTheProfileAndStopsOnce) {
  GamerProfile* profile = GamerProfile_GetForController(0);
  profile->rumble = 1;
  Gamepad_SetLowMotor(0, 0.5f);
  Gamepad_SetHighMotor(0, 1.0f);
  Gamepad_UpdateRumble(0);
  uint16_t low = 0, high = 0;
  ShimPad_GetVibration(0, &low, &high);
  // 0.5 × 65535 is 32767.5 and the fraction is cut off, not rounded.
  EXPECT_EQ(low, 32767);
  EXPECT_EQ(high, 65535);
  profile->rumble = 0;
  // Taken after the first update, so it counts from a pad whose motors are running. Of the two
  // updates that follow, the first sends the stop and the second finds nothing left to send.
  const int32_t sent = ShimPad_GetVibrationCount(0);
  Gamepad_UpdateRumble(0);
  Gamepad_UpdateRumble(0);
  ShimPad_GetVibration(0, &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(ShimPad_GetVibrationCount(0), sent + 1) << "the stop is sent once";
  Gamepad_StopRumble(0, false);
  EXPECT_EQ(ShimPad_GetVibrationCount(0), sent + 1);
  Gamepad_StopRumble(0, true);
  EXPECT_EQ(ShimPad_GetVibrationCount(0), sent + 2) << "forced";
  // Speeds past the ends (a NaN among them) are held to 0..1.
  profile->rumble = 1;
  Gamepad_SetLowMotor(0, 3.0f);
  // A NaN fails every ordered comparison, so a plain clamp can let it through, and converting it
  // to an integer is undefined in C++. It has to end as 0.
  Gamepad_SetHighMotor(0, std::nanf(""));
  Gamepad_UpdateRumble(0);
  ShimPad_GetVibration(0, &low, &high);
  EXPECT_EQ(low, 65535);
  EXPECT_EQ(high, 0);
}

// ---- the special input modes ----

class InputModes : public Gamepad {
 protected:
  void SetUp() override {
    // The base must run first: it sets up the commands and dvars that the bindings and
    // registrations below use. TearDown goes the other way round and calls the base last.
    Gamepad::SetUp();
    CL_ClearClientActive(0);
    IN_ResetButtons(0);
    // Linear mappings replace the squared default so that an axis value equals the deflection
    // given to axes(), which keeps the expected numbers below simple.
    run("bindaxis A_LSTICK_X VA_SIDE MAP_LINEAR");
    run("bindaxis A_LSTICK_Y VA_FORWARD MAP_LINEAR");
    run("bindaxis A_RSTICK_Y VA_PITCH MAP_LINEAR");
    run("bindaxis A_RSTICK_X VA_YAW MAP_LINEAR");
    Dvar_RegisterFloat("cg_mapLocationSelectionCursorSpeed", 0.6f, 0.001f, 1.0f, 0);
    Dvar_RegisterFloat("cl_dirSelConvergenceTime", 0.05f, 0.01f, 1000.0f, 0);
    // This points at state shared with other tests in the process, so the two fields the tests
    // overwrite are saved here and put back in TearDown.
    cgs = CG_GetClientGameState(0);
    savedSelect = cgs->locationSelect;
    savedFrameTime = cgs->frameTime;
  }
  void TearDown() override {
    cgs->locationSelect = savedSelect;
    cgs->frameTime = savedFrameTime;
    Key_GetState(0)->locationAnswer = 0;
    Gamepad::TearDown();
  }
  // Feeds the axis events directly, past the pad and its stick dead zone, so 0.15 arrives as 0.15.
  // The values hold until the next call, so a test must centre the stick itself before a step that
  // should not move anything.
  static void axes(float side, float forward, float pitch = 0.0f, float yaw = 0.0f) {
    CL_GamepadEvent(0, A_LSTICK_X, static_cast<int32_t>(side * 65535.0f), 1);
    CL_GamepadEvent(0, A_LSTICK_Y, static_cast<int32_t>(forward * 65535.0f), 1);
    CL_GamepadEvent(0, A_RSTICK_Y, static_cast<int32_t>(pitch * 65535.0f), 1);
    CL_GamepadEvent(0, A_RSTICK_X, static_cast<int32_t>(yaw * 65535.0f), 1);
  }
  ClientGameState* cgs = nullptr;
  CgLocationSelect savedSelect{};
  int32_t savedFrameTime = 0;
};

TEST_F(InputModes, TheLocationCursorMovesWithTheStickAndConfirmsIntoBytes) {
  cgs->locationSelect = CgLocationSelect{1, 0.5f, 0.5f, 0.0f, 640.0f, 480.0f};
  cgs->frameTime = 100;
  UserCmd cmd{};
  axes(0.0f, 0.0f);
  EXPECT_TRUE(CL_LocationSelectMove(0, &cmd));
  EXPECT_EQ(cgs->locationSelect.selectionX, 0.5f) << "a centred stick leaves the cursor still";
  // Full right for one second at 0.6: 0.6 of the overlay (clamped at 1).
  cgs->locationSelect.selectionX = 0.2f;
  axes(1.0f, 0.0f);
  // Each call covers the frame time of 100 ms, so it moves the cursor by 0.1 × 0.6 = 0.06. Ten
  // calls add 0.6 to the start of 0.2, which stays clear of the clamp at 1.
  for (int32_t i = 0; i < 10; ++i) CL_LocationSelectMove(0, &cmd);
  EXPECT_NEAR(cgs->locationSelect.selectionX, 0.8f, 1e-4f);
  // Up moves by the aspect: 0.1 s × 0.6 × 640/480.
  cgs->locationSelect.selectionY = 0.5f;
  axes(0.0f, 1.0f);
  CL_LocationSelectMove(0, &cmd);
  EXPECT_NEAR(cgs->locationSelect.selectionY, 0.5f - 0.08f, 1e-4f);
  // Confirm at the edges: 0 stores 128, 1 stores 127.
  axes(0.0f, 0.0f);
  Key_GetState(0)->locationAnswer = 1;
  cgs->locationSelect.selectionX = 0.0f;
  cgs->locationSelect.selectionY = 1.0f;
  cmd = UserCmd{};
  CL_LocationSelectMove(0, &cmd);
  EXPECT_TRUE(cmd.buttons & BUTTON_LOCATION_CONFIRM);
  // The byte carries a signed position: the range 0..1 is spread over -128..127, and -128 stored
  // in an unsigned byte reads 128.
  EXPECT_EQ(cmd.selectX, 128);
  EXPECT_EQ(cmd.selectY, 127);
  EXPECT_EQ(cmd.selectAngle, 0) << "no direction chosen";
  Key_GetState(0)->locationAnswer = 2;
  // Cleared so that the confirm button of the command before cannot be mistaken for part of this
  // one.
  cmd = UserCmd{};
  CL_LocationSelectMove(0, &cmd);
  EXPECT_TRUE(cmd.buttons & BUTTON_LOCATION_CANCEL);
}

TEST_F(InputModes, AZeroHeightOverlayCountsAsSquare) {
  cgs->locationSelect = CgLocationSelect{1, 0.5f, 0.5f, 0.0f, 640.0f, 0.0f};
  cgs->frameTime = 100;
  axes(0.0f, 1.0f);
  UserCmd cmd{};
  CL_LocationSelectMove(0, &cmd);
  // With an aspect of 1 the step is 0.1 × 0.6 = 0.06. Dividing 640 by the zero height would send
  // the cursor off to the edge.
  EXPECT_NEAR(cgs->locationSelect.selectionY, 0.5f - 0.06f, 1e-5f);
}

TEST_F(InputModes, TheArrowTurnsOnlyPastTheDirectionDeadZone) {
  cgs->locationSelect = CgLocationSelect{-1, 0.5f, 0.5f, 10.0f, 1.0f, 1.0f};
  cgs->frameTime = 10;
  UserCmd cmd{};
  axes(0.0f, 0.0f, 0.15f, 0.0f);
  CL_LocationSelectMove(0, &cmd);
  EXPECT_EQ(cgs->locationSelect.selectionAngle, 10.0f) << "below 0.2";
  // Pitch full: the target is 0°; 10 ms of 50 ms convergence takes a fifth.
  axes(0.0f, 0.0f, 1.0f, 0.0f);
  CL_LocationSelectMove(0, &cmd);
  // The arrow stands at 10° and the target is 0°, so a fifth of the way is 2° and leaves 8°.
  EXPECT_NEAR(cgs->locationSelect.selectionAngle, 8.0f, 1e-3f);
  Key_GetState(0)->locationAnswer = 1;
  cgs->locationSelect.selectionAngle = 360.0f;
  axes(0.0f, 0.0f);
  cmd = UserCmd{};
  CL_LocationSelectMove(0, &cmd);
  // A full turn must land on the byte's top value; one step more would wrap to 0 and read as no
  // direction.
  EXPECT_EQ(cmd.selectAngle, 255);
}

TEST_F(InputModes, WhenTheServerEndsTheSelectionNormalMovementResumesInTheSameCommand) {
  // The catcher is still set while the selection state is empty, which is how the client sees that
  // the server has ended it. CL_CreateCmd has to drop the catcher and then go on to the ordinary
  // pad movement within the same call, or one command would be sent without the push.
  Key_AddCatcher(0, KEYCATCH_LOCATION_SELECT);
  cgs->locationSelect = CgLocationSelect{};
  axes(0.0f, 1.0f);
  CL_SetCommandFrameTime(0, 16);
  UserCmd cmd{};
  CL_CreateCmd(&cmd, 0);
  EXPECT_FALSE(Key_IsCatcherActive(0, KEYCATCH_LOCATION_SELECT));
  EXPECT_EQ(cmd.forwardMove, 127) << "the pad's forward push went into the command";
}

TEST_F(InputModes, RemoteControlSendsOnlyItsButtonsAndTheSteeringBytes) {
  // The pad is off for the first half, so the command can only reflect the keys; the steering
  // bytes then stay 0.
  GamerProfile_GetForController(0)->gpadEnabled = 0;
  PlayerStateEdit().get().pmFlags |= 1u << 19;
  IN_KeyDown(IN_GetButton(0, KB_FORWARD), 'w', ShimClock_Milliseconds());
  IN_KeyDown(IN_GetButton(0, KB_ATTACK), 200, ShimClock_Milliseconds());
  CL_SetCommandFrameTime(0, 16);
  UserCmd cmd{};
  CL_CreateCmd(&cmd, 0);
  EXPECT_EQ(cmd.forwardMove, 0) << "movement keys are ignored";
  EXPECT_TRUE(cmd.buttons & BUTTON_ATTACK);
  EXPECT_TRUE(cmd.buttons & BUTTON_LOCK_VIEW);
  EXPECT_EQ(cmd.remotePitch, 0);
  // With the pad: pitch and forward add, yaw and side add (negated).
  GamerProfile_GetForController(0)->gpadEnabled = 1;
  axes(0.25f, 0.5f, 0.25f, 0.5f);
  cmd = UserCmd{};
  CL_RemoteControlMove(0, &cmd);
  // The sum 0.25 + 0.5 is negated and scaled: -0.75 × 127 = -95.25, and adding 0.5 before the
  // floor rounds it to the nearest whole number, -95.
  EXPECT_EQ(cmd.remotePitch, static_cast<int8_t>(std::floor(-0.75f * 127.0f + 0.5f)));
  EXPECT_EQ(cmd.remoteYaw, static_cast<int8_t>(std::floor(-0.75f * 127.0f + 0.5f)));
  axes(1.0f, 1.0f, 1.0f, 1.0f);
  CL_RemoteControlMove(0, &cmd);
  // The two full pushes add to 2, which would be -254 and overflow a signed byte, so the sum is
  // held to 1 before it is scaled.
  EXPECT_EQ(cmd.remotePitch, -127) << "clamped";
}

TEST_F(InputModes, TheViewTargetBlendRisesAndFallsOverTheBlendTime) {
  ClientActive* ca = CL_GetClientActive(0);
  PlayerStateEdit().get().otherFlags |= POF_VIEW_TARGET;
  // Rate 4 over quarter seconds: the pull's weight is the blend itself.
  PlayerStateEdit().get().viewTarget = PlayerViewTarget{{0.0f, 90.0f}, {10.0f, 10.0f}, 4.0f, 1000.0f, 0.5f};
  ca->viewAngles[1] = 0.0f;
  UserCmd cmd{};
  // Any target set beforehand must be replaced with CL_AIM_TARGET_NONE, so the command does not
  // carry an aim target while the view is being pulled.
  cmd.aimTarget = 7;
  float pitch = 0.0f, yaw = 0.0f;
  ASSERT_TRUE(CL_ViewTargetConvergence(0, &cmd, 0.25f, &pitch, &yaw));
  // A quarter second of a half-second blend time adds 0.5 per call, so the second call reaches 1.
  EXPECT_EQ(ca->viewTargetBlend, 0.5f);
  EXPECT_EQ(cmd.aimTarget, CL_AIM_TARGET_NONE);
  for (int32_t i = 0; i < 4; ++i) {
    // Pitch and yaw go in as the current angles and come out moved. The function does not store
    // them, so the caller writes them back or the next call starts from the old view.
    pitch = ca->viewAngles[0];
    yaw = ca->viewAngles[1];
    CL_ViewTargetConvergence(0, &cmd, 0.25f, &pitch, &yaw);
    ca->viewAngles[0] = pitch;
    ca->viewAngles[1] = yaw;
  }
  EXPECT_EQ(ca->viewTargetBlend, 1.0f);
  EXPECT_NEAR(ca->viewAngles[1], 90.0f, 1e-3f) << "at full blend the view is on the target";
  // The stick may offset it within the range.
  cmd.yawMove = 127;
  for (int32_t i = 0; i < 4; ++i) {
    yaw = ca->viewAngles[1];
    CL_ViewTargetConvergence(0, &cmd, 0.25f, &pitch, &yaw);
    ca->viewAngles[1] = yaw;
  }
  // A full yaw of 127 uses the whole range of 10°, so the view settles at 90 + 10.
  EXPECT_NEAR(ca->viewAngles[1], 100.0f, 1e-3f);
  // Flag off: the blend falls back to 0, then nothing runs.
  PlayerStateEdit().get().otherFlags &= ~POF_VIEW_TARGET;
  CL_ViewTargetConvergence(0, &cmd, 0.25f, &pitch, &yaw);
  EXPECT_EQ(ca->viewTargetBlend, 0.5f);
  CL_ViewTargetConvergence(0, &cmd, 0.25f, &pitch, &yaw);
  EXPECT_EQ(ca->viewTargetBlend, 0.0f);
  EXPECT_FALSE(CL_ViewTargetConvergence(0, &cmd, 0.25f, &pitch, &yaw));
  // A slow pull: the correction toward the target is limited to
  // frameSeconds × maximum speed × range = 10° per command.
  PlayerStateEdit().get().otherFlags |= POF_VIEW_TARGET;
  // The earlier maximum of 1000 allowed 2500° per command and had no effect. At 4 the limit is
  // 0.25 × 4 × 10 = 10°, well short of the 90° still to go.
  PlayerStateEdit().get().viewTarget.maxSpeed = 4.0f;
  PlayerStateEdit().get().viewTarget.blendTime = 0.0f;
  ca->viewAngles[1] = 0.0f;
  cmd.yawMove = 0;
  yaw = 0.0f;
  CL_ViewTargetConvergence(0, &cmd, 0.25f, &pitch, &yaw);
  EXPECT_EQ(ca->viewTargetBlend, 1.0f) << "no blend time: at once";
  EXPECT_NEAR(yaw, 10.0f, 1e-3f);
  PlayerStateEdit().get() = PlayerState{};
  ca->viewAngles[0] = ca->viewAngles[1] = 0.0f;
  ca->viewTargetBlend = 0.0f;
}

}  // namespace
