// The user commands: one per client-game frame from the input buttons and
// the view angles, stored in the ring that the server thread delivers from.
#include <cmath>
#include <cstring>

#include "cgame/cg_actionslots.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_mech.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_coop.h"
#include "client/cl_input_buttons.h"
#include "client/cl_input_modes.h"
#include "client/cl_key_commands.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {


// Builds a user command from the input state and queues it for delivery. CL_CreateFrameCommand,
// reached through the installed hook row, checks for suppression and pause, samples the input and
// calls CL_CreateNewCommands, which measures the elapsed time, has CL_CreateCmd fill the command
// and queues the result. CL_CreateCmd turns the view, takes one of several movement paths and
// closes each with CL_FinishMove. View angles, stance and pending buttons live in ClientActive and
// carry over between commands, so the order of these steps matters.
struct CommandTiming {
  uint32_t lastCmdTime;
  int32_t clientFrameMsecOverride;  // a test's frame duration, 0 none
  bool suppressed;  // a test hands its own commands over
};
CommandTiming timing;

// The fallback serves only when no dvar of that name exists; one that is set to 0 gives 0.
float dvarValue(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

InputButton* button(int32_t n, int32_t slot) { return IN_GetButton(n, slot); }
bool active(int32_t n, int32_t slot) {
  const InputButton* b = button(n, slot);
  return b && b->active;
}
float keyState(int32_t n, int32_t slot) { return CL_KeyState(button(n, slot)); }

// The range is symmetric and fits int8_t, so the casts in CL_KeyMove cannot wrap: a sum of 254
// becomes 127, and -128 is never produced.
int32_t clampMove(int32_t v) { return v < -127 ? -127 : (v > 127 ? 127 : v); }


}  // namespace

// The first argument is ignored. An override of 0 or less brings back the measured frame time in
// CL_GetClientFrameMsec; CL_CreateNewCommands measures its own interval and does not see the
// override.
void CL_SetCommandFrameTime(uint32_t, int32_t clientFrameMsec) { timing.clientFrameMsecOverride = clientFrameMsec; }

int32_t CL_GetClientFrameMsec() {
  if (timing.clientFrameMsecOverride > 0) return timing.clientFrameMsecOverride;
  return static_cast<int32_t>(CL_GetStatic()->frameTimeMs);
}

void CL_SetFrameCommandsSuppressed(bool suppressed) { timing.suppressed = suppressed; }

void CL_InstallFrameCommandHooks() {
  static const CgFrameCommandHooks row{.createFrameCommand = CL_CreateFrameCommand};
  CG_SetFrameCommandHooks(&row);
}

void CL_CreateFrameCommand(int32_t localClientNum) {
  if (timing.suppressed) return;
  // Pausing stops commands only while a local server runs and cl_paused is exactly 1. Both dvar
  // pointers are tested first, since either may still be null.
  if (com_dvars.sv_running && com_dvars.sv_running->current.enabled && com_dvars.cl_paused &&
      com_dvars.cl_paused->current.integer == 1)
    return;
  CL_GetStatic()->cursorHandledThisFrame = true;
  // Input is sampled before the command is built, so the command carries this frame's buttons and
  // mouse rather than the last frame's.
  IN_Frame();
  CL_CreateNewCommands(localClientNum);
}

void CL_CreateNewCommands(int32_t localClientNum) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  const uint32_t now = Sys_Milliseconds();
  // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
  // gives 32. The first command, or one after a pause, sees a long gap, which the cap below cuts.
  uint32_t msec = now - timing.lastCmdTime;
  if (msec > CL_FRAME_MSEC_CAP) msec = CL_FRAME_MSEC_CAP;
  timing.lastCmdTime = now;
  IN_SetFrameTiming(msec, now);
  UserCmd cmd;
  CL_CreateCmd(&cmd, localClientNum);
  CL_QueueUserCmd(localClientNum, cmd);
  CL_CoopWritePacket(localClientNum);
}

