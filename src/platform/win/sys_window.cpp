// The game window: class, procedure, key maps, pump and display restore.
#include "platform/win/sys_window.h"

#include <cstdio>
#include <cstring>

#include "core/com_events.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "platform/shim/win32/console.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_threads.h"

namespace {

// Engine key for each virtual key 1..145: {normal, extended}.
struct KeyPair {
  // Code used when bit 24 of lParam, the extended-key flag, is clear.
  uint8_t normal;
  uint8_t extended;
};
// One past the last mapped virtual key, so index 145 is valid; Sys_MapKey checks the range before
// it indexes.
constexpr int32_t VIRTUAL_KEY_LIMIT = 146;

// Built at compile time. Virtual keys not set here stay {0, 0}, and a 0 makes Sys_MapKey fall back
// to the character conversion.
constexpr auto makeVirtualKeyMap() {
  struct Map {
    KeyPair k[VIRTUAL_KEY_LIMIT];
  } m{};
  auto both = [&m](int vk, int code) { m.k[vk] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code)}; };
  auto pair = [&m](int vk, int n, int e) { m.k[vk] = {static_cast<uint8_t>(n), static_cast<uint8_t>(e)}; };
  both(1, 200); both(2, 201); both(4, 202); both(5, 203); both(6, 204);
  // Virtual key 13 is shared by both Enter keys: the main one gives 13, the keypad one, which is
  // extended, gives 191.
  both(8, 127); both(9, 9); pair(12, 186, 0); pair(13, 13, 191);
  both(16, 160); both(17, 159); both(18, 158); both(19, 153); both(20, 151);
  both(27, 27); both(32, 32);
  // Without the extended flag these come from the keypad with Num Lock off, so they share the
  // keypad digits' codes: Page Up (33) gives 184 there, as keypad 9 (105) does, and 164 from the
  // separate key.
  pair(33, 184, 164); pair(34, 190, 163); pair(35, 188, 166); pair(36, 182, 165);
  pair(37, 185, 156); pair(38, 183, 154); pair(39, 187, 157); pair(40, 189, 155);
  pair(45, 192, 161); pair(46, 193, 162);
  for (int vk = 48; vk <= 57; ++vk) both(vk, vk);
  // Letters are queued as lower-case ASCII whatever the Shift state: 65 becomes 97.
  for (int vk = 65; vk <= 90; ++vk) pair(vk, vk + 32, vk);
  both(96, 192); both(97, 188); both(98, 189); both(99, 190); both(100, 185);
  both(101, 186); both(102, 187); both(103, 182); both(104, 183); both(105, 184);
  both(106, 198); both(107, 196); both(109, 195); both(110, 193); both(111, 194);
  for (int vk = 112; vk <= 123; ++vk) both(vk, 167 + (vk - 112));
  both(144, 197);
  return m;
}
constexpr auto VIRTUAL_KEY_MAP = makeVirtualKeyMap();

// Characters of the system's 8-bit mapping above 127 that have engine keys.
constexpr struct {
  uint8_t ch;
  uint8_t key;
} HIGH_CHAR_MAP[20] = {
    {181, 128}, {191, 129}, {223, 130}, {224, 131}, {225, 132}, {228, 133}, {229, 134},
    {230, 135}, {231, 136}, {232, 137}, {233, 138}, {236, 139}, {241, 140}, {242, 141},
    {243, 142}, {246, 143}, {248, 144}, {249, 145}, {250, 146}, {252, 147},
};

// The key left of "1" on every layout.
constexpr uint32_t CONSOLE_SCAN_CODE = 0x29;

struct WindowState {
  ShimWindow* mainWindow = nullptr;
  int32_t appInactive = 0;
  // Stays set until Sys_TakeActivationChanged clears it, so several activation messages between
  // two takes count as one.
  int32_t activationChanged = 0;
  int32_t mouseActive = 0;
  // 0 until WM_CREATE registers the message; MainWndProc tests for 0 first, or a message numbered
  // 0 would pass for a wheel turn.
  uint32_t wheelMessage = 0;
  SysTextInputProvider textInput = nullptr;
  bool accessibilitySaved = false;
};
WindowState g_win;

// Kept apart from g_win, so Sys_ResetWindowForTest leaves the installed hooks in place.
struct WindowHooks {
  SysWindowInputHooks input;
  SysWindowRenderHooks render;
};
WindowHooks g_hooks;

