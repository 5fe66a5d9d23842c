/*
 * Keeps a process-wide table of window classes, windows and messages in one state record behind
 * one lock. Creating a window copies its class's procedure into it. A message then reaches that
 * procedure either directly through ShimWnd_Send, or by ShimWnd_Post, ShimWnd_Peek and
 * ShimWnd_Dispatch, which ends in the same send. Handles are plain pointers, and a send first
 * looks them up in the window list. Procedures run with the lock released, so they may call back
 * into these functions and other threads are not held up.
 */
#include "platform/shim/win32/window.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/shim/win32/clock.h"

struct ShimWindow {
  std::string className;
  std::string title;
  ShimWndProc proc = nullptr;
  uint32_t style = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t showCommand = SHIM_SW_HIDE;
};

namespace {

struct ClassRecord {
  ShimWndProc proc;
  int32_t icon;
  int32_t background;
};

struct WindowState {
  std::recursive_mutex lock;
  std::map<std::string, ClassRecord> classes;
  std::vector<ShimWindow*> windows;
  std::deque<ShimMsg> queue;
  std::map<std::string, uint32_t> registeredMessages;
  std::map<uint32_t, uint32_t> keyCharOverrides;
  // Focus and active are either null or a window in the list; destroying, hiding or minimizing a
  // window must clear them to keep that true.
  ShimWindow* focus = nullptr;
  ShimWindow* active = nullptr;
  bool failNextRegister = false;
  uint32_t displayRequired = 0;
  int32_t desktopWidth = 1920;
  int32_t desktopHeight = 1080;
  uint32_t restoreCount = 0;
  bool haveGamma = false;
  uint16_t gamma[3][256] = {};
  std::map<int32_t, int32_t> metrics;  // what tests set
};
// Never destroyed: a render thread may still present to a window while the
// process's static objects go at exit.
WindowState& g_wnd = *new WindowState;

using Lock = std::lock_guard<std::recursive_mutex>;

// Compares pointer values without reading through them, so a handle already freed can be asked
// about. The caller must hold the lock.
bool isLive(const ShimWindow* w) {
  return w && std::find(g_wnd.windows.begin(), g_wnd.windows.end(), w) != g_wnd.windows.end();
}

uint32_t usKeyChar(uint32_t vk) {
  // Digit and letter key codes equal their upper-case ASCII characters. Keypad codes are shifted
  // down: 0x65 gives '5'. A result of 0 means the key has no character.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;
  if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);  // keypad digits
  switch (vk) {
    case 0x08: return 8;
    case 0x09: return 9;
    case 0x0D: return 13;
    case 0x1B: return 27;
    case 0x20: return ' ';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case 0xBA: return ';';
    case 0xBB: return '=';
    case 0xBC: return ',';
    case 0xBD: return '-';
    case 0xBE: return '.';
    case 0xBF: return '/';
    case 0xC0: return '`';
    case 0xDB: return '[';
    case 0xDC: return '\\';
    case 0xDD: return ']';
    case 0xDE: return '\'';
    default: return 0;
  }
}

}  // namespace

bool ShimWnd_RegisterClass(const ShimWndClass* cls) {
  Lock lk(g_wnd.lock);
  // The flag is used up by the next call whatever its argument, so exactly one registration fails
  // per request.
  if (g_wnd.failNextRegister) {
    g_wnd.failNextRegister = false;
    return false;
  }
  // A second registration under the same name leaves the first record unchanged.
  if (!cls || !cls->name || g_wnd.classes.count(cls->name)) return false;
  g_wnd.classes[cls->name] = {cls->proc, cls->icon, cls->background};
  return true;
}

bool ShimWnd_UnregisterClass(const char* name) {
  Lock lk(g_wnd.lock);
  return g_wnd.classes.erase(name) != 0;
}

bool ShimWnd_IsClassRegistered(const char* name) {
  Lock lk(g_wnd.lock);
  return g_wnd.classes.count(name) != 0;
}

void ShimWnd_FailNextRegister() {
  Lock lk(g_wnd.lock);
  g_wnd.failNextRegister = true;
}

