// Actor motion for the frame: the once-per-frame perception step the state
// thinks run first; the displacement each animation mode takes (the tree's
// root motion, or the path steered along with limited turn rates and eased
// into its end); and the motion update the state thinks run last.
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;

// Turn limits per frame (degrees) and lookaheads of code-driven moves.
inline constexpr float ACTOR_STEER_SWIM_TURN = 4.5f;
inline constexpr float ACTOR_STEER_RUN_SPEED = 10.0f;  // above: running
inline constexpr float ACTOR_STEER_WALK_SPEED = 5.0f;  // above: walking
inline constexpr float ACTOR_STEER_RUN_TURN = 17.0f;
inline constexpr float ACTOR_STEER_DOG_RUN_TURN = 18.0f;
inline constexpr float ACTOR_STEER_WALK_TURN = 18.0f;
inline constexpr float ACTOR_STEER_SLOW_TURN = 19.0f;
// Stored as the last turn when a direction was taken without turning: the
// next frame's limit is doubled.
inline constexpr float ACTOR_STEER_NO_TURN = -999.0f;
// Ms over which the actor eases into the end of its path, and the distance
// within which it is put onto the last point when that time is up.
inline constexpr int32_t ACTOR_PATH_EASE_MS = 500;
inline constexpr float ACTOR_PATH_SNAP_DIST = 16.0f;

// The notice reason of the favourite enemy's refresh each frame.
inline constexpr uint8_t ACTOR_NOTICE_FAVORITE_ENEMY = 17;
// The dog's lean: the speed above which it leans into its turns, the
// distance to the path's last point within which the lean is dropped, and
// the default share of "ai_pathMomentum" by which the direction keeps to
// the lean's.
inline constexpr float ACTOR_DOG_LEAN_MIN_SPEED = 15.0f;
inline constexpr float ACTOR_DOG_LEAN_END_DIST = 100.0f;
inline constexpr float ACTOR_PATH_MOMENTUM_DEFAULT = 0.1f;
// Registers "ai_pathMomentum"; the level start runs it.
void Actor_RegisterMotionDvars();
// A dog steering along a path that has been passed: the lean follows the
// direction it keeps turning from, slows it in sharp turns, and draws the
// direction toward where it came from.
void Actor_ApplyDogLean(Actor* actor, float* dir, float* speed, float turn);

// The dog's own steps in the normal animation mode: a dog following its
// moving handler steps beside it in place of the path step, and a driven
// dog without a path is steered by the player's stick. The dog state
// installs them (null: none).
struct ActorDogMotionHooks {
  bool (*canFollowHandlerMove)(Actor* actor);
  bool (*followHandlerStep)(Actor* actor, float speed);
  bool (*isDriven)(const Actor* actor);
  void (*steerByPlayer)(Actor* actor);
};
void Actor_SetDogMotionHooks(const ActorDogMotionHooks* hooks);

// Once per game frame (guarded by lastPreThinkTime): the favourite enemy
// noticed again where it is, `gunblockedbywall`
// cleared, the relative direction moved to the previous one.
void Actor_PreThink(Actor* actor);
// The displacement of the frame by the animation mode (below), then the
// orientation update.
void Actor_UpdateAnimMode(Actor* actor);
// Mode 1 along a path: the path's lookahead direction with the turn limited
// against the entity's facing and the last turn, `speed` capped at the
// lookahead distance, into `prevanimdelta`.
void Actor_SteerAlongPath(Actor* actor, float speed);
// The ease into the path's end: a stop time ACTOR_PATH_EASE_MS ahead once
// the end is within a quarter second of travel, the displacement scaled by
// (2 - f) f with f = 50 / ms left; when the time is up the path is cleared
// and the rest is taken only when shorter than ACTOR_PATH_SNAP_DIST.
void Actor_UpdateStopSoon(Actor* actor);
// Ms the team's moves wait after a move blocked by a sentient.
inline constexpr int32_t ACTOR_TEAM_MOVE_WAIT_MS = 500;
// The frame's motion: nothing in "nophysics"; else the animation mode's
// displacement and the move (Actor_Move, game/ai/actor_move.h); a move
// blocked by a sentient sets `teammovewaittime` (unless `nododgemove`), and
// the entities touched on the way are touched.
void Actor_UpdateMotion(Actor* actor);
// Actor_UpdateMotion, then the path re-anchored after a move that did not
// follow it.
void Actor_PostThink(Actor* actor);
// The move-direction history: the newest direction in, older ones weighed
// down; the sum of all ten; a restart with one direction.
void Actor_PushMoveDir(Actor* actor, const float* dir);
void Actor_SumMoveDirs(const Actor* actor, float* out);
void Actor_ResetMoveHistory(Actor* actor, const float* dir);

