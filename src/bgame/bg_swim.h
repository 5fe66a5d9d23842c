// Swimming, which is also the movement without gravity of space mode:
// acceleration along the full view vectors, separate horizontal and
// vertical friction, a water current, and a step-slide move that keeps the
// swimmer below the water surface.
#pragma once

struct Pmove;
struct PmoveLocals;

// The highest origin z is this far below the water surface.
inline constexpr float PM_SWIM_SURFACE_OFFSET = 6.0f;

void PM_SwimMove(Pmove* pm, PmoveLocals* pml);
void PM_SwimFriction(Pmove* pm, PmoveLocals* pml);
void PM_SwimStepSlideMove(Pmove* pm, PmoveLocals* pml);