// A hook that is not installed is skipped, so messages can be handled before the input and render
// sides have set theirs.
template <typename Fn, typename... Args>
void callHook(Fn fn, Args... args) {
  if (fn) fn(args...);
}

// Decides whether keypad digits act as text. Raw-key mode wins over everything; UI text entry
// comes next. The console counts only when it is the sole key catcher, since the last test is for
// equality and not for a bit.
bool isTyping() {
  if (!g_win.textInput) return false;
  const SysTextInputState s = g_win.textInput();
  if (s.uiRawKeys) return false;
  if ((s.keyCatchers & KEYCATCH_UI_MASK) && s.uiTextEntry) return true;
  return s.keyCatchers == KEYCATCH_CONSOLE;
}

// Stamps the event with the time the pump stored from the message, not the time of handling, so a
// late pump does not shift input times.
void queueKey(int32_t key, bool down) {
  Sys_QueEvent(Sys_GetInputMessageTime(), SE_KEY, key, down ? 1 : 0, 0, nullptr);
}

// Queues one press and release per message however large the delta is, because a wheel has no
// release of its own. A delta of 0 counts as down.
void queueWheel(intptr_t delta) {
  const int32_t key = delta < 1 ? K_MWHEELDOWN : K_MWHEELUP;
  queueKey(key, true);
  queueKey(key, false);
}

// Turns the held-button flags into the engine's bit set: left and the first extra button together
// give 1 | 8 = 9.
int32_t mouseButtons(uintptr_t wParam) {
  int32_t state = 0;
  if (wParam & SHIM_MK_LBUTTON) state |= 1;
  if (wParam & SHIM_MK_RBUTTON) state |= 2;
  if (wParam & SHIM_MK_MBUTTON) state |= 4;
  if (wParam & SHIM_MK_XBUTTON1) state |= 8;
  if (wParam & SHIM_MK_XBUTTON2) state |= 16;
  return state;
}

void onMove(intptr_t lParam) {
  if (Dvar_GetIntByName("r_displayMode") != 0) {
    // The headless window has no frame, so the frame offset of a 1x1
    // client rectangle is zero.
    const int32_t frameX = 0, frameY = 0;
    // The signed 16-bit cast keeps positions left of or above the primary monitor negative: a low
    // word of 0xFFF6 is -10, not 65526.
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF) + frameX;
    const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF) + frameY;
    Dvar_SetIntByName("vid_xpos", x);
    Dvar_SetIntByName("vid_ypos", y);
    // The window is already at this position, so the stored values must not look like a pending
    // change.
    if (dvar* d = Dvar_FindVar("vid_xpos")) Dvar_ClearModified(d);
    if (dvar* d = Dvar_FindVar("vid_ypos")) Dvar_ClearModified(d);
    if (g_win.mouseActive) callHook(g_hooks.input.activateMouse, 1);
    callHook(g_hooks.render.windowMoved);
  } else {
    callHook(g_hooks.input.deactivateMouse, 0);
  }
}

void onDisplayChange(ShimWindow* window) {
  int32_t mw = 0, mh = 0;
  ShimDesktop_GetSize(&mw, &mh);
  int32_t x, y, w, h;
  ShimWnd_GetRect(window, &x, &y, &w, &h);
  // Only a window exactly as large as the desktop is pinned to the origin; a smaller one stays
  // where the user put it.
  if (w == mw && h == mh) ShimWnd_Move(window, 0, 0, w, h);
  callHook(g_hooks.input.recenterMouse);
}

// Brings window, input and activity state into line with the current focus. WM_ACTIVATE only
// raises a flag; this work runs when WM_RENDERER_ACTIVATION arrives.
void onActivationRequest(ShimWindow* window) {
  // Held across the visibility test and the minimize or restore. Nothing may return before the
  // unlock below, and the two hooks have to be installed together.
  callHook(g_hooks.render.lockGfxContext);
  ShimWindow* target = g_win.mainWindow ? g_win.mainWindow : window;
  const bool visible = ShimWnd_IsVisible(target) && !ShimWnd_IsMinimized(target);
  const bool focused = ShimWnd_GetFocus() == target;
  bool nowVisible = visible;
  if (Dvar_GetIntByName("r_displayMode") == 0) {
    // Full screen: give the desktop back while the focus is elsewhere, take
    // it again when the focus returns. Switching the swap chain and the
    // present belong to the renderer's side of this request.
    if (!focused) {
      ShimWnd_Show(target, SHIM_SW_MINIMIZE);
      nowVisible = false;
    } else {
      ShimWnd_Show(target, SHIM_SW_RESTORE);
      nowVisible = true;
    }
  }
  callHook(g_hooks.render.unlockGfxContext);
  // In a window, losing the focus alone does not make the game inactive: only hiding or minimizing
  // does. In full screen, losing the focus minimizes and so does.
  g_win.appInactive = nowVisible ? 0 : 1;
  // Keys released while another window has the focus send no key-up here, so held states are
  // dropped before the mouse is switched.
  callHook(g_hooks.input.clearKeyStates, 0);
  // The focus is read again because showing or minimizing the window may have moved it.
  g_win.mouseActive = (ShimWnd_GetFocus() == target && nowVisible) ? 1 : 0;
  callHook(g_hooks.input.activateMouse, g_win.mouseActive);
}

}  // namespace

