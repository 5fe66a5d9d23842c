// The input layer's mouse-button events (queued on the system event queue).
#include "client/cl_mouse.h"

#include "client/cl_public.h"
#include "core/com_events.h"

namespace {
int32_t g_mouseButtons;
}  // namespace

void IN_MouseEvent(int32_t buttonState) {
  // The XOR keeps just the buttons that differ, so a held one queues nothing: going from 1 to 3
  // leaves 2, a single down event for K_MOUSE1 + 1.
  const int32_t changed = buttonState ^ g_mouseButtons;
  g_mouseButtons = buttonState;
  for (int32_t i = 0; i < MOUSE_BUTTON_COUNT; ++i) {
    if (!(changed & (1 << i))) continue;
    const int32_t down = (buttonState >> i) & 1;
    Sys_QueEvent(Sys_GetInputMessageTime(), SE_KEY, K_MOUSE1 + i, down, 0, nullptr);
  }
}

int32_t IN_GetMouseButtons() { return g_mouseButtons; }

// Queues no key-up events for buttons held at this moment.
void IN_ClearMouseButtons() { g_mouseButtons = 0; }
