// Small client-game pieces beside the HUD: the centre print (a timed line
// in the middle of the screen, owner draw 90), the frame-time statistics
// the renderer's frame alternation reads, and the mech suit's value blend.
// Main thread.
#pragma once

#include <cstdint>

struct CgOwnerDrawArgs;

inline constexpr int32_t CG_CENTER_PRINT_CHARS = 1023;

// Keeps at most CG_CENTER_PRINT_CHARS characters of the (already
// localized) text and restarts the fade from startTime (server time).
void CG_SetCenterPrint(int32_t localClientNum, const char* text, int32_t startTime);
// The text shown now ("" for none) and its start (0: nothing shown).
const char* CG_GetCenterPrintText(int32_t localClientNum);
int32_t CG_GetCenterPrintStart(int32_t localClientNum);
void CG_ClearCenterPrint(int32_t localClientNum);
// Owner draw 90: the text centred on the item's x, faded out over the last
// 100 ms of "cg_centertime" seconds; once over, the start is cleared.
void CG_DrawCenterPrint(const CgOwnerDrawArgs& a);

// The last 32 frame durations (microseconds since the previous call).
inline constexpr int32_t CG_FRAME_TIME_RING = 32;
void CG_RecordFrameTime();
// The same with the clock's reading given (tests).
void CG_RecordFrameTimeAt(uint64_t nowUs);
void CG_ResetFrameTimes();
// Samples recorded since the last reset.
uint32_t CG_GetFrameTimeSampleCount();
// Frames per second by the 17th smallest duration; 0 while that entry is
// still an unrecorded 0 (fewer than 16 frames recorded).
uint32_t CG_GetFrameRateMedian();
// The mean absolute deviation of the durations in ms, rounded.
uint32_t CG_GetFrameTimeJitter();
// Hands the two statistics to the renderer (null: its defaults again).
void CG_InstallFrameRateStats(bool install);

// While the player slides: the slide loop of his slide surface every frame
// and, once, the looping rumble "slide_loop" while his slide state's bit 0
// is clear; when the slide ends that rumble stops. The frame's step is
// CG_UpdateSlideLoopSound.
inline constexpr char CG_SLIDE_RUMBLE[] = "slide_loop";
void CG_UpdateSlideFeedback(int32_t localClientNum);
void CG_ResetSlideFeedback(int32_t localClientNum);

// The 3D pass of the client game's effect step (CG_EffectsPass, before the
// effects' update passes are queued, so that what these add is drawn this
// frame): first the local-entity pass (expired tracers freed, the others
// flown and drawn, the beams' lasers drawn), then the HUD of the 3D view
// (the entities' head icons, then the hud elements placed in the world as
// world sprites).
void CG_RunLocalEntities(int32_t localClientNum);
void CG_DrawHudIn3DPass(int32_t localClientNum);
// Empties the frame's grenade indicator records; run at the start of every
// client-game frame, so a frame whose game time stood still (a pause) does
// not add the same grenades a second time.
void CG_ClearGrenadeIndicators(int32_t localClientNum);

// In a co-op game: the client's connection state is 2; otherwise its number
// is below the number of local clients. Without a client shell no local
// client plays. The form without a number asks of local client 0.
bool CG_IsLocalClientActive(int32_t localClientNum);

// Another source: the current values times scale; the same source: the
// blend from the previous values by fraction, times scale.
struct CgMechValues {
  int32_t source;
  float values[3];
};
void CG_BlendMechValues(const CgMechValues* current, const CgMechValues* previous, float fraction, float scale,
                        float* a, float* b, float* c);