void Sys_RegisterWindowClass() {
  const ShimWndClass cls{MAIN_WINDOW_CLASS, MainWndProc, 2, 0};
  if (!ShimWnd_RegisterClass(&cls)) Com_Error(ERR_FATAL, "EXE_ERR_COULDNT_REGISTER_WINDOW");
}

// Runs inside ShimWnd_Dispatch, called by the pump loops. A case that breaks goes on to the
// default procedure; one that returns keeps the message from it.
intptr_t MainWndProc(ShimWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ShimDesktop_SetDisplayRequired();
  // Tested ahead of the switch because the number is known only at run time. This message carries
  // the delta as the whole wParam, while WM_MOUSEWHEEL has it in the high word.
  if (g_win.wheelMessage != 0 && message == g_win.wheelMessage) {
    queueWheel(static_cast<intptr_t>(wParam));
    return ShimWnd_DefProc(window, message, wParam, lParam);
  }
  switch (message) {
    case SHIM_WM_CREATE:
      // Set during creation, so messages that follow already find the window.
      g_win.mainWindow = window;
      Dvar_RegisterBool("r_autopriority", false, 0x1);
      g_win.wheelMessage = ShimWnd_RegisterMessage(WHEEL_MESSAGE_NAME);
      break;
    case SHIM_WM_DESTROY:
      // The destruction of some other window of this class must not clear the main one.
      if (g_win.mainWindow == window) g_win.mainWindow = nullptr;
      break;
    case SHIM_WM_MOVE:
      onMove(lParam);
      break;
    case SHIM_WM_ACTIVATE:
    case SHIM_WM_ACTIVATEAPP:
      g_win.activationChanged = 1;
      break;
    case SHIM_WM_SETFOCUS:
      if (Dvar_GetBoolByName("r_autopriority")) {
        ShimProcess_SetPriorityClass(Dvar_GetBoolByName("r_elevatedPriority") ? SHIM_PRIORITY_CLASS_HIGH
                                                                               : SHIM_PRIORITY_CLASS_NORMAL);
        return 0;
      }
      break;
    case SHIM_WM_KILLFOCUS:
      if (Dvar_GetBoolByName("r_autopriority")) {
        ShimProcess_SetPriorityClass(SHIM_PRIORITY_CLASS_IDLE);
        return 0;
      }
      break;
    case SHIM_WM_CLOSE:
      // Returning 0 keeps the default procedure from destroying the window; closing only asks for
      // a quit.
      Sys_RequestQuit();
      return 0;
    case SHIM_WM_DISPLAYCHANGE:
      onDisplayChange(window);
      break;
    case SHIM_WM_KEYDOWN:
    case SHIM_WM_SYSKEYDOWN: {
      // Alt+Enter is swallowed on the press and queues no key.
      if (message == SHIM_WM_SYSKEYDOWN && wParam == SHIM_VK_RETURN) return 0;
      const int32_t key = Sys_MapKey(lParam, wParam);
      if (key) queueKey(key, true);
      return 0;
    }
    case SHIM_WM_KEYUP:
    case SHIM_WM_SYSKEYUP: {
      const int32_t key = Sys_MapKey(lParam, wParam);
      if (key) queueKey(key, false);
      return 0;
    }
    case SHIM_WM_CHAR:
      Sys_QueEvent(Sys_GetInputMessageTime(), SE_CHAR, static_cast<int32_t>(wParam), 0, 0, nullptr);
      break;
    case SHIM_WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before the
      // compare. Returning 0 stops the screen saver.
      if ((wParam & 0xFFF0) == SHIM_SC_SCREENSAVE) return 0;
      break;
    case SHIM_WM_MOUSEMOVE:
    case SHIM_WM_LBUTTONDOWN:
    case SHIM_WM_LBUTTONUP:
    case SHIM_WM_RBUTTONDOWN:
    case SHIM_WM_RBUTTONUP:
    case SHIM_WM_MBUTTONDOWN:
    case SHIM_WM_MBUTTONUP:
    case SHIM_WM_XBUTTONDOWN:
    case SHIM_WM_XBUTTONUP:
      callHook(g_hooks.input.mouseEvent, mouseButtons(wParam));
      break;
    case SHIM_WM_MOUSEWHEEL:
      // The high word is signed: one notch back arrives as 0xFF88, which is -120 and queues a
      // wheel-down.
      queueWheel(static_cast<int16_t>((wParam >> 16) & 0xFFFF));
      break;
    case SHIM_WM_POWERBROADCAST:
      if (wParam == SHIM_PBT_APMQUERYSUSPEND || wParam == SHIM_PBT_APMQUERYSTANDBY)
        return SHIM_BROADCAST_QUERY_DENY;
      break;
    case WM_RENDERER_ACTIVATION:
      onActivationRequest(window);
      break;
    default:
      break;
  }
  return ShimWnd_DefProc(window, message, wParam, lParam);
}

