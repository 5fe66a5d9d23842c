// Small numeric helpers the vehicle controls share: a rate-limited step
// toward a target, and the stretch of a stick pair from the unit circle
// onto the unit square.
#pragma once

// Moves current toward target by at most rate x dt; never passes the
// target, and a value at the target stays there.
float Vehicle_StepToward(float current, float target, float rate, float dt);

// Rescales (a, b) in place so that with strength 1 a point on the unit
// circle lands on the edge of the unit square (a full diagonal becomes
// (1, 1)); strength 0 leaves the pair alone, values between blend
// linearly. The axes and a centred stick are never scaled.
void Stick_CircleToSquare(float strength, float* a, float* b);
