// The slide move: the origin advanced by the velocity over the slice, the
// velocity clipped against every plane the shape touches so that a player
// glides along walls and into corners; and the step-slide move around it,
// which tries the move again from a position raised by a step, puts the
// player back down and keeps whichever result got farther.
#pragma once

#include <cstdint>

struct Pmove;
struct PmoveLocals;

// Trace-and-clip passes of one slide, and the planes it remembers (reaching
// the limit stops the player dead).
inline constexpr int32_t PM_SLIDE_BUMPS = 4;
inline constexpr int32_t PM_SLIDE_MAX_PLANES = 8;
// Entities the hit callback may make passable in one slide. A slide has one
// more bump than this: a further request to pass through is refused (the
// entity stays solid and the bump is skipped).
inline constexpr int32_t PM_SLIDE_MAX_IGNORED = 3;
static_assert(PM_SLIDE_MAX_IGNORED < PM_SLIDE_BUMPS, "a slide can ask to pass through more entities than it keeps");
// The clip removes the into-plane part with this much to spare (slightly
// less when moving away from the plane).
inline constexpr float PM_OVERCLIP = 0.001f;
// Step heights: a step up, and a prone player's.
inline constexpr float PM_STEP_SIZE = 18.0f;
inline constexpr float PM_PRONE_STEP_SIZE = 10.0f;
// Extra distance searched below after a move on the ground.
inline constexpr float PM_STEP_DOWN_PROBE = 9.0f;

// Hit-callback answers (entry 6 of the handler row).
inline constexpr int32_t PM_HIT_SKIP_BUMP = 1;

// out = in - normal * (d - |d| * PM_OVERCLIP), d = in . normal; in and out
// may be the same vector.
void PM_ClipVelocity(const float* in, const float* normal, float* out);
// The slide over the slice (gravity applied over it when asked); true when
// the move was clipped or blocked. Every entity the slide made passable is
// solid again when it returns.
bool PM_SlideMove(Pmove* pm, PmoveLocals* pml, bool gravity);
// The step-slide move; the stair effects (view step, speed cut, footstep)
// need stepDownAllowed.
void PM_StepSlideMove(Pmove* pm, PmoveLocals* pml, bool gravity, bool stepDownAllowed);
// point += distance along the ground-reference entity's up axis (world up
// without one).
void PM_MoveAlongGroundRefUp(const Pmove* pm, const PmoveLocals* pml, float* point, float distance);
// The prone body pitches recomputed at the origin for a prone player;
// always true.
bool PM_ProneStepCheck(Pmove* pm);
