// The input layer's start-up, its step of each frame, the window's
// activation and the desktop cursor: shown and free while a menu or the
// console has the keys or the window is in the background, hidden,
// confined and re-centred while the player looks around.
#include <algorithm>

#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_gamepad.h"
#include "client/cl_main.h"
#include "client/cl_mouse.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "core/dvars/dvar.h"
#include "online/live_public.h"
#include "platform/shim/win32/cursor.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_window.h"

namespace {

// "r_displayMode": 0 full screen, 1 windowed without border, 2 windowed.
constexpr int32_t DISPLAY_FULLSCREEN = 0;
constexpr int32_t DISPLAY_BORDERLESS = 1;
// The legacy menus' state in which the game keeps the cursor hidden and
// confined while it is taken.
constexpr int32_t MENU_STATE_CURSOR_CONFINED = 6;

struct MouseState {
  MouseGlobals g;
  dvar* in_mouse;
};
MouseState mouse = {{0, 0, 0, IN_CURSOR_UNKNOWN, 0, 0, 0}, nullptr};

// Asked every frame by the mouse code: a kept lookup, not a search by name.
DvarKeptLookup displayModeLookup{"r_displayMode"};
int32_t displayMode() { return Dvar_GetInt(Dvar_FindVarKept(&displayModeLookup)); }
bool windowed() { return displayMode() != DISPLAY_FULLSCREEN; }
bool inMouseSet() { return mouse.in_mouse && mouse.in_mouse->current.enabled; }

ShimWindow* gameWindow() { return Sys_GetMainWindow(); }
bool gameWindowInFront() {
  ShimWindow* window = gameWindow();
  return window && ShimWnd_GetForeground() == window;
}

int32_t legacyMenuState() {
  const ClUiHooks& ui = CL_GetUiHooks();
  return ui.getActiveMenu ? ui.getActiveMenu(0) : 0;
}

void releaseClip() { ShimCursor_Clip(nullptr); }

// What the online layer's pad handlers do through the client shell.
bool padEnabledForController(int32_t controller) {
  int32_t localClientNum = 0;
  return CL_GetLocalClientNumForController(controller, &localClientNum) && CL_IsGamepadEnabled(localClientNum);
}
void setLegacyMenuState(int32_t, int32_t state) {
  const ClUiHooks& ui = CL_GetUiHooks();
  if (ui.setActiveMenu) ui.setActiveMenu(0, state);
}
bool otherMenuHoldsKeys(int32_t) {
  return Key_IsCatcherActive(0, KEYCATCH_UI | KEYCATCH_LUI) && legacyMenuState() != LIVE_MENU_PAUSED;
}
const LiveGamepadHooks PAD_HOOKS = {
    Gamepad_SetControllerActive,
    padEnabledForController,
    IN_GamepadReset,
    [](int32_t) { return CL_GetConnectionState(0); },
    [](int32_t) { return legacyMenuState(); },
    setLegacyMenuState,
    otherMenuHoldsKeys,
};

}  // namespace

const MouseGlobals* IN_GetMouseGlobals() { return &mouse.g; }

void IN_ResetMouseForTest() {
  mouse.g = MouseGlobals{0, 0, 0, IN_CURSOR_UNKNOWN, 0, 0, 0};
  mouse.in_mouse = nullptr;
  IN_ClearMouseButtons();
}

void IN_Init() {
  mouse.in_mouse = Dvar_RegisterBool("in_mouse", true, 3);
  mouse.g.mouseInitialized = inMouseSet() ? 1 : 0;
  Gamepad_Init();
  Live_SetGamepadHooks(&PAD_HOOKS);
  Gamepad_SetConnectCallback(Live_OnGamepadConnected);
  Gamepad_SetDisconnectCallback(Live_OnGamepadDisconnected);
  Gamepad_Poll();
  Dvar_ClearModified(mouse.in_mouse);
}

void IN_ShowCursor(bool show) {
  const int32_t target = show ? 0 : -1;
  int32_t count = ShimCursor_Show(show);
  // The counter may start anywhere; step it towards the target.
  while (count != target) count = ShimCursor_Show(count < target);
}

void IN_SetCursorPos(int32_t x, int32_t y) {
  ShimWindow* window = gameWindow();
  if (!window) return;
  ShimWnd_ClientToScreen(window, &x, &y);
  ShimCursor_SetPos(x, y);
  ShimCursor_GetPos(&mouse.g.lastCursorX, &mouse.g.lastCursorY);
}

void IN_RecenterCursor() {
  ShimWindow* window = gameWindow();
  if (!window) return;
  const ShimRect r = ShimWnd_GetWindowRect(window);
  mouse.g.windowCenterX = (r.left + r.right) / 2;
  mouse.g.windowCenterY = (r.top + r.bottom) / 2;
  ShimCursor_SetPos(mouse.g.windowCenterX, mouse.g.windowCenterY);
  mouse.g.lastCursorX = mouse.g.windowCenterX;
  mouse.g.lastCursorY = mouse.g.windowCenterY;
}

void IN_ClipCursorToClient(bool clip) {
  if (!windowed()) return;
  if (!clip) {
    releaseClip();
    return;
  }
  ShimWindow* window = gameWindow();
  if (!window) return;
  const ShimRect client = ShimWnd_GetClientRect(window);
  ShimRect screen = client;
  ShimWnd_ClientToScreen(window, &screen.left, &screen.top);
  ShimWnd_ClientToScreen(window, &screen.right, &screen.bottom);
  ShimCursor_Clip(&screen);
}

