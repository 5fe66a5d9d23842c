// A headless stand-in for the Windows window manager: window classes with
// their procedures, windows with a show state and focus, and one message
// queue that any thread may post to and the pumping thread drains. Nothing is
// drawn; tests drive the game window by posting the messages a desktop would.
#pragma once

#include <cstdint>
#include <vector>

struct ShimWindow;  // opaque window handle
using ShimWndProc = intptr_t (*)(ShimWindow* window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam);

// Message numbers (the Windows values).
inline constexpr uint32_t SHIM_WM_CREATE = 0x0001;
inline constexpr uint32_t SHIM_WM_DESTROY = 0x0002;
inline constexpr uint32_t SHIM_WM_MOVE = 0x0003;
inline constexpr uint32_t SHIM_WM_SIZE = 0x0005;
inline constexpr uint32_t SHIM_WM_ACTIVATE = 0x0006;
inline constexpr uint32_t SHIM_WM_SETFOCUS = 0x0007;
inline constexpr uint32_t SHIM_WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t SHIM_WM_CLOSE = 0x0010;
inline constexpr uint32_t SHIM_WM_QUIT = 0x0012;
inline constexpr uint32_t SHIM_WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t SHIM_WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t SHIM_WM_KEYDOWN = 0x0100;
inline constexpr uint32_t SHIM_WM_KEYUP = 0x0101;
inline constexpr uint32_t SHIM_WM_CHAR = 0x0102;
inline constexpr uint32_t SHIM_WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t SHIM_WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t SHIM_WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t SHIM_WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t SHIM_WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t SHIM_WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t SHIM_WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t SHIM_WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t SHIM_WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t SHIM_WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t SHIM_WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t SHIM_WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t SHIM_WM_XBUTTONDOWN = 0x020B;
inline constexpr uint32_t SHIM_WM_XBUTTONUP = 0x020C;
inline constexpr uint32_t SHIM_WM_POWERBROADCAST = 0x0218;
inline constexpr uint32_t SHIM_WM_USER = 0x0400;

inline constexpr uintptr_t SHIM_SC_SCREENSAVE = 0xF140;
inline constexpr uintptr_t SHIM_MK_LBUTTON = 0x01;
inline constexpr uintptr_t SHIM_MK_RBUTTON = 0x02;
inline constexpr uintptr_t SHIM_MK_MBUTTON = 0x10;
inline constexpr uintptr_t SHIM_MK_XBUTTON1 = 0x20;
inline constexpr uintptr_t SHIM_MK_XBUTTON2 = 0x40;
inline constexpr uintptr_t SHIM_PBT_APMQUERYSUSPEND = 0;
inline constexpr uintptr_t SHIM_PBT_APMQUERYSTANDBY = 1;
inline constexpr intptr_t SHIM_BROADCAST_QUERY_DENY = 0x424D5144;
inline constexpr int32_t SHIM_VK_RETURN = 0x0D;

// Show commands.
inline constexpr int32_t SHIM_SW_HIDE = 0;
inline constexpr int32_t SHIM_SW_SHOWNORMAL = 1;
inline constexpr int32_t SHIM_SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SHIM_SW_SHOW = 5;
inline constexpr int32_t SHIM_SW_MINIMIZE = 6;
inline constexpr int32_t SHIM_SW_RESTORE = 9;

struct ShimWndClass {
  const char* name;
  ShimWndProc proc;
  int32_t icon;        // resource number (recorded)
  int32_t background;  // brush or system colour (recorded)
};

// Registers a class; false when the name is taken (or a test asked for a
// failure through ShimWnd_FailNextRegister).
bool ShimWnd_RegisterClass(const ShimWndClass* cls);
bool ShimWnd_UnregisterClass(const char* name);
bool ShimWnd_IsClassRegistered(const char* name);
void ShimWnd_FailNextRegister();

// Creates a hidden window of a registered class and sends it WM_CREATE;
// nullptr for an unknown class.
ShimWindow* ShimWnd_Create(const char* className, const char* title, uint32_t style, int32_t x,
                           int32_t y, int32_t width, int32_t height);
// Sends WM_DESTROY, drops the window's queued messages and frees it.
void ShimWnd_Destroy(ShimWindow* window);
bool ShimWnd_IsWindow(const ShimWindow* window);
const char* ShimWnd_GetTitle(const ShimWindow* window);
const char* ShimWnd_GetClassName(const ShimWindow* window);
uint32_t ShimWnd_GetStyle(const ShimWindow* window);
void ShimWnd_SetStyle(ShimWindow* window, uint32_t style);
// Every live window, oldest first.
std::vector<ShimWindow*> ShimWnd_List();

