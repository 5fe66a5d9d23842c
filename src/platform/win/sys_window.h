// The game window's class and procedure, key translation, the message pump
// and the window state the main loop and the renderer read. On this
// platform the window is the headless one of the shim; tests post to it the
// messages a desktop would send.
#pragma once

#include <cstdint>

struct ShimWindow;

inline constexpr const char* MAIN_WINDOW_CLASS = "Q7";
// The game window's title (the fatal path hides windows by it).
inline constexpr const char* GAME_WINDOW_TITLE = "Corvane\xC2\xAE: Solvaris";
// The window message the mouse wheel driver registers.
inline constexpr const char* WHEEL_MESSAGE_NAME = "MSWHEEL_ROLLMSG";
// The renderer's activation request (wParam its window index, lParam the
// present's sync interval).
inline constexpr uint32_t WM_RENDERER_ACTIVATION = 0x0400;

// Engine key codes this layer produces.
inline constexpr int32_t K_CONSOLE = 126;
inline constexpr int32_t K_MWHEELDOWN = 205;
inline constexpr int32_t K_MWHEELUP = 206;
// Key catcher bits of the client that decide how keypad keys read.
inline constexpr int32_t KEYCATCH_CONSOLE = 0x1;
inline constexpr int32_t KEYCATCH_UI_MASK = 0x50;

// Registers class "Q7" with MainWndProc; failure raises error code 0
// "EXE_ERR_COULDNT_REGISTER_WINDOW".
void Sys_RegisterWindowClass();
intptr_t MainWndProc(ShimWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Virtual key and key data (scan code in bits 16-23, extended flag in bit
// 24 of lParam) to an engine key; 0 for none.
int32_t Sys_MapKey(intptr_t lParam, uintptr_t wParam);

// What the client's input state says about typing (read by Sys_MapKey). The
// client installs the provider; without one nothing is being typed.
struct SysTextInputState {
  int32_t keyCatchers;  // the client's key catcher bits
  bool uiTextEntry;     // the interface has a text field in focus
  bool uiRawKeys;       // the interface wants raw keys even while typing
};
using SysTextInputProvider = SysTextInputState (*)();
void Sys_SetTextInputProvider(SysTextInputProvider provider);

// What the window procedure hands to the client's input layer; the client
// installs it when it starts (until then mouse and activation changes reach
// no one).
struct SysWindowInputHooks {
  void (*initInput)();                     // IN_Init
  void (*activateMouse)(int32_t active);   // IN_ActivateMouse
  void (*deactivateMouse)(int32_t active); // IN_DeactivateMouse
  void (*mouseEvent)(int32_t buttonState); // IN_MouseEvent
  void (*recenterMouse)();                 // IN_RecenterMouse
  void (*clearKeyStates)(int32_t localClientNum);  // CL_ClearKeyStates
};
void Sys_SetWindowInputHooks(const SysWindowInputHooks& hooks);

// What the window procedure and the pump ask of the renderer; the renderer
// installs it when it starts (until then there is no device: a moved window
// tells no one and the device counts as fine).
struct SysWindowRenderHooks {
  void (*windowMoved)();        // R_SelectAdapterForWindowPosition
  void (*lockGfxContext)();     // R_LockGfxContext
  void (*unlockGfxContext)();   // R_UnlockGfxContext
  bool (*checkDeviceState)();   // R_CheckDeviceState
};
void Sys_SetWindowRenderHooks(const SysWindowRenderHooks& hooks);

// Under critical section 19 takes and dispatches every waiting message (the
// quit message runs Com_Quit); answers the renderer's device check.
bool Sys_PumpMessages();
// The fatal path's wait: dispatches messages until the quit message arrives
// (closing the console posts it), sleeping between rounds. Never runs
// Com_Quit.
void Sys_PumpUntilQuitMessage();

// Window state.
ShimWindow* Sys_GetMainWindow();
bool Sys_IsAppInactive();
void Sys_SetAppInactive(bool inactive);
// The renderer takes the activation change at its next present.
bool Sys_TakeActivationChanged();
bool Sys_IsActivationChanged();
bool Sys_IsMouseActive();

// Fatal path: desktop display mode, hiding the game's windows, linear gamma.
void Sys_RestoreDisplay();
// Posts the window system's quit message: the pump then runs Com_Quit.
void Sys_PostQuitMessage();
// The desktop's sticky, toggle and filter key settings (none on this
// platform: recorded so that the calls pair up).
void Sys_SaveAccessibilityKeys();
void Sys_RestoreAccessibilityKeys(bool restoreSaved);
void Sys_CheckOSVersion();
void Sys_CheckGraphicsToolConflict();

// Forgets the window state (tests); the installed hooks stay.
void Sys_ResetWindowForTest();