void IN_ClipCursorToWindow(bool clipToClient) {
  if (windowed()) {
    IN_ClipCursorToClient(clipToClient);
    return;
  }
  ShimWindow* window = gameWindow();
  if (!window) return;
  const ShimRect r = ShimWnd_GetWindowRect(window);
  ShimCursor_Clip(&r);
}

void IN_Activate(int32_t active) {
  mouse.g.appActive = active;
  if (!active) {
    if (mouse.g.mouseInitialized && mouse.g.mouseActive) {
      mouse.g.mouseActive = 0;
      releaseClip();
      IN_ShowCursor(true);
    }
    return;
  }
  if (mouse.g.mouseInitialized && inMouseSet() && gameWindowInFront())
    IN_ActivateMouse(1);
  else
    mouse.g.mouseActive = 0;
}

void IN_ActivateMouse(int32_t force) {
  if (!mouse.g.mouseInitialized || !inMouseSet()) return;
  if (!force && mouse.g.mouseActive) return;
  if (!gameWindowInFront()) {
    mouse.g.mouseActive = 0;
    return;
  }
  mouse.g.mouseActive = 1;
  mouse.g.lastCursorX = IN_CURSOR_UNKNOWN;
  if (legacyMenuState() == MENU_STATE_CURSOR_CONFINED) {
    IN_ShowCursor(false);
    IN_ClipCursorToWindow(CIN_IsPlayingOrPending() && displayMode() == DISPLAY_BORDERLESS);
  }
}

void IN_DeactivateMouse() {
  if (!mouse.g.mouseInitialized || !mouse.g.mouseActive) return;
  mouse.g.mouseActive = 0;
  releaseClip();
  IN_ShowCursor(true);
}

bool IN_IsMouseActive() { return mouse.g.mouseActive != 0; }

void IN_ShutdownMouse() { IN_DeactivateMouse(); }

void IN_MouseButtons(int32_t buttonState) {
  if (mouse.g.mouseInitialized) IN_MouseEvent(buttonState);
}

void IN_MouseMove() {
  ShimWindow* window = gameWindow();
  if (!gameWindowInFront()) {
    mouse.g.lastCursorX = IN_CURSOR_UNKNOWN;
    return;
  }
  int32_t x = 0, y = 0;
  ShimCursor_GetPos(&x, &y);
  if (!windowed()) {
    // Full screen: the cursor stays on the window.
    const ShimRect r = ShimWnd_GetWindowRect(window);
    ShimCursor_Clip(&r);
    const int32_t cx = std::clamp(x, r.left, std::max(r.left, r.right - 1));
    const int32_t cy = std::clamp(y, r.top, std::max(r.top, r.bottom - 1));
    if (cx != x || cy != y) {
      x = cx;
      y = cy;
      ShimCursor_SetPos(x, y);
    }
  }
  const bool unknown = mouse.g.lastCursorX == IN_CURSOR_UNKNOWN;
  const int32_t dx = unknown ? 0 : x - mouse.g.lastCursorX;
  const int32_t dy = unknown ? 0 : y - mouse.g.lastCursorY;
  mouse.g.lastCursorX = x;
  mouse.g.lastCursorY = y;
  // The pointer in client pixels, scaled to the client's screen. A
  // minimised window has no size to scale by: the pointer stays as it is.
  int32_t originX = 0, originY = 0;
  ShimWnd_ClientToScreen(window, &originX, &originY);
  int32_t px = x - originX;
  int32_t py = y - originY;
  const ShimRect client = ShimWnd_GetClientRect(window);
  const ClDisplayConfig* display = CL_GetDisplayConfig();
  if (client.right > 0 && client.bottom > 0 && display->width > 0 && display->height > 0) {
    px = static_cast<int32_t>(static_cast<int64_t>(px) * display->width / client.right);
    py = static_cast<int32_t>(static_cast<int64_t>(py) * display->height / client.bottom);
  }
  const bool recentre = CL_MouseEvent(px, py, dx, dy);
  if (recentre && (dx || dy || unknown)) IN_RecenterCursor();
}

namespace {
// "ClickToContinue" is only ever made by a configuration, so most runs have
// no such dvar and a kept lookup would search for it every frame. A miss is
// remembered with the registry's size and generation: dvars are only added
// until a shutdown, so while neither changed the name is still missing. The
// generation is read off a lookup of a dvar the input module registers.
dvar* clickToContinueDvar() {
  static DvarKeptLookup clickToContinue{"ClickToContinue"};
  static DvarKeptLookup anchor{"in_mouse"};
  static int32_t countAtMiss = -1;
  if (!clickToContinue.record && countAtMiss >= 0 && Dvar_FindVarKept(&anchor) &&
      anchor.generation == clickToContinue.generation && Dvar_GetCount() == countAtMiss)
    return nullptr;
  const int32_t count = Dvar_GetCount();
  dvar* record = Dvar_FindVarKept(&clickToContinue);
  countAtMiss = record ? -1 : count;
  return record;
}
}  // namespace

void IN_Frame() {
  // A configuration can ask for a click every frame (unattended runs past
  // "click to continue" screens).
  if (Dvar_GetBool(clickToContinueDvar()) && gameWindow())
    ShimWnd_Post(gameWindow(), SHIM_WM_LBUTTONDOWN, SHIM_MK_LBUTTON, 0);
  if (!mouse.g.mouseInitialized) return;
  if (!mouse.g.appActive) {
    IN_DeactivateMouse();
    return;
  }
  IN_ActivateMouse(0);
  IN_MouseMove();
  // The pad is read only while the game has the focus.
  if (gameWindowInFront()) IN_GamepadFrame();
}