// Gives the engine key for a key message, or 0 for none, which the callers do not queue. The scan
// code is tried first, then the virtual key table, then the character the key produces.
int32_t Sys_MapKey(intptr_t lParam, uintptr_t wParam) {
  // Bits 16 to 23 hold the scan code, which names the key's place and not its letter, so this test
  // must precede the layout-dependent lookups.
  if (((lParam >> 16) & 0xFF) == CONSOLE_SCAN_CODE) return K_CONSOLE;
  if (wParam >= 1 && wParam < VIRTUAL_KEY_LIMIT) {
    const bool extended = (lParam >> 24) & 1;
    int32_t code = extended ? VIRTUAL_KEY_MAP.k[wParam].extended : VIRTUAL_KEY_MAP.k[wParam].normal;
    // Keypad digits and the keypad point type characters while text is
    // being entered.
    const bool keypadText = (wParam >= 96 && wParam <= 105) || wParam == 110;
    // A code of 0 skips the return below and lets the character conversion supply the key.
    if (keypadText && !extended && isTyping()) code = 0;
    if (code) return code;
  }
  // The mask drops flags above the low byte, such as the dead-key mark.
  const int32_t ch = static_cast<int32_t>(ShimWnd_VirtualKeyToChar(static_cast<uint32_t>(wParam)) & 0xFF);
  if (ch < 128) return ch;
  // For example character 228 gives key 133; a character missing from the table is returned
  // unchanged.
  for (const auto& e : HIGH_CHAR_MAP)
    if (e.ch == ch) return e.key;
  return ch;
}

void Sys_SetTextInputProvider(SysTextInputProvider provider) { g_win.textInput = provider; }

namespace {
const HookRecordRegistration SYS_SET_TEXT_INPUT_PROVIDER_RECORD{
    "Sys_SetTextInputProvider", [] { return hookRecord(&g_win.textInput); },
    HOOK_POINTER(decltype(g_win.textInput), provider, HOOK_USE_NEEDED)};
}  // namespace
// Replaces the whole set, so a member left null in the new one switches that hook off.
void Sys_SetWindowInputHooks(const SysWindowInputHooks& hooks) { g_hooks.input = hooks; }
void Sys_SetWindowRenderHooks(const SysWindowRenderHooks& hooks) { g_hooks.render = hooks; }

namespace {
const HookRecordRegistration SYS_WINDOW_INPUT_HOOKS_RECORD{
    "SysWindowInputHooks", [] { return hookRecord(&g_hooks.input); },
    HOOK_MEMBERS(SysWindowInputHooks,
                 HOOK_NEEDED(initInput),
                 HOOK_NEEDED(activateMouse),
                 HOOK_NEEDED(deactivateMouse),
                 HOOK_NEEDED(mouseEvent),
                 HOOK_NEEDED(recenterMouse),
                 HOOK_NEEDED(clearKeyStates))};
const HookRecordRegistration SYS_WINDOW_RENDER_HOOKS_RECORD{
    "SysWindowRenderHooks", [] { return hookRecord(&g_hooks.render); },
    HOOK_MEMBERS(SysWindowRenderHooks,
                 HOOK_NEEDED(windowMoved),
                 HOOK_NEEDED(lockGfxContext),
                 HOOK_NEEDED(unlockGfxContext),
                 HOOK_NEEDED(checkDeviceState))};
}  // namespace

