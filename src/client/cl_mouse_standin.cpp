// The input layer's mouse-button events (queued on the system event queue).
#include "client/cl_public.h"

#include "client/cl_standin_local.h"
#include "core/com_events.h"

// The real behaviour: the window layer hands over the whole button state and
// only the buttons whose state changed become key events.
void IN_MouseEvent(int32_t buttonState) {
  const int32_t changed = buttonState ^ clStandIn.mouseButtons;
  clStandIn.mouseButtons = buttonState;
  for (int32_t i = 0; i < MOUSE_BUTTON_COUNT; ++i) {
    if (!(changed & (1 << i))) continue;
    const int32_t down = (buttonState >> i) & 1;
    Sys_QueEvent(Sys_GetInputMessageTime(), SE_KEY, K_MOUSE1 + i, down, 0, nullptr);
  }
}
