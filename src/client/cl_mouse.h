// The input layer's mouse buttons: the window layer hands over the whole
// button state and only the buttons whose state changed become key events
// (K_MOUSE1 + index, queued on the system event queue).
#pragma once

#include <cstdint>

// Button state bits: 1 left, 2 right, 4 middle, 8 and 16 the extra buttons;
// a changed button queues key event 200 + index.
void IN_MouseEvent(int32_t buttonState);
// The button state of the last IN_MouseEvent (0 before any).
int32_t IN_GetMouseButtons();
// Forgets the last button state: the next event queues every button down.
void IN_ClearMouseButtons();
