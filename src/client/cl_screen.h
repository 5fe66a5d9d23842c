// The screen refresh: a throttle by connection state, the client-game frame
// of a played level, what each state draws, the frame's submission and a
// deferred "removecorpse" request; the pause logic, the controller rumble
// step and the menu blur the view reads.
#pragma once

#include <cstdint>

// The least time between refreshes below state 4, and in states 4 and 5.
inline constexpr int32_t SCR_REFRESH_MSEC_MENUS = 16;
inline constexpr int32_t SCR_REFRESH_MSEC_LOADING = 33;

void SCR_RefreshScreenThrottled();
// The refresh the render thread runs by itself while the main thread is
// held in long work (a level's zone loads): skipped while another refresh
// runs or the main thread's frame is still open, throttled as the common
// frame's refresh is; in the loading state it updates the load progress
// first, then draws the screen through the frame's 2D commands on the
// calling thread.
void R_UpdateLoadingScreen();
void SCR_RefreshScreen(int32_t refreshMode);
void SCR_DrawScreenField(bool worldDrawn);

void CL_TogglePause(int32_t localClientNum);
void CL_CheckPauseMenu(int32_t localClientNum);
bool CL_ShouldPause();
bool CL_ShouldPauseClient(int32_t localClientNum);
bool CL_IsPlayingWithoutMenu();
float CL_GetMenuBlur(int32_t localClientNum);
void CL_UpdateRumble();
// The server game wants a corpse removed: sent after the next submitted
// frame.
void CL_RequestRemoveCorpse();
// The renderer built a 3D scene in this refresh (cleared as each refresh
// begins).
void CL_MarkSceneDrawn(int32_t localClientNum);
bool CL_WasSceneDrawn();
// Test controls: refreshes that passed the throttle, and the throttle's
// last time.
int32_t SCR_GetRefreshCount();
// Loading-screen updates that passed the throttle (any thread).
int32_t SCR_GetLoadingScreenUpdateCount();
void SCR_ResetThrottle();
