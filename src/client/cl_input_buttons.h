// The input buttons of a local client: each remembers the (at most two) keys
// holding it, how long it was held since it was last sampled and whether it
// was pressed at all, so that movement keys give a fraction of full speed
// and a tap shorter than a frame still sets its user-command bit.
#pragma once

#include <cstdint>

enum InputButtonSlot : int32_t {
  KB_LEFT = 0,
  KB_RIGHT,
  KB_FORWARD,
  KB_BACK,
  KB_LOOK_UP,
  KB_LOOK_DOWN,
  KB_MOVE_LEFT,
  KB_MOVE_RIGHT,
  KB_STRAFE,
  KB_SPEED,
  KB_JUMP,
  KB_CROUCH_HOLD,
  KB_GO_STAND,
  KB_MLOOK,
  KB_ATTACK,
  KB_BREATH,
  KB_FRAG,
  KB_SMOKE,
  KB_MELEE,
  KB_ACTIVATE,
  KB_RELOAD,
  KB_USE_RELOAD,
  KB_PRONE,
  KB_STANCE,
  KB_THROW,
  KB_SPRINT,
  KB_UNUSED_26,  // raised by other code: button bit 0x40000
  KB_UNUSED_27,
  KB_ATTACK_AKIMBO,
  KB_ADS_AKIMBO,
  NUM_INPUT_BUTTONS
};
static_assert(NUM_INPUT_BUTTONS == 30);

struct InputButton {
  int32_t down[2];    // the keys holding the button; 0 = free
  uint32_t downTime;  // frame time it last became active (0: not since the last sample)
  uint32_t msec;      // held milliseconds since the last sample
  uint8_t active;
  uint8_t wasPressed;  // pressed since the button bits last consumed it
};

InputButton* IN_GetButton(int32_t localClientNum, int32_t slot);  // null outside the table
void IN_ResetButtons(int32_t localClientNum);
// The milliseconds since the previous user command (at most 200) and the
// current frame time, which the user-command builder sets.
void IN_SetFrameTiming(uint32_t frameMsec, uint32_t frameTime);
uint32_t IN_GetFrameMsec();
uint32_t IN_GetFrameTime();

void IN_KeyDown(InputButton* button, int32_t key, uint32_t time);
void IN_KeyUp(InputButton* button, int32_t key, uint32_t time);
// The fraction of the last frame the button was held (0 to 1); samples it.
float CL_KeyState(InputButton* button);