void CL_CreateCmd(UserCmd* cmd, int32_t localClientNum) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  // Cleared before the client is looked up, so even without a client the caller gets a defined,
  // empty command with no aim target.
  std::memset(cmd, 0, sizeof(*cmd));
  cmd->aimTarget = CL_AIM_TARGET_NONE;
  if (!ca) return;
  // Every step below reads the one state this build copies.
  const ClCommandBuildScope build(localClientNum);
  // With the user interface open, the stance is kept and nothing moves or turns, but CL_FinishMove
  // still fills in weapon, time and angles.
  if (Key_GetCatchers(localClientNum) & KEYCATCH_UI) {
    CL_StanceBits(localClientNum, cmd);
    CL_FinishMove(localClientNum, cmd);
    return;
  }
  // Taken before CL_AdjustAngles so that the limit at the end covers key, mouse and gamepad
  // turning together.
  const float pitchBefore = ca->viewAngles[0];
  CL_AdjustAngles(localClientNum);
  if (ClInputPlayerState(localClientNum).get().pmFlags & PMF_CONTROLS_LOCKED) {
    CL_RemoteControlMove(localClientNum, cmd);
    CL_FinishMove(localClientNum, cmd);
    return;
  }
  // The selection handler runs only while its catcher is active; if it returns false, the command
  // is built the normal way.
  if (Key_IsCatcherActive(localClientNum, KEYCATCH_LOCATION_SELECT) && CL_LocationSelectMove(localClientNum, cmd)) {
    CL_FinishMove(localClientNum, cmd);
    return;
  }
  // Must come before CL_KeyMove, whose melee step tests the attack bit already in the command.
  CL_CmdButtons(localClientNum, cmd);
  CL_KeyMove(localClientNum, cmd);
  const float frameSeconds = static_cast<float>(CL_GetClientFrameMsec()) / 1000.0f;
  CL_MouseMove(cmd, frameSeconds);
  if (CL_IsGamepadConnected(localClientNum))
    CL_GamepadMove(localClientNum, frameSeconds, cmd);
  else
    cmd->analogInput = 0;
  CG_MechLimpCommand(localClientNum, cmd);
  // However far the input turned, one command moves the pitch at most 90
  // degrees from where it was.
  if (ca->viewAngles[0] > pitchBefore + CL_MAX_PITCH_STEP) ca->viewAngles[0] = pitchBefore + CL_MAX_PITCH_STEP;
  if (ca->viewAngles[0] < pitchBefore - CL_MAX_PITCH_STEP) ca->viewAngles[0] = pitchBefore - CL_MAX_PITCH_STEP;
  CL_FinishMove(localClientNum, cmd);
}

void CL_AdjustAngles(int32_t localClientNum) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  // Turning scales with frame time: at 16 ms and 140 degrees per second a fully held key turns
  // 2.24 degrees, or 3.36 with the speed key's default factor of 1.5.
  float speed = static_cast<float>(CL_GetClientFrameMsec()) / 1000.0f;
  if (active(localClientNum, KB_SPEED)) speed *= dvarValue("cl_anglespeedkey", 1.5f);
  // While strafe is held, the left and right keys leave the yaw alone; CL_KeyMove turns them into
  // sideways movement instead.
  if (!active(localClientNum, KB_STRAFE)) {
    const float yawSpeed = dvarValue("cl_yawspeed", 140.0f);
    ca->viewAngles[1] -= speed * yawSpeed * keyState(localClientNum, KB_RIGHT);
    ca->viewAngles[1] += speed * yawSpeed * keyState(localClientNum, KB_LEFT);
  }
  const float pitchSpeed = dvarValue("cl_pitchspeed", 140.0f);
  ca->viewAngles[0] -= speed * pitchSpeed * keyState(localClientNum, KB_LOOK_UP);
  ca->viewAngles[0] += speed * pitchSpeed * keyState(localClientNum, KB_LOOK_DOWN);
}

