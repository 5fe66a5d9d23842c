/*
 * Keeps one global cursor state behind one lock and works out window rectangles from what the
 * window calls report. Setting a position and changing the clip both end in the same clamp, so a
 * stored position never stays outside a clip that has an area. The window functions touch none of
 * that state and take no lock here.
 */
#include "platform/shim/win32/cursor.h"

#include <algorithm>
#include <mutex>

#include "platform/shim/win32/window.h"

namespace {

struct CursorState {
  std::mutex lock;
  int32_t showCount = 0;
  int32_t x = 0, y = 0;
  bool clipped = false;
  ShimRect clip{};
};
CursorState g_cursor;

using Lock = std::lock_guard<std::mutex>;

// The caller holds the lock, which is not recursive.
void holdInsideClip() {
  if (!g_cursor.clipped) return;
  // The right edge is exclusive: a clip from 10 to 20 holds x to 10..19. For an empty one, 10 to
  // 10, the inner max raises the upper bound from 9 to 10, because std::clamp needs bounds in
  // order.
  g_cursor.x = std::clamp(g_cursor.x, g_cursor.clip.left, std::max(g_cursor.clip.left, g_cursor.clip.right - 1));
  g_cursor.y = std::clamp(g_cursor.y, g_cursor.clip.top, std::max(g_cursor.clip.top, g_cursor.clip.bottom - 1));
}

}  // namespace

int32_t ShimCursor_Show(bool show) {
  Lock lk(g_cursor.lock);
  g_cursor.showCount += show ? 1 : -1;
  return g_cursor.showCount;
}

int32_t ShimCursor_GetShowCount() {
  Lock lk(g_cursor.lock);
  return g_cursor.showCount;
}

void ShimCursor_GetPos(int32_t* x, int32_t* y) {
  Lock lk(g_cursor.lock);
  if (x) *x = g_cursor.x;
  if (y) *y = g_cursor.y;
}

void ShimCursor_SetPos(int32_t x, int32_t y) {
  Lock lk(g_cursor.lock);
  g_cursor.x = x;
  g_cursor.y = y;
  holdInsideClip();
}

void ShimCursor_Clip(const ShimRect* rect) {
  Lock lk(g_cursor.lock);
  g_cursor.clipped = rect != nullptr;
  if (rect) g_cursor.clip = *rect;
  // A new clip pulls the cursor in at once; releasing one leaves it where it is.
  holdInsideClip();
}

bool ShimCursor_GetClip(ShimRect* out) {
  Lock lk(g_cursor.lock);
  if (!g_cursor.clipped) return false;
  if (out) *out = g_cursor.clip;
  return true;
}

ShimRect ShimWnd_GetClientRect(const ShimWindow* window) {
  if (!ShimWnd_IsWindow(window) || ShimWnd_IsMinimized(window)) return ShimRect{};
  int32_t w = 0, h = 0;
  ShimWnd_GetRect(window, nullptr, nullptr, &w, &h);
  return ShimRect{0, 0, std::max(w, 0), std::max(h, 0)};
}

ShimRect ShimWnd_GetWindowRect(const ShimWindow* window) {
  int32_t x = 0, y = 0, w = 0, h = 0;
  ShimWnd_GetRect(window, &x, &y, &w, &h);
  return ShimRect{x, y, x + std::max(w, 0), y + std::max(h, 0)};
}

void ShimWnd_ClientToScreen(const ShimWindow* window, int32_t* x, int32_t* y) {
  int32_t left = 0, top = 0;
  ShimWnd_GetRect(window, &left, &top, nullptr, nullptr);
  // Converted in place: with the window's left at 100, 5 becomes 105.
  if (x) *x += left;
  if (y) *y += top;
}

ShimWindow* ShimWnd_GetForeground() { return ShimWnd_GetActive(); }

void ShimCursor_ResetForTest() {
  Lock lk(g_cursor.lock);
  g_cursor.showCount = 0;
  g_cursor.x = g_cursor.y = 0;
  g_cursor.clipped = false;
  g_cursor.clip = ShimRect{};
}