ShimWindow* ShimWnd_Create(const char* className, const char* title, uint32_t style, int32_t x,
                           int32_t y, int32_t width, int32_t height) {
  ShimWindow* w;
  {
    Lock lk(g_wnd.lock);
    auto it = g_wnd.classes.find(className ? className : "");
    if (it == g_wnd.classes.end()) return nullptr;
    w = new ShimWindow;
    w->className = className;
    w->title = title ? title : "";
    // The window holds its own copy of the procedure, so unregistering the class later does not
    // affect windows already made.
    w->proc = it->second.proc;
    w->style = style;
    w->x = x;
    w->y = y;
    w->w = width;
    w->h = height;
    g_wnd.windows.push_back(w);
  }
  // The window must be in the list before this, since ShimWnd_Send ignores windows it cannot find
  // there. The procedure's answer is not looked at, so it cannot veto the creation.
  ShimWnd_Send(w, SHIM_WM_CREATE, 0, 0);
  return w;
}

void ShimWnd_Destroy(ShimWindow* w) {
  {
    Lock lk(g_wnd.lock);
    if (!isLive(w)) return;
  }
  // Sent while the window is still listed, so the procedure gets the message and can still use the
  // handle.
  ShimWnd_Send(w, SHIM_WM_DESTROY, 0, 0);
  Lock lk(g_wnd.lock);
  g_wnd.windows.erase(std::find(g_wnd.windows.begin(), g_wnd.windows.end(), w));
  // Without this a later dispatch would carry a pointer to a freed window. Messages with a null
  // window, such as a pending quit, stay queued.
  g_wnd.queue.erase(std::remove_if(g_wnd.queue.begin(), g_wnd.queue.end(),
                                   [w](const ShimMsg& m) { return m.window == w; }),
                    g_wnd.queue.end());
  if (g_wnd.focus == w) g_wnd.focus = nullptr;
  if (g_wnd.active == w) g_wnd.active = nullptr;
  delete w;
}

bool ShimWnd_IsWindow(const ShimWindow* w) {
  Lock lk(g_wnd.lock);
  return isLive(w);
}
const char* ShimWnd_GetTitle(const ShimWindow* w) { return w ? w->title.c_str() : ""; }
const char* ShimWnd_GetClassName(const ShimWindow* w) { return w ? w->className.c_str() : ""; }
uint32_t ShimWnd_GetStyle(const ShimWindow* w) { return w ? w->style : 0; }
void ShimWnd_SetStyle(ShimWindow* w, uint32_t style) {
  if (w) w->style = style;
}

// Returns a copy of the list, so the caller can walk it while windows come and go, but the copy
// does not keep any window alive.
std::vector<ShimWindow*> ShimWnd_List() {
  Lock lk(g_wnd.lock);
  return g_wnd.windows;
}

void ShimWnd_Show(ShimWindow* w, int32_t cmd) {
  Lock lk(g_wnd.lock);
  if (!isLive(w)) return;
  w->showCommand = cmd;
  // Hiding or minimizing gives up both active and focus, and no other window takes over. Other
  // commands make the window active but leave focus to ShimWnd_SetFocus. No activation or focus
  // message is sent either way.
  if (cmd == SHIM_SW_HIDE || cmd == SHIM_SW_MINIMIZE || cmd == SHIM_SW_SHOWMINIMIZED) {
    if (g_wnd.active == w) g_wnd.active = nullptr;
    if (g_wnd.focus == w) g_wnd.focus = nullptr;
  } else if (cmd != SHIM_SW_SHOWMINIMIZED) {
    g_wnd.active = w;
  }
}
bool ShimWnd_IsVisible(const ShimWindow* w) {
  Lock lk(g_wnd.lock);
  // A minimized window still counts as visible.
  return isLive(w) && w->showCommand != SHIM_SW_HIDE;
}
bool ShimWnd_IsMinimized(const ShimWindow* w) {
  Lock lk(g_wnd.lock);
  return isLive(w) && (w->showCommand == SHIM_SW_MINIMIZE || w->showCommand == SHIM_SW_SHOWMINIMIZED);
}
int32_t ShimWnd_GetShowCommand(const ShimWindow* w) {
  Lock lk(g_wnd.lock);
  return isLive(w) ? w->showCommand : SHIM_SW_HIDE;
}
void ShimWnd_SetFocus(ShimWindow* w) {
  Lock lk(g_wnd.lock);
  // A null or dead handle clears the focus but leaves the active window as it was.
  g_wnd.focus = isLive(w) ? w : nullptr;
  if (g_wnd.focus) g_wnd.active = w;
}
ShimWindow* ShimWnd_GetFocus() {
  Lock lk(g_wnd.lock);
  return g_wnd.focus;
}
ShimWindow* ShimWnd_GetActive() {
  Lock lk(g_wnd.lock);
  return g_wnd.active;
}
void ShimWnd_GetRect(const ShimWindow* w, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  Lock lk(g_wnd.lock);
  bool live = isLive(w);
  if (x) *x = live ? w->x : 0;
  if (y) *y = live ? w->y : 0;
  if (width) *width = live ? w->w : 0;
  if (height) *height = live ? w->h : 0;
}
// Only records the rectangle; no move or size message follows, so a caller that wants one must
// post it.
void ShimWnd_Move(ShimWindow* w, int32_t x, int32_t y, int32_t width, int32_t height) {
  Lock lk(g_wnd.lock);
  if (!isLive(w)) return;
  w->x = x;
  w->y = y;
  w->w = width;
  w->h = height;
}

