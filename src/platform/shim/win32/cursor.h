// A headless stand-in for the desktop's mouse cursor and the window
// geometry the cursor calls use: the cursor's display counter, its screen
// position and clip rectangle, a window's client rectangle (the headless
// window has no frame, so it is the window's own size; a minimised window
// has none) and the client-to-screen conversion. Tests move the cursor as a
// user would and read where the engine put it.
#pragma once

#include <cstdint>

struct ShimWindow;

struct ShimRect {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};

// ShowCursor: raises (show) or lowers the display counter and returns it;
// the cursor is drawn while the counter is 0 or more. It starts at 0.
int32_t ShimCursor_Show(bool show);
int32_t ShimCursor_GetShowCount();
// GetCursorPos / SetCursorPos in screen pixels; a position set or moved to
// outside the clip rectangle is held at its edge.
void ShimCursor_GetPos(int32_t* x, int32_t* y);
void ShimCursor_SetPos(int32_t x, int32_t y);
// ClipCursor: null releases the clip.
void ShimCursor_Clip(const ShimRect* rect);
// False (and out untouched) while the cursor is free.
bool ShimCursor_GetClip(ShimRect* out);
// GetClientRect (origin 0, 0) and GetWindowRect (screen position).
ShimRect ShimWnd_GetClientRect(const ShimWindow* window);
ShimRect ShimWnd_GetWindowRect(const ShimWindow* window);
// ClientToScreen.
void ShimWnd_ClientToScreen(const ShimWindow* window, int32_t* x, int32_t* y);
// GetForegroundWindow: the active window.
ShimWindow* ShimWnd_GetForeground();

// Counter 0, position (0, 0), no clip (tests).
void ShimCursor_ResetForTest();