// Drains the message queue, with the event queue's section held while the handlers run. The result
// is the renderer's device check, or true when no such hook is installed.
bool Sys_PumpMessages() {
  Sys_EnterCriticalSection(CRITSECT_SYS_EVENT_QUEUE);
  // The console window's close (end of input) is one of the messages.
  Sys_CheckConsoleClosed();
  ShimMsg msg;
  while (ShimWnd_Peek(&msg)) {
    if (msg.message == SHIM_WM_QUIT) {
      // Given back first, so that the quit path does not run with the section held.
      Sys_LeaveCriticalSection(CRITSECT_SYS_EVENT_QUEUE);
      Com_Quit();
    }
    // Must come before the dispatch, since the handlers read this time for the events they queue.
    Sys_SetInputMessageTime(msg.time);
    // Turns key presses into WM_CHAR messages, which a later turn of this loop picks up.
    ShimWnd_Translate(&msg);
    ShimWnd_Dispatch(&msg);
  }
  Sys_LeaveCriticalSection(CRITSECT_SYS_EVENT_QUEUE);
  return !g_hooks.render.checkDeviceState || g_hooks.render.checkDeviceState();
}

// Unlike Sys_PumpMessages it returns on the quit message instead of quitting, takes no critical
// section, and does not translate, so key presses produce no WM_CHAR here.
void Sys_PumpUntilQuitMessage() {
  for (;;) {
    Sys_CheckConsoleClosed();
    ShimMsg msg;
    while (ShimWnd_Peek(&msg)) {
      if (msg.message == SHIM_WM_QUIT) return;
      Sys_SetInputMessageTime(msg.time);
      ShimWnd_Dispatch(&msg);
    }
    ShimClock_Sleep(10);
  }
}

ShimWindow* Sys_GetMainWindow() { return g_win.mainWindow; }
bool Sys_IsAppInactive() { return g_win.appInactive != 0; }
void Sys_SetAppInactive(bool inactive) { g_win.appInactive = inactive ? 1 : 0; }
bool Sys_TakeActivationChanged() {
  const bool was = g_win.activationChanged != 0;
  g_win.activationChanged = 0;
  return was;
}
bool Sys_IsActivationChanged() { return g_win.activationChanged != 0; }
bool Sys_IsMouseActive() { return g_win.mouseActive != 0; }

void Sys_RestoreDisplay() {
  ShimDesktop_RestoreDisplayMode();
  int32_t hidden = 0;
  for (ShimWindow* w : ShimWnd_List()) {
    if (!ShimWnd_IsVisible(w)) continue;
    const char* title = ShimWnd_GetTitle(w);
    // Untitled windows are hidden along with the game's; a window with any other title is left
    // alone.
    if (title[0] && std::strcmp(title, GAME_WINDOW_TITLE) != 0) continue;
    // At most four windows are hidden; each further match prints the error and stays visible.
    if (hidden == 4) {
      std::fputs("ERROR: Too many game windows to hide.\n", stderr);
      continue;
    }
    ++hidden;
    ShimWnd_Show(w, SHIM_SW_HIDE);
  }
  // Linear ramp over the full 16-bit range: 0 gives 0, 128 gives 32896 and 255 gives 65535.
  uint16_t ramp[3][256];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) ramp[c][i] = static_cast<uint16_t>(i * 257);
  ShimDesktop_SetGammaRamp(ramp);
}

void Sys_SaveAccessibilityKeys() { g_win.accessibilitySaved = true; }
void Sys_RestoreAccessibilityKeys(bool restoreSaved) {
  // No desktop shortcuts to switch off here; nothing to write back.
  (void)restoreSaved;
}

// Looks at no version: it drops any earlier quit request, then starts input through the hook.
void Sys_CheckOSVersion() {
  Sys_ClearQuitRequest();
  callHook(g_hooks.input.initInput);
}

void Sys_CheckGraphicsToolConflict() {
  // The conflict needs the Steam overlay's libraries, which this platform
  // never loads, so there is nothing to refuse.
}

void Sys_ResetWindowForTest() {
  // The text input provider is carried over the reset because it is installed once from outside,
  // not by a window message.
  SysTextInputProvider keep = g_win.textInput;
  g_win = WindowState{};
  g_win.textInput = keep;
}

// Ends either pump loop: Sys_PumpMessages calls Com_Quit on the message, Sys_PumpUntilQuitMessage
// returns.
void Sys_PostQuitMessage() { ShimWnd_PostQuit(0); }
