// Slide: a sprinting player on the ground who presses the slide button
// drops into a slide. He keeps his speed (at most SLIDE_MAX_SPEED) along his
// view direction with no friction for a time worked out from the room
// ahead, his eye is lowered, and at the end he eases out into a crouch, a
// stand or prone. A power slide (allowed by scripts) starts the same way
// with SLIDE_POWER_SCALE times the speed.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;

// slideFlags. POWER_ALLOWED is set and cleared by a script method and is
// the only bit a slide's end keeps; WEAPON_ANIM belongs to the weapon state
// machine.
inline constexpr uint8_t SLIDE_FLAG_EASING_OUT = 0x1;
inline constexpr uint8_t SLIDE_FLAG_SIDE_LEFT = 0x2;
inline constexpr uint8_t SLIDE_FLAG_SIDE_RIGHT = 0x4;
inline constexpr uint8_t SLIDE_FLAG_SHORT = 0x8;
inline constexpr uint8_t SLIDE_FLAG_CLEAR_AHEAD = 0x10;
inline constexpr uint8_t SLIDE_FLAG_WEAPON_ANIM = 0x20;
inline constexpr uint8_t SLIDE_FLAG_POWER_ALLOWED = 0x40;
inline constexpr uint8_t SLIDE_FLAG_POWER = 0x80;

inline constexpr float SLIDE_MAX_SPEED = 300.0f;
inline constexpr float SLIDE_POWER_SCALE = 1.3f;
// A power slide runs this much longer.
inline constexpr int32_t SLIDE_POWER_EXTRA_MS = 50;
// Fast enough to slide: this speed along the view.
inline constexpr float SLIDE_MIN_SPEED = 150.0f;
// A new slide needs this long since the last one's free part ended, and a
// sprint that started at least SLIDE_SPRINT_MS ago; a power slide needs
// SLIDE_POWER_REPEAT_MS since the last power slide.
inline constexpr int32_t SLIDE_REPEAT_MS = 1200;
inline constexpr int32_t SLIDE_SPRINT_MS = 200;
inline constexpr int32_t SLIDE_POWER_REPEAT_MS = 1000;
// The first part of a slide and the first SLIDE_INPUT_MS after it take the
// side input as committed; a stop request cuts the free part to this.
inline constexpr int32_t SLIDE_INPUT_MS = 150;
inline constexpr int32_t SLIDE_SIDE_THRESHOLD = 30;
// The ease-out: its length (shorter when the player sprints on), and the
// friction it ramps up to (less on a clear path).
inline constexpr int32_t SLIDE_EASE_OUT_MS = 350;
inline constexpr int32_t SLIDE_EASE_OUT_SPRINT_MS = 180;
inline constexpr float SLIDE_EASE_FRICTION = 1.7f;
// Slides shorter than this are short (no prone at the end).
inline constexpr int32_t SLIDE_SHORT_MS = 325;
// The eye height while the slide runs.
inline constexpr int32_t SLIDE_VIEW_HEIGHT = 32;

struct SlideDvars {
  dvar* slide_enable;
  dvar* slide_skip_hold;  // registered for content; movement does not read it
};
// Null until Slide_RegisterDvars has run.
extern SlideDvars slide_dvars;

void Slide_RegisterDvars();

// Once per command: the side and backward input, a new (power) slide and
// the update; true when the slide ended during this command.
bool Slide_Check(Pmove* pm, PmoveLocals* pml);
// The free part runs: slides are on, the player slides and slideTime is
// still ahead.
bool Slide_IsActive(const Pmove* pm);
// The ground friction factor while sliding: none in the free part, then
// ramping up over the ease-out (whose end ends the slide).
float Slide_GetFrictionScale(Pmove* pm, PlayerState* ps);
// The eye-height target while sliding.
void Slide_SetViewHeight(Pmove* pm);
// Sliding with the jump button held: a jump ends the slide.
bool Slide_JumpRequested(const Pmove* pm);
// Ends a slide at once: the sliding flag goes, the slide flags keep only
// "power slide allowed" (set by scripts), and sprint needs no new press.
void Slide_Cancel(PlayerState* ps);
// Weapon state machine queries: whether the free part should stop now, and
// whether the sprint pose is kept through the slide's end.
bool Slide_ShouldStop(const Pmove* pm);
bool Slide_KeepsSprintPose(const Pmove* pm);
// The velocity along the view's forward vector is at least SLIDE_MIN_SPEED.
bool Slide_IsFastEnough(const PlayerState* ps);
bool Slide_CanStart(const PlayerState* ps, int32_t time);
// A power slide may start now; one too soon after the last gets the
// not-ready feedback.
bool Slide_CanPowerSlide(Pmove* pm, PmoveLocals* pml);
void Slide_Start(Pmove* pm, PmoveLocals* pml);
// Looks for the room ahead along dir: true with the point where the slide
// would end (clear set when nothing or only ground-like surfaces were in
// the way); false when the path runs into something above the feet.
bool Slide_TraceAhead(Pmove* pm, const float* dir, bool* outClear, float* outPoint);
// The free part's end and the ease-out; true when the slide ended.
bool Slide_Update(Pmove* pm, PmoveLocals* pml);
void Slide_End(Pmove* pm);