void CL_StanceBits(int32_t localClientNum, UserCmd* cmd) {
  const ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  constexpr uint32_t STANCE_BITS = BUTTON_PRONE | BUTTON_CROUCH | BUTTON_STANCE_HELD;
  switch (ca->stance) {
    case 1:
      // Clearing all stance bits before setting one keeps prone and crouch from both being set by
      // the stored stance.
      cmd->buttons = (cmd->buttons & ~STANCE_BITS) | BUTTON_CROUCH;
      break;
    case 2:
      cmd->buttons = (cmd->buttons & ~STANCE_BITS) | BUTTON_PRONE;
      break;
    case 3:
      cmd->buttons = (cmd->buttons & ~STANCE_BITS) | BUTTON_CROUCH;
      if (ca->stanceKeyPending) cmd->buttons |= BUTTON_SLIDE;
      break;
    default:
      cmd->buttons &= ~STANCE_BITS;
      break;
  }
}

void CL_KeyMove(int32_t localClientNum, UserCmd* cmd) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  // 1: stance, unless the stance keys steer up and down
  if (!CL_StanceKeysSteerAltitude(localClientNum)) {
    const bool prone = active(localClientNum, KB_PRONE);
    const bool crouchHold = active(localClientNum, KB_CROUCH_HOLD);
    // A held key overrides the stored stance and resets it to 0, so no earlier crouch or prone
    // returns on release. Prone wins if both are held.
    if (prone || crouchHold) {
      ca->stance = 0;
      cmd->buttons |= (prone ? BUTTON_PRONE : BUTTON_CROUCH) | BUTTON_STANCE_HELD;
    } else {
      CL_UpdateStanceHold(localClientNum);
      CL_StanceBits(localClientNum, cmd);
    }
  }
  // 2
  const ClInputPlayerState input(localClientNum);
  const PlayerState& ps = input.get();
  // Stance has already been written at this point, so a frozen player can still change it, but
  // aim, movement and sprint are left out.
  if (ps.pmFlags & PMF_FROZEN) return;
  // 3: aim
  const bool speed = active(localClientNum, KB_SPEED);
  const bool adsToggle = ca->adsToggle != 0;
  // The key inverts the toggle: either one alone aims, while holding the key with the toggle on
  // stops aiming.
  if (speed != adsToggle) cmd->buttons |= BUTTON_ADS;
  if (adsToggle && !speed) cmd->buttons |= BUTTON_AIM_TOGGLE;
  // 4: each product truncated before the sum
  int32_t side = 0;
  if (active(localClientNum, KB_STRAFE)) {
    // With both right keys at 0.5, each product of 63.5 becomes 63 and the sum is 126, where
    // adding first would give 127.
    side += static_cast<int32_t>(127.0f * keyState(localClientNum, KB_RIGHT));
    side -= static_cast<int32_t>(127.0f * keyState(localClientNum, KB_LEFT));
  }
  side += static_cast<int32_t>(127.0f * keyState(localClientNum, KB_MOVE_RIGHT));
  side -= static_cast<int32_t>(127.0f * keyState(localClientNum, KB_MOVE_LEFT));
  int32_t forward = static_cast<int32_t>(127.0f * keyState(localClientNum, KB_FORWARD));
  forward -= static_cast<int32_t>(127.0f * keyState(localClientNum, KB_BACK));
  int32_t fire = 0;
  int32_t ads = 0;
  if (active(localClientNum, KB_ATTACK)) fire = static_cast<int32_t>(127.0f * keyState(localClientNum, KB_ATTACK));
  if (active(localClientNum, KB_THROW)) ads = static_cast<int32_t>(127.0f * keyState(localClientNum, KB_THROW));
  // 5: sprint
  InputButton* sprint = button(localClientNum, KB_SPRINT);
  if (sprint && (sprint->active || sprint->wasPressed)) {
    cmd->buttons |= BUTTON_SPRINT;
    // The latch lets a key pressed and released between two commands still sprint for one command;
    // clearing it here stops it from repeating in the next.
    sprint->wasPressed = 0;
  } else {
    cmd->buttons &= ~BUTTON_SPRINT;
  }
  // 6: a melee weapon's attack is its melee
  if ((cmd->buttons & BUTTON_ATTACK) && CG_WeaponAttackIsMelee(ps.weapon, (ps.weaponFlags & WF_ALT_MODE) != 0))
    cmd->buttons |= BUTTON_MELEE;
  // 7
  cmd->forwardMove = static_cast<int8_t>(clampMove(forward));
  cmd->rightMove = static_cast<int8_t>(clampMove(side));
  cmd->fireValue = static_cast<int8_t>(clampMove(fire));
  cmd->adsValue = static_cast<int8_t>(clampMove(ads));
  cmd->doubleTap = 0;
  // 8: double taps, keyboard only
  if (CL_IsGamepadEnabled(localClientNum)) return;
  ClientUIActive* ui = CL_GetClientUIActive(localClientNum);
  if (!ui) return;
  const bool held[4] = {cmd->forwardMove > 0, cmd->forwardMove < 0, cmd->rightMove < 0, cmd->rightMove > 0};
  const uint32_t now = IN_GetFrameTime();
  for (int32_t dir = 0; dir < 4; ++dir) {
    if (held[dir] && !ui->tapHeld[dir]) {
      // A time of 0 means no earlier tap. Only a change from released to held counts, so holding a
      // key never makes a double tap. The values 1 to 4 stand for forward, back, left and right.
      if (ui->tapTime[dir] != 0 && now - ui->tapTime[dir] < CL_DOUBLE_TAP_MSEC)
        cmd->doubleTap = static_cast<uint8_t>(1 + dir);
      ui->tapTime[dir] = now;
    }
    ui->tapHeld[dir] = held[dir] ? 1 : 0;
  }
}

