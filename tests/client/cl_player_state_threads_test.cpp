// The main thread builds user commands while another thread hands the
// client player states, as the server thread does with each snapshot it
// writes: the input code reads the state only through the channel's locked
// copy, so every command is built from one whole state, never from two
// halves (and ThreadSanitizer sees no unlocked read).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bgame/bg_player_state.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_input_buttons.h"
#include "client/cl_key_commands.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/com_dvars.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "localchan/lchan.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

constexpr int32_t COMMANDS = 4000;
constexpr int32_t MIN_HANDOVERS = 4000;

// Flying with a reload asked for, both guns in the hands and the mouse
// steering directly: the held stand key climbs, the game's reload rides
// along, the accessible akimbo trigger fires the left hand and the mouse
// moves the stick bytes. The other state gives none of these.
PlayerState flyingState() {
  PlayerState ps{};
  ps.pmType = PM_UFO;
  ps.weaponFlags = WF_RELOAD_REQUESTED;
  ps.dualWieldActive = 1;  // both guns in the hands
  ps.otherFlags = POF_MOUSE_STEERS_DIRECT;
  ps.deltaAngles[0] = 30.0f;
  return ps;
}

constexpr uint32_t BUTTON_AKIMBO_LEFT_FIRE = 0x80000;
constexpr uint32_t FLYING_BITS = BUTTON_JUMP | BUTTON_RELOAD | BUTTON_AKIMBO_LEFT_FIRE;

void press(const char* command) { CL_ExecKeyCommand(0, Key_GetCommandIndex(command), 'k', 0); }

TEST(PlayerStateThreads, CommandsAreBuiltFromOneWholeStateWhileTheServerThreadHandsThemOver) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  Com_RegisterDvars();
  Dvar_SetBoolByName("sv_running", true);
  Dvar_RegisterBool("slide_enable", true, 0);
  Dvar_RegisterBool("slide_skip_hold", false, 0);
  Dvar_RegisterInt("vehHelicopterControlsAltitude", 2, 0, 5, 0);
  Dvar_RegisterBool("cl_freelook", true, 0);
  Dvar_RegisterBool("cl_accessibilityAkimboEnabled", true, 64);
  CL_StandInReset();
  CL_ClearClientActive(0);
  IN_ResetButtons(0);
  static ServerSnapshot snapshot;
  *CG_GetClientGameState(0) = ClientGameState{};
  CG_GetClientGameState(0)->snap = &snapshot;
  CL_GetStatic()->cgameInitialized = true;
  GamerProfile_GetForController(0)->gpadEnabled = 0;
  // The stand key held from a crouch: it climbs only while flying.
  CL_GetClientActive(0)->stance = CL_STANCE_CROUCH;
  press("+gostand");
  CL_GetClientActive(0)->stance = CL_STANCE_STAND;
  press("+attack_akimbo_accessible");

  const PlayerState flying = flyingState();
  const PlayerState walking{};
  std::atomic<bool> done{false};
  std::atomic<int32_t> handovers{0};
  std::thread server([&] {
    // Alternate the two states until the main thread has built its
    // commands, and at least MIN_HANDOVERS of them.
    // The key's notices are delivered as a server frame delivers them.
    static constexpr LChanReceiver NO_GAME{nullptr, nullptr};
    for (int32_t i = 0; i < MIN_HANDOVERS || !done.load(); ++i) {
      CL_SetPlayerState(0, (i & 1) ? &flying : &walking);
      handovers.fetch_add(1);
      LChan_DeliverCommands(0, NO_GAME);
    }
    CL_SetPlayerState(0, &flying);
  });
  int32_t torn = 0;
  int32_t built = 0;
  while (built < COMMANDS || handovers.load() < MIN_HANDOVERS) {
    UserCmd cmd{};
    CL_CmdButtons(0, &cmd);
    const uint32_t bits = cmd.buttons & FLYING_BITS;
    if (bits != 0 && bits != FLYING_BITS) ++torn;
    // One whole build reads one state in each of its steps.
    IN_SetFrameTiming(16, uint32_t(built + 1) * 16);
    CL_MouseEvent(0, 0, 2, 0);
    cmd = UserCmd{};
    CL_CreateCmd(&cmd, 0);
    const uint32_t buildBits = cmd.buttons & FLYING_BITS;
    if (buildBits != 0 && buildBits != FLYING_BITS) ++torn;
    if ((buildBits != 0) != (cmd.yawMove != 0)) ++torn;
    // The centre-view key takes the state's pitch base: one of the two. Its
    // notice waits for the delivery; the key waits while the queue is full.
    if (LChan_GetTextSequence(0) - LChan_GetTextAcknowledge(0) >= LCHAN_TEXT_SLOTS - 1) continue;
    press("centerview");
    const float pitch = CL_GetClientActive(0)->viewAngles[0];
    if (pitch != 0.0f && pitch != -30.0f) ++torn;
    ++built;
  }
  done.store(true);
  server.join();
  CL_ClearReliableCommands(0);
  EXPECT_EQ(torn, 0) << "a command mixed two handed-over states";

  // Once the thread is gone the last state is the one the input reads.
  UserCmd last{};
  CL_CmdButtons(0, &last);
  EXPECT_EQ(last.buttons & FLYING_BITS, FLYING_BITS);
  PlayerState read;
  CL_CopyPlayerState(0, &read);
  EXPECT_EQ(int32_t(read.pmType), int32_t(PM_UFO));

  CL_GetStatic()->cgameInitialized = false;
  *CG_GetClientGameState(0) = ClientGameState{};
  CL_ClearClientActive(0);
  Dvar_Shutdown();
}

}  // namespace