// Moving ground (the ground entity 1 .. 3997): when it moved or turned
// since its placement was stored, the actor is carried with it: its yaw
// records, facing and directions turn by the platform's turn, and its
// positions (origin, goals, node offset, run-to position, last enemy
// sight) keep their place relative to the platform. The actor think runs
// it first.
void Actor_UpdateOnMovingGround(Actor* actor);
// The motion record's ground entity when it is an entity in use (not the
// world, not none), else null.
struct GameEntity;
GameEntity* Actor_GetGroundEntity(const Actor* actor);
bool Actor_IsOnMovingGround(const Actor* actor);

// Least step aside from a player per frame: his speed (at least this many
// units a second) over one think.
inline constexpr float ACTOR_YIELD_PLAYER_MIN_SPEED = 60.0f;
inline constexpr float ACTOR_YIELD_OTHER_MIN_STEP = 1.5f;
inline constexpr float ACTOR_YIELD_CLEARANCE = 30.0f;
// Side steps around what stops a step aside, each this much of the last.
inline constexpr int32_t ACTOR_YIELD_SIDE_STEPS = 2;
inline constexpr float ACTOR_YIELD_SIDE_STEP_SCALE = 0.75f;
// Steps aside for the entity the actor yields to: across a player's way
// (his velocity, or his view when he stands, turned a quarter turn toward
// the actor's side), away from anything else. The step counts when the
// actor ends farther from it, moved more than half the step and no other
// actor stands within ACTOR_YIELD_CLEARANCE. A blocked step is tried again
// up to twice along the blocker's surface, on the side that still leads
// away (a success sets the dodge bit of that side). When none counts the
// move is undone, the velocity cleared and the entity becomes the way
// blocker.
bool Actor_MoveAsideFor(Actor* actor, GameEntity* other);

// Depth of the probe that finds a moving platform under an actor standing
// on another entity.
inline constexpr float ACTOR_GROUND_BELOW_PROBE = 50.0f;
// (Actor_UpdateGroundEntityBelow: game/ai/actor_services.h) On a ground
// entity that is no vehicle, while the entity is linked: a probe of the
// ground hull ACTOR_GROUND_BELOW_PROBE down along the actor's up direction;
// an entity it hits becomes the ground entity, with its placement of 50 ms
// ago stored.

// ---- prone aim ----
// The prone test's reach: a body this wide and tall, the feet this far
// behind for prone stance 1 (else the short reach); the current pitch kept
// within the clamp; the blend time of the three aim animations; the most
// weight the up or down animation takes.
inline constexpr float ACTOR_PRONE_RADIUS = 15.0f;
inline constexpr float ACTOR_PRONE_HEIGHT = 48.0f;
inline constexpr float ACTOR_PRONE_REACH_LONG = 50.0f;
inline constexpr float ACTOR_PRONE_REACH_SHORT = 25.0f;
inline constexpr float ACTOR_PRONE_PITCH_CLAMP = 45.0f;
inline constexpr float ACTOR_PRONE_BLEND_TIME = 0.05f;
inline constexpr float ACTOR_PRONE_MAX_SIDE_WEIGHT = 0.99f;
// Stored as the last blended angle to force the next blend.
inline constexpr float ACTOR_PRONE_NO_ANGLE = 360.0f;
// With `check` the prone test (BG_WalkCheck) sets `proneok` and the current
// and desired pitches; without it the next blend is forced. The aim angle
// (desired less current, wrapped) weighs the three prone-aim animations
// (down, level, up) when it changed since the last blend.
void Actor_UpdateProneBlend(Actor* actor, bool check);
// The entity's bone controller: while the prone-aim timer is on, the root
// bone is pitched by the fade's fraction of the current prone pitch.
void Actor_ProneBoneController(const GameEntity* self, int32_t* partBits);