// Show state, focus and the active (foreground) window.
void ShimWnd_Show(ShimWindow* window, int32_t showCommand);
bool ShimWnd_IsVisible(const ShimWindow* window);
bool ShimWnd_IsMinimized(const ShimWindow* window);
int32_t ShimWnd_GetShowCommand(const ShimWindow* window);
void ShimWnd_SetFocus(ShimWindow* window);
ShimWindow* ShimWnd_GetFocus();
ShimWindow* ShimWnd_GetActive();
void ShimWnd_GetRect(const ShimWindow* window, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void ShimWnd_Move(ShimWindow* window, int32_t x, int32_t y, int32_t w, int32_t h);

// Calls the window's procedure at once (no queue).
intptr_t ShimWnd_Send(ShimWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t ShimWnd_DefProc(ShimWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The queue. Posting stamps the message with ShimClock_Milliseconds.
struct ShimMsg {
  ShimWindow* window;  // nullptr for thread messages such as WM_QUIT
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t time;
};
void ShimWnd_Post(ShimWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void ShimWnd_PostQuit(int32_t exitCode);
// Takes the oldest message; false when the queue is empty.
bool ShimWnd_Peek(ShimMsg* out);
// Nothing to translate: key messages arrive with their WM_CHAR already.
void ShimWnd_Translate(const ShimMsg* msg);
intptr_t ShimWnd_Dispatch(const ShimMsg* msg);
int32_t ShimWnd_QueueLength();
void ShimWnd_ClearQueue();

// RegisterWindowMessage: the same name gives the same number (0xC000 up).
uint32_t ShimWnd_RegisterMessage(const char* name);

// MapVirtualKey(vk, MAPVK_VK_TO_CHAR) of a US keyboard (upper-case letters,
// digits, punctuation); tests can model another layout key by key.
uint32_t ShimWnd_VirtualKeyToChar(uint32_t virtualKey);
void ShimWnd_SetVirtualKeyCharForTest(uint32_t virtualKey, uint32_t ch);
void ShimWnd_ClearVirtualKeyCharsForTest();

// Desktop: the display-required request, the desktop display mode and the
// gamma ramp (all recorded for tests).
// The desktop's size (the monitor the window is on): 1920 x 1080 unless a
// test sets another.
void ShimDesktop_GetSize(int32_t* width, int32_t* height);
void ShimDesktop_SetSizeForTest(int32_t width, int32_t height);
void ShimDesktop_SetDisplayRequired();
uint32_t ShimDesktop_DisplayRequiredCount();
void ShimDesktop_RestoreDisplayMode();
uint32_t ShimDesktop_RestoreCount();
void ShimDesktop_SetGammaRamp(const uint16_t ramp[3][256]);
bool ShimDesktop_GetGammaRamp(uint16_t ramp[3][256]);

// System metrics (the Windows indices): the virtual screen's size (the
// desktop's unless a test sets another) and whether the process runs in a
// remote session (0 unless a test sets 1). Other indices answer 0.
inline constexpr int32_t SHIM_SM_CXVIRTUALSCREEN = 78;
inline constexpr int32_t SHIM_SM_CYVIRTUALSCREEN = 79;
inline constexpr int32_t SHIM_SM_REMOTESESSION = 0x1000;
int32_t ShimWnd_GetSystemMetrics(int32_t index);
void ShimWnd_SetSystemMetricForTest(int32_t index, int32_t value);

// Window styles the frame size depends on, and AdjustWindowRect: grows the
// client rectangle {left, top, right, bottom} to the outer window of that
// style (no menu). A caption (WS_CAPTION) adds a frame of
// SHIM_WND_FRAME_SIZE on every side and SHIM_WND_CAPTION_SIZE above; a
// popup has no frame.
inline constexpr uint32_t SHIM_WS_POPUP = 0x80000000u;
inline constexpr uint32_t SHIM_WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t SHIM_WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t SHIM_WS_SYSMENU = 0x00080000u;
inline constexpr int32_t SHIM_WND_FRAME_SIZE = 8;
inline constexpr int32_t SHIM_WND_CAPTION_SIZE = 23;
void ShimWnd_AdjustWindowRect(int32_t rect[4], uint32_t style);

// Removes every window, class and queued message (tests).
void ShimWnd_ResetForTest();