void CL_FinishMove(int32_t localClientNum, UserCmd* cmd) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  cmd->weapon = ca->weapon;
  cmd->offhand = ca->offhand;
  if (ca->clientGameFlag) cmd->buttons |= BUTTON_CLIENT_GAME_FLAG;
  if (CL_IsGamepadEnabled(localClientNum)) cmd->buttons |= BUTTON_GAMEPAD_ENABLED;
  cmd->serverTime = CL_GetDeliveryServerTime();
  // Scales degrees to 65536 steps per turn, rounds to the nearest and keeps 16 bits: 90 becomes
  // 16384, and -90 becomes 49152, the same direction as 270.
  for (int32_t i = 0; i < 3; ++i)
    cmd->angles[i] = static_cast<int32_t>(std::floor(ca->viewAngles[i] * 182.04445f + 0.5f)) & 0xFFFF;
  cmd->clientGameValues = ca->clientGameValues;
  cmd->buttons |= ca->pendingButtons;
  ca->pendingButtons = 0;
  // Comes last because a forced command replaces buttons, weapon and offhand outright, including
  // the pending buttons merged just above. Movement and angles stay, and the flag is cleared so it
  // applies to one command.
  if (ca->forcedCmdPending) {
    cmd->buttons = ca->forcedButtons;
    cmd->weapon = ca->forcedWeapon;
    cmd->offhand = ca->forcedOffhand;
    ca->forcedCmdPending = 0;
  }
}

// Ignored until the client game is initialised. A second call before the next command replaces the
// first, as there is room for only one.
void CL_SetForcedCommand(int32_t localClientNum, uint32_t buttons, uint32_t weapon, uint32_t offhand) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca || !CL_GetStatic()->cgameInitialized) return;
  ca->forcedButtons = buttons;
  ca->forcedWeapon = weapon;
  ca->forcedOffhand = offhand;
  ca->forcedCmdPending = 1;
}
