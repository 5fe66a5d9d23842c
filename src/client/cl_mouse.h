// The input layer's mouse: the buttons the window layer hands over, the
// cursor that the game takes while the player looks around (hidden,
// confined to the window, re-centred) and gives back to the desktop
// otherwise, and the movement read from it each input frame.
#pragma once

#include <cstdint>

// Button state bits: 1 left, 2 right, 4 middle, 8 and 16 the extra buttons;
// a changed button queues key event 200 + index (IN_MouseButtons passes its
// state here once the mouse is started).
void IN_MouseEvent(int32_t buttonState);
// The button state of the last IN_MouseEvent (0 before any).
int32_t IN_GetMouseButtons();
// Forgets the last button state: the next event queues every button down.
void IN_ClearMouseButtons();

// The desktop cursor's display counter brought to exactly 0 (shown) or -1
// (hidden).
void IN_ShowCursor(bool show);
// Moves the cursor to a client-area position of the game window and takes
// it as the last position.
void IN_SetCursorPos(int32_t x, int32_t y);
// Full screen: the cursor held inside the window rectangle; windowed: as
// IN_ClipCursorToClient.
void IN_ClipCursorToWindow(bool clipToClient);
// Windowed modes only: the client rectangle in screen pixels becomes the
// clip, or the clip is released.
void IN_ClipCursorToClient(bool clip);
// The cursor's movement since the last read, handed to CL_MouseEvent with
// the pointer in the client's screen pixels; re-centred while the game
// wants it.
void IN_MouseMove();

// The pad's step of an input frame (client/cl_gamepad.h).
void IN_GamepadFrame();

// What the mouse keeps (tests read it).
inline constexpr int32_t IN_CURSOR_UNKNOWN = -100000;
struct MouseGlobals {
  uint8_t mouseInitialized;
  uint8_t mouseActive;
  int32_t appActive;
  int32_t lastCursorX;
  int32_t lastCursorY;
  int32_t windowCenterX;
  int32_t windowCenterY;
};
const MouseGlobals* IN_GetMouseGlobals();
// Forgets the mouse's state (tests).
void IN_ResetMouseForTest();
