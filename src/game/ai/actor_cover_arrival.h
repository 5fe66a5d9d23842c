// Cover arrival (state 5 of the human-like species and the dog): for a
// fixed number of frames the body slides onto the arrival place a script
// chose while the "cover_arrival" script plays; then the exposed state takes
// over with the cover or stop script. Before that, while the actor runs the
// last points of its path, the scripts hear "cover_approach" with the
// direction it will arrive from. Server thread only.
#pragma once

#include <cstdint>

struct Actor;

// Slides of an arrival farther than ACTOR_ARRIVAL_ONE_STEP_DIST.
inline constexpr int32_t ACTOR_ARRIVAL_STEPS = 15;
inline constexpr float ACTOR_ARRIVAL_ONE_STEP_DIST = 4.0f;
// A slide is refused when the ground under it rises this much or more.
inline constexpr float ACTOR_ARRIVAL_MAX_RISE = 10.0f;
// The approach notify: fewer path points than this before the end, within
// ACTOR_APPROACH_DIST of it; sight tests ACTOR_APPROACH_RAISE above the
// points, no further out than ACTOR_APPROACH_SEARCH_DIST.
inline constexpr int32_t ACTOR_APPROACH_POINTS = 5;
inline constexpr float ACTOR_APPROACH_DIST = 384.0f;
inline constexpr float ACTOR_APPROACH_RAISE = 18.0f;
inline constexpr float ACTOR_APPROACH_SEARCH_DIST = 500.0f;

struct ActorArrival {
  float step[3];
  int16_t stepCount;
  float yaw;
  float pitch;
  float roll;
};
ActorArrival* Actor_GetArrival(const Actor* actor);

// The arrival a script asks for: with state 5 the base state becomes the
// arrival when nothing is pushed (else nothing happens, false). The slide
// to position is one step within ACTOR_ARRIVAL_ONE_STEP_DIST, else
// ACTOR_ARRIVAL_STEPS; velocity and the last animation delta are cleared and
// the path ends. pitch counts for swimmers only.
bool Actor_SetArrivalTarget(Actor* actor, int32_t state, const float* position, float yaw, float pitch, float roll);
// The scripted move two actor methods start, from the call's arguments: 0
// the target position, 1 the yaw, 2 the pitch (swimmers), 3 and 4 two angle
// vectors (both or neither; with them the move's angles are those of the
// second's axis turned back into the first's frame). A state below 7 (the
// cover arrival) replaces the base state and nothing happens while a state
// is pushed; a state from 7 on (the negotiation) is pushed. Pushes the
// move's (pitch, yaw, roll); script errors for fewer than two arguments or
// exactly four. False when nothing was started.
bool Actor_StartScriptedMove(Actor* actor, int32_t state);

bool Actor_CoverArrival_Start(Actor* actor, int32_t state);
int32_t Actor_CoverArrival_Think(Actor* actor);
// One frame of the slide while the arrival script runs: a swimmer takes the
// whole step, anyone else its plane part dropped to the ground (a step that
// finds no ground or rises ACTOR_ARRIVAL_MAX_RISE is not taken and waits for
// the next frame); then the frame's motion.
int32_t Actor_CoverArrival_Slide(Actor* actor);

// Whether the scripts should hear the approach now (clears the request when
// near enough to answer).
bool Actor_CoverApproachDue(Actor* actor);
// The unit direction the actor will arrive from (level unless it swims):
// from where the arrival point is last seen along the path, or from the
// path's start when one point is left; false when the point is seen from
// nowhere, or not yet from the lookahead (then the request stays on).
bool Actor_GetCoverApproachDir(Actor* actor, float* out);
// "cover_approach" with the direction of the arrival.
void Actor_NotifyCoverApproach(Actor* actor);
// The move update's step: while `requestarrivalnotify` is set, the notify
// once it is due.
void Actor_UpdateCoverApproach(Actor* actor);
// Whether the next path points lead toward the point.
bool Actor_PathLeadsToward(Actor* actor, const float* point);

// Installs the arrival rows (the game's start-up).
void Actor_InstallCoverArrivalState();