intptr_t ShimWnd_Send(ShimWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ShimWndProc proc;
  {
    Lock lk(g_wnd.lock);
    if (!isLive(w)) return 0;
    // Copied under the lock and called after it is released, on the sender's own thread.
    proc = w->proc;
  }
  return proc ? proc(w, message, wParam, lParam) : ShimWnd_DefProc(w, message, wParam, lParam);
}

intptr_t ShimWnd_DefProc(ShimWindow*, uint32_t, uintptr_t, intptr_t) { return 0; }

// The window is not checked here; if it is not live when the message is dispatched, ShimWnd_Send
// returns 0.
void ShimWnd_Post(ShimWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Lock lk(g_wnd.lock);
  g_wnd.queue.push_back({w, message, wParam, lParam, ShimClock_Milliseconds()});
}

void ShimWnd_PostQuit(int32_t exitCode) {
  // Quit is an ordinary queue entry, so messages posted earlier come out first. The exit code
  // travels in wParam.
  ShimWnd_Post(nullptr, SHIM_WM_QUIT, static_cast<uintptr_t>(exitCode), 0);
}

// Never waits, and always removes the message it returns.
bool ShimWnd_Peek(ShimMsg* out) {
  Lock lk(g_wnd.lock);
  if (g_wnd.queue.empty()) return false;
  *out = g_wnd.queue.front();
  g_wnd.queue.pop_front();
  return true;
}

void ShimWnd_Translate(const ShimMsg*) {}

intptr_t ShimWnd_Dispatch(const ShimMsg* msg) {
  // Window-less messages end here, so the pump loop has to look for SHIM_WM_QUIT itself.
  if (!msg->window) return 0;
  return ShimWnd_Send(msg->window, msg->message, msg->wParam, msg->lParam);
}

int32_t ShimWnd_QueueLength() {
  Lock lk(g_wnd.lock);
  return static_cast<int32_t>(g_wnd.queue.size());
}

void ShimWnd_ClearQueue() {
  Lock lk(g_wnd.lock);
  g_wnd.queue.clear();
}

uint32_t ShimWnd_RegisterMessage(const char* name) {
  Lock lk(g_wnd.lock);
  auto it = g_wnd.registeredMessages.find(name);
  if (it != g_wnd.registeredMessages.end()) return it->second;
  // The map's size serves as the next number: the first name gets 0xC000, the third 0xC002. This
  // stays unique only because entries are never removed.
  uint32_t n = 0xC000u + static_cast<uint32_t>(g_wnd.registeredMessages.size());
  g_wnd.registeredMessages[name] = n;
  return n;
}

uint32_t ShimWnd_VirtualKeyToChar(uint32_t vk) {
  Lock lk(g_wnd.lock);
  auto it = g_wnd.keyCharOverrides.find(vk);
  // An override wins even when it is 0, which makes the key report no character.
  if (it != g_wnd.keyCharOverrides.end()) return it->second;
  return usKeyChar(vk);
}
void ShimWnd_SetVirtualKeyCharForTest(uint32_t vk, uint32_t ch) {
  Lock lk(g_wnd.lock);
  g_wnd.keyCharOverrides[vk] = ch;
}
void ShimWnd_ClearVirtualKeyCharsForTest() {
  Lock lk(g_wnd.lock);
  g_wnd.keyCharOverrides.clear();
}

void ShimDesktop_GetSize(int32_t* width, int32_t* height) {
  Lock lk(g_wnd.lock);
  *width = g_wnd.desktopWidth;
  *height = g_wnd.desktopHeight;
}
void ShimDesktop_SetSizeForTest(int32_t width, int32_t height) {
  Lock lk(g_wnd.lock);
  g_wnd.desktopWidth = width;
  g_wnd.desktopHeight = height;
}
void ShimDesktop_SetDisplayRequired() {
  Lock lk(g_wnd.lock);
  ++g_wnd.displayRequired;
}
uint32_t ShimDesktop_DisplayRequiredCount() {
  Lock lk(g_wnd.lock);
  return g_wnd.displayRequired;
}
void ShimDesktop_RestoreDisplayMode() {
  Lock lk(g_wnd.lock);
  ++g_wnd.restoreCount;
}
uint32_t ShimDesktop_RestoreCount() {
  Lock lk(g_wnd.lock);
  return g_wnd.restoreCount;
}
void ShimDesktop_SetGammaRamp(const uint16_t ramp[3][256]) {
  Lock lk(g_wnd.lock);
  std::memcpy(g_wnd.gamma, ramp, sizeof(g_wnd.gamma));
  g_wnd.haveGamma = true;
}
bool ShimDesktop_GetGammaRamp(uint16_t ramp[3][256]) {
  Lock lk(g_wnd.lock);
  // The caller's ramp is left untouched until one has been set.
  if (!g_wnd.haveGamma) return false;
  std::memcpy(ramp, g_wnd.gamma, sizeof(g_wnd.gamma));
  return true;
}

int32_t ShimWnd_GetSystemMetrics(int32_t index) {
  Lock lk(g_wnd.lock);
  const auto set = g_wnd.metrics.find(index);
  // A value set by a test hides the desktop size; otherwise later size changes show through.
  if (set != g_wnd.metrics.end()) return set->second;
  if (index == SHIM_SM_CXVIRTUALSCREEN) return g_wnd.desktopWidth;
  if (index == SHIM_SM_CYVIRTUALSCREEN) return g_wnd.desktopHeight;
  return 0;
}
void ShimWnd_SetSystemMetricForTest(int32_t index, int32_t value) {
  Lock lk(g_wnd.lock);
  g_wnd.metrics[index] = value;
}

void ShimWnd_AdjustWindowRect(int32_t rect[4], uint32_t style) {
  // The caption style is two bits and both must be set. With it, {0, 0, 640, 480} becomes {-8,
  // -31, 648, 488}, an outer size of 656 x 519.
  if ((style & SHIM_WS_CAPTION) != SHIM_WS_CAPTION) return;
  rect[0] -= SHIM_WND_FRAME_SIZE;
  rect[1] -= SHIM_WND_FRAME_SIZE + SHIM_WND_CAPTION_SIZE;
  rect[2] += SHIM_WND_FRAME_SIZE;
  rect[3] += SHIM_WND_FRAME_SIZE;
}

void ShimWnd_ResetForTest() {
  Lock lk(g_wnd.lock);
  g_wnd.metrics.clear();
  // Windows are freed without SHIM_WM_DESTROY, so their procedures do not run. Registered message
  // numbers are kept, so numbers callers have stored stay valid.
  for (ShimWindow* w : g_wnd.windows) delete w;
  g_wnd.windows.clear();
  g_wnd.classes.clear();
  g_wnd.queue.clear();
  g_wnd.keyCharOverrides.clear();
  g_wnd.focus = g_wnd.active = nullptr;
  g_wnd.failNextRegister = false;
  g_wnd.displayRequired = 0;
  g_wnd.desktopWidth = 1920;
  g_wnd.desktopHeight = 1080;
  g_wnd.restoreCount = 0;
  g_wnd.haveGamma = false;
}
